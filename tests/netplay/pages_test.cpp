// The netplay pages drawn headless against scripted provider scenarios:
// what each screen shows, what it asks the provider and what the player's
// clicks send.
#include <gtest/gtest.h>

#include "launcher/core/frame.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/profile.h"
#include "netplay/browser.h"
#include "netplay/host_dialog.h"
#include "netplay/mode_chooser.h"
#include "netplay/network_settings.h"
#include "netplay/player_menu.h"
#include "netplay/ports.h"
#include "netplay/room.h"
#include "netplay/seats.h"
#include "tests/support/netplay_page.h"

namespace {

LobbyInfo lobby(const char* address, const char* name, int locked = 0, int max_players = 2) {
    LobbyInfo l{};
    std::strcpy(l.address, address);
    std::strcpy(l.name, name);
    l.players = 1;
    l.max_players = max_players;
    l.locked = locked;
    l.latency_ms = 20;
    return l;
}

TEST(NetplayPages, OnlyUserAndPumpDrawEverythingWithFallbacks) {
    NetplayBench b(false);
    b.fake.only({"pump"});
    b.init();
    b.verified();
    LauncherState* s = b.s();
    NetplayPageState& p = s->netplay;
    for (int screen : {8, 9, 3, 7}) {
        p.lobby_mode = screen == 3 ? 2 : 1;
        p.room_is_lan = true;  // no in_lobby slot: the room's own flag says "in a lobby"
        p.name_dialog_open = p.network_settings_open = p.moderation_dialog_open = true;
        p.host_dialog_open = p.password_dialog_open = p.join_direct_open = p.automatch_picker_open = true;
        p.report_dialog_open = p.lobby_settings_open = p.lobby_mods_open = true;
        for (int i = 0; i < 3; ++i) {
            b.draw_screen(screen);
            b.frame([&] {
                netplay_draw_browser_footer(s, b.theme(), 0, 600, 46, 1200);
                netplay_draw_lobby_footer(s, b.theme(), 0, 600, 46, 1200);
                netplay_draw_browser_footer(s, b.theme(), 0, 600, 46, 500);
            });
        }
    }
    for (const std::string& slot : b.fake.slots_called()) EXPECT_EQ(slot, "pump");
    EXPECT_GT(b.fake.count("pump"), 0);
    // Fallbacks on the screens last drawn.
    p.room_is_lan = true;
    b.draw_screen(7);
    EXPECT_TRUE(b.ui.showed("This build does not have lobby chat."));
    EXPECT_TRUE(b.ui.showed("Open slot"));
    p.lobby_mode = 1;
    b.draw_screen(3);
    EXPECT_TRUE(b.ui.showed("No lobbies yet - host one."));
    netplay_open_host_dialog(s);
    EXPECT_STREQ(p.host_ip, "Unavailable");  // no address slots: Create Lobby stays disabled
    EXPECT_FALSE(netplay_create_lobby(s));
}

// This build's host passes no provider: no NETPLAY button, and every page
// and dialog draws nothing even when asked for.
TEST(NetplayPages, WithoutAProviderNothingIsShown) {
    for (bool table : {false, true}) {
        NetplayBench b(false);
        b.init();
        LauncherState* s = b.s();
        if (!table) {
            s->netplay_ops = nullptr;
            s->netplay_enabled = false;
            b.fake.log.clear();  // what model_init asked
        }
        b.verified();
        s->screen = 0;
        b.frame([&] { launcher_draw_footer(s, b.theme(), 92); });
        EXPECT_EQ(b.ui.showed("NETPLAY"), table);
        if (table) continue;
        NetplayPageState& p = s->netplay;
        p.name_dialog_open = p.network_settings_open = p.host_dialog_open = p.join_direct_open = true;
        p.lobby_settings_open = p.lobby_mods_open = true;
        for (int screen : {8, 9, 3, 7}) {
            b.draw_screen(screen);
            EXPECT_TRUE(b.ui.shown().empty()) << "screen " << screen << ": " << b.ui.shown().front().text;
            b.frame([&] {
                netplay_draw_browser_footer(s, b.theme(), 0, 600, 46, 1200);
                netplay_draw_lobby_footer(s, b.theme(), 0, 600, 46, 1200);
            });
            EXPECT_TRUE(b.ui.shown().empty());
        }
        EXPECT_TRUE(b.fake.log.empty());
    }
}

TEST(NetplayPages, ModeChooserPendingSignInAndCards) {
    NetplayBench b;
    b.fake.value["sign_in_offered"] = 1;
    b.fake.value["sign_in_state"] = 1;
    b.ui.set_delta(0.5f);
    b.draw_screen(8);
    EXPECT_TRUE(b.ui.showed("Checking your saved sign-in…"));
    b.ui.click_text("Online Netplay");
    b.draw_screen(8);
    b.draw_screen(8);
    EXPECT_EQ(b.s()->screen, 0);  // disabled while checking
    b.frames(12, [&] { netplay_draw_mode_chooser(b.s(), b.theme()); });
    EXPECT_TRUE(b.ui.showed("Still checking your saved sign-in — you can continue as a guest."));
    b.ui.click_text("Online Netplay");
    b.draw_screen(8);
    b.draw_screen(8);
    EXPECT_EQ(b.s()->screen, 9);  // sign-in offered and not signed in

    // State 2 arriving on the sign-in screen goes on by itself.
    b.fake.value["sign_in_state"] = 2;
    b.draw_screen(9);
    EXPECT_EQ(b.s()->screen, 3);
    EXPECT_EQ(b.s()->netplay.lobby_mode, 2);
    EXPECT_STREQ(b.s()->netplay.lobby_status, "Connecting to lobby server…");

    // The LAN card.
    b.s()->screen = 8;
    b.draw_screen(8);
    b.ui.click_text("LAN / Direct IP");
    b.draw_screen(8);
    b.draw_screen(8);
    EXPECT_EQ(b.s()->screen, 3);
    EXPECT_EQ(b.s()->netplay.lobby_mode, 1);
    EXPECT_STREQ(b.s()->netplay.lobby_status, "");
}

TEST(NetplayPages, SignInScreenRetryAfterTenSeconds) {
    NetplayBench b;
    b.fake.value["sign_in_offered"] = 1;
    b.fake.value["sign_in_state"] = 1;
    b.ui.set_delta(1.0f);
    b.frames(10, [&] { netplay_draw_sign_in(b.s(), b.theme()); });
    EXPECT_TRUE(b.ui.showed("Waiting for sign-in…"));
    EXPECT_FALSE(b.ui.showed("Retry sign-in"));
    b.frames(2, [&] { netplay_draw_sign_in(b.s(), b.theme()); });
    ASSERT_TRUE(b.ui.click_text("Retry sign-in"));
    b.frames(2, [&] { netplay_draw_sign_in(b.s(), b.theme()); });
    EXPECT_EQ(b.fake.count("sign_in_start"), 1);
    b.frame([&] { netplay_draw_sign_in(b.s(), b.theme()); });
    EXPECT_FALSE(b.ui.showed("Retry sign-in"));  // the timer started again
    for (const auto& shown : b.ui.shown()) EXPECT_EQ(shown.text.find("Discord"), std::string::npos);
}

TEST(NetplayPages, PlayerNameDialogLobbyNameAndCancel) {
    NetplayBench b;
    LauncherState* s = b.s();
    // A lobby name still equal to the default follows the new player name.
    std::strcpy(s->settings.player_name, "Ana");
    std::strcpy(s->netplay.host_lobby_name, "Ana's Lobby");
    std::strcpy(s->netplay.name_edit, "Bea");
    ASSERT_TRUE(netplay_save_player_name(s));
    EXPECT_STREQ(s->settings.player_name, "Bea");
    EXPECT_STREQ(s->netplay.host_lobby_name, "Bea's Lobby");
    EXPECT_EQ(b.fake.calls_of("player_name_set").back().texts[0], "Bea");
    // A typed lobby name stays.
    std::strcpy(s->netplay.host_lobby_name, "Friday night");
    std::strcpy(s->netplay.name_edit, "Cy");
    ASSERT_TRUE(netplay_save_player_name(s));
    EXPECT_STREQ(s->netplay.host_lobby_name, "Friday night");
    // A refused name keeps the dialog open with its line.
    b.fake.value["name_rejected"] = 1;
    s->netplay.name_dialog_open = true;
    std::strcpy(s->netplay.name_edit, "bad");
    EXPECT_FALSE(netplay_save_player_name(s));
    EXPECT_TRUE(s->netplay.name_dialog_open);
    EXPECT_STREQ(s->netplay.name_error, "That name can't be used. Please pick another one.");
    EXPECT_STREQ(s->settings.player_name, "Cy");
    // Cancel without any name goes back to the dashboard.
    s->settings.player_name[0] = '\0';
    s->screen = 3;
    s->netplay.name_prompted = true;
    b.frames(2, [] {});
    ASSERT_TRUE(b.ui.showed("Cancel"));
    b.ui.click_text("Cancel");
    b.frames(2, [] {});
    EXPECT_FALSE(s->netplay.name_dialog_open);
    EXPECT_EQ(s->screen, 0);
    EXPECT_FALSE(s->netplay.name_prompted);
}

TEST(NetplayPages, BrowserFirstDrawAndOneListRequest) {
    NetplayBench b;
    write_text_file(b.dir.file("saves/netplay/network settings"), "");  // folder missing: nothing read
    std::filesystem::create_directories(b.dir.file("saves/netplay"));
    write_text_file(b.dir.file("saves/netplay/network settings"), "lobby_url=wss://lobby.test\npreferred_port=8000\n");
    b.s()->netplay.lobby_mode = 1;
    b.s()->netplay.lobby_list_requested = false;
    std::strcpy(b.s()->settings.player_name, "Ana");
    for (int i = 0; i < 3; ++i) b.draw_screen(3);
    EXPECT_STREQ(b.s()->netplay.lobby_url_edit, "wss://lobby.test");
    EXPECT_STREQ(b.s()->netplay.host_port, "8000");
    EXPECT_EQ(b.fake.count("browser_opened_b"), 1);
    EXPECT_EQ(b.fake.count("browser_opened_a"), 1);
    const auto order = b.fake.slots_called();
    EXPECT_LT(std::find(order.begin(), order.end(), "browser_opened_b"),
              std::find(order.begin(), order.end(), "browser_opened_a"));
    EXPECT_EQ(b.fake.count("lobby_list_refresh"), 1);
    EXPECT_EQ(b.fake.calls_of("lobby_list_mode").back().ints[0], 1);
    EXPECT_EQ(b.fake.count("pump"), 3);
    // Without a name the browser asks for one, once.
    b.s()->settings.player_name[0] = '\0';
    b.draw_screen(3);
    EXPECT_TRUE(b.s()->netplay.name_dialog_open);
    EXPECT_TRUE(b.s()->netplay.name_prompted);
}

TEST(NetplayPages, ConnectionLineOnlineMode) {
    NetplayBench b;
    LauncherState* s = b.s();
    std::strcpy(s->settings.player_name, "Ana");
    s->netplay.lobby_mode = 2;
    s->netplay.lobby_list_requested = false;
    b.fake.set_seq("is_connecting", {0, 0, 0});
    b.draw_screen(3);
    EXPECT_EQ(b.fake.count("server_connect"), 1);
    b.frames(3, [&] { netplay_draw_browser(s, b.theme()); });
    EXPECT_STREQ(s->netplay.lobby_status, "Connecting to lobby server…");  // no attempt seen running yet
    b.fake.set_seq("is_connecting", {1, 0});
    b.frames(2, [&] { netplay_draw_browser(s, b.theme()); });
    EXPECT_STREQ(s->netplay.lobby_status, "Could not reach lobby server.");
    // Connected: the connecting line clears.
    lkt_copy(s->netplay.lobby_status, "Connecting to lobby server…");
    b.fake.connected = 1;
    b.draw_screen(3);
    EXPECT_STREQ(s->netplay.lobby_status, "");
}

TEST(NetplayPages, JoinDirectPortsAddressAndAnswers) {
    NetplayBench b;
    LauncherState* s = b.s();
    netplay_set_port_probe_for_test([](int) { return 1; });
    std::vector<LobbyInfo> passed;
    std::vector<std::string> passwords;
    b.fake.on["lobby_join"] = [&](FakeCall& c) {
        LobbyInfo l;
        std::memcpy(&l, c.ptrs[0], sizeof l);
        passed.push_back(l);
        passwords.push_back(c.texts.at(0));
        return b.fake.seq["lobby_join_answer"].empty() ? 0 : b.fake.seq["lobby_join_answer"].front();
    };
    struct Port {
        const char* port;
        bool joins;
    } ports[] = {{"0", false}, {"65536", false}, {"77a7", false}, {"99999999", false}, {"65535", true}};
    for (const Port& p : ports) {
        std::strcpy(s->netplay.join_ip, "10.0.0.5");
        lkt_copy(s->netplay.join_port, p.port);
        EXPECT_EQ(netplay_join_direct(s), p.joins) << p.port;
    }
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_STREQ(passed[0].address, "lan:10.0.0.5:65535");
    const LobbyInfo zero{};
    EXPECT_EQ(std::memcmp(passed[0].name, zero.name, sizeof zero.name), 0);
    EXPECT_EQ(passed[0].max_players, 0);
    EXPECT_TRUE(s->netplay.room_is_lan);
    EXPECT_STREQ(s->netplay.room_address, "10.0.0.5:65535");
    EXPECT_EQ(b.fake.calls_of("lobby_join")[0].texts.at(1), "0.0.0.0:7778");
    // A long address is refused before the provider sees it.
    std::strcpy(s->netplay.join_ip, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    std::strcpy(s->netplay.join_port, "7777");
    std::strcpy(s->netplay.join_password, "secret");
    EXPECT_FALSE(netplay_join_direct(s));
    EXPECT_STREQ(s->netplay.lobby_status, "That address is too long.");
    EXPECT_STREQ(s->netplay.join_password, "");
    EXPECT_EQ(passed.size(), 1u);
    // Answers.
    struct Answer {
        long long rc;
        const char* status;
    } answers[] = {
        {-2, "Incorrect password."},
        {-3, "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and the "
             "firewall allows the game port."},
        {-9, "Could not join (lobby full, already started, or game/version mismatch)."},
    };
    std::strcpy(s->netplay.join_ip, "10.0.0.5");
    for (const Answer& a : answers) {
        b.fake.seq["lobby_join_answer"] = {a.rc};
        std::strcpy(s->netplay.join_password, "pw");
        EXPECT_FALSE(netplay_join_direct(s));
        EXPECT_STREQ(s->netplay.lobby_status, a.status);
        EXPECT_STREQ(s->netplay.join_password, "");  // cleared after every join call
    }
    // No free listen port.
    netplay_set_port_probe_for_test([](int) { return 0; });
    EXPECT_FALSE(netplay_join_direct(s));
    EXPECT_STREQ(s->netplay.lobby_status, "No free UDP port near 7778. Try again.");
    netplay_set_port_probe_for_test(nullptr);
}

TEST(NetplayPages, JoinListedLobbiesAndPasswords) {
    NetplayBench b;
    LauncherState* s = b.s();
    netplay_set_port_probe_for_test([](int) { return 1; });
    b.fake.add("lobby_get", lobby("lan:10.0.0.9:7777", "A", 1));
    b.fake.add("lobby_get", lobby("online-b", "B", 0, 0));
    b.fake.value["lobby_join"] = 0;
    b.fake.max_players_online = 4;
    // A is locked: the password dialog opens; the password typed for A
    // never reaches B.
    s->netplay.selected_lobby = 0;
    netplay_join_selected_lobby(s);
    EXPECT_TRUE(s->netplay.password_dialog_open);
    EXPECT_EQ(b.fake.count("lobby_join"), 0);
    std::strcpy(s->netplay.join_password, "only-for-A");
    s->netplay.password_dialog_open = false;  // Cancel
    s->netplay.join_password[0] = '\0';
    s->netplay.selected_lobby = 1;
    netplay_join_selected_lobby(s);
    ASSERT_EQ(b.fake.count("lobby_join"), 1);
    EXPECT_EQ(b.fake.calls_of("lobby_join")[0].texts[0], "");
    EXPECT_FALSE(s->netplay.room_is_lan);
    EXPECT_EQ(s->netplay.lobby_player_count, 4);  // max_players 0: the model's limit
    // The password join of A.
    s->netplay.selected_lobby = 0;
    std::strcpy(s->netplay.join_password, "only-for-A");
    b.fake.set_seq("lobby_join", {-2, 0});
    EXPECT_FALSE(netplay_join_with_password(s));
    EXPECT_STREQ(s->netplay.lobby_status, "Incorrect password.");
    EXPECT_EQ(b.fake.calls_of("lobby_join")[1].texts[0], "only-for-A");
    EXPECT_STREQ(s->netplay.join_password, "");
    EXPECT_TRUE(netplay_join_with_password(s));
    EXPECT_EQ(b.fake.calls_of("lobby_join")[2].texts[0], "");
    EXPECT_TRUE(s->netplay.room_is_lan);
    EXPECT_STREQ(s->netplay.room_address, "10.0.0.9:7777");
    // Listed-join answers.
    struct Answer {
        long long rc;
        const char* status;
    } answers[] = {{-3, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list."},
                   {-2, "Could not join lobby."},
                   {5, "Could not join lobby."}};
    s->netplay.selected_lobby = 1;
    for (const Answer& a : answers) {
        b.fake.seq.erase("lobby_join");
        b.fake.value["lobby_join"] = a.rc;
        netplay_join_selected_lobby(s);
        EXPECT_STREQ(s->netplay.lobby_status, a.status);
    }
    s->netplay.selected_lobby = -1;
    netplay_join_selected_lobby(s);
    EXPECT_STREQ(s->netplay.lobby_status, "Select a lobby from the server list.");
    s->netplay.selected_lobby = 7;
    netplay_join_selected_lobby(s);
    EXPECT_STREQ(s->netplay.lobby_status, "Selected lobby is no longer available.");
    netplay_set_port_probe_for_test(nullptr);
}

TEST(NetplayPages, DoubleClickJoinsOnlyWhenJoinIsEnabled) {
    for (bool available : {false, true}) {
        NetplayBench b;
        LauncherState* s = b.s();
        netplay_set_port_probe_for_test([](int) { return 1; });
        std::strcpy(s->settings.player_name, "Ana");
        s->netplay.lobby_mode = 1;
        b.fake.add("lobby_get", lobby("lan:10.0.0.9:7777", "Open room"));
        b.fake.value["lobby_join"] = 1;
        // A profile that needs an accepted disc layout makes the game unusable for netplay.
        static PlatformProfile disc{};
        disc.disc_layout_kind = 1;
        if (!available) s->profile = &disc;
        b.draw_screen(3);
        b.draw_screen(3);
        const auto* row = b.ui.find("Open room");
        ASSERT_NE(row, nullptr);
        ImVec2 at(row->at.x + 20, row->at.y + 6);
        b.ui.click_at(at);
        b.draw_screen(3);
        b.draw_screen(3);
        b.ui.click_at(at);
        b.draw_screen(3);
        b.draw_screen(3);
        EXPECT_EQ(s->netplay.selected_lobby, 0);
        EXPECT_EQ(b.fake.count("lobby_join"), available ? 1 : 0) << available;
        netplay_set_port_probe_for_test(nullptr);
    }
}

}  // namespace
