// The seats area of the lobby room: the player table (two for a linked
// lobby), the spectator table, per row the member, status, latency and kick,
// seat changes by drag and drop, and the incoming "Swap seats?" request.
#pragma once

#include "launcher/core/state.h"
#include "launcher/core/theme.h"
#include "netplay/room.h"

struct SeatTable {
    const LobbyMember* members;
    const bool* occupied;
    int rows;
    int first_seat;
    bool spectator;
    const char* label;  // "P" or "S"
};

// What a drop of the row on seat `source` onto a row means.
enum SeatDropAction {
    kSeatDropNothing = 0,
    kSeatDropMemberMove,      // host moves somebody: member_move(source, target)
    kSeatDropRefuseSpectate,  // the room cannot run with the host watching
    kSeatDropSwapAsk,         // ask the occupant to swap
    kSeatDropTakeFree,        // take the free seat
};
struct SeatDropInput {
    bool source_found;        // a table holds the source seat and a member sits there
    bool same_seat;
    bool is_host;             // the local player hosts
    bool has_member_move;
    bool self;                // the dragged member is the local player
    bool source_spectator;    // the source table is the spectator table
    bool target_spectator;    // the target table is
    bool target_occupied;
    bool target_is_host;      // the target seat holds the host
    bool host_may_spectate;   // the provider answers nonzero
};
SeatDropAction netplay_seat_drop_action(const SeatDropInput& in);

void netplay_draw_seats(LauncherState* s, const LauncherTheme& theme, const RoomSnapshot& snap);
// Handles a drop as the seat row does (lobby_status gets refusals).
void netplay_seat_drop(LauncherState* s, const RoomSnapshot& snap, int source_seat, int target_seat);
// The incoming swap request (each room frame).
void netplay_draw_swap_request(LauncherState* s, const LauncherTheme& theme, const RoomSnapshot& snap);
// Seconds until swap requests are answered by the dialog again (0 when not declining).
double netplay_swap_decline_left();
void netplay_seats_reset();
