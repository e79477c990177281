// The binding bridge: the tables between the launcher's actions and the
// binding files, the label texts the controller page shows, and the hotkey
// setter that every console shares.
#pragma once

#include <cstddef>
#include <cstdint>

struct LauncherState;

constexpr int kBindSnesActions = 12;
constexpr int kBindGbaActions = 10;

// Launcher action order: up, down, left, right, a, b, x, y, l, r, start,
// select. keybinds.ini row and [GamepadMap] position of each action.
extern const int kSnesActionRows[kBindSnesActions];
extern const int kGamepadMapSlot[kBindSnesActions];
// "gba": up, down, left, right, a, b, l, r, start, select.
extern const int kGbaActionRows[kBindGbaActions];

// The [GamepadMap] pad name a captured input becomes: kind 0 (none) gives
// "", kind 1 a button 0..14, kind 2 axis 4 or 5 with a sign of zero or more
// ("L2", "R2"). Null when the input changes nothing.
const char* bind_capture_pad_name(int kind, int index, int sign);

// "(unbound)" for 0 and names SDL does not have, "Mouse1".."Mouse5" for
// 513..517, else the SDL scancode name; cut to size - 1.
void bind_key_label(int32_t code, char* out, size_t size);
// Kind 1: the SDL gamepad button string; kind 2: the axis string and "-" or
// "+"; anything else "(unbound)".
void bind_pad_label(int kind, int index, int sign, char* out, size_t size);

// The [KeyMap] text of a captured hotkey ("Ctrl+", "Alt+", "Shift+", then the
// SDL key name; empty when the key has no name). False when the key name
// holds "," or "#", which config.ini's readers cannot take back.
bool bind_hotkey_text(int32_t keycode, uint16_t modifiers, char* out, size_t size);
// Writes hotkey 0..17 into config.ini [KeyMap] and its label. False (nothing
// changed) for a bad index, a refused key or a failed write.
bool bind_set_hotkey(LauncherState* state, int index, int32_t keycode, uint16_t modifiers);

// A [Controller.<guid>] Deadzone value: decimal, clamped to 0..100; 10 when
// missing or empty.
int bind_profile_deadzone(const char* text);

// The console branch a state's profile selects. "snes", "gba" and unnamed
// ids use the keybinds table; the others dispatch to their own files
// (launcher/bindings/consoles.h).
enum BindBranch {
    kBindBranchNone = 0,   // no state, profile or console id
    kBindBranchSnes,
    kBindBranchGba,
    kBindBranchDefault,    // any id no branch names: the keybinds table
    kBindBranchPsx,
    kBindBranchN64,
    kBindBranchNes,
    kBindBranchGenesis,
    kBindBranchGameBoy,    // "gb" and "gbc"
};
BindBranch bind_branch(const LauncherState* state);
bool bind_console_is_game_boy(const LauncherState* state);

// Records the two paths (config.ini's is the readers' path), opens
// keybinds.ini (`keybinds_path`: the exact file the host reads; empty: the
// bare name), then every label.
void bind_load_all(LauncherState* state, const char* config_path, const char* keybinds_path);
void bind_refresh_player_labels(LauncherState* state, int player);
void bind_refresh_all_labels(LauncherState* state);
// Player 1-based, action in launcher order; key code 0 unbinds.
void bind_set_key(LauncherState* state, int player, int action, int32_t code);
// Kind 0 none, 1 button, 2 axis (sign: direction).
void bind_set_pad_binding(LauncherState* state, int player, int action, int kind, int index, int sign);
void bind_reset_player(LauncherState* state, int player);

// config.ini [Controller.<guid>] of player 1 or 2's pad.
void bind_load_controller_profile(LauncherState* state, int player);
void bind_forget_controller_profile(LauncherState* state, int player);
void bind_rename_controller(LauncherState* state, int player, const char* name);
void bind_save_controller_profile(LauncherState* state, int player);

// A pad name as it may be written to config.ini: bytes below 0x20 and 0x7F
// (a device's name is outside input) dropped, cut to size - 1.
void bind_clean_pad_name(const char* name, char* out, size_t size);

struct PadInfo;
// Gives gamepad players 1 and 2 without a pad the first connected pad the
// other player does not hold (told apart by instance id: identical pads
// share a GUID) and applies its profile; then refreshes each assigned
// player's pad id and name from the connected pad with its GUID (the
// profile's Name wins over the device's). Console "snes" only; every frame.
void bind_sync_pads_snes(LauncherState* state, const PadInfo* pads, int count);
