/*
 * Draws the controller settings of the selected player with ImGui and builds the gamepad list an
 * input-source combo offers. page_draw_controller_config works downwards from source to
 * accessories, bindings, light gun and host shortcuts. Whatever is clicked goes at once to a
 * model_ or bind_ call on the LauncherState, and the next draw reads its result from there. Auto
 * Map and the rename popup outlast a single draw, so their progress sits in file-level variables
 * shared by all players. Settings arrays count players from 0, while the calls given p + 1 count
 * them from 1.
 */
#include "launcher/pages/controller_page.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "launcher/bindings/bridge.h"
#include "launcher/bindings/pad_store.h"
#include "launcher/core/accessories.h"
#include "launcher/core/launcher.h"
#include "launcher/core/model.h"
#include "launcher/core/pads.h"
#include "launcher/core/profile.h"
#include "launcher/core/state.h"
#include "launcher/core/theme.h"
#include "launcher/core/widgets.h"
#include "launcher/pages/controller_others.h"
#include "launcher/pages/dashboard_controllers.h"
#include "launcher/pages/page_kit.h"
#include "launcher/pages/shortcuts.h"
#include "mods/provider.h"

namespace {

// Text being edited in the rename popup. It has to survive between draws, and a longer name is cut
// to 63 characters when copied in.
char g_rename_buffer[64];
bool g_rename_open = false;
// The next cell to ask for, not the one being asked: auto_map_step advances it as soon as it
// begins a capture. -1 means no run.
int g_auto_step = -1;
int g_auto_player = -1;

// Also false when no profile is set or the profile has no id, so callers need no null check of
// their own.
bool profile_is(const LauncherState* s, const char* id) {
    return s->profile && s->profile->id && std::strcmp(s->profile->id, id) == 0;
}

bool placeholder_name(const char* name) { return !name || !*name || std::strcmp(name, "Gamepad") == 0; }

// The player's pad as an instance id, or false when none is assigned.
bool player_instance(const LauncherState* s, int p, uint32_t* id) {
    // pad_instance holds the instance id plus one, so that 0 can mean no pad: a stored 5 is
    // instance 4, and a stored 1 is instance 0.
    if (s->settings.input_source[p] != 2 || s->settings.pad_instance[p] <= 0) return false;
    *id = static_cast<uint32_t>(s->settings.pad_instance[p] - 1);
    return true;
}

// The player is on a gamepad that is connected now.
bool player_pad_connected(const LauncherState* s, int p, uint32_t* id) {
    uint32_t instance;
    // The output is written only on success, so the caller's value stays as it was when this
    // returns false.
    if (!player_instance(s, p, &instance)) return false;
    int count = 0;
    const PadInfo* pads = lkt_pads_listed(&count);
    for (int i = 0; i < count; ++i)
        if (pads[i].instance_id == instance) {
            *id = instance;
            return true;
        }
    return false;
}

bool on_gamepad(const LauncherState* s, int p) { return s->settings.input_source[p] == 2; }

void entry_label(const PadEntry& e, char* out, size_t size) {
    if (e.connected) std::snprintf(out, size, "%s", e.name);
    else std::snprintf(out, size, "%s %s", e.name, "(disconnected)");
}

// The source is set first because the calls after it work on the player's current pad. For SNES
// the stored controller profile is loaded before the labels are refreshed, otherwise the table
// would still show the previous mapping.
void choose_pad(LauncherState* s, int p, const PadEntry& e) {
    // A remembered pad that is not connected has no instance yet (-1: none).
    model_set_input_source(s, p, 2, e.has_instance ? static_cast<int>(e.instance_id) : -1, e.name, e.guid);
    if (profile_is(s, "snes")) {
        bind_load_controller_profile(s, p + 1);
        bind_refresh_all_labels(s);
    } else if (profile_is(s, "psx")) {
        bind_resolve_pad_name_psx(s, p);
        bind_refresh_all_labels(s);
    } else if (profile_is(s, "n64")) {
        bind_refresh_all_labels(s);
    }
}

void source_section(LauncherState* s, const LauncherTheme& t, int p) {
    // The end call is made even when begin returns false, the same pairing ImGui asks of
    // BeginChild and EndChild. Every early return in a section has to keep it.
    if (!theme_begin_child_auto("cfg_src", 0, true)) {
        theme_end_child_auto();
        return;
    }
    char title[64];
    std::snprintf(title, sizeof title, "%s %d", "CONTROLLER - PLAYER", p + 1);
    page_text_colored(t.heading, title);
    ImGui::Spacing();

    theme_row_label("Input source", t, 0);
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##csrc", lkt_ui_text(model_input_source_label(s, p)))) {
        page_draw_input_source_items(s, p);
        ImGui::EndCombo();
    }
    page_item_done();

