/*
 * Draws the BIOS and disc parts of the setup and main pages, plus two BIOS dialogs, afresh each
 * pass from LauncherState. Nothing is remembered here between passes: clicks go to the model_
 * functions, which work on that state, and the next pass shows the outcome. Browsing takes a
 * detour through a FileRequest, whose callback hands the chosen path to the model. The dialogs
 * follow flags in the state, opening while the flag is set and closing once it is cleared. The
 * page_draw_ functions return without drawing on a null state or theme, so callers need no checks
 * of their own.
 */
#include "launcher/pages/bios_discs.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/backend.h"
#include "launcher/core/discs.h"
#include "launcher/core/helpers.h"
#include "launcher/core/picker.h"
#include "launcher/core/state.h"
#include "launcher/core/widgets.h"
#include "launcher/pages/sibling_ui.h"

using namespace sibling_ui;

namespace {

constexpr const char* kFreeBios = "the included free BIOS";

// Worked out from the console's title on each call. The code below tells apart 1 (PlayStation
// texts), 2 (GBA texts) and the rest, which get neutral wording.
int family(const LauncherState* s) { return lkt_platform_from_title(s->console_name); }

// `text` cut from its end to `width` pixels with "…".
std::string cut_right(const char* text, float width) {
    // Null counts as empty text. Each round shortens the text at its end and measures it together
    // with the dots, so the returned string fits as a whole and not just the part before them.
    std::string t = text ? text : "";
    if (ImGui::CalcTextSize(t.c_str()).x <= width) return t;
    while (!t.empty()) {
        t.pop_back();
        while (!t.empty() && ((unsigned char)t.back() & 0xC0) == 0x80) t.pop_back();
        std::string e = t + "\xE2\x80\xA6";
        if (ImGui::CalcTextSize(e.c_str()).x <= width) return e;
    }
    // If not even the dots fit they are returned all the same, so a cut text stays recognisable as
    // cut.
    return "\xE2\x80\xA6";
}

// Shared body of both BIOS dialogs; the caller has begun the popup and ends it afterwards. What
// the buttons do is passed in as functions, which run in the middle of drawing. The rest of the
// body is still drawn after a click, and closing the popup is left to the caller.
void modal_common(LauncherState* s, const LauncherTheme& theme, const char* text_body, float wrap, const char* selection,
                  bool (*enabled)(const LauncherState*), void (*prepare)(LauncherState*), void (*use_free)(LauncherState*),
                  void (*cancel)(LauncherState*)) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    text(text_body);
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 8));
    text_in(theme.text_dim, selection);
    if (s->bios_status[0]) {
        ImGui::Dummy(ImVec2(0, 6));
        wrapped_in(theme.warn, s->bios_status, wrap);
    }
    ImGui::Dummy(ImVec2(0, 12));
    // Two separate questions: can picks the label, on decides whether the button may be pressed. A
    // rebuild can therefore be on offer under the general label although the model cannot prepare
    // the BIOS yet.
    bool can = model_can_prepare_bios(s);
    bool on = enabled(s);
    if (button_if(on, can ? model_prepare_bios_label(s) : "Generate & rebuild\xE2\x80\xA6", ImVec2(200, 32))) prepare(s);
    // With prepare_enabled as the test, a host that has a prepare callback can only be short of a
    // disc image here, hence the first text. Without a callback, choosing a disc would not help,
    // so the second text points to the way the launcher was started.
    if (!on)
        tooltip(s->prepare_fn || s->prepare_progress_fn
                    ? "Select a disc image first"
                    : "Generate is unavailable (project/SDK not found).\nLaunch from Halvetor, or run the game from its "
                      "source tree.");
    ImGui::SameLine();
    if (button_fit_if(true, "Use the included BIOS", ImVec2(130, 32))) use_free(s);
    ImGui::SameLine();
    if (button("Cancel", ImVec2(100, 32))) cancel(s);
}

bool prepare_enabled(const LauncherState* s) {
    // Either the model is ready to prepare the BIOS, or a disc is chosen and the host supplied at
    // least one of the two prepare callbacks. A callback without a disc is not enough.
    return model_can_prepare_bios(s) || (s->has_game_file && (s->prepare_fn || s->prepare_progress_fn));
}

// Closes the switch dialog first and then changes the selection, so one click does both.
void switch_use_free(LauncherState* s) {
    model_close_bios_switch(s);
    model_select_bios(s, "");
}

