#include "netplay/host_dialog.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher.h"
#include "launcher/core/model.h"
#include "netplay/browser.h"
#include "netplay/mode_chooser.h"
#include "netplay/network_settings.h"
#include "netplay/page_kit.h"
#include "netplay/ports.h"

namespace {

char g_error[160];  // the dialog's own error line; cleared while the dialog is not shown

void set_error(const char* text) { lkt_copy(g_error, text ? text : ""); }

bool address_listed(const LauncherState* s, const char* address) {
    for (int i = 0; i < s->netplay.local_address_count; ++i)
        if (std::strcmp(s->netplay.local_addresses[i].address, address) == 0) return true;
    return false;
}

bool is_typed(const LauncherState* s) { return netplay_call<&NetplayOps::link_type_supported>(s->netplay_ops, 0) != 0; }

}  // namespace

const char* netplay_host_error() { return g_error; }
void netplay_host_dialog_reset() { g_error[0] = '\0'; }

void netplay_refresh_local_addresses(LauncherState* s) {
    if (!netplay_ready(s)) return;
    NetplayPageState& p = s->netplay;
    p.local_address_count = 0;
    for (int i = 0; i < 8; ++i) {
        LocalAddress a;
        if (!netplay_local_address_get(s->netplay_ops, i, &a)) break;
        a.address[sizeof a.address - 1] = a.label[sizeof a.label - 1] = '\0';
        if (!a.address[0] || address_listed(s, a.address)) continue;
        p.local_addresses[p.local_address_count++] = a;
    }
    if (p.local_address_count == 0) {
        char primary[64];
        if (netplay_local_address_primary(s->netplay_ops, primary, sizeof primary)) {
            LocalAddress a{};
            lkt_copy(a.address, primary);
            lkt_copy(a.label, lkt_ui_text("Local network"));
            p.local_addresses[p.local_address_count++] = a;
        }
    }
    if (p.local_address_count == 0) {
        lkt_copy(p.host_ip, "Unavailable");
        return;
    }
    const char* want = p.preferred_ip[0] ? p.preferred_ip : p.host_ip;
    int pick = 0;
    for (int i = 0; i < p.local_address_count; ++i)
        if (std::strcmp(p.local_addresses[i].address, want) == 0) {
            pick = i;
            break;
        }
    lkt_copy(p.host_ip, p.local_addresses[pick].address);
    lkt_copy(p.preferred_ip, p.local_addresses[pick].address);
}

void netplay_open_host_dialog(LauncherState* s) {
    if (!netplay_ready(s)) return;
    NetplayPageState& p = s->netplay;
    if (!model_netplay_available(s)) {
        lkt_copy(p.lobby_status, s->disc_layout_message[0] ? s->disc_layout_message
                                                           : lkt_ui_text("Mount the supported .cue dump before hosting."));
        return;
    }
    const char* signed_in = netplay_signed_in_name(s);
    if (!signed_in && !s->settings.player_name[0]) {
        netplay_open_player_name_dialog(s);
        return;
    }
    p.host_lan_only = p.lobby_mode == 1;
    if (!p.host_lan_only) netplay_connect_lobby_server(s);
    netplay_refresh_local_addresses(s);
    if (!p.host_lobby_name[0])
        netplay_format(p.host_lobby_name, sizeof p.host_lobby_name, lkt_ui_text("%s's Lobby"),
                       signed_in ? signed_in : s->settings.player_name);
    p.host_password[0] = '\0';
    p.host_dialog_open = true;
}

HostLimits netplay_host_limits(LauncherState* s) {
    HostLimits h{};
    h.lan_limit = std::min(8, model_netplay_max_players(s, s->netplay.host_lan_only ? 1 : 0));
    h.online_limit = model_netplay_max_players(s, 0);
    h.typed = is_typed(s);
    h.fixed = h.typed || h.lan_limit < 3;
    h.lan_note = s->netplay.host_lan_only && !h.typed && h.lan_limit < h.online_limit;
    return h;
}

