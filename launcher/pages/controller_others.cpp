/*
 * Draws the controller page's pad rows, binding tables and the pak, mouse, motion, camera and
 * light gun sections in immediate mode. A draw function reads LauncherState, shows widgets and
 * hands edits to a model_ or bind_ function. Clicking a binding only starts a capture; on later
 * frames the state's capture fields tell the tables which cell to highlight and which hint to
 * print. The N64 and PlayStation rows share one rename buffer and modal, kept at file scope with
 * the "saved" deadlines. Pads and time come through page_pads and page_clock_now, so both can be
 * replaced. The draw functions need a running ImGui frame with an open window.
 */
#include "launcher/pages/controller_others.h"

#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "launcher/bindings/bridge.h"
#include "launcher/bindings/consoles.h"
#include "launcher/bindings/pad_store.h"
#include "launcher/core/accessories.h"
#include "launcher/core/model.h"
#include "launcher/core/pads.h"
#include "launcher/core/profile.h"
#include "launcher/core/state.h"
#include "launcher/core/widgets.h"
#include "launcher/pages/controller_page.h"
#include "launcher/pages/page_kit.h"
#include "launcher/pages/sibling_sections.h"
#include "launcher/pages/sibling_ui.h"

using namespace sibling_ui;

namespace {

std::vector<PadInfo> g_pads;
// Separate from g_pads.empty(), because an empty list is a valid override meaning that no pad is
// connected.
bool g_pads_set = false;
double (*g_clock)() = nullptr;

// Until when "Input Profile Saved!" shows: the PlayStation gamepad table,
// its keyboard table, the N64 row.
double g_saved_pad_until = -1.0;
// Negative means no message is pending; saved_text draws nothing then.
double g_saved_keys_until = -1.0;
double g_saved_n64_until = -1.0;
constexpr double kSavedSeconds = 2.5;

// Shared by both pad rows and filled from the player's pad name when Rename is pressed. It holds
// 63 bytes of text plus the terminator.
char g_rename[64];
// Stays true while the modal should be up. Every way out of the modal has to clear it, or
// rename_modal opens the popup again on the next frame.
bool g_rename_open = false;
// The start value lies far enough back that the first drawn frame already counts as entering the
// page.
int g_psx_row_frame = -10;

// The memchr proves that the fixed array holds a terminator before others treat it as a string. A
// full, unterminated array counts as no GUID, which keeps the strcmp in player_pad inside the
// array.
bool has_guid(const LauncherState* s, int i) {
    const char* g = s->settings.pad_guid[i];
    return std::memchr(g, '\0', sizeof s->settings.pad_guid[0]) != nullptr && g[0] != '\0';
}

// Input source 2 is the gamepad. Both parts are needed: a pad source without a stored GUID leaves
// the pad buttons disabled and makes page_draw_psx_binds show the keyboard table.
bool on_pad_with_guid(const LauncherState* s, int i) { return s->settings.input_source[i] == 2 && has_guid(s, i); }

// Players count from 1 and the settings arrays from 0, so the result minus one is an index from 0
// to 7. For example, 0 becomes player 1 and 12 becomes player 8.
int clamp_player(int player) { return player < 1 ? 1 : player > 8 ? 8 : player; }

void saved_text(const LauncherTheme& theme, double until) {
    if (until >= 0.0 && page_clock_now() < until) text_in(theme.heading, "Input Profile Saved!");
}

// The modal that renames a pad; `ok` gets the new name.
void rename_modal(LauncherState* s, const char* field, void (*ok)(LauncherState*, int, const char*), int player) {
    // The row's button only sets the flag; the popup is opened here so that OpenPopup and
    // BeginPopupModal run at the same ImGui ID level. The IsPopupOpen test avoids opening it again
    // on each frame.
    if (g_rename_open && !ImGui::IsPopupOpen("Rename Gamepad")) ImGui::OpenPopup("Rename Gamepad");
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    bool open = true;
    if (!ImGui::BeginPopupModal("Rename Gamepad", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        // The title bar's close button clears `open` during this very call, which then returns
        // false, so the flag must be cleared on this path as well. EndPopup may not be called
        // after a false return.
        if (!open) g_rename_open = false;
        return;
    }
    text("Display name for this gamepad:");
    ImGui::SetNextItemWidth(320);
    bool enter = ImGui::InputText(field, g_rename, sizeof g_rename, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::Spacing();
    if (button("Cancel", ImVec2(120, 0))) {
        g_rename_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // An empty name blocks the OK button and the Enter key alike, so `ok` is not called with an
    // empty string.
    bool named = g_rename[0] != '\0';
    if ((button_if(named, "OK", ImVec2(120, 0)) || (enter && named))) {
        ok(s, player, g_rename);
        g_rename_open = false;
        ImGui::CloseCurrentPopup();
    }
    if (!open) g_rename_open = false;
    ImGui::EndPopup();
}

// Searches by the button's id, not by its position in the profile. A missing profile or unknown id
// gives "?", so callers can print the result without a null check.
const char* button_name(const LauncherState* s, int id) {
    if (!s->profile || !s->profile->buttons) return "?";
    for (int i = 0; i < s->profile->button_count; ++i)
        if (s->profile->buttons[i].id == id) return s->profile->buttons[i].name;
    return "?";
}

bool unbound_label(const char* label) { return !label[0] || std::strcmp(label, "(unbound)") == 0; }

// The connected pad of player index i (by instance, else by GUID), or null.
const PadInfo* player_pad(const LauncherState* s, int i) {
    // The setting stores the instance id plus one, leaving 0 for "none": pad instance 3 is stored
    // as 4. The first loop finishes over all pads before GUIDs are tried, so with two pads of the
    // same GUID the exact instance wins over the first in the list. The result points into the
    // page_pads list and should not be kept across frames.
    int count = 0;
    const PadInfo* pads = page_pads(&count);
    for (int k = 0; k < count; ++k)
        if (s->settings.pad_instance[i] > 0 && (int32_t)pads[k].instance_id + 1 == s->settings.pad_instance[i])
            return &pads[k];
    for (int k = 0; k < count; ++k)
        if (has_guid(s, i) && std::strcmp(pads[k].guid, s->settings.pad_guid[i]) == 0) return &pads[k];
    return nullptr;
}

// Called right after a capture starts. If the player still holds a button, the capture is told to
// wait for its release, so the held button isn't taken as the new binding. A missing pad leaves
// the flag untouched.
void release_first(LauncherState* s, int i) {
    const PadInfo* pad = player_pad(s, i);
    if (pad && !lkt_pad_is_idle(pad->instance_id)) s->capture_wait_release = true;
}

// Button ids by column, then row. Each id from 0 to 23 appears once, so both tables show all 24
// buttons; changing the order moves cells without changing what they bind.
const int kPsxGrid[3][8] = {
    {0, 1, 2, 3, 16, 17, 18, 19},
    {6, 5, 7, 4, 20, 21, 22, 23},
    {8, 9, 10, 11, 14, 15, 12, 13},
};

// Width of the name part of a cell: the widest name plus 20 pixels, but at least 90. A widest name
// of 60 gives 90, one of 100 gives 120. Measured on each draw, so it follows the current font and
// profile.
float psx_label_width(const LauncherState* s) {
    float w = 0;
    for (int id = 0; id < 24; ++id) w = std::max(w, ImGui::CalcTextSize(button_name(s, id)).x);
    return std::max(90.0f, w + 20.0f);
}

// Buttons (by name) other than `self` whose primary or alternate key is `label`.
std::string also_bound(const LauncherState* s, int p, int self, int slot, const char* label) {
    // Compares the displayed labels, not key codes, so two keys count as the same when their
    // labels are equal. Unbound slots are passed over, otherwise they would all match one another.
    std::string out;
    for (int id = 0; id < 24; ++id)
        for (int k = 0; k < 2; ++k) {
            if (id == self && k == slot) continue;
            const char* other = k == 0 ? s->key_labels[p][id] : s->alt_key_labels[p][id];
            if (unbound_label(other) || std::strcmp(other, label) != 0) continue;
            if (id == self) continue;  // the same button's other slot cannot hold it
            if (!out.empty()) out += ", ";
            out += button_name(s, id);
        }
    // Bounds the list for the fixed tooltip buffer in psx_key_button; a longer list is cut at 159
    // bytes, even within a name.
    if (out.size() > 159) out.resize(159);
    return out;
}

void psx_pad_table(LauncherState* s, const LauncherTheme& theme, int player) {
    int p = player - 1;
    float n = psx_label_width(s);
    char title[64];
    std::snprintf(title, sizeof title, "GAMEPAD BINDINGS - PLAYER %d", player);
    text_in(theme.heading, title);
    if (ImGui::BeginTable("psx_pad_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
        // Name part plus the 140 pixel button and 16 pixels of space between columns.
        for (int c = 0; c < 3; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, n + 156);
        for (int r = 0; r < 8; ++r) {
            ImGui::TableNextRow();
            for (int c = 0; c < 3; ++c) {
                ImGui::TableNextColumn();
                int id = kPsxGrid[c][r];
                // Many cells can show the same text, such as "(unbound)", and ImGui derives a
                // button's identity from its label. The id keeps the cells apart.
                ImGui::PushID(id);
                // Remembered before the name is drawn so that the button starts at a fixed offset
                // in the cell, however long the name is.
                const float cell_x = ImGui::GetCursorPosX();
                ImGui::AlignTextToFramePadding();
                text_in(theme.text_dim, button_name(s, id));
                ImGui::SameLine(0, 0);
                ImGui::SetCursorPosX(cell_x + n);
                // Worked out once, before the button. The click below changes the capture fields,
                // and testing them again for the pop would unbalance the style stack.
                bool capture = s->capture_active && s->capture_pad && !s->capture_shortcut && s->capture_index == id;
                const char* label = capture ? (s->capture_wait_release ? "[ release button... ]" : "[ press a button... ]")
                                            : (s->pad_labels[p][id][0] ? s->pad_labels[p][id] : "(unbound)");
                if (capture) ImGui::PushStyleColor(ImGuiCol_Button, col(theme.accent));
                if (button(label, ImVec2(140, 0))) {
                    // Picking a single cell ends a running Map All, so the new capture is for this
                    // one button.
                    s->map_all_active = false;
                    model_begin_pad_capture(s, id);
                    release_first(s, p);
                }
                if (capture) ImGui::PopStyleColor();
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }
    if (button("Map All Bindings")) {
        model_begin_map_all(s);
        release_first(s, p);
    }
    ImGui::SameLine();
    if (button("Reset to Defaults")) bind_reset_player(s, player);
    ImGui::SameLine();
    align_right(120);
    if (button("Save Profile", ImVec2(120, 0))) {
        bind_save_pad_profile_psx(s, player);
        g_saved_pad_until = page_clock_now() + kSavedSeconds;
    }
    saved_text(theme, g_saved_pad_until);
    // Shortcut captures and keyboard captures use the same state fields, so both are excluded
    // here; psx_key_table prints its own hint.
    if (s->capture_active && s->capture_pad && !s->capture_shortcut) {
        const char* tail = s->map_all_active ? " \xE2\x80\x94 Map All" : "";
        char line[256];
        if (s->capture_wait_release)
            std::snprintf(line, sizeof line, "Release Button (Esc cancels, Backspace unbinds)%s", tail);
        else
            std::snprintf(line, sizeof line, "Map an input to %s (Esc cancels, Backspace unbinds)%s",
                          s->capture_index >= 0 && s->capture_index <= 23 ? button_name(s, s->capture_index) : "?",
                          tail);
        text_in(theme.warn, line);
    }
}

// Draws one of a button's two key slots: 0 is the primary, 1 the alternate. It shows the capture
// prompt first, then the bound label, then the unbound text, and colours a key that another button
// also uses.
void psx_key_button(LauncherState* s, const LauncherTheme& theme, int player, int id, int slot) {
    int p = player - 1;
    const char* label = slot == 0 ? s->key_labels[p][id] : s->alt_key_labels[p][id];
    bool bound = !unbound_label(label);
    // Any capture_slot other than 1 counts as the primary slot, so exactly one of the two cells
    // lights up.
    bool capture = s->capture_active && !s->capture_pad && !s->capture_shortcut && s->capture_index == id &&
                   (s->capture_slot == 1 ? 1 : 0) == slot;
    std::string others = bound ? also_bound(s, p, id, slot, label) : "";
    ImGui::PushID(slot);
    if (capture) ImGui::PushStyleColor(ImGuiCol_Button, col(theme.accent));
    const char* shown = capture ? "[ press... ]" : bound ? label : slot == 1 ? "-" : "(unbound)";
    bool dim = !capture && !bound && slot == 1;
    bool twice = !capture && bound && !others.empty();
    if (dim) ImGui::PushStyleColor(ImGuiCol_Text, col(theme.text_dim));
    if (twice) ImGui::PushStyleColor(ImGuiCol_Text, col(theme.warn));
    bool clicked = button(shown, ImVec2(112, 0));
    // `dim` needs an unbound slot and `twice` a bound one, so at most one text colour was pushed
    // and one pop is enough.
    if (dim || twice) ImGui::PopStyleColor();
    if (capture) ImGui::PopStyleColor();
    if (clicked) {
        s->map_all_active = false;
        model_begin_key_capture_slot(s, id, slot);
    }
    // Key 0 clears the slot. This is held back during a capture, when a right click may itself be
    // the mouse button being bound.
    if (bound && !s->capture_active && ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
        bind_set_key_slot(s, player, id, slot, 0);
    if (!capture && ImGui::IsItemHovered()) {
        char tip[512];
        const char* which = slot == 0 ? "Primary" : "Alternate";
        if (twice)
            std::snprintf(tip, sizeof tip,
                          "%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), right-click to clear",
                          which, label, others.c_str());
        else
            std::snprintf(tip, sizeof tip, "%s bind: %s\nClick to rebind (key or mouse button), right-click to clear",
                          which, bound ? label : "(unbound)");
        ImGui::BeginTooltip();
        text(tip);
        ImGui::EndTooltip();
    }
    ImGui::PopID();
}

void psx_key_table(LauncherState* s, const LauncherTheme& theme, int player) {
    float n = psx_label_width(s);
    char title[64];
    std::snprintf(title, sizeof title, "KEYBOARD BINDINGS - PLAYER %d", player);
    text_in(theme.heading, title);
    ImGui::SameLine();
    text_in(theme.text_dim, "  (click to rebind, right-click to clear; yellow = bound more than once)");
    if (ImGui::BeginTable("psx_key_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
        // Name part, two 112 pixel buttons, the 6 pixels between them and 16 of space: 112 + 6 +
        // 112 + 16 = 246.
        for (int c = 0; c < 3; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, n + 246);
        for (int r = 0; r < 8; ++r) {
            ImGui::TableNextRow();
            for (int c = 0; c < 3; ++c) {
                ImGui::TableNextColumn();
                int id = kPsxGrid[c][r];
                ImGui::PushID(id);
                const float cell_x = ImGui::GetCursorPosX();
                ImGui::AlignTextToFramePadding();
                text_in(theme.text_dim, button_name(s, id));
                ImGui::SameLine(0, 0);
                ImGui::SetCursorPosX(cell_x + n);
                psx_key_button(s, theme, player, id, 0);
                ImGui::SameLine(0, 6);
                psx_key_button(s, theme, player, id, 1);
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }
    // Unlike the pad table, this does not wait for a button release first, since the capture
    // listens to the keyboard and mouse.
    if (button("Map All Bindings")) model_begin_map_all(s);
    ImGui::SameLine();
    if (button("Reset to Defaults")) bind_reset_player(s, player);
    ImGui::SameLine();
    align_right(120);
    if (button("Save Profile", ImVec2(120, 0))) {
        bind_rewrite_keybinds_psx(s, player);
        g_saved_keys_until = page_clock_now() + kSavedSeconds;
    }
    saved_text(theme, g_saved_keys_until);
    if (s->capture_active && !s->capture_pad && !s->capture_shortcut) {
        char line[256];
        std::snprintf(line, sizeof line, "Map %s to %s (Esc cancels, Backspace unbinds)%s",
                      s->capture_slot == 1 ? "an alternate key / mouse button" : "a key",
                      s->capture_index >= 0 && s->capture_index <= 23 ? button_name(s, s->capture_index) : "?",
                      s->map_all_active ? " \xE2\x80\x94 Map All" : "");
        text_in(theme.warn, line);
    }
}

}  // namespace

// Copies the pads, so the caller's array may go away afterwards. A null pointer returns to the
// live list, while a non-null one with count 0 gives an empty list. Pointers from an earlier
// page_pads call may be invalid after this.
void page_set_pads_for_test(const PadInfo* pads, int count) {
    g_pads_set = pads != nullptr;
    if (!pads || count < 0) count = 0;
    g_pads.assign(pads, pads + count);
}

const PadInfo* page_pads(int* count) {
    if (!g_pads_set) return lkt_pads_listed(count);
    if (count) *count = (int)g_pads.size();
    return g_pads.data();
}

void page_set_clock(double (*now)()) { g_clock = now; }

// Seconds from an arbitrary start, useful only for differences. The steady clock keeps a change of
// the system time from stretching or cutting short the "saved" messages. Setting a null clock
// brings it back.
double page_clock_now() {
    if (g_clock) return g_clock();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Lists the stored pads in store order, joined with the connected ones by GUID, and returns how
// many entries were written. Connected pads that aren't in the store are left out. `pads` may be
// null, in which case nothing is marked as connected.
int page_psx_stored_pad_entries(const PadInfo* pads, int count, PadEntry* out, int capacity) {
    if (!out || capacity <= 0) return 0;
    // "Gamepad" is treated as no name at all, so it doesn't hide a better one from the other
    // source.
    auto placeholder = [](const char* name) { return !name || !*name || std::strcmp(name, "Gamepad") == 0; };
    int n = 0;
    const int stored = bind_pad_store_count_psx();
    for (int k = 0; k < stored && n < capacity; ++k) {
        char guid[40] = "", name[64] = "";
        // Skipped entries don't use up room in `out`, because the capacity is checked against `n`
        // and not against `k`.
        if (!bind_pad_store_entry_psx(k, guid, name) || !guid[0]) continue;
        const PadInfo* live = nullptr;
        for (int i = 0; pads && i < count && !live; ++i)
            if (strcasecmp(pads[i].guid, guid) == 0) live = &pads[i];  // the store keeps GUIDs in lower case
        PadEntry& e = out[n++];
        // Clears whatever the caller's array held before, so an entry without a live pad carries
        // no old instance.
        e = PadEntry{};
        // Prefers the live pad's spelling, since player_pad compares GUIDs with case while the
        // match above ignores it.
        std::snprintf(e.guid, sizeof e.guid, "%s", live ? live->guid : guid);
        // A real live name wins, then a real stored name, then "Controller". A live "Gamepad" with
        // "My Pad" in the store shows "My Pad".
        const char* shown = live && !placeholder(live->name) ? live->name : !placeholder(name) ? name : "Controller";
        std::snprintf(e.name, sizeof e.name, "%s", shown);
        if (live) {
            e.instance_id = live->instance_id;
            e.has_instance = e.connected = true;
        }
    }
    return n;
}

float page_gyro_output(float reading, float sensitivity) {
    float o = -reading * 128.0f * sensitivity;
    // Tested before the clamp, so an infinite or NaN product gives 0 instead of full deflection.
    if (!std::isfinite(o) || o == 0.0f) return 0.0f;  // no "-0" on the meter
    return o < -1536.0f ? -1536.0f : o > 1536.0f ? 1536.0f : o;
}

void page_draw_n64_pad_row(LauncherState* s, const LauncherTheme* theme, int player) {
    if (!s || !theme) return;
    player = clamp_player(player);
    bool ready = on_pad_with_guid(s, player - 1);
    if (button_if(ready, "Save Profile")) {
        bind_save_pad_profile_n64(s, player);
        g_saved_n64_until = page_clock_now() + kSavedSeconds;
    }
    tooltip("Store this controller's mapping, name and deadzone so it comes back next time it is selected");
    ImGui::SameLine();
    if (button_if(ready, "Rename Gamepad")) {
        // Starts the modal with the current name, so that it can be edited rather than typed anew.
        std::snprintf(g_rename, sizeof g_rename, "%s", s->player_pad_name[player - 1]);
        g_rename_open = true;
    }
    ImGui::SameLine();
    align_right(130);
    if (button_if(ready, "Delete Gamepad", ImVec2(130, 0))) bind_forget_pad_n64(s, player);
    tooltip("Forget this controller's saved mapping, name and deadzone.");
    saved_text(*theme, g_saved_n64_until);
    // Called on every draw, whether or not the buttons are enabled, because the modal has to be
    // submitted each frame to stay on screen.
    rename_modal(s, "##n64_rename_pad", bind_rename_pad_n64, player);
}

void page_draw_psx_pad_row(LauncherState* s, const LauncherTheme* theme, int player) {
    if (!s || !theme) return;
    player = clamp_player(player);
    // Entering the page: the row was not drawn in the frame before.
    int frame = ImGui::GetFrameCount();
    // Refreshes the names once on entry instead of on each frame. Last drawn in frame 100, frame
    // 101 gives a gap of 1 and does nothing; coming back in frame 105 gives 5 and fills them.
    if (frame - g_psx_row_frame > 1) bind_fill_pad_names_psx(s);
    g_psx_row_frame = frame;
    bool ready = on_pad_with_guid(s, player - 1);
    if (button_if(ready, "Rename Gamepad")) {
        std::snprintf(g_rename, sizeof g_rename, "%s", s->player_pad_name[player - 1]);
        g_rename_open = true;
    }
    ImGui::SameLine();
    float right = ImGui::GetWindowContentRegionMax().x - 130.0f;
    // Moves only to the right: in a narrow window the button stays beside Rename instead of being
    // drawn over it.
    if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
    if (button_if(ready, "Delete Gamepad", ImVec2(130, 0))) bind_forget_pad_psx(s, player);
    rename_modal(s, "##rename_pad", bind_rename_pad_psx, player);
}

void page_draw_controller_pak(LauncherState* s, const LauncherTheme* theme, int i, PakKindComboFn kind_combo) {
    if (!s || !theme || i < 0 || i >= model_pak_slot_count(s)) return;
    if (!theme_begin_child_auto("cfg_pak", 0, true)) {
        // The end call is made even when the begin call returns false; the other sections here
        // keep the same pairing.
        theme_end_child_auto();
        return;
    }
    header(*theme, "CONTROLLER PAK");
    if (kind_combo) kind_combo(s, theme, i, ImGui::GetContentRegionAvail().x);
    // Read after the combo has run, so a kind chosen in this frame can show its slot at once.
    if (model_pak_kind(s, i) == 1) {
        ImGui::Dummy(ImVec2(0, 8));
        section_draw_tpak_slot(s, theme, i);
    }
    theme_end_child_auto();
}

void page_draw_mouse_section(LauncherState* s, const LauncherTheme* theme, int i) {
    // Input source 1 is the one that uses the mouse, so the section disappears for a player on a
    // gamepad. The index must be 0 to 7.
    if (!s || !theme || !s->mouse_offered || i < 0 || i > 7 || s->settings.input_source[i] != 1) return;
    if (!theme_begin_child_auto("cfg_mouse", 0, true)) {
        theme_end_child_auto();
        return;
    }
    header(*theme, "MOUSE");
    ImGui::AlignTextToFramePadding();
    text("Sensitivity");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    float sens = s->settings.mouse_sensitivity;
    if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f")) model_set_mouse_sensitivity(s, sens);
    // The checkboxes work on local copies; the model calls flip the stored values, so each must
    // run once per click.
    bool x = s->settings.mouse_invert_x != 0, y = s->settings.mouse_invert_y != 0;
    if (ImGui::Checkbox(lkt_ui_text("Invert X"), &x)) model_toggle_mouse_invert_x(s);
    if (ImGui::Checkbox(lkt_ui_text("Invert Y"), &y)) model_toggle_mouse_invert_y(s);
    static const char* const kRows[3] = {"Left click", "Right click", "Middle click"};
    int count = s->profile ? s->profile->button_count : 0;
    for (int b = 0; b < 3; ++b) {
        ImGui::PushID(b);
        ImGui::AlignTextToFramePadding();
        text(kRows[b]);
        ImGui::SameLine();
        ImGui::SetNextItemWidth(200);
        // An index into the profile's buttons, not a button id as in button_name. Values outside 0
        // to count - 1 show as "None", and without a profile count is 0, so the profile isn't
        // read.
        int mapped = s->settings.mouse_button_map[b];
        const char* preview = mapped >= 0 && mapped < count ? s->profile->buttons[mapped].name : "None";
        if (ImGui::BeginCombo("##mbtn", lkt_ui_text(preview))) {
            if (ImGui::Selectable(lkt_ui_text("None"), mapped < 0 || mapped >= count)) model_set_mouse_button_map(s, b, -1);
            for (int k = 0; k < count; ++k)
                if (ImGui::Selectable(lkt_ui_text(s->profile->buttons[k].name), k == mapped))
                    model_set_mouse_button_map(s, b, k);
            ImGui::EndCombo();
        }
        ImGui::PopID();
    }
    theme_end_child_auto();
}

void page_draw_motion_section(LauncherState* s, const LauncherTheme* theme_in) {
    if (!s || !theme_in || !s->gyro_offered) return;
    const LauncherTheme& theme = *theme_in;
    if (!theme_begin_child_auto("cfg_motion", 0, true)) {
        theme_end_child_auto();
        return;
    }
    header(theme, "MOTION");
    ImGui::AlignTextToFramePadding();
    text("Gyro sensitivity");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    float sens = s->settings.gyro_sensitivity;
    if (ImGui::SliderFloat("##gyrosens", &sens, 0.25f, 4.0f, "%.2fx")) model_set_gyro_sensitivity(s, sens);
    // The meter follows the first player only, and only while that player's source is a gamepad.
    const PadInfo* pad = s->settings.input_source[0] == 2 ? player_pad(s, 0) : nullptr;
    bool gyro = pad && pad->has_gyro_reading;
    float r = gyro ? pad->gyro_reading : 0.0f;
    // page_gyro_output handles bad values itself, but the raw reading is also printed below.
    if (!std::isfinite(r)) r = 0.0f;
    float o = page_gyro_output(r, s->settings.gyro_sensitivity);
    text(gyro ? pad->name : pad ? "Selected controller has no gyro sensor" : "No gyro controller detected");

    float w = std::min(360.0f, ImGui::GetContentRegionAvail().x), h = 26.0f;
    ImVec2 a = ImGui::GetCursorScreenPos();
    // Draw list shapes take no room in the layout, so this invisible item reserves the meter's
    // area. ImGui rejects a zero size, hence the minimum width of 1.
    ImGui::InvisibleButton("##gyro_meter", ImVec2(std::max(w, 1.0f), h));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImVec2 b(a.x + w, a.y + h);
    float rounding = ImGui::GetStyle().FrameRounding;
    dl->AddRectFilled(a, b, ImGui::GetColorU32(col(theme.control)), rounding);
    dl->AddRect(a, b, ImGui::GetColorU32(col(theme.border)), rounding);
    float cx = a.x + w * 0.5f;
    // Ticks sit at 20 and 40 percent of the width either side of the centre. As half the width
    // stands for 1536, they mark outputs of about 614 and 1229.
    for (int t = -2; t <= 2; ++t) {
        float x = cx + w * 0.2f * (float)t;
        if (t == 0) dl->AddLine(ImVec2(x, a.y), ImVec2(x, b.y), ImGui::GetColorU32(col(theme.text_dim)), 2.0f);
        else dl->AddLine(ImVec2(x, a.y), ImVec2(x, b.y), ImGui::GetColorU32(col(theme.border)), 1.0f);
    }
    // Maps the output to the bar: -768 lands a quarter of the width left of the centre. The clamp
    // in page_gyro_output keeps the marker within the frame.
    float x = cx + (o / 1536.0f) * (w * 0.5f);
    if (o != 0.0f) dl->AddRectFilled(ImVec2(std::min(cx, x), a.y + 9), ImVec2(std::max(cx, x), b.y - 9),
                                     ImGui::GetColorU32(col(theme.accent)));
    dl->AddLine(ImVec2(x, a.y + 3), ImVec2(x, b.y - 3), ImGui::GetColorU32(col(gyro ? theme.ok : theme.warn)), 3.0f);
    char line[96];
    std::snprintf(line, sizeof line, "Output %+.0f / 1536   Sensor %+.2f rad/s", o, r);
    text(line);
    ImGui::PushTextWrapPos(0.0f);
    text_in(theme.text_dim,
            "A compatible controller motion sensor is used automatically. Mouse drag remains available as a fallback.");
    ImGui::PopTextWrapPos();
    theme_end_child_auto();
}

void page_draw_camera_section(LauncherState* s, const LauncherTheme* theme_in) {
    if (!s || !theme_in) return;
    const LauncherTheme& theme = *theme_in;
    if (!theme_begin_child_auto("cfg_camera", 0, true)) {
        theme_end_child_auto();
        return;
    }
    // Done before the table is drawn, so the labels read below are current for this frame.
    bind_refresh_camera_labels(s);
    header(theme, "3D CAMERA");
    text_in(theme.text_dim, "Active while the enabled Voxel mod is running. Right-stick look is the gamepad default; "
                            "keyboard actions use the numpad.");
    static const char* const kActions[12] = {"Look up",   "Look down",      "Look left",      "Look right",
                                             "Roll left", "Roll right",     "Zoom in",        "Zoom out",
                                             "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
    static const char* const kPad[4] = {"Right stick up", "Right stick down", "Right stick left", "Right stick right"};
    if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableSetupColumn(lkt_ui_text("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
        ImGui::TableSetupColumn(lkt_ui_text("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableSetupColumn(lkt_ui_text("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
        ImGui::TableHeadersRow();
        for (int i = 0; i < 12; ++i) {
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::AlignTextToFramePadding();
            text(kActions[i]);
            ImGui::TableNextColumn();
            bool capture = s->capture_camera && s->capture_camera_index == i;
            if (capture) ImGui::PushStyleColor(ImGuiCol_Button, col(theme.accent));
            if (button(capture ? "[ press a key... ]" : s->camera_labels[i][0] ? s->camera_labels[i] : "(unbound)",
                       ImVec2(ImGui::GetContentRegionAvail().x, 0)))
                model_begin_camera_key_capture(s, i);
            if (capture) ImGui::PopStyleColor();
            ImGui::TableNextColumn();
            // Only the first four actions have a stick direction; this column is fixed text and
            // can't be rebound here.
            text_in(theme.text_dim, i < 4 ? kPad[i] : "-");
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (button("Reset Camera Bindings")) bind_reset_camera_keys(s);
    if (s->capture_camera) text_in(theme.warn, "Listening... (Esc cancels, Backspace unbinds)");
    theme_end_child_auto();
}

// Shows one table at a time, by the player's input source. Anything but a gamepad with a stored
// GUID gets the keyboard table.
void page_draw_psx_binds(LauncherState* s, const LauncherTheme* theme, int player) {
    if (!s || !theme) return;
    player = clamp_player(player);
    if (on_pad_with_guid(s, player - 1)) psx_pad_table(s, *theme, player);
    else psx_key_table(s, *theme, player);
}

void page_draw_zapper_section(LauncherState* s, const LauncherTheme* theme) {
    if (!s || !theme || !s->zapper_offered) return;
    if (!theme_begin_child_auto("cfg_zapper", 0, true)) {
        theme_end_child_auto();
        return;
    }
    text_in(theme->accent, "LIGHT GUN");
    ImGui::Spacing();
    text_in(theme->text_dim, "The mouse is the light gun: move to aim, left-click to fire.");
    ImGui::Dummy(ImVec2(0, 4));
    // Local copies for the checkboxes; a click reaches the state through the model's toggles.
    bool mouse = s->zapper_mouse, cross = s->zapper_crosshair;
    if (ImGui::Checkbox(lkt_ui_text("Mouse acts as the light gun"), &mouse)) model_toggle_zapper_mouse(s);
    if (ImGui::Checkbox(lkt_ui_text("Show crosshair (hides the OS cursor)"), &cross)) model_toggle_zapper_crosshair(s);
    theme_end_child_auto();
}
