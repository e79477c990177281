#include "netplay/browser.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/core/launcher.h"
#include "launcher/core/model.h"
#include "netplay/host_dialog.h"
#include "netplay/lobby_errors.h"
#include "netplay/mode_chooser.h"
#include "netplay/moderation.h"
#include "netplay/network_settings.h"
#include "netplay/page_kit.h"
#include "netplay/player_menu.h"
#include "netplay/ports.h"
#include "netplay/room.h"

namespace {

constexpr const char* kNoPortText = "No free UDP port near 7778. Try again.";
constexpr const char* kConnectingText = "Connecting to lobby server…";

bool g_browser_drawn = false;
double g_connect_requested_at = -1;  // UI time of the last connection request; -1 none
bool g_connecting_seen = false;

bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

void open_modal(const char* title, bool want) {
    if (want && !ImGui::IsPopupOpen(title)) {
        ImGui::OpenPopup(title);
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    }
}

void set_status(LauncherState* s, const char* text) { lkt_copy(s->netplay.lobby_status, lkt_ui_text(text)); }

// After a join answered 0: where the room is and how many seats it has.
void joined(LauncherState* s, const char* address, int max_players, bool direct) {
    NetplayPageState& p = s->netplay;
    p.room_is_lan = starts_with(address, "lan:");
    lkt_copy(p.room_address, p.room_is_lan ? address + 4 : "");
    if (direct)
        p.lobby_player_count = model_netplay_max_players(s, 1);
    else
        p.lobby_player_count = max_players >= 2 ? max_players : model_netplay_max_players(s, p.room_is_lan ? 1 : 0);
}

// The provider always gets a zero-filled record, whatever the caller built.
int join(LauncherState* s, const LobbyInfo& lobby, const char* password, const char* listen) {
    LobbyInfo copy{};
    std::memcpy(&copy, &lobby, sizeof copy);
    copy.address[sizeof copy.address - 1] = copy.name[sizeof copy.name - 1] = copy.country[3] = '\0';
    const int answer = netplay_call<&NetplayOps::lobby_join>(s->netplay_ops, -1, static_cast<const void*>(&copy),
                                                            password, listen);
    // The password is never kept past a join call.
    s->netplay.join_password[0] = '\0';
    return answer;
}

bool join_enabled(const LauncherState* s) { return model_netplay_available(s); }

void draw_lobby_table(LauncherState* s, const LauncherTheme& t) {
    const NetplayOps* ops = s->netplay_ops;
    const int count = netplay_call<&NetplayOps::lobby_count>(ops, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
    if (!ImGui::BeginTable("netplay_lobby_table", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY)) {
        ImGui::PopStyleVar();
        return;
    }
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn(lkt_ui_text("Lobby"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(lkt_ui_text("Players"), ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn(lkt_ui_text("Spectators"), ImGuiTableColumnFlags_WidthFixed, 82);
    ImGui::TableSetupColumn(lkt_ui_text("Latency"), ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn(lkt_ui_text("Join"), ImGuiTableColumnFlags_WidthFixed, 80);
    ImGui::TableHeadersRow();
    if (count <= 0) {
        ImGui::TableNextRow(0, 32);
        ImGui::TableSetColumnIndex(0);
        netplay_text(t.text, "No lobbies yet - host one.");
        for (int c = 1; c < 5; ++c) ImGui::TableSetColumnIndex(c);
    }
    const bool can_join = join_enabled(s);
    ImGuiListClipper clipper;
    clipper.Begin(std::max(count, 0), 32);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            LobbyInfo lobby;
            if (!netplay_lobby_get(ops, i, &lobby)) continue;
            LobbyRowTexts row;
            netplay_lobby_row_texts(lobby, &row);
            ImGui::PushID(i);
            ImGui::TableNextRow(0, 32);
            ImGui::TableSetColumnIndex(0);
            const bool selected = s->netplay.selected_lobby == i;
            if (ImGui::Selectable("##lobby_row", selected,
                                  ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap |
                                      ImGuiSelectableFlags_AllowDoubleClick,
                                  ImVec2(0, 32 - 6))) {
                s->netplay.selected_lobby = i;
                s->netplay.lobby_status[0] = '\0';
                // A double click joins only where the Join button would.
                if (ImGui::IsMouseDoubleClicked(0) && can_join) netplay_join_selected_lobby(s);
            }
            ImGui::SetItemAllowOverlap();
            ImGui::SameLine(0, 0);
            netplay_draw_country_flag(t, lobby.country);
            netplay_text(t.text, row.name);
            ImGui::TableSetColumnIndex(1);
            netplay_text(t.text, row.players);
            ImGui::TableSetColumnIndex(2);
            if (row.spectators[0])
                netplay_text(t.text, row.spectators);
            else
                netplay_text(t.text_dim, "No");
            ImGui::TableSetColumnIndex(3);
            netplay_text(row.latency_dim ? t.text_dim : t.text, row.latency);
            ImGui::TableSetColumnIndex(4);
            const float cell = ImGui::GetContentRegionAvail().x;
            if (cell > 64) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (cell - 64) / 2);
            if (!can_join) ImGui::BeginDisabled();
            if (netplay_button("Join", 64, 24)) {
                s->netplay.selected_lobby = i;
                s->netplay.lobby_status[0] = '\0';
                netplay_join_selected_lobby(s);
            }
            if (!can_join) ImGui::EndDisabled();
            ImGui::PopID();
        }
    }
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

}  // namespace

void netplay_browser_reset() {
    g_browser_drawn = false;
    g_connect_requested_at = -1;
    g_connecting_seen = false;
}

bool netplay_port_text_valid(const char* text) {
    if (!text || !text[0] || std::strlen(text) > 5) return false;
    for (const char* c = text; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    const long value = std::strtol(text, nullptr, 10);
    return value >= 1 && value <= 65535;
}

int netplay_decimal_filter(ImGuiInputTextCallbackData* data) {
    const ImWchar c = data->EventChar;
    const bool ok = (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == '*' || c == '/';
    return ok ? 0 : 1;
}

void netplay_lobby_row_texts(const LobbyInfo& lobby, LobbyRowTexts* out) {
    *out = LobbyRowTexts{};
    const char* name = lobby.name[0] ? lobby.name : lkt_ui_text("Unnamed lobby");
    const bool linked = lobby.link_type == 1;
    const char* tags = lobby.locked ? (linked ? "  [Linked] [locked]" : "  [locked]") : (linked ? "  [Linked]" : "");
    netplay_format(out->name, sizeof out->name, "%s%s", name, lkt_ui_text(tags));
    // Below 2 the lobby gives no seat count: the players alone are shown.
    if (lobby.max_players < 2)
        netplay_format(out->players, sizeof out->players, "%d", lobby.players);
    else
        netplay_format(out->players, sizeof out->players, "%d/%d", lobby.players, lobby.max_players);
    if (lobby.spectators_allowed && lobby.spectators_max > 0)
        netplay_format(out->spectators, sizeof out->spectators, "%d/%d", lobby.spectators, lobby.spectators_max);
    if (lobby.latency_ms < 0) {
        lkt_copy(out->latency, "—");
        out->latency_dim = true;
    } else if (lobby.latency_estimated) {
        netplay_format(out->latency, sizeof out->latency, "~%d ms", lobby.latency_ms);
        out->latency_dim = true;
    } else {
        netplay_format(out->latency, sizeof out->latency, "%d ms", lobby.latency_ms);
    }
}

bool netplay_connection_failed(bool connected, bool has_connecting_query, bool connecting, bool seen_connecting,
                               double seconds_since_request) {
    if (connected || connecting) return false;
    if (has_connecting_query) return seen_connecting;
    return seconds_since_request >= 10.0;
}

void netplay_connect_lobby_server(LauncherState* s) {
    if (!netplay_ready(s)) return;
    const NetplayOps* ops = s->netplay_ops;
    if (s->settings.player_name[0])
        netplay_notify<&NetplayOps::player_name_set>(ops, static_cast<const char*>(s->settings.player_name));
    const bool connected = netplay_call<&NetplayOps::is_connected>(ops, 0) != 0;
    const bool connecting = netplay_call<&NetplayOps::is_connecting>(ops, 0) != 0;
    if (!connected && !connecting) {
        netplay_notify<&NetplayOps::server_connect>(ops);
        g_connect_requested_at = netplay_ui_now();
        g_connecting_seen = false;
    }
    netplay_notify<&NetplayOps::lobby_list_refresh>(ops);
    s->netplay.lobby_list_requested = true;
    if (!connected) set_status(s, kConnectingText);
}

void netplay_refresh_lobby_list(LauncherState* s) {
    if (!netplay_ready(s)) return;
    if (s->netplay.lobby_mode == 1) {
        netplay_notify<&NetplayOps::lobby_list_mode>(s->netplay_ops, 1);
        netplay_notify<&NetplayOps::lobby_list_refresh>(s->netplay_ops);
        s->netplay.lobby_list_requested = true;
        s->netplay.lobby_status[0] = '\0';
    } else {
        netplay_connect_lobby_server(s);
    }
    s->netplay.selected_lobby = -1;
}

void netplay_join_selected_lobby(LauncherState* s) {
    if (!netplay_ready(s)) return;
    NetplayPageState& p = s->netplay;
    if (p.selected_lobby < 0) {
        set_status(s, "Select a lobby from the server list.");
        return;
    }
    LobbyInfo lobby;
    if (!netplay_lobby_get(s->netplay_ops, p.selected_lobby, &lobby)) {
        set_status(s, "Selected lobby is no longer available.");
        return;
    }
    if (lobby.locked) {
        p.join_password[0] = '\0';
        p.password_dialog_open = true;
        return;
    }
    if (!s->netplay_ops->lobby_join) {
        set_status(s, "Could not join lobby.");
        return;
    }
    char listen[32];
    if (netplay_lan_listen_address(listen, sizeof listen) != 0) {
        set_status(s, kNoPortText);
        return;
    }
    const int answer = join(s, lobby, "", listen);
    if (answer == 0)
        joined(s, lobby.address, lobby.max_players, false);
    else if (answer == -3)
        set_status(s, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
    else
        set_status(s, "Could not join lobby.");
}

bool netplay_join_with_password(LauncherState* s) {
    if (!netplay_ready(s)) return false;
    LobbyInfo lobby;
    if (s->netplay.selected_lobby < 0 || !netplay_lobby_get(s->netplay_ops, s->netplay.selected_lobby, &lobby)) {
        s->netplay.join_password[0] = '\0';
        set_status(s, "Selected lobby is no longer available.");
        return false;
    }
    char listen[32];
    if (netplay_lan_listen_address(listen, sizeof listen) != 0) {
        s->netplay.join_password[0] = '\0';
        set_status(s, kNoPortText);
        return false;
    }
    char password[64];
    lkt_copy(password, s->netplay.join_password);
    const int answer = join(s, lobby, password, listen);
    std::memset(password, 0, sizeof password);
    if (answer == 0) {
        joined(s, lobby.address, lobby.max_players, false);
        s->netplay.password_dialog_open = false;
        s->netplay.lobby_status[0] = '\0';
        return true;
    }
    set_status(s, answer == -2 ? "Incorrect password."
                  : answer == -3 ? "No LAN/Direct IP lobby at that address."
                                 : "Could not join lobby.");
    return false;
}

bool netplay_join_direct(LauncherState* s) {
    if (!netplay_ready(s)) return false;
    NetplayPageState& p = s->netplay;
    if (!p.join_ip[0] || !netplay_port_text_valid(p.join_port)) return false;
    char address[96];
    netplay_format(address, sizeof address, "lan:%s:%s", p.join_ip, p.join_port);
    LobbyInfo lobby{};
    if (std::strlen(address) >= sizeof lobby.address) {
        p.join_password[0] = '\0';
        set_status(s, "That address is too long.");
        return false;
    }
    lkt_copy(lobby.address, address);
    char listen[32];
    if (netplay_lan_listen_address(listen, sizeof listen) != 0) {
        p.join_password[0] = '\0';
        set_status(s, kNoPortText);
        return false;
    }
    char password[64];
    lkt_copy(password, p.join_password);
    const int answer = join(s, lobby, password, listen);
    std::memset(password, 0, sizeof password);
    if (answer == 0) {
        joined(s, address, 0, true);
        p.lobby_status[0] = '\0';
        p.join_direct_open = false;
        return true;
    }
    set_status(s, answer == -2   ? "Incorrect password."
                  : answer == -3 ? "No response from that IP:port. Check the host is in the LAN waiting room, UDP "
                                   "is forwarded, and the firewall allows the game port."
                                 : "Could not join (lobby full, already started, or game/version mismatch).");
    return false;
}

bool netplay_automatch_join(LauncherState* s, const AutomatchQueue* queue) {
    if (!netplay_ready(s)) return false;
    const void* arg = queue ? static_cast<const void*>(queue) : static_cast<const void*>("");
    if (netplay_call<&NetplayOps::automatch_join>(s->netplay_ops, -1, arg) != 0) {
        const char* error = netplay_call<&NetplayOps::automatch_error>(s->netplay_ops, static_cast<const char*>(nullptr));
        if (error && error[0])
            netplay_copy_text(s->netplay.lobby_status, sizeof s->netplay.lobby_status, error);
        else
            set_status(s, "Could not join the automatch queue.");
        return false;
    }
    s->netplay.lobby_status[0] = '\0';
    return true;
}

void netplay_toggle_automatch(LauncherState* s) {
    if (!netplay_ready(s)) return;
    const NetplayOps* ops = s->netplay_ops;
    if (netplay_call<&NetplayOps::automatch_state>(ops, 0) == 1) {
        netplay_notify<&NetplayOps::automatch_leave>(ops);
        return;
    }
    if (netplay_call<&NetplayOps::automatch_queue_count>(ops, 0) > 1) {
        s->netplay.automatch_picker_open = true;
        return;
    }
    netplay_automatch_join(s, nullptr);
}

void netplay_draw_players_online(LauncherState* s, const LauncherTheme& t) {
    const NetplayOps* ops = s->netplay_ops;
    const int count = netplay_call<&NetplayOps::players_online_count>(ops, 0);
    netplay_text(t.heading, "PLAYERS ONLINE");
    ImGui::SameLine();
    netplay_textf(t.text_dim, "%d", std::max(count, 0));
    netplay_item_tooltip("Players on the lobby server for this game.");
    if (count <= 0) {
        netplay_text_wrapped(t.text_dim, "Nobody else is online for this game.", 0);
        return;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
    if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY)) {
        ImGui::TableSetupColumn(lkt_ui_text("Player"), ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn(lkt_ui_text("Where"), ImGuiTableColumnFlags_WidthFixed, 72);
        for (int i = 0; i < count; ++i) {
            OnlinePlayer player;
            if (!netplay_players_online_get(ops, i, &player)) continue;
            if (!player.is_local && moderation_is_blocked(player.account_id)) continue;
            ImGui::PushID(i);
            ImGui::TableNextRow(0, 26);
            ImGui::TableSetColumnIndex(0);
            netplay_draw_country_flag(t, player.country);
            const char* name = player.name[0] ? player.name : "Player";
            if (player.is_local) {
                netplay_text(t.heading, name);
                ImGui::SameLine();
                netplay_text(t.text_dim, "(you)");
            } else {
                netplay_text(t.text, name);
                netplay_draw_player_menu(s, t, player.account_id, player.name, nullptr);
                if (moderation_is_hidden(player.account_id)) {
                    ImGui::SameLine();
                    netplay_text(t.text_dim, "(ignored)");
                }
            }
            ImGui::TableSetColumnIndex(1);
            if (player.in_lobby) {
                if (player.hosting)
                    netplay_text(t.ok, "Hosting");
                else
                    netplay_text(t.text, "In lobby");
                if (player.lobby_name[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", player.lobby_name);
            } else {
                netplay_text(t.text_dim, "Browsing");
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

void netplay_draw_browser(LauncherState* s, const LauncherTheme* theme) {
    if (!netplay_ready(s) || !theme) return;
    const LauncherTheme& t = *theme;
    const NetplayOps* ops = s->netplay_ops;
    NetplayPageState& p = s->netplay;
    netplay_draw_view_size(s);
    if (!g_browser_drawn) {
        g_browser_drawn = true;
        netplay_load_network_settings(s);
        netplay_notify<&NetplayOps::browser_opened_b>(ops, 1);
        netplay_notify<&NetplayOps::browser_opened_a>(ops, 1);
        netplay_refresh_local_addresses(s);
    }
    if (!netplay_signed_in_name(s) && !s->settings.player_name[0] && !p.name_dialog_open && !p.name_prompted) {
        p.name_prompted = true;
        netplay_open_player_name_dialog(s);
    }
    if (!p.lobby_list_requested) netplay_refresh_lobby_list(s);
    netplay_notify<&NetplayOps::pump>(ops);
    netplay_map_lobby_error(s, ops);
    if (netplay_call<&NetplayOps::launch_record_pending>(ops, 0)) netplay_launch_gate(s);

    // Connection line.
    const bool connected = netplay_call<&NetplayOps::is_connected>(ops, 0) != 0;
    const bool connecting = netplay_call<&NetplayOps::is_connecting>(ops, 0) != 0;
    if (connecting) g_connecting_seen = true;
    const bool says_connecting = starts_with(p.lobby_status, "Connecting");
    if (connected && says_connecting) {
        p.lobby_status[0] = '\0';
    } else if (says_connecting && p.lobby_list_requested) {
        const double since = g_connect_requested_at < 0 ? 0 : netplay_ui_now() - g_connect_requested_at;
        if (netplay_connection_failed(connected, ops->is_connecting != nullptr, connecting, g_connecting_seen, since))
            set_status(s, "Could not reach lobby server.");
    }

    // Layout.
    const bool online = p.lobby_mode != 1;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const bool side = online && ops->players_online_count && ops->players_online_get && avail.x >= 880;
    const bool chat = online && ops->server_chat_send && ops->server_chat_count && ops->server_chat_get && connected;
    const float list_w = side ? avail.x - 320 : 0;
    float list_h = 0;
    if (chat) {
        const float gap = std::max(10.0f, 2 * ImGui::GetStyle().ItemSpacing.y);
        list_h = avail.y > 430 ? avail.y - 230 - gap - 2 : 200;
    }
    ImGui::BeginChild("netplay_lobbies", ImVec2(list_w, list_h), false);
    theme_section_header("LOBBIES");
    if (p.lobby_status[0]) netplay_text_wrapped(t.warn, p.lobby_status, 0);
    netplay_publish_blocked_list(s);
    netplay_notify<&NetplayOps::lobby_list_mode>(ops, p.lobby_mode == 1 ? 1 : 2);
    draw_lobby_table(s, t);
    ImGui::EndChild();
    if (side) {
        ImGui::SameLine(0, 20);
        ImGui::BeginChild("netplay_online", ImVec2(300, list_h), false);
        netplay_draw_players_online(s, t);
        ImGui::EndChild();
    }
    if (chat) {
        ImGui::BeginChild("netplay_server_chat", ImVec2(0, 230), false);
        ChatPaneSpec spec{"server_chat",
                          "SERVER CHAT",
                          "Everyone online for this game sees this — no history, only what is said while you are "
                          "here.",
                          "Message everyone playing this game…",
                          "Server chat is not available right now.",
                          p.server_chat_edit,
                          sizeof p.server_chat_edit,
                          &p.server_chat_seq,
                          &p.server_chat_refocus,
                          ops->server_chat_send,
                          ops->server_chat_count,
                          ops->server_chat_get};
        netplay_draw_chat_pane(s, t, spec);
        ImGui::EndChild();
    }
}

void netplay_draw_browser_footer(LauncherState* s, const LauncherTheme* theme, float x, float y, float h, float w) {
    if (!netplay_ready(s) || !theme) return;
    const LauncherTheme& t = *theme;
    const NetplayOps* ops = s->netplay_ops;
    const int am_state = netplay_call<&NetplayOps::automatch_state>(ops, 0);
    const bool queued = am_state == 1;
    const bool answering = am_state == 2 || am_state == 3;
    const bool offered = netplay_call<&NetplayOps::automatch_supported>(ops, 0) != 0;
    const int waiting = netplay_call<&NetplayOps::automatch_others_waiting>(ops, 0);
    const int seconds = std::max(0, netplay_call<&NetplayOps::automatch_seconds_queued>(ops, 0));
    char label[80];
    if (queued)
        netplay_format(label, sizeof label, "⚡ %s %d:%02d", lkt_ui_text("Queued"), seconds / 60, seconds % 60);
    else
        netplay_format(label, sizeof label, "⚡ %s", lkt_ui_text("Automatch"));
    const char* tip = !ops->automatch_supported ? "This build has no automatch support yet"
                      : !offered                ? "This lobby server does not offer automatch"
                      : answering               ? "Answer the match offer to continue"
                      : queued ? (waiting > 0 ? "Others are waiting in this queue - click to leave"
                                              : "Nobody else is waiting yet - click to leave")
                               : "Queue for a match against anyone else waiting";
    const bool lan = s->netplay.lobby_mode == 1;
    const bool automatch_enabled = offered && !answering;
    const float button_h = std::min(h, 46.0f);
    ImGui::SetCursorScreenPos(ImVec2(x, y));
    if (w < 708) {
        if (netplay_button("Actions", 160, button_h, "##np_footer")) ImGui::OpenPopup("##netplay_footer_menu");
        if (ImGui::BeginPopup("##netplay_footer_menu")) {
            ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168), false);
            if (ImGui::Selectable(lkt_ui_text("Host Lobby"))) netplay_open_host_dialog(s);
            if (ImGui::Selectable(lkt_ui_text("Network Settings"))) netplay_open_network_settings(s);
            if (ImGui::Selectable(lkt_ui_text("Refresh"))) netplay_refresh_lobby_list(s);
            netplay_item_tooltip("Reload server lobbies and rescan LAN/Direct IP");
            if (lan) {
                if (ImGui::Selectable(lkt_ui_text("Join Direct"))) {
                    s->netplay.join_password[0] = '\0';
                    s->netplay.join_direct_open = true;
                }
            } else {
                if (!automatch_enabled) ImGui::BeginDisabled();
                if (ImGui::Selectable(lkt_ui_text(label))) netplay_toggle_automatch(s);
                if (!automatch_enabled) ImGui::EndDisabled();
                netplay_item_tooltip(tip);
            }
            ImGui::EndChild();
            ImGui::EndPopup();
        }
        return;
    }
    if (theme_big_button("##np_host", "Host Lobby", ImVec2(190, button_h), true, false)) netplay_open_host_dialog(s);
    ImGui::SetCursorScreenPos(ImVec2(x + 200, y));
    if (netplay_button("Network Settings", 170, button_h)) netplay_open_network_settings(s);
    ImGui::SetCursorScreenPos(ImVec2(x + 380, y));
    if (netplay_button("Refresh", 120, button_h)) netplay_refresh_lobby_list(s);
    netplay_item_tooltip("Reload server lobbies and rescan LAN/Direct IP");
    ImGui::SetCursorScreenPos(ImVec2(x + w - 190, y));
    if (lan) {
        if (netplay_button("Join Direct", 190, button_h)) {
            s->netplay.join_password[0] = '\0';
            s->netplay.join_direct_open = true;
        }
    } else {
        if (theme_big_button("##np_automatch", label, ImVec2(190, button_h), automatch_enabled, false))
            netplay_toggle_automatch(s);
        netplay_item_tooltip(tip);
        if (queued) {
            char line[32];
            netplay_format(line, sizeof line, lkt_ui_text("%d waiting"), waiting);
            const float tw = ImGui::CalcTextSize(line).x;
            ImGui::SetCursorScreenPos(ImVec2(x + w - 95 - tw / 2, y + button_h + 2));
            netplay_text(t.text_dim, line);
        }
    }
}

void netplay_draw_password_dialog(LauncherState* s, const LauncherTheme& t) {
    NetplayPageState& p = s->netplay;
    const char* title = "Join Lobby";
    open_modal(title, p.password_dialog_open);
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    if (!p.password_dialog_open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    netplay_text(t.text, "Password");
    ImGui::SetNextItemWidth(320);
    ImGui::InputText("##join_password", p.join_password, sizeof p.join_password, ImGuiInputTextFlags_Password);
    if (p.lobby_status[0]) netplay_text_wrapped(t.warn, p.lobby_status, 320);
    if (netplay_button("Cancel", 120)) {
        p.password_dialog_open = false;
        p.join_password[0] = '\0';
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (netplay_button("Join", 120) && netplay_join_with_password(s)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void netplay_draw_join_direct_dialog(LauncherState* s, const LauncherTheme& t) {
    NetplayPageState& p = s->netplay;
    const char* title = "Join Direct";
    open_modal(title, p.join_direct_open);
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    if (!p.join_direct_open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    netplay_text_wrapped(t.text,
                         "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh — "
                         "hosts announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and "
                         "keep the waiting room open. Use their LAN IP on the same network, or their Public IP with "
                         "UDP port-forwarded to the host PC. Online lobbies: join from the server list instead.",
                         460);
    netplay_text(t.text, "Host IP");
    ImGui::SetNextItemWidth(280);
    ImGui::InputText("##join_ip", p.join_ip, sizeof p.join_ip);
    netplay_text(t.text, "Port");
    ImGui::SetNextItemWidth(160);
    ImGui::InputText("##join_port", p.join_port, sizeof p.join_port, ImGuiInputTextFlags_CallbackCharFilter,
                     netplay_decimal_filter);
    netplay_text(t.text, "Password (optional)");
    ImGui::SetNextItemWidth(280);
    ImGui::InputText("##join_direct_password", p.join_password, sizeof p.join_password,
                     ImGuiInputTextFlags_Password);
    if (p.lobby_status[0]) netplay_text_wrapped(t.warn, p.lobby_status, 460);
    if (netplay_button("Cancel", 120)) {
        p.join_direct_open = false;
        p.join_password[0] = '\0';
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool enabled = p.join_ip[0] && netplay_port_text_valid(p.join_port);
    if (!enabled) ImGui::BeginDisabled();
    if (netplay_button("Join Direct", 140, 0, "##join_direct_go") && netplay_join_direct(s)) ImGui::CloseCurrentPopup();
    if (!enabled) ImGui::EndDisabled();
    ImGui::EndPopup();
}

void netplay_draw_automatch_dialogs(LauncherState* s, const LauncherTheme& t) {
    NetplayPageState& p = s->netplay;
    const NetplayOps* ops = s->netplay_ops;
    const char* picker = "Automatch";
    open_modal(picker, p.automatch_picker_open);
    if (ImGui::BeginPopupModal(picker, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        if (!p.automatch_picker_open) {
            ImGui::CloseCurrentPopup();
        } else {
            netplay_text_wrapped(t.text,
                                 "Pick a queue. The server owns these settings for the whole match -- both players "
                                 "agreed to them by queueing here, so neither side can change them once a pair is "
                                 "found.",
                                 460);
            const int count = netplay_call<&NetplayOps::automatch_queue_count>(ops, 0);
            int shown = 0;
            for (int i = 0; i < count; ++i) {
                AutomatchQueue queue;
                if (!netplay_automatch_queue_get(ops, i, &queue)) continue;
                ++shown;
                ImGui::PushID(i);
                if (netplay_button(queue.name[0] ? queue.name : queue.id, 280, 34)) {
                    netplay_automatch_join(s, &queue);
                    p.automatch_picker_open = false;
                    ImGui::CloseCurrentPopup();
                }
                if (queue.description[0]) netplay_text_wrapped(t.text, queue.description, 460);
                if (queue.release[0]) netplay_textf(t.text_dim, "Release %s", queue.release);
                ImGui::PopID();
            }
            if (shown == 0) netplay_text(t.warn, "This server has no automatch queues.");
            if (netplay_button("Cancel", 120)) {
                p.automatch_picker_open = false;
                ImGui::CloseCurrentPopup();
            }
        }
        ImGui::EndPopup();
    }

    const int state = netplay_call<&NetplayOps::automatch_state>(ops, 0);
    const bool offer = state == 2 || state == 3;
    const char* found = "Match found";
    if (offer && !p.match_found_open) {
        p.match_found_open = true;
        open_modal(found, true);
    }
    if (!offer) p.match_found_open = false;
    if (!ImGui::BeginPopupModal(found, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    if (!offer) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    MatchOffer m;
    const bool has_offer = netplay_match_offer_get(ops, &m);
    if (has_offer) {
        netplay_draw_country_flag(t, m.country);
        netplay_text(t.heading, m.name[0] ? m.name : "Opponent");
        if (m.handle[0]) netplay_textf(t.text_dim, "@%s", m.handle);
        if (m.queue[0]) netplay_textf(t.text, "Queue: %s", m.queue);
        if (m.latency_ms >= 0)
            netplay_textf(t.text, "Estimated latency: ~%d ms", m.latency_ms);
        else
            netplay_text(t.text, "Estimated latency: unknown");
    } else {
        netplay_text(t.text, "An opponent is ready.");
    }
    if (state == 3) {
        netplay_textf(t.heading, "Waiting for %s to accept...",
                      has_offer && m.name[0] ? m.name : lkt_ui_text("the other player"));
        netplay_text_wrapped(t.text_dim, "If they decline you go back to the front of the queue, not the back.", 460);
    } else {
        const int left = has_offer ? m.seconds_left : 0;
        netplay_textf(left > 5 ? t.text : t.warn, "Auto-declines in %ds", left);
        if (netplay_button("Accept", 140, 34)) netplay_notify<&NetplayOps::match_offer_answer>(ops, 1);
        ImGui::SameLine();
        if (netplay_button("Decline", 140, 34)) netplay_notify<&NetplayOps::match_offer_answer>(ops, 0);
        netplay_text_wrapped(t.text_dim, "Declining or letting this lapse puts you on a short queue cooldown.", 460);
    }
    ImGui::EndPopup();
}
