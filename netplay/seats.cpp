#include "netplay/seats.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/core/emoji_sprites.h"
#include "launcher/core/launcher.h"
#include "netplay/lobby_mods.h"
#include "netplay/page_kit.h"
#include "netplay/player_menu.h"

namespace {

constexpr const char* kPayload = "NETPLAY_MEMBER_SLOT";

double g_decline_until = 0;    // swap requests are refused until this UI time
bool g_swap_modal = false;     // the "Swap seats?" dialog is showing
char g_swap_name[64];
int g_swap_seat = -1;

struct Tables {
    SeatTable t[2];
    int count;
};

Tables make_tables(const RoomSnapshot& snap) {
    Tables tables{};
    tables.t[0] = {snap.players, snap.player_occupied, snap.player_seats, 0, false, "P"};
    tables.count = 1;
    if (snap.spectator_seats > 0) {
        tables.t[1] = {snap.spectators, snap.spectator_occupied, snap.spectator_seats, snap.first_spectator_seat, true,
                       "S"};
        tables.count = 2;
    }
    return tables;
}

// The table holding seat, or -1.
int table_of(const Tables& tables, int seat) {
    for (int i = 0; i < tables.count; ++i) {
        const int row = seat - tables.t[i].first_seat;
        if (row >= 0 && row < tables.t[i].rows) return i;
    }
    return -1;
}

void status(LauncherState* s, const char* text) { lkt_copy(s->netplay.lobby_status, text); }

void draw_handle(ImVec2 min, const ThemeColor& c) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 col = ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a));
    const float x = min.x + 7, cy = min.y + 21;
    for (int k = -1; k <= 1; ++k) dl->AddLine(ImVec2(x, cy + 4.0f * k), ImVec2(x + 14, cy + 4.0f * k), col, 1.5f);
}

bool memcard_ops(const NetplayOps* ops) { return ops && ops->memcard_share_offer_set && ops->memcard_choice_set; }

bool p2_card_in_use(const NetplayOps* ops) { return netplay_call<&NetplayOps::memcard_p2_in_use>(ops, 1) != 0; }

// The status tooltip of a seated member on the console with a BIOS choice.
void bios_tooltip(const LobbyMember& m) {
    char tip[96];
    netplay_format(tip, sizeof tip, lkt_ui_text("BIOS: %s%s"),
                   lkt_ui_text(m.uses_open_bios ? "included free BIOS" : "console BIOS"),
                   m.has_bios_dump ? "" : lkt_ui_text(" (no console BIOS dump)"));
    netplay_item_tooltip(tip);
}

