// The game-password and battery-save rows at the foot of the dashboard's
// game section (and inside a console's separate save card).
#pragma once

#include <cstddef>

struct LauncherState;
struct LauncherTheme;

void page_draw_saves_section(LauncherState* state, const LauncherTheme* theme);
// Leaves the password row's edit mode (a new launcher run starts outside it).
void page_saves_reset();

// The longest prefix of `text` that fits `width` pixels followed by "…"
// (the whole text when it fits, "…" alone when no prefix does). Cuts fall
// on UTF-8 character starts. Needs a current ImGui frame for the font.
char* page_fit_prefix(const char* text, float width, char* out, size_t size);
