// The NES keybinds.ini: four players of 8 keys, the light-gun options and
// the optional 3D-camera keys. The game's runtime reads the same file, so
// the launcher changes single lines of it (lkt_ini_set_value) and writes the
// whole file only when none exists.
#pragma once

#include <cstdint>

constexpr int kNesPlayers = 4;
constexpr int kNesActions = 8;
constexpr int kNesCameraKeys = 12;

// up down left right a b start select; null outside.
const char* nes_action_name(int action);
const char* nes_camera_name(int index);
int32_t nes_default_key(int player, int action);
int32_t nes_default_camera_key(int index);

void nes_keys_load(const char* path);
int32_t nes_keys_get(const char* path, int player, int action);
bool nes_keys_set(const char* path, int player, int action, int32_t code);
bool nes_keys_reset_player(const char* path, int player);
int32_t nes_camera_get(const char* path, int index);
bool nes_camera_set(const char* path, int index, int32_t code);
bool nes_camera_reset(const char* path);
void nes_zapper_get(const char* path, int* mouse, int* crosshair);
// Stores both flags and writes [zapper] mouse and crosshair.
bool nes_zapper_set(const char* path, int mouse, int crosshair);
void nes_keys_reset_for_test();