void draw_row(LauncherState* s, const LauncherTheme& t, const RoomSnapshot& snap, const Tables& tables, int ti,
              int row) {
    const SeatTable& T = tables.t[ti];
    const NetplayOps* ops = s->netplay_ops;
    const int seat = T.first_seat + row;
    const bool occupied = T.occupied[row];
    const LobbyMember& m = T.members[row];
    ImGui::PushID(seat);
    ImGui::TableNextRow(0, 42);
    ImGui::TableSetColumnIndex(0);
    const ImVec2 row_min = ImGui::GetCursorScreenPos();
    ImGui::Selectable("##member_row_drop", false,
                      ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap, ImVec2(0, 42 - 6));
    ImGui::SetItemAllowOverlap();
    if (ImGui::BeginDragDropTarget()) {
        if (const ImGuiPayload* payload = ImGui::AcceptDragDropPayload(kPayload)) {
            if (payload->DataSize == static_cast<int>(sizeof(int32_t))) {
                int32_t source = 0;
                std::memcpy(&source, payload->Data, sizeof source);
                netplay_seat_drop(s, snap, source, seat);
            }
        }
        ImGui::EndDragDropTarget();
    }
    ImGui::SetCursorScreenPos(row_min);
    const bool draggable = occupied && ((snap.is_host && ops->member_move) ||
                                        (m.is_local && (ops->seat_take_free || ops->seat_swap_ask)));
    ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, 36));
    draw_handle(row_min, draggable ? t.text_dim : t.border);
    if (draggable) {
        if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (ImGui::BeginDragDropSource()) {
            const int32_t source = seat;
            ImGui::SetDragDropPayload(kPayload, &source, sizeof source);
            netplay_textf(t.text, "%s%d", T.label, row + 1);
            ImGui::SameLine(0, 28);
            netplay_text(t.text, m.name);
            ImGui::SameLine(0, 28);
            netplay_text(t.ok, m.is_host ? "Host" : T.spectator ? "Watching" : "Connected");
            ImGui::EndDragDropSource();
        }
    }
    ImGui::TableSetColumnIndex(1);
    netplay_textf(t.text, "%s%d", T.label, row + 1);
    ImGui::TableSetColumnIndex(2);
    if (occupied) {
        netplay_draw_country_flag(t, m.country);
        char name[96];
        emoji_encode_text(m.name, name, sizeof name);
        netplay_text(m.is_local ? t.heading : t.text, name);
        if (!m.is_local) netplay_draw_player_menu(s, t, m.account_id, m.name, nullptr);
        if (!T.spectator && seat == 1 && netplay_console_is_psx(s) && memcard_ops(ops)) {
            ImGui::SameLine();
            netplay_draw_memcard_toggle(s, t, m, snap.is_host);
        }
    } else {
        netplay_text(t.text_dim, T.spectator ? "Open seat" : "Open slot");
    }
    ImGui::TableSetColumnIndex(3);
    if (!occupied) {
        netplay_text(t.text_dim, "Waiting");
    } else if (m.is_host) {
        netplay_text(t.ok, "Host");
        if (T.spectator) netplay_item_tooltip("Runs the match in sync. Its controllers do not reach the game.");
    } else if (T.spectator) {
        netplay_text(t.text_dim, "Watching");
        netplay_item_tooltip("Runs the match in sync. Its controllers do not reach the game.");
    } else if (m.gates_valid && m.mods_missing >= 1) {
        netplay_text(t.warn, "Needs mods");
    } else if (m.gates_valid && m.files_missing >= 1) {
        netplay_text(t.warn, "Needs files");
        char files[512], tip[600];
        netplay_needed_files_text(s, m.needed_files, files, sizeof files);
        netplay_format(tip, sizeof tip, lkt_ui_text("Has to select: %s"), files);
        netplay_item_tooltip(tip);
    } else if (m.ready) {
        netplay_text(t.ok, "Connected");
        if (m.has_bios_info && netplay_console_is_psx(s)) bios_tooltip(m);
    } else {
        netplay_text(t.warn, "Not ready");
        netplay_item_tooltip("Has not selected their copy of the game yet.");
    }
    ImGui::TableSetColumnIndex(4);
    if (!occupied || m.is_local || m.latency_ms < 0)
        netplay_text(t.text_dim, "—");
    else
        netplay_textf(t.text, "%d ms", m.latency_ms);
    ImGui::TableSetColumnIndex(5);
    const bool can_kick = snap.is_host && occupied && !m.is_host && ops->member_kick;
    // The boot glyph lies above U+FFFF: only its emoji sprite can be drawn,
    // else an "X".
    char kick[32];
    const char* boot = "\xF0\x9F\xA5\xBE";
    if (emoji_sprite_code_point(boot, std::strlen(boot)) > 0) {
        char glyph[16];
        emoji_encode_text(boot, glyph, sizeof glyph);
        std::snprintf(kick, sizeof kick, "%s##kick", glyph);
    } else {
        std::snprintf(kick, sizeof kick, "X##kick");
    }
    if (can_kick) {
        if (ImGui::Button(kick, ImVec2(34, 34))) ops->member_kick(ops->user, seat);
        netplay_item_tooltip("Kick player");
    } else {
        ImGui::BeginDisabled();
        ImGui::Button(kick, ImVec2(34, 34));
        ImGui::EndDisabled();
        netplay_item_tooltip(!snap.is_host ? "Only the host can kick"
                             : !occupied   ? (T.spectator ? "Open seat" : "Open slot")
                             : m.is_host   ? "Cannot kick the host"
                                           : "Kick unavailable");
    }
    ImGui::PopID();
}

