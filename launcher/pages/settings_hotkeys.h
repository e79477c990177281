// The HOTKEYS section: the host's keyboard hotkeys with their keys; a click
// starts the capture of a new key.
#pragma once

#include <cstdint>

struct LauncherState;
struct LauncherTheme;

void page_draw_hotkeys(LauncherState* state, const LauncherTheme* theme);
// Bit i set when hotkey i (0..17) is shown.
uint32_t page_hotkey_mask(const LauncherState* state);
// Table columns for an available width: width / 280, clamped to 1..3.
int page_hotkey_columns(float width);
