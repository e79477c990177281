// The frame loop's pieces that need no window: the binding-capture filter,
// binding texts, the 1.86 input shim, the close rule, and the UI script's
// parsing and stepping.
#include "launcher/core/backend.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "launcher/core/hooks.h"
#include "launcher/core/model.h"
#include "launcher/core/pads.h"
#include "launcher/core/script.h"
#include "launcher/core/state.h"

namespace {

struct Call {
    std::string what;
    int a, b, c, d, e;
};
std::vector<Call> g_calls;

void rec_key(LauncherState*, int player, int action, int code) { g_calls.push_back({"key", player, action, code, 0, 0}); }
void rec_key_slot(LauncherState*, int player, int action, int slot, int code) {
    g_calls.push_back({"key_slot", player, action, slot, code, 0});
}
void rec_pad(LauncherState*, int player, int action, int kind, int index, int sign) {
    g_calls.push_back({"pad", player, action, kind, index, sign});
}
void rec_hotkey(LauncherState*, int hotkey, int32_t keycode, uint16_t mods) {
    g_calls.push_back({"hotkey", hotkey, keycode, mods, 0, 0});
}

class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        lkt_hooks_reset();
        LauncherHooks* h = lkt_hooks();
        h->bind_set_key = rec_key;
        h->bind_set_key_slot = rec_key_slot;
        h->bind_set_pad_binding = rec_pad;
        h->bind_set_hotkey = rec_hotkey;
        g_calls.clear();
        backend_set_pads(nullptr, 0);
    }
    void TearDown() override { lkt_hooks_reset(); }

    // A SNES state, or one whose host keeps its own shortcut table.
    void init(bool host_keybinds) {
        static const char* const kNames[] = {"Fast-forward", "Menu"};
        LauncherHostDesc h{};
        h.console_name = "SUPER NINTENDO";
        h.player_count = 2;
        h.host_keybinds = host_keybinds;
        h.shortcut_names = kNames;
        h.shortcut_count = 2;
        h.default_shortcut_row = 2;  // 1-based: "Menu" takes chords
        state = LauncherState{};
        model_init(&state, nullptr, &h, nullptr);
    }
    static SDL_Event key(SDL_Scancode sc, SDL_Keycode sym = 0, uint16_t mod = 0, bool repeat = false) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        e.key.repeat = repeat;
        return e;
    }
    static SDL_Event button(int b, uint32_t which = 7) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.which = static_cast<SDL_JoystickID>(which);
        e.cbutton.button = static_cast<Uint8>(b);
        return e;
    }
    static SDL_Event axis(int a, int v, uint32_t which = 7) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.which = static_cast<SDL_JoystickID>(which);
        e.caxis.axis = static_cast<Uint8>(a);
        e.caxis.value = static_cast<Sint16>(v);
        return e;
    }
    LauncherState state{};
};

TEST_F(CaptureTest, NothingIsTakenWithoutACapture) {
    init(false);
    SDL_Event e = key(SDL_SCANCODE_A);
    EXPECT_FALSE(backend_capture_event(&state, &e));
    EXPECT_TRUE(g_calls.empty());
}

TEST_F(CaptureTest, KeyboardCaptureStoresClearsAndCancels) {
    init(false);
    state.selected_player = 1;
    model_begin_key_capture(&state, 3);
    SDL_Event a = key(SDL_SCANCODE_A);
    EXPECT_TRUE(backend_capture_event(&state, &a));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].what, "key");
    EXPECT_EQ(g_calls[0].a, 2) << "players go 1-based to the store";
    EXPECT_EQ(g_calls[0].b, 3);
    EXPECT_EQ(g_calls[0].c, SDL_SCANCODE_A);
    EXPECT_FALSE(state.capture_active) << "a store ends the capture";

    model_begin_key_capture(&state, 3);
    SDL_Event back = key(SDL_SCANCODE_BACKSPACE);
    EXPECT_TRUE(backend_capture_event(&state, &back));
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[1].c, 0) << "Backspace clears the binding";

    model_begin_key_capture(&state, 3);
    SDL_Event esc = key(SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(backend_capture_event(&state, &esc));
    EXPECT_EQ(g_calls.size(), 2u) << "Escape stores nothing";
    EXPECT_FALSE(state.capture_active);

    // Mouse buttons only bind on consoles with a second key per action.
    model_begin_key_capture(&state, 3);
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    EXPECT_TRUE(backend_capture_event(&state, &click)) << "taken, so the page never sees the click";
    EXPECT_EQ(g_calls.size(), 2u);
    EXPECT_TRUE(state.capture_active);
}

