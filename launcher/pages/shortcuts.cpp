/*
 * Draws the tables that bind named actions to a key and a controller button, the fast-forward
 * speed controls and the assist-tools screen. Speeds and bindings are integers in the settings:
 * page_ff_speed_from turns an edited speed back into units, and page_binding_text turns a binding
 * code into text. A click on a binding cell only starts a capture in the model, and the cell shows
 * a waiting text while the state reports that capture. For the psx profile the controller column
 * appears only when Player 1's chosen pad is present.
 */
#include "launcher/pages/shortcuts.h"

#include <SDL2/SDL_gamecontroller.h>
#include <SDL2/SDL_keyboard.h>
#include <SDL2/SDL_scancode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/model.h"
#include "launcher/core/pads.h"
#include "launcher/core/profile.h"
#include "launcher/core/state.h"
#include "launcher/core/widgets.h"
#include "launcher/pages/controller_others.h"
#include "launcher/pages/page_kit.h"
#include "launcher/pages/sibling_ui.h"

using namespace sibling_ui;

namespace {

bool is_psx(const LauncherState* s) { return s->profile && s->profile->id && std::strcmp(s->profile->id, "psx") == 0; }

// Stored speed units per 1x, held to 1..1000 so that it can be a divisor. At 1 the speeds are
// whole multiples, and page_draw_assist_tools offers an integer slider in place of the block in
// page_draw_fast_forward.
int ff_scale(const LauncherState* s) {
    int v = s->ff_speed_default;
    return v < 1 ? 1 : v > 1000 ? 1000 : v;
}

// A key that SDL has no name for reads as unbound too. The text belongs to SDL or is a literal, so
// the caller must not free it.
const char* key_name(int code) {
    if (code < 1 || code >= SDL_NUM_SCANCODES) return "(unbound)";
    const char* n = SDL_GetScancodeName((SDL_Scancode)code);
    return n && *n ? n : "(unbound)";
}

// Bounds the loops over the shortcut arrays: a count of 12 draws 8 rows, a negative one draws
// none.
int rows(const LauncherState* s) {
    int n = s->shortcut_count;
    return n < 0 ? 0 : n > 8 ? 8 : n;
}

bool capturing(const LauncherState* s, int row, bool pad) {
    return s->capture_active && s->capture_shortcut && s->capture_pad == pad && s->capture_index == row;
}

// Codes 1..999 are one button or axis, which the psx profile shows with Select: code 1 gives
// "select + a". A chord such as 1003 names its own buttons and gets no prefix.
void pad_cell_text(const LauncherState* s, int code, char* out, size_t size) {
    char text[96];
    page_binding_text(code, text, sizeof text);
    if (is_psx(s) && code >= 1 && code <= 999) std::snprintf(out, size, "select + %s", text);
    else std::snprintf(out, size, "%s", text);
}

// Also called when the column is visible, and then it draws the chord note. Otherwise the text
// tells a gamepad that is chosen but absent (source 2) from a source that is no gamepad.
void hidden_note(LauncherState* s, const LauncherTheme& theme) {
    if (page_shortcut_pad_column_shown(s)) {
        page_draw_chord_note(s, &theme);
        return;
    }
    text_in(theme.text_dim, s->settings.input_source[0] == 2
                                ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                                : "Controller shortcuts hidden: set Player 1's input source to a gamepad.");
}

void listening(LauncherState* s, const LauncherTheme& theme) {
    if (s->capture_active && s->capture_shortcut) text_in(theme.warn, "Listening... (Esc cancels, Backspace unbinds)");
}

// One row's cells: name, key button and (when shown) controller button.
void shortcut_row(LauncherState* s, int i, bool pad_column, float button_width, const char* key_wait,
                  const char* pad_wait) {
    // The row number and then "key" or "pad" keep the ids apart, since several cells can share a
    // label such as "(unbound)".
    ImGui::PushID(i);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    text(s->shortcut_names[i] ? s->shortcut_names[i] : "");
    ImGui::TableNextColumn();
    ImGui::PushID("key");
    float w = button_width > 0 ? button_width : ImGui::GetContentRegionAvail().x;
    if (button(capturing(s, i, false) ? key_wait : key_name(s->settings.shortcut_keys[i]), ImVec2(w, 0)))
        model_begin_shortcut_capture(s, i, false);
    ImGui::PopID();
    if (pad_column) {
        ImGui::TableNextColumn();
        ImGui::PushID("pad");
        char label[128];
        pad_cell_text(s, s->settings.shortcut_pads[i], label, sizeof label);
        w = button_width > 0 ? button_width : ImGui::GetContentRegionAvail().x;
        if (button(capturing(s, i, true) ? pad_wait : label, ImVec2(w, 0))) model_begin_shortcut_capture(s, i, true);
        ImGui::PopID();
    }
    ImGui::PopID();
}

}  // namespace

