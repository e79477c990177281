#include "launcher/pages/mod_files.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/launcher.h"
#include "launcher/core/state.h"
#include "launcher/core/widgets.h"
#include "launcher/pages/file_url.h"
#include "launcher/pages/links.h"
#include "launcher/pages/page_kit.h"
#include "launcher/pages/page_pick.h"
#include "launcher/pages/play_commit.h"
#include "mods/provider.h"

namespace {

bool has_resource_ops(const LauncherProviderTable* t) {
    return t && t->feature_resource_count && t->feature_resource_get && t->feature_resource_set_path;
}

std::vector<std::string> split_patterns(const char* list) {
    std::vector<std::string> out;
    std::string item;
    for (const char* p = list ? list : "";; ++p) {
        if (*p == ',' || *p == '\0') {
            if (!item.empty()) out.push_back(item);
            item.clear();
            if (!*p) break;
        } else {
            item += *p;
        }
    }
    return out;
}

const char* last_element(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    return base;
}

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

void open_folder(LauncherState* s, const ProviderResourceRecord& r) {
    std::string url, error;
    char status[256];
    if (!lkt_folder_url(r.path, &url, &error)) {
        std::snprintf(status, sizeof status, "Could not open folder: %s", error.c_str());
        lkt_copy(s->page_status, status);
        return;
    }
    char opener_error[256];
    if (lkt_open_url(url.c_str(), opener_error, sizeof opener_error)) {
        std::snprintf(status, sizeof status, "%s opened.", r.label);
    } else {
        lkt_copy(status, page_format("Could not open folder: %s",
                                     opener_error[0] ? opener_error : "The system folder opener failed.")
                             .c_str());
    }
    lkt_copy(s->page_status, status);
}

}  // namespace

bool page_mods_resource_is_folder(const ProviderResourceRecord* r) {
    return r && (std::strcmp(r->kind, "directory") == 0 || std::strcmp(r->kind, "folder") == 0);
}

void page_mods_pick_resource(LauncherState* s, const char* package_id, const char* feature_id,
                             const ProviderResourceRecord* r, ModResourceDone done) {
    if (!s || !r) return;
    const LauncherProviderTable* t = s->mods;
    if (!t || !t->feature_resource_set_path) return;
    std::string package = package_id ? package_id : "", feature = feature_id ? feature_id : "";
    std::string resource = r->resource_id, label = r->label;
    auto on_done = [s, t, package, feature, resource, label, done](const char* path) {
        bool accepted = false;
        if (path) {
            if (t->feature_resource_set_path(t->context, package.c_str(), feature.c_str(), resource.c_str(), path)) {
                char status[256];
                std::snprintf(status, sizeof status, "%s verified. Changes apply on PLAY.", label.c_str());
                lkt_copy(s->page_status, status);
                accepted = true;
            } else {
                page_mods_show_error(s);
            }
        }
        if (done) done(path, accepted);
    };
    if (page_mods_resource_is_folder(r)) page_pick_folder(s, r->label, on_done);
    else page_pick_file(s, r->label, split_patterns(r->extensions), r->filter_description, on_done);
}

void page_mods_pick_missing_resources(LauncherState* s, const char* package_id, const char* feature_id, int start) {
    if (!s) return;
    const LauncherProviderTable* t = s->mods;
    if (!has_resource_ops(t)) return;
    std::string package = package_id ? package_id : "", feature = feature_id ? feature_id : "";
    int count = t->feature_resource_count(t->context, package.c_str(), feature.c_str());
    for (int i = start < 0 ? 0 : start; i < count; ++i) {
        ProviderResourceRecord r{};
        if (!t->feature_resource_get(t->context, package.c_str(), feature.c_str(), i, &r)) continue;
        if (!r.required || r.path[0]) continue;
        std::string label = r.label;
        page_mods_pick_resource(s, package.c_str(), feature.c_str(), &r,
                                [s, package, feature, label, i](const char* path, bool accepted) {
                                    if (accepted) {
                                        page_mods_pick_missing_resources(s, package.c_str(), feature.c_str(), i + 1);
                                    } else if (!path) {
                                        char status[256];
                                        std::snprintf(status, sizeof status,
                                                      "%s not selected. Select it under Files before PLAY.",
                                                      label.c_str());
                                        lkt_copy(s->page_status, status);
                                    }
                                });
        return;
    }
}

void page_mods_draw_resources(LauncherState* s, const LauncherTheme* theme, const ProviderFeatureRecord* f) {
    if (!s || !f || !has_resource_ops(s->mods)) return;
    const LauncherTheme& th = theme ? *theme : theme_current();
    const LauncherProviderTable* t = s->mods;
    int count = t->feature_resource_count(t->context, f->package_id, f->feature_id);
    if (count <= 0) return;
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    page_text_colored(th.accent, "Files");
    for (int i = 0; i < count; ++i) {
        ProviderResourceRecord r{};
        if (!t->feature_resource_get(t->context, f->package_id, f->feature_id, i, &r)) continue;
        ImGui::PushID(r.resource_id);
        char line[300];
        if (r.required) lkt_copy(line, r.label);
        else std::snprintf(line, sizeof line, "%s %s", r.label, "(optional)");
        page_text(line);
        if (r.description[0]) page_text_wrapped(r.description);

        const bool hd_pack = std::strcmp(r.filter_description, "HD texture pack") == 0;
        const char* status = r.status[0] ? r.status : "Not selected";
        ThemeColor colour = th.text_dim;
        if (r.ok) colour = hd_pack ? ThemeColor{0.25f, 0.8f, 0.35f, 1.0f} : th.heading;
        else if (starts_with(status, "Not installed") || starts_with(status, "No texture pack installed"))
            colour = th.text_dim;
        else if (r.required || r.path[0]) colour = th.warn;
        page_text_wrapped_colored(colour, status);

        if (r.path[0]) {
            page_text_colored(th.text_dim, last_element(r.path));
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.path);
        }
        const bool folder = page_mods_resource_is_folder(&r);
        const char* pick = hd_pack       ? "Select Texture Pack Folder"
                           : r.path[0]   ? (folder ? "Change folder" : "Change file")
                                         : (folder ? "Select folder" : "Select file");
        if (page_button(pick)) page_mods_pick_resource(s, f->package_id, f->feature_id, &r, nullptr);
        if (!r.required && r.path[0]) {
            ImGui::SameLine();
            if (page_button("Clear selection")) {
                if (t->feature_resource_set_path(t->context, f->package_id, f->feature_id, r.resource_id, "")) {
                    char text[256];
                    std::snprintf(text, sizeof text, "%s selection cleared. Changes apply on PLAY.", r.label);
                    lkt_copy(s->page_status, text);
                } else {
                    page_mods_show_error(s);
                }
            }
        }
        if (folder && r.path[0]) {
            ImGui::SameLine();
            if (page_button("Open folder")) open_folder(s, r);
        }
        ImGui::Spacing();
        ImGui::PopID();
    }
}