    if (profile_is(s, "snes")) {
        // A stored GUID is enough here, so a pad that is assigned but unplugged can still have its
        // profile saved, renamed or deleted.
        const bool pad = on_gamepad(s, p) && s->settings.pad_guid[p][0];
        ImGui::SameLine();
        if (page_button("Save Profile", ImVec2(0, 0), pad)) bind_save_controller_profile(s, p + 1);
        if (pad)
            page_hover_tip("Store this controller's mapping, name and deadzone so it comes back next time it is selected",
                         false);
        ImGui::SameLine();
        if (page_button("Rename", ImVec2(0, 0), pad)) {
            // The popup edits a copy that starts from the current name. Nothing reaches the
            // controller until OK or Enter, so Cancel has nothing to undo.
            std::snprintf(g_rename_buffer, sizeof g_rename_buffer, "%s", s->player_pad_name[p]);
            g_rename_open = true;
            ImGui::OpenPopup("Rename Controller");
        }
        ImGui::SameLine();
        // Puts the 130 wide button against the right edge. If less room than that is left, the
        // cursor is not moved back and the button simply follows Rename.
        const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 130;
        if (right > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(right);
        if (page_button("Delete Profile", ImVec2(130, 0), pad)) bind_forget_controller_profile(s, p + 1);
        if (pad) page_hover_tip("Forget this controller's saved profile. The mapping in use is not changed.", false);

        if (g_rename_open) {
            const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
            ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
            // g_rename_open decides whether the popup shows: if ImGui has closed it while the flag
            // is still set, it is opened again. The flag is also passed to BeginPopupModal, which
            // clears it when the title bar's close button is used.
            if (!ImGui::IsPopupOpen("Rename Controller")) ImGui::OpenPopup("Rename Controller");
            if (ImGui::BeginPopupModal("Rename Controller", &g_rename_open, ImGuiWindowFlags_AlwaysAutoResize)) {
                page_text("Display name for this controller:");
                ImGui::SetNextItemWidth(320);
                const bool enter = ImGui::InputText("##snes_rename_pad", g_rename_buffer, sizeof g_rename_buffer,
                                                    ImGuiInputTextFlags_EnterReturnsTrue);
                ImGui::Spacing();
                if (page_button("Cancel", ImVec2(120, 0))) g_rename_open = false;
                ImGui::SameLine();
                const bool named = g_rename_buffer[0] != '\0';
                // The button is the first operand so that it is drawn on every pass, even when
                // Enter was pressed. The last test keeps Enter from storing an empty name, which
                // the disabled button alone would not stop.
                if ((page_button("OK", ImVec2(120, 0), named) || enter) && named) {
                    bind_rename_controller(s, p + 1, g_rename_buffer);
                    g_rename_open = false;
                }
                // CloseCurrentPopup acts on the popup being drawn, so it has to come before
                // EndPopup. Cancel and OK both get here by clearing the flag.
                if (!g_rename_open) ImGui::CloseCurrentPopup();
                ImGui::EndPopup();
            }
        }
    } else if (profile_is(s, "n64")) {
        page_draw_n64_pad_row(s, &t, p + 1);
    } else if (profile_is(s, "psx")) {
        page_draw_psx_pad_row(s, &t, p + 1);
    }

    theme_row_label("Deadzone", t, 0);
    const int stored = s->settings.deadzone[p];
    // The range follows the stored value, so it can shrink while in use: a stored 70 gives 0 to
    // 100, and once 40 is stored the next draw gives 0 to 50.
    const int top = page_deadzone_max(stored);
    int value = std::clamp(stored, 0, top);
    ImGui::SetNextItemWidth(240);
    // AlwaysClamp covers numbers typed in with Ctrl+click as well as drags. The model is written
    // only when the slider reports a change, so just showing the page never alters a stored value
    // outside the range.
    if (ImGui::SliderInt("##dz", &value, 0, top, "%d%%", ImGuiSliderFlags_AlwaysClamp))
        model_set_deadzone(s, p, std::clamp(value, 0, top));
    theme_end_child_auto();
}

// Fits page_draw_pak_kind_combo to the PakKindComboFn signature, whose theme argument it does not
// need.
void pak_kind_combo(LauncherState* s, const LauncherTheme*, int p, float width) {
    page_draw_pak_kind_combo(s, p, width);
}

// Some enabled mod feature adds camera controls.
bool camera_mod_enabled(const LauncherState* s) {
    const LauncherProviderTable* mods = s->mods;
    // A missing provider table, or one without either callback, counts as having no camera mod.
    if (!mods || !mods->feature_count || !mods->feature_get) return false;
    const int count = mods->feature_count(mods->context);
    for (int i = 0; i < count; ++i) {
        // Cleared for each feature so that no flag from the previous one can carry over. A feature
        // whose lookup fails is skipped and the search goes on.
        ProviderFeatureRecord f{};
        if (mods->feature_get(mods->context, i, &f) && f.enabled && f.adds_camera_controls) return true;
    }
    return false;
}

// The sections between the source and the bindings: controller pak,
// mouse, and for player 1 motion and the camera mod's keys.
void accessory_sections(LauncherState* s, const LauncherTheme& t, int p) {
    page_draw_controller_pak(s, &t, p, pak_kind_combo);
    page_draw_mouse_section(s, &t, p);
    if (p != 0) return;
    page_draw_motion_section(s, &t);
    if (camera_mod_enabled(s)) page_draw_camera_section(s, &t);
}

// Takes a position in the profile's button list, not a button id. Both a bad position and an
// unnamed button give "?", so the result can be measured and printed without a null check.
const char* button_name(const LauncherState* s, int index) {
    const PlatformProfile* pr = s->profile;
    if (!pr || !pr->buttons || index < 0 || index >= pr->button_count) return "?";
    return pr->buttons[index].name ? pr->buttons[index].name : "?";
}

// Turns a position in the profile's button list into the id that captures, key bindings and label
// arrays are indexed by. The two can differ, so convert before touching those arrays. Ids from the
// profile are held to 0..23; without a matching button the position itself is returned.
int button_id(const LauncherState* s, int index) {
    const PlatformProfile* pr = s->profile;
    if (!pr || !pr->buttons || index < 0 || index >= pr->button_count) return index;
    return std::clamp(pr->buttons[index].id, 0, 23);
}

void auto_map_end() {
    g_auto_step = -1;
    g_auto_player = -1;
}

// Gives the next button a capture when the player has let go of the pad.
void auto_map_step(LauncherState* s, int p, int total, bool grid) {
    // Called once per draw of the bindings and moves on by one capture at most. A run belongs to
    // the player who started it: while another player is selected it stands still, and it resumes
    // when that player is shown again.
    if (g_auto_step < 0 || g_auto_player != p) return;
    // Tested before the wait for a running capture, so Escape ends the whole run and not just the
    // current button. Only the run's own counters are reset here.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
        auto_map_end();
        return;
    }
    if (s->capture_active) return;
    uint32_t pad = 0;
    // A button still held from the last capture would be taken as the answer for the next one.
    // Players on the keyboard, or whose pad is not connected, have nothing to wait for and pass
    // straight through.
    if (player_pad_connected(s, p, &pad) && !lkt_pad_is_idle(pad)) return;
    // Checked after the waits, so the run stays alive until the last capture is over and the pad
    // released. With 12 cells, steps 0 to 11 start captures and step 12 ends the run.
    if (g_auto_step >= total) {
        auto_map_end();
        return;
    }
    const int index = grid ? page_grid_button(s, g_auto_step) : g_auto_step;
    const int id = button_id(s, index);
    if (on_gamepad(s, p)) model_begin_pad_capture(s, id);
    else model_begin_key_capture(s, id);
    // Advancing now rather than when the capture finishes means a cancelled or unbound button is
    // not asked for again.
    ++g_auto_step;
}

