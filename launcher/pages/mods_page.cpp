/*
 * Draws the Mods screen and the Quick Mods panel, and holds the visibility, search, sorting and
 * switching rules they share with the package view. Each frame reads the feature records afresh
 * from the provider, filters and sorts pointers to them, and draws from that snapshot, so a change
 * made while drawing appears in the rows on the next frame. Selections are kept in LauncherState
 * as provider indexes, not as positions in the sorted list. Single switches go through
 * page_mods_toggle_feature, while page_mods_disable_all handles the whole set and undoes its work
 * on failure.
 */
#include "launcher/pages/mods_page.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/discs.h"
#include "launcher/core/launcher.h"
#include "launcher/core/model.h"
#include "launcher/core/state.h"
#include "launcher/core/theme.h"
#include "launcher/core/widgets.h"
#include "launcher/pages/links.h"
#include "launcher/pages/mod_files.h"
#include "launcher/pages/mod_options.h"
#include "launcher/pages/mod_packages.h"
#include "launcher/pages/page_kit.h"
#include "launcher/pages/page_pick.h"
#include "launcher/pages/play_commit.h"
#include "launcher/pages/rom_patch_panel.h"
#include "mods/provider.h"

namespace {

constexpr const char* kExperimentalText =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks wrong.";
constexpr const char* kDeveloperText =
    "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you are "
    "seeing it because this is a local build.";

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

const char* text_or(const char* text, const char* fallback) { return text && *text ? text : fallback; }

// Callers draw a badge for maturity 1 or 2 alone, so the second colour stands for 2.
const ThemeColor& maturity_colour(const LauncherTheme& t, int maturity) {
    return maturity == 1 ? t.warn : t.heading;
}

}  // namespace

// Decides between the two views: if one of these five calls is missing, page_draw_mods falls back
// to the package view, which then shows each package's own switch and options.
bool page_mods_has_feature_ops(const LauncherProviderTable* t) {
    return t && t->feature_count && t->feature_get && t->feature_option_get && t->feature_enable &&
           t->feature_set_option;
}

void page_mods_post_error(LauncherState* s) { page_mods_show_error(s); }

// Takes the height left below the cursor but at least 300, so 180 gives 300 and 520 gives 520. It
// depends on the current window and cursor, so call it right where the pane begins.
float page_mods_pane_height() {
    const float rest = ImGui::GetContentRegionAvail().y;
    return rest > 300.0f ? rest : 300.0f;
}

void page_mods_recheck_bios(LauncherState* s) {
    if (s && s->bios_supported && s->bios_check) model_check_bios(s);
}

// Narrower than the reverse of page_mods_is_feature_visible: a hidden feature that is switched off
// is invisible even when the provider does not ask for hiding, yet this returns false for it.
bool page_mods_feature_hidden(const LauncherProviderTable* t, const ProviderFeatureRecord* f) {
    return t && f && f->hidden && t->hide_hidden_features;
}

// A hidden feature shows just while it is enabled and the provider's hide flag is off. The player
// can therefore switch it off, after which it leaves the list.
bool page_mods_is_feature_visible(const LauncherProviderTable* t, const ProviderFeatureRecord* f) {
    if (!f) return false;
    if (!f->hidden) return true;
    return f->enabled && !(t && t->hide_hidden_features);
}

int page_mods_count_visible_features(const LauncherProviderTable* t) {
    if (!t || !t->feature_count || !t->feature_get) return 0;
    int count = t->feature_count(t->context), visible = 0;
    for (int i = 0; i < count; ++i) {
        ProviderFeatureRecord f{};
        if (t->feature_get(t->context, i, &f) && page_mods_is_feature_visible(t, &f)) ++visible;
    }
    return visible;
}

// With the hide flag set, a package is hidden when it has features and all those that can be read
// are hidden. A package with two hidden features gives of_package 2 and so false; one with no
// features gives 0 and stays visible.
bool page_mods_is_package_visible(const LauncherProviderTable* t, const char* package_id) {
    if (!t || !t->feature_count || !t->feature_get || !t->hide_hidden_features) return true;
    int count = t->feature_count(t->context), of_package = 0;
    for (int i = 0; i < count; ++i) {
        ProviderFeatureRecord f{};
        if (!t->feature_get(t->context, i, &f)) continue;
        if (std::strcmp(f.package_id, package_id ? package_id : "") != 0) continue;
        ++of_package;
        if (!f.hidden) return true;
    }
    return of_package == 0;
}

