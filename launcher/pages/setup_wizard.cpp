/*
 * Draws the first-run setup as a modal popup, and a progress popup in its place while a job runs.
 * The wizard entry point runs per frame: it polls the job, then uses the state to choose between
 * progress, the nested file picker, the toolchain step and the content step. The steps act through
 * model calls and picker callbacks, and close the wizard popup once a job has started so that
 * progress can take over. Between frames nearly everything lives in LauncherState; the two globals
 * here hold the toolchain repository address and the last game path whose job started by itself.
 */
#include "launcher/pages/setup_wizard.h"

#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/discs.h"
#include "launcher/core/emoji_sprites.h"
#include "launcher/core/game_file.h"
#include "launcher/core/helpers.h"
#include "launcher/core/hooks.h"
#include "launcher/core/job.h"
#include "launcher/core/launcher.h"
#include "launcher/core/model.h"
#include "launcher/core/picker.h"
#include "launcher/core/profile.h"
#include "launcher/core/state.h"
#include "launcher/core/widgets.h"
#include "launcher/pages/links.h"
#include "launcher/pages/page_kit.h"
#include "launcher/pages/page_pick.h"

#ifndef SKARROW_TOOLCHAIN_REPOSITORY
#define SKARROW_TOOLCHAIN_REPOSITORY ""
#endif

namespace {

// Starts with the build's value and can be replaced at run time by the setter at the end. The
// toolchain step shows its source links only while this is not empty.
std::string g_toolchain_repository = SKARROW_TOOLCHAIN_REPOSITORY;

constexpr const char* kWizardPopup = "First-run setup";
constexpr const char* kProgressPopup = "Setup progress";

// The game file the wizard last started the prepare job for by itself, so a
// failed job is not restarted every frame.
std::string g_auto_started_for;

// Treats null and empty alike. It returns one of its two arguments and copies nothing, so the
// result lasts only as long as that argument.
const char* text_or(const char* text, const char* fallback) { return text && *text ? text : fallback; }

// "owner/name" of the repository address.
std::string repository_short_name() {
    std::string url = g_toolchain_repository;
    size_t scheme = url.find("://");
    size_t path = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return path == std::string::npos ? url : url.substr(path + 1);
}

// Keeps what follows the last slash, so "owner/name" gives "name".
std::string repository_name() {
    std::string full = repository_short_name();
    size_t slash = full.rfind('/');
    return slash == std::string::npos ? full : full.substr(slash + 1);
}

// Vertical space that submits no item, so the item before it stays the last one.
void gap(float pixels) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pixels); }

bool wide_button(const char* label, ImVec2 size, bool enabled) {
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    bool pressed = page_button(label, size, enabled);
    ImGui::PopStyleVar();
    return pressed;
}

// Shared by both steps. Each text takes up space only when it is set, so an idle step has no blank
// band above its buttons.
void status_lines(LauncherState* s, const LauncherTheme& th) {
    if (s->job_text[0]) {
        gap(8);
        page_text_wrapped_colored(th.ok, s->job_text);
    }
    if (s->status_text[0]) {
        gap(6);
        page_text_wrapped_colored(th.warn, s->status_text);
    }
}

