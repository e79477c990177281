/*
 * Keeps a process-wide list of the GLSL files found below one folder and draws the settings row
 * that picks among them. Each draw refreshes the list if needed, then matches the stored shader
 * path against it to find the text to show. A listed choice goes to the model in the form
 * shader_presets_stored_path gives it, a browsed one as the picker returned it. The globals have
 * no lock, so scanning, drawing and changing the folder belong on one thread.
 */
#include "launcher/pages/shader_presets.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/core/helpers.h"
#include "launcher/core/launcher.h"
#include "launcher/core/model.h"
#include "launcher/core/theme.h"
#include "launcher/core/widgets.h"
#include "launcher/pages/file_url.h"
#include "launcher/pages/links.h"
#include "launcher/pages/page_kit.h"
#include "launcher/pages/page_pick.h"

namespace fs = std::filesystem;

namespace {

std::vector<ShaderPresetEntry> g_presets;
std::string g_folder;
bool g_folder_set = false;
// The row rescans when the list is opened, after Browse or Folder, and when
// the folder's own time stamp moves; a full walk every frame costs
// milliseconds with a few hundred presets.
bool g_scanned = false;
bool g_combo_was_open = false;
// Stays at the default time while the folder can't be read, so a folder missing from the start
// does not count as a change.
fs::file_time_type g_folder_time{};

// Answers true once per change, because it stores the new stamp before returning. A file added in
// a subfolder leaves the top folder's stamp alone; the scan on opening the list picks that up.
bool folder_moved() {
    std::error_code ec;
    const fs::file_time_type now = fs::last_write_time(shader_presets_folder(), ec);
    const fs::file_time_type seen = ec ? fs::file_time_type{} : now;
    if (seen == g_folder_time) return false;
    g_folder_time = seen;
    return true;
}

bool is_shader_extension(const fs::path& file) {
    std::string ext = file.extension().string();
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext == ".glsl" || ext == ".glslp";
}

std::string preset_name(const std::string& relative) {
    // The title helper keeps only the last path element; the folders belong
    // in the name too ("crt/crt-easy" -> "Crt Crt Easy").
    std::string flat = relative;
    std::replace(flat.begin(), flat.end(), '/', '_');
    return lkt_title_from_path(flat.c_str());
}

}  // namespace

const std::string& shader_presets_folder() {
    if (!g_folder_set) {
        g_folder = lkt_asset_path("assets/shaders");
        g_folder_set = true;
    }
    return g_folder;
}

// A null folder counts as set too, so it does not bring the default folder back.
void shader_presets_set_folder(const char* folder) {
    g_folder = folder ? folder : "";
    g_folder_set = true;
    g_presets.clear();
    g_scanned = false;
}

const std::vector<ShaderPresetEntry>& shader_presets() { return g_presets; }

// Marks the scan as done before anything can fail, so a missing folder gives an empty list once
// instead of another attempt on each frame. References into the old list are invalid afterwards.
void shader_presets_scan() {
    g_presets.clear();
    g_scanned = true;
    const fs::path folder = shader_presets_folder();
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec) || ec) return;
    const fs::path base = fs::canonical(folder, ec);
    if (ec) return;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        // Each entry has its own error code: an unreadable file is skipped, while an iterator
        // error in ec ends the loop and keeps what was found so far.
        std::error_code entry_ec;
        if (!it->is_regular_file(entry_ec) || entry_ec) continue;
        if (!is_shader_extension(it->path())) continue;
        const fs::path file = fs::canonical(it->path(), entry_ec);
        if (entry_ec) continue;
        const std::string relative = file.lexically_relative(base).generic_string();
        if (relative.empty() || lkt_path_has_hidden_part(relative.c_str())) continue;
        // The name comes from the resolved path, but the path kept is the one the walk met, before
        // links are resolved.
        g_presets.push_back({preset_name(relative), it->path().generic_string()});
    }
    std::sort(g_presets.begin(), g_presets.end(),
              [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) { return a.name < b.name; });
}

