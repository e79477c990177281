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

// Memory-card sharing of the console that has memory cards: -1 on any
// other console; 0 while slot 1 has no enabled card to bring; 1 when it has
// one.
int netplay_memcard_offer_state(const LauncherState* s);

// What seat 1's memory-card icon shows and what a click on it does.
enum MemcardClick {
    kMemcardClickNone = 0,
    kMemcardClickOffer,     // own row: memcard_share_offer_set(state > 0, 1)
    kMemcardClickWithdraw,  // own row: memcard_share_offer_set(state > 0, 0)
    kMemcardClickAllow,     // host on another row: memcard_choice_set(1)
    kMemcardClickRefuse,    // host on another row: memcard_choice_set(0)
};
enum MemcardTip {
    kMemcardTipInUse = 0,     // the card is slot 2 for everyone
    kMemcardTipRefused,       // the host turned guest cards off
    kMemcardTipNotCapable,    // an older launcher
    kMemcardTipOwnNoCard,     // own row, no card in slot 1
    kMemcardTipOtherNoCard,   // another row, no card in slot 1
    kMemcardTipOwnInvite,     // own row, card not offered yet
    kMemcardTipOtherNotOffered,
};
struct MemcardToggle {
    bool used;  // drawn filled
    MemcardClick click;
    MemcardTip tip;
};
MemcardToggle netplay_memcard_toggle(const LobbyMember& member, bool local_is_host, bool p2_in_use);
// The memory-card icon of seat 1's row (drawn after the name).
void netplay_draw_memcard_toggle(LauncherState* s, const LauncherTheme& theme, const LobbyMember& member,
                                 bool local_is_host);

// The BIOS line under the seats of the console with a BIOS choice.
enum BiosNote {
    kBiosNoteNone = 0,    // no seated player, or the host is not seated
    kBiosNoteHostFree,    // the host chose the included free BIOS
    kBiosNoteAllConsole,  // every seated player has the console's own BIOS
    kBiosNoteMixed,       // somebody lacks it: the free BIOS is used
};
BiosNote netplay_bios_note(const RoomSnapshot& snap);