// Opens the modal while its flag is set; false when it is not showing.
bool begin_flag_modal(const char* name, bool flag) {
    if (!flag) {
        // The flag was cleared elsewhere while the popup was still up. CloseCurrentPopup works
        // only between begin and end, so the popup is entered once more just to close it.
        if (ImGui::IsPopupOpen(name) && ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return false;
    }
    // OpenPopup is called only when needed. If ImGui itself closes the popup while the flag is
    // still set, the next pass opens it again, so the flag and not ImGui decides.
    if (!ImGui::IsPopupOpen(name)) ImGui::OpenPopup(name);
    // Centred by its middle (pivot 0.5, 0.5) and only when it appears, so a dialog the user has
    // moved stays where it was put.
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    return ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

// The extension must be given in lower case, because only the path's side is lowered. For
// "GAME.BIN" and ".bin" the last four characters match and as_written becomes ".BIN", so messages
// can quote the user's spelling. On false, as_written is left alone.
bool ends_with_nocase(const char* path, const char* ext, std::string* as_written) {
    size_t n = std::strlen(path), e = std::strlen(ext);
    // Both lengths are unsigned, so without this test n - e would wrap round for a path shorter
    // than the extension and the loop would read far outside it.
    if (n < e) return false;
    for (size_t i = 0; i < e; ++i)
        if (std::tolower((unsigned char)path[n - e + i]) != ext[i]) return false;
    *as_written = std::string(path + n - e);
    return true;
}

}  // namespace

// The text is fixed and the pointer stays valid, so callers may keep it. Only family 1 has a note.
const char* page_disc_note(int fam) {
    if (fam != 1) return "";
    return "Games of this family need a .cue + .bin dump, a .chd compressed dump or an official re-release image "
           "(.car). The number of tracks matters: multitrack discs are usually multitrack dumps made with a "
           "disc-dumping tool. A single-track .bin or .iso cannot be converted to multitrack.";
}

// A null or empty title gets a general one, so callers without a console-specific name can pass
// null. The nested value is handed on to the picker: the setup step passes true, the BIOS row on
// the main page false.
void page_open_bios_picker(LauncherState* s, const char* title, bool nested) {
    if (!s) return;
    FileRequest r;
    r.kind = kPickerOpen;
    r.title = title && *title ? title : "Select BIOS file";
    // Filters supplied by the host replace the built-in ones entirely. Null entries are skipped,
    // and a missing label gets a general description.
    if (s->bios_filters && s->bios_filter_count > 0) {
        for (int i = 0; i < s->bios_filter_count; ++i)
            if (s->bios_filters[i]) r.patterns.push_back(s->bios_filters[i]);
        r.description = s->bios_filter_label ? s->bios_filter_label : "BIOS image";
    } else {
        r.patterns = {"*.bin", "*.rom"};
        r.description = "BIOS image (.bin .rom)";
    }
    // With a BIOS already chosen, its path becomes the request's default; otherwise the default
    // path is left unset.
    if (s->settings.bios_path[0]) r.default_path = s->settings.bios_path;
    r.nested = nested;
    // The callback keeps the bare state pointer, so the state has to outlive the request. A null
    // path means nothing was chosen and leaves the current BIOS as it is.
    r.on_done = [s](const char* path) {
        if (path) model_select_bios(s, path);
    };
    picker_run_request(s, std::move(r));
}

void page_draw_setup_bios_step(LauncherState* s, const LauncherTheme* theme_in) {
    if (!s || !theme_in) return;
    const LauncherTheme& theme = *theme_in;
    const int f = family(s);
    // Family 2 needs its own dump, family 1 can do without one, and the rest get general texts.
    // The title, the empty text, the picker title and the note choose by the same number, so a new
    // family has to be added to each.
    const char* title = f == 2 ? "1. GBA BIOS (required)" : f == 1 ? "1. PlayStation BIOS (optional)" : "1. BIOS";
    const char* empty = f == 1 ? "The included free BIOS" : "(none selected)";
    const char* picker = f == 2   ? "Select GBA BIOS (gba_bios.bin)"
                         : f == 1 ? "Select PlayStation BIOS (SCPH1001.BIN)"
                                  : "Select BIOS file";
    const char* note =
        f == 2 ? "Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df\xE2\x80\xA6 \xE2\x80\x94 dumped from a Game Boy "
                 "Advance). Setup packages do not ship a redistributable GBA BIOS."
        : f == 1 ? "Optional \xE2\x80\x94 the included free BIOS is used unless you browse for a retail dump (exactly "
                   "512 KB)."
                 : "Browse for a BIOS image required by this console.";
    text_in(theme.accent, title);
    wrapped_in(theme.text_dim, note);
    ImGui::AlignTextToFramePadding();
    // Depends on whether a BIOS is usable, not on whether a file was chosen, so "OK" can stand
    // beside the text for no selection.
    if (s->bios_usable) text_in(theme.ok, "OK");
    else text_in(theme.warn, "Needed");
    ImGui::SameLine();
    const bool chosen = s->settings.bios_path[0] != '\0';
    // This cuts the end of a long path and keeps its start, unlike the BIOS row on the main page,
    // which keeps the end.
    std::string shown = cut_right(chosen ? s->settings.bios_path : empty, 300);
    text_in(chosen ? theme.text : theme.text_dim, shown.c_str());
    ImGui::SameLine();
    // The larger padding has to cover every button of the row, including the one that only family
    // 1 gets. The pop therefore comes after that branch, so push and pop balance on either path.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    // "##setup" is not shown; it gives the button an ID of its own, apart from other buttons with
    // the same text.
    if (button("Browse BIOS##setup", ImVec2(120, 32))) page_open_bios_picker(s, picker, true);
    if (f == 1) {
        ImGui::SameLine();
        // Enabled only while a file is chosen. Otherwise the included BIOS is already in use, and
        // the tooltip says so.
        if (button_fit_if(chosen, "Use the included BIOS##setup", ImVec2(128, 32))) model_select_bios(s, "");
        tooltip(chosen ? "Switch to the included free BIOS (no rebuild)." : "The included free BIOS is already selected.");
    }
    ImGui::PopStyleVar();
    // The condition groups as (needs setup or retail) ? warn : dim, so the message is a warning in
    // either case and a plain hint otherwise.
    if (s->bios_status[0]) wrapped_in(s->bios_needs_setup || s->bios_retail ? theme.warn : theme.text_dim, s->bios_status);
    ImGui::Dummy(ImVec2(0, 12));
}

void page_draw_setup_disc_note(LauncherState* s, const LauncherTheme* theme) {
    // Covers family 1 with at most one disc. With more discs page_draw_setup_discs takes over and
    // offers the same note in its tooltip; that function returns early for one disc, so a page can
    // call both.
    if (!s || !theme || family(s) != 1 || model_disc_count(s) > 1) return;
    wrapped_in(theme->text_dim, page_disc_note(1));
    // The dumping guide's link needs an address from the host; this host
    // names none, so no link is drawn.
    std::string ext;
    // The second test runs only if the first failed, so ext holds the ending that matched, in the
    // spelling of the file name.
    if (s->has_game_file && (ends_with_nocase(s->game_path, ".bin", &ext) || ends_with_nocase(s->game_path, ".img", &ext))) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack discs "
                      "are handled correctly.",
                      ext.c_str());
        wrapped_in(theme->warn, line);
    }
}

