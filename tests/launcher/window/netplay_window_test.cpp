// The netplay pages in the launcher's real window under Xvfb, driven by the
// scripted provider: the mode chooser and a lobby room as host.
#include "tests/launcher/window/window_support.h"

#include <cstring>

#include "netplay/install.h"
#include "tests/support/fake_netplay.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

void write_window_ini(const WindowRun& run) {
    write_text_file(run.path("launcher-window.ini"),
                    "# Launcher dimensions in logical UI units.\nlogical_width=960\nlogical_height=600\n");
}

// The provider lives in the child that opens the window.
FakeNetplay& child_fake() {
    static FakeNetplay fake;
    return fake;
}

void netplay_host(LauncherHostDesc& h, FakeNetplay& fake) {
    h.netplay_enabled = 1;
    h.netplay_ops = &fake.ops;
}

LobbyMember member(int seat, const char* name, int latency, bool host, bool local, bool ready) {
    LobbyMember m{};
    m.seat = seat;
    std::strcpy(m.name, name);
    std::snprintf(m.account_id, sizeof m.account_id, "acct-%d", seat);
    std::strcpy(m.country, seat % 2 ? "es" : "FR");
    m.latency_ms = latency;
    m.is_host = host;
    m.is_local = local;
    m.ready = ready;
    return m;
}

ChatLine chat(const char* name, const char* text, bool local, unsigned sequence) {
    ChatLine c{};
    std::strcpy(c.name, name);
    std::strcpy(c.text, text);
    std::snprintf(c.message_id, sizeof c.message_id, "m%u", sequence);
    c.is_local = local;
    c.sequence = sequence;
    return c;
}

TEST(NetplayWindow, ModeChooser) {
    REQUIRE_XVFB();
    WindowRun run;
    write_window_ini(run);
    run.host = [](LauncherHostDesc& h) {
        FakeNetplay& fake = child_fake();
        fake.value["sign_in_offered"] = 1;
        fake.value["sign_in_state"] = 0;
        netplay_host(h, fake);
    };
    run.before = [] { netplay_install(lkt_hooks()); };
    run.script = "view:netplay_mode;wait:4;shot:" + run.path("mode.png") + ";quit";
    const WindowResult r = launcher_window_run(run);
    ASSERT_EQ(r.result, 1) << r.log;
    expect_matches_golden(run.path("mode.png"), "netplay_mode");
}

TEST(NetplayWindow, LobbyRoomAsHost) {
    REQUIRE_XVFB();
    WindowRun run;
    write_window_ini(run);
    run.host = [](LauncherHostDesc& h) {
        FakeNetplay& fake = child_fake();
        fake.in_lobby = 1;
        fake.value["is_host"] = 1;
        fake.value["lobby_max_players"] = 4;
        fake.add("member_get", member(0, "Ana", 0, true, true, true));
        fake.add("member_get", member(1, "Bruno", 48, false, false, true));
        fake.add("member_get", member(2, "Chloe", 131, false, false, false));
        fake.add("lobby_chat_get", chat("Bruno", "hola!", false, 1));
        fake.add("lobby_chat_get", chat("Ana", "two minutes, picking the ROM", true, 2));
        fake.value["lobby_chat_send"] = 0;
        netplay_host(h, fake);
    };
    run.before = [] { netplay_install(lkt_hooks()); };
    run.script = "view:lobby;wait:4;shot:" + run.path("room.png") + ";quit";
    const WindowResult r = launcher_window_run(run);
    ASSERT_EQ(r.result, 1) << r.log;
    expect_matches_golden(run.path("room.png"), "netplay_room_host");
}

}  // namespace
