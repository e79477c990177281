#include "netplay/lobby_mods.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/hooks.h"
#include "launcher/core/launcher.h"
#include "mods/manifest.h"
#include "netplay/page_kit.h"

namespace {

std::vector<std::string> g_last_keys;  // the missing list last seen by "Mod files needed"
bool g_files_request = false;
std::string g_confirmed_plan;          // the plan the player allowed downloads for
bool g_confirm_open = false;
int g_pending_download = -2;           // -2 none, -1 all, else the entry

void split(const char* text, char sep, std::vector<std::string>* out) {
    std::string item;
    for (const char* c = text ? text : ""; ; ++c) {
        if (*c == sep || *c == '\0') {
            if (!item.empty()) out->push_back(item);
            item.clear();
            if (*c == '\0') break;
        } else {
            item += *c;
        }
    }
}

const LauncherProviderTable* mods_of(LauncherState* s) { return s ? s->mods : nullptr; }

bool resources_ops(const LauncherProviderTable* m) { return m && m->feature_resource_count && m->feature_resource_get; }

// Plan ids come from the host: only ids that pass the package id rule are
// looked up or downloaded.
bool plan_id_ok(const char* id) { return id && is_valid_mod_id(id); }

bool package_visible(LauncherState* s, const char* package) {
    LauncherHooks* h = lkt_hooks();
    return !h->page_mods_is_package_visible || h->page_mods_is_package_visible(s, package);
}

bool feature_visible(LauncherState* s, const ProviderFeatureRecord* f) {
    LauncherHooks* h = lkt_hooks();
    if (h->page_mods_is_feature_visible) return h->page_mods_is_feature_visible(s, f);
    return !f->hidden;
}

bool file_browser_open(LauncherState* s) {
    LauncherHooks* h = lkt_hooks();
    return h->file_browser_is_open && h->file_browser_is_open(s);
}

void set_page_status(LauncherState* s, const char* text) { lkt_copy(s->page_status, text ? text : ""); }

void start_download(LauncherState* s, int entry) {
    const NetplayOps* ops = s->netplay_ops;
    if (entry < 0) {
        if (netplay_call<&NetplayOps::mod_download_all>(ops, -1) != 0)
            set_page_status(s, lkt_ui_text("The download did not start. Leave and re-join to be offered these mods, "
                                           "or install them yourself."));
        else
            s->page_status[0] = '\0';
        return;
    }
    LobbyModPlanEntry e;
    if (!netplay_mod_plan_get(ops, entry, &e)) return;
    const int rc = netplay_call<&NetplayOps::mod_download_entry>(ops, -1, entry);
    char line[256];
    if (rc == -2) {
        netplay_format(line, sizeof line, lkt_ui_text("Already downloading — let it finish, then get %s."), e.name);
        set_page_status(s, line);
    } else if (rc != 0) {
        netplay_format(line, sizeof line, lkt_ui_text("Could not start the download for %s."), e.name);
        set_page_status(s, line);
    } else {
        s->page_status[0] = '\0';
    }
}

void draw_download_confirm(LauncherState* s, const LauncherTheme& t) {
    const char* title = "Download mods from the host?";
    if (g_confirm_open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const NetplayOps* ops = s->netplay_ops;
    char host[64] = {};
    const int count = netplay_call<&NetplayOps::member_count>(ops, 0);
    for (int i = 0; i < count; ++i) {
        LobbyMember m;
        if (netplay_member_get(ops, i, &m) && m.is_host) {
            lkt_copy(host, m.name);
            break;
        }
    }
    netplay_textf(t.text, "The host %s offers these mods:", host[0] ? host : lkt_ui_text("of this lobby"));
    const int n = netplay_call<&NetplayOps::mod_plan_count>(ops, 0);
    for (int i = 0; i < n; ++i) {
        LobbyModPlanEntry e;
        if (!netplay_mod_plan_get(ops, i, &e) || e.installed) continue;
        if (g_pending_download >= 0 && g_pending_download != i) continue;
        if (!plan_id_ok(e.package)) continue;
        netplay_textf(t.text, "  %s %s", e.package, e.version);
    }
    netplay_text_wrapped(t.warn,
                         "Downloading runs the host's code on your machine — only accept mods from a host you trust. "
                         "Nothing here can check these files before they arrive.",
                         460);
    if (netplay_button("Download", 140)) {
        netplay_confirm_downloads(s);
        const int which = g_pending_download;
        g_pending_download = -2;
        g_confirm_open = false;
        ImGui::CloseCurrentPopup();
        if (which >= -1) start_download(s, which);
    }
    ImGui::SameLine();
    if (netplay_button("Cancel", 120)) {
        g_pending_download = -2;
        g_confirm_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace

void netplay_lobby_mods_reset() {
    g_last_keys.clear();
    g_files_request = false;
    g_confirmed_plan.clear();
    g_confirm_open = false;
    g_pending_download = -2;
}

void netplay_collect_missing_resources(LauncherState* s, const LobbyModPlanEntry& entry, const char* feature,
                                       std::vector<MissingResource>* out) {
    const LauncherProviderTable* m = mods_of(s);
    if (!resources_ops(m) || !feature || !feature[0] || !plan_id_ok(entry.package)) return;
    const int count = m->feature_resource_count(m->context, entry.package, feature);
    for (int i = 0; i < count; ++i) {
        ProviderResourceRecord r{};
        if (!m->feature_resource_get(m->context, entry.package, feature, i, &r)) continue;
        r.label[sizeof r.label - 1] = r.resource_id[sizeof r.resource_id - 1] = '\0';
        r.description[sizeof r.description - 1] = r.path[sizeof r.path - 1] = '\0';
        r.status[sizeof r.status - 1] = '\0';
        if (!r.required || r.ok) continue;
        const bool listed = std::any_of(out->begin(), out->end(), [&](const MissingResource& x) {
            return std::strcmp(x.resource.label, r.label) == 0;
        });
        if (listed) continue;
        out->push_back(MissingResource{entry.package, feature, entry.name, r});
    }
}

std::vector<MissingResource> netplay_collect_plan_missing_files(LauncherState* s) {
    std::vector<MissingResource> out;
    if (!netplay_ready(s)) return out;
    const NetplayOps* ops = s->netplay_ops;
    if (!ops->mod_plan_count || !ops->mod_plan_get || !resources_ops(mods_of(s))) return out;
    const int n = ops->mod_plan_count(ops->user);
    for (int i = 0; i < n; ++i) {
        LobbyModPlanEntry e;
        if (!netplay_mod_plan_get(ops, i, &e) || !e.installed) continue;
        std::vector<std::string> features;
        split(e.features, ',', &features);
        for (const std::string& f : features) netplay_collect_missing_resources(s, e, f.c_str(), &out);
    }
    return out;
}

void netplay_collect_resource_names(LauncherState* s, const char* package, const char* feature,
                                    std::vector<std::string>* labels) {
    const LauncherProviderTable* m = mods_of(s);
    std::vector<std::string> found;
    if (resources_ops(m) && plan_id_ok(package)) {
        const int count = m->feature_resource_count(m->context, package, feature);
        for (int i = 0; i < count; ++i) {
            ProviderResourceRecord r{};
            if (!m->feature_resource_get(m->context, package, feature, i, &r)) continue;
            r.label[sizeof r.label - 1] = '\0';
            if (r.required) found.push_back(r.label[0] ? r.label : r.resource_id);
        }
    }
    if (found.empty()) found.push_back(feature);
    for (const std::string& label : found)
        if (std::find(labels->begin(), labels->end(), label) == labels->end()) labels->push_back(label);
}

void netplay_needed_files_text(LauncherState* s, const char* needed_files, char* out, size_t size) {
    std::vector<std::string> items, labels;
    split(needed_files, ';', &items);
    for (const std::string& item : items) {
        const size_t slash = item.find('/');
        if (slash == std::string::npos) continue;
        const std::string package = item.substr(0, slash), feature = item.substr(slash + 1);
        if (feature.empty()) continue;
        netplay_collect_resource_names(s, package.c_str(), feature.c_str(), &labels);
    }
    std::string joined;
    for (const std::string& label : labels) {
        if (!joined.empty()) joined += ", ";
        joined += label;
    }
    lkt_copy(out, size, joined.c_str());
}

std::vector<std::string> netplay_missing_keys(const std::vector<MissingResource>& list) {
    std::vector<std::string> keys;
    for (const MissingResource& r : list) keys.push_back(r.package + "/" + r.feature + "/" + r.resource.resource_id);
    return keys;
}

std::string netplay_plan_signature(LauncherState* s) {
    std::string sig;
    if (!netplay_ready(s)) return sig;
    const int n = netplay_call<&NetplayOps::mod_plan_count>(s->netplay_ops, 0);
    for (int i = 0; i < n; ++i) {
        LobbyModPlanEntry e;
        if (!netplay_mod_plan_get(s->netplay_ops, i, &e)) continue;
        sig += e.package;
        sig += '@';
        sig += e.version;
        sig += '\n';
    }
    return sig;
}

bool netplay_downloads_confirmed(LauncherState* s) {
    return !g_confirmed_plan.empty() && g_confirmed_plan == netplay_plan_signature(s);
}

void netplay_confirm_downloads(LauncherState* s) { g_confirmed_plan = netplay_plan_signature(s); }

bool netplay_request_download(LauncherState* s, int entry) {
    if (!netplay_ready(s)) return false;
    if (entry >= 0) {
        LobbyModPlanEntry e;
        if (!netplay_mod_plan_get(s->netplay_ops, entry, &e) || !plan_id_ok(e.package)) {
            set_page_status(s, lkt_ui_text("That mod's id cannot be used; it is not downloaded."));
            return false;
        }
    }
    if (!netplay_downloads_confirmed(s)) {
        g_pending_download = entry < 0 ? -1 : entry;
        g_confirm_open = true;
        return false;
    }
    start_download(s, entry < 0 ? -1 : entry);
    return true;
}

bool netplay_download_icon_button(const char* id, float size, bool enabled, const LauncherTheme& t,
                                  const char* tooltip) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    bool clicked = false, hovered = false;
    if (enabled) {
        clicked = ImGui::InvisibleButton(id, ImVec2(size, size));
        hovered = ImGui::IsItemHovered();
    } else {
        ImGui::Dummy(ImVec2(size, size));
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ThemeColor& a = t.accent;
    if (hovered && enabled)
        dl->AddRectFilled(min, ImVec2(min.x + size, min.y + size), ImGui::GetColorU32(ImVec4(a.r, a.g, a.b, 0.14f)),
                          0.2f * size);
    const ThemeColor& c = enabled ? t.accent : t.text_dim;
    const ImU32 col = ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, enabled ? c.a : 0.45f));
    const float w = std::max(0.09f * size, 1.0f);
    const float cx = min.x + size / 2;
    dl->AddLine(ImVec2(cx, min.y + 0.18f * size), ImVec2(cx, min.y + 0.62f * size), col, w);
    dl->AddLine(ImVec2(cx - 0.24f * size, min.y + 0.42f * size), ImVec2(cx, min.y + 0.66f * size), col, w);
    dl->AddLine(ImVec2(cx + 0.24f * size, min.y + 0.42f * size), ImVec2(cx, min.y + 0.66f * size), col, w);
    const float ty = min.y + 0.82f * size, tx0 = min.x + 0.2f * size, tx1 = min.x + 0.8f * size;
    dl->AddLine(ImVec2(tx0, ty - 0.12f * size), ImVec2(tx0, ty), col, w);
    dl->AddLine(ImVec2(tx0, ty), ImVec2(tx1, ty), col, w);
    dl->AddLine(ImVec2(tx1, ty), ImVec2(tx1, ty - 0.12f * size), col, w);
    if (tooltip && tooltip[0] && ImGui::IsMouseHoveringRect(min, ImVec2(min.x + size, min.y + size)))
        ImGui::SetTooltip("%s", lkt_ui_text(tooltip));
    return clicked && enabled;
}

static void draw_host_mods(LauncherState* s, const LauncherTheme& t) {
    const LauncherProviderTable* m = s->mods;
    netplay_text(t.text_dim, "Everyone in this lobby runs the mods you pick here.");
    ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), true);
    const int count = m->feature_count ? m->feature_count(m->context) : 0;
    int listed = 0, visible = 0;
    for (int i = 0; i < count; ++i) {
        ProviderFeatureRecord f{};
        if (!m->feature_get || !m->feature_get(m->context, i, &f)) continue;
        f.feature_id[sizeof f.feature_id - 1] = f.package_id[sizeof f.package_id - 1] = '\0';
        if (!feature_visible(s, &f)) continue;
        ++visible;
        ++listed;
        ImGui::PushID(i);
        bool enabled = f.enabled != 0;
        if (ImGui::Checkbox("##en", &enabled) && m->feature_enable) {
            if (m->feature_enable(m->context, f.package_id, f.feature_id, enabled ? 1 : 0)) {
                netplay_call<&NetplayOps::mod_plan_changed>(s->netplay_ops, 0);
                LauncherHooks* h = lkt_hooks();
                if (enabled && h->page_mods_pick_missing_resources)
                    h->page_mods_pick_missing_resources(s, f.package_id, f.feature_id);
            } else {
                const char* error = m->error ? m->error(m->context) : nullptr;
                set_page_status(s, error && error[0] ? error : lkt_ui_text("The mod operation failed."));
            }
        }
        ImGui::SameLine();
        if (f.needs_attention) {
            netplay_text(t.warn, "!");
            netplay_item_tooltip(f.status);
            ImGui::SameLine();
        }
        netplay_text(t.text, f.feature_name[0] ? f.feature_name : f.feature_id);
        ImGui::SameLine();
        netplay_textf(t.text_dim, "(%s %s)", f.package_name[0] ? f.package_name : f.package_id, f.version);
        if (f.enabled && f.option_count > 0 && lkt_hooks()->page_draw_feature_options) {
            ImGui::Indent(24);
            lkt_hooks()->page_draw_feature_options(s, &t, &f);
            ImGui::Unindent(24);
        }
        ImGui::Separator();
        ImGui::PopID();
    }
    if (listed == 0)
        netplay_text(t.text_dim, visible > 0 ? "No mods enabled — vanilla match." : "No mod features installed.");
    ImGui::EndChild();
}

