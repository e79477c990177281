#include "netplay/mode_chooser.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/launcher.h"
#include "netplay/page_kit.h"

namespace {

constexpr const char* kCheckingText = "Checking your saved sign-in…";
constexpr const char* kConnectingText = "Connecting to lobby server…";
constexpr const char* kNameRejectedText = "That name can't be used. Please pick another one.";

double g_chooser_timer = 0;  // when the chooser first saw a pending saved sign-in; 0 = not running
double g_sign_in_timer = 0;  // when the sign-in screen first saw a pending browser sign-in

void go_online(LauncherState* s) {
    s->netplay.lobby_mode = 2;
    s->netplay.lobby_list_requested = false;
    lkt_copy(s->netplay.lobby_status, lkt_ui_text(kConnectingText));
    model_set_screen(s, 3);
}

ImU32 colour_u32(const ThemeColor& c) { return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a)); }

// Starts a timer at the current time; a clock at 0 still counts as running.
double timer_start(double now) { return now > 0 ? now : 1e-9; }

void sign_in_start_from_dialog(LauncherState* s) {
    const NetplayOps* ops = s->netplay_ops;
    if (netplay_call<&NetplayOps::sign_in_start>(ops, 0) != 0) {
        const char* error = netplay_call<&NetplayOps::sign_in_error>(ops, static_cast<const char*>(nullptr));
        if (error && error[0])
            netplay_copy_text(s->netplay.name_error, sizeof s->netplay.name_error, error);
        else
            lkt_copy(s->netplay.name_error, lkt_ui_text("Could not start the sign-in."));
    } else {
        s->netplay.name_error[0] = '\0';
    }
}

}  // namespace

void netplay_mode_chooser_reset() { g_chooser_timer = g_sign_in_timer = 0; }

OnlineCardState netplay_online_card_state(bool available, double pending_seconds) {
    if (available && pending_seconds >= 0) {
        if (pending_seconds < 5.0) return {false, kCheckingText, kCheckingText};
        return {true,
                "Find players on the lobby server. Sign in with your account so your name is yours across sessions.",
                "Still checking your saved sign-in — you can continue as a guest."};
    }
    if (available)
        return {true,
                "Find players on the lobby server. Sign in with your account so your name is yours across sessions.",
                nullptr};
    return {true,
            "Find players on the lobby server. This server does not offer sign-in, so you will play as a guest.",
            nullptr};
}

bool netplay_draw_mode_card(const char* id, const char* title, const char* description, float width, int style,
                            bool enabled) {
    const LauncherTheme& t = theme_current();
    const char* shown_title = lkt_ui_text(title);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 size(width, 150);
    const ImVec2 max(min.x + size.x, min.y + size.y);
    if (!enabled) ImGui::BeginDisabled();
    const bool clicked = ImGui::InvisibleButton(id, size);
    if (!enabled) ImGui::EndDisabled();
    const bool hovered = enabled && ImGui::IsItemHovered();
    const bool active = enabled && ImGui::IsItemActive();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, colour_u32(hovered || active ? t.panel_raised : t.panel), 10);
    if (hovered)
        dl->AddRect(min, max, colour_u32(style == 0 ? t.focus : t.accent), 10, 0, 2);
    else
        dl->AddRect(min, max, colour_u32(t.border), 10, 0, 1);
    ImFont* font = ImGui::GetFont();
    const float fs = ImGui::GetFontSize();
    dl->AddText(font, fs, ImVec2(min.x + 20, min.y + 18), colour_u32(style == 0 ? t.text : t.heading), shown_title);
    const char* shown_text = lkt_ui_text(description);
    dl->AddText(font, fs, ImVec2(min.x + 20, min.y + 50), colour_u32(t.text_dim), shown_text, nullptr,
                std::max(1.0f, width - 20 - 48));
    ImGui::Dummy(ImVec2(0, 14 - ImGui::GetStyle().ItemSpacing.y));
    return clicked && enabled;
}