void page_draw_setup_discs(LauncherState* s, const LauncherTheme* theme_in, const char* const* patterns, int count,
                           const char* description, const char* note) {
    if (!s || !theme_in) return;
    const LauncherTheme& theme = *theme_in;
    const int discs = model_disc_count(s);
    if (discs <= 1) return;
    const int found = model_found_disc_count(s);
    char line[96];
    std::snprintf(line, sizeof line, "%d of %d located", found, discs);
    text_in(found == discs ? theme.ok : theme.warn, line);
    ImGui::SameLine();
    text_in(theme.text_dim, "- all discs are required.");
    ImGui::SameLine();
    text_in(theme.text_dim, "(?)");
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
        // A note from the caller wins over the family's standard one; null and an empty string
        // both count as none.
        text(note && *note ? note : page_disc_note(family(s)));
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    float row = ImGui::GetFrameHeightWithSpacing();
    // Tall enough for all rows, which is why it can do without a scrollbar: 3 discs at 30 pixels a
    // row with a padding of 8 make 106.
    if (ImGui::BeginChild("##setup_discs", ImVec2(0, row * discs + ImGui::GetStyle().WindowPadding.y * 2), true,
                          ImGuiWindowFlags_NoScrollbar)) {
        for (int i = 0; i < discs; ++i) {
            // Every row has a button called "Browse"; the index on the ID stack keeps them apart.
            ImGui::PushID(i);
            ImGui::AlignTextToFramePadding();
            const char* label = model_disc_label(s, i);
            text_in(theme.text, label ? label : "");
            ImGui::SameLine(72);
            const char* path = model_disc_path(s, i);
            // Three cases in order: a file that exists is shown by its path, a missing one by the
            // default name to look for, and a disc with neither as not selected. A stored path
            // whose file is gone therefore falls through to the hint.
            if (model_disc_file_exists(s, i) && path) {
                // The 100 pixels held back make room for the 88-pixel button at the right and a
                // little space before it. The tooltip gives the uncut path.
                std::string cut = cut_right(path, ImGui::GetContentRegionAvail().x - 100);
                text_in(theme.text, cut.c_str());
                tooltip(path);
            } else if (const char* def = model_disc_default_name(s, i); def && *def) {
                text_in(theme.text_dim, def);
                char tip[600];
                std::snprintf(tip, sizeof tip, "Look for a file named:\n%s", def);
                tooltip(tip);
            } else {
                text_in(theme.text_dim, "(not selected)");
            }
            ImGui::SameLine();
            align_right(88);
            if (button("Browse", ImVec2(88, 0))) {
                FileRequest r;
                char title[128];
                std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", label ? label : "disc");
                r.title = title;
                for (int k = 0; k < count && patterns; ++k)
                    if (patterns[k]) r.patterns.push_back(patterns[k]);
                r.description = description ? description : "";
                r.nested = true;
                // The index is captured by value because the loop variable is gone by the time the
                // picker answers. A null choice leaves this disc's path as it was.
                r.on_done = [s, i](const char* chosen) {
                    if (chosen) model_set_disc_path(s, i, chosen);
                };
                picker_run_request(s, std::move(r));
            }
            ImGui::PopID();
        }
    }
    // ImGui wants EndChild even when BeginChild returned false, so it stands outside the if.
    ImGui::EndChild();
    // The search starts from a disc already located and needs something left to find. With 4 discs
    // the button works at 1 to 3 found and is disabled at 0 and 4.
    bool enable = found > 0 && found < discs;
    if (button_if(enable, "Find other discs", ImVec2(150, 28))) {
        // The outcome goes into the shared job text, not into this page, and replaces what stood
        // there. Finding nothing gets a message too, so that the click does not seem to be
        // ignored.
        int more = model_find_sibling_discs(s);
        if (more > 0) std::snprintf(s->job_text, sizeof s->job_text, "Located %d more disc image(s).", more);
        else
            std::snprintf(s->job_text, sizeof s->job_text, "%s",
                          "No sibling disc images found next to the one you picked -- browse for them.");
    }
    if (found == 0) tooltip("Pick one disc first, then this looks for the rest.");
}

