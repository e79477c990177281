// The netplay pages in the launcher's real window under Xvfb, driven by the
// scripted provider: the mode chooser, a lobby room as host, and one run
// that walks through every other page and dialog.
#include "tests/launcher/window/window_support.h"

#include <cstring>
#include <filesystem>

#include "launcher/core/model.h"
#include "launcher/core/state.h"
#include "netplay/host_dialog.h"
#include "netplay/install.h"
#include "netplay/lobby_mods.h"
#include "netplay/network_settings.h"
#include "tests/support/fake_mods.h"
#include "tests/support/fake_netplay.h"

// AddressSanitizer's runtime looks this function up by its C name at startup, hence the C linkage;
// only leak detection is switched off, the memory error checks stay on.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

// Fixes the window at 960 x 600 logical units. It has to be written before launcher_window_run,
// since the size decides the layout that the goldens are compared with.
void write_window_ini(const WindowRun& run) {
    write_text_file(run.path("launcher-window.ini"),
                    "# Launcher dimensions in logical UI units.\nlogical_width=960\nlogical_height=600\n");
}

// The provider lives in the child that opens the window.
FakeNetplay& child_fake() {
    // A function-local static gives one provider per process, so the host callback and the later
    // scene steps change the same object, and it outlives the window that calls it.
    static FakeNetplay fake;
    return fake;
}

// Stores a pointer into fake rather than a copy, so fake must live as long as the window does.
void netplay_host(LauncherHostDesc& h, FakeNetplay& fake) {
    h.netplay_enabled = 1;
    h.netplay_ops = &fake.ops;
}

// Zeroes the record first, so fields not named here stay 0. Names are copied without a length
// check and must fit the field. Seat 1 gets account "acct-1" and country "es", seat 2 gets
// "acct-2" and "FR"; the codes differ in case as well.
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

// The message id comes from the sequence number (2 gives "m2"), so lines of one chat need
// different sequence numbers to have different ids.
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
    // Steps run from left to right: open the page, let 4 frames pass, save the picture, close the
    // window.
    run.script = "view:netplay_mode;wait:4;shot:" + run.path("mode.png") + ";quit";
    const WindowResult r = launcher_window_run(run);
    // Stops here with the launcher's log when the run fails, so a missing picture is not reported
    // as a golden mismatch.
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

// One launcher run shoots a list of scenes: each scene sets the provider's
// answers and the page flags, and the next one begins as soon as the shot
// of the current one is on disk.
struct Scene {
    const char* name;  // golden and shot file name
    // A plain function pointer, so the scene lambdas cannot capture; everything they change is
    // reached through the two arguments or through globals and child_mods().
    void (*enter)(LauncherState* s, FakeNetplay& fake);
};

// The host's provider table is built on this object while it is still empty; later scenes add
// features and resources to it in the same process.
FakeModsCatalog& child_mods() {
    static FakeModsCatalog cat;
    return cat;
}

LobbyInfo lobby(const char* name, const char* address, int players, int max, int latency, int locked,
                const char* country) {
    LobbyInfo l{};
    std::strcpy(l.name, name);
    std::strcpy(l.address, address);
    l.players = players;
    l.max_players = max;
    l.latency_ms = latency;
    l.locked = locked;
    std::strcpy(l.country, country);
    return l;
}

// in_lobby follows from the lobby name: "Sunday league" sets it, "" clears it. Account ids here
// are built from the name ("acct-Bruno"), not from a seat as in member().
OnlinePlayer online(const char* name, const char* lobby_name, bool hosting) {
    OnlinePlayer o{};
    std::strcpy(o.name, name);
    std::snprintf(o.account_id, sizeof o.account_id, "acct-%s", name);
    std::strcpy(o.country, "es");
    std::strcpy(o.lobby_name, lobby_name);
    o.in_lobby = lobby_name[0] != '\0';
    o.hosting = hosting;
    return o;
}

LobbyModPlanEntry plan(const char* package, const char* version, const char* name, bool installed,
                       const char* features) {
    LobbyModPlanEntry e{};
    std::strcpy(e.package, package);
    std::strcpy(e.version, version);
    std::strcpy(e.name, name);
    e.installed = installed;
    std::strcpy(e.features, features);
    return e;
}

// Page state carries over from scene to scene, so a dialog opened by one scene stays open until a
// later one clears its flag here.
void close_dialogs(LauncherState* s) {
    NetplayPageState& p = s->netplay;
    p.join_direct_open = p.network_settings_open = p.host_dialog_open = false;
    p.lobby_settings_open = p.lobby_mods_open = false;
}

