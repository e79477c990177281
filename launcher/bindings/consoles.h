// The binding branches of the launcher's sibling consoles: the keybinds path
// recorded at start and, per console, load, labels, set and reset through
// the file that console's runtime reads. bridge.cpp dispatches here by
// console id; "snes", "gba" and unnamed ids never reach this module.
#pragma once

#include <cstdint>

struct LauncherState;

// The keybinds path recorded at start, or `fallback` when none (or an empty
// one) was recorded.
void bind_set_keybinds_path(const char* path);
const char* bind_keybinds_file(const char* fallback);

void bind_load_others(LauncherState* state);
void bind_refresh_player_labels_others(LauncherState* state, int player);
void bind_set_key_others(LauncherState* state, int player, int action, int32_t code);
void bind_set_pad_binding_others(LauncherState* state, int player, int action, int kind, int index, int sign);
void bind_reset_player_others(LauncherState* state, int player);

// Second key of consoles with two keys per input ("psx", "gb", "gbc");
// slot 1 the second key, any other slot the first.
void bind_set_key_slot(LauncherState* state, int player, int action, int slot, int code);
// "n64": kind 1 (key) goes to the keyboard device; any other kind to the
// pad device when the player is on a gamepad, else to the keyboard.
void bind_set_n64_input(LauncherState* state, int player, int action, int slot, int kind, int value);
// "psx": rewrites keybinds.ini and refreshes the player's labels.
void bind_rewrite_keybinds_psx(LauncherState* state, int player);
// "nes" camera keys and light-gun options (skipped with host_keybinds).
void bind_refresh_camera_labels(LauncherState* state);
void bind_reset_camera_keys(LauncherState* state);
void bind_set_camera_key(LauncherState* state, int index, int code);
void bind_set_zapper_options(const char* path, int mouse, int crosshair);