bool page_mods_feature_matches(const char* search, const ProviderFeatureRecord* f) {
    if (!search || !*search) return true;
    if (!f) return false;
    std::string hay = std::string(f->feature_name) + " " + f->feature_id + " " + f->group + " " + f->author + " " +
                      f->description + " " + f->package_name + " " + f->package_id + " " + f->status;
    // Adds the maturity word to the searched text, so "exp" finds experimental features and "dev"
    // finds developer ones. The case does not matter, as both sides are lowered below.
    if (f->maturity == 1) hay += " EXPERIMENTAL";
    if (f->maturity == 2) hay += " DEVELOPER";
    return lower(hay).find(lower(search)) != std::string::npos;
}

// Orders by group, name, package id and feature id in byte order, so capitals come before small
// letters and an empty group comes first. Group has to stay the first key, because
// page_mods_draw_features builds its headings from neighbouring entries of the same group.
bool page_mods_feature_less(const ModFeatureEntry& a, const ModFeatureEntry& b) {
    const ProviderFeatureRecord& x = *a.record;
    const ProviderFeatureRecord& y = *b.record;
    if (int c = std::strcmp(x.group, y.group)) return c < 0;
    if (int c = std::strcmp(x.feature_name, y.feature_name)) return c < 0;
    if (int c = std::strcmp(x.package_id, y.package_id)) return c < 0;
    return std::strcmp(x.feature_id, y.feature_id) < 0;
}

bool page_mods_toggle_feature(LauncherState* s, const ProviderFeatureRecord* f, uint8_t on) {
    if (!s) return false;
    const LauncherProviderTable* t = s->mods;
    // The provider is called last, once mods are allowed and the feature is visible. A hidden
    // feature that is off therefore cannot be switched on through here.
    bool ok = f && t && t->feature_enable && model_mods_allowed(s) && page_mods_is_feature_visible(t, f) &&
              t->feature_enable(t->context, f->package_id, f->feature_id, on ? 1 : 0);
    if (!ok) page_mods_show_error(s);
    else if (on) page_mods_pick_missing_resources(s, f->package_id, f->feature_id, 0);
    // Runs after a refused switch too, not just after a successful one.
    page_mods_recheck_bios(s);
    return ok;
}

// All or nothing: either each enabled feature that is not hidden by the provider gets switched
// off, or the ones already switched off are switched back on and false is returned.
bool page_mods_disable_all(LauncherState* s) {
    if (!s) return false;
    const LauncherProviderTable* t = s->mods;
    if (!t || !t->feature_count || !t->feature_get || !t->feature_enable) return false;
    int count = t->feature_count(t->context);
    // The full snapshot is taken before the first change, so a failed read stops the work with
    // nothing altered. It also keeps the ids and the old enabled values for the way back. A count
    // of zero or less gives an empty snapshot, and the call succeeds.
    std::vector<ProviderFeatureRecord> snapshot(count > 0 ? (size_t)count : 0);
    for (int i = 0; i < count; ++i) {
        if (!t->feature_get(t->context, i, &snapshot[(size_t)i])) {
            page_mods_show_error(s);
            return false;
        }
    }
    std::vector<int> disabled;
    for (int i = 0; i < count; ++i) {
        const ProviderFeatureRecord& f = snapshot[(size_t)i];
        if (page_mods_feature_hidden(t, &f) || !f.enabled) continue;
        if (t->feature_enable(t->context, f.package_id, f.feature_id, 0)) {
            disabled.push_back(i);
            continue;
        }
        // Copy the provider's message before undoing, because the calls below may replace the text
        // behind the pointer.
        char kept[256];
        const char* e = t->error ? t->error(t->context) : nullptr;
        lkt_copy(kept, e ? e : "");
        // Undoes in reverse order. If features 0 and 2 were switched off and 5 refuses, 2 is
        // restored first and then 0.
        for (auto it = disabled.rbegin(); it != disabled.rend(); ++it) {
            const ProviderFeatureRecord& back = snapshot[(size_t)*it];
            t->feature_enable(t->context, back.package_id, back.feature_id, back.enabled);
        }
        if (kept[0]) lkt_copy(s->page_status, kept);
        else page_mods_show_error(s);
        return false;
    }
    page_mods_recheck_bios(s);
    lkt_copy(s->page_status, "All mod features disabled. Changes apply on PLAY.");
    return true;
}