// OK/Needed, a path cut to `width` pixels (or the empty text), on one row.
void file_row(const LauncherTheme& th, bool ok, const char* path, float width) {
    // The texts are aligned to frame padding because the row ends in SameLine: the caller's Browse
    // button follows on the same line and is taller than plain text.
    ImGui::AlignTextToFramePadding();
    page_text_colored(ok ? th.ok : th.warn, ok ? "OK" : "Needed");
    ImGui::SameLine();
    char fitted[384];
    const bool chosen = path && *path;
    lkt_ellipsize_left(chosen ? path : "(none selected)", width, fitted, sizeof fitted);
    ImGui::AlignTextToFramePadding();
    page_text_colored(chosen ? th.text : th.text_dim, fitted);
    // The tooltip gives the uncut path. It goes through "%s" because a path may itself contain
    // percent signs.
    if (chosen && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
    ImGui::SameLine();
}

void draw_toolchain_step(LauncherState* s, const LauncherTheme& th, const char* title) {
    // An update is offered only over a working install that the user has not chosen to keep.
    // Otherwise the step shows the install wording, even when a toolchain is ready.
    const bool update = s->toolchain_ready && s->toolchain_update_available && !s->toolchain_kept;
    page_text_colored(th.accent, update ? "Toolchain update" : "Build tools");
    page_text_wrapped(page_format(update ? "%s found a newer portable build tools pack. Update now (recommended), keep "
                                           "your current install for this session, or install from an offline zip."
                                         : "%s builds game sources on your machine. Install the portable build tools "
                                           "pack (toolchain-v1), or provide a matching zip for offline setup.",
                                  title)
                          .c_str());
    gap(12);
    page_text("1. Portable toolchain");
    page_text_wrapped_colored(th.text_dim,
                              "Automatic download pulls the latest toolchain-v1 release and caches it for reuse across "
                              "titles (no per-game version pin). Uncheck to browse a local zip instead (for offline "
                              "machines, grab a release asset from the repo below).");
    if (update || s->toolchain_installed_version[0] || s->toolchain_latest_version[0]) {
        gap(4);
        page_text_colored(update ? th.warn : th.ok,
                          page_format("Installed: %s   Latest: %s", text_or(s->toolchain_installed_version, "—"),
                                      text_or(s->toolchain_latest_version, "—"))
                              .c_str());
    }
    const bool have_repository = !g_toolchain_repository.empty();
    const std::string repo = have_repository ? repository_short_name() : std::string();
    if (have_repository) {
        gap(4);
        page_text_colored(th.text_dim, "Source / manual download:");
        ImGui::SameLine();
        page_draw_link(repo.c_str(), g_toolchain_repository.c_str(), th);
    }
    gap(6);
    // The checkbox needs a bool to point at while the state holds 0 or 1, so the value passes
    // through a local and is written back only on a change.
    bool download = s->toolchain_auto_download != 0;
    if (ImGui::Checkbox(lkt_ui_text(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc"),
                        &download)) {
        s->toolchain_auto_download = download ? 1 : 0;
        if (download) s->status_text[0] = '\0';
    }
    // Reads the state, not the value from before the checkbox, so the zip row appears in the same
    // frame in which the box is cleared.
    if (!s->toolchain_auto_download) {
        gap(8);
        page_text("Toolchain zip");
        if (have_repository) {
            page_text_wrapped_colored(
                th.text_dim, page_format("Select a toolchain-v1-*.zip from %s releases.", repo.c_str()).c_str());
            const std::string releases = g_toolchain_repository + "/releases";
            page_draw_link(page_format("Open %s releases", repository_name().c_str()).c_str(), releases.c_str(), th);
        } else {
            page_text_wrapped_colored(th.text_dim, "Select a toolchain-v1-*.zip.");
        }
        gap(4);
        file_row(th, s->toolchain_zip_path[0] != '\0', s->toolchain_zip_path, 320);
        if (wide_button("Browse zip…##tc", ImVec2(128, 32), true)) {
            FileRequest r;
            r.kind = kPickerOpen;
            r.title = "Select toolchain-v1 toolchain zip";
            r.patterns = {"*.zip"};
            r.description = "Toolchain zip archives";
            r.default_path = s->toolchain_zip_path;
            // Marks the request as nested, which the wizard checks in order to draw the built-in
            // picker inside its own popup.
            r.nested = true;
            // The callback can run after this function has returned, so it captures the state
            // pointer and no locals; the state must outlive the picker. A null path leaves the
            // earlier choice and the status text as they were.
            r.on_done = [s](const char* path) {
                if (!path) return;
                lkt_copy(s->toolchain_zip_path, path);
                s->status_text[0] = '\0';
            };
            page_pick_run(s, std::move(r));
        }
    }
    status_lines(s, th);
    gap(14);
    const bool allowed = model_toolchain_next_allowed(s);
    if (page_button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140, 34), allowed)) {
        model_start_toolchain_job(s);
        // The popup closes only if the job really started. Otherwise the step stays open, with any
        // status text the model has set.
        if (s->job_running) ImGui::CloseCurrentPopup();
    }
    // A disabled button reports no hover by default, hence the flag. The check concerns the last
    // submitted item, so nothing may be drawn between the button and this line.
    if (!allowed && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        page_tooltip("Enable automatic download or select a toolchain zip");
    if (update) {
        ImGui::SameLine();
        if (page_button("Skip for now##tc_skip", ImVec2(140, 34))) model_keep_toolchain(s);
        if (ImGui::IsItemHovered()) page_tooltip("Keep the installed toolchain for this session.");
    }
}

// The game-file filters: the host's when it gives some, else the profile's.
void game_filters(const LauncherState* s, std::vector<std::string>* patterns, std::string* description) {
    patterns->clear();
    description->clear();
    // The two sources are not merged: a host list with a count above zero hides the profile's
    // patterns and label. Null entries are skipped, and with neither source both outputs stay
    // empty.
    if (s->game_file_filters && s->game_file_filter_count > 0) {
        for (int i = 0; i < s->game_file_filter_count; ++i)
            if (s->game_file_filters[i]) patterns->push_back(s->game_file_filters[i]);
        *description = text_or(s->game_file_filter_label, "");
    } else if (s->profile && s->profile->file_patterns && s->profile->file_pattern_count > 0) {
        for (int i = 0; i < s->profile->file_pattern_count; ++i)
            if (s->profile->file_patterns[i]) patterns->push_back(s->profile->file_patterns[i]);
        *description = text_or(s->profile->file_filter_label, "");
    }
}

bool disc_layout_profile(const LauncherState* s) { return s->profile && s->profile->disc_layout_kind == 1; }

// Everything the content step needs before its prepare job can start by
// itself; the job's own outcome is not part of it.
bool inputs_ready_to_prepare(const LauncherState* s) {
    if (s->job_running || !s->has_game_file || !s->game_path[0]) return false;
    // A size text of "--" or an empty one means the file's size is not known, so a chosen path
    // alone is not enough to start the job.
    if (std::strcmp(s->game_size_text, "--") == 0 || !s->game_size_text[0]) return false;
    if (!model_all_discs_found(s)) return false;
    if (s->bios_supported && !s->bios_usable) return false;
    // Applies only to profiles with a disc layout, and asks for both status 1 and acceptance.
    // Other profiles pass without looking at either.
    if (disc_layout_profile(s) && !(s->disc_layout_status == 1 && s->disc_layout_accepted)) return false;
    return true;
}

// Returns the first reason that applies, so the order is the priority: with no game file and a job
// running, the user is told to select a file. The result is a literal or points into *buffer,
// which must therefore outlive it. Null means that none of these reasons fits and no tooltip is
// shown.
const char* continue_blocked_reason(const LauncherState* s, const char* noun, std::string* buffer) {
    if (!s->has_game_file || !s->game_path[0]) return (*buffer = page_format("Select a %s first", noun)).c_str();
    if (s->job_running) return "Wait for the current job to finish";
    if (s->bios_supported) {
        // Tested before bios_usable, so a retail BIOS gets the advice to prepare or rebuild even
        // when it also counts as not usable.
        if (s->bios_retail)
            return model_can_prepare_bios(s) ? "Prepare this BIOS first, or switch to the included BIOS"
                                             : "Generate & rebuild with this BIOS first, or switch to the included BIOS";
        if (!s->bios_usable) return "BIOS check required";
    }
    if (s->netplay_enabled && disc_layout_profile(s) && !s->disc_layout_accepted)
        return "Disc mount / track layout not accepted";
    return nullptr;
}

// Draws, from top to bottom, a heading for the situation, the BIOS and game rows, the optional
// generate section, the messages and the buttons. The flags computed first steer both the heading
// and the button row, so a change to one of them has to be checked in both places.
void draw_content_step(LauncherState* s, const LauncherTheme& th, const char* title, const char* noun) {
    const LauncherHooks* hooks = lkt_hooks();
    const bool ready = model_build_ready(s);
    // The generate section needs a build that is not ready and a prepare function from the host. A
    // ready build with the wrong BIOS is handled by the button row instead.
    const bool generate = !ready && (s->prepare_fn || s->prepare_progress_fn);
    // The texts below show the families in use: 1 is PlayStation, 2 Game Boy Advance and 3 Super
    // Nintendo. Other values fall through to the general wording.
    const int family = lkt_platform_from_title(s->console_name);
    const bool bios = s->bios_supported;
    const bool bios_rebuild = bios && model_bios_needs_rebuild(s);

    // Comes before the ready case, because a build can be ready and still be made for another
    // BIOS.
    if (bios_rebuild) {
        if (model_can_prepare_bios(s)) {
            page_text_colored(th.accent, model_prepare_bios_title(s));
            page_text_wrapped_colored(th.text_dim, model_prepare_bios_text(s));
        } else {
            page_text_colored(th.accent, "Rebuild required for this BIOS");
            page_text_wrapped_colored(
                th.text_dim,
                page_format("%s was built against a different BIOS. Keep your selection below and choose Generate & "
                            "rebuild to compile this one in (you need a disc image for that), or switch back to "
                            "the included free BIOS to play now.",
                            title)
                    .c_str());
        }
    } else if (ready) {
        page_text_colored(th.accent, page_format(bios ? "Confirm BIOS and %s" : "Confirm %s", noun).c_str());
        page_text_wrapped(page_format(bios ? "This build is already ready. Confirm a BIOS image and a playable %s below "
                                             "— previous picks were cleared from settings."
                                           : "This build is already ready. Confirm a playable %s below — the previous "
                                             "pick was cleared from settings.",
                                      noun)
                              .c_str());
    } else {
        page_text_colored(th.accent, "Setup required");
        // Each format takes exactly two strings, the title and then the noun, since one call below
        // fills whichever was chosen. A new wording must keep that count and order.
        const char* format;
        if (family == 3) {
            format = "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must "
                     "legally own this dump).";
        } else if (family == 1 && bios) {
            format = "%s needs a %s to launch. You must legally own the dumps.";
        } else if (family == 2 && bios) {
            format = "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below "
                     "(you must legally own these dumps).";
        } else if (bios) {
            format = "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must "
                     "legally own these dumps).";
        } else {
            format = "%s needs a playable %s before you can launch. Pick your file below (you must legally own this "
                     "dump).";
        }
        page_text_wrapped(page_format(format, title, noun).c_str());
    }
    gap(10);

    // Numbers the visible sections. With BIOS support the game is step 2 and generate step 3;
    // without it they are 1 and 2.
    int step = 1;
    if (bios) {
        if (hooks->page_draw_setup_bios_step) hooks->page_draw_setup_bios_step(s, &th);
        step = 2;
    }
    std::vector<std::string> patterns;
    std::string description;
    game_filters(s, &patterns, &description);
    const int discs = model_disc_count(s);
    if (discs > 1) {
        page_text(page_format("%d. Disc images (%d)", step, discs).c_str());
        if (hooks->page_draw_setup_discs) {
            // The pointers refer to the strings in patterns, which live until this function
            // returns. The vector must not change between filling the list and the hook call.
            std::vector<const char*> list;
            for (const std::string& p : patterns) list.push_back(p.c_str());
            hooks->page_draw_setup_discs(s, &th, list.data(), (int)list.size(), description.c_str(), nullptr);
        }
    } else {
        page_text(page_format("%d. %s image", step, noun).c_str());
        if (family == 1) {
            if (hooks->page_draw_setup_disc_note) hooks->page_draw_setup_disc_note(s, &th);
        } else {
            page_text_wrapped_colored(th.text_dim, family == 3   ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                                   : family == 2 ? "Select your verified Game Boy Advance ROM (.gba)."
                                                                 : "Select your game ROM file.");
        }
        // The row reads "Needed" although a path is shown when the size is unknown, or when a disc
        // layout profile has status 0 or 3.
        const bool needed = !s->has_game_file || std::strcmp(s->game_size_text, "--") == 0 ||
                            (disc_layout_profile(s) && (s->disc_layout_status == 0 || s->disc_layout_status == 3));
        file_row(th, !needed, s->has_game_file ? s->game_path : "", 360);
        if (wide_button(page_format("Browse %s##setup", noun).c_str(), ImVec2(128, 32), true)) {
            FileRequest r;
            r.kind = kPickerOpen;
            r.title = page_format(family == 1 ? "Select %s (.cue/.bin/.car/.chd)" : "Select %s", noun);
            r.patterns = patterns;
            r.description = description;
            r.default_path = s->game_path;
            r.nested = true;
            // Goes through the model instead of writing game_path directly, unlike the toolchain
            // zip, whose path is simply copied into the state.
            r.on_done = [s](const char* path) {
                if (path) model_set_game_file(s, path);
            };
            page_pick_run(s, std::move(r));
        }
    }
    ++step;

    if (generate) {
        gap(12);
        std::string heading;
        if (s->generate_step_label && *s->generate_step_label)
            heading = page_format("%d. %s", step, s->generate_step_label);
        else heading = page_format("%d. %s", step, family == 1 ? "Generate from disc" : "Convert raw dump (optional)");
        page_text_colored(th.accent, heading.c_str());
        page_text_wrapped_colored(
            th.text_dim,
            text_or(s->generate_text,
                    family == 1 ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) "
                                  "with the local SDK, then verifies digests against the game identity. Always point "
                                  "Generate at the .cue when one exists."
                                : "If your disc image is a raw dump that this game cannot boot directly, convert it "
                                  "here. Output is written next to the game."));
        // The host's own label wins. Next comes the rebuild wording, which needs both the flag and
        // a rebuild function, and last a default by family.
        const char* label = s->generate_label && *s->generate_label ? s->generate_label
                            : (s->generate_uses_rebuild && s->rebuild_fn) ? "Generate & rebuild…"
                            : family == 1                                  ? "Prepare disc…"
                                                                           : "Convert raw dump…";
        // Two ways to feed the same job. When enabled, the button uses the game already selected
        // and waits for a known size; otherwise it opens a picker and the job gets the picked
        // path, without setting it as the game file here.
        if (s->generate_enabled) {
            const bool known = s->has_game_file && s->game_path[0] && std::strcmp(s->game_size_text, "--") != 0;
            if (page_button(label, ImVec2(240, 32), known)) model_start_disc_prepare(s, s->game_path);
            if (!known && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                page_tooltip(page_format("Select a verified %s first", noun).c_str());
        } else if (page_button(label, ImVec2(240, 32))) {
            FileRequest r;
            r.kind = kPickerOpen;
            if (family == 1) {
                r.title = "Select disc (.cue/.bin/.car)";
                r.patterns = {"*.cue", "*.bin", "*.car"};
                r.description = "PlayStation disc (.cue/.bin/.car)";
            } else {
                r.title = "Select raw disc dump to convert";
                r.patterns = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
                r.description = "Disc dump";
            }
            r.nested = true;
            r.on_done = [s](const char* path) {
                if (path) model_start_disc_prepare(s, path);
            };
            page_pick_run(s, std::move(r));
        }
        // Covers the direct start above. The picker route may start its job in a later frame, when
        // this button code has long returned.
        if (s->job_running) ImGui::CloseCurrentPopup();
    }

    status_lines(s, th);
    gap(14);

    if (s->toolchain_step) {
        if (page_button("Back", ImVec2(100, 34))) {
            // Returns to the toolchain step. Clearing toolchain_kept lets an update skipped
            // earlier be offered again, and both messages are emptied because the two steps draw
            // the same ones.
            s->setup_step = 0;
            s->toolchain_kept = false;
            s->status_text[0] = '\0';
            s->job_text[0] = '\0';
        }
        ImGui::SameLine();
    }
    // The button row has three forms: rebuild or switch BIOS, start without a button when sources
    // are missing, or confirm by button. A BIOS rebuild with the generate section visible takes
    // one of the last two, as that section already has its own button.
    if (bios_rebuild && !generate) {
        const char* blocked = model_generate_blocked_reason(s);
        const char* label = model_can_prepare_bios(s) ? model_prepare_bios_label(s) : "Generate & rebuild";
        if (page_button(label, ImVec2(220, 34), !(blocked && *blocked))) model_start_generate(s);
        if (blocked && *blocked && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) page_tooltip(blocked);
        ImGui::SameLine();
        if (page_button("Use the included BIOS", ImVec2(190, 34))) model_select_bios(s, "");
        if (ImGui::IsItemHovered()) page_tooltip("Play now with the included free BIOS (no rebuild).");
        ImGui::SameLine();
        if (s->job_running) ImGui::CloseCurrentPopup();
    } else if (s->sources_missing) {
        // No button here: the job starts in the first frame in which all inputs are ready. The
        // path is stored before the start, so if "a.bin" fails it is not tried again, while
        // choosing "b.bin" starts a new job. Only the last path is kept, so going back to "a.bin"
        // then starts it once more.
        if (inputs_ready_to_prepare(s) && s->action != 3 && g_auto_started_for != s->game_path) {
            g_auto_started_for = s->game_path;
            model_start_setup_job(s);
            ImGui::CloseCurrentPopup();
        }
    } else {
        const bool inputs = model_setup_inputs_ready(s);
        const std::string label = ready ? page_format(bios ? "Confirm BIOS and %s" : "Confirm %s", noun)
                                        : std::string("Continue to launcher");
        if (page_button(label.c_str(), ImVec2(220, 34), inputs)) {
            model_start_setup_job(s);
            ImGui::CloseCurrentPopup();
        }
        // Declared outside the tooltip call because the reason may point into it. The reason is
        // worked out only when the button is disabled.
        std::string buffer;
        const char* why = inputs ? nullptr : continue_blocked_reason(s, noun, &buffer);
        if (why && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) page_tooltip(why);
        // Leaves the line open so that the Quit button, drawn by the wizard after either step,
        // lands on the same row.
        ImGui::SameLine();
    }
}

bool fits_two_lines(const std::string& candidate, void* user) {
    // The user pointer is an array of two floats, wrap width and greatest height, and must match
    // what the progress popup passes.
    const float* area = static_cast<const float*>(user);
    return ImGui::CalcTextSize(candidate.c_str(), nullptr, false, area[0]).y <= area[1];
}

}  // namespace