void bindings_section(LauncherState* s, const LauncherTheme& t, int p) {
    if (!theme_begin_child_auto("cfg_binds", 0, true)) {
        theme_end_child_auto();
        return;
    }
    // PlayStation draws its own tables, so the layout and Auto Map below do not apply to it.
    if (profile_is(s, "psx")) {
        page_draw_psx_binds(s, &t, p + 1);
        theme_end_child_auto();
        return;
    }
    const PlatformProfile* pr = s->profile;
    // One or two key columns, whatever number the profile gives; host key bindings always have
    // one, as does a missing profile.
    const int keys = s->host_keybinds ? 1 : std::min(2, std::max(1, pr ? pr->keys_per_action : 1));
    const bool pad_titles = s->host_keybinds || (pr && pr->binds_gamepad);
    // The single column shows pad buttons only when the profile binds them, the host does not keep
    // its own keys, and the player is on a gamepad. In any other case it shows keys.
    const bool pad_column = keys == 1 && pr && pr->binds_gamepad && !s->host_keybinds && on_gamepad(s, p);
    char title[64];
    std::snprintf(title, sizeof title, "%s %d", pad_titles ? "INPUT BINDINGS - PLAYER" : "KEYBOARD BINDINGS - PLAYER",
                  p + 1);
    page_text_colored(t.heading, title);
    ImGui::Spacing();

    const int m = model_player_button_count(s, p);
    float widest = 0;
    for (int i = 0; i < m; ++i) widest = std::max(widest, ImGui::CalcTextSize(button_name(s, i)).x);
    const float label_w = std::max(70.0f, widest + 20);
    const float b = keys == 1 ? 160.0f : 118.0f;
    // Width of one table column: label, buttons and a 16 margin. With the smallest label, one key
    // gives 70 + 160 + 16 = 246. Two keys give 70 + 124 + 118 + 16 = 328, where 124 is the first
    // 118 button plus the gap of 6 before the second.
    const float w = (keys == 1 ? label_w : label_w + 124) + b + 16;
    bool grid = false;
    const int columns = page_binding_columns(s, ImGui::GetContentRegionAvail().x, w, &grid);
    // pr needs no null check here, because grid is set only when a profile with a grid exists.
    const int total = grid ? pr->grid_columns * pr->grid_rows : m;

    // Runs before the table is drawn, so a capture begun now already lights up its cell in this
    // pass.
    auto_map_step(s, p, total, grid);

    if (ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < columns; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, w);
        for (int k = 0; k < total; ++k) {
            const int index = grid ? page_grid_button(s, k) : k;
            const int id = button_id(s, index);
            ImGui::TableNextColumn();
            // Many cells carry the same text, such as "(unbound)", and ImGui tells widgets apart
            // by label. Without an id per button their clicks would be mixed up.
            ImGui::PushID(id);
            const float cell = ImGui::GetCursorPosX();
            const char* name = button_name(s, index);
            ImGui::AlignTextToFramePadding();
            page_text_colored(t.text_dim, name);
            const float name_end = cell + ImGui::CalcTextSize(name).x;
            ImGui::SameLine();
            ImGui::SetCursorPosX(std::max(cell + label_w, name_end + 6));
            // Shortcut captures are ruled out so that one does not light up the button that
            // happens to have the same number.
            const bool capture_here = s->capture_active && !s->capture_shortcut && s->capture_index == id;
            if (keys == 1) {
                const char* shown;
                char key_name[64];
                bool capturing;
                if (pad_column) {
                    ImGui::PushID("pad");
                    capturing = capture_here && s->capture_pad;
                    shown = capturing ? "[ press a button... ]" : s->pad_labels[p][id][0] ? s->pad_labels[p][id]
                                                                                         : "(unbound)";
                } else {
                    ImGui::PushID("key");
                    capturing = capture_here && !s->capture_pad;
                    // Host key bindings are turned into text from the stored key on the spot; the
                    // other hosts' keys come from the label array, which shows a change only once
                    // it has been refreshed.
                    if (s->host_keybinds) {
                        bind_key_label(s->settings.key_bindings[p][id], key_name, sizeof key_name);
                        shown = key_name;
                    } else {
                        shown = s->key_labels[p][id][0] ? s->key_labels[p][id] : "(unbound)";
                    }
                    if (capturing) shown = "[ press a key... ]";
                }
                // capturing is fixed before the button is drawn and the click is handled after the
                // pop, so each push of the colour has its pop even when this click starts a
                // capture.
                if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, page_im(t.accent));
                const bool clicked = page_button(shown, ImVec2(b, 0));
                if (capturing) ImGui::PopStyleColor();
                if (clicked) {
                    if (pad_column) model_begin_pad_capture(s, id);
                    else model_begin_key_capture(s, id);
                }
                ImGui::PopID();
            } else {
                for (int slot = 0; slot < keys; ++slot) {
                    if (slot > 0) ImGui::SameLine(0, 6);
                    ImGui::PushID(slot);
                    // The slot is compared too, so only the key being replaced is highlighted and
                    // not both keys of the action.
                    const bool capturing = capture_here && !s->capture_pad && s->capture_slot == slot;
                    const char* label = slot == 0 ? s->key_labels[p][id] : s->alt_key_labels[p][id];
                    const char* shown = capturing ? "[ press a key... ]" : label[0] ? label : "(unbound)";
                    if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, page_im(t.accent));
                    const bool clicked = page_button(shown, ImVec2(118, 0));
                    if (capturing) ImGui::PopStyleColor();
                    if (clicked) model_begin_key_capture_slot(s, id, slot);
                    ImGui::PopID();
                }
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }

    ImGui::Spacing();
    // Taken before the buttons, so it tells the state at the start of this draw. After a click on
    // Cancel it is still true, which keeps the general "Listening" text away for that draw.
    const bool running = g_auto_step >= 0 && g_auto_player == p;
    if (running) {
        if (page_button("Cancel Auto Map")) auto_map_end();
    } else if (page_button("Auto Map All")) {
        g_auto_step = 0;
        g_auto_player = p;
    }
    ImGui::SameLine();
    if (page_button("Reset to Defaults")) {
        // Host key bindings are reset in the model, which takes the player from 0; the others go
        // through the bindings layer, which takes it from 1.
        if (s->host_keybinds) model_reset_player_keys(s, p);
        else bind_reset_player(s, p + 1);
    }
    if (g_auto_step >= 0 && g_auto_player == p) {
        uint32_t pad = 0;
        // Same test as in auto_map_step, so this text shows exactly while the run is held up by a
        // pad that is not at rest.
        if (!s->capture_active && player_pad_connected(s, p, &pad) && !lkt_pad_is_idle(pad)) {
            page_text_colored(t.warn, "Auto Map - release the controller to continue");
        } else {
            // The step already points past the button being asked for. At step 3 of 12 the cell
            // asked is 2, the third one, and the line reads 3/12. The lower bound covers the draw
            // in which the run was started, when the step is still 0.
            const int asked = std::max(0, g_auto_step - 1);
            const int index = grid ? page_grid_button(s, asked) : asked;
            char line[160];
            std::snprintf(line, sizeof line, "Auto Map %d/%d - press %s%s", g_auto_step, total,
                          button_name(s, index), on_gamepad(s, p) ? " on the controller" : "");
            page_text_colored(t.accent, line);
        }
    } else if (!running && s->capture_active) {
        page_text_colored(t.warn, "Listening... (Esc cancels, Backspace unbinds)");
    }
    theme_end_child_auto();
}

}  // namespace