int page_ff_speed_from(float v, int scale, int min_units, int max_units, int current) {
    // NaN has to leave here: both clamp comparisons below are false for it, so it would reach
    // lround. A scale of 0 would divide by zero.
    if (!std::isfinite(v) || scale < 1) return current;
    // With scale 10 and units 10..50 the range is 1.0..5.0, so 7.3 becomes 5.0 and is stored as
    // 50. A maximum below the minimum collapses the range to the minimum.
    float lo = (float)min_units / (float)scale, hi = (float)max_units / (float)scale;
    if (hi < lo) hi = lo;
    v = v < lo ? lo : v > hi ? hi : v;
    // Rounded in double so 2.25 x 10 lands on 22.5 exactly and goes up.
    return (int)std::lround((double)scale * (double)v);
}

// Button codes are the SDL index plus one, so 1 is button 0. Indexes are checked against SDL's
// maximum before the lookup, and one without a name reads "button" or "axis".
void page_binding_text(int code, char* out, size_t size) {
    if (!out || size == 0) return;
    std::string t;
    if (code < 1) {
        t = "(unbound)";
    } else if (code <= 99) {
        const char* n = code - 1 < SDL_CONTROLLER_BUTTON_MAX
                            ? SDL_GameControllerGetStringForButton((SDL_GameControllerButton)(code - 1))
                            : nullptr;
        t = n && *n ? n : "button";
    } else if (code <= 999) {
        // Each axis has two codes, the even one negative: 102 and 103 both give axis 1 and read
        // "lefty-" and "lefty+".
        int axis = (code - 100) / 2;
        const char* n = axis < SDL_CONTROLLER_AXIS_MAX ? SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)axis)
                                                       : nullptr;
        t = std::string(n && *n ? n : "axis") + ((code & 1) ? '+' : '-');
    } else {
        // One bit per button: 1003 leaves 3, which is bits 0 and 1, and reads "a + b". Code 1000
        // has no bit set and ends as "(unbound)".
        unsigned mask = (unsigned)(code - 1000);
        for (int b = 0; b < 32; ++b) {
            if (!(mask & (1u << b))) continue;
            const char* n = b < SDL_CONTROLLER_BUTTON_MAX
                                ? SDL_GameControllerGetStringForButton((SDL_GameControllerButton)b)
                                : nullptr;
            if (!t.empty()) t += " + ";
            t += n && *n ? n : "button";
        }
        if (t.empty()) t = "(unbound)";
    }
    // Text and terminator fit the 96 bytes that pad_cell_text provides, so a long chord is cut
    // here; a smaller size cuts it further.
    if (t.size() > 95) t.resize(95);
    std::snprintf(out, size, "%s", t.c_str());
}

bool page_shortcut_pad_column_shown(LauncherState* s) {
    if (!s || !is_psx(s)) return true;
    if (s->settings.input_source[0] != 2) return false;
    int count = 0;
    const PadInfo* pads = page_pads(&count);
    const char* guid = s->settings.pad_guid[0];
    for (int k = 0; k < count; ++k) {
        // The stored instance is the pad's id plus one, so pad 0 matches a stored 1 and 0 means no
        // instance. The GUID is the second way to match: SDL gives a reconnected pad a new
        // instance id, but its GUID stays.
        if (s->settings.pad_instance[0] > 0 && (int32_t)pads[k].instance_id + 1 == s->settings.pad_instance[0]) return true;
        if (guid[0] && std::strcmp(pads[k].guid, guid) == 0) return true;
    }
    return false;
}