// Refills the room from scratch, because several scenes call it and the members would otherwise
// pile up. Ana is the host in both cases; local_hosts decides whether the local player is Ana or
// the guest Bruno, and is_host has to agree with that.
void room_members(FakeNetplay& fake, bool local_hosts) {
    fake.records["member_get"].clear();
    fake.add("member_get", member(0, "Ana", 0, true, local_hosts, true));
    fake.add("member_get", member(1, "Bruno", 48, false, !local_hosts, true));
    fake.add("member_get", member(2, "Chloe", 131, false, false, false));
    fake.value["is_host"] = local_hosts ? 1 : 0;
    fake.value["lobby_max_players"] = 4;
    fake.in_lobby = 1;
}

// The order matters: each entry builds on the provider answers and page flags left by those before
// it. The download question, for instance, needs the mod plan that the guest scene adds.
const Scene kScenes[] = {
    {"netplay_sign_in_waiting",
     [](LauncherState* s, FakeNetplay& fake) {
         fake.value["sign_in_offered"] = 1;
         fake.value["sign_in_state"] = 1;
         model_set_screen(s, 9);
     }},
    {"netplay_browser",
     [](LauncherState* s, FakeNetplay& fake) {
         fake.value["sign_in_state"] = 2;
         fake.text["signed_in_name"] = "Ana";
         fake.connected = 1;
         fake.add("lobby_get", lobby("Sunday league", "203.0.113.7:7777", 1, 2, 38, 0, "ES"));
         fake.add("lobby_get", lobby("Friends only", "198.51.100.2:7778", 2, 4, 112, 1, "FR"));
         LobbyInfo linked = lobby("Two screens", "192.0.2.9:7777", 3, 4, 64, 0, "DE");
         linked.link_type = 1;
         fake.add("lobby_get", linked);
         fake.add("players_online_get", online("Bruno", "Sunday league", true));
         fake.add("players_online_get", online("Chloe", "", false));
         fake.add("server_chat_get", chat("Bruno", "anyone up for a race?", false, 1));
         fake.add("server_chat_get", chat("Chloe", "in five minutes", false, 2));
         fake.value["server_chat_send"] = 0;
         s->netplay.lobby_mode = 2;
         model_set_screen(s, 3);
         // Cleared after the screen change, so whatever that call left in the flag is overwritten.
         s->netplay.browser_fresh = false;
     }},
    {"netplay_join_direct",
     [](LauncherState* s, FakeNetplay&) {
         s->netplay.lobby_mode = 1;
         s->netplay.join_password[0] = '\0';
         std::strcpy(s->netplay.join_ip, "192.168.1.20");
         std::strcpy(s->netplay.join_port, "7777");
         s->netplay.join_direct_open = true;
     }},
    {"netplay_network_settings",
     [](LauncherState* s, FakeNetplay&) {
         close_dialogs(s);
         // close_dialogs also clears network_settings_open, so it has to run before the dialog is
         // opened.
         netplay_open_network_settings(s);
     }},
    {"netplay_host_lobby",
     [](LauncherState* s, FakeNetplay& fake) {
         close_dialogs(s);
         LocalAddress a{};
         std::strcpy(a.address, "192.168.1.4");
         std::strcpy(a.label, "Ethernet");
         // The address, the player limits and the lobby mode are all set before the dialog opens,
         // so they are there for it to read from the start.
         fake.add("local_address_get", a);
         fake.max_players_lan = 2;
         fake.max_players_online = 4;
         s->netplay.lobby_mode = 2;
         netplay_open_host_dialog(s);
     }},
    {"netplay_room_guest",
     [](LauncherState* s, FakeNetplay& fake) {
         close_dialogs(s);
         room_members(fake, false);
         fake.add("lobby_chat_get", chat("Ana", "welcome! ready when you are", false, 1));
         fake.value["lobby_chat_send"] = 0;
     }},
    {"netplay_match_settings",
     [](LauncherState* s, FakeNetplay& fake) {
         // Turns the guest's room into one the local player hosts. No dialog was left open by the
         // scene before, so none is closed here.
         room_members(fake, true);
         fake.input_delay = 6;
         fake.rollback = 1;
         fake.value["prediction_frames_get"] = 10;
         s->netplay.lobby_settings_open = true;
     }},
    {"netplay_lobby_mods_host",
     [](LauncherState* s, FakeNetplay&) {
         close_dialogs(s);
         FakeModsCatalog& cat = child_mods();
         cat.features.push_back(fake_feature("hud", "wide", "Wide HUD", "Display", 1));
         cat.features.push_back(fake_feature("hud", "clock", "Race clock", "Display", 0));
         cat.features.push_back(fake_feature("music", "remix", "Remixed music", "Sound", 1));
         s->netplay.lobby_mods_open = true;
     }},
    {"netplay_lobby_mods_guest",
     [](LauncherState* s, FakeNetplay& fake) {
         close_dialogs(s);
         room_members(fake, false);
         // Row 0 is installed and row 1 is not, which leaves one entry to download. The last scene
         // changes row 1 by its index, so the order of these two calls counts.
         fake.add("mod_plan_get", plan("hud", "1.2.0", "Wide HUD", true, "wide"));
         fake.add("mod_plan_get", plan("music", "0.9.1", "Remixed music", false, "remix"));
         fake.value["mod_plan_unavailable"] = 1;
         fake.value["mod_download_supported"] = 1;
         fake.value["mod_download_progress"] = -1;
         fake.value["mod_download_entry_progress"] = -1;
         s->netplay.lobby_mods_open = true;
     }},
    {"netplay_download_confirm", [](LauncherState* s, FakeNetplay&) { netplay_request_download(s, -1); }},
    {"netplay_mod_files_needed",
     [](LauncherState* s, FakeNetplay& fake) {
         close_dialogs(s);
         netplay_lobby_mods_reset();
         // Index 1 is the "music" entry added by the guest scene. Marking it installed and setting
         // the unavailable count to 0 go together, so that the plan agrees with itself.
         fake.record<LobbyModPlanEntry>("mod_plan_get", 1).installed = 1;
         fake.value["mod_plan_unavailable"] = 0;
         ProviderResourceRecord r{};
         std::strcpy(r.resource_id, "soundtrack");
         std::strcpy(r.label, "Soundtrack disc image");
         std::strcpy(r.description, "The remix plays the tracks from your own copy of the soundtrack disc.");
         r.required = 1;
         // The key is package/feature and matches the plan's "music" and "remix"; under another
         // key the resource would not belong to that entry.
         child_mods().resources["music/remix"].push_back(r);
     }},
};

