// The "Shader" row of the DISPLAY section: GLSL presets found under
// assets/shaders, a file browser for any other shader, the preset folder in
// the file manager, and Clear.
#pragma once

#include <string>
#include <vector>

struct LauncherState;
struct LauncherTheme;

struct ShaderPresetEntry {
    std::string name;  // "Crt Crt Easy"
    std::string path;  // full path, '/' separators
};

// Rebuilds the process-wide preset list from the preset folder.
void shader_presets_scan();
const std::vector<ShaderPresetEntry>& shader_presets();

// The preset folder (lkt_asset_path("assets/shaders"), resolved on first use).
const std::string& shader_presets_folder();
// Points the list at another folder (tests) and forgets the last scan.
void shader_presets_set_folder(const char* folder);

// The text stored for a chosen preset: "assets/shaders/<relative>" for the
// SUPER NINTENDO console, else the path relative to the current folder; the
// full path when no relative path can be made.
std::string shader_presets_stored_path(const LauncherState* state, const ShaderPresetEntry& preset);

// The row; x > 0 puts the combo at that offset from the row's start.
void page_draw_shader_row(LauncherState* state, const LauncherTheme* theme, float x);
