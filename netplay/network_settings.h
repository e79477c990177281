// The lobby pages' network choices kept between runs: the lobby-server URL,
// the address a host last advertised and the port it hosts on, in a small
// key=value file beside the game's saves.
#pragma once

#include <cstddef>
#include <string>

struct LauncherState;
struct NetplayPageState;
struct LauncherTheme;

// Relative to the working directory, as the game's saves are.
extern const char* const kNetworkSettingsPath;

// Reads the file into the page state (nothing changes when it cannot be
// read), then hands a non-empty URL to the provider when netplay is enabled.
void netplay_load_network_settings(LauncherState* s);
void netplay_load_network_settings_at(LauncherState* s, const char* path);
// Writes the three values (creating the folders); false, with one
// "[netplay]" line and the old file kept, when it cannot be replaced.
bool netplay_save_network_settings(const LauncherState* s);
bool netplay_save_network_settings_at(const LauncherState* s, const char* path);
// The file's text parsed into the page fields (a later line wins; empty
// values and unknown keys are ignored), and the text written for them.
void netplay_network_settings_read_text(NetplayPageState* page, const char* text, size_t size);
std::string netplay_network_settings_text(const NetplayPageState* page);

// The footer's "Network Settings" action: the URL field starts from the
// provider's current URL and the dialog opens.
void netplay_open_network_settings(LauncherState* s);

// "Save" of the dialog: sends and stores a non-empty URL, connects to the
// lobby server and closes; false (nothing sent) for an empty URL.
bool netplay_network_settings_save(LauncherState* s);
// "Cancel": the field goes back to the provider's URL and the dialog closes.
void netplay_network_settings_cancel(LauncherState* s);
void netplay_draw_network_settings_dialog(LauncherState* s, const LauncherTheme& theme);
