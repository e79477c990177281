#include "netplay/room.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/hooks.h"
#include "launcher/core/launcher.h"
#include "launcher/core/model.h"
#include "launcher/core/profile.h"
#include "mods/provider.h"
#include "netplay/lobby_errors.h"
#include "netplay/lobby_mods.h"
#include "netplay/match_settings.h"
#include "netplay/page_kit.h"
#include "netplay/seats.h"

namespace {

bool g_rom_later = false;        // "Later" in "Game ROM needed"
double g_plan_retry_at = -1;     // after a failed plan apply the gate waits until this UI time

void append_name(char* out, size_t size, const char* text) {
    std::string joined = out;
    if (!joined.empty()) joined += ", ";
    joined += text;
    lkt_copy(out, size, joined.c_str());
}

bool file_browser_open(LauncherState* s) {
    LauncherHooks* h = lkt_hooks();
    return h->file_browser_is_open && h->file_browser_is_open(s);
}

void open_game_picker(LauncherState* s) {
    if (LauncherStateHook pick = lkt_hooks()->page_open_game_file_picker) pick(s);
}

const char* game_title(const LauncherState* s) { return s->title && s->title[0] ? s->title : lkt_ui_text("this game"); }

}  // namespace

void netplay_room_reset() {
    g_rom_later = false;
    g_plan_retry_at = -1;
}

const char* netplay_media_noun(const LauncherState* s) {
    if (s && s->media_noun && s->media_noun[0]) return s->media_noun;
    if (s && s->profile && s->profile->media_noun && s->profile->media_noun[0]) return s->profile->media_noun;
    return "ROM";
}

void netplay_place_member(RoomSnapshot* snap, const LobbyMember& m) {
    if (m.in_spectator_table) {
        const int i = m.seat - snap->first_spectator_seat;
        if (i < 0 || i >= snap->spectator_seats) return;
        snap->spectators[i] = m;
        snap->spectator_occupied[i] = m.name[0] != '\0';
        return;
    }
    if (m.seat < 0 || m.seat > 7) return;
    snap->players[m.seat] = m;
    snap->player_occupied[m.seat] = m.name[0] != '\0';
}

void netplay_build_room_snapshot(LauncherState* s, RoomSnapshot* out) {
    std::memset(out, 0, sizeof *out);
    if (!netplay_ready(s)) return;
    const NetplayOps* ops = s->netplay_ops;
    NetplayPageState& p = s->netplay;
    const int lobby_max = netplay_call<&NetplayOps::lobby_max_players>(ops, 0);
    int seats;
    if (lobby_max > 1) {
        seats = std::min(lobby_max, 8);
        p.lobby_player_count = seats;
    } else if (p.lobby_player_count >= 1) {
        seats = p.lobby_player_count;
    } else {
        seats = model_netplay_max_players(s, p.room_is_lan ? 1 : 0);
    }
    out->player_seats = seats > 1 ? std::min(seats, 8) : 2;
    if (netplay_call<&NetplayOps::spectator_table_active>(ops, 0))
        out->spectator_seats = std::min(4, std::max(0, netplay_call<&NetplayOps::spectator_seat_count>(ops, 0)));
    out->first_spectator_seat = netplay_call<&NetplayOps::spectator_first_seat>(ops, 0, 0);
    if (out->first_spectator_seat < 1) out->spectator_seats = 0;

    const int count = netplay_call<&NetplayOps::member_count>(ops, 0);
    for (int i = 0; i < count; ++i) {
        LobbyMember m;
        if (netplay_member_get(ops, i, &m)) netplay_place_member(out, m);
    }
    for (int seat = 0; seat < out->player_seats; ++seat) {
        if (!out->player_occupied[seat]) continue;
        const LobbyMember& m = out->players[seat];
        ++out->seated;
        if (m.is_host) continue;
        if (!m.ready || (m.gates_valid && m.mods_missing > 0)) {
            ++out->not_ready_count;
            append_name(out->not_ready_names, sizeof out->not_ready_names, m.name);
        } else if (m.gates_valid && !m.is_local && m.mods_missing == 0 && m.files_missing > 0) {
            ++out->needs_files_count;
            char files[256], entry[400];
            netplay_needed_files_text(s, m.needed_files, files, sizeof files);
            std::snprintf(entry, sizeof entry, "%s (%s)", m.name, files);
            append_name(out->needs_files_names, sizeof out->needs_files_names, entry);
        }
    }
    for (const MissingResource& r : netplay_collect_plan_missing_files(s)) {
        ++out->local_missing_count;
        append_name(out->local_missing_names, sizeof out->local_missing_names, r.resource.label);
    }
    out->local_not_ready = !model_can_play(s);
    out->is_host = netplay_call<&NetplayOps::is_host>(ops, 0) != 0;
    out->link_layout = out->player_seats >= 4 && (netplay_call<&NetplayOps::link_type_get>(ops, 0) == 1 ||
                                                  netplay_call<&NetplayOps::link_type_supported>(ops, 0) != 0);
}