// Returns the text unchanged if it fits or if no test is given; null counts as empty. Otherwise it
// searches by halves for the longest prefix, which relies on shorter prefixes fitting whenever
// longer ones do. If nothing fits, the ellipsis alone is returned.
std::string page_setup_fit_job_text(const char* text, bool (*fits)(const std::string&, void*), void* user) {
    const std::string whole = text ? text : "";
    if (!fits || fits(whole, user)) return whole;
    // Halve towards the longest prefix that fits with the ellipsis.
    size_t lo = 0, hi = whole.size();
    // With 10 bytes of which 6 fit, mid runs 5, 8, 6, 7 and lo ends at 6. Rounding mid up matters:
    // with lo 6 and hi 7, rounding down would give 6 again and the loop would not end.
    while (lo < hi) {
        size_t mid = (lo + hi + 1) / 2;
        // Steps back over UTF-8 continuation bytes so a character is not split. If a two-byte
        // character sits at 3 and 4, a mid of 4 is tested as a cut at 3.
        size_t cut = mid;
        while (cut > 0 && (static_cast<unsigned char>(whole[cut]) & 0xC0) == 0x80) --cut;
        if (fits(whole.substr(0, cut) + "…", user)) lo = mid;
        else hi = mid - 1;
    }
    // The search stores mid, not the adjusted cut, so the same step back is needed once more for
    // the final prefix.
    size_t cut = lo;
    while (cut > 0 && cut < whole.size() && (static_cast<unsigned char>(whole[cut]) & 0xC0) == 0x80) --cut;
    return whole.substr(0, cut) + "…";
}