int page_deadzone_max(int stored) { return stored > 50 ? 100 : 50; }

int page_auto_map_step() { return g_auto_step; }
int page_auto_map_player() { return g_auto_player; }
// Both the run and the popup live in file-level variables and would otherwise still be there when
// the page is next opened. A capture already begun is not cancelled here.
void page_auto_map_reset() {
    auto_map_end();
    g_rename_open = false;
}

int page_binding_columns(const LauncherState* s, float available, float w, bool* grid) {
    const PlatformProfile* pr = s ? s->profile : nullptr;
    const int m = model_player_button_count(s, s ? s->selected_player : 0);
    // The profile's grid is used only if it holds exactly as many cells as the player has buttons;
    // otherwise some buttons would be missing or cells left over. The count is taken for the
    // selected player.
    const bool use_grid = pr && pr->button_grid && pr->grid_columns > 0 && pr->grid_rows > 0 &&
                          pr->grid_columns * pr->grid_rows == m;
    if (grid) *grid = use_grid;
    if (use_grid) return pr->grid_columns;
    // As many whole columns as fit, from 1 to 4: with w = 246, a width of 800 gives 3, 1200 gives
    // 4 and 200 still gives 1. A grid keeps its own column count whatever the width.
    return std::min(4, std::max(1, w > 0 ? static_cast<int>(available / w) : 1));
}

