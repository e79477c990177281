/*
 * Draws the package list on the left and the selected package's details on the right, reading both
 * from the provider's function table on every frame. The list pass runs first and repairs
 * s->mods_selected_package, which is a provider index and not a row number, so the detail pane can
 * fetch the package by that index. Edits go to the provider at once, and a refused call ends in
 * page_mods_show_error. When the provider has the feature operations, the package switch and
 * option editors are left out, while version choice and removal stay.
 */
#include "launcher/pages/mod_packages.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/launcher.h"
#include "launcher/core/state.h"
#include "launcher/core/widgets.h"
#include "launcher/pages/links.h"
#include "launcher/pages/mod_options.h"
#include "launcher/pages/mods_page.h"
#include "launcher/pages/page_kit.h"
#include "launcher/pages/play_commit.h"
#include "mods/provider.h"

namespace {

// Folds ASCII letters alone, byte by byte, so the bytes of multi-byte UTF-8 characters pass
// through unchanged and the result does not depend on the locale.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Needs at least two installed versions to draw anything, since with one there is nothing to roll
// back to.
void draw_versions(LauncherState* s, const ProviderPackageRecord& p) {
    const LauncherProviderTable* t = s->mods;
    if (!t->version_count || !t->version_get || !t->select) return;
    int count = t->version_count(t->context, p.package_id);
    if (count <= 1) return;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(170);
    if (ImGui::BeginCombo("##mod_version", lkt_ui_text(p.version))) {
        for (int i = 0; i < count; ++i) {
            ProviderVersionRecord v{};
            if (!t->version_get(t->context, p.package_id, i, &v)) continue;
            ImGui::PushID(i);
            // Selectable is true on the frame of the click, so the && reaches select just then,
            // and the error is shown if that call refuses.
            if (ImGui::Selectable(lkt_ui_text(v.version), v.current != 0) &&
                !t->select(t->context, p.package_id, v.version))
                page_mods_show_error(s);
            if (v.current) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered()) page_tooltip("Select an installed version (rollback)");
}

void draw_remove(LauncherState* s, const ProviderPackageRecord& p) {
    const LauncherProviderTable* t = s->mods;
    if (!p.removable) return;
    ImGui::SameLine();
    if (page_button("Remove")) ImGui::OpenPopup("Remove mod package?");
    if (ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        char line[320];
        std::snprintf(line, sizeof line, "Remove %s %s from this installation?", p.name, p.version);
        page_text(line);
        if (page_button("Cancel", ImVec2(110, 0))) ImGui::CloseCurrentPopup();
        ImGui::SameLine();
        if (page_button("Remove##confirm", ImVec2(110, 0))) {
            // On success the selection steps back one, for example from 3 to 2, and stays at 0
            // when it is already there. The index may then name a package that is not visible; the
            // list pass of the next frame corrects that.
            if (t->remove && t->remove(t->context, p.package_id, p.version)) {
                if (s->mods_selected_package > 0) --s->mods_selected_package;
            } else {
                page_mods_show_error(s);
            }
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
}

// Walks the options in provider order and starts a heading whenever the group differs from that of
// the option drawn before. Groups are not sorted here, so the order A, B, A gives three headings.
void draw_package_options(LauncherState* s, const LauncherTheme& th, const ProviderPackageRecord& p) {
    const LauncherProviderTable* t = s->mods;
    if (!t->option_get) return;
    std::string group;
    for (int i = 0; i < p.option_count; ++i) {
        ProviderOptionRecord o{};
        if (!t->option_get(t->context, p.package_id, i, &o)) continue;
        if (s->mods_search[0]) {
            // Reuses the package matcher for one option: the label takes the place of the name,
            // and the option's description and group take the place of the description. The
            // package id and author stay in the copy, so a search that hits either of them keeps
            // all the options.
            ProviderPackageRecord probe = p;
            lkt_copy(probe.name, o.label);
            lkt_copy(probe.description, page_format("%s %s", o.description, o.group).c_str());
            if (!page_mods_package_matches(s->mods_search, &probe)) continue;
        }
        if (group != o.group) {
            group = o.group;
            ImGui::Spacing();
            page_text_colored(th.accent, group.empty() ? "General" : group.c_str());
            ImGui::Separator();
        }
        ImGui::PushID(o.option_id);
        o.read_only = 0;
        // Captures p and o by reference, so it must not outlive this pass of the loop. A provider
        // without choice_get gives false, which the editor reads as the end of the choices.
        ModChoiceFetch choices = [t, &p, &o](int index, ProviderChoiceRecord* out) {
            return t->choice_get && t->choice_get(t->context, p.package_id, o.option_id, index, out) != 0;
        };
        // Starts as the current text and is sent on when the editor reports a new value.
        std::string value = o.value;
        bool produced = page_mods_option_editor(&o, choices, &value);
        if (o.description[0] && ImGui::IsItemHovered()) page_tooltip(o.description, 420.0f);
        if (produced) {
            if (!t->set_option || !t->set_option(t->context, p.package_id, o.option_id, value.c_str()))
                page_mods_show_error(s);
            page_mods_recheck_bios(s);
        }
        ImGui::PopID();
    }
}

// Reads the package again by index and shows the hint if the read fails or the package is hidden,
// so an index left behind by a removal is harmless here.
void draw_detail(LauncherState* s, const LauncherTheme& th, bool feature_mode) {
    const LauncherProviderTable* t = s->mods;
    ProviderPackageRecord p{};
    if (!t->package_get(t->context, s->mods_selected_package, &p) || !page_mods_is_package_visible(t, p.package_id)) {
        page_text_colored(th.text_dim, "Install or select a package to configure it.");
        return;
    }
    page_text_colored(th.heading, p.name);
    ImGui::SameLine();
    page_text_colored(th.text_dim, p.version);
    page_mods_draw_author_line(p.author, p.author_links, p.link_count, &th);
    if (p.description[0]) page_text_wrapped(p.description);
    if (p.source_url[0]) {
        page_text_colored(th.text_dim, "Source: ");
        ImGui::SameLine(0, 0);
        page_draw_link(p.source_label[0] ? p.source_label : "Project page", p.source_url, th);
    }
    if (p.license[0]) {
        char line[96];
        std::snprintf(line, sizeof line, "License: %s", p.license);
        page_text_colored(th.text_dim, line);
    }
    ImGui::Spacing();
    if (!feature_mode) {
        bool on = p.enabled != 0;
        if (ImGui::Checkbox(lkt_ui_text("Enabled"), &on)) {
            if (!t->enable || !t->enable(t->context, p.package_id, on ? 1 : 0)) page_mods_show_error(s);
            page_mods_recheck_bios(s);
        }
    }
    draw_versions(s, p);
    draw_remove(s, p);
    ImGui::Separator();
    if (!feature_mode) draw_package_options(s, th, p);
}

}  // namespace

// An empty search is tested before the record, so it matches even a null package.
bool page_mods_package_matches(const char* search, const ProviderPackageRecord* p) {
    if (!search || !*search) return true;
    if (!p) return false;
    // The fields are joined with spaces, so a search may run across two of them: name "Map" with
    // id "core.map" is found by "map core".
    std::string hay = std::string(p->name) + " " + p->package_id + " " + p->author + " " + p->description;
    return lower(hay).find(lower(search)) != std::string::npos;
}

void page_mods_draw_packages(LauncherState* s, const LauncherTheme* theme) {
    if (!s || !s->mods || !s->mods->package_count || !s->mods->package_get) return;
    const LauncherTheme& th = theme ? *theme : theme_current();
    const LauncherProviderTable* t = s->mods;
    const bool feature_mode = page_mods_has_feature_ops(t);
    const char* ext = t->package_extension && *t->package_extension ? t->package_extension : ".tamselmod";

    char install[96];
    std::snprintf(install, sizeof install, "%s %s", "Install", ext);
    page_mods_install_button(s, install);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", lkt_ui_text("Search mods and options..."), s->mods_search,
                             sizeof s->mods_search);
    if (s->page_status[0]) {
        ImGui::SameLine();
        page_text_colored(th.warn, s->page_status);
    }
    ImGui::Spacing();

    ImGui::BeginChild("##mod_list", ImVec2(300, page_mods_pane_height()), true);
    int count = t->package_count(t->context);
    int first_visible = -1, drawn = 0;
    bool selected_visible = false;
    for (int j = 0; j < count; ++j) {
        ProviderPackageRecord p{};
        if (!t->package_get(t->context, j, &p) || !page_mods_is_package_visible(t, p.package_id)) continue;
        // Visibility is noted before the search filter, so typing a search that hides the selected
        // row does not move the selection, and the detail pane keeps showing that package.
        if (first_visible < 0) first_visible = j;
        if (j == s->mods_selected_package) selected_visible = true;
        if (!page_mods_package_matches(s->mods_search, &p)) continue;
        ImGui::PushID(j);
        char row[256];
        if (feature_mode) std::snprintf(row, sizeof row, "%s\n%s", p.name, p.version);
        else std::snprintf(row, sizeof row, "%s\n%s  %s", p.name, p.version, p.enabled ? "[enabled]" : "[disabled]");
        if (ImGui::Selectable(lkt_ui_text(row), j == s->mods_selected_package, 0, ImVec2(0, 52)))
            s->mods_selected_package = j;
        if (p.needs_attention) page_text_wrapped_colored(th.warn, p.status);
        ImGui::PopID();
        ++drawn;
    }
    if (drawn == 0) page_text_colored(th.text_dim, "No matching packages.");
    // Must come before draw_detail so that the pane shows the new selection in this same frame.
    // With no visible package the index is left alone and draw_detail prints its hint.
    if (!selected_visible && first_visible >= 0) s->mods_selected_package = first_visible;
    ImGui::EndChild();

    ImGui::SameLine();
    ImGui::BeginChild("##mod_detail", ImVec2(0, page_mods_pane_height()), true);
    draw_detail(s, th, feature_mode);
    ImGui::EndChild();
}