void page_draw_setup_progress(LauncherState* s, const LauncherTheme* theme) {
    if (!s) return;
    const LauncherTheme& th = theme ? *theme : theme_current();
    if (!ImGui::IsPopupOpen(kProgressPopup)) ImGui::OpenPopup(kProgressPopup);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(480, 0), ImVec2(480, FLT_MAX));
    // A false result means the popup was not begun, and EndPopup must then not be called.
    if (!ImGui::BeginPopupModal(kProgressPopup, nullptr,
                                ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_AlwaysAutoResize))
        return;
    page_text_colored(th.accent, text_or(s->job_title, text_or(s->generate_label, "Setup")));
    char title[256];
    emoji_encode_text(text_or(s->title, "this game"), title, sizeof title);
    page_text_wrapped_colored(th.text_dim,
                              page_format("Please wait — %s is working. Do not close this window.", title).c_str());
    gap(14);
    const char* job = text_or(s->job_text, "Working…");
    const float width = ImGui::GetContentRegionAvail().x;
    // Room for two lines plus a pixel of slack: a line height of 16 gives 33. The same number
    // limits the text and sets the space reserved for it.
    const float height = ImGui::GetTextLineHeight() * 2 + 1;
    float area[2] = {width, height};
    const std::string shown = page_setup_fit_job_text(job, fits_two_lines, area);
    // Looks at the full job text, so a warning phrase that was cut off for display still changes
    // the color.
    const bool warning = std::strncmp(job, "WARNING", 7) == 0 || std::strstr(job, "Do not close") ||
                         std::strstr(job, "DO NOT");
    const ImVec2 start = ImGui::GetCursorPos();
    page_text_wrapped_colored(warning ? th.warn : th.accent, shown.c_str());
    // Moves to the end of the reserved area whether the text took one line or two, so the bar
    // below does not jump as messages change. The empty item then makes ImGui count the moved
    // cursor in the window's size.
    ImGui::SetCursorPos(ImVec2(start.x, start.y + height));
    ImGui::Dummy(ImVec2(0, 0));
    gap(8);
    // A negative job_fraction_shown means there is no separate display value, and the job's own
    // fraction is used. The width of -FLT_MIN stretches the bar to the right edge.
    ImGui::ProgressBar(s->job_fraction_shown >= 0 ? s->job_fraction_shown : s->job_fraction, ImVec2(-FLT_MIN, 14),
                       "");
    if (s->status_text[0]) {
        gap(8);
        page_text_wrapped_colored(th.warn, s->status_text);
    }
    ImGui::EndPopup();
}