void page_draw_chord_note(LauncherState* s, const LauncherTheme* theme) {
    if (!s || !theme || !is_psx(s)) return;
    for (int i = 0; i < rows(s); ++i) {
        int code = s->settings.shortcut_pads[i];
        if (code >= 1 && code <= 999) {
            text_in(theme->text_dim,
                    "Single-button shortcuts fire with Select held; capture two buttons together for a chord without "
                    "Select.");
            return;
        }
    }
}

void page_draw_fast_forward(LauncherState* s) {
    if (!s) return;
    const int scale = ff_scale(s);
    if (scale <= 1) return;
    const LauncherTheme& theme = theme_current();
    separator_text(theme, "FAST FORWARD");
    float v = (float)s->settings.ff_speed / (float)scale;
    float lo = (float)s->ff_speed_min / (float)scale, hi = (float)std::max(s->ff_speed_min, s->ff_speed_max) / (float)scale;
    ImGui::SetNextItemWidth(220);
    bool changed = ImGui::SliderFloat("##ff_slider", &v, lo, hi, "%.1fx");
    tooltip("Set fast-forward speed in 0.1 steps. Music and sound also speed up. Normal play remains at the original "
            "speed.");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(120);
    // The field stands left of || so that it is drawn on each frame. The other way round, moving
    // the slider would skip the call and the field would vanish for that frame.
    changed = ImGui::InputFloat(lkt_ui_text("Speed"), &v, 0.1f, 1.0f, "%.1f") || changed;
    tooltip("Enter a target speed from 1.0x to 5.0x. Actual speed depends on your PC.");
    // Stores only after an edit, so a speed is not rounded or clamped merely by being shown.
    if (changed)
        s->settings.ff_speed = page_ff_speed_from(v, scale, s->ff_speed_min, std::max(s->ff_speed_min, s->ff_speed_max),
                                                  s->settings.ff_speed);
    static const char* const kPresets[4] = {"2x", "3x", "4x", "5x"};
    for (int n = 0; n < 4; ++n) {
        if (n) ImGui::SameLine();
        // n + 2 is the multiple on the label: at scale 10, "3x" stores 30.
        if (button(kPresets[n])) s->settings.ff_speed = scale * (n + 2);
        tooltip("Select this fast-forward speed preset.");
    }
    const char* modes[2] = {lkt_ui_text("Hold"), lkt_ui_text("Toggle")};
    // A stored mode other than 1 shows as Hold, and it is rewritten only when the user picks an
    // entry.
    int mode = s->settings.ff_toggle_mode == 1 ? 1 : 0;
    if (ImGui::Combo(lkt_ui_text("Shortcut mode"), &mode, modes, 2)) s->settings.ff_toggle_mode = mode;
    tooltip("Hold: fast-forward while pressed. Toggle: press once to start and again to stop.");
    ImGui::PushTextWrapPos(0.0f);
    text("Target speed: 1.0x to 5.0x in 0.1 steps. Actual speed depends on hardware. Fast-forward Toggle always "
         "switches on/off independently.");
    ImGui::PopTextWrapPos();
}

