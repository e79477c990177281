// UI automation for unattended runs: KVL_SCRIPT holds ';'-separated
// commands (screens, captures, keys, text, clicks, pad input, window size,
// waits, screenshots); the frame loop runs one per frame after drawing and
// closes the launcher when the script ends.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct LauncherPlatform;
struct LauncherState;

// Reads KVL_SCRIPT and splits it (at most 64 commands of a 2,047-character
// copy); resets the position.
void script_load();
// The same over a given text (tests).
void script_load_text(const char* text);
bool script_active();
int script_command_count();
// Runs at most one command; true when the script has ended. Without a state
// only commands that do not touch it run; the others wait.
bool script_step(LauncherPlatform* platform, LauncherState* state);
// Writes the window's back buffer as a PNG (RGB, top row first).
bool script_shot(const char* path, int pixel_width, int pixel_height);
void script_inject_key(LauncherPlatform* platform, int keycode);
// Splits text into pieces of at most `limit` bytes that never cut a UTF-8
// character (a malformed byte travels alone).
std::vector<std::string> script_text_chunks(const char* text, size_t limit);