void page_draw_disc_verdict(LauncherState* s, const LauncherTheme* theme_in, float w) {
    if (!s || !theme_in) return;
    const LauncherTheme& theme = *theme_in;
    const bool file = s->has_game_file;
    const char* verdict;
    ThemeColor colour;
    int st = s->disc_layout_status;
    // A missing disc is tested first, so a status left from an earlier one is not shown. The
    // failure red is written out because the theme has colours for ok and warn but none for
    // errors.
    if (!file) verdict = "No disc selected", colour = theme.text_dim;
    else if (st == 1) verdict = "Disc verified", colour = theme.ok;
    else if (st == 2) verdict = "Disc verified (warnings)", colour = theme.warn;
    else if (st == 3) verdict = "Disc verification failed", colour = ThemeColor{0.945f, 0.322f, 0.322f, 1.0f};
    else verdict = "Disc not recognized", colour = theme.warn;
    const char* shown = lkt_ui_text(verdict);
    // The verdict picture (ok, warn, bad, none) is 1.35 lines high, its
    // width by its proportions; without it the tick or cross mark.
    const int picture = !file ? 3 : st == 1 ? 0 : st == 2 ? 1 : st == 3 ? 2 : 3;
    // Index 3 is the picture for no verdict. It serves both when there is no disc and when the
    // status is a value other than 1, 2 and 3.
    const LauncherTexture& image = backend_textures()->verdict[picture];
    float line = ImGui::GetTextLineHeight();
    const bool pictured = lkt_texture_usable(image);
    // The short circuit on pictured matters: the division by the picture's height is done only for
    // a usable texture. Otherwise the mark is counted as one square text line.
    const float ih = line * 1.35f, iw = pictured ? ih * image.width / image.height : line;
    float total = iw + 6 + ImGui::CalcTextSize(shown).x;
    float x0 = ImGui::GetCursorPosX();
    // Picture, 6 pixels of gap and text are centred as a group. If they are wider than w the
    // cursor stays put, since a negative shift would push them out to the left.
    if (w > total) ImGui::SetCursorPosX(x0 + (w - total) / 2);
    if (pictured) {
        draw_picture(image, ImGui::GetCursorScreenPos(), iw, ih);
        ImGui::Dummy(ImVec2(iw, ih));
    } else if (file) {
        theme_verdict_mark(st == 1, theme);
    } else {
        ImGui::Dummy(ImVec2(line, line));
    }
    ImGui::SameLine(0, 6);
    // Lowers the text to the picture's middle: with a line of 20 the picture is 27 high and the
    // text moves down 3.5 pixels.
    if (pictured) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (ih - line) / 2);
    ImGui::PushStyleColor(ImGuiCol_Text, col(colour));
    ImGui::TextUnformatted(shown);
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 8));
    const int discs = model_disc_count(s);
    // The choice is offered only when the game file is not locked and there is more than one disc
    // to choose from.
    if (!s->game_file_locked && discs > 1) {
        text_in(theme.text_dim, "Disc Selection");
        ImGui::Dummy(ImVec2(0, 4));
        ImGui::SetNextItemWidth(w);
        int cur = model_current_disc(s);
        // A negative index means that no disc is current. It must not reach model_disc_label, and
        // no entry in the list is then marked.
        const char* preview = cur >= 0 ? model_disc_label(s, cur) : "";
        if (ImGui::BeginCombo("##disc_selection", preview ? preview : "")) {
            for (int i = 0; i < discs; ++i) {
                const char* label = model_disc_label(s, i);
                ImGui::PushID(i);
                if (ImGui::Selectable(label ? label : "", i == cur)) model_select_disc(s, i);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::Dummy(ImVec2(0, 10));
    }
    if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingFixedFit, ImVec2(w, 0))) {
        // The label column is measured on "ISO header" in the current font, with 96 as the
        // minimum, so larger fonts do not cut it off. The value column takes the rest and the mark
        // gets a fixed 28.
        float k = std::max(96.0f, ImGui::CalcTextSize("ISO header").x + 18);
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, k);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
        const char* dash = "\xE2\x80\x94";
        theme_status_row("Serial", s->disc_serial[0] ? s->disc_serial : dash, theme, false, false);
        theme_status_row("Region", s->disc_region[0] ? s->disc_region : dash, theme, false, false);
        theme_status_row("ISO header", file ? (s->disc_known ? "OK" : "Mismatch") : dash, theme, file,
                         s->disc_known);
        // 2 shows as OK with a good mark, 1 as missing with a bad one. Other values show "N/A",
        // and 0 gets no mark at all, since there is nothing to judge.
        int sbi = s->disc_layout_value_a;
        theme_status_row("SBI File", file ? (sbi == 2 ? "OK" : sbi == 1 ? "Missing" : "N/A") : dash, theme,
                         file && sbi != 0, sbi == 2);
        if (s->netplay_enabled && file) {
            char tracks[16];
            int n = s->disc_layout_value_b;
            // The buffer is filled only for a positive count, and the row below reads it under the
            // same condition. Keep the two in step, because it is otherwise uninitialised.
            if (n > 0) std::snprintf(tracks, sizeof tracks, "%d", n);
            theme_status_row("Tracks", n > 0 ? tracks : (s->disc_layout_message[0] ? dash : ""), theme, true,
                             s->disc_layout_accepted != 0);
        }
        ImGui::EndTable();
    }
    // Shown only for a disc whose layout was not accepted. It comes after the table, so the text
    // can wrap instead of being squeezed into a cell.
    if (s->netplay_enabled && file && s->disc_layout_message[0] && !s->disc_layout_accepted) {
        ImGui::Dummy(ImVec2(0, 4));
        wrapped_in(theme.warn, s->disc_layout_message);
    }
}