int page_grid_button(const LauncherState* s, int k) {
    const PlatformProfile* pr = s->profile;
    const int columns = pr->grid_columns, rows = pr->grid_rows;
    // The table is filled row by row but button_grid is stored column by column. With 3 columns
    // and 4 rows, cell 4 is row 1, column 1, and reads entry 1 + 1 * 4 = 5. Call this only when
    // page_binding_columns has reported a grid, since it divides by the column count.
    const int at = k / columns + (k % columns) * rows;
    return at >= 0 && at < columns * rows ? pr->button_grid[at] : 0;
}

int page_gamepad_entries(const LauncherState* s, int p, const PadInfo* pads, int count, PadEntry* out, int capacity) {
    if (!s || !out || capacity <= 0) return 0;
    capacity = std::min(capacity, kPadEntryMax);
    // PlayStation: the pads the pad store remembers come first.
    int n = profile_is(s, "psx") ? page_psx_stored_pad_entries(pads, count, out, capacity) : 0;
    auto connected_instance = [&](uint32_t id) {
        for (int i = 0; i < count; ++i)
            if (pads[i].instance_id == id) return true;
        return false;
    };
    // Looks through the entries gathered so far, by instance id when one is given and otherwise by
    // GUID, ignoring case. n is captured by reference, so entries added during this call are found
    // as well.
    auto listed = [&](const char* guid, const uint32_t* instance) {
        for (int k = 0; k < n; ++k)
            if (instance ? out[k].has_instance && out[k].instance_id == *instance : strcasecmp(out[k].guid, guid) == 0)
                return true;
        return false;
    };
    // The player's own pad first when it is no longer connected, so the
    // choice stays visible as "(disconnected)".
    uint32_t own = 0;
    const bool has_own = player_instance(s, p, &own);
    // Added only if the pad is neither connected nor already listed by the pad store. A pad that
    // comes back under a new instance id appears twice while the setting holds the old one: first
    // as disconnected, then as connected.
    if (on_gamepad(s, p) && s->settings.pad_guid[p][0] && !(has_own && connected_instance(own)) &&
        !listed(s->settings.pad_guid[p], nullptr) && n < capacity) {
        PadEntry& e = out[n++];
        e = PadEntry{};
        std::snprintf(e.guid, sizeof e.guid, "%s", s->settings.pad_guid[p]);
        std::snprintf(e.name, sizeof e.name, "%s", placeholder_name(s->player_pad_name[p]) ? "Controller"
                                                                                            : s->player_pad_name[p]);
        e.instance_id = own;
        // An entry can have an instance and still be disconnected. When has_own is false,
        // instance_id is just 0 and must not be compared.
        e.has_instance = has_own;
        e.connected = false;
    }
    for (int i = 0; i < count && n < capacity; ++i) {
        // Pads without a GUID are left out, because the GUID is what the choice is stored by. Two
        // pads of the same model are both kept, as their instance ids differ.
        if (!pads[i].guid[0] || listed(pads[i].guid, &pads[i].instance_id)) continue;
        PadEntry& e = out[n++];
        e = PadEntry{};
        std::snprintf(e.guid, sizeof e.guid, "%s", pads[i].guid);
        std::snprintf(e.name, sizeof e.name, "%s", placeholder_name(pads[i].name) ? "Controller" : pads[i].name);
        e.instance_id = pads[i].instance_id;
        e.has_instance = true;
        e.connected = true;
    }
    return n;
}