void netplay_draw_mode_chooser(LauncherState* s, const LauncherTheme* theme) {
    if (!netplay_ready(s) || !theme) return;
    const LauncherTheme& t = *theme;
    netplay_draw_view_size(s);
    netplay_notify<&NetplayOps::pump>(s->netplay_ops);

    const float avail = ImGui::GetContentRegionAvail().x;
    const float card_w = avail > 900 ? 420 : (avail - 30) / 2;
    theme_section_header("NETPLAY");
    netplay_text_wrapped(t.text, "How do you want to play? You can change this any time by coming back here.",
                         std::min(760.0f, avail));
    ImGui::Dummy(ImVec2(0, 18));

    const bool available = netplay_sign_in_available(s);
    const int state = netplay_sign_in_state(s);
    const double now = netplay_ui_now();
    double pending = -1;
    if (available && state == 1) {
        if (g_chooser_timer == 0) g_chooser_timer = timer_start(now);
        pending = now - g_chooser_timer;
        if (pending < 0) pending = 0;
    } else {
        g_chooser_timer = 0;
    }
    const OnlineCardState online = netplay_online_card_state(available, pending);

    const float cards_top = ImGui::GetCursorPosY();
    const float cards_x = ImGui::GetCursorPosX();
    if (netplay_draw_mode_card("lan", "LAN / Direct IP",
                               "Play with someone on your network, or connect straight to an address they give you. "
                               "No account, no lobby server.",
                               card_w, 0)) {
        s->netplay.lobby_mode = 1;
        s->netplay.lobby_list_requested = false;
        s->netplay.lobby_status[0] = '\0';
        model_set_screen(s, 3);
        return;
    }
    ImGui::SetCursorPos(ImVec2(cards_x + card_w + 24, cards_top));
    if (netplay_draw_mode_card("online", "Online Netplay", online.description, card_w, 1, online.enabled)) {
        if (available && state != 2) {
            model_set_screen(s, 9);
        } else {
            go_online(s);
        }
        return;
    }

    ImGui::SetCursorPos(ImVec2(cards_x, cards_top + 190));
    if (available && state == 2) {
        netplay_text(t.text_dim, "Signed in as");
        ImGui::SameLine(0, 6);
        const char* name = netplay_call<&NetplayOps::signed_in_name>(s->netplay_ops, static_cast<const char*>(nullptr));
        netplay_text(t.ok, name ? name : "");
    } else if (online.status) {
        netplay_text(t.text_dim, online.status);
    } else if (available && state == 3) {
        const char* error = netplay_call<&NetplayOps::sign_in_error>(s->netplay_ops, static_cast<const char*>(nullptr));
        char line[512];
        const bool has = error && error[0];
        netplay_format(line, sizeof line, lkt_ui_text("Not signed in%s%s"), has ? " — " : "", has ? error : "");
        netplay_text_wrapped(t.warn, line, 760);
    }
}

void netplay_draw_sign_in(LauncherState* s, const LauncherTheme* theme) {
    if (!netplay_ready(s) || !theme) return;
    const LauncherTheme& t = *theme;
    const NetplayOps* ops = s->netplay_ops;
    netplay_notify<&NetplayOps::pump>(ops);
    const int state = netplay_sign_in_state(s);
    if (state == 2) {
        g_sign_in_timer = 0;
        go_online(s);
        return;
    }
    theme_section_header("SIGN IN");
    netplay_text_wrapped(t.text,
                         "Signing in with your account gives you a name that is yours across sessions and devices, "
                         "on this server and any other that uses it.",
                         640);
    netplay_text_wrapped(t.text_dim,
                         "Online play on this server needs an account. LAN and Direct IP do not — go back and pick "
                         "those to play without signing in.",
                         640);
    ImGui::Dummy(ImVec2(0, 16));
    const double now = netplay_ui_now();
    if (state == 1) {
        if (g_sign_in_timer == 0) g_sign_in_timer = timer_start(now);
        netplay_text(t.heading, "Waiting for sign-in…");
        netplay_text_wrapped(t.text,
                             "Finish signing in on the page that opened in your browser. This screen will move on "
                             "by itself.",
                             640);
        if (now - g_sign_in_timer > 10.0) {
            netplay_text_wrapped(t.text_dim,
                                 "Still waiting. If the browser never opened, or you closed the page, start again:",
                                 640);
            if (netplay_button("Retry sign-in", 240, 36)) {
                g_sign_in_timer = timer_start(now);
                netplay_call<&NetplayOps::sign_in_start>(ops, 0);
            }
        }
    } else {
        g_sign_in_timer = 0;
        if (netplay_button("Sign in with your account", 240, 40)) netplay_call<&NetplayOps::sign_in_start>(ops, 0);
        if (state == 3) {
            const char* error = netplay_call<&NetplayOps::sign_in_error>(ops, static_cast<const char*>(nullptr));
            if (error && error[0]) netplay_text_wrapped(t.warn, error, 640);
        }
    }
    ImGui::Dummy(ImVec2(0, 20));
    if (netplay_button("Back", 120, 34)) model_set_screen(s, 8);
}

void netplay_open_player_name_dialog(LauncherState* s) {
    if (!s) return;
    lkt_copy(s->netplay.name_edit, netplay_get_display_name(s));
    s->netplay.name_error[0] = '\0';
    s->netplay.name_dialog_open = true;
}