static void draw_guest_mods(LauncherState* s, const LauncherTheme& t) {
    const NetplayOps* ops = s->netplay_ops;
    netplay_text_wrapped(t.text, "The host picks this lobby's mods. You will run this set when the match starts.", 520);
    const int n = netplay_call<&NetplayOps::mod_plan_count>(ops, 0);
    const int unavailable = netplay_call<&NetplayOps::mod_plan_unavailable>(ops, 0);
    const int progress = netplay_call<&NetplayOps::mod_download_progress>(ops, -1);
    const bool downloadable = netplay_call<&NetplayOps::mod_download_supported>(ops, 1) != 0;
    bool other_image = false;
    // The list gives up height in a short window so that the buttons below
    // it stay on screen.
    const float room = ImGui::GetMainViewport()->Size.y - 360.0f;
    ImGui::BeginChild("##lobby_plan_list", ImVec2(520, std::clamp(room, 120.0f, 260.0f)), true);
    for (int i = 0; i < n; ++i) {
        LobbyModPlanEntry e;
        if (!netplay_mod_plan_get(ops, i, &e)) continue;
        if (!e.installed && std::strstr(e.local_status, "image")) other_image = true;
        if (e.installed && !package_visible(s, e.package)) continue;
        ImGui::PushID(i);
        const int rc = netplay_call<&NetplayOps::mod_download_entry_progress>(ops, -1, i);
        const bool downloading = rc >= 0 && rc <= 99;
        if (e.installed)
            netplay_text(t.ok, "OK");
        else
            netplay_text(t.warn, "--");
        ImGui::SameLine();
        netplay_text(t.text, e.name);
        ImGui::SameLine();
        const char* status = rc == -2 ? lkt_ui_text("download failed")
                             : e.local_status[0] ? e.local_status
                             : e.installed        ? ""
                                                  : lkt_ui_text("not installed");
        char line[320];
        netplay_format(line, sizeof line, "%s%s%s%s", e.version, status[0] ? "  — " : "", status,
                       e.built_in ? lkt_ui_text("  [built-in]") : "");
        netplay_text(t.text_dim, line);
        const float box = ImGui::GetTextLineHeight() + 4;
        ImGui::SameLine(std::max(0.0f, ImGui::GetWindowContentRegionMax().x - box));
        if (downloading) {
            ImGui::ProgressBar(rc / 100.0f, ImVec2(box, box), "");
            char tip[64];
            netplay_format(tip, sizeof tip, lkt_ui_text("Downloading… %d%%"), rc);
            netplay_item_tooltip(tip);
        } else {
            char tip[320];
            if (!downloadable)
                netplay_format(tip, sizeof tip, lkt_ui_text("%s %s cannot be downloaded from the host in this build"),
                               e.name, e.version);
            else if (e.installed)
                netplay_format(tip, sizeof tip,
                               lkt_ui_text("Get %s %s from the host again (replaces your copy — use this if the mod "
                                           "is not working)"),
                               e.name, e.version);
            else
                netplay_format(tip, sizeof tip, lkt_ui_text("Download %s %s from the host"), e.name, e.version);
            if (netplay_download_icon_button("##get", box, downloadable, t, tip)) netplay_request_download(s, i);
        }
        if (e.host_runs[0]) {
            std::vector<std::string> lines;
            split(e.host_runs, '\n', &lines);
            ImGui::Indent(24);
            for (const std::string& l : lines) {
                char text[256];
                netplay_format(text, sizeof text, lkt_ui_text("host runs: %s"), l.c_str());
                netplay_text_wrapped(t.text_dim, text, 460);
            }
            ImGui::Unindent(24);
        }
        ImGui::Separator();
        ImGui::PopID();
    }
    if (n <= 0) netplay_text(t.text_dim, "The host has not enabled any mods — vanilla match.");
    ImGui::EndChild();
    if (unavailable > 0) {
        netplay_textf(t.warn, "%d mod(s) unavailable. The match cannot start until they are.", unavailable);
        if (other_image)
            netplay_text_wrapped(t.warn,
                                 "One or more mods target a different dump of this game than yours. Downloading will "
                                 "not help — the host and you need the same disc image.",
                                 520);
        if (downloadable) {
            char text[400];
            netplay_format(text, sizeof text,
                           lkt_ui_text("Download All fetches the %d missing mod(s) one after another; the arrow beside "
                                       "a row fetches just that one. Downloading runs the host's code on your machine "
                                       "— only accept mods from a host you trust."),
                           unavailable);
            netplay_text_wrapped(t.text_dim, text, 520);
            if (progress < 0 || progress > 99) {
                if (netplay_button(unavailable > 1 ? "Download All" : "Download", 200)) netplay_request_download(s, -1);
            } else {
                ImGui::ProgressBar(progress / 100.0f, ImVec2(320, 0));
                ImGui::SameLine();
                if (netplay_button("Cancel", 100, 0, "##dl_cancel")) netplay_notify<&NetplayOps::mod_downloads_cancel>(ops);
            }
        } else {
            netplay_text_wrapped(t.text_dim,
                                 "This build cannot download mods from the host yet. Install them yourself to play. "
                                 "You can stay in the lobby — the match simply will not start until every player has "
                                 "them.",
                                 520);
        }
        char error[256];
        if (netplay_transfer_error(ops, error, sizeof error)) netplay_textf(t.warn, "Transfer failed: %s", error);
    } else if (n > 0) {
        netplay_text(t.ok, "You have every mod this lobby needs.");
    }
    draw_download_confirm(s, t);
}