bool page_gamepad_entry_selected(const LauncherState* s, int p, const PadEntry& e) {
    if (!on_gamepad(s, p)) return false;
    uint32_t own = 0;
    // The instance decides when both sides have one, so only one of two identical pads is marked.
    // If either side lacks it, the GUID has to do.
    if (player_instance(s, p, &own) && e.has_instance) return own == e.instance_id;
    return std::strcmp(s->settings.pad_guid[p], e.guid) == 0;
}

bool page_gamepad_entry_taken(const LauncherState* s, int p, const PadEntry& e) {
    const int active = model_active_player_count(s);
    for (int q = 0; q < active && q < 8; ++q) {
        if (q == p || !on_gamepad(s, q)) continue;
        uint32_t other = 0;
        // A player with a known instance blocks just that one pad, and a second pad of the same
        // model stays free to choose. A player with only a GUID blocks every entry that has it,
        // since it cannot be told which pad is meant.
        if (player_instance(s, q, &other)) {
            if (e.has_instance && other == e.instance_id) return true;
        } else if (std::strcmp(s->settings.pad_guid[q], e.guid) == 0) {
            return true;
        }
    }
    return false;
}

void page_draw_input_source_items(LauncherState* s, int p) {
    if (!s) return;
    p = std::clamp(p, 0, 7);
    const int source = s->settings.input_source[p];
    if (page_selectable("None", source == 0)) {
        model_set_input_source(s, p, 0, 0, nullptr, nullptr);
        if (profile_is(s, "psx")) bind_refresh_all_labels(s);
    }
    // Only player 1 can use the mouse, so the single "Keyboard" entry is split in two for that
    // player and the plain one below is not drawn.
    if (p == 0 && s->mouse_offered) {
        if (page_selectable("Keyboard + Mouse", source == 1 && s->settings.keyboard_mouse))
            model_set_keyboard_mouse(s, 1);
        if (page_selectable("Keyboard", source == 1 && !s->settings.keyboard_mouse))
            model_set_keyboard_mouse(s, 0);
    } else if (page_selectable("Keyboard", source == 1)) {
        model_set_input_source(s, p, 1, 0, nullptr, nullptr);
    }
    int count = 0;
    const PadInfo* pads = lkt_pads_listed(&count);
    PadEntry entries[kPadEntryMax];
    const int n = page_gamepad_entries(s, p, pads, count, entries, kPadEntryMax);
    char label[96];
    for (int i = 0; i < n; ++i) {
        const PadEntry& e = entries[i];
        entry_label(e, label, sizeof label);
        const bool taken = page_gamepad_entry_taken(s, p, e);
        // Two identical pads have the same label, so the row number keeps their ImGui ids apart.
        ImGui::PushID(i);
        if (page_selectable(label, page_gamepad_entry_selected(s, p, e),
                              taken ? ImGuiSelectableFlags_Disabled : 0) &&
            !taken)
            choose_pad(s, p, e);
        ImGui::PopID();
    }
    // Counts listed entries, not connected pads: a remembered or unplugged pad in the list is
    // enough to keep this row away.
    if (n == 0) page_selectable("(no gamepad connected)", false, ImGuiSelectableFlags_Disabled);
}

void page_draw_controller_config(LauncherState* s, const LauncherTheme* theme) {
    if (!s || !theme) return;
    const LauncherTheme& t = *theme;
    const int p = std::clamp(s->selected_player, 0, 7);
    source_section(s, t, p);
    accessory_sections(s, t, p);
    // Leaves out the light gun and the host shortcuts along with the binding table. Auto Map also
    // stops advancing, because only bindings_section drives it.
    if (s->binding_tables_hidden) return;
    bindings_section(s, t, p);
    page_draw_zapper_section(s, &t);
    if (s->shortcut_names && s->shortcut_count > 0) {
        if (theme_begin_child_auto("cfg_assist_binds", 0, true)) page_draw_host_shortcuts(s, &t);
        theme_end_child_auto();
    }
}
