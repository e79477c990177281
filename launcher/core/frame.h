// The frame every launcher screen sits in: background, header with the
// screen buttons, accent rule, the body of the current screen, the footer
// with PLAY / RESUME, and the launcher's modal dialogs on top. Also places
// the dashboard's and the settings screen's sections.
#pragma once

#include <imgui.h>

struct LauncherState;
struct LauncherTheme;

// Values the frame sets for the section drawers of the current frame.
struct LauncherFrameValues {
    bool settings_side_by_side;  // the settings screen shows two columns
    int dashboard_fill_column;   // 1: the game section has its own full-height column
    int save_fill;               // 1 while the save section closes the tall right column
};
LauncherFrameValues* launcher_frame_values();

void launcher_draw_frame(LauncherState* state, const LauncherTheme* theme, float logical_width, float logical_height);
void launcher_draw_background(ImVec2 position, ImVec2 size);
void launcher_draw_footer(LauncherState* state, const LauncherTheme* theme, float height);
void layout_dashboard(LauncherState* state, const LauncherTheme* theme, float logical_width);
void layout_settings(LauncherState* state, const LauncherTheme* theme);

// The lobby room's header line: the enabled, listed mods of the lobby
// ("Mods: vanilla match", "Mods: %s", "Mods: %s +%d more"), or "LOBBY"
// without a mods table.
const char* launcher_lobby_header_line(const LauncherState* state, char* buffer, size_t size);

// The tooltip of a disabled PLAY button (the first rule that applies);
// empty when the detail tooltip of the game file applies instead.
const char* launcher_play_blocked_text(const LauncherState* state, char* buffer, size_t size);