TEST_F(CaptureTest, PadCaptureKeepsKeysAwayAndTakesButtonsAndFarAxes) {
    init(false);
    model_begin_pad_capture(&state, 5);
    SDL_Event a = key(SDL_SCANCODE_A);
    EXPECT_TRUE(backend_capture_event(&state, &a)) << "keys never reach ImGui during a pad capture";
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(state.capture_active);

    struct Case {
        SDL_Event event;
        bool stores;
        int kind, index, sign;
    } cases[] = {
        {axis(1, 19999), false, 0, 0, 0},
        {axis(1, -19999), false, 0, 0, 0},
        {axis(1, -20000), true, 2, 1, -1},
        {axis(3, 20000), true, 2, 3, 1},
        {button(SDL_CONTROLLER_BUTTON_MAX), false, 0, 0, 0},  // beyond SDL's buttons: no chord bit
        {button(25), false, 0, 0, 0},
        {button(0), true, 1, 0, 0},
    };
    for (const Case& c : cases) {
        g_calls.clear();
        model_begin_pad_capture(&state, 5);
        SDL_Event e = c.event;
        EXPECT_TRUE(backend_capture_event(&state, &e));
        if (!c.stores) {
            EXPECT_TRUE(g_calls.empty());
            EXPECT_TRUE(state.capture_active);
            continue;
        }
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].what, "pad");
        EXPECT_EQ(g_calls[0].b, 5);
        EXPECT_EQ(g_calls[0].c, c.kind);
        EXPECT_EQ(g_calls[0].d, c.index);
        EXPECT_EQ(g_calls[0].e, c.sign);
        EXPECT_FALSE(state.capture_active);
    }
}

TEST_F(CaptureTest, PadCaptureListensOnlyToThePlayersPad) {
    init(false);
    PadInfo pads[2] = {};
    pads[0].instance_id = 3;
    std::snprintf(pads[0].guid, sizeof pads[0].guid, "%s", "aaaa");
    pads[1].instance_id = 9;
    std::snprintf(pads[1].guid, sizeof pads[1].guid, "%s", "bbbb");
    backend_set_pads(pads, 2);
    // A gamepad player with a stored GUID and no instance: the listed pad
    // with that GUID is the player's.
    state.settings.input_source[0] = 2;
    state.settings.pad_instance[0] = 0;
    std::snprintf(state.settings.pad_guid[0], sizeof state.settings.pad_guid[0], "%s", "bbbb");
    model_begin_pad_capture(&state, 1);
    SDL_Event other = button(0, 3);
    EXPECT_TRUE(backend_capture_event(&state, &other));
    EXPECT_TRUE(g_calls.empty()) << "another pad's button";
    SDL_Event mine = button(0, 9);
    EXPECT_TRUE(backend_capture_event(&state, &mine));
    EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(CaptureTest, ShortcutPadCodesAndHotkeys) {
    init(true);
    struct Case {
        int row;
        SDL_Event event;
        int code;  // -1: ignored, capture goes on
    } cases[] = {
        {0, button(SDL_CONTROLLER_BUTTON_A), 1},
        {0, button(SDL_CONTROLLER_BUTTON_BACK), -1},             // select alone cannot be bound here
        {1, button(SDL_CONTROLLER_BUTTON_Y), 1000 + (1 << SDL_CONTROLLER_BUTTON_Y)},  // the chord row
        {0, axis(2, 30000), 100 + 2 * 2 + 1},
        {0, axis(2, 100), -1},
        {0, button(SDL_CONTROLLER_BUTTON_MAX + 3), -1},
    };
    for (const Case& c : cases) {
        model_begin_shortcut_capture(&state, c.row, true);
        state.settings.shortcut_pads[c.row] = 555;
        SDL_Event e = c.event;
        EXPECT_TRUE(backend_capture_event(&state, &e));
        if (c.code < 0) {
            EXPECT_EQ(state.settings.shortcut_pads[c.row], 555);
            EXPECT_TRUE(state.capture_active);
        } else {
            EXPECT_EQ(state.settings.shortcut_pads[c.row], c.code);
            EXPECT_FALSE(state.capture_active);
        }
        model_cancel_capture(&state);
    }

    model_begin_hotkey_capture(&state, 4);
    SDL_Event shift = key(SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, KMOD_LSHIFT);
    EXPECT_TRUE(backend_capture_event(&state, &shift));
    EXPECT_TRUE(g_calls.empty()) << "a modifier alone waits for its key";
    SDL_Event f5 = key(SDL_SCANCODE_F5, SDLK_F5, KMOD_LSHIFT);
    EXPECT_TRUE(backend_capture_event(&state, &f5));
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].what, "hotkey");
    EXPECT_EQ(g_calls[0].a, 4);
    EXPECT_EQ(g_calls[0].b, SDLK_F5);
    EXPECT_EQ(g_calls[0].c, KMOD_LSHIFT);
    EXPECT_FALSE(state.capture_hotkey);
}

