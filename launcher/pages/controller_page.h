// The controller page (screen 2) of the selected player: input source,
// the controller's stored profile, deadzone and the binding table with
// Auto Map.
#pragma once

#include <cstdint>

struct LauncherState;
struct LauncherTheme;
struct PadInfo;

void page_draw_controller_config(LauncherState* state, const LauncherTheme* theme);
// The entries of an input-source combo for one player.
void page_draw_input_source_items(LauncherState* state, int player);

// One gamepad entry of the input-source list.
struct PadEntry {
    char guid[40];
    char name[64];
    uint32_t instance_id;
    bool has_instance;   // the entry is a connected pad (or the player's own, still assigned)
    bool connected;
};
constexpr int kPadEntryMax = 32;

// The gamepad entries for the player: the player's own pad when it is not
// connected any more, then every connected pad, told apart by instance id
// (two identical pads share a GUID).
int page_gamepad_entries(const LauncherState* state, int player, const PadInfo* pads, int count, PadEntry* out,
                         int capacity);
// The player holds this pad.
bool page_gamepad_entry_selected(const LauncherState* state, int player, const PadEntry& entry);
// Another active player holds this pad.
bool page_gamepad_entry_taken(const LauncherState* state, int player, const PadEntry& entry);

// The deadzone slider's top: 50, or 100 when the stored value is above 50.
int page_deadzone_max(int stored);

// Auto map: -1 when idle, else the next step and the player it runs for.
int page_auto_map_step();
int page_auto_map_player();
void page_auto_map_reset();

// Binding table layout: the grid cell k shows button index page_grid_button(k).
int page_binding_columns(const LauncherState* state, float available, float column_width, bool* grid);
int page_grid_button(const LauncherState* state, int cell);