void page_draw_bios_row(LauncherState* s, const LauncherTheme* theme_in) {
    if (!s || !theme_in) return;
    const LauncherTheme& theme = *theme_in;
    // Null and empty are folded into null here, so the later choices between the console's BIOS
    // name and the general wording need only one test.
    const char* name = s->builtin_bios_name && *s->builtin_bios_name ? s->builtin_bios_name : nullptr;
    const bool chosen = s->settings.bios_path[0] != '\0';
    ImGui::AlignTextToFramePadding();
    text_in(theme.text_dim, "BIOS");
    ImGui::SameLine(0, theme.gap);
    // Holds back the 120-pixel button and one gap: with 400 available and a gap of 10 the path
    // gets 270. The minimum of 50 keeps the width positive in a very narrow window.
    float fit = std::max(50.0f, ImGui::GetContentRegionAvail().x - 120 - theme.gap);
    char shown[512];
    // Dropping the start keeps the file name in sight, which tells one BIOS from another better
    // than the folders before it.
    lkt_ellipsize_left(chosen ? s->settings.bios_path : (s->bios_usable ? "Found automatically" : "Not selected"),
                       fit, shown, sizeof shown);
    text_in(chosen ? theme.text : theme.text_dim, shown);
    ImGui::SameLine();
    align_right(120);
    char title[128];
    if (name) std::snprintf(title, sizeof title, "Select %s", name);
    // The title buffer is written only when there is a name, so without one null is passed and the
    // picker uses its own title.
    if (button("Select BIOS...", ImVec2(120, 34))) page_open_bios_picker(s, name ? title : nullptr, false);
    char status[320];
    // A message from the model comes first; the built sentence is only a fallback, such as "BIOS
    // required". The colour is decided separately, so a message is green only if the BIOS is
    // usable and needs no setup.
    if (s->bios_status[0]) std::snprintf(status, sizeof status, "%s", s->bios_status);
    else std::snprintf(status, sizeof status, "%s %s", name ? name : "BIOS", s->bios_usable ? "OK" : "required");
    wrapped_in(s->bios_usable && !s->bios_needs_setup ? theme.ok : theme.warn, status);
    // There is something to forget only when a file was chosen. The flag was read at the top, so
    // after a click the tooltip is still drawn for the rest of this pass.
    if (chosen) {
        if (button("Clear", ImVec2(0, 34))) model_select_bios(s, "");
        char tip[256];
        std::snprintf(tip, sizeof tip, "Forget this file and look for %s automatically (beside the game, then in bios/).",
                      name ? name : "the BIOS");
        tooltip(tip);
    }
}

