#include "netplay/install.h"

#include <string>

#include "launcher/core/hooks.h"
#include "launcher/core/state.h"
#include "launcher/core/theme.h"
#include "netplay/browser.h"
#include "netplay/host_dialog.h"
#include "netplay/lobby_mods.h"
#include "netplay/match_settings.h"
#include "netplay/mode_chooser.h"
#include "netplay/moderation.h"
#include "netplay/network_settings.h"
#include "netplay/page_kit.h"
#include "netplay/player_menu.h"
#include "netplay/room.h"
#include "netplay/seats.h"

void netplay_draw_dialogs(LauncherState* s, const LauncherTheme* theme) {
    if (!netplay_ready(s) || !theme) return;
    netplay_draw_player_name_dialog(s, theme);
    netplay_draw_network_settings_dialog(s, *theme);
    netplay_draw_host_dialog(s, *theme);
    netplay_draw_password_dialog(s, *theme);
    netplay_draw_join_direct_dialog(s, *theme);
    netplay_draw_automatch_dialogs(s, *theme);
    netplay_draw_moderation_dialog(s, *theme);
    netplay_draw_report_dialog(s, *theme);
}

void netplay_loop_start(LauncherState*) {
    const std::string base = lkt_asset_path("");
    netplay_moderation_load(base.c_str());
}

void netplay_pages_reset() {
    netplay_mode_chooser_reset();
    netplay_browser_reset();
    netplay_host_dialog_reset();
    netplay_room_reset();
    netplay_seats_reset();
    netplay_lobby_mods_reset();
    netplay_match_settings_reread();
}

void netplay_install(LauncherHooks* hooks) {
    if (!hooks) return;
    hooks->netplay_draw_browser = netplay_draw_browser;
    hooks->netplay_draw_lobby = netplay_draw_lobby;
    hooks->netplay_draw_lobby_footer = netplay_draw_lobby_footer;
    hooks->netplay_draw_browser_footer = netplay_draw_browser_footer;
    hooks->netplay_draw_mode_chooser = netplay_draw_mode_chooser;
    hooks->netplay_draw_sign_in = netplay_draw_sign_in;
    hooks->netplay_draw_dialogs = netplay_draw_dialogs;
    hooks->netplay_loop_start = netplay_loop_start;
    hooks->netplay_refresh_lobby_list = netplay_refresh_lobby_list;
    hooks->netplay_toggle_automatch = netplay_toggle_automatch;
    hooks->netplay_open_host_dialog = netplay_open_host_dialog;
    hooks->netplay_open_network_settings = netplay_open_network_settings;
    hooks->netplay_open_player_name_dialog = netplay_open_player_name_dialog;
    hooks->netplay_get_display_name = netplay_get_display_name;
}