bool netplay_draw_sign_in_status(LauncherState* s, const LauncherTheme& t) {
    if (!netplay_ready(s)) return false;
    const NetplayOps* ops = s->netplay_ops;
    if (!ops->sign_in_state || netplay_call<&NetplayOps::sign_in_offered>(ops, 0) == 0) return false;
    const int state = netplay_sign_in_state(s);
    if (state == 2) {
        netplay_text(t.text_dim, "Signed in as");
        ImGui::SameLine();
        const char* name = netplay_call<&NetplayOps::signed_in_name>(ops, static_cast<const char*>(nullptr));
        netplay_text(t.ok, name && name[0] ? name : "Signed in");
        const char* handle = netplay_call<&NetplayOps::signed_in_handle>(ops, static_cast<const char*>(nullptr));
        if (handle && handle[0]) netplay_textf(t.text_dim, "@%s", handle);
        if (netplay_button("Sign out", 120)) {
            netplay_notify<&NetplayOps::sign_out>(ops);
            s->netplay.name_error[0] = '\0';
        }
    } else if (state == 1) {
        netplay_text(t.heading, "Waiting for sign-in…");
        netplay_text_wrapped(t.text, "Finish signing in on the page that opened in your browser, then come back here.",
                             360);
    } else {
        netplay_text_wrapped(t.text,
                             "Sign in with your account so your name is yours across sessions. Optional — you can "
                             "play as a guest.",
                             360);
        if (netplay_button("Sign in with your account", 200)) sign_in_start_from_dialog(s);
        if (state == 3) {
            const char* error = netplay_call<&NetplayOps::sign_in_error>(ops, static_cast<const char*>(nullptr));
            if (error && error[0]) netplay_text_wrapped(t.warn, error, 360);
        }
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
    return state == 2;
}

bool netplay_save_player_name(LauncherState* s) {
    if (!netplay_ready(s) || !s->netplay.name_edit[0]) return false;
    NetplayPageState& p = s->netplay;
    const NetplayOps* ops = s->netplay_ops;
    if (netplay_call<&NetplayOps::name_rejected>(ops, 0, static_cast<const char*>(p.name_edit)) != 0) {
        lkt_copy(p.name_error, lkt_ui_text(kNameRejectedText));
        return false;
    }
    const bool signed_in = netplay_sign_in_available(s) && netplay_sign_in_state(s) == 2;
    if (!signed_in) {
        char old_default[96];
        netplay_format(old_default, sizeof old_default, lkt_ui_text("%s's Lobby"), s->settings.player_name);
        const bool typed = p.host_lobby_name[0] && std::strcmp(p.host_lobby_name, old_default) != 0;
        lkt_copy(s->settings.player_name, p.name_edit);
        if (!typed)
            netplay_format(p.host_lobby_name, sizeof p.host_lobby_name, lkt_ui_text("%s's Lobby"),
                           netplay_get_display_name(s));
        netplay_notify<&NetplayOps::player_name_set>(ops, static_cast<const char*>(s->settings.player_name));
    } else {
        if (netplay_call<&NetplayOps::account_name_set>(ops, 0, static_cast<const char*>(p.name_edit)) != 0) {
            lkt_copy(p.name_error, lkt_ui_text(kNameRejectedText));
            return false;
        }
        netplay_notify<&NetplayOps::player_name_set>(ops, static_cast<const char*>(p.name_edit));
    }
    p.name_dialog_open = false;
    p.name_error[0] = '\0';
    return true;
}

void netplay_cancel_player_name(LauncherState* s) {
    if (!s) return;
    NetplayPageState& p = s->netplay;
    const char* shown = netplay_get_display_name(s);
    lkt_copy(p.name_edit, shown);
    p.name_dialog_open = false;
    p.name_error[0] = '\0';
    if (!shown[0]) {
        // Netplay needs a name: without one there is nothing to go on with.
        p.name_prompted = false;
        model_set_screen(s, 0);
    }
}

void netplay_draw_player_name_dialog(LauncherState* s, const LauncherTheme* theme) {
    if (!netplay_ready(s) || !theme) return;
    const LauncherTheme& t = *theme;
    NetplayPageState& p = s->netplay;
    const char* title = "Player Name";
    if (p.name_dialog_open && !ImGui::IsPopupOpen(title)) {
        ImGui::OpenPopup(title);
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    }
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    if (!p.name_dialog_open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const bool signed_in = netplay_draw_sign_in_status(s, t);
    netplay_text(t.text, signed_in ? "Display name (other players see this)" : "Player name");
    ImGui::SetNextItemWidth(320);
    const bool entered =
        ImGui::InputText("##player_name", p.name_edit, sizeof p.name_edit, ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::IsItemEdited()) p.name_error[0] = '\0';
    if (p.name_error[0]) netplay_text_wrapped(t.warn, p.name_error, 320);
    bool close = false;
    if (netplay_button("Cancel", 120)) {
        netplay_cancel_player_name(s);
        close = true;
    }
    ImGui::SameLine();
    const bool can_save = p.name_edit[0] != '\0';
    if (!can_save) ImGui::BeginDisabled();
    const bool save = netplay_button("Save", 120);
    if (!can_save) ImGui::EndDisabled();
    if ((save || (entered && can_save)) && netplay_save_player_name(s)) close = true;
    if (close) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}