TEST(BindingText, CodesToNames) {
    const std::string a = SDL_GameControllerGetStringForButton(SDL_CONTROLLER_BUTTON_A);
    const std::string leftx = SDL_GameControllerGetStringForAxis(SDL_CONTROLLER_AXIS_LEFTX);
    struct Case {
        int code;
        std::string text;
    } cases[] = {
        {0, "(unbound)"},
        {-4, "(unbound)"},
        {1, a},
        {1 + SDL_CONTROLLER_BUTTON_BACK, "select"},
        {1 + SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "l1"},
        {1 + SDL_CONTROLLER_BUTTON_RIGHTSTICK, "r3"},
        {100, leftx + "-"},
        {101, leftx + "+"},
        {1000, "(unbound)"},
        {1000 + (1 << SDL_CONTROLLER_BUTTON_A) + (1 << SDL_CONTROLLER_BUTTON_BACK), a + " + select"},
        {98, "button"},  // SDL has no name for button 97
    };
    for (const Case& c : cases) {
        char out[96];
        lkt_binding_text(c.code, out, sizeof out);
        EXPECT_EQ(out, c.text) << c.code;
    }
    char tiny[4];
    lkt_binding_text(0, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "(un");
    lkt_binding_text(0, nullptr, 10);  // nothing to write into
}

TEST(InputShim, AnUpThatCameWithItsDownWaitsOnePass) {
    LauncherInputShim shim{};
    SDL_Event down{}, up{}, kdown{}, kup{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_LEFT;
    up = down;
    up.type = SDL_MOUSEBUTTONUP;
    kdown.type = SDL_KEYDOWN;
    kdown.key.keysym.scancode = SDL_SCANCODE_RETURN;
    kup = kdown;
    kup.type = SDL_KEYUP;

    input_shim_begin_pass(&shim);
    EXPECT_TRUE(input_shim_accept(&shim, &down));
    EXPECT_FALSE(input_shim_accept(&shim, &up)) << "same pass: held back";
    EXPECT_TRUE(input_shim_accept(&shim, &kdown));
    EXPECT_FALSE(input_shim_accept(&shim, &kup));
    input_shim_begin_pass(&shim);
    EXPECT_TRUE(input_shim_accept(&shim, &up)) << "next pass: delivered";
    EXPECT_TRUE(input_shim_accept(&shim, &kup));
    // An up alone (the down came in an earlier pass) goes through at once.
    input_shim_begin_pass(&shim);
    EXPECT_TRUE(input_shim_accept(&shim, &up));
}

TEST(InputShim, MouseCoordinatesAreDividedByTheUiScale) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.x = 200;
    e.button.y = 100;
    input_shim_scale_event(&e, 2.0f);
    EXPECT_EQ(e.button.x, 100);
    EXPECT_EQ(e.button.y, 50);
    SDL_Event m{};
    m.type = SDL_MOUSEMOTION;
    m.motion.x = 300;
    m.motion.xrel = -8;
    input_shim_scale_event(&m, 2.0f);
    EXPECT_EQ(m.motion.x, 150);
    EXPECT_EQ(m.motion.xrel, -4);
    input_shim_scale_event(&m, 1.0f);
    EXPECT_EQ(m.motion.x, 150) << "scale 1 changes nothing";
}

