// The lobby rows of the disc console with memory cards, a BIOS choice and
// the multitap: the memory-card offer and its toggle, the BIOS note and the
// multitap analog checkbox, against a host naming that console. The same
// rows stay away on this build's console.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "launcher/core/accessories.h"
#include "netplay/match_settings.h"
#include "netplay/room.h"
#include "netplay/seats.h"
#include "tests/support/netplay_page.h"

namespace {

LobbyMember member(int seat, const char* name) {
    LobbyMember m{};
    m.seat = seat;
    std::strcpy(m.name, name);
    m.ready = 1;
    return m;
}

// A bench whose host is the disc console (or this build's console).
struct SiblingBench : NetplayBench {
    explicit SiblingBench(bool psx = true) : NetplayBench(false) {
        if (psx) host.console_name = "PLAYSTATION";
        init();
    }
    // A chosen disc whose track layout was checked.
    void verified() {
        NetplayBench::verified();
        state->disc_layout_status = 1;
    }
};

TEST(NetplaySiblingRows, MemcardToggleStatesAndClicks) {
    struct Case {
        int capable, in_slot1, offered, local;
        bool host, p2_in_use;
        bool used;
        MemcardClick click;
        MemcardTip tip;
    } cases[] = {
        {0, 1, 1, 0, true, true, false, kMemcardClickNone, kMemcardTipNotCapable},
        {1, 0, 0, 1, false, true, false, kMemcardClickNone, kMemcardTipOwnNoCard},
        {1, 0, 0, 0, true, true, false, kMemcardClickNone, kMemcardTipOtherNoCard},
        {1, 1, 0, 1, false, true, false, kMemcardClickOffer, kMemcardTipOwnInvite},
        {1, 1, 0, 0, true, true, false, kMemcardClickNone, kMemcardTipOtherNotOffered},
        {1, 1, 1, 1, false, true, true, kMemcardClickWithdraw, kMemcardTipInUse},
        {1, 1, 1, 0, true, true, true, kMemcardClickRefuse, kMemcardTipInUse},
        {1, 1, 1, 0, false, true, true, kMemcardClickNone, kMemcardTipInUse},  // a guest looks on
        {1, 1, 1, 0, true, false, false, kMemcardClickAllow, kMemcardTipRefused},
        {1, 1, 1, 1, false, false, false, kMemcardClickWithdraw, kMemcardTipRefused},
    };
    for (const Case& c : cases) {
        LobbyMember m = member(1, "Bruno");
        m.card_capable = c.capable;
        m.card_in_slot1 = c.in_slot1;
        m.card_offered = c.offered;
        m.is_local = c.local;
        const MemcardToggle t = netplay_memcard_toggle(m, c.host, c.p2_in_use);
        SCOPED_TRACE(testing::Message() << c.capable << c.in_slot1 << c.offered << c.local << c.host << c.p2_in_use);
        EXPECT_EQ(t.used, c.used);
        EXPECT_EQ(t.click, c.click);
        EXPECT_EQ(t.tip, c.tip);
    }
}

TEST(NetplaySiblingRows, BiosNoteFollowsTheSeatedPlayers) {
    struct Seat {
        bool host;
        int info, dump, free_bios;
    };
    struct Case {
        const char* what;
        std::vector<Seat> seats;
        BiosNote note;
    } cases[] = {
        {"nobody seated", {}, kBiosNoteNone},
        {"host not seated", {{false, 1, 1, 0}}, kBiosNoteNone},
        {"host without info", {{true, 0, 0, 0}, {false, 1, 1, 0}}, kBiosNoteHostFree},
        {"host chose the free one", {{true, 1, 1, 1}, {false, 1, 1, 0}}, kBiosNoteHostFree},
        {"everyone has the dump", {{true, 1, 1, 0}, {false, 1, 1, 0}}, kBiosNoteAllConsole},
        {"a guest lacks it", {{true, 1, 1, 0}, {false, 1, 0, 0}}, kBiosNoteMixed},
        {"a guest without info", {{true, 1, 1, 0}, {false, 0, 0, 0}}, kBiosNoteMixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RoomSnapshot snap{};
        snap.player_seats = 4;
        int seat = 0;
        for (const Seat& x : c.seats) {
            LobbyMember m = member(seat, x.host ? "Host" : "Guest");
            m.is_host = x.host;
            m.has_bios_info = x.info;
            m.has_bios_dump = x.dump;
            m.uses_open_bios = x.free_bios;
            netplay_place_member(&snap, m);
            ++seat;
        }
        EXPECT_EQ(netplay_bios_note(snap), c.note);
    }
    // A seat beyond the room's player seats does not count.
    RoomSnapshot snap{};
    snap.player_seats = 2;
    LobbyMember host = member(0, "Host");
    host.is_host = host.has_bios_info = host.has_bios_dump = 1;
    netplay_place_member(&snap, host);
    netplay_place_member(&snap, member(3, "Far"));
    EXPECT_EQ(netplay_bios_note(snap), kBiosNoteAllConsole);
}

TEST(NetplaySiblingRows, OfferStateSentEveryFrameOnlyOnThatConsole) {
    for (bool psx : {true, false}) {
        SiblingBench b(psx);
        LauncherState* s = b.s();
        b.fake.in_lobby = 1;
        EXPECT_EQ(netplay_memcard_offer_state(s), psx ? 0 : -1);
        b.draw_screen(7);
        if (!psx) {
            EXPECT_EQ(b.fake.count("memcard_share_offer_set"), 0);
            continue;
        }
        ASSERT_EQ(b.fake.count("memcard_share_offer_set"), 1);
        EXPECT_EQ(b.fake.calls_of("memcard_share_offer_set")[0].ints, (std::vector<long long>{0, -1}));
        s->settings.memcard_enabled[0] = 1;
        EXPECT_EQ(netplay_memcard_offer_state(s), 0);  // switched on, but no image named
        lkt_copy(s->settings.memcard_path[0], "/cards/slot1.mcd");
        EXPECT_EQ(netplay_memcard_offer_state(s), 1);
        b.draw_screen(7);
        ASSERT_EQ(b.fake.count("memcard_share_offer_set"), 2);
        EXPECT_EQ(b.fake.calls_of("memcard_share_offer_set")[1].ints, (std::vector<long long>{1, -1}));
    }
}

TEST(NetplaySiblingRows, SeatTwoOffersItsCardAndTheHostAllowsIt) {
    SiblingBench b;
    LauncherState* s = b.s();
    b.verified();
    b.fake.in_lobby = 1;
    s->settings.memcard_enabled[0] = 1;
    lkt_copy(s->settings.memcard_path[0], "/cards/slot1.mcd");
    LobbyMember host = member(0, "Ana");
    host.is_host = 1;
    LobbyMember me = member(1, "Bruno");
    me.is_local = 1;
    me.card_capable = me.card_in_slot1 = 1;
    b.fake.add("member_get", host);
    b.fake.add("member_get", me);
    b.fake.value["member_count"] = 2;
    b.fake.value["memcard_p2_in_use"] = 1;
    b.draw_screen(7);
    b.draw_screen(7);
    EXPECT_FALSE(b.ui.showed("P2 (%s) brings their memory card — it is slot 2 for everyone this match."));
    // The card icon follows the name; the row under it lets it take the
    // mouse once it was hovered.
    ASSERT_TRUE(b.ui.hover("Bruno"));
    b.draw_screen(7);
    ASSERT_TRUE(b.ui.click("Bruno"));
    b.draw_screen(7);
    b.draw_screen(7);
    int offered = 0;
    for (const FakeCall& c : b.fake.calls_of("memcard_share_offer_set"))
        offered += c.ints == std::vector<long long>{1, 1};
    EXPECT_EQ(offered, 1);
    // Offered now: the seats area says so; the host, on the same lobby,
    // can turn guest cards off.
    b.fake.record<LobbyMember>("member_get", 1).card_offered = 1;
    b.draw_screen(7);
    EXPECT_TRUE(b.ui.showed("P2 (%s) brings their memory card — it is slot 2 for everyone this match."));
    b.fake.record<LobbyMember>("member_get", 0).is_local = 1;
    b.fake.record<LobbyMember>("member_get", 1).is_local = 0;
    b.fake.value["is_host"] = 1;
    b.draw_screen(7);
    b.draw_screen(7);
    ASSERT_TRUE(b.ui.hover("Bruno"));
    b.draw_screen(7);
    ASSERT_TRUE(b.ui.click("Bruno"));
    b.draw_screen(7);
    b.draw_screen(7);
    ASSERT_EQ(b.fake.count("memcard_choice_set"), 1);
    EXPECT_EQ(b.fake.calls_of("memcard_choice_set")[0].ints.at(0), 0);
}

TEST(NetplaySiblingRows, BiosNoteAndMultitapAnalogOnlyOnThatConsole) {
    for (bool psx : {true, false}) {
        SCOPED_TRACE(psx ? "disc console" : "this console");
        SiblingBench b(psx);
        LauncherState* s = b.s();
        b.verified();
        b.fake.in_lobby = 1;
        LobbyMember host = member(0, "Ana");
        host.is_host = host.is_local = 1;
        host.has_bios_info = host.has_bios_dump = 1;
        LobbyMember guest = member(1, "Bruno");
        guest.has_bios_info = 1;
        b.fake.add("member_get", host);
        b.fake.add("member_get", guest);
        b.fake.value["member_count"] = 2;
        b.fake.value["is_host"] = 1;
        b.draw_screen(7);
        EXPECT_EQ(b.ui.showed("1 or more users lacks the console BIOS dump, using the included free BIOS for this "
                              "session instead."),
                  psx);

        // Match settings with four players on multitap-capable pads.
        s->player_count = 4;
        s->default_pad_mode = 1;
        EXPECT_EQ(model_psx_multitap_active(s), psx);
        b.fake.drop("multitap_analog_cap_get");
        s->settings.psx_multitap_analog = 1;
        b.frame([&] { netplay_draw_match_settings(s, b.ui.theme(), true); });
        b.frame([&] { netplay_draw_match_settings(s, b.ui.theme(), true); });
        EXPECT_EQ(b.ui.showed("Multitap analog (hack)"), psx);
        if (!psx) continue;
        ASSERT_TRUE(b.ui.click_text("Multitap analog (hack)"));
        b.frames(2, [&] { netplay_draw_match_settings(s, b.ui.theme(), true); });
        EXPECT_EQ(s->settings.psx_multitap_analog, 0);
        ASSERT_EQ(b.fake.count("multitap_analog_cap_set"), 1);
        EXPECT_EQ(b.fake.calls_of("multitap_analog_cap_set")[0].ints.at(0), 0);
    }
}

}  // namespace
