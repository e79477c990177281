// Option editors of mod features and packages (checkbox, choice combo,
// text field, integer field) and a feature's validation messages. An edited
// value goes to the provider as text at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct LauncherState;
struct LauncherTheme;
struct ProviderFeatureRecord;
struct ProviderOptionRecord;
struct ProviderChoiceRecord;

// Fetches choice `index` of the option being drawn; false past the end.
using ModChoiceFetch = std::function<bool(int index, ProviderChoiceRecord* out)>;

// Draws the editor of the option's type; true with the new value text in
// `value` when the player produced one.
bool page_mods_option_editor(const ProviderOptionRecord* option, const ModChoiceFetch& choices, std::string* value);

void page_mods_draw_option(LauncherState* state, const ProviderFeatureRecord* feature,
                           const ProviderOptionRecord* option);
bool page_mods_edit_integer(const ProviderOptionRecord* option, char* out, size_t capacity);
bool page_mods_edit_text(const ProviderOptionRecord* option, char* out, size_t capacity);
void page_mods_draw_validation(LauncherState* state, const LauncherTheme* theme, const ProviderFeatureRecord* feature);
// The options block of the feature detail pane.
void page_mods_draw_feature_options(LauncherState* state, const LauncherTheme* theme,
                                    const ProviderFeatureRecord* feature);

// The integer value of an option's text: a whole base-10 number in range of
// int64, else the minimum.
int64_t page_mods_parse_integer(const char* text, int64_t minimum);
// Clamps to [minimum, maximum] and snaps down to the step grid that starts
// at the minimum (a step below 1 is 1). Exact over the whole int64 range.
int64_t page_mods_snap_integer(int64_t value, int64_t minimum, int64_t maximum, int64_t step);
