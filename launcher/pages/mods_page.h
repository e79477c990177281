// Screen 4, the Mods screen: the ROM PATCH panel, packages that failed to
// load, the feature list with its detail pane, and the installed-packages
// view. Everything goes through the mods provider table; changes apply when
// the player presses PLAY.
#pragma once

#include <cstdint>

struct LauncherState;
struct LauncherTheme;
struct LauncherProviderTable;
struct ProviderFeatureRecord;
struct ProviderLinkRecord;

// One listed feature: the record and its index in the provider's list.
struct ModFeatureEntry {
    const ProviderFeatureRecord* record;
    int32_t index;
};

void page_draw_mods(LauncherState* state, const LauncherTheme* theme);
void page_mods_draw_features(LauncherState* state, const LauncherTheme* theme);
bool page_mods_toggle_feature(LauncherState* state, const ProviderFeatureRecord* feature, uint8_t on);
bool page_mods_disable_all(LauncherState* state);
void page_mods_draw_author_line(const char* author, const ProviderLinkRecord* links, int link_count,
                                const LauncherTheme* theme);
void page_draw_quick_mods(LauncherState* state, const LauncherTheme* theme);

bool page_mods_feature_hidden(const LauncherProviderTable* table, const ProviderFeatureRecord* feature);
bool page_mods_is_feature_visible(const LauncherProviderTable* table, const ProviderFeatureRecord* feature);
int page_mods_count_visible_features(const LauncherProviderTable* table);
bool page_mods_is_package_visible(const LauncherProviderTable* table, const char* package_id);
bool page_mods_feature_matches(const char* search, const ProviderFeatureRecord* feature);
bool page_mods_feature_less(const ModFeatureEntry& a, const ModFeatureEntry& b);

// True when the table has the five feature operations the "Features" view needs.
bool page_mods_has_feature_ops(const LauncherProviderTable* table);
// The install button and picker both views share; `label` is the button text.
void page_mods_install_button(LauncherState* state, const char* label);
// page_status := the provider's error text, or the generic failure text.
void page_mods_post_error(LauncherState* state);
// Height of the list and detail panes: the rest of the page, but never so
// short that a small window leaves no room to read them (the page scrolls).
float page_mods_pane_height();
// The BIOS re-check that follows every mod change where the host checks one.
void page_mods_recheck_bios(LauncherState* state);