std::string shader_presets_stored_path(const LauncherState* state, const ShaderPresetEntry& preset) {
    std::error_code ec;
    const fs::path file = fs::canonical(preset.path, ec);
    if (ec) return preset.path;
    const bool snes = state && state->console_name && std::strcmp(state->console_name, "SUPER NINTENDO") == 0;
    const fs::path base = snes ? fs::canonical(shader_presets_folder(), ec) : fs::canonical(fs::current_path(ec), ec);
    if (ec) return preset.path;
    const fs::path relative = file.lexically_relative(base);
    // Two paths without a common root, such as files on different Windows drives, have no relative
    // form and give an empty result.
    if (relative.empty()) return preset.path;
    if (snes) return "assets/shaders/" + relative.generic_string();
    return relative.generic_string();
}

void page_draw_shader_row(LauncherState* state, const LauncherTheme* theme, float x) {
    if (!state || !theme || !state->shader_presets_offered) return;
    const LauncherTheme& t = *theme;
    const float start = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    page_text_colored(t.text_dim, "Shader");
    if (x > 0) {
        ImGui::SameLine();
        ImGui::SetCursorPosX(start + x);
    } else {
        ImGui::SameLine(0, t.gap);
    }

    // folder_moved stands first so that it runs even when a scan is due anyway. Behind !g_scanned
    // it would be skipped, and the stale stamp would cause a second scan on the next frame.
    if (folder_moved() || !g_scanned) shader_presets_scan();

    const char* current = state->settings.shader_path;
    const bool has_path = current[0] != '\0';
    // This is a copy because the scan on opening below rebuilds g_presets. A stored path counts as
    // "Custom" until a listed preset matches it.
    std::string shown = has_path ? "Custom" : "None";
    bool custom = has_path;
    for (const ShaderPresetEntry& p : g_presets) {
        if (has_path && lkt_paths_equivalent(p.path.c_str(), current)) {
            shown = p.name;
            custom = false;
            break;
        }
    }

    const float avail = ImGui::GetContentRegionAvail().x;
    // Leaves room for the three buttons and their gaps: 500 available with a gap of 8 gives 500 -
    // 214 - 24 = 262. On a narrow row the minimum of 120 wins.
    const float width = std::max(120.0f, avail - 78 - 72 - 64 - 3 * t.gap_small);
    ImGui::SetNextItemWidth(width);
    const bool open = ImGui::BeginCombo("##shader_preset", lkt_ui_text(shown.c_str()));
    if (open && !g_combo_was_open) shader_presets_scan();
    g_combo_was_open = open;
    if (open) {
        if (page_selectable("None", !has_path)) model_clear_shader_preset(state);
        for (size_t i = 0; i < g_presets.size(); ++i) {
            const ShaderPresetEntry& p = g_presets[i];
            // Ids come from the index, since two presets can end up with the same name.
            ImGui::PushID(static_cast<int>(i));
            const bool selected = has_path && lkt_paths_equivalent(p.path.c_str(), current);
            if (page_selectable(p.name.c_str(), selected))
                model_set_shader_preset(state, shader_presets_stored_path(state, p).c_str());
            if (theme_item_hovered_slow(nullptr)) ImGui::SetTooltip("%s", p.path.c_str());
            ImGui::PopID();
        }
        if (has_path && custom) {
            ImGui::BeginDisabled();
            page_selectable("Custom", true);
            ImGui::EndDisabled();
        }
        ImGui::EndCombo();
    }
    page_item_done();
    if (has_path && theme_item_hovered_slow(nullptr)) ImGui::SetTooltip("%s", current);

    ImGui::SameLine(0, t.gap_small);
    if (page_button("Browse", ImVec2(78, 30))) {
        page_pick_file(state, "Select GLSL shader", {"*.glsl", "*.glslp"}, "GLSL shader (.glsl .glslp)",
                       [state](const char* path) {
                           if (path && *path) model_set_shader_preset(state, path);
                           g_scanned = false;
                       });
    }
    ImGui::SameLine(0, t.gap_small);
    if (page_button("Folder", ImVec2(72, 30))) {
        std::error_code ec;
        // The folder is created first so that there is something to open; a failure here is left
        // for the URL step to report.
        fs::create_directories(shader_presets_folder(), ec);
        std::string url, error;
        g_scanned = false;
        if (lkt_folder_url(shader_presets_folder().c_str(), &url, &error)) lkt_open_url(url.c_str());
        else std::fprintf(stderr, "[launcher] cannot open the preset folder: %s\n", error.c_str());
    }
    page_hover_tip("Open assets/shaders to add presets.", true);
    ImGui::SameLine(0, t.gap_small);
    if (page_button("Clear", ImVec2(64, 30), has_path)) model_clear_shader_preset(state);
}
