// "Host Lobby": the dialog that creates a lobby, and this machine's local
// addresses that it offers to advertise.
#pragma once

#include "launcher/core/state.h"
#include "launcher/core/theme.h"

void netplay_open_host_dialog(LauncherState* s);
void netplay_refresh_local_addresses(LauncherState* s);
void netplay_draw_host_dialog(LauncherState* s, const LauncherTheme& theme);

// Player limits of a new lobby: lan_limit for the dialog's lobby kind (at
// most 8), online_limit for an online one; fixed when the count cannot be
// chosen; lan_note when a LAN room seats fewer than an online one would.
struct HostLimits {
    int lan_limit;
    int online_limit;
    bool typed;
    bool fixed;
    bool lan_note;
};
HostLimits netplay_host_limits(LauncherState* s);

// "Create Lobby". True when the lobby was created; otherwise the dialog's
// error line (netplay_host_error) or lobby_name_error says why.
bool netplay_create_lobby(LauncherState* s);
const char* netplay_host_error();
void netplay_host_dialog_reset();
