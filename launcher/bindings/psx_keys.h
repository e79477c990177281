// The PlayStation keybinds.ini: up to five players, 24 inputs each, a
// primary and a second key per input (the second may be a mouse button).
// Read at launcher start and written whole after every change; the game's
// runtime reads the same file.
#pragma once

#include <cstdint>

constexpr int kPsxKeyPlayers = 5;
constexpr int kPsxKeyInputs = 24;

// Input names in file order; null outside 0..23.
const char* psx_input_name(int input);
int32_t psx_default_key(int input);

// Defaults, then the file; a missing file is written, an older one (none of
// the face, shoulder or stick inputs) keeps the keys it names, gains the
// rest and is rewritten. A file that exists but cannot be read is never
// written to.
void psx_keys_load(const char* path);
// Slot 1 the second key, any other slot the primary; 0 out of range.
int32_t psx_keys_get(const char* path, int player, int input, int slot);
// Codes 0..511 and 513..517 (mouse buttons); one input never holds one key
// twice. Rewrites the file; false when the code or indexes are refused or
// the write failed.
bool psx_keys_set(const char* path, int player, int input, int slot, int32_t code);
bool psx_keys_reset_player(const char* path, int player);
bool psx_keys_write(const char* path);
// SDL's scancode names, then this file's aliases (enter, lalt, lmb, mouse1,
// ...); 0 for anything else.
int32_t psx_parse_key_name(const char* text);
// "Mouse1".."Mouse5", the SDL name, or "None".
const char* psx_key_text(int32_t code);
void psx_keys_reset_for_test();
