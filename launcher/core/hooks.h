// The table of calls from the launcher core into the pages, the binding
// stores and the netplay pages. The core never links those layers directly:
// launcher_pages_install and netplay_install fill this table, and every call
// site tests its slot first, so an empty slot simply draws or does nothing.
#pragma once

#include <cstdint>

struct LauncherState;
struct LauncherTheme;
struct PadInfo;
struct ProviderFeatureRecord;

using LauncherDrawHook = void (*)(LauncherState* state, const LauncherTheme* theme);
using LauncherStateHook = void (*)(LauncherState* state);
// A footer part: x and y are the screen position of the footer's content,
// h its height and w its width.
using LauncherFooterHook = void (*)(LauncherState* state, const LauncherTheme* theme, float x, float y, float h,
                                    float w);

// One row of the section table the dashboard, settings and controller
// screens are assembled from. The table ends with a row whose id is empty.
struct SettingsSection {
    const char* id;
    int screen;  // 0 dashboard, 1 settings, 2 controller
    int column;  // 0 left, 1 right, 2 full width
    bool (*visible)(LauncherState* state);  // null: always visible
    LauncherDrawHook draw;
};

struct LauncherHooks {
    // Binding stores.
    void (*bind_load_all)(LauncherState* state, const char* config_path, const char* keybinds_path);
    void (*bind_set_key)(LauncherState* state, int player, int action, int code);
    void (*bind_set_key_slot)(LauncherState* state, int player, int action, int slot, int code);
    void (*bind_set_n64_input)(LauncherState* state, int player, int action, int slot, int kind, int value);
    void (*bind_set_pad_binding)(LauncherState* state, int player, int action, int kind, int index, int sign);
    void (*bind_set_hotkey)(LauncherState* state, int hotkey, int32_t keycode, uint16_t modifiers);
    void (*bind_set_camera_key)(LauncherState* state, int index, int code);
    void (*bind_sync_pads_snes)(LauncherState* state, const PadInfo* pads, int count);
    void (*bind_sync_pads_psx)(LauncherState* state, const PadInfo* pads, int count);
    LauncherStateHook bind_save_pads_psx;

    // Pages.
    LauncherDrawHook page_draw_mods;
    LauncherDrawHook page_draw_assist_tools;
    LauncherDrawHook page_draw_setup_wizard;
    // Pieces of the setup wizard that consoles with a BIOS or discs add.
    LauncherDrawHook page_draw_setup_bios_step;  // the numbered BIOS block
    void (*page_draw_setup_discs)(LauncherState* state, const LauncherTheme* theme, const char* const* patterns,
                                  int pattern_count, const char* description, const char* note);
    LauncherDrawHook page_draw_setup_disc_note;  // the disc-image note under the game-file step
    LauncherDrawHook page_draw_switch_bios_dialog;
    LauncherDrawHook page_draw_bios_not_ready_dialog;
    LauncherStateHook page_launch_commit;
    bool (*page_launch_commit_now)(LauncherState* state);
    LauncherStateHook page_launch_prepare_early;  // once a frame, no widget active, no popup, not closing
    bool (*page_display_has_extended_options)(LauncherState* state);
    LauncherStateHook page_gallery_clear;
    const SettingsSection* sections;  // null: no sections yet
    // Mods screen pieces other pages reuse (the lobby mods dialog).
    bool (*page_mods_is_feature_visible)(LauncherState* state, const ProviderFeatureRecord* feature);
    bool (*page_mods_is_package_visible)(LauncherState* state, const char* package_id);
    void (*page_mods_pick_missing_resources)(LauncherState* state, const char* package, const char* feature);
    void (*page_mods_pick_resource)(LauncherState* state, const char* package, const char* feature,
                                    const char* resource_id);
    void (*page_draw_feature_options)(LauncherState* state, const LauncherTheme* theme,
                                      const ProviderFeatureRecord* feature);
    LauncherStateHook page_open_game_file_picker;
    // The built-in file browser is showing (pages hold their own modals back).
    bool (*file_browser_is_open)(LauncherState* state);

    // Netplay pages.
    LauncherDrawHook netplay_draw_browser;
    LauncherDrawHook netplay_draw_lobby;
    LauncherFooterHook netplay_draw_lobby_footer;    // screen 7 footer
    LauncherFooterHook netplay_draw_browser_footer;  // screen 3 footer actions
    LauncherDrawHook netplay_draw_dialogs;           // the netplay modal layer
    LauncherStateHook netplay_loop_start;            // once when the frame loop starts
    LauncherDrawHook netplay_draw_mode_chooser;
    LauncherDrawHook netplay_draw_sign_in;
    LauncherStateHook netplay_refresh_lobby_list;
    LauncherStateHook netplay_toggle_automatch;
    LauncherStateHook netplay_open_host_dialog;
    LauncherStateHook netplay_open_network_settings;
    LauncherStateHook netplay_open_player_name_dialog;
    const char* (*netplay_get_display_name)(LauncherState* state);
};

// The process-wide table the core calls through; all slots start empty.
LauncherHooks* lkt_hooks();

// Empties every slot again (tests use it between cases).
void lkt_hooks_reset();

// The section row with this id when the id is in the null-terminated id list,
// the table has a row for it and the row's predicate (if any) holds; else null.
const SettingsSection* settings_section_find(const char* const* ids, const char* id, LauncherState* state);
