// The dashboard's controller section: a tab per player, the player card
// (picture, input source, Configure, connected mark) and, on consoles with
// controller paks, the pak card beside it.
#pragma once

#include "launcher/core/backend.h"

struct LauncherState;
struct LauncherTheme;

void page_draw_dashboard_controllers(LauncherState* state, const LauncherTheme* theme);
void page_draw_player_tabs(LauncherState* state, const LauncherTheme* theme, int count);
void page_draw_player_card(LauncherState* state, const LauncherTheme* theme, int player, float width);
void page_draw_pad_mode_buttons(LauncherState* state, const LauncherTheme* theme, int player, float width);
void page_draw_pak_kind_combo(LauncherState* state, int player, float width);
void page_draw_pak_card(LauncherState* state, const LauncherTheme* theme, int player, float width);
void page_draw_pak_header(int player, const char* kind_label);

// One row of the pak-kind table: kind 0 none, kind 1 the cartridge adapter.
struct PakKindRow {
    int kind;
    const char* label;
    void (*drawer)(LauncherState* state, const LauncherTheme* theme, int player);  // null: no panel
};
// The row of a kind, or null for kinds the table does not have.
const PakKindRow* page_pak_kind_row(int kind);

// The controller picture of a player's card: with an analog picture, the
// digital one for a keyboard player on a profile without controller modes
// or for controller mode 2, else the analog one; without one, the pad
// picture. Texture id 0 when the chosen picture was not loaded.
LauncherTexture page_pad_picture(const LauncherState* state, const LauncherTextures* textures, int player);

// The selected tab (0..7).
int page_player_tab();
void page_set_player_tab(int tab);

// The seat shown in player 1's title while netplay is on: the launch
// record's seat, else the lobby member marked local, else the member
// whose name is the player's, else 0.
int page_netplay_local_seat(const LauncherState* state);
