/*
 * Draws the game panel: artwork, file verdict, file details, browse buttons, warnings, patch offer
 * and saves. page_draw_game_section first estimates the height of everything below the artwork and
 * gives the artwork what is left. File choices go through a FileRequest built by
 * page_make_game_request, and its callback hands a chosen path to model_set_game_file. Disc and
 * cartridge consoles share the panel but differ in artwork, verdict and table rows.
 */
#include "launcher/pages/game_section.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/core/backend.h"
#include "launcher/core/discs.h"
#include "launcher/core/game_file.h"
#include "launcher/core/helpers.h"
#include "launcher/core/launcher.h"
#include "launcher/core/model.h"
#include "launcher/core/profile.h"
#include "launcher/core/state.h"
#include "launcher/core/theme.h"
#include "launcher/core/widgets.h"
#include "launcher/pages/bios_discs.h"
#include "launcher/pages/gallery.h"
#include "launcher/pages/page_kit.h"
#include "launcher/pages/page_pick.h"
#include "launcher/pages/saves_rows.h"

namespace {

const char* media_noun(const LauncherState* s) {
    return s->media_noun && *s->media_noun ? s->media_noun : "ROM";
}

// Without a profile the console is treated as a cartridge one.
bool is_disc_console(const LauncherState* s) { return s->profile && s->profile->disc_layout_kind == 1; }

// Accepts null, which std::getenv returns for an unset variable. The error_code overload turns a
// file system error into false instead of an exception.
bool regular_file(const char* path) {
    if (!path || !*path) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

bool password_offered(const LauncherState* s) {
    return (s->password_text_path && *s->password_text_path) ||
           (s->password_record_path && *s->password_record_path);
}

// The built-in picker is offered when there is no native one, and also when a native one exists
// but has failed.
bool builtin_offered() { return picker_native_failed() || !picker_native_available(); }

float wrapped_height(const char* text, float width) {
    return ImGui::CalcTextSize(text, nullptr, false, width).y;
}

// The filters of the game-file picker: the host's list when it has one,
// else the profile's.
void game_filters(const LauncherState* s, const char* const** patterns, int* count, const char** label) {
    *patterns = nullptr;
    *count = 0;
    *label = nullptr;
    // A list without a positive count is passed over. If neither source has one, the outputs stay
    // null and zero, which page_make_game_request accepts as no filter.
    if (s->game_file_filters && s->game_file_filter_count > 0) {
        *patterns = s->game_file_filters;
        *count = s->game_file_filter_count;
        *label = s->game_file_filter_label;
    } else if (s->profile && s->profile->file_patterns && s->profile->file_pattern_count > 0) {
        *patterns = s->profile->file_patterns;
        *count = s->profile->file_pattern_count;
        *label = s->profile->file_filter_label;
    }
}

// Estimates the height of everything under the artwork, so its conditions have to follow the
// blocks drawn in page_draw_game_section. A cartridge console with a battery save and a patch
// offer reserves 198 + 96 + 198 = 492, before any status text. A new block without an entry here
// would leave the artwork too tall for the panel.
float reserved_height(const LauncherState* s, float width) {
    const bool disc = is_disc_console(s);
    float h = disc ? 372.0f : 198.0f;
    if (model_disc_count(s) >= 2) h += 62;
    if (s->has_battery_save) h += 96;
    if (password_offered(s)) h += 96;
    if (s->builtin_bios_name && *s->builtin_bios_name && model_bios_selection_missing(s)) h += 110;
    if (s->msu1_patch_offer_shown) h += 198;
    if (builtin_offered()) h += 84;
    // These texts have no fixed length, so they are measured at the panel width with wrapping
    // instead of being given a constant.
    if (s->status_text[0]) h += wrapped_height(s->status_text, width) + ImGui::GetStyle().ItemSpacing.y;
    if (!disc && s->game_status_detail[0]) h += wrapped_height(s->game_status_detail, width) + 40;
    return h;
}

void status_line(LauncherState* s, const LauncherTheme& t, float width) {
    char status[64];
    model_rom_status_text(s, status, sizeof status);
    const bool ok = model_rom_verified(s);
    const char* shown = lkt_ui_text(status);
    const float mark = ImGui::GetTextLineHeight();
    // The 6 is the spacing passed to SameLine below; both must change together or the line drifts
    // off centre.
    const float total = mark + 6 + ImGui::CalcTextSize(shown).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - total) / 2));
    theme_verdict_mark(ok, t);
    ImGui::SameLine(0, 6);
    ImGui::PushStyleColor(ImGuiCol_Text, page_im(ok ? t.ok : t.warn));
    ImGui::TextUnformatted(shown);
    ImGui::PopStyleColor();
}

