// The first netplay screens: the mode chooser (LAN / Direct IP or online),
// the sign-in screen, and the "Player Name" dialog with its sign-in block.
#pragma once

#include "launcher/core/state.h"
#include "launcher/core/theme.h"

// How the online card looks while a saved sign-in may still be pending.
struct OnlineCardState {
    bool enabled;
    const char* description;
    const char* status;  // the line under the cards for the pending case; null otherwise
};
// pending_seconds: how long the saved sign-in has been pending (negative
// when it is not pending).
OnlineCardState netplay_online_card_state(bool sign_in_available, double pending_seconds);

void netplay_draw_mode_chooser(LauncherState* s, const LauncherTheme* theme);
void netplay_draw_sign_in(LauncherState* s, const LauncherTheme* theme);
bool netplay_draw_mode_card(const char* id, const char* title, const char* description, float width, int style,
                            bool enabled = true);

void netplay_open_player_name_dialog(LauncherState* s);
void netplay_draw_player_name_dialog(LauncherState* s, const LauncherTheme* theme);
// The sign-in block inside the name dialog; true when signed in.
bool netplay_draw_sign_in_status(LauncherState* s, const LauncherTheme& theme);
// "Save" of the name dialog: true when the name was taken and the dialog
// may close.
bool netplay_save_player_name(LauncherState* s);
// "Cancel" of the name dialog.
void netplay_cancel_player_name(LauncherState* s);

// Forgets the page-local timers (a new launcher run, or a test).
void netplay_mode_chooser_reset();