bool netplay_create_lobby(LauncherState* s) {
    if (!netplay_ready(s)) return false;
    NetplayPageState& p = s->netplay;
    const NetplayOps* ops = s->netplay_ops;
    if (p.host_lobby_name[0] &&
        netplay_call<&NetplayOps::name_rejected>(ops, 0, static_cast<const char*>(p.host_lobby_name)) != 0) {
        lkt_copy(p.lobby_name_error, lkt_ui_text("That lobby name can't be used. Please rename the lobby."));
        return false;
    }
    if (!model_netplay_available(s)) {
        set_error(s->disc_layout_message[0] ? s->disc_layout_message : lkt_ui_text("Disc TOC not valid for netplay."));
        return false;
    }
    if (!ops->lobby_create) {
        set_error(lkt_ui_text("Could not create lobby."));
        return false;
    }
    if (!p.host_lan_only) netplay_connect_lobby_server(s);
    char address[96];
    netplay_format(address, sizeof address, "%s:%s", p.host_ip[0] ? p.host_ip : "127.0.0.1",
                   p.host_port[0] ? p.host_port : "7777");
    const int port = netplay_port_of(address);
    char online_error[160], lan_error[160];
    netplay_format(online_error, sizeof online_error, lkt_ui_text("No free UDP port near %s. Try again."), p.host_port);
    netplay_format(lan_error, sizeof lan_error,
                   lkt_ui_text("Port %s is already in use. Choose a different port for this LAN lobby."), p.host_port);
    if (!p.host_lan_only) {
        const int free_port = netplay_find_free_udp_port(port, 32);
        if (free_port < 0 || (free_port != port && netplay_set_port(address, sizeof address, free_port) != 0)) {
            set_error(online_error);
            return false;
        }
    } else if (!netplay_udp_port_free(port)) {
        set_error(lan_error);
        return false;
    }
    const char* name = p.host_lobby_name[0] ? p.host_lobby_name : lkt_ui_text("Netplay Lobby");
    const HostLimits limits = netplay_host_limits(s);
    const int players = std::min(limits.lan_limit, std::max(p.netplay_max_players, 2));
    p.netplay_max_players = players;
    netplay_notify<&NetplayOps::rollback_set>(ops, p.rollback ? 1 : 0);
    netplay_notify<&NetplayOps::prediction_frames_set>(ops, static_cast<int>(p.prediction));
    netplay_notify<&NetplayOps::input_delay_set>(ops, static_cast<int>(p.input_delay));
    char password[64];
    lkt_copy(password, p.host_password);
    const int answer = ops->lobby_create(ops->user, name, address, password, &s->settings, p.host_lan_only ? 1 : 0,
                                         players);
    std::memset(password, 0, sizeof password);
    if (answer == -4) {
        set_error(p.host_lan_only ? lan_error : online_error);
        return false;
    }
    if (answer != 0) {
        set_error(lkt_ui_text("Could not create lobby."));
        return false;
    }
    const char* colon = std::strrchr(address, ':');
    lkt_copy(p.host_port, colon ? colon + 1 : "7777");
    lkt_copy(p.room_address, address);
    lkt_copy(p.preferred_ip, p.host_ip);
    netplay_save_network_settings(s);
    p.lobby_player_count = players;
    g_error[0] = '\0';
    p.room_is_lan = !(!p.host_lan_only && netplay_call<&NetplayOps::is_connected>(ops, 0) != 0);
    p.host_dialog_open = false;
    return true;
}