void page_draw_host_shortcuts(LauncherState* s, const LauncherTheme* theme_in) {
    if (!s || !theme_in) return;
    const LauncherTheme& theme = *theme_in;
    text_in(theme.heading, s->assist_tools ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS");
    ImGui::SameLine();
    text_in(theme.text_dim, s->assist_tools ? "(global; requires Assist Tools)" : "(keyboard and controller)");
    page_draw_fast_forward(s);
    // Asked once per draw, because the column count given to BeginTable must agree with the
    // columns set up and the cells filled by shortcut_row.
    const bool pad = page_shortcut_pad_column_shown(s);
    if (s->shortcut_names && rows(s) > 0 &&
        ImGui::BeginTable("controller_assist_binds", pad ? 3 : 2, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(lkt_ui_text("Action"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
        ImGui::TableSetupColumn(lkt_ui_text("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        if (pad) ImGui::TableSetupColumn(lkt_ui_text("Controller"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int i = 0; i < rows(s); ++i) shortcut_row(s, i, pad, 0.0f, "[ key... ]", "[ button... ]");
        ImGui::EndTable();
    }
    hidden_note(s, theme);
    listening(s, theme);
}

void page_draw_assist_binds(LauncherState* s, const LauncherTheme* theme_in, const char* id, int limit, bool reset) {
    if (!s || !theme_in || !s->shortcut_names || rows(s) == 0) return;
    const LauncherTheme& theme = *theme_in;
    text_in(theme.heading, s->assist_tools ? "ASSIST CONTROLS" : "HOST SHORTCUTS");
    text_in(theme.text_dim, s->assist_tools ? "Global controls; they only operate while Assist Tools is enabled."
                                            : "Press a controller button or chord.");
    const bool pad = page_shortcut_pad_column_shown(s);
    int n = rows(s);
    // A limit of 0 or less leaves all the rows in.
    if (limit > 0 && limit < n) n = limit;
    if (ImGui::BeginTable(id ? id : "assist_binds", pad ? 3 : 2, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(lkt_ui_text("Action"), ImGuiTableColumnFlags_WidthFixed, 150);
        ImGui::TableSetupColumn(lkt_ui_text("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180);
        if (pad) ImGui::TableSetupColumn(lkt_ui_text("Controller"), ImGuiTableColumnFlags_WidthFixed, 180);
        ImGui::TableHeadersRow();
        for (int i = 0; i < n; ++i) shortcut_row(s, i, pad, 170.0f, "[ press a key... ]", "[ press a button... ]");
        ImGui::EndTable();
    }
    hidden_note(s, theme);
    if (reset && button(s->assist_tools ? "Reset Assist Controls" : "Reset Host Shortcuts")) model_reset_shortcuts(s);
    listening(s, theme);
}

void page_draw_assist_tools(LauncherState* s, const LauncherTheme* theme_in) {
    if (!s || !theme_in) return;
    const LauncherTheme& theme = *theme_in;
    // The end call is paired with the begin call even when there is nothing to draw, so the early
    // return must keep it.
    if (!theme_begin_child_auto("assist_tools_page", 0, true)) {
        theme_end_child_auto();
        return;
    }
    text_in(theme.heading, "ASSIST TOOLS / CHEATS");
    bool on = s->settings.assist_tools != 0;
    if (ImGui::Checkbox(lkt_ui_text("Enable Assist Tools / Cheats"), &on)) s->settings.assist_tools = on ? 1 : 0;
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::PushTextWrapPos(0.0f);
    text_in(theme.text_dim, s->assist_note && *s->assist_note
                                ? s->assist_note
                                : "This optional host mode enables game-specific convenience features. The game window "
                                  "should disclose when it is active.");
    ImGui::PopTextWrapPos();
    // The other side of the scale test in page_draw_fast_forward: whole-number speeds only, and
    // only if the range leaves a choice.
    if (ff_scale(s) <= 1 && s->ff_speed_min < s->ff_speed_max) {
        ImGui::Dummy(ImVec2(0, 8));
        text_in(theme.heading, "FAST-FORWARD SPEED");
        text_in(theme.text_dim, "Target emulation speed while Fast-forward is held or latched.");
        ImGui::SetNextItemWidth(360);
        int speed = s->settings.ff_speed;
        if (ImGui::SliderInt("##assist_fast_forward_speed", &speed, s->ff_speed_min, s->ff_speed_max, "%dx"))
            s->settings.ff_speed = speed;
    }
    if (s->host_keybinds) {
        ImGui::Dummy(ImVec2(0, 8));
        page_draw_assist_binds(s, theme_in, "assist_binds", 0, true);
    }
    theme_end_child_auto();
}