// Splits the author text into plain pieces and links. Each round looks for the link name that
// occurs earliest from pos on, draws the text before it dimmed, draws the link and moves pos
// behind it. With "Red, Blue" and a link named "Blue", best_at is 5, "Red, " is drawn plain, and
// pos becomes 9, the end of the text.
void page_mods_draw_author_line(const char* author, const ProviderLinkRecord* links, int link_count,
                                const LauncherTheme* theme) {
    if (!author || !*author) return;
    const LauncherTheme& th = theme ? *theme : theme_current();
    page_text_colored(th.text_dim, "by: ");
    const std::string text = author;
    size_t pos = 0;
    // Looks at no more than eight links, and a negative count becomes none.
    link_count = std::clamp(link_count, 0, 8);
    while (pos < text.size()) {
        int best = -1;
        size_t best_at = std::string::npos;
        for (int i = 0; links && i < link_count; ++i) {
            // Skipping empty names is needed for the loop to end: an empty string is found at pos
            // itself and has length 0, so pos would not advance.
            if (!links[i].name[0] || !links[i].url[0]) continue;
            size_t at = text.find(links[i].name, pos);
            // The strict comparison lets the earlier link win when two names start at the same
            // place.
            if (at != std::string::npos && at < best_at) {
                best_at = at;
                best = i;
            }
        }
        ImGui::SameLine(0, 0);
        if (best < 0) {
            page_text_colored(th.text_dim, text.substr(pos).c_str());
            break;
        }
        if (best_at > pos) {
            page_text_colored(th.text_dim, text.substr(pos, best_at - pos).c_str());
            ImGui::SameLine(0, 0);
        }
        page_draw_link(links[best].name, links[best].url, th);
        pos = best_at + std::strlen(links[best].name);
    }
}

void page_mods_install_button(LauncherState* s, const char* label) {
    const LauncherProviderTable* t = s->mods;
    if (!page_button(label)) return;
    const char* ext = text_or(t->package_extension, ".tamselmod");
    const char* desc = text_or(t->package_label, "Tamsel mod package (.tamselmod)");
    // The callback holds copies of the two pointers, so the state and the provider table must
    // still exist whenever it runs. A null path leaves everything as it was.
    page_pick_file(s, "Install Mod Package", {std::string("*") + ext}, desc, [s, t](const char* path) {
        if (!path) return;
        if (t->install && t->install(t->context, path))
            lkt_copy(s->page_status, "Package installed. Changes apply when you press PLAY.");
        else page_mods_show_error(s);
    });
}