const char* netplay_play_disabled_reason(const RoomSnapshot& snap) {
    if (snap.seated < 2) return "Waiting for another player to join";
    if (snap.local_not_ready) return "Select your copy of the game first";
    if (snap.local_missing_count) return "Select the files this lobby's mods need first";
    if (snap.not_ready_count)
        return "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
    if (snap.needs_files_count) return "Waiting for every player to select the files this lobby's mods need";
    return nullptr;
}

void netplay_launch_gate(LauncherState* s) {
    if (!netplay_ready(s) || !s->netplay_ops->launch_record_get) return;
    const NetplayOps* ops = s->netplay_ops;
    NetplaySession record;
    if (!netplay_launch_record_get(ops, &record) || !record.valid) return;
    const char* noun = netplay_media_noun(s);
    if (!model_can_play(s)) {
        std::fprintf(stderr, "netplay: launch refused: no verified %s selected\n", noun);
        netplay_format(s->netplay.lobby_status, sizeof s->netplay.lobby_status,
                       lkt_ui_text("Cannot start: select your %s first."), noun);
        netplay_notify<&NetplayOps::launch_record_release>(ops);
        return;
    }
    if (s->mods && s->mods->lobby_plan_apply) {
        // A plan that failed to apply is tried again at most every 2 s
        // while the record stays pending.
        const double now = netplay_ui_now();
        if (g_plan_retry_at >= 0 && now < g_plan_retry_at) return;
        if (!s->mods->lobby_plan_apply(s->mods->context, model_game_path(s))) {
            const char* error = s->mods->error ? s->mods->error(s->mods->context) : nullptr;
            if (error && error[0]) {
                char line[256];
                std::snprintf(line, sizeof line, "mods: %s", error);
                lkt_copy(s->page_status, line);
            }
            netplay_format(s->netplay.lobby_status, sizeof s->netplay.lobby_status, lkt_ui_text("Cannot start: %s"),
                           s->page_status[0] ? s->page_status
                                             : lkt_ui_text("this lobby's mods could not be applied on this machine."));
            g_plan_retry_at = now + 2.0;
            return;
        }
        g_plan_retry_at = -1;
    }
    s->settings.netplay_session = record;
    netplay_notify<&NetplayOps::launch_record_release>(ops);
    s->action = 1;
}

void netplay_leave_lobby(LauncherState* s) {
    if (!netplay_ready(s)) return;
    NetplayPageState& p = s->netplay;
    p.room_is_lan = false;
    p.lobby_settings_open = p.lobby_mods_open = false;
    p.lobby_player_count = 0;
    g_rom_later = false;
    netplay_notify<&NetplayOps::lobby_leave>(s->netplay_ops);
    model_set_screen(s, 3);
    p.lobby_list_requested = false;
}