void details_rows(LauncherState* s, const LauncherTheme& t, float width) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    page_text_colored(t.text_dim, s->game_status_detail);
    ImGui::PopTextWrapPos();
    const bool copy = ImGui::SmallButton(lkt_ui_text("Copy details"));
    page_item_done();
    // The details text is put together only on a click, not on each draw.
    if (copy) {
        static char details[2048];
        model_rom_details_text(s, details, sizeof details);
        ImGui::SetClipboardText(details);
    }
    page_hover_tip("Copy this file's checksums and the required ROM", false);
}

void meta_table(LauncherState* s, const LauncherTheme& t, bool disc) {
    // EndTable may be called only after BeginTable returned true, hence the early return.
    if (!ImGui::BeginTable("meta", 2)) return;
    ImGui::TableSetupColumn("##k", ImGuiTableColumnFlags_WidthFixed, 76);
    ImGui::TableSetupColumn("##v", ImGuiTableColumnFlags_WidthStretch);
    // The region row needs a subtitle and is left out on disc consoles; the file row is drawn in
    // both cases.
    if (!disc && s->subtitle && *s->subtitle) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        page_text_colored(t.text_dim, "Region");
        ImGui::TableNextColumn();
        page_text(s->subtitle);
    }
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    page_text_colored(t.text_dim, "File");
    ImGui::TableNextColumn();
    page_text(s->game_file_name[0] ? s->game_file_name : "(none)");
    ImGui::EndTable();
}

void browse_rows(LauncherState* s, const LauncherTheme& t) {
    const char* noun = media_noun(s);
    const char* sbi = s->sbi_pairing_fn ? " / SBI" : "";
    // Zero means no number is shown. The model is asked for the disc's number only when there are
    // at least two discs.
    const int disc_number = model_disc_count(s) >= 2 ? model_disc_number(s, model_current_disc(s)) : 0;
    char label[48], title[96];
    const char* browse_for = "Browse For";
    if (disc_number >= 1) {
        // For the noun "Disc", number 2 and SBI pairing, the button reads "Browse For Disc 2 /
        // SBI" and the picker title "Select Disc 2". Only the unnumbered title carries the SBI
        // suffix.
        std::snprintf(label, sizeof label, "%s %s %d%s", browse_for, noun, disc_number, sbi);
        std::snprintf(title, sizeof title, "Select %s %d", noun, disc_number);
    } else {
        std::snprintf(label, sizeof label, "%s %s%s", browse_for, noun, sbi);
        std::snprintf(title, sizeof title, "Select %s%s", noun, sbi);
    }
    const char* const* patterns;
    int count;
    const char* filter_label;
    game_filters(s, &patterns, &count, &filter_label);
    ImGui::PushID("browse");
    if (page_button(label, ImVec2(ImGui::GetContentRegionAvail().x, 34)))
        page_open_game_picker(s, title, patterns, count, filter_label, false);
    ImGui::PopID();

    // The rest is the fallback row, shown under the normal button rather than in its place.
    if (!builtin_offered()) return;
    page_text_colored(t.text_dim, picker_native_failed() ? "The desktop file picker could not run."
                                                         : "No desktop file picker (zenity/kdialog) found.");
    char builtin[64];
    std::snprintf(builtin, sizeof builtin, "%s %s%s", browse_for, noun, " (built-in)");
    ImGui::PushID("browse_builtin");
    if (page_button(builtin, ImVec2(ImGui::GetContentRegionAvail().x, 28))) {
        char plain_title[96];
        std::snprintf(plain_title, sizeof plain_title, "Select %s", noun);
        FileRequest request = page_make_game_request(s, plain_title, patterns, count, filter_label, false);
        // The callback holds the raw state pointer, so the state must still exist when the picker
        // finishes. A null or empty path leaves the current game unchanged.
        request.on_done = [s](const char* path) {
            if (path && *path) model_set_game_file(s, path);
        };
        // Goes straight to the built-in picker, whereas the button above goes through
        // page_pick_run.
        picker_open_builtin(s, std::move(request));
    }
    ImGui::PopID();
}

