#include "launcher/core/netplay_handoff.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/core/host_desc.h"
#include "launcher/core/launcher.h"
#include "mods/provider.h"
#include "tests/support/fake_netplay.h"
#include "tests/support/temp_dir.h"

namespace {

struct Handoff {
    TempDir dir;
    FakeNetplay fake;
    LauncherProviderTable mods{};
    LauncherHostDesc host{};
    LauncherSettings settings{};
    std::string record = dir.file("match.rec");
    std::string game = dir.file("game.sfc");
    static int plan_result;
    Handoff() {
        write_text_file(record, "match-record");
        write_text_file(game, "rom");
        fake.session.valid = 1;
        fake.session.local_seat = 1;
        fake.session.session_id = 4242;
        mods.lobby_plan_apply = [](void*, const char*) { return plan_result; };
        plan_result = 1;
        host.netplay_ops = &fake.ops;
        host.mods_provider = &mods;
        setenv("RECOMP_NETPLAY_LAUNCH", record.c_str(), 1);
    }
    ~Handoff() { unsetenv("RECOMP_NETPLAY_LAUNCH"); }
    int run(const char* game_path, char* out, size_t size, int* result) {
        return netplay_launch_handoff(&settings, &host, game_path, out, size, result);
    }
    std::string status() const { return read_text_file(record + ".status"); }
};
int Handoff::plan_result = 1;

TEST(NetplayHandoff, SuccessHandsTheSessionOverAndSaysOk) {
    Handoff h;
    char out[64] = "x";
    int result = -1;
    ASSERT_EQ(h.run(h.game.c_str(), out, sizeof out, &result), 1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(std::string(out), h.game);
    EXPECT_EQ(h.settings.netplay_session.session_id, 4242u);
    EXPECT_EQ(h.fake.accepted_record, "match-record");
    EXPECT_EQ(h.fake.release_calls, 1);
    EXPECT_EQ(h.status(), "{\"ok\":true}\n");
    // Handled once: the variable is now empty.
    EXPECT_EQ(h.run(h.game.c_str(), out, sizeof out, &result), 0);
}

TEST(NetplayHandoff, EveryFailureStepSaysWhy) {
    struct Case {
        const char* name;
        void (*arrange)(Handoff&);
        const char* why;  // with %s for the record path where it has one
    };
    const Case cases[] = {
        {"no table", [](Handoff& h) { h.host.netplay_ops = nullptr; },
         "this build of the game cannot start a match it did not negotiate itself; update the game"},
        {"no accept slot", [](Handoff& h) { h.fake.ops.launch_record_accept = nullptr; },
         "this build of the game cannot start a match it did not negotiate itself; update the game"},
        {"unreadable", [](Handoff& h) { std::remove(h.record.c_str()); }, "cannot read the launch record %s"},
        {"empty", [](Handoff& h) { write_text_file(h.record, ""); }, "the launch record %s is empty or too large"},
        {"no game", [](Handoff& h) { std::remove(h.game.c_str()); }, "no game file to start the match with"},
        {"refused", [](Handoff& h) {
             h.fake.accept_result = 1;
             h.fake.accept_error = "bad \"sig\"\nline";
         }, "bad \\\"sig\\\" line"},
        {"refused silently", [](Handoff& h) { h.fake.accept_result = 1; }, "the game refused the launch record"},
        {"not settled", [](Handoff& h) {
             h.fake.session.valid = 0;
             h.fake.last_error = "peer gone";
         }, "the game could not settle the match: peer gone"},
        {"get fails", [](Handoff& h) { h.fake.get_result = 0; }, "the game could not settle the match"},
        {"mods", [](Handoff&) { Handoff::plan_result = 0; }, "the game's mods could not be cleared for the match"},
    };
    for (const Case& c : cases) {
        Handoff h;
        c.arrange(h);
        char out[64] = "";
        int result = -1;
        ASSERT_EQ(h.run(h.game.c_str(), out, sizeof out, &result), 1) << c.name;
        EXPECT_EQ(result, 1) << c.name;
        char why[512];
        std::snprintf(why, sizeof why, c.why, h.record.c_str());
        EXPECT_EQ(h.status(), std::string("{\"ok\":false,\"why\":\"") + why + "\"}\n") << c.name;
        EXPECT_EQ(h.settings.netplay_session.valid, 0) << c.name;
        if (std::strcmp(c.name, "no game") == 0) {
            EXPECT_EQ(h.fake.accept_calls, 0);
        }
    }
}

TEST(NetplayHandoff, RunWindowWithoutATableRefusesTheMatch) {
    Handoff h;
    char out[64];
    EXPECT_EQ(run_window("t", &h.settings, nullptr, ".", h.game.c_str(), out, sizeof out), kLauncherClosed);
    EXPECT_NE(h.status().find("update the game"), std::string::npos);
    unsetenv("RECOMP_NETPLAY_LAUNCH");
    EXPECT_EQ(run_window("t", &h.settings, nullptr, ".", h.game.c_str(), out, sizeof out), kLauncherUnavailable);
}

TEST(NetplayOps, WrappersZeroFillAndTerminate) {
    FakeNetplay fake;
    fake.ops.lobby_get = [](void*, int index, LobbyInfo* out) {
        std::memset(out->name, 'n', sizeof out->name);
        out->players = 3;
        return index == 0 ? 1 : 0;
    };
    fake.ops.public_ip = [](void*, char* buffer, int size) {
        std::memset(buffer, '9', static_cast<size_t>(size));
        return 1;
    };
    LobbyInfo info;
    ASSERT_TRUE(netplay_lobby_get(&fake.ops, 0, &info));
    EXPECT_EQ(std::strlen(info.name), sizeof info.name - 1);
    EXPECT_EQ(info.players, 3);
    EXPECT_FALSE(netplay_lobby_get(&fake.ops, 1, &info));
    EXPECT_FALSE(netplay_member_get(&fake.ops, 0, nullptr));
    LobbyMember member;
    std::memset(&member, 0x55, sizeof member);
    EXPECT_FALSE(netplay_member_get(&fake.ops, 0, &member));
    EXPECT_EQ(member.seat, 0);
    char ip[16];
    ASSERT_TRUE(netplay_public_ip(&fake.ops, ip, sizeof ip));
    EXPECT_EQ(std::strlen(ip), 15u);
    fake.drop("lobby_count");
    EXPECT_EQ(netplay_call<&NetplayOps::lobby_count>(&fake.ops, -1), -1);
    NetplayOps empty{};
    EXPECT_EQ(netplay_new_lobby_max_players(&empty, 1), 0);
}

}  // namespace