void netplay_draw_room_info(LauncherState* s, const LauncherTheme& t) {
    NetplayPageState& p = s->netplay;
    const NetplayOps* ops = s->netplay_ops;
    netplay_text(t.heading, "ROOM");
    const float width = ImGui::GetContentRegionAvail().x;
    if (!p.room_is_lan) {
        netplay_text(t.text, "Lobby Server");
        char url[256];
        const char* from_provider = netplay_call<&NetplayOps::server_url_get>(ops, static_cast<const char*>(nullptr));
        if (from_provider && from_provider[0])
            netplay_copy_text(url, sizeof url, from_provider);
        else if (p.lobby_url_edit[0])
            lkt_copy(url, p.lobby_url_edit);
        else
            lkt_copy(url, lkt_ui_text("lobby server"));
        netplay_readonly_field(t, "##lobby_server", url, width);
        if (netplay_relay_address(ops, p.relay_address, sizeof p.relay_address)) {
            netplay_text(t.text, "Match Relay");
            netplay_text_wrapped(t.text_dim, p.relay_address, 0);
        }
        return;
    }
    char ip[96] = {}, port[16] = "7777";
    if (p.room_address[0]) {
        lkt_copy(ip, p.room_address);
        if (char* colon = std::strrchr(ip, ':')) {
            lkt_copy(port, colon + 1);
            *colon = '\0';
        }
    } else {
        ip[0] = '\0';
    }
    const bool host = netplay_call<&NetplayOps::is_host>(ops, 0) != 0;
    netplay_text(t.text, "LAN IP Address");
    ImGui::SameLine(std::max(0.0f, width - 96));
    netplay_text(t.text, "Port");
    netplay_readonly_field(t, "##lobby_ip", ip, width - 104);
    ImGui::SameLine();
    netplay_readonly_field(t, "##lobby_port", port, 96);
    // Port forwarding concerns the one who hosts: a guest gets no public
    // address help.
    if (!host) return;
    if (!p.public_ip_queried) {
        p.public_ip_queried = true;
        if (!netplay_public_ip(ops, p.public_ip, sizeof p.public_ip)) lkt_copy(p.public_ip, "Unavailable");
    }
    netplay_text(t.text, "Public IP Address");
    const float square = ImGui::GetFrameHeight();
    netplay_readonly_field(t, "##lobby_public_ip", p.public_ip, width - square - 8);
    ImGui::SameLine();
    ImGui::Button("?##public_ip_help", ImVec2(square, square));
    netplay_item_tooltip(
        "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the Port "
        "shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join Direct "
        "with your Public IP and that Port.\n3. Players on your local network can keep using the LAN IP Address.\n\n"
        "Router menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they connect.",
        360);
}

