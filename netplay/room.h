// Screen 7: the waiting room of a joined or hosted lobby, its footer, the
// ROOM block, the "Game ROM needed" dialog and the launch gate that hands a
// match's launch record to the host.
#pragma once

#include <cstdint>

#include "launcher/core/state.h"
#include "launcher/core/theme.h"

// The lobby as the room draws it, rebuilt from the provider every frame.
struct RoomSnapshot {
    LobbyMember players[8];
    bool player_occupied[8];
    LobbyMember spectators[4];
    bool spectator_occupied[4];
    int player_seats;
    int spectator_seats;
    int first_spectator_seat;
    int seated;
    int not_ready_count;
    char not_ready_names[160];
    int needs_files_count;
    char needs_files_names[256];
    int local_missing_count;
    char local_missing_names[160];
    bool local_not_ready;
    bool is_host;
    bool link_layout;
};

void netplay_build_room_snapshot(LauncherState* s, RoomSnapshot* out);
// Puts one member into its seat (players by seat 0..7, spectators by seat -
// first spectator seat when that lies inside the spectator seats); members
// elsewhere are not shown.
void netplay_place_member(RoomSnapshot* snap, const LobbyMember& member);
// The first reason host PLAY is disabled, or null when it is enabled.
const char* netplay_play_disabled_reason(const RoomSnapshot& snap);

void netplay_draw_lobby(LauncherState* s, const LauncherTheme* theme);
void netplay_draw_lobby_footer(LauncherState* s, const LauncherTheme* theme, float x, float y, float h, float w);
void netplay_draw_room_info(LauncherState* s, const LauncherTheme& theme);
void netplay_draw_rom_needed_modal(LauncherState* s, const LauncherTheme& theme);
// "Leave Lobby".
void netplay_leave_lobby(LauncherState* s);
// Takes a pending launch record into the settings and ends the launcher
// with the play action, or refuses it without a verified game.
void netplay_launch_gate(LauncherState* s);

// The game's media noun ("ROM" when the profile gives none) and title.
const char* netplay_media_noun(const LauncherState* s);

void netplay_room_reset();
