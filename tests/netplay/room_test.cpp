// Hosting, the launch gate, seat-swap requests and mod downloads against
// scripted provider answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/core/frame.h"
#include "launcher/pages/install.h"
#include "launcher/pages/page_pick.h"
#include "mods/provider.h"
#include "netplay/host_dialog.h"
#include "netplay/lobby_mods.h"
#include "netplay/ports.h"
#include "netplay/room.h"
#include "netplay/seats.h"
#include "tests/support/fake_mods.h"
#include "tests/support/netplay_page.h"

namespace {

std::vector<int> g_probed;

TEST(NetplayRoom, CreateScansOnlineAndNeedsTheExactPortOnLan) {
    struct Case {
        bool lan;
        const char* error;       // null: created
        const char* port_after;  // host_port after a creation
    } cases[] = {
        {false, nullptr, "7778"},
        {true, "Port 7777 is already in use. Choose a different port for this LAN lobby.", nullptr},
    };
    for (const Case& c : cases) {
        NetplayBench b;
        LauncherState* s = b.s();
        g_probed.clear();
        netplay_set_port_probe_for_test([](int port) {
            g_probed.push_back(port);
            return port == 7777 ? 0 : 1;
        });
        b.fake.max_players_lan = 2;
        b.fake.max_players_online = 4;
        b.fake.value["lobby_create"] = 0;
        std::strcpy(s->settings.player_name, "Ana");
        LocalAddress a{};
        std::strcpy(a.address, "192.168.1.4");
        b.fake.add("local_address_get", a);
        b.fake.add("local_address_get", a);  // listed once
        s->netplay.lobby_mode = c.lan ? 1 : 2;
        netplay_open_host_dialog(s);
        ASSERT_TRUE(s->netplay.host_dialog_open);
        EXPECT_EQ(s->netplay.local_address_count, 1);
        EXPECT_STREQ(s->netplay.host_ip, "192.168.1.4");
        EXPECT_STREQ(s->netplay.host_lobby_name, "Ana's Lobby");
        b.fake.max_players_calls.clear();
        const HostLimits limits = netplay_host_limits(s);
        ASSERT_FALSE(b.fake.max_players_calls.empty());
        EXPECT_EQ(b.fake.max_players_calls.front(), c.lan ? 1 : 0);
        EXPECT_EQ(limits.lan_limit, c.lan ? 2 : 4);
        const bool created = netplay_create_lobby(s);
        EXPECT_EQ(created, c.error == nullptr);
        if (c.error) {
            EXPECT_STREQ(netplay_host_error(), c.error);
            EXPECT_EQ(g_probed, (std::vector<int>{7777}));  // no scan
            EXPECT_EQ(b.fake.count("lobby_create"), 0);
        } else {
            EXPECT_STREQ(s->netplay.host_port, c.port_after);
            const FakeCall call = b.fake.calls_of("lobby_create").at(0);
            EXPECT_EQ(call.texts.at(1), "192.168.1.4:7778");
            EXPECT_EQ(call.ints.at(0), 0);  // online
            // The match values go first.
            const auto order = b.fake.slots_called();
            EXPECT_LT(std::find(order.begin(), order.end(), "input_delay_set"),
                      std::find(order.begin(), order.end(), "lobby_create"));
            EXPECT_FALSE(s->netplay.host_dialog_open);
        }
        netplay_set_port_probe_for_test(nullptr);
    }
}

TEST(NetplayRoom, LaunchGateRefusedAcceptedAndPlanRetry) {
    NetplayBench b;
    LauncherState* s = b.s();
    b.fake.session.valid = 1;
    b.fake.session.session_id = 77;
    // Without a verified game: refused and released, the launcher keeps running.
    netplay_launch_gate(s);
    EXPECT_EQ(b.fake.release_calls, 1);
    EXPECT_EQ(s->action, 0);
    EXPECT_STREQ(s->netplay.lobby_status, "Cannot start: select your ROM first.");
    // A plan that cannot be applied holds the record and retries at most every 2 s.
    b.verified();
    static int applies = 0;
    applies = 0;
    LauncherProviderTable mods{};
    mods.lobby_plan_apply = [](void*, const char*) { return ++applies >= 2 ? 1 : 0; };
    s->mods = &mods;
    b.ui.set_delta(0.5f);
    b.frame([&] { netplay_launch_gate(s); });
    EXPECT_EQ(applies, 1);
    EXPECT_STREQ(s->netplay.lobby_status, "Cannot start: this lobby's mods could not be applied on this machine.");
    b.frames(3, [&] { netplay_launch_gate(s); });  // 1.5 s later: not yet
    EXPECT_EQ(applies, 1);
    b.frame([&] { netplay_launch_gate(s); });
    EXPECT_EQ(applies, 2);
    EXPECT_EQ(s->action, 1);
    EXPECT_EQ(s->settings.netplay_session.session_id, 77u);
    EXPECT_EQ(b.fake.release_calls, 2);
}

TEST(NetplayRoom, KeepMySeatDeclinesForThirtySeconds) {
    NetplayBench b;
    LauncherState* s = b.s();
    b.verified();
    b.fake.in_lobby = 1;
    b.fake.text["swap_request_incoming"] = "Bruno";
    b.fake.value["swap_request_seat"] = 1;
    b.draw_screen(7);
    b.draw_screen(7);
    EXPECT_TRUE(b.ui.showed("Bruno wants to swap seats with you."));
    EXPECT_TRUE(b.ui.showed("They are in P2; you would move there."));
    b.ui.click_text("Keep my seat");
    b.draw_screen(7);
    b.draw_screen(7);
    ASSERT_EQ(b.fake.count("swap_request_answer"), 1);
    EXPECT_EQ(b.fake.calls_of("swap_request_answer")[0].ints[0], 0);
    // Further requests are answered at once, without the dialog, and counted down.
    b.draw_screen(7);
    EXPECT_FALSE(b.ui.showed("Bruno wants to swap seats with you."));
    EXPECT_GE(b.fake.count("swap_request_answer"), 2);
    EXPECT_TRUE(b.ui.showed("Declining seat requests for another 30 s."));
    // The count runs on the UI clock: 29.5 s later one second is left, and
    // after the 30 s the dialog answers again.
    b.ui.set_delta(29.5f);
    b.draw_screen(7);
    b.ui.set_delta(1.0f / 60.0f);
    b.draw_screen(7);
    EXPECT_TRUE(b.ui.showed("Declining seat requests for another 1 s."));
    EXPECT_FALSE(b.ui.showed("Bruno wants to swap seats with you."));
    const int answered = b.fake.count("swap_request_answer");
    b.ui.set_delta(1.0f);
    b.draw_screen(7);
    b.ui.set_delta(1.0f / 60.0f);
    b.draw_screen(7);
    b.draw_screen(7);
    EXPECT_TRUE(b.ui.showed("Bruno wants to swap seats with you."));
    EXPECT_FALSE(b.ui.showed("Declining seat requests for another %d s."));
    EXPECT_EQ(b.fake.count("swap_request_answer"), answered);  // left to the player again
    (void)s;
}

TEST(NetplayRoom, HeaderLineNamesTheLobbysListedMods) {
    lkt_hooks_reset();
    launcher_pages_install(lkt_hooks());
    LauncherState s{};
    char line[320];
    EXPECT_STREQ(launcher_lobby_header_line(&s, line, sizeof line), "LOBBY");  // no mods table
    FakeModsCatalog cat;
    LauncherProviderTable table = fake_mods_table(&cat);
    s.mods = &table;
    ProviderFeatureRecord hidden_off = fake_feature("p", "h", "Hidden tweak", "g", 1);
    hidden_off.hidden = 1;
    table.hide_hidden_features = 1;  // the Mods screen leaves it out, so does the header
    struct Case {
        std::vector<ProviderFeatureRecord> features;
        const char* line;
    } cases[] = {
        {{}, "Mods: vanilla match"},
        {{fake_feature("p", "a", "Alpha", "g", 0)}, "Mods: vanilla match"},
        {{hidden_off, fake_feature("p", "b", "Beta", "g", 1)}, "Mods: Beta"},
        {{fake_feature("p", "b", "Beta", "g", 1), fake_feature("p", "c", "Gamma", "g", 1),
          fake_feature("p", "d", "Delta", "g", 1), fake_feature("p", "e", "Off", "g", 0)},
         "Mods: Beta +2 more"},
    };
    for (const Case& c : cases) {
        cat.features = c.features;
        EXPECT_STREQ(launcher_lobby_header_line(&s, line, sizeof line), c.line);
    }
    lkt_hooks_reset();
}

PagePickRequest g_request;

TEST(NetplayRoom, GuestPicksTheGameFromTheRomNeededDialog) {
    NetplayBench b;
    launcher_pages_install(lkt_hooks());
    netplay_install(lkt_hooks());
    g_request = PagePickRequest{};
    page_pick_set_runner_for_test([](LauncherState*, PagePickRequest& request) { g_request = request; });
    b.fake.in_lobby = 1;
    b.draw_screen(7);
    b.draw_screen(7);
    ASSERT_TRUE(b.ui.showed("Later"));
    ASSERT_TRUE(b.ui.click_text("Select %s…"));
    b.draw_screen(7);
    b.draw_screen(7);
    EXPECT_EQ(g_request.title, "Select ROM");
    ASSERT_TRUE(g_request.on_done);
    page_pick_set_runner_for_test(nullptr);
}

TEST(NetplayRoom, DownloadsWaitForConfirmationPerPlan) {
    NetplayBench b;
    LauncherState* s = b.s();
    LobbyModPlanEntry e{};
    std::strcpy(e.package, "pack.a");
    std::strcpy(e.version, "1.0.0");
    std::strcpy(e.name, "Mod A");
    b.fake.add("mod_plan_get", e);
    std::strcpy(e.package, "../evil");
    b.fake.add("mod_plan_get", e);
    b.fake.value["mod_download_all"] = 0;
    b.fake.value["mod_download_entry"] = 0;
    EXPECT_FALSE(netplay_request_download(s, -1));
    EXPECT_EQ(b.fake.count("mod_download_all"), 0);  // held until confirmed
    netplay_confirm_downloads(s);
    EXPECT_TRUE(netplay_request_download(s, -1));
    EXPECT_EQ(b.fake.count("mod_download_all"), 1);
    EXPECT_TRUE(netplay_request_download(s, 0));
    EXPECT_EQ(b.fake.count("mod_download_entry"), 1);
    // A hostile id is never downloaded.
    EXPECT_FALSE(netplay_request_download(s, 1));
    EXPECT_EQ(b.fake.count("mod_download_entry"), 1);
    // A changed plan asks again.
    b.fake.record<LobbyModPlanEntry>("mod_plan_get", 0).version[0] = '2';
    EXPECT_FALSE(netplay_request_download(s, 0));
    EXPECT_EQ(b.fake.count("mod_download_entry"), 1);
}

}  // namespace
