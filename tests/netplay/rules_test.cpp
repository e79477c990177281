// The netplay pages' decisions, as pure functions: the online card while a
// saved sign-in is pending, input delay and prediction, the PLAY reason,
// seat placement and drops, port texts, lobby rows, the unreachable-server
// rule and the mod file lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mods/provider.h"
#include "netplay/browser.h"
#include "netplay/lobby_mods.h"
#include "netplay/match_settings.h"
#include "netplay/mode_chooser.h"
#include "netplay/room.h"
#include "netplay/seats.h"
#include "tests/support/netplay_page.h"

namespace {

TEST(NetplayRules, OnlineCardWhileSavedSignInIsPending) {
    const OnlineCardState early = netplay_online_card_state(true, 4.9);
    EXPECT_FALSE(early.enabled);
    EXPECT_STREQ(early.description, "Checking your saved sign-in…");
    const OnlineCardState late = netplay_online_card_state(true, 5.1);
    EXPECT_TRUE(late.enabled);
    EXPECT_STREQ(late.status, "Still checking your saved sign-in — you can continue as a guest.");
    EXPECT_EQ(std::string(late.description).find("Sign in with your account"), std::string("Find players on the lobby server. ").size());
    const OnlineCardState guest = netplay_online_card_state(false, -1);
    EXPECT_TRUE(guest.enabled);
    EXPECT_EQ(guest.status, nullptr);
    EXPECT_NE(std::string(guest.description).find("play as a guest"), std::string::npos);
}

TEST(NetplayRules, InputDelayAndPredictionFromTheHighestPeerLatency) {
    struct Case {
        int r;
        int rollback_d, rollback_p, sync_d;
    } cases[] = {
        {0, 4, 8, 4},     {33, 4, 8, 4},    {34, 4, 8, 5},    {49, 4, 8, 5},   {50, 5, 9, 5},
        {200, 10, 14, 10}, {528, 10, 14, 19}, {529, 10, 14, 20}, {600, 10, 14, 20}, {-7, 4, 8, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(netplay_auto_input_delay(c.r, true), c.rollback_d) << c.r;
        EXPECT_EQ(netplay_auto_prediction(netplay_auto_input_delay(c.r, true)), c.rollback_p) << c.r;
        EXPECT_EQ(netplay_auto_input_delay(c.r, false), c.sync_d) << c.r;
    }
    EXPECT_EQ(netplay_auto_prediction(1), 6);
    EXPECT_EQ(netplay_auto_prediction(20), 16);
}

TEST(NetplayRules, HostPlaySendsDAndPFromOtherMembersOnly) {
    struct Case {
        bool rollback;
        int local, a, b;
        long long d, p;  // p -1: not sent
    } cases[] = {
        {true, 900, 49, 12, 4, 8},
        {true, 900, 50, -1, 5, 9},
        {true, 0, 200, 3, 10, 14},
        {false, 900, 34, 0, 5, -1},
        {false, 0, 600, 10, 20, -1},
    };
    for (const Case& c : cases) {
        NetplayBench b;
        for (int lat : {c.local, c.a, c.b}) {
            LobbyMember m{};
            m.latency_ms = lat;
            m.is_local = lat == c.local;
            b.fake.add("member_get", m);
        }
        b.s()->netplay.rollback = c.rollback;
        b.fake.value["match_start"] = 0;
        netplay_host_play(b.s());
        ASSERT_EQ(b.fake.count("input_delay_set"), 1);
        EXPECT_EQ(b.fake.calls_of("input_delay_set")[0].ints[0], c.d);
        if (c.p < 0) {
            EXPECT_EQ(b.fake.count("prediction_frames_set"), 0);
        } else {
            ASSERT_EQ(b.fake.count("prediction_frames_set"), 1);
            EXPECT_EQ(b.fake.calls_of("prediction_frames_set")[0].ints[0], c.p);
        }
        EXPECT_STREQ(b.s()->netplay.lobby_status, "Starting match…");
        // The order: rollback, delay, prediction, start permission, start.
        const std::vector<std::string> order = b.fake.slots_called();
        auto at = [&](const char* n) { return std::find(order.begin(), order.end(), n) - order.begin(); };
        EXPECT_LT(at("rollback_set"), at("input_delay_set"));
        EXPECT_LT(at("start_allowed"), at("match_start"));
    }
}

TEST(NetplayRules, PlayReasonOrder) {
    RoomSnapshot snap{};
    snap.seated = 1;
    snap.local_not_ready = true;
    snap.local_missing_count = snap.not_ready_count = snap.needs_files_count = 1;
    const char* expected[] = {
        "Waiting for another player to join",
        "Select your copy of the game first",
        "Select the files this lobby's mods need first",
        "Waiting for every player to be ready (their copy of the game, or this lobby's mods)",
        "Waiting for every player to select the files this lobby's mods need",
    };
    for (const char* e : expected) {
        ASSERT_NE(netplay_play_disabled_reason(snap), nullptr);
        EXPECT_STREQ(netplay_play_disabled_reason(snap), e);
        if (snap.seated < 2) snap.seated = 2;
        else if (snap.local_not_ready) snap.local_not_ready = false;
        else if (snap.local_missing_count) snap.local_missing_count = 0;
        else if (snap.not_ready_count) snap.not_ready_count = 0;
        else snap.needs_files_count = 0;
    }
    EXPECT_EQ(netplay_play_disabled_reason(snap), nullptr);
}

TEST(NetplayRules, SnapshotSeatsAndPlacement) {
    NetplayBench b;
    b.fake.value["lobby_max_players"] = 12;
    b.fake.value["spectator_table_active"] = 1;
    b.fake.value["spectator_seat_count"] = 9;
    b.fake.value["spectator_first_seat"] = 8;
    auto member = [](int seat, const char* name, bool spectator) {
        LobbyMember m{};
        m.seat = seat;
        std::strcpy(m.name, name);
        m.in_spectator_table = spectator;
        m.ready = 1;
        return m;
    };
    b.fake.add("member_get", member(0, "Host", false));
    b.fake.add("member_get", member(7, "Last", false));
    b.fake.add("member_get", member(8, "Watcher", true));
    b.fake.add("member_get", member(5, "BelowFirst", true));   // spectator seat below the first
    b.fake.add("member_get", member(12, "PastEnd", true));     // index 4: past the 4 spectator seats
    b.fake.add("member_get", member(9, "", false));            // seat 9 is no player seat
    RoomSnapshot snap;
    netplay_build_room_snapshot(b.s(), &snap);
    EXPECT_EQ(snap.player_seats, 8);
    EXPECT_EQ(b.s()->netplay.lobby_player_count, 8);
    EXPECT_EQ(snap.spectator_seats, 4);
    EXPECT_EQ(snap.first_spectator_seat, 8);
    EXPECT_EQ(snap.seated, 2);
    EXPECT_TRUE(snap.player_occupied[7]);
    EXPECT_TRUE(snap.spectator_occupied[0]);
    int spectators = 0;
    for (bool o : snap.spectator_occupied) spectators += o;
    EXPECT_EQ(spectators, 1);
    // Not-ready names: the host is never counted.
    b.fake.record<LobbyMember>("member_get", 1).ready = 0;
    netplay_build_room_snapshot(b.s(), &snap);
    EXPECT_EQ(snap.not_ready_count, 1);
    EXPECT_STREQ(snap.not_ready_names, "Last");
    // No spectator table when the first seat answers below 1; 2 seats fallback.
    b.fake.value["spectator_first_seat"] = 0;
    b.fake.value["lobby_max_players"] = 1;
    b.s()->netplay.lobby_player_count = 0;
    netplay_build_room_snapshot(b.s(), &snap);
    EXPECT_EQ(snap.spectator_seats, 0);
    EXPECT_EQ(snap.player_seats, 2);
}

TEST(NetplayRules, SeatDrops) {
    struct Case {
        const char* name;
        SeatDropInput in;
        SeatDropAction want;
    } cases[] = {
        {"same seat", {true, true, true, true, false, false, false, false, false, false}, kSeatDropNothing},
        {"no member at source", {false, false, true, true, false, false, false, false, false, false}, kSeatDropNothing},
        {"host moves other onto free", {true, false, true, true, false, false, false, false, false, false}, kSeatDropMemberMove},
        {"host moves other onto occupied", {true, false, true, true, false, false, false, true, false, false}, kSeatDropMemberMove},
        {"host without move, other", {true, false, true, false, false, false, false, false, false, false}, kSeatDropNothing},
        {"guest drags other", {true, false, false, true, false, false, false, false, false, false}, kSeatDropNothing},
        {"guest self onto free", {true, false, false, false, true, false, false, false, false, false}, kSeatDropTakeFree},
        {"guest self onto occupied", {true, false, false, false, true, false, false, true, false, false}, kSeatDropSwapAsk},
        {"host self onto free player seat", {true, false, true, true, true, false, false, false, false, false}, kSeatDropTakeFree},
        {"host self into spectators, refused", {true, false, true, true, true, false, true, false, false, false},
         kSeatDropRefuseSpectate},
        {"host self into spectators, allowed", {true, false, true, true, true, false, true, false, false, true},
         kSeatDropMemberMove},
        {"guest from spectators onto host seat, refused", {true, false, false, false, true, true, false, true, true, false},
         kSeatDropRefuseSpectate},
        {"guest from spectators onto host seat, allowed", {true, false, false, false, true, true, false, true, true, true},
         kSeatDropSwapAsk},
        {"guest from spectators onto free seat", {true, false, false, false, true, true, false, false, false, false},
         kSeatDropTakeFree},
    };
    for (const Case& c : cases) EXPECT_EQ(netplay_seat_drop_action(c.in), c.want) << c.name;
}

TEST(NetplayRules, PortTextsAndLobbyRows) {
    struct Port {
        const char* text;
        bool ok;
    } ports[] = {{"0", false}, {"65536", false}, {"77a7", false}, {"65535", true}, {"99999999", false},
                 {"", false},  {"1", true},      {"+80", false},  {"7777", true}};
    for (const Port& p : ports) EXPECT_EQ(netplay_port_text_valid(p.text), p.ok) << p.text;

    struct Row {
        LobbyInfo lobby;
        const char *name, *players, *spectators, *latency;
        bool dim;
    };
    auto info = [](const char* name, int players, int max, int locked, int latency, int link, int spec_allowed,
                   int spec_max, int specs, int estimated) {
        LobbyInfo l{};
        std::strcpy(l.name, name);
        l.players = players;
        l.max_players = max;
        l.locked = locked;
        l.latency_ms = latency;
        l.link_type = link;
        l.spectators_allowed = spec_allowed;
        l.spectators_max = spec_max;
        l.spectators = specs;
        l.latency_estimated = estimated;
        return l;
    };
    Row rows[] = {
        {info("Room", 1, 2, 0, 40, 0, 0, 0, 0, 0), "Room", "1/2", "", "40 ms", false},
        {info("", 3, 0, 1, -1, 0, 1, 0, 0, 0), "Unnamed lobby  [locked]", "3", "", "—", true},
        {info("Two", 2, 4, 1, 12, 1, 1, 4, 1, 1), "Two  [Linked] [locked]", "2/4", "1/4", "~12 ms", true},
        {info("L", 1, 1, 0, 0, 1, 0, 4, 0, 0), "L  [Linked]", "1", "", "0 ms", false},
    };
    for (const Row& r : rows) {
        LobbyRowTexts t;
        netplay_lobby_row_texts(r.lobby, &t);
        EXPECT_STREQ(t.name, r.name);
        EXPECT_STREQ(t.players, r.players) << r.name;
        EXPECT_STREQ(t.spectators, r.spectators) << r.name;
        EXPECT_STREQ(t.latency, r.latency) << r.name;
        EXPECT_EQ(t.latency_dim, r.dim) << r.name;
    }
    LobbyInfo long_name = info("", 1, 2, 1, 1, 1, 0, 0, 0, 0);
    std::memset(long_name.name, 'x', sizeof long_name.name - 1);
    LobbyRowTexts t;
    netplay_lobby_row_texts(long_name, &t);
    EXPECT_EQ(std::strlen(t.name), 95u);
}

TEST(NetplayRules, UnreachableServerOnlyAfterAnAttemptWasSeen) {
    struct Case {
        bool connected, has_query, connecting, seen;
        double since;
        bool failed;
    } cases[] = {
        {false, true, false, false, 60, false},  // the attempt never showed up yet
        {false, true, true, true, 60, false},    // still running
        {false, true, false, true, 0.1, true},   // ran and ended without a connection
        {true, true, false, true, 60, false},
        {false, false, false, false, 9.9, false},
        {false, false, false, false, 10.0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(netplay_connection_failed(c.connected, c.has_query, c.connecting, c.seen, c.since), c.failed);
}

// A mods provider table over a fixed list of resources per package/feature.
struct FakeMods {
    struct Res {
        const char* package;
        const char* feature;
        const char* id;
        const char* label;
        int required, ok;
    };
    std::vector<Res> res;
    LauncherProviderTable table{};
    FakeMods() {
        table.context = this;
        table.feature_resource_count = [](void* c, const char* p, const char* f) {
            int n = 0;
            for (const Res& r : static_cast<FakeMods*>(c)->res) n += !std::strcmp(r.package, p) && !std::strcmp(r.feature, f);
            return n;
        };
        table.feature_resource_get = [](void* c, const char* p, const char* f, int i, ProviderResourceRecord* out) {
            for (const Res& r : static_cast<FakeMods*>(c)->res) {
                if (std::strcmp(r.package, p) || std::strcmp(r.feature, f)) continue;
                if (i-- > 0) continue;
                std::strcpy(out->resource_id, r.id);
                std::strcpy(out->label, r.label);
                out->required = r.required;
                out->ok = r.ok;
                return 1;
            }
            return 0;
        };
    }
};

TEST(NetplayRules, MissingFilesAndNeededFilesText) {
    NetplayBench b;
    FakeMods mods;
    mods.res = {
        {"pack.a", "music", "rom1", "Other game ROM", 1, 0},
        {"pack.a", "music", "opt", "Optional", 0, 0},
        {"pack.a", "gfx", "rom2", "Art ROM", 1, 1},
        {"pack.b", "voice", "rom3", "Other game ROM", 1, 0},   // same label: listed once
        {"pack.b", "voice", "rom4", "Voice pack", 1, 0},
        {"Bad/Id", "x", "rom5", "Never asked", 1, 0},
    };
    b.s()->mods = &mods.table;
    auto entry = [](const char* package, const char* name, int installed, const char* features) {
        LobbyModPlanEntry e{};
        std::strcpy(e.package, package);
        std::strcpy(e.name, name);
        e.installed = installed;
        std::strcpy(e.features, features);
        return e;
    };
    b.fake.add("mod_plan_get", entry("pack.a", "Mod A", 1, "music,,gfx"));
    b.fake.add("mod_plan_get", entry("pack.b", "Mod B", 1, "voice"));
    b.fake.add("mod_plan_get", entry("pack.c", "Not installed", 0, "music"));
    b.fake.add("mod_plan_get", entry("Bad/Id", "Hostile", 1, "x"));
    const std::vector<MissingResource> list = netplay_collect_plan_missing_files(b.s());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list[0].resource.label, "Other game ROM");
    EXPECT_EQ(list[0].mod_name, "Mod A");
    EXPECT_STREQ(list[1].resource.label, "Voice pack");
    EXPECT_EQ(netplay_missing_keys(list), (std::vector<std::string>{"pack.a/music/rom1", "pack.b/voice/rom4"}));

    char text[256];
    netplay_needed_files_text(b.s(), "pack.a/music;noslash;pack.b/voice;pack.a/none;;pack.a/music", text, sizeof text);
    EXPECT_STREQ(text, "Other game ROM, Voice pack, none");

    RoomSnapshot snap;
    netplay_build_room_snapshot(b.s(), &snap);
    EXPECT_EQ(snap.local_missing_count, 2);
    EXPECT_STREQ(snap.local_missing_names, "Other game ROM, Voice pack");
}

}  // namespace
