// Settings sections that only sibling consoles' profiles list: INPUT
// (multitap, virtual stylus), SYSTEM (the console BIOS), SOLAR (the solar
// sensor of some handheld cartridges) and the cartridge adapter card of the
// N64 controller pak.
#pragma once

#include <cstdint>

struct LauncherState;
struct LauncherTheme;

// The 152-byte cartridge description the host's probe fills for a
// cartridge adapter slot (LauncherState.tpak_info), as the card reads it.
struct TpakCartInfo {
    int32_t valid;
    int32_t colour;       // 1 red, 2 blue, 3 yellow, 4 green; else none
    char title[48];
    char save_text[64];   // empty: no save data
    char id[32];
};
static_assert(sizeof(TpakCartInfo) == 152, "the probe's description is 152 bytes");

void page_draw_input(LauncherState* state, const LauncherTheme* theme);
void page_draw_system(LauncherState* state, const LauncherTheme* theme);
void page_draw_solar(LauncherState* state, const LauncherTheme* theme);
void section_draw_tpak_slot(LauncherState* state, const LauncherTheme* theme, int player_index);

// Layout of the adapter card for a column `available` px wide.
struct TpakCardLayout {
    float width, button_width, text_width;
};
TpakCardLayout section_tpak_layout(float available);
