// Screen 3: the lobby list, the players online, the server chat and the
// netplay footer; the joining dialogs ("Join Lobby", "Join Direct") and the
// automatch dialogs.
#pragma once

#include <cstddef>

#include "launcher/core/state.h"
#include "launcher/core/theme.h"

void netplay_draw_browser(LauncherState* s, const LauncherTheme* theme);
void netplay_draw_browser_footer(LauncherState* s, const LauncherTheme* theme, float x, float y, float h, float w);

void netplay_refresh_lobby_list(LauncherState* s);
void netplay_connect_lobby_server(LauncherState* s);
void netplay_join_selected_lobby(LauncherState* s);
// "Join" of the password dialog; true when joined (the dialog closes).
bool netplay_join_with_password(LauncherState* s);
// "Join Direct": true when joined (the dialog closes).
bool netplay_join_direct(LauncherState* s);
void netplay_toggle_automatch(LauncherState* s);
// Joins an automatch queue (null: the default queue); true on success.
bool netplay_automatch_join(LauncherState* s, const AutomatchQueue* queue);

void netplay_draw_password_dialog(LauncherState* s, const LauncherTheme& theme);
void netplay_draw_join_direct_dialog(LauncherState* s, const LauncherTheme& theme);
void netplay_draw_automatch_dialogs(LauncherState* s, const LauncherTheme& theme);
void netplay_draw_players_online(LauncherState* s, const LauncherTheme& theme);

// A port text is all digits with a value of 1 to 65535.
bool netplay_port_text_valid(const char* text);
// ImGui input filter: digits and . + - * / only.
int netplay_decimal_filter(struct ImGuiInputTextCallbackData* data);

// What a lobby row shows.
struct LobbyRowTexts {
    char name[96];
    char players[24];
    char spectators[24];   // empty: "No"
    char latency[24];
    bool latency_dim;
};
void netplay_lobby_row_texts(const LobbyInfo& lobby, LobbyRowTexts* out);

// The unreachable-server rule of the connection line: the status turns into
// "Could not reach lobby server." only once an attempt was seen running (or,
// without the connecting query, 10 s after the request).
bool netplay_connection_failed(bool connected, bool has_connecting_query, bool connecting, bool seen_connecting,
                               double seconds_since_request);

// Forgets the page-local values (first-draw mark, connection watch).
void netplay_browser_reset();
