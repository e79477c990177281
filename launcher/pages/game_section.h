// The dashboard's game card: box art, whether the chosen file is the right
// one, region and file name, Browse (with the built-in browser when the
// desktop dialog cannot run), the MSU-1 patch offer, the status line and
// the saves rows.
#pragma once

#include "launcher/core/picker.h"

struct LauncherState;
struct LauncherTheme;

void page_draw_game_section(LauncherState* state, const LauncherTheme* theme, bool fill);
// The game-file picker titled "Select <noun>" (not nested).
void page_pick_game_file(LauncherState* state);
void page_open_game_picker(LauncherState* state, const char* title, const char* const* patterns, int count,
                           const char* description, bool nested);
FileRequest page_make_game_request(const LauncherState* state, const char* title, const char* const* patterns,
                                   int count, const char* description, bool nested);

// Box-art height from the height the section is given, the window's
// vertical inner margin and the height the rest of the section needs: at
// most 368; below 96 no box art is drawn (0).
float page_boxart_height(float given, float margin_y, float reserved);