void netplay_draw_host_dialog(LauncherState* s, const LauncherTheme& t) {
    NetplayPageState& p = s->netplay;
    const NetplayOps* ops = s->netplay_ops;
    const char* title = "Host Lobby";
    if (p.host_dialog_open && !ImGui::IsPopupOpen(title)) {
        ImGui::OpenPopup(title);
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    }
    ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Always);
    if (!ImGui::BeginPopupModal(title, nullptr, 0)) {
        g_error[0] = '\0';
        return;
    }
    if (!p.host_dialog_open) {
        g_error[0] = '\0';
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    netplay_text(t.text, "Lobby name");
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_lobby_name", p.host_lobby_name, sizeof p.host_lobby_name);
    if (ImGui::IsItemEdited()) p.lobby_name_error[0] = '\0';
    if (p.lobby_name_error[0]) netplay_text_wrapped(t.warn, p.lobby_name_error, 430);

    const bool typed = is_typed(s);
    if (typed) {
        netplay_text(t.text, "Lobby Type");
        const int type = netplay_call<&NetplayOps::link_type_get>(ops, 0) == 1 ? 1 : 0;
        const char* names[2] = {"Standard — 1 console, 2 players", "Linked — 2 consoles, 4 players"};
        ImGui::SetNextItemWidth(220);
        if (ImGui::BeginCombo("##host_lobby_kind", lkt_ui_text(names[type]))) {
            for (int i = 0; i < 2; ++i)
                if (ImGui::Selectable(lkt_ui_text(names[i]), i == type)) {
                    netplay_notify<&NetplayOps::link_type_set>(ops, i);
                    const int now = netplay_call<&NetplayOps::link_type_get>(ops, 0) == 1 ? 1 : 0;
                    p.netplay_max_players = now == 1 ? 4 : 2;
                }
            ImGui::EndCombo();
        }
        if (type == 1) netplay_text(t.text_dim, "P1/P2 on console A, P3/P4 on console B");
    }
    const HostLimits limits = netplay_host_limits(s);
    p.netplay_max_players = std::min(limits.lan_limit, std::max(p.netplay_max_players, 2));
    netplay_text(t.text, "Max Players");
    ImGui::SetNextItemWidth(140);
    if (limits.fixed) ImGui::BeginDisabled();
    char current[8];
    netplay_format(current, sizeof current, "%d", p.netplay_max_players);
    if (ImGui::BeginCombo("##host_max_players", current)) {
        for (int i = 2; i <= limits.lan_limit; ++i) {
            char item[8];
            netplay_format(item, sizeof item, "%d", i);
            if (ImGui::Selectable(item, i == p.netplay_max_players)) {
                p.netplay_max_players = i;
                const int advice = netplay_call<&NetplayOps::rollback_default>(ops, -1, i);
                if (advice >= 0) p.rollback = advice != 0;
            }
        }
        ImGui::EndCombo();
    }
    if (limits.fixed) ImGui::EndDisabled();
    ImGui::SameLine();
    if (limits.lan_note) {
        netplay_textf(t.text_dim, "(LAN / Direct IP rooms are %d-player)", limits.lan_limit);
        netplay_textf(t.text_dim, "Host online for up to %d players.", limits.online_limit);
    } else if (limits.fixed) {
        const int type = netplay_call<&NetplayOps::link_type_get>(ops, 0) == 1 ? 1 : 0;
        netplay_text(t.text_dim, !typed ? "(this game is 2-player)"
                                 : type == 1 ? "(set by lobby type)"
                                             : "(one console seats 2)");
    } else {
        ImGui::NewLine();
    }

    if (ops->spectators_allowed_get && ops->spectators_allowed_set && !p.host_lan_only) {
        bool allow = ops->spectators_allowed_get(ops->user) != 0;
        if (ImGui::Checkbox(lkt_ui_text("Allow Spectators"), &allow)) ops->spectators_allowed_set(ops->user, allow ? 1 : 0);
        ImGui::SameLine();
        netplay_textf(t.text_dim, "up to %d, on top of the players", 4);
    }

    if (ImGui::BeginTable("##host_lan_conn", 2, 0)) {
        ImGui::TableSetupColumn(lkt_ui_text("ip"), ImGuiTableColumnFlags_WidthFixed, 300);
        ImGui::TableSetupColumn(lkt_ui_text("port"), ImGuiTableColumnFlags_WidthFixed, 120);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        netplay_text(t.text, "Advertised IP Address");
        ImGui::TableSetColumnIndex(1);
        netplay_text(t.text, "Port");
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        if (p.local_address_count < 2) {
            netplay_readonly_field(t, "##host_ip", p.host_ip, 290);
        } else {
            ImGui::SetNextItemWidth(290);
            if (ImGui::BeginCombo("##host_ip", p.host_ip)) {
                for (int i = 0; i < p.local_address_count; ++i) {
                    const LocalAddress& a = p.local_addresses[i];
                    char item[140];
                    if (a.label[0])
                        netplay_format(item, sizeof item, "%s (%s)", a.address, a.label);
                    else
                        netplay_format(item, sizeof item, "%s", a.address);
                    ImGui::PushID(i);
                    if (ImGui::Selectable(item, std::strcmp(a.address, p.host_ip) == 0)) {
                        lkt_copy(p.host_ip, a.address);
                        lkt_copy(p.preferred_ip, a.address);
                        netplay_save_network_settings(s);
                    }
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
        }
        ImGui::TableSetColumnIndex(1);
        ImGui::SetNextItemWidth(110);
        ImGui::InputText("##host_port", p.host_port, sizeof p.host_port, ImGuiInputTextFlags_CallbackCharFilter,
                         netplay_decimal_filter);
        if (ImGui::IsItemDeactivatedAfterEdit()) netplay_save_network_settings(s);
        ImGui::EndTable();
    }
    netplay_text(t.text, "Password (optional)");
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_password", p.host_password, sizeof p.host_password, ImGuiInputTextFlags_Password);

    if (netplay_button("Cancel", 120)) {
        g_error[0] = '\0';
        p.host_dialog_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool game_ok = model_netplay_available(s);
    const bool enabled = netplay_port_text_valid(p.host_port) && p.host_ip[0] &&
                         std::strcmp(p.host_ip, "Unavailable") != 0 && std::strcmp(p.host_ip, "Detecting...") != 0 &&
                         game_ok;
    if (!enabled) ImGui::BeginDisabled();
    if (netplay_button("Create Lobby", 150) && netplay_create_lobby(s)) ImGui::CloseCurrentPopup();
    if (!enabled) ImGui::EndDisabled();
    if (!game_ok)
        netplay_item_tooltip(s->disc_layout_message[0] ? s->disc_layout_message
                                                       : "Mount the supported .cue dump for netplay.");
    if (g_error[0]) netplay_text_wrapped(t.warn, g_error, 480);
    ImGui::EndPopup();
}
