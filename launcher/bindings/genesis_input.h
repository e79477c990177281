// The Genesis bindings in the game's settings.ini: one [input.pN] section
// per player with 12 key codes and 12 pad entries. Everything else in the
// file belongs to the game's runtime; after a change only that player's 24
// lines are rewritten in place.
#pragma once

#include <cstdint>

constexpr int kGenesisPlayers = 4;
constexpr int kGenesisActions = 12;

struct GenesisPad {
    int32_t kind;   // 0 none, 1 button, 2 axis
    int32_t index;
    int32_t sign;   // -1 / 1 for an axis, else 0
};

const char* genesis_action_name(int action);
// Exact, case-sensitive; -1 when none.
int genesis_action_index(const char* name);
int32_t genesis_default_key(int player, int action);
GenesisPad genesis_default_pad(int action);

void genesis_input_load(const char* path);
int32_t genesis_key_get(const char* path, int player, int action);
GenesisPad genesis_pad_get(const char* path, int player, int action);
bool genesis_key_set(const char* path, int player, int action, int32_t code);
bool genesis_pad_set(const char* path, int player, int action, int kind, int index, int sign);
bool genesis_reset_player(const char* path, int player);
void genesis_input_reset_for_test();