TEST(CloseRule, WorkAndJobsAreNeverAbandoned) {
    LauncherState s{};
    struct Case {
        int action;
        bool close, busy, job;
        bool leave;
    } cases[] = {
        {0, false, false, false, false}, {1, false, false, false, true}, {0, true, false, false, true},
        {0, true, true, false, false},   {2, false, true, false, false}, {0, true, false, true, false},
        {3, false, false, true, false},
    };
    for (const Case& c : cases) {
        s.action = c.action;
        s.job_running = c.job;
        EXPECT_EQ(backend_may_leave(&s, c.close, c.busy), c.leave)
            << c.action << " close " << c.close << " busy " << c.busy << " job " << c.job;
    }
}

TEST(Script, SplitsAtSemicolonsKeepingSixtyFour) {
    std::string text;
    for (int i = 0; i < 65; ++i) text += (i ? ";" : "") + std::string("  wait:0");
    script_load_text(text.c_str());
    EXPECT_EQ(script_command_count(), 64) << "the 65th is dropped";
    script_load_text(" ;; ;view:settings; ");
    EXPECT_EQ(script_command_count(), 1) << "empty pieces are skipped";
    script_load_text("");
    EXPECT_FALSE(script_active());
}

TEST(Script, StepsWaitsQuitsAndWaitsForTheWorker) {
    LauncherState s{};
    model_init(&s, nullptr, nullptr, nullptr);
    script_load_text("wait:3;quit");
    EXPECT_FALSE(script_step(nullptr, &s));  // wait:3
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(script_step(nullptr, &s)) << "skipped frame " << i;
    EXPECT_TRUE(script_step(nullptr, &s)) << "quit";

    script_load_text("view:credits;player:12;bogus");
    EXPECT_FALSE(script_step(nullptr, nullptr)) << "view: needs the state: waits while the worker runs";
    EXPECT_FALSE(script_step(nullptr, &s));
    EXPECT_EQ(s.screen, 6);
    EXPECT_FALSE(script_step(nullptr, &s));
    EXPECT_EQ(s.selected_player, 7) << "clamped to 0..7";
    EXPECT_FALSE(script_step(nullptr, &s)) << "unknown command: reported, then the next";
    EXPECT_TRUE(script_step(nullptr, &s)) << "the script ended: one frame after its last command";

    script_load_text("view:settings");
    s.action = 1;
    EXPECT_FALSE(script_step(nullptr, &s)) << "an action already set stops the script";
    EXPECT_EQ(s.screen, 6);
    script_load_text("");
}

TEST(Script, TextGoesInWholeCharacterChunks) {
    struct Case {
        std::string text;
        size_t limit;
        std::vector<std::string> chunks;
    } cases[] = {
        {"", 31, {}},
        {"abc", 31, {"abc"}},
        {std::string(40, 'x'), 31, {std::string(31, 'x'), std::string(9, 'x')}},
        // Kana are 3 bytes: 30 bytes + one that would split -> cut before it.
        {std::string(30, 'a') + "\xE3\x81\x8B" + "b", 31, {std::string(30, 'a'), "\xE3\x81\x8B" "b"}},
        {"\xF0\x9F\x8C\x9F\xF0\x9F\x8C\x9F", 6, {"\xF0\x9F\x8C\x9F", "\xF0\x9F\x8C\x9F"}},
        {"\x80\x80\x80\x80", 2, {"\x80\x80", "\x80\x80"}},  // no character start to cut at
    };
    for (const Case& c : cases) {
        const std::vector<std::string> got = script_text_chunks(c.text.c_str(), c.limit);
        EXPECT_EQ(got, c.chunks) << c.text;
        for (const std::string& piece : got) EXPECT_LE(piece.size(), c.limit);
    }
}

}  // namespace