void page_draw_setup_wizard(LauncherState* s, const LauncherTheme* theme) {
    if (!s || !s->rebuild_workflow || !(s->setup_shown || s->job_running)) return;
    const LauncherTheme& th = theme ? *theme : theme_current();
    // Polling comes before the choice of popup, and both flags are read again after it, because
    // the poll may change the state. It runs even when setup_shown is off, as long as a job is
    // running.
    model_poll_job(s);
    if (s->job_running) {
        page_draw_setup_progress(s, &th);
        return;
    }
    if (!s->setup_shown) return;
    if (!ImGui::IsPopupOpen(kWizardPopup)) ImGui::OpenPopup(kWizardPopup);
    const bool browsing = picker_builtin_is_open() && picker_builtin_is_nested();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const float width = browsing ? 720.0f : 640.0f;
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    // The height is capped at 92% of the viewport, so 1000 pixels allow 920; the nested picker
    // gets the larger width.
    ImGui::SetNextWindowSizeConstraints(ImVec2(width < 520 ? 520 : width, 0), ImVec2(width, vp->Size.y * 0.92f));
    if (!ImGui::BeginPopupModal(kWizardPopup, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize))
        return;
    // The picker replaces the step for this frame, inside the popup already begun, so EndPopup is
    // still due before returning.
    if (browsing) {
        picker_builtin_draw(s, th, false);
        ImGui::EndPopup();
        return;
    }
    // The host's title may hold emoji: drawn as the font's sprites.
    char shown_title[256];
    emoji_encode_text(text_or(s->title, "this game"), shown_title, sizeof shown_title);
    const char* title = shown_title;
    const char* noun = text_or(s->media_noun, "ROM");
    // Wraps at the window's right edge for either step. The steps must return normally so that the
    // matching pop runs.
    ImGui::PushTextWrapPos(0.0f);
    if (s->toolchain_step && s->setup_step == 0) draw_toolchain_step(s, th, title);
    else draw_content_step(s, th, title, noun);
    ImGui::PopTextWrapPos();
    // Only records the request in action; the popup itself is not closed here.
    if (page_button("Quit", ImVec2(100, 34))) s->action = 2;
    ImGui::EndPopup();
}

// The pointer belongs to the global string and holds only until the address is next set.
const char* page_setup_toolchain_repository() { return g_toolchain_repository.c_str(); }

// Null clears the address, which also removes the source links from the toolchain step.
void page_setup_set_toolchain_repository(const char* url) { g_toolchain_repository = url ? url : ""; }
