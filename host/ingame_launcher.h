// The launcher opened over a running game: the guest is frozen while it
// is open; afterwards its changes apply at once, or, when the running game
// cannot take them (another ROM, audio on or off, the renderer, the audio
// rate, the mods), the program restarts from the same moment.
#pragma once

#include <cstdint>

// What the desktop main does at exit when a restart was asked for.
struct HostRestart {
    bool restart;
    bool resume;                // resume_path holds the state to continue from
    char rom_path[1024];
    char resume_path[1024];
};

// What the in-game launcher works with, set once the ROM is resolved: the
// launcher window's title, the running ROM, the --config path (null:
// config.ini) and the mods' state.toml (null or empty without mods).
void host_ingame_launcher_setup(const char* title, const char* rom_path, const char* config_path,
                                const char* mods_state_path);

// Runs the in-game launcher. `running` is cleared when the player quit
// from it or a restart was asked for; `reason` then says why.
void host_ingame_launcher(bool* running, const char** reason);

const HostRestart* host_restart_request();

// The window function the in-game launcher calls (run_window unless a
// test puts its own in place); null restores run_window.
using LauncherWindowFn = int (*)(const char* title, struct LauncherSettings* settings, struct LauncherHostDesc* desc,
                                 const char* base_dir, const char* initial_rom, char* rom_out, unsigned long size);
void host_set_launcher_window(LauncherWindowFn fn);
// The state save the restart uses (state_save_file unless a test puts
// its own in place); null restores it.
void host_set_resume_save(bool (*save)(const char* path));

// Self-tests driven from the environment (each switch a frame number; -1
// or unset turns it off): SKARROW_OVERLAY_SELFTEST_PAD (a virtual gamepad
// opens and closes both overlays), SKARROW_OVERLAY_SELFTEST (with _SAVEONLY
// or _SAVELOAD), SKARROW_OVERLAY_SELFTEST_LOADAT, SKARROW_INGAME_LAUNCHER_SELFTEST
// (with _RESTART) and SKARROW_VOLUME_DEMO. Their lines go to standard output.
//
// Reads the switches; attaches the virtual gamepad when asked (after SDL's
// game-controller start, before the pads are opened).
void host_selftest_setup();
// The frame loop's steps: after the events of every pass (the pad and the
// volume tests), and early in the frame path (the browser, load and
// launcher tests). `frames` is the count of frames run so far.
void host_selftest_frame_events(uint32_t frames);
void host_selftest_frame_hooks(uint32_t frames);
// One pass of an overlay loop with its pass number (the pad test's steps).
void host_selftest_pad_pump(uint32_t pump);
// Releases all 15 buttons of the virtual gamepad.
void host_selftest_pad_release();
// Detaches the virtual gamepad.
void host_selftest_shutdown();