void netplay_draw_lobby_mods_modal(LauncherState* s, const LauncherTheme& t, bool is_host) {
    if (!netplay_ready(s)) return;
    NetplayPageState& p = s->netplay;
    const char* title = "Lobby Mods";
    if (p.lobby_mods_open && s->mods && !file_browser_open(s) && !ImGui::IsPopupOpen(title)) {
        ImGui::OpenPopup(title);
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    }
    bool open = true;
    if (!ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        if (!open) p.lobby_mods_open = false;
        return;
    }
    if (!p.lobby_mods_open || !s->mods) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    if (is_host)
        draw_host_mods(s, t);
    else
        draw_guest_mods(s, t);
    if (s->page_status[0]) netplay_text_wrapped(t.warn, s->page_status, 520);
    if (netplay_button("Close", 120)) {
        p.lobby_mods_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void netplay_draw_mod_files_modal(LauncherState* s, const LauncherTheme& t, bool is_host) {
    if (!netplay_ready(s)) return;
    const std::vector<MissingResource> list = netplay_collect_plan_missing_files(s);
    const std::vector<std::string> keys = netplay_missing_keys(list);
    // The dialog comes back whenever a file is needed that was not needed
    // before; "Later" silences the same list.
    for (const std::string& k : keys)
        if (std::find(g_last_keys.begin(), g_last_keys.end(), k) == g_last_keys.end()) g_files_request = true;
    g_last_keys = keys;
    const char* title = "Mod files needed";
    if (list.empty()) g_files_request = false;
    if (!list.empty() && g_files_request && !file_browser_open(s) && !ImGui::IsPopupOpen(title)) {
        ImGui::OpenPopup(title);
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    }
    bool open = true;
    if (!ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        if (!open) g_files_request = false;
        return;
    }
    if (list.empty() || !g_files_request) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    netplay_text_wrapped(t.text,
                         is_host ? "Mods enabled for this lobby use files from your own copy of other games. Select "
                                   "them before you start the match."
                                 : "The host enabled mods that use files from your own copy of other games. Select them "
                                   "so the match can start.",
                         520);
    for (const MissingResource& r : list) {
        ImGui::PushID(r.package.c_str());
        ImGui::PushID(r.feature.c_str());
        ImGui::PushID(r.resource.resource_id);
        ImGui::Separator();
        netplay_text(t.text, r.resource.label);
        ImGui::SameLine();
        netplay_textf(t.text_dim, "(%s)", r.mod_name.c_str());
        if (r.resource.description[0]) netplay_text_wrapped(t.text, r.resource.description, 520);
        netplay_text(t.text_dim, r.resource.status[0] ? r.resource.status : lkt_ui_text("Not selected"));
        if (netplay_button(r.resource.path[0] ? "Change file" : "Select file", 0)) {
            LauncherHooks* h = lkt_hooks();
            if (h->page_mods_pick_resource)
                h->page_mods_pick_resource(s, r.package.c_str(), r.feature.c_str(), r.resource.resource_id);
        }
        ImGui::PopID();
        ImGui::PopID();
        ImGui::PopID();
    }
    ImGui::Separator();
    ImGui::Spacing();
    if (netplay_button("Later", 120)) {
        g_files_request = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}
