// The Game Boy keyboard lines of the game runtime's runtime_prefs.ini: one
// player, 8 buttons, two keys each. Only the 16 "keyboard.<button>.<slot>"
// lines are the launcher's; every other line stays where it is.
#pragma once

#include <cstdint>

constexpr int kGbButtons = 8;

// up down left right a b start select; null outside.
const char* gb_button_name(int button);
int32_t gb_default_key(int button, int slot);

// Defaults, the file, then duplicate resolution (a key belongs to one slot).
void gb_keys_load(const char* path);
int32_t gb_keys_get(const char* path, int button, int slot);
// Codes 0..511; clears the code from every other slot, then writes the file.
bool gb_keys_set(const char* path, int button, int slot, int32_t code);
bool gb_keys_reset(const char* path);
void gb_keys_reset_for_test();