void netplay_draw_rom_needed_modal(LauncherState* s, const LauncherTheme& t) {
    const char* title = "Game ROM needed";
    const bool verified = model_can_play(s);
    if (verified) g_rom_later = false;
    if (!verified && !g_rom_later && !file_browser_open(s) && !ImGui::IsPopupOpen(title)) {
        ImGui::OpenPopup(title);
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    }
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    if (verified) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const char* noun = netplay_media_noun(s);
    char text[512];
    netplay_format(text, sizeof text,
                   lkt_ui_text("Every player runs the match from their own copy of %s. Select your %s so the match "
                               "can start."),
                   game_title(s), noun);
    netplay_text_wrapped(t.text, text, 520);
    if (s->has_game_file && s->game_identified_as[0]) {
        netplay_format(text, sizeof text, lkt_ui_text("%s is not a recognized copy of %s."), s->game_identified_as,
                       game_title(s));
        netplay_text_wrapped(t.warn, text, 520);
    }
    char label[64];
    netplay_format(label, sizeof label, lkt_ui_text("Select %s…"), noun);
    if (netplay_button(label, 180, 0, "##rom_needed_select")) open_game_picker(s);
    ImGui::SameLine();
    if (netplay_button("Later", 120)) {
        g_rom_later = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void netplay_draw_lobby(LauncherState* s, const LauncherTheme* theme) {
    if (!netplay_ready(s) || !theme) return;
    const LauncherTheme& t = *theme;
    const NetplayOps* ops = s->netplay_ops;
    NetplayPageState& p = s->netplay;
    netplay_draw_view_size(s);
    netplay_notify<&NetplayOps::pump>(ops);
    netplay_map_lobby_error(s, ops);
    // Memory-card sharing: the provider hears every frame whether slot 1
    // has a card to bring.
    const int offer = netplay_memcard_offer_state(s);
    if (offer >= 0) netplay_notify<&NetplayOps::memcard_share_offer_set>(ops, offer, -1);
    netplay_notify<&NetplayOps::local_ready_set>(ops, model_can_play(s) ? 1 : 0);
    if (netplay_call<&NetplayOps::launch_record_pending>(ops, 0)) netplay_launch_gate(s);
    const bool in_lobby = ops->in_lobby ? ops->in_lobby(ops->user) != 0 : p.room_is_lan;
    if (!in_lobby) {
        netplay_text(t.text_dim, "Leaving lobby…");
        return;
    }
    RoomSnapshot snap;
    netplay_build_room_snapshot(s, &snap);
    const float w = ImGui::GetContentRegionAvail().x;
    const bool wide = w >= 920;
    if (wide) {
        ImGui::BeginChild("lobby_seats", ImVec2(w - 400, 0), false);
    } else {
        ImGui::BeginGroup();
    }
    netplay_draw_seats(s, t, snap);
    if (wide) {
        ImGui::EndChild();
        ImGui::SameLine(0, 20);
        ImGui::BeginChild("lobby_side", ImVec2(380, 0), false);
    } else {
        ImGui::EndGroup();
        ImGui::Dummy(ImVec2(0, 12));
        ImGui::BeginChild("lobby_side", ImVec2(w, 320), false);
    }
    if (ops->lobby_chat_send && ops->lobby_chat_count && ops->lobby_chat_get) {
        ChatPaneSpec spec{"lobby_chat",
                          "CHAT",
                          "Say hello — everyone in the room sees this.",
                          "Message the lobby…",
                          "Chat is not available in this room.",
                          p.lobby_chat_edit,
                          sizeof p.lobby_chat_edit,
                          &p.lobby_chat_seq,
                          &p.lobby_chat_refocus,
                          ops->lobby_chat_send,
                          ops->lobby_chat_count,
                          ops->lobby_chat_get};
        netplay_draw_chat_pane(s, t, spec);
    } else {
        netplay_text(t.heading, "CHAT");
        netplay_text(t.text_dim, "This build does not have lobby chat.");
    }
    ImGui::EndChild();

    const char* settings_title = "Lobby Settings";
    if (p.lobby_settings_open && !ImGui::IsPopupOpen(settings_title)) {
        ImGui::OpenPopup(settings_title);
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    }
    ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Always);
    bool open = true;
    if (ImGui::BeginPopupModal(settings_title, &open, 0)) {
        if (!p.lobby_settings_open) {
            ImGui::CloseCurrentPopup();
        } else {
            netplay_draw_room_info(s, t);
            ImGui::Dummy(ImVec2(0, 14));
            netplay_draw_match_settings(s, t, snap.is_host);
            if (netplay_button("Close", 120)) {
                p.lobby_settings_open = false;
                ImGui::CloseCurrentPopup();
            }
        }
        ImGui::EndPopup();
    }
    if (!open) p.lobby_settings_open = false;

    netplay_draw_swap_request(s, t, snap);
    netplay_draw_rom_needed_modal(s, t);
    netplay_draw_lobby_mods_modal(s, t, snap.is_host);
    if (!p.lobby_mods_open && !snap.local_not_ready) netplay_draw_mod_files_modal(s, t, snap.is_host);
}

void netplay_draw_lobby_footer(LauncherState* s, const LauncherTheme* theme, float x, float y, float h, float w) {
    if (!netplay_ready(s) || !theme) return;
    const LauncherTheme& t = *theme;
    NetplayPageState& p = s->netplay;
    RoomSnapshot snap;
    netplay_build_room_snapshot(s, &snap);
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    const bool leave = netplay_button("Leave Lobby", 150, h);
    ImGui::PopStyleColor(4);
    if (leave) {
        netplay_leave_lobby(s);
        return;
    }
    float cx = x + 160;
    ImGui::SetCursorScreenPos(ImVec2(cx, y));
    if (netplay_button(snap.is_host ? "Settings" : "Room Info", 130, h)) {
        p.lobby_settings_open = true;
        netplay_match_settings_reread();
    }
    netplay_item_tooltip(snap.is_host ? "Room address, match settings, and the mod plan"
                                      : "Room address and the settings the host chose");
    cx += 140;
    if (s->mods) {
        ImGui::SetCursorScreenPos(ImVec2(cx, y));
        if (netplay_button(snap.is_host ? "Mods" : "View Mods", 130, h)) p.lobby_mods_open = true;
        netplay_item_tooltip(snap.is_host ? "Pick the mods everyone in this lobby will run"
                                          : "See the mods the host has enabled for this lobby");
    }
    ImGui::SetCursorScreenPos(ImVec2(x + w - 210, y));
    if (snap.is_host) {
        const char* reason = netplay_play_disabled_reason(snap);
        if (theme_big_button("##lobby_play", "PLAY", ImVec2(210, h), reason == nullptr, true)) netplay_host_play(s);
        if (reason) netplay_item_tooltip(reason);
    } else if (snap.local_not_ready) {
        char label[64];
        netplay_format(label, sizeof label, lkt_ui_text("Select %s…"), netplay_media_noun(s));
        if (theme_big_button("##lobby_select_rom", label, ImVec2(210, h), true, false)) open_game_picker(s);
        netplay_item_tooltip("The match cannot start until you select your copy of the game.");
    } else {
        const char* text = lkt_ui_text("Waiting for the host to start…");
        const ImVec2 size = ImGui::CalcTextSize(text);
        ImGui::SetCursorScreenPos(ImVec2(x + w - 210 + std::max(0.0f, (210 - size.x) / 2), y + (h - size.y) / 2));
        netplay_text(t.text_dim, text);
    }
}
