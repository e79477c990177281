// The ROM PATCH panel at the top of the Mods screen: an IPS, IPS32 or BPS
// patch file and the switch that applies it to a copy of the game file.
#pragma once

struct LauncherState;
struct LauncherTheme;

void page_draw_rom_patch_panel(LauncherState* state, const LauncherTheme* theme);