void page_draw_switch_bios_dialog(LauncherState* s, const LauncherTheme* theme) {
    if (!s || !theme) return;
    if (!begin_flag_modal("Switch BIOS?", s->bios_switch_open)) return;
    const char* body = model_can_prepare_bios(s)
                           ? model_prepare_bios_text(s)
                           : "This retail BIOS is not compiled into the current build yet. Generate & rebuild will "
                             "emit its BIOS C and rebuild the game binary with your current disc and toolchain. "
                             "Switching to the included free BIOS never needs this \xE2\x80\x94 use Use the included "
                             "BIOS instead.";
    char selection[600];
    // Names the pending file, the one the user is asking to switch to, and not the BIOS in the
    // settings. Paths too long for the buffer are cut by snprintf.
    if (s->bios_pending_path[0]) std::snprintf(selection, sizeof selection, "Selected: %s", s->bios_pending_path);
    else std::snprintf(selection, sizeof selection, "Selected: %s", kFreeBios);
    modal_common(s, *theme, body, 420, selection, prepare_enabled, model_confirm_bios_switch, switch_use_free,
                 model_close_bios_switch);
    // The button functions work on the state, not on the popup. If one of them cleared the flag,
    // the popup is closed here while it is still current; otherwise it would stay up until
    // begin_flag_modal closes it a pass later.
    if (!s->bios_switch_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void page_draw_bios_not_ready_dialog(LauncherState* s, const LauncherTheme* theme) {
    if (!s || !theme) return;
    if (!begin_flag_modal("BIOS not ready to Play", s->bios_not_ready_open)) return;
    const char* body = model_can_prepare_bios(s)
                           ? model_prepare_bios_text(s)
                           : "The selected retail BIOS is not compiled into this build. Generate & rebuild with it "
                             "(same disc and toolchain), switch to the included free BIOS to Play without rebuilding, "
                             "or cancel and keep the current selection.";
    char selection[600];
    // Here the question is about the BIOS already in the settings, so that path is named and not a
    // pending one.
    if (s->settings.bios_path[0]) std::snprintf(selection, sizeof selection, "Current selection: %s", s->settings.bios_path);
    else std::snprintf(selection, sizeof selection, "Current selection: %s", kFreeBios);
    // Same layout as the switch dialog, but with its own functions: prepare the selected BIOS now,
    // use the free one, or only close and keep the selection.
    modal_common(s, *theme, body, 440, selection, prepare_enabled, model_prepare_bios_now, model_use_openbios,
                 model_close_bios_not_ready);
    if (!s->bios_not_ready_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}