void msu1_block(LauncherState* s, const LauncherTheme& t) {
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, page_im(t.panel_raised));
    ImGui::PushStyleColor(ImGuiCol_Border, page_im(t.warn));
    const bool open = theme_begin_child_auto("msu1_patch_block", 0, true);
    // Both colours are popped before any content is drawn, so they affect this block's frame and
    // not what is inside it.
    ImGui::PopStyleColor(2);
    if (open) {
        page_text_colored(t.warn, "MSU-1 patch available");
        // A note from the host replaces the standard wording when it is present and not empty.
        page_text_wrapped_colored(t.text_dim, s->msu1_note && *s->msu1_note
                                                  ? s->msu1_note
                                                  : "An MSU-1 patch exists for this game. Patch a copy beside your "
                                                    "ROM (the original is never modified)?");
        ImGui::Dummy(ImVec2(0, 8));
        if (page_button("Patch ROM", ImVec2(ImGui::GetContentRegionAvail().x, 32))) model_apply_msu1_patch(s);
        ImGui::Dummy(ImVec2(0, t.gap_tiny));
        if (page_button("Skip (Play Unpatched)", ImVec2(ImGui::GetContentRegionAvail().x, 32)))
            model_skip_msu1_patch(s);
    }
    theme_end_child_auto();
}

// The box art the back end loaded (or the cartridge placeholder) on
// cartridge consoles; the cover gallery on disc consoles.
void boxart(LauncherState* s, const LauncherTheme&, float width, float height) {
    // Both drawing calls take the height before the width, the reverse of this function's own
    // parameters.
    if (is_disc_console(s)) page_draw_cover_gallery(s, height, width);
    else theme_draw_boxart(backend_textures()->boxart, height, width);
}

}  // namespace

// The artwork takes the remaining height up to 368 and is dropped below 96. With a margin of 8 and
// 198 reserved, 800 given leaves 586 and returns 368, 500 returns 286, and 300 leaves 86 and
// returns 0.
float page_boxart_height(float given, float margin_y, float reserved) {
    const float h = std::min(368.0f, given - 2 * margin_y - reserved);
    return h >= 96 ? h : 0.0f;
}

FileRequest page_make_game_request(const LauncherState* s, const char* title, const char* const* patterns, int count,
                                   const char* description, bool nested) {
    FileRequest request;
    request.kind = kPickerOpen;
    request.title = title && *title ? title : "Select game file";
    // A null list and null entries in it are both tolerated; the rest are copied into the request.
    for (int i = 0; patterns && i < count; ++i)
        if (patterns[i]) request.patterns.emplace_back(patterns[i]);
    request.description = description ? description : "";
    request.nested = nested;
    // The picker starts at the current game file if it still exists, else at the file named by
    // RECOMP_DISC_HINT. If neither is a regular file, the default path is left as the request had
    // it.
    if (s && regular_file(s->game_path)) {
        request.default_path = s->game_path;
    } else {
        const char* hint = std::getenv("RECOMP_DISC_HINT");
        if (regular_file(hint)) request.default_path = hint;
    }
    return request;
}