namespace {

void draw_failed_packages(LauncherState* s, const LauncherTheme& th) {
    const LauncherProviderTable* t = s->mods;
    if (!t->failed_package_count || !t->failed_package_get) return;
    int count = t->failed_package_count(t->context);
    if (count <= 0) return;
    char title[96];
    // Both formats take the count, so the singular form prints its 1 from the same argument.
    std::snprintf(title, sizeof title, count == 1 ? "%d mod package could not be loaded"
                                                  : "%d mod packages could not be loaded",
                  count);
    if (ImGui::CollapsingHeader(lkt_ui_text(title), ImGuiTreeNodeFlags_DefaultOpen)) {
        page_text_wrapped_colored(th.text_dim, "These are not installed. Fix the manifest and restart.");
        for (int i = 0; i < count; ++i) {
            ProviderDiagnosticRecord d{};
            if (!t->failed_package_get(t->context, i, &d)) continue;
            page_text_wrapped_colored(th.warn, d.message);
            if (d.resource[0]) page_text_wrapped(d.resource);
        }
        ImGui::Spacing();
    }
    ImGui::Separator();
    ImGui::Spacing();
}

void maturity_tooltip(int maturity) {
    char tip[320];
    std::snprintf(tip, sizeof tip, "%s\n%s", maturity == 1 ? "EXPERIMENTAL" : "DEVELOPER",
                  maturity == 1 ? kExperimentalText : kDeveloperText);
    page_tooltip(tip, 420.0f);
}

void draw_feature_row(LauncherState* s, const LauncherTheme& th, const ProviderFeatureRecord& f, int index) {
    // The checkbox has the same "##enabled" label in every row, so the ids must tell the rows
    // apart. Both are pushed because two packages may use the same feature id.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.feature_id);
    bool enabled = f.enabled != 0;
    if (ImGui::Checkbox("##enabled", &enabled)) page_mods_toggle_feature(s, &f, enabled ? 1 : 0);
    if (ImGui::IsItemHovered()) {
        char tip[1024];
        std::snprintf(tip, sizeof tip, "%s %s\n%s%s%s", f.enabled ? "Disable" : "Enable", f.feature_name,
                      f.description, f.status[0] ? "\n" : "", f.status);
        page_tooltip(tip, 420.0f);
    }
    if (f.needs_attention) {
        ImGui::SameLine();
        page_text_colored(th.warn, "!");
        if (f.status[0] && ImGui::IsItemHovered()) page_tooltip(f.status, 420.0f);
    }
    if (f.maturity == 1 || f.maturity == 2) {
        ImGui::SameLine();
        page_text_colored(maturity_colour(th, f.maturity), f.maturity == 1 ? "EXP" : "DEV");
        if (ImGui::IsItemHovered()) maturity_tooltip(f.maturity);
    }
    ImGui::SameLine();
    char row[400];
    std::snprintf(row, sizeof row, "%s\n%s%s%s", f.feature_name, f.package_name[0] ? f.package_name : f.package_id,
                  f.version[0] ? "  " : "", f.version);
    // Stores the provider index handed in by the caller, since the position in the list changes
    // with sorting and searching.
    if (ImGui::Selectable(lkt_ui_text(row), s->mods_selected_feature == index, 0, ImVec2(0, 44)))
        s->mods_selected_feature = index;
    ImGui::PopID();
    ImGui::PopID();
}

// Fetches the selected feature again rather than using the list's record, so a switch made in the
// list this frame is already seen here. A failed read or an invisible feature leads to the hint.
void draw_feature_detail(LauncherState* s, const LauncherTheme& th, bool any_visible) {
    const LauncherProviderTable* t = s->mods;
    ProviderFeatureRecord f{};
    if (!any_visible || !t->feature_get(t->context, s->mods_selected_feature, &f) ||
        !page_mods_is_feature_visible(t, &f)) {
        page_text_colored(th.text_dim, "Install or select a feature to configure it.");
        return;
    }
    page_text_colored(th.heading, f.feature_name);
    if (s->quick_mods_offered && t->quick_mods_set) {
        bool shown = f.show_in_quick_mods != 0;
        // The provider is called just on the frame the box changes, and a refusal is shown as an
        // error. The box is filled from the record again on the next frame.
        if (ImGui::Checkbox(lkt_ui_text("Show in Quick Mods"), &shown) &&
            !t->quick_mods_set(t->context, f.package_id, f.feature_id, shown ? 1 : 0))
            page_mods_show_error(s);
    }
    if (f.maturity == 1 || f.maturity == 2) {
        ImGui::SameLine();
        page_text_colored(maturity_colour(th, f.maturity), f.maturity == 1 ? "EXPERIMENTAL" : "DEVELOPER");
    }
    if (f.group[0]) {
        ImGui::SameLine();
        page_text_colored(th.text_dim, f.group);
    }
    char from[256];
    std::snprintf(from, sizeof from, "%s %s%s%s", "From", f.package_name[0] ? f.package_name : f.package_id,
                  f.version[0] ? " " : "", f.version);
    page_text_colored(th.text_dim, from);
    page_mods_draw_author_line(f.author, f.author_links, f.link_count, &th);
    if (f.source_url[0]) {
        page_text_colored(th.text_dim, "Source: ");
        ImGui::SameLine(0, 0);
        page_draw_link(text_or(f.source_label, "Project page"), f.source_url, th);
    }
    if (f.maturity == 1 || f.maturity == 2) {
        page_text_wrapped_colored(maturity_colour(th, f.maturity), f.maturity == 1 ? kExperimentalText : kDeveloperText);
        ImGui::Spacing();
    }
    if (f.description[0]) {
        page_text_wrapped(f.description);
        ImGui::Spacing();
    }
    if (f.adds_camera_controls) {
        ImGui::Separator();
        ImGui::Spacing();
        page_text_colored(th.accent, "3D camera controls");
        page_text_wrapped(f.enabled ? "This mod adds live camera input. Review the current right-stick and keyboard "
                                      "bindings before playing."
                                    : "Enable this feature to expose its camera bindings on the Controller page.");
        if (f.enabled && page_button("Review Camera Bindings")) model_open_controller_page(s, 0);
        ImGui::Spacing();
    }
    page_mods_draw_resources(s, &th, &f);
    page_mods_draw_validation(s, &th, &f);
    page_mods_draw_feature_options(s, &th, &f);
}

}  // namespace