std::string g_shot_dir;
// Index of the scene now showing; it equals the number of scenes once the last shot is on disk.
size_t g_scene = 0;
bool g_started = false;

// The script, the check for a finished shot and the golden comparison all take the path from here,
// so they cannot drift apart.
std::string scene_shot(size_t i) { return g_shot_dir + "/" + kScenes[i].name + ".png"; }

// The netplay dialog layer runs once per frame: it moves the walk on.
void scene_dialogs(LauncherState* s, const LauncherTheme* theme) {
    const size_t count = sizeof kScenes / sizeof kScenes[0];
    // The first scene waits for the first frame because a LauncherState is only at hand inside the
    // hook.
    if (!g_started) {
        g_started = true;
        std::strcpy(s->settings.player_name, "Ana");
        kScenes[0].enter(s, child_fake());
    }
    // The file's existence is the signal to advance. When netplay_sign_in_waiting.png appears,
    // g_scene goes from 0 to 1 and the browser scene is entered; its own shot does not exist yet,
    // so the loop stops. This relies on a folder without old shots, as a leftover file would skip
    // its scene. After the last shot the inner test fails and nothing past the table is entered.
    while (g_scene < count && std::filesystem::exists(scene_shot(g_scene))) {
        if (++g_scene < count) kScenes[g_scene].enter(s, child_fake());
    }
    // This function takes the hook's place, so it must pass the call on or no dialog would be
    // drawn. Drawing after the advance lets a new scene show in the same frame.
    netplay_draw_dialogs(s, theme);
}

TEST(NetplayWindow, EveryPageAndDialog) {
    REQUIRE_XVFB();
    WindowRun run;
    write_window_ini(run);
    // Set before the launcher starts, because both the frame hook and the comparisons below build
    // their paths from it.
    g_shot_dir = run.dir.path();
    run.host = [](LauncherHostDesc& h) {
        // Static because the host description keeps only its address after this lambda returns.
        static LauncherProviderTable mods = fake_mods_table(&child_mods());
        h.mods_provider = &mods;
        netplay_host(h, child_fake());
    };
    run.before = [] {
        netplay_install(lkt_hooks());
        // Assigned after netplay_install, so that scene_dialogs is what remains in the hook.
        lkt_hooks()->netplay_draw_dialogs = scene_dialogs;
    };
    // The first scene is entered on the first frame; every later one on the
    // frame after the shot before it. Dialogs fade their backdrop in over
    // 1/6 s: 18 frames cover it at up to 100 frames a second.
    std::string script = "wait:6";
    // Shots are requested in table order, the same order in which scene_dialogs advances. The
    // script begins "wait:6;wait:18;shot:" with the first scene's path, then "wait:18;shot:" with
    // the second's. At 100 frames a second 18 frames last 0.18 s, just over the fade's 0.167 s.
    for (size_t i = 0; i < sizeof kScenes / sizeof kScenes[0]; ++i) script += ";wait:18;shot:" + scene_shot(i);
    run.script = script + ";quit";
    const WindowResult r = launcher_window_run(run);
    ASSERT_EQ(r.result, 1) << r.log;
    for (size_t i = 0; i < sizeof kScenes / sizeof kScenes[0]; ++i) {
        // Adds the scene's name to a failure message, since every comparison comes from the same
        // line.
        SCOPED_TRACE(kScenes[i].name);
        expect_matches_golden(scene_shot(i), kScenes[i].name);
    }
}

}  // namespace
