// The launcher's drawing kit on top of Dear ImGui: section headers, setting
// labels with their tooltips, the labelled value combo, the big glowing
// button, glows, status rows, pictures, the left-ellipsis fitter and
// lower-casing, and the few widgets this ImGui lacks (slow tooltips,
// indeterminate bars, auto-height children, links, input edges).
#pragma once

#include <imgui.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/core/texture.h"
#include "launcher/core/theme.h"

struct OptionItem {
    int value;
    const char* label;
};

// The theme the back end publishes for widgets that are not handed one.
void theme_set_current(const LauncherTheme* theme);
const LauncherTheme& theme_current();

void theme_section_header(const char* text);
void theme_row_label(const char* name, const LauncherTheme& theme, float x);
void theme_setting_label(const char* name, const LauncherTheme& theme, float control_width);
// The tooltip text that belongs to a setting name, or null.
const char* theme_setting_tooltip(const char* name);
int theme_value_combo(const char* name, const LauncherTheme& theme, const char* id, const OptionItem* items, int count,
                      int value);
bool theme_big_button(const char* id, const char* label, ImVec2 size, bool enabled, bool play_icon);
void theme_glow_rect(ImDrawList* list, ImVec2 min, ImVec2 max, float rounding, const ThemeColor& colour,
                     float strength, int layers);
ImU32 theme_color_u32_alpha(const ThemeColor& colour, float factor);
void theme_status_row(const char* label, const char* value, const LauncherTheme& theme, bool show_mark, bool verdict);

// Box art fitted into w x h (keeping its aspect, centred across w) with a
// rounded frame; without a usable picture, a drawn cartridge.
void theme_draw_boxart(const LauncherTexture& image, float height, float width);
// The picture scaled to fit w x h from the cursor; empty space without one.
void theme_draw_image_fit(const LauncherTexture& image, float width, float height);
// A fitted picture that is also a button.
bool theme_image_button(const LauncherTexture& image, float width, float height, const char* id);

// Per-pass widget state, called once right after ImGui::NewFrame():
// keeps the navigation cursor visible when asked (KVL_NAV_ALWAYS) and takes
// the buttons held on the open gamepads (bit i = SDL button i) for the edge
// flags below.
void theme_frame_begin(bool nav_always, uint32_t pad_buttons_held);
// The gamepad button (SDL number 0..31) went down this pass.
bool theme_pad_pressed(int button);
// Backspace went down this pass (key repeats excluded).
bool theme_backspace_pressed();

// The last item has been hovered (disabled items too) for 0.40 s without a
// break. Items without an ID of their own (texts) are told apart by `key`.
bool theme_item_hovered_slow(const char* key);
// A progress bar with no known fraction: a segment sweeping across.
// Non-positive sizes take the available width / the frame height.
void theme_indeterminate_bar(ImVec2 size);
// A child window as tall as its content: each pass it takes the height its
// content had in the pass before (the first pass is one line high).
bool theme_begin_child_auto(const char* id, float width, bool border, ImGuiWindowFlags flags = 0);
void theme_end_child_auto();
// A text link in the heading colour, underlined while hovered; true when
// clicked. "##" hides the rest of the label as usual.
bool theme_link(const char* label);

// Fits `text` into `width` pixels by dropping its start behind "…". Cuts
// fall on UTF-8 character starts only; the copy is cut to size - 1 bytes at
// a character start too, and always terminated.
char* lkt_ellipsize_left(const char* text, float width, char* out, size_t size);
std::string& lkt_str_lower(std::string& s);
std::u8string& lkt_str_lower_u8(std::u8string& s);