// Adds the callback that page_make_game_request leaves out, then runs the request. The state
// pointer is kept in that callback beyond this call.
void page_open_game_picker(LauncherState* s, const char* title, const char* const* patterns, int count,
                           const char* description, bool nested) {
    if (!s) return;
    FileRequest request = page_make_game_request(s, title, patterns, count, description, nested);
    request.on_done = [s](const char* path) {
        if (path && *path) model_set_game_file(s, path);
    };
    page_pick_run(s, std::move(request));
}

// Opens the picker without the panel being drawn, using the same filters as the browse button but
// a title without disc number or SBI suffix.
void page_pick_game_file(LauncherState* s) {
    if (!s) return;
    char title[96];
    std::snprintf(title, sizeof title, "Select %s", media_noun(s));
    const char* const* patterns;
    int count;
    const char* label;
    game_filters(s, &patterns, &count, &label);
    page_open_game_picker(s, title, patterns, count, label, false);
}

void page_draw_game_section(LauncherState* s, const LauncherTheme* theme, bool fill) {
    if (!s || !theme) return;
    const LauncherTheme& t = *theme;
    // Measured outside the child region, so page_boxart_height has to take off the window padding
    // at top and bottom itself.
    const float given = ImGui::GetContentRegionAvail().y;
    // With `fill` the panel takes all the remaining space; otherwise the theme's auto-sized child
    // is used.
    const bool open = fill ? ImGui::BeginChild("game", ImVec2(0, 0), true) : theme_begin_child_auto("game", 0, true);
    if (open) {
        const bool disc = is_disc_console(s);
        const float width = ImGui::GetContentRegionAvail().x;
        const float art = page_boxart_height(given, ImGui::GetStyle().WindowPadding.y, reserved_height(s, width));
        // Zero means there was too little room, and the spacer is left out along with the artwork.
        if (art > 0) {
            boxart(s, t, width, art);
            ImGui::Dummy(ImVec2(0, 10));
        }
        if (disc) {
            page_draw_disc_verdict(s, &t, width);
        } else {
            status_line(s, t, width);
            if (s->game_status_detail[0]) details_rows(s, t, width);
        }
        ImGui::Dummy(ImVec2(0, 10));
        meta_table(s, t, disc);
        ImGui::Dummy(ImVec2(0, 12));
        // A locked game file shows a notice in place of the browse buttons, so this panel offers
        // no way to change it.
        if (s->game_file_locked) {
            page_text_wrapped("This disc was chosen before the game started. To change it, quit and start again.");
        } else {
            browse_rows(s, t);
        }
        // The same test as in reserved_height, which sets aside 110 for these lines.
        if (s->builtin_bios_name && *s->builtin_bios_name && model_bios_selection_missing(s)) {
            ImGui::Dummy(ImVec2(0, 10));
            char required[160];
            std::snprintf(required, sizeof required, "%s %s", s->builtin_bios_name, "required");
            page_text_wrapped_colored(t.warn, required);
            if (s->bios_status[0]) page_text_wrapped_colored(t.text_dim, s->bios_status);
            page_text_wrapped_colored(t.text_dim, "Select it in Settings > System.");
        }
        if (s->status_text[0]) page_text_wrapped_colored(t.warn, s->status_text);
        if (s->msu1_patch_offer_shown) msu1_block(s, t);
        // One separator and one saves section serve both battery saves and passwords, so either is
        // enough to show them.
        if (s->has_battery_save || password_offered(s)) {
            ImGui::Dummy(ImVec2(0, 8));
            ImGui::PushStyleColor(ImGuiCol_Separator, page_im(t.border));
            ImGui::Separator();
            ImGui::PopStyleColor();
            ImGui::Dummy(ImVec2(0, 6));
            page_draw_saves_section(s, &t);
        }
    }
    // The end call must match the begin call chosen by `fill`, and it runs even when the region
    // was not open.
    if (fill) ImGui::EndChild();
    else theme_end_child_auto();
}
