/*
 * Draws console-specific settings blocks: input options, the BIOS row, the solar sensor and a Game
 * Boy cartridge slot. The values are read from LauncherState on each draw and changes go back
 * through model calls, so the state remains the one source of what is shown. Text being edited in
 * the solar rows is the exception: it waits in file-level buffers until Save or Enter hands it to
 * the model. File choices reach the model through the callbacks given to the picker.
 */
#include "launcher/pages/sibling_sections.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/accessories.h"
#include "launcher/core/backend.h"
#include "launcher/core/discs.h"
#include "launcher/core/model.h"
#include "launcher/core/picker.h"
#include "launcher/core/profile.h"
#include "launcher/core/state.h"
#include "launcher/core/job.h"
#include "launcher/core/widgets.h"
#include "launcher/pages/bios_discs.h"
#include "launcher/pages/sibling_ui.h"

using namespace sibling_ui;

namespace {

bool profile_is(const LauncherState* s, const char* id) {
    return s->profile && s->profile->id && std::strcmp(s->profile->id, id) == 0;
}

// Edit state of the postal code and country rows; lives for the process.
bool g_zip_editing = false;
// The buffer sizes bound the input: 14 bytes of postal code and 6 of country, each plus a
// terminator.
char g_zip[15];
bool g_cc_editing = false;
char g_cc[7];

// The model offers a flip rather than a set, so the checkbox works on a copy and toggle runs only
// when that copy ends up different from the current value.
void checkbox_toggle(const char* label, bool current, void (*toggle)(LauncherState*), LauncherState* s) {
    bool v = current;
    if (ImGui::Checkbox(lkt_ui_text(label), &v) && v != current) toggle(s);
}

// One editable text row of the SOLAR section.
void solar_edit_row(LauncherState* s, const LauncherTheme& theme, const char* label, const char* value, const char* empty,
                    bool empty_dim, bool* editing, char* buf, size_t buf_size, const char* field, float min_width,
                    const char* edit_id, const char* save_id, const char* cancel_id,
                    void (*store)(LauncherState*, const char*)) {
    theme_row_label(label, theme, 0);
    if (!*editing) {
        if (value[0]) text_in(theme.text, value);
        else text_in(empty_dim ? theme.text_dim : theme.text, empty);
        ImGui::SameLine();
        align_right(78);
        if (button(edit_id, ImVec2(78, 28))) {
            // Each edit starts from the stored value, which overwrites text left behind by a
            // cancelled one. The field itself appears on the next draw, since this one returns
            // after the button.
            std::snprintf(buf, buf_size, "%s", value);
            *editing = true;
        }
        return;
    }
    // 156 is the width of the Save and Cancel buttons together. With 400 available and a gap of 8
    // the field gets 400 - 156 - 16 = 228; on a narrow row min_width wins.
    float w = std::max(min_width, ImGui::GetContentRegionAvail().x - 156 - 2 * theme.gap_small);
    ImGui::SetNextItemWidth(w);
    // With EnterReturnsTrue the field reports the Enter key and not each keystroke, so nothing is
    // stored while the user types.
    bool enter = ImGui::InputText(field, buf, buf_size, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine(0, theme.gap_small);
    bool save = button(save_id, ImVec2(78, 28));
    ImGui::SameLine(0, theme.gap_small);
    if (button(cancel_id, ImVec2(78, 28))) *editing = false;
    if (enter || save) {
        store(s, buf);
        *editing = false;
    }
}

}  // namespace

// The right column starts 100 in, past the 88 wide picture, and its text another 32 in, past the
// 28 wide chip. 600 available gives 420, 320 and 288; 150 gives 150, 80 and 48, where the minimum
// button width wins over the card width.
TpakCardLayout section_tpak_layout(float available) {
    TpakCardLayout l;
    l.width = std::min(available, 420.0f);
    l.button_width = std::max(80.0f, l.width - 100.0f);
    l.text_width = l.button_width - 32.0f;
    return l;
}

void page_draw_input(LauncherState* s, const LauncherTheme* theme) {
    if (!s || !theme) return;
    header(*theme, "INPUT");
    int shown = 0;
    // Puts space between rows but not above the first, whichever row that is. Call it once per row
    // and inside the row's condition, or a hidden row would leave a gap.
    auto gap = [&]() {
        if (shown++ > 0) ImGui::Dummy(ImVec2(0, theme->gap_small));
    };
    if (model_psx_multiplayer(s)) {
        gap();
        checkbox_toggle("Multitap", model_psx_multitap_enabled(s), model_toggle_psx_multitap, s);
        tooltip("Enable the multitap for 3+ player seats. Off limits Play Local to two native controller ports. "
                "Netplay lobbies with 3 or more players always use multitap.",
                320, true);
    }
    if (model_psx_multitap_active(s)) {
        gap();
        checkbox_toggle("Multitap analog (hack)", model_psx_multitap_analog(s), model_toggle_psx_multitap_analog, s);
        tooltip("Allow analog sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect digital taps). "
                "Saved to game.toml / settings. Netplay hosts can enforce this for the lobby.",
                320, true);
    }
    if (model_has_virtual_stylus(s)) {
        gap();
        checkbox_toggle("Virtual Stylus", model_virtual_stylus_on(s), model_toggle_virtual_stylus, s);
    }
}

void page_draw_system(LauncherState* s, const LauncherTheme* theme_in) {
    if (!s || !theme_in) return;
    const LauncherTheme& theme = *theme_in;
    // The padding covers both branches, so no path below may return before the PopStyleVar at the
    // end.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
    header(theme, "SYSTEM");
    if (s->builtin_bios_name && *s->builtin_bios_name) {
        page_draw_bios_row(s, theme_in);
    } else {
        const bool gba = profile_is(s, "gba"), psx = profile_is(s, "psx");
        const char* path = s->settings.bios_path;
        const bool chosen = path[0] != '\0';
        ImGui::AlignTextToFramePadding();
        text_in(theme.text_dim, "BIOS");
        const float bios_w = ImGui::CalcTextSize("BIOS").x;
        ImGui::SameLine(0, theme.gap);
        // The text gets what the 96 wide Browse button and one gap leave: 400 available with a gap
        // of 8 gives 296.
        float fit = std::max(50.0f, ImGui::GetContentRegionAvail().x - 96 - theme.gap_small);
        char shown[512];
        lkt_ellipsize_left(chosen ? path : (gba ? "Retail GBA BIOS required" : "The included free BIOS"), fit,
                           shown, sizeof shown);
        if (chosen) text_in(theme.text, shown);
        else text_in(theme.text_dim, shown);
        ImGui::SameLine();
        align_right(96);
        if (button("Browse", ImVec2(96, 34)))
            page_open_bios_picker(s, gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", false);
        // The psx profile keeps this second line even without a chosen file, because its FMV
        // button is drawn here too. Other profiles need it only to clear a choice.
        if (psx || chosen) {
            // Steps over the width of the label and its gap, so the button lines up under the
            // path.
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + theme.gap + bios_w);
            if (psx) {
                if (button_if(chosen, "Use the included BIOS", ImVec2(0, 34))) model_select_bios(s, "");
                tooltip(chosen ? "Switch to the included free BIOS (no rebuild)."
                               : "The included free BIOS is already selected.");
                if (s->pgo_fn) {
                    ImGui::Dummy(ImVec2(0, 14));
                    ImGui::PushTextWrapPos(0.0f);
                    text_in(theme.text_dim,
                            "Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe for "
                            "rollback netplay \xE2\x80\x94 each peer may optimize independently.");
                    ImGui::PopTextWrapPos();
                    ImGui::Dummy(ImVec2(0, 8));
                    // A size text of "--" counts as no disc image, even if a game file is set. A
                    // running job blocks as well, and the tooltip names it first when both apply.
                    bool can = s->has_game_file && std::strcmp(s->game_size_text, "--") != 0 && !s->job_running;
                    if (button_if(can, "Optimize FMV Playback", ImVec2(0, 34))) model_request_fmv_optimize(s);
                    if (!can)
                        tooltip(s->job_running ? "A build job is already running." : "Select a disc image first.");
                    else
                        tooltip("Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses existing "
                                "generated C (no setup wizard).");
                }
            } else {
                if (button("Clear", ImVec2(0, 34))) model_select_bios(s, "");
                tooltip(gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                            : "Stop using this BIOS and go back to the one included with this build.");
            }
        }
    }
    ImGui::PopStyleVar();
}

void page_draw_solar(LauncherState* s, const LauncherTheme* theme_in) {
    if (!s || !theme_in) return;
    const LauncherTheme& theme = *theme_in;
    header(theme, "SOLAR SENSOR");
    // Read once, so a click on Live or Fixed does not change the mode halfway through: this draw
    // finishes in the old one.
    const bool fixed = s->settings.solar_fixed != 0;
    theme_row_label("Light source", theme, 0);
    align_right(96 * 2 + theme.gap_small);
    if (button(fixed ? "Live" : "Live \xE2\x9C\x93", ImVec2(96, 28))) model_set_solar_fixed(s, 0);
    tooltip("Read the current sunlight where you are.");
    ImGui::SameLine(0, theme.gap_small);
    if (button(fixed ? "Fixed \xE2\x9C\x93" : "Fixed", ImVec2(96, 28))) model_set_solar_fixed(s, 1);
    tooltip("Hold a chosen level. Makes no network request.");
    ImGui::Dummy(ImVec2(0, 4));
    if (fixed) {
        theme_row_label("Level", theme, 0);
        align_right(200);
        ImGui::SetNextItemWidth(200);
        int level = s->settings.solar_level;
        if (ImGui::SliderInt("##solarlevel", &level, 0, 8, "%d / 8")) model_set_solar_level(s, level);
        // The rows below belong to live mode only. An edit left open there stays in the globals
        // and comes back with live mode.
        return;
    }
    solar_edit_row(s, theme, "Postal code", s->settings.solar_postal_code, "(not set \xE2\x80\x94 sensor stays dark)",
                   true, &g_zip_editing, g_zip, sizeof g_zip, "##solarzip", 80, "Edit", "Save", "Cancel",
                   model_set_solar_postal_code);
    ImGui::Dummy(ImVec2(0, 4));
    // The ##cc suffix is not displayed; it keeps these ids apart from the postal code row, as both
    // rows can be in edit at once.
    solar_edit_row(s, theme, "Country", s->settings.solar_country, "us", false, &g_cc_editing, g_cc, sizeof g_cc,
                   "##solarcc", 60, "Edit##cc", "Save##cc", "Cancel##cc", model_set_solar_country);
    ImGui::Dummy(ImVec2(0, 4));
    theme_row_label("Full sun", theme, 0);
    align_right(200);
    ImGui::SetNextItemWidth(200);
    // A value below 1 counts as unset and shows as 900, but the state keeps what it had until the
    // slider is moved.
    int sun = s->settings.solar_full_sun < 1 ? 900 : s->settings.solar_full_sun;
    if (ImGui::SliderInt("##solarfullsun", &sun, 300, 1200, "%d W/m\xC2\xB2")) model_set_solar_full_sun(s, sun);
    tooltip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
}

void section_draw_tpak_slot(LauncherState* s, const LauncherTheme* theme_in, int i) {
    if (!s || !theme_in || i < 0 || i > 3) return;
    const LauncherTheme& theme = *theme_in;
    const TpakCardLayout l = section_tpak_layout(ImGui::GetContentRegionAvail().x);
    // The same corner in two coordinate systems: origin is relative to the window, for
    // SetCursorPos, and screen is for the draw list. An offset changed in one must change in the
    // other, such as the 100 of the right column.
    const ImVec2 origin = ImGui::GetCursorPos();
    const ImVec2 screen = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The cartridge pictures are the back end's textures; without them an
    // outline keeps their place.
    const LauncherTextures* pictures = backend_textures();
    if (!draw_picture(pictures->tpak_empty, screen, 88, 112))
        dl->AddRect(screen, ImVec2(screen.x + 88, screen.y + 112), ImGui::GetColorU32(col(theme.border)), 4.0f);

    const char* rom = s->settings.tpak_rom_path[i];
    const bool inserted = rom[0] != '\0';
    TpakCartInfo info = {};
    // Copies the slot's raw bytes, so the slot must hold at least sizeof info of them. The last
    // byte of each string is then set to zero, because the prints below would run on past a field
    // filled to its end.
    std::memcpy(&info, s->tpak_info[i], sizeof info);
    info.title[sizeof info.title - 1] = info.save_text[sizeof info.save_text - 1] = info.id[sizeof info.id - 1] = '\0';
    // Probe results count only while a path is set, so information left over in an emptied slot is
    // not shown.
    const bool valid = inserted && s->tpak_probed[i] && info.valid;

    const float x1 = origin.x + 100;
    static const ThemeColor kChips[5] = {{0, 0, 0, 0}, {0.86f, 0.24f, 0.24f, 1}, {0.25f, 0.45f, 0.9f, 1},
                                         {0.95f, 0.8f, 0.2f, 1}, {0.3f, 0.75f, 0.35f, 1}};
    ImVec2 chip(screen.x + 100, screen.y);
    // Index 0 is the neutral entry for an empty slot, an invalid cartridge or a colour outside
    // 1..4, which also keeps the index within kChips.
    const int colour = valid && info.colour >= 1 && info.colour <= 4 ? info.colour : 0;
    if (!draw_picture(pictures->carts[colour], chip, 28, 28)) {
        if (colour != 0)
            dl->AddRectFilled(chip, ImVec2(chip.x + 28, chip.y + 28), ImGui::GetColorU32(col(kChips[colour])), 4.0f);
        else
            dl->AddRect(chip, ImVec2(chip.x + 28, chip.y + 28), ImGui::GetColorU32(col(theme.border)), 4.0f);
    }

    char fitted[256];
    ImGui::SetCursorPos(ImVec2(x1 + 32, origin.y + 2));
    if (!inserted) {
        lkt_ellipsize_left("Empty", l.text_width, fitted, sizeof fitted);
        text_in(theme.text_dim, fitted);
    } else {
        // Ends up after the last slash of either kind: "roms/a.gb" gives "a.gb". It stands in when
        // the cartridge has no valid title.
        const char* name = rom;
        for (const char* c = rom; *c; ++c)
            if (*c == '/' || *c == '\\') name = c + 1;
        lkt_ellipsize_left(valid && info.title[0] ? info.title : name, l.text_width, fitted, sizeof fitted);
        text_in(theme.text, fitted);
    }
    ImGui::SetCursorPos(ImVec2(x1 + 32, origin.y + 2 + ImGui::GetFontSize() + 4));
    char detail[160];
    // The cases run from most to least known. A file that is inserted but not valid also ends at
    // "No save data", and an id without save text is not shown.
    if (!inserted) std::snprintf(detail, sizeof detail, "%s", "No cartridge");
    else if (valid && info.save_text[0] && info.id[0])
        std::snprintf(detail, sizeof detail, "%s  \xC2\xB7  ID %s", info.save_text, info.id);
    else if (valid && info.save_text[0]) std::snprintf(detail, sizeof detail, "%s", info.save_text);
    else std::snprintf(detail, sizeof detail, "%s", "No save data");
    lkt_ellipsize_left(detail, l.text_width, fitted, sizeof fitted);
    text_in(theme.text_dim, fitted);

    // Slots share their button labels, so the slot number keeps the ids apart. Both ways out below
    // must pop it.
    ImGui::PushID(i);
    ImGui::SetCursorPos(ImVec2(x1, origin.y + 48));
    if (button(inserted ? "Change cartridge..." : "Insert cartridge...", ImVec2(l.button_width, 28))) {
        // The callback takes s and i by value, so it does not depend on this call's locals, but
        // the state must outlive the picker. A null path leaves the slot as it was.
        picker_open_file(s, lkt_ui_text("Select Game Boy cartridge"), {"*.gb", "*.gbc"},
                         lkt_ui_text("Game Boy cartridge (.gb .gbc)"), [s, i](const char* path) {
                             if (path) model_set_tpak_rom_path(s, i, path);
                         });
    }
    if (inserted) {
        ImGui::SetCursorPos(ImVec2(x1, origin.y + 80));
        if (button("Remove", ImVec2(l.button_width, 26))) {
            model_clear_tpak_slot(s, i);
            // The pak kind is read after the clear, so the toggle depends on what the clear leaves
            // behind; asked earlier, it would judge the old state.
            if (model_pak_kind(s, i) == 0) model_toggle_tpak(s, i);
        }
    }
    // 10 below the 112 high picture, set by hand because the right column left the cursor
    // elsewhere.
    ImGui::SetCursorPos(ImVec2(origin.x, origin.y + 122));
    if (!inserted) {
        // Gives the empty card its full width and submits an item after SetCursorPos, which ImGui
        // needs to count the moved cursor in the content size.
        ImGui::Dummy(ImVec2(l.width, 0));
        ImGui::PopID();
        return;
    }
    text_in(theme.text_dim, "Battery save");
    const char* save = s->settings.tpak_save_path[i];
    const char* save_name = save;
    for (const char* c = save; *c; ++c)
        if (*c == '/' || *c == '\\') save_name = c + 1;
    lkt_ellipsize_left(save[0] ? save_name : "Default (runtime chooses)", l.width, fitted, sizeof fitted);
    text(fitted);
    // Two halves and the gap fill the card: a width of 420 with a gap of 8 gives 206 each.
    float half = (l.width - theme.gap_small) / 2;
    if (button("Browse save...", ImVec2(half, 26))) {
        picker_open_file(s, lkt_ui_text("Select battery save"), {"*.srm"}, lkt_ui_text("Game Boy battery save (.srm)"),
                         [s, i](const char* path) {
                             if (path) model_set_tpak_save_path(s, i, path);
                         });
    }
    ImGui::SameLine(0, theme.gap_small);
    if (button("Use default", ImVec2(half, 26))) model_set_tpak_save_path(s, i, "");
    ImGui::PopID();
}
