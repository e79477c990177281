// The launcher window's entry points as the desktop host calls them.
#pragma once

#include <cstddef>
#include <string>

struct LauncherSettings;
struct LauncherHostDesc;

// Results of run_window.
enum LauncherResult {
    kLauncherPlay = 0,
    kLauncherClosed = 1,
    kLauncherUnavailable = 2,
    kLauncherPlayAfterRebuild = 3,
    kLauncherProviderClosed = 4,
};

int run_window(const char* title, LauncherSettings* settings, LauncherHostDesc* host, const char* base_dir,
               const char* initial_rom, char* rom_out, size_t rom_out_size);
// Nonzero while the launcher opens over a running game: closing the window
// then leaves SDL to the game.
void lkt_set_in_game(int flag);
bool lkt_get_relaunch_path(char* buffer, size_t size);

// Every text the launcher shows passes through here: returns the text, or ""
// for null. Translations would hook in here; none are made.
const char* lkt_ui_text(const char* text);

// Test hook: a sink that sees every text passing through lkt_ui_text (null
// removes it).
using LauncherTextSink = void (*)(const char* text, void* user);
void lkt_ui_text_set_sink(LauncherTextSink sink, void* user);

// Start-up timing: one "[boot-timing]" line per mark on standard error when
// KVL_LAUNCHER_BOOT_TIMING (or, when that is unset or empty, KVL_BOOT_TIMING)
// is set and does not start with '0'. Decided once per process.
void lkt_boot_mark(const char* label);
// The switch rule on the two variables' values (null = unset).
bool lkt_boot_timing_wanted(const char* launcher_value, const char* general_value);

// launcher-window.ini: the window's logical size beside the configuration
// file. The path is empty when there is no configuration path or the folder
// part is too long; a value is 0 unless it is a whole number in 200..16384
// followed by nothing but blanks; reading falls back to 1100 x 880 unless
// both values are valid.
std::string launcher_window_ini_path(const char* config_path);
int launcher_window_size_value(const char* text);
void launcher_window_ini_read(const char* path, int* width, int* height);
void launcher_window_ini_write(const char* path, int width, int height);
