/*
 * Provides one table of settings sections, where a row joins an id to an optional visibility test
 * and a draw entry. A draw entry either opens a child window and calls a page function for its
 * body, or passes straight on to a page. The save and pak sections first work out a grid from the
 * width at hand, then place their cards row by row. Layout flags come from
 * launcher_frame_values(), and the save section also clears one of them. A child is closed by the
 * end call that matches its begin call, whether or not its body was drawn.
 */
#include "launcher/pages/sections.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/accessories.h"
#include "launcher/core/discs.h"
#include "launcher/core/frame.h"
#include "launcher/core/hooks.h"
#include "launcher/core/launcher.h"
#include "launcher/core/model.h"
#include "launcher/core/profile.h"
#include "launcher/core/theme.h"
#include "launcher/core/widgets.h"
#include "launcher/pages/controller_page.h"
#include "launcher/pages/dashboard_controllers.h"
#include "launcher/pages/game_section.h"
#include "launcher/pages/memcard_slot.h"
#include "launcher/pages/page_kit.h"
#include "launcher/pages/saves_rows.h"
#include "launcher/pages/settings_audio.h"
#include "launcher/pages/settings_display.h"
#include "launcher/pages/settings_hotkeys.h"
#include "launcher/pages/sibling_sections.h"

namespace {

// A null predicate must be tested for before it is called. The last row has an empty id and no
// draw function, so a loop can stop there without knowing the count; new rows go above it.
const SettingsSection kSections[] = {
    {"game", 0, 0, nullptr, section_draw_game},
    {"controller", 0, 1, nullptr, section_draw_controller},
    {"identity", 0, 1, section_visible_identity, section_draw_identity},
    {"save", 0, 2, section_visible_save, section_draw_save},
    {"tpak", 0, 1, section_visible_tpak, section_draw_tpak},
    {"video", 1, 0, nullptr, section_draw_video},
    {"audio", 1, 1, nullptr, section_draw_audio},
    {"input", 1, 1, section_visible_input, section_draw_input},
    {"system", 1, 1, section_visible_system, section_draw_system},
    {"solar", 1, 1, section_visible_solar, section_draw_solar},
    {"hotkeys", 1, 2, nullptr, section_draw_hotkeys},
    {"controller_config", 2, 2, nullptr, section_draw_controller_config},
    {"", 0, 0, nullptr, nullptr},
};

// Opens a section's child: filling the given size without scrolling, or
// bordered and growing to its content.
bool begin_section_child(const char* id, bool fill) {
    // Size (0, 0) takes the whole remaining region. Both flags are needed: NoScrollbar only hides
    // the bar, and the mouse wheel would still scroll the child without the second one.
    if (fill) return ImGui::BeginChild(id, ImVec2(0, 0), true,
                                       ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    return theme_begin_child_auto(id, 0, true);
}

// Must get the same `fill` value as begin_section_child, and must run even when that returned
// false, because ImGui wants EndChild after every BeginChild.
void end_section_child(bool fill) {
    if (fill) ImGui::EndChild();
    else theme_end_child_auto();
}

// A section the other consoles' pieces fill: the child here, the body theirs.
void sibling_section(const char* id, LauncherState* s, const LauncherTheme* theme) {
    // Any id other than "input" and "system" ends up in the solar body, so a further sibling
    // section needs its own branch here.
    if (theme_begin_child_auto(id, 0, true)) {
        if (std::strcmp(id, "input") == 0) page_draw_input(s, theme);
        else if (std::strcmp(id, "system") == 0) page_draw_system(s, theme);
        else page_draw_solar(s, theme);
    }
    theme_end_child_auto();
}

// The memory card body belongs to the sibling consoles' pieces and the
// Quick Mods one to the Mods screen; the columns are laid out here.
void memcard_column(LauncherState* s, const LauncherTheme* theme, int i, bool tall) {
    // The slot's draw call has no parameter for the height mode, so it has to be set just before
    // each slot is drawn.
    page_memcard_set_tall(tall);
    page_draw_memcard_slot(s, theme, i);
}
void quick_mods_column(LauncherState*, const LauncherTheme*) {}

}  // namespace

const SettingsSection* page_sections() { return kSections; }

bool section_visible_identity(LauncherState* s) { return s && s->identity_offered; }

// Kind 2 shows the section at once, kind 1 only with a battery save, and any other kind hides it.
bool section_visible_save(LauncherState* s) {
    if (!s || !s->profile) return false;
    if (s->profile->save_kind == 2) return true;
    if (s->profile->save_kind == 1) return s->has_battery_save;
    return false;
}

// Shown when at least one player's pak has a drawer. The player list itself is thrown away here;
// section_draw_tpak builds it again.
bool section_visible_tpak(LauncherState* s) {
    if (!s || !s->paks_offered) return false;
    int players[4];
    return section_pak_players(s, players) > 0;
}

bool section_visible_input(LauncherState* s) {
    return model_psx_multiplayer(s) || model_psx_multitap_active(s) || model_has_virtual_stylus(s);
}

bool section_visible_system(LauncherState* s) { return model_system_section_visible(s); }

bool section_visible_solar(LauncherState* s) { return s && s->solar_sensor_offered; }

void section_draw_game(LauncherState* s, const LauncherTheme* theme) {
    page_draw_game_section(s, theme, launcher_frame_values()->dashboard_fill_column != 0);
}

void section_draw_controller(LauncherState* s, const LauncherTheme* theme) { page_draw_dashboard_controllers(s, theme); }

void section_draw_controller_config(LauncherState* s, const LauncherTheme* theme) {
    page_draw_controller_config(s, theme);
}

void section_draw_video(LauncherState* s, const LauncherTheme* theme) {
    // A filled child cannot scroll, so it is used only while the optional rows are absent; with
    // them the child grows to its content instead of cutting rows off.
    const bool fill = launcher_frame_values()->settings_side_by_side && !page_display_has_optional_rows(s);
    if (begin_section_child("disp", fill)) page_draw_display(s, theme);
    end_section_child(fill);
}

void section_draw_audio(LauncherState* s, const LauncherTheme* theme) {
    const bool fill = launcher_frame_values()->settings_side_by_side && !page_audio_has_optional_rows(s);
    if (begin_section_child("audio", fill)) page_draw_audio(s, theme);
    end_section_child(fill);
}

void section_draw_hotkeys(LauncherState* s, const LauncherTheme* theme) {
    if (theme_begin_child_auto("hotkeys", 0, true)) page_draw_hotkeys(s, theme);
    theme_end_child_auto();
}

void section_draw_input(LauncherState* s, const LauncherTheme* theme) { sibling_section("input", s, theme); }
void section_draw_system(LauncherState* s, const LauncherTheme* theme) { sibling_section("system", s, theme); }
void section_draw_solar(LauncherState* s, const LauncherTheme* theme) { sibling_section("solar", s, theme); }

void section_draw_identity(LauncherState* s, const LauncherTheme* theme) {
    if (!s || !theme) return;
    if (theme_begin_child_auto("identity", 0, true)) {
        theme_section_header("ONLINE");
        page_text("Player name");
        ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
        // Typing edits the settings buffer in place, with no model call afterwards. sizeof gives
        // the capacity only while identity_name is an array; as a pointer it would give the
        // pointer's size.
        ImGui::InputTextWithHint("##identity_name", lkt_ui_text("console default"), s->settings.identity_name,
                                 sizeof s->settings.identity_name);
        page_hover_tip("The name other players see online (the console nickname). Leave empty for the default.", false);
        if (s->identity_placeholder && *s->identity_placeholder) {
            ImGui::Dummy(ImVec2(0, 4));
            page_text_wrapped_colored(theme->text_dim, s->identity_placeholder);
        }
    }
    theme_end_child_auto();
}

// Columns are 300 wide, except that a single column shrinks to `w` when there is less room. Adding
// one gap to `w` accounts for n columns having n - 1 gaps. With w = 700, g = 10, two cards and
// artwork, 710 / 310 gives 2 per row for a total of 3, so the third wraps. With w = 250 one column
// of 250 remains.
SectionGrid section_memcard_grid(int memcard_count, bool artwork, float w, float g) {
    SectionGrid grid;
    const int cards = memcard_count == 1 || memcard_count == 2 ? memcard_count : 2;
    grid.total = cards + (artwork ? 1 : 0);
    const int fit = std::min(grid.total, std::max(1, static_cast<int>((w + g) / (300 + g))));
    grid.width = fit == 1 && w < 300 ? w : 300.0f;
    grid.per_row = std::min(grid.total, std::max(1, static_cast<int>((w + g) / (grid.width + g))));
    return grid;
}

// Unlike the memory card columns, pak cards stretch to use up the row. Three cards with w = 700
// and g = 10 give 710 / 310 = 2 per row, each (700 - 10) / 2 = 345 wide.
SectionGrid section_pak_grid(int count, float w, float g) {
    SectionGrid grid;
    grid.total = std::clamp(count, 0, 4);
    // Leaving early keeps the clamp below valid, since its upper bound would otherwise be 0 and
    // lie under its lower bound of 1.
    if (grid.total == 0) return {0, 0, 0};
    grid.per_row = std::clamp(static_cast<int>((w + g) / (300 + g)), 1, grid.total);
    const float width = (w - (grid.per_row - 1) * g) / grid.per_row;
    grid.width = width >= 1 ? width : w;
    return grid;
}

// Player indices are written in rising order and entries past the returned count stay unset. If
// players 0 and 2 have drawers, out starts with 0, 2 and the result is 2. The count < 4 test keeps
// writes inside the array.
int section_pak_players(LauncherState* s, int out[4]) {
    int count = 0;
    const int slots = model_pak_slot_count(s);
    for (int p = 0; p < slots && count < 4; ++p) {
        const PakKindRow* row = page_pak_kind_row(model_pak_kind(s, p));
        if (row && row->drawer) out[count++] = p;
    }
    return count;
}

void section_draw_save(LauncherState* s, const LauncherTheme* theme) {
    if (!s || !theme || !s->profile) return;
    LauncherFrameValues* layout = launcher_frame_values();
    // Any kind but 2 gets a single box with the saves list; kind 2 goes on to the card columns.
    if (s->profile->save_kind != 2) {
        if (theme_begin_child_auto("save", 0, true)) {
            theme_section_header("SAVES");
            page_draw_saves_section(s, theme);
        }
        theme_end_child_auto();
        // The fill request is used up by one draw, so it is cleared on this path as well as after
        // the columns.
        layout->save_fill = 0;
        return;
    }
    const float g = theme->gap_small;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const bool extra = s->quick_mods_offered;
    const SectionGrid grid = section_memcard_grid(s->profile->memcard_count, extra, avail.x, g);
    // Taken back from the grid because the grid corrects odd counts: a memcard_count of 5 with the
    // extra column gives a total of 3 and so 2 cards.
    const int cards = grid.total - (extra ? 1 : 0);
    const bool fill = layout->save_fill != 0 && avail.y > 180;
    char id[16];
    for (int i = 0; i < grid.total; ++i) {
        if (i > 0) {
            // The spacer ends the current row and leaves a gap below it. With 2 per row, column 1
            // stays beside column 0 and column 2 starts a new row.
            if (i % grid.per_row == 0) ImGui::Dummy(ImVec2(0, g));
            else ImGui::SameLine(0, g);
        }
        const bool card = i < cards;
        std::snprintf(id, sizeof id, "mcc%d", i);
        // Only the outer child is made transparent. The colour is popped right after the begin
        // call so that the inner panel keeps its normal background.
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        const bool outer_fill = card && fill;
        bool outer_open;
        // A card takes the remaining height when filling and otherwise grows to its content; the
        // extra column is fixed at 250 high.
        if (outer_fill) outer_open = ImGui::BeginChild(id, ImVec2(grid.width, ImGui::GetContentRegionAvail().y), false);
        else if (card) outer_open = theme_begin_child_auto(id, grid.width, false);
        else outer_open = ImGui::BeginChild(id, ImVec2(grid.width, 250), false);
        ImGui::PopStyleColor();
        if (outer_open) {
            std::snprintf(id, sizeof id, "mcp%d", i);
            const bool inner_fill = card && fill;
            bool inner_open;
            if (inner_fill)
                inner_open = ImGui::BeginChild(id, ImVec2(0, 0), true,
                                               ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
            else if (card) inner_open = theme_begin_child_auto(id, 0, true);
            else inner_open = ImGui::BeginChild(id, ImVec2(0, 0), true);
            if (inner_open) {
                if (card) memcard_column(s, theme, i, inner_fill);
                else quick_mods_column(s, theme);
            }
            // The test mirrors the three ways of opening above: the filled and the extra children
            // came from ImGui::BeginChild, the others from the theme helper.
            if (inner_fill || !card) ImGui::EndChild();
            else theme_end_child_auto();
        }
        if (outer_fill || !card) ImGui::EndChild();
        else theme_end_child_auto();
    }
    layout->save_fill = 0;
}

void section_draw_tpak(LauncherState* s, const LauncherTheme* theme) {
    if (!s || !theme) return;
    int players[4];
    const int count = section_pak_players(s, players);
    if (count == 0) return;
    const float g = theme->gap;
    const SectionGrid grid = section_pak_grid(count, ImGui::GetContentRegionAvail().x, g);
    for (int k = 0; k < grid.total; ++k) {
        if (k > 0) {
            if (k % grid.per_row == 0) ImGui::Dummy(ImVec2(0, g));
            else ImGui::SameLine(0, g);
        }
        // The card belongs to players[k], not k: with players 0 and 2 the second card is for
        // player 2.
        page_draw_pak_card(s, theme, players[k], grid.width);
    }
}