void page_mods_draw_features(LauncherState* s, const LauncherTheme* theme) {
    if (!s || !page_mods_has_feature_ops(s->mods)) return;
    const LauncherTheme& th = theme ? *theme : theme_current();
    const LauncherProviderTable* t = s->mods;

    char install[96];
    std::snprintf(install, sizeof install, "Install %s", text_or(t->package_extension, ".tamselmod"));
    page_mods_install_button(s, install);
    ImGui::SameLine();
    // Handled before the records are read below, so the list drawn in this frame already shows the
    // result.
    if (page_button("Disable all")) page_mods_disable_all(s);
    if (ImGui::IsItemHovered()) page_tooltip("Disable every installed mod feature");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", lkt_ui_text("Search features, groups, packages..."), s->mods_search,
                             sizeof s->mods_search);
    if (s->page_status[0]) page_text_wrapped_colored(th.warn, s->page_status);
    ImGui::Spacing();

    int count = t->feature_count(t->context);
    // Brings a stale selection back into range, for example 7 with a count of 5 becomes 4.
    if (count <= 0) s->mods_selected_feature = 0;
    else if (s->mods_selected_feature >= count) s->mods_selected_feature = count - 1;
    else if (s->mods_selected_feature < 0) s->mods_selected_feature = 0;

    // Sized once, before the loop, because the entries in kept point into this vector; growing it
    // later would leave those pointers dangling.
    std::vector<ProviderFeatureRecord> records(count > 0 ? (size_t)count : 0);
    std::vector<ModFeatureEntry> kept;
    int first_visible = -1, visible = 0;
    bool selected_visible = false;
    for (int i = 0; i < count; ++i) {
        ProviderFeatureRecord& f = records[(size_t)i];
        if (!t->feature_get(t->context, i, &f) || !page_mods_is_feature_visible(t, &f)) continue;
        if (first_visible < 0) first_visible = i;
        if (i == s->mods_selected_feature) selected_visible = true;
        ++visible;
        if (page_mods_feature_matches(s->mods_search, &f)) kept.push_back({&f, i});
    }
    std::stable_sort(kept.begin(), kept.end(), page_mods_feature_less);
    // Moves the selection only when it is no longer visible: to the first match in sorted order,
    // or to the first visible feature when the search matches none. A visible selection that the
    // search filters out stays selected.
    if (!selected_visible && visible > 0) s->mods_selected_feature = kept.empty() ? first_visible : kept[0].index;

    ImGui::BeginChild("##mod_feature_list", ImVec2(330, page_mods_pane_height()), true);
    const bool searching = s->mods_search[0] != '\0';
    // Each round draws one run of entries with the same group, from k up to end. Entry k equals
    // its own group, so end is at least k + 1 and the loop advances.
    for (size_t k = 0; k < kept.size();) {
        const char* group = kept[k].record->group;
        size_t end = k;
        while (end < kept.size() && std::strcmp(kept[end].record->group, group) == 0) ++end;
        // ImGui displays the part before "###" and builds the id from the rest. The group-less
        // section so gets a different id from a group that is really called "General".
        const std::string header =
            page_format("%s###%s", group[0] ? group : "General", group[0] ? group : "##general");
        // Set on each frame while a search is typed, so matches in collapsed groups show and a
        // header closed by hand opens again.
        if (searching) ImGui::SetNextItemOpen(true);
        lkt_ui_text(group[0] ? group : "General");
        if (ImGui::CollapsingHeader(header.c_str(), ImGuiTreeNodeFlags_DefaultOpen))
            for (size_t e = k; e < end; ++e) draw_feature_row(s, th, *kept[e].record, kept[e].index);
        k = end;
    }
    if (kept.empty())
        page_text_colored(th.text_dim, visible > 0 ? "No matching features." : "No mod features installed.");
    ImGui::EndChild();

    ImGui::SameLine();
    ImGui::BeginChild("##mod_feature_detail", ImVec2(0, page_mods_pane_height()), true);
    draw_feature_detail(s, th, visible > 0);
    ImGui::EndChild();
}