void draw_table(LauncherState* s, const LauncherTheme& t, const RoomSnapshot& snap, const Tables& tables,
                const char* id, const char* title, int ti, int first_row, int end_row) {
    if (title) netplay_text(t.text_dim, title);
    const bool spectator = tables.t[ti].spectator;
    if (!ImGui::BeginTable(id, 6, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
    ImGui::TableSetupColumn(lkt_ui_text("Slot"), ImGuiTableColumnFlags_WidthFixed, 40);
    ImGui::TableSetupColumn(lkt_ui_text(spectator ? "Spectator" : "Player"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(lkt_ui_text("Status"), ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn(lkt_ui_text("Latency"), ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn(lkt_ui_text("Kick"), ImGuiTableColumnFlags_WidthFixed, 56);
    ImGui::TableHeadersRow();
    for (int row = first_row; row < end_row && row < tables.t[ti].rows; ++row) draw_row(s, t, snap, tables, ti, row);
    ImGui::EndTable();
}

}  // namespace

void netplay_seats_reset() {
    g_decline_until = 0;
    g_swap_modal = false;
    g_swap_name[0] = '\0';
    g_swap_seat = -1;
}

double netplay_swap_decline_left() {
    const double left = g_decline_until - netplay_ui_now();
    return left > 0 ? left : 0;
}

SeatDropAction netplay_seat_drop_action(const SeatDropInput& in) {
    if (!in.source_found || in.same_seat) return kSeatDropNothing;
    const bool spectator_move = in.source_spectator || in.target_spectator;
    if (in.is_host && in.has_member_move && (!in.self || (spectator_move && in.host_may_spectate)))
        return kSeatDropMemberMove;
    if (!in.self) return kSeatDropNothing;
    if (spectator_move) {
        const bool needs_check = (in.is_host && in.target_spectator) ||
                                 (!in.is_host && in.source_spectator && in.target_occupied && in.target_is_host);
        if (needs_check && !in.host_may_spectate) return kSeatDropRefuseSpectate;
    }
    return in.target_occupied ? kSeatDropSwapAsk : kSeatDropTakeFree;
}

void netplay_seat_drop(LauncherState* s, const RoomSnapshot& snap, int source, int target) {
    if (!netplay_ready(s)) return;
    const NetplayOps* ops = s->netplay_ops;
    const Tables tables = make_tables(snap);
    const int source_table = table_of(tables, source), target_table = table_of(tables, target);
    if (target_table < 0) return;
    const SeatTable& T = tables.t[target_table];
    const int target_row = target - T.first_seat;
    SeatDropInput in{};
    in.same_seat = source == target;
    const LobbyMember* mover = nullptr;
    if (source_table >= 0) {
        const SeatTable& S = tables.t[source_table];
        const int row = source - S.first_seat;
        if (S.occupied[row]) mover = &S.members[row];
    }
    in.source_found = mover != nullptr;
    in.is_host = snap.is_host;
    in.has_member_move = ops->member_move != nullptr;
    in.self = mover && mover->is_local;
    in.source_spectator = source_table >= 0 && tables.t[source_table].spectator;
    in.target_spectator = T.spectator;
    in.target_occupied = T.occupied[target_row];
    in.target_is_host = in.target_occupied && T.members[target_row].is_host;
    in.host_may_spectate = netplay_call<&NetplayOps::host_may_spectate>(ops, 0) != 0;
    char line[160];
    switch (netplay_seat_drop_action(in)) {
    case kSeatDropNothing:
        return;
    case kSeatDropMemberMove:
        if (ops->member_move(ops->user, source, target) != 0) {
            netplay_format(line, sizeof line, lkt_ui_text("Could not move %s to %s%d."), mover->name, T.label,
                           target_row + 1);
            status(s, line);
        }
        return;
    case kSeatDropRefuseSpectate:
        status(s, lkt_ui_text("This room cannot run the match with the host in the spectator table."));
        return;
    case kSeatDropSwapAsk:
        if (!ops->seat_swap_ask) {
            netplay_format(line, sizeof line, lkt_ui_text("%s%d is taken."), T.label, target_row + 1);
            status(s, line);
        } else if (ops->seat_swap_ask(ops->user, target) != 0) {
            netplay_format(line, sizeof line, lkt_ui_text("Could not ask %s to swap seats."), T.members[target_row].name);
            status(s, line);
        }
        return;
    case kSeatDropTakeFree:
        if (netplay_call<&NetplayOps::seat_take_free>(ops, -1, target) != 0) {
            netplay_format(line, sizeof line, lkt_ui_text("Could not move to %s%d (seat refused by the host)."), T.label,
                           target_row + 1);
            status(s, line);
        }
        return;
    }
}

void netplay_draw_swap_request(LauncherState* s, const LauncherTheme& t, const RoomSnapshot& snap) {
    const NetplayOps* ops = s->netplay_ops;
    const char* title = "Swap seats?";
    if (!g_swap_modal) {
        char name[64] = {};
        int seat = -1;
        if (netplay_swap_request_incoming(ops, name, sizeof name, &seat)) {
            if (netplay_ui_now() < g_decline_until) {
                netplay_notify<&NetplayOps::swap_request_answer>(ops, 0);
            } else {
                lkt_copy(g_swap_name, name);
                g_swap_seat = seat;
                g_swap_modal = true;
                ImGui::OpenPopup(title);
                ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
            }
        }
    }
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        g_swap_modal = false;
        return;
    }
    netplay_textf(t.text, "%s wants to swap seats with you.", g_swap_name[0] ? g_swap_name : lkt_ui_text("Another player"));
    if (g_swap_seat >= 0) {
        if (snap.first_spectator_seat >= 1 && g_swap_seat >= snap.first_spectator_seat)
            netplay_textf(t.text_dim, "They are watching from S%d; you would move there and they would take your seat.",
                          g_swap_seat - snap.first_spectator_seat + 1);
        else
            netplay_textf(t.text_dim, "They are in P%d; you would move there.", g_swap_seat + 1);
    }
    if (netplay_button("Swap", 120)) {
        netplay_notify<&NetplayOps::swap_request_answer>(ops, 1);
        g_swap_modal = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (netplay_button("Keep my seat", 140)) {
        netplay_notify<&NetplayOps::swap_request_answer>(ops, 0);
        g_decline_until = netplay_ui_now() + 30.0;
        g_swap_modal = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void netplay_draw_seats(LauncherState* s, const LauncherTheme& t, const RoomSnapshot& snap) {
    const NetplayOps* ops = s->netplay_ops;
    netplay_text(t.heading, "PLAYERS");
    ImGui::SameLine(0, 0);
    netplay_textf(t.text_dim, "  %d / %d seated", snap.seated, snap.player_seats);
    if (s->netplay.lobby_status[0]) netplay_text_wrapped(t.warn, s->netplay.lobby_status, 0);
    const Tables tables = make_tables(snap);
    const bool has_spectators = tables.count > 1;
    if (snap.link_layout) {
        netplay_text(t.accent, "Linked lobby");
        ImGui::SameLine(0, 0);
        netplay_text(t.text_dim, " — two linked consoles, 2 players each");
        draw_table(s, t, snap, tables, "lobby_players_a", "Console A — Players 1 & 2", 0, 0, 2);
        ImGui::Spacing();
        draw_table(s, t, snap, tables, "lobby_players_b", "Console B — Players 3 & 4", 0, 2,
                   std::min(snap.player_seats, 4));
        if (!snap.player_occupied[2] && !snap.player_occupied[3])
            netplay_text_wrapped(t.text_dim,
                                 "Console B is empty — the match will start as a standard 2-player race.", 0);
    } else {
        draw_table(s, t, snap, tables, "lobby_players", has_spectators ? "Players" : nullptr, 0, 0, snap.player_seats);
    }
    const bool psx = netplay_console_is_psx(s);
    if (psx && snap.player_seats > 1 && snap.player_occupied[1] && memcard_ops(ops) &&
        netplay_memcard_offer_state(s) >= 0) {
        const LobbyMember& p2 = snap.players[1];
        if (p2.card_capable && p2.card_in_slot1 && p2.card_offered && p2_card_in_use(ops)) {
            char name[96];
            emoji_encode_text(p2.name, name, sizeof name);
            netplay_textf(t.text, "P2 (%s) brings their memory card — it is slot 2 for everyone this match.", name);
        }
    }
    if (has_spectators) {
        ImGui::Spacing();
        draw_table(s, t, snap, tables, "lobby_spectators", "Spectators", 1, 0, snap.spectator_seats);
        for (int i = 0; i < snap.spectator_seats; ++i) {
            if (!snap.spectator_occupied[i] || !snap.spectators[i].is_host) continue;
            netplay_text_wrapped(t.text_dim,
                                 snap.is_host ? "You are hosting from the spectator table: you keep save states and the "
                                                "host controls; your controller is not in the game."
                                              : "The host is spectating and still runs the match.",
                                 0);
            break;
        }
    }
    if (psx) {
        static const char* const kNote =
            "\nNote: save states made with the console BIOS and with the free BIOS do not load in each other's sessions";
        char line[256];
        switch (netplay_bios_note(snap)) {
        case kBiosNoteNone:
            break;
        case kBiosNoteHostFree:
            std::snprintf(line, sizeof line, "%s%s", lkt_ui_text("Host has selected the included free BIOS for this session."),
                          lkt_ui_text(kNote));
            netplay_text_wrapped(t.ok, line, 0);
            break;
        case kBiosNoteAllConsole:
            std::snprintf(line, sizeof line, "%s%s",
                          lkt_ui_text("All users agree on the console BIOS dump for this session."), lkt_ui_text(kNote));
            netplay_text_wrapped(t.ok, line, 0);
            break;
        case kBiosNoteMixed:
            std::snprintf(line, sizeof line, "%s%s",
                          lkt_ui_text("1 or more users lacks the console BIOS dump, using the included free BIOS for "
                                      "this session instead."),
                          lkt_ui_text(kNote));
            netplay_text_wrapped(t.warn, line, 0);
            break;
        }
    }
    const int swap = netplay_call<&NetplayOps::swap_result>(ops, 0);
    if (swap == 1) {
        netplay_text(t.text_dim, "Waiting for the other player to accept the seat swap…");
    } else if (swap == 2) {
        netplay_notify<&NetplayOps::swap_result_clear>(ops);
    } else if (swap == -1) {
        netplay_text(t.warn, "That player kept their seat.");
        ImGui::SameLine();
        if (ImGui::SmallButton("OK##swapres")) netplay_notify<&NetplayOps::swap_result_clear>(ops);
    }
    const double left = netplay_swap_decline_left();
    if (left > 0) netplay_textf(t.text_dim, "Declining seat requests for another %d s.", static_cast<int>(left) + 1);
    if (snap.is_host && (ops->member_move || ops->member_kick))
        netplay_text_wrapped(t.text_dim,
                             has_spectators
                                 ? "Drag a row to move a player; drag between the tables to move somebody in or out "
                                   "of play."
                                 : "Drag a row to move a player to another seat.",
                             0);
}

int netplay_memcard_offer_state(const LauncherState* s) {
    if (!netplay_console_is_psx(s)) return -1;
    // Slot 1 brings a card when it is switched on and names an image.
    return s->settings.memcard_enabled[0] && s->settings.memcard_path[0][0] ? 1 : 0;
}

MemcardToggle netplay_memcard_toggle(const LobbyMember& m, bool local_is_host, bool p2_in_use) {
    const bool own = m.is_local != 0;
    MemcardToggle out{false, kMemcardClickNone, kMemcardTipInUse};
    if (!m.card_capable) {
        out.tip = kMemcardTipNotCapable;
    } else if (!m.card_in_slot1) {
        out.tip = own ? kMemcardTipOwnNoCard : kMemcardTipOtherNoCard;
    } else if (!m.card_offered) {
        out.tip = own ? kMemcardTipOwnInvite : kMemcardTipOtherNotOffered;
        if (own) out.click = kMemcardClickOffer;
    } else {
        out.used = p2_in_use;
        out.tip = p2_in_use ? kMemcardTipInUse : kMemcardTipRefused;
        if (own) out.click = kMemcardClickWithdraw;
        else if (local_is_host) out.click = p2_in_use ? kMemcardClickRefuse : kMemcardClickAllow;
    }
    return out;
}

void netplay_draw_memcard_toggle(LauncherState* s, const LauncherTheme& t, const LobbyMember& m, bool local_is_host) {
    const NetplayOps* ops = s->netplay_ops;
    if (!memcard_ops(ops)) return;
    const MemcardToggle view = netplay_memcard_toggle(m, local_is_host, p2_card_in_use(ops));
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 size(26, 18);
    const bool clicked = ImGui::InvisibleButton("##memcard", size);
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 max(min.x + size.x, min.y + size.y);
    const ThemeColor& a = t.accent;
    const ImU32 line = ImGui::GetColorU32(ImVec4(a.r, a.g, a.b, view.used ? a.a : (hovered ? 0.55f : 0.35f)));
    if (view.used) dl->AddRectFilled(min, max, ImGui::GetColorU32(ImVec4(a.r, a.g, a.b, a.a)), 2.0f);
    dl->AddRect(min, max, line, 2.0f, 0, 1.5f);
    const ImU32 bars = view.used ? ImGui::GetColorU32(ImVec4(t.on_accent.r, t.on_accent.g, t.on_accent.b, 1.0f)) : line;
    for (int k = 0; k < 2; ++k) {
        const float x = min.x + 8 + 7.0f * k;
        dl->AddRectFilled(ImVec2(x, min.y + 4), ImVec2(x + 3, max.y - 4), bars);
    }
    if (view.click != kMemcardClickNone && hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (clicked) {
        const int offer = netplay_memcard_offer_state(s) > 0 ? 1 : 0;
        switch (view.click) {
        case kMemcardClickNone: break;
        case kMemcardClickOffer: ops->memcard_share_offer_set(ops->user, offer, 1); break;
        case kMemcardClickWithdraw: ops->memcard_share_offer_set(ops->user, offer, 0); break;
        case kMemcardClickAllow: ops->memcard_choice_set(ops->user, 1); break;
        case kMemcardClickRefuse: ops->memcard_choice_set(ops->user, 0); break;
        }
    }
    if (!hovered) return;
    char name[96];
    emoji_encode_text(m.name, name, sizeof name);
    char tip[512];
    switch (view.tip) {
    case kMemcardTipInUse:
        netplay_format(tip, sizeof tip,
                       lkt_ui_text("P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for "
                                   "everyone this match. The host's slot-2 card is not used.%s"),
                       name, view.click != kMemcardClickNone ? lkt_ui_text("\nClick to turn it off.") : "");
        break;
    case kMemcardTipRefused:
        netplay_format(tip, sizeof tip,
                       lkt_ui_text("Guest memory cards are turned off by the host — the match uses the\nhost's slot "
                                   "choices only.%s"),
                       view.click == kMemcardClickAllow ? lkt_ui_text("\nClick to allow P2's card.") : "");
        break;
    case kMemcardTipNotCapable:
        netplay_format(tip, sizeof tip, lkt_ui_text("%s's launcher cannot bring a memory card (older build)."), name);
        break;
    case kMemcardTipOwnNoCard:
        netplay_format(tip, sizeof tip, "%s",
                       lkt_ui_text("No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it "
                                   "to the match."));
        break;
    case kMemcardTipOtherNoCard:
        netplay_format(tip, sizeof tip, lkt_ui_text("%s has no slot-1 memory card to bring."), name);
        break;
    case kMemcardTipOwnInvite:
        netplay_format(tip, sizeof tip, "%s",
                       lkt_ui_text("Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this match, "
                                   "so in games where each player battles with their own saved team,\nyou bring "
                                   "yours. Click to turn it on."));
        break;
    case kMemcardTipOtherNotOffered:
        netplay_format(tip, sizeof tip,
                       lkt_ui_text("%s has a memory card but has not offered it. Only %s can turn\nthat on."), name,
                       name);
        break;
    }
    ImGui::SetTooltip("%s", tip);
}

BiosNote netplay_bios_note(const RoomSnapshot& snap) {
    bool any = false, host_seated = false, host_free = false, all_console = true;
    for (int seat = 0; seat < snap.player_seats && seat < 8; ++seat) {
        if (!snap.player_occupied[seat]) continue;
        const LobbyMember& m = snap.players[seat];
        any = true;
        if (m.is_host) {
            host_seated = true;
            host_free = !m.has_bios_info || m.uses_open_bios;
        }
        if (!(m.has_bios_info && m.has_bios_dump)) all_console = false;
    }
    if (!any || !host_seated) return kBiosNoteNone;
    if (host_free) return kBiosNoteHostFree;
    return all_console ? kBiosNoteAllConsole : kBiosNoteMixed;
}