// Without a provider just the patch panel can appear. With one, failed packages come first, then
// the view chosen by mods_view, where values other than 1 mean the feature view.
void page_draw_mods(LauncherState* s, const LauncherTheme* theme) {
    if (!s) return;
    const LauncherTheme& th = theme ? *theme : theme_current();
    if (!s->mods) {
        if (s->rom_patch_offered) page_draw_rom_patch_panel(s, &th);
        return;
    }
    if (s->rom_patch_offered) {
        page_draw_rom_patch_panel(s, &th);
        ImGui::Dummy(ImVec2(0, 8));
    }
    draw_failed_packages(s, th);
    if (page_mods_has_feature_ops(s->mods)) {
        int view = s->mods_view == 1 ? 1 : 0;
        if (ImGui::RadioButton(lkt_ui_text("Features"), view == 0)) s->mods_view = 0;
        ImGui::SameLine();
        if (ImGui::RadioButton(lkt_ui_text("Installed packages"), view == 1)) s->mods_view = 1;
        ImGui::Spacing();
    } else {
        // Stored in the state, so the branch below takes the package view without the feature
        // operations it lacks.
        s->mods_view = 1;
    }
    if (s->mods_view == 1) page_mods_draw_packages(s, &th);
    else page_mods_draw_features(s, &th);
}

// Asks for fewer provider calls than the feature view, as it needs no options: counting, reading
// and enabling are enough. The heading is drawn even when these are missing.
void page_draw_quick_mods(LauncherState* s, const LauncherTheme* theme) {
    if (!s || !s->quick_mods_offered) return;
    const LauncherTheme& th = theme ? *theme : theme_current();
    (void)th;
    theme_section_header("Quick Mods");
    const LauncherProviderTable* t = s->mods;
    if (!t || !t->feature_count || !t->feature_get || !t->feature_enable) return;
    int count = t->feature_count(t->context);
    // Fixed in size before the loop for the same reason as in page_mods_draw_features: entries
    // hold pointers into it.
    std::vector<ProviderFeatureRecord> records(count > 0 ? (size_t)count : 0);
    std::vector<ModFeatureEntry> entries;
    for (int i = 0; i < count; ++i) {
        ProviderFeatureRecord& f = records[(size_t)i];
        if (t->feature_get(t->context, i, &f) && f.show_in_quick_mods && page_mods_is_feature_visible(t, &f))
            entries.push_back({&f, i});
    }
    std::stable_sort(entries.begin(), entries.end(), page_mods_feature_less);
    ImGui::BeginChild("##quick_mod_list", ImVec2(0, 0), false);
    // Kept in a constant so that BeginDisabled and EndDisabled stay paired even if a toggle inside
    // the loop changes the answer.
    const bool allowed = model_mods_allowed(s);
    if (!allowed) ImGui::BeginDisabled();
    for (const ModFeatureEntry& e : entries) {
        const ProviderFeatureRecord& f = *e.record;
        ImGui::PushID(f.package_id);
        ImGui::PushID(f.feature_id);
        bool on = f.enabled != 0;
        bool changed = ImGui::Checkbox("##enabled", &on);
        // Must be read before the label is drawn, because ImGui answers for the last item; the
        // label's own hover is added further down.
        bool hovered = ImGui::IsItemHovered();
        ImGui::SameLine();
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(lkt_ui_text(f.feature_name));
        ImGui::PopTextWrapPos();
        // Makes the label work like the box. The click flips the value shown by the checkbox, and
        // both ways meet in the single toggle call below.
        if (ImGui::IsItemClicked()) {
            on = !on;
            changed = true;
        }
        hovered = hovered || ImGui::IsItemHovered();
        if (changed) page_mods_toggle_feature(s, &f, on ? 1 : 0);
        if (hovered) {
            // The feature's own warning comes before the general status message, which is often
            // the result of the last action.
            if (f.needs_attention && f.status[0]) page_tooltip(f.status, 420.0f);
            else if (s->page_status[0]) page_tooltip(s->page_status, 420.0f);
        }
        ImGui::PopID();
        ImGui::PopID();
    }
    if (!allowed) ImGui::EndDisabled();
    ImGui::EndChild();
}
