/*
 * Checks the host shortcut rows in two ways: helpers that turn a typed speed or a stored binding
 * number into a value or a text, and page draws whose texts are read back. A drawn case fills in
 * the host fields, calls init(), then changes settings, draws and looks at the texts. Host fields
 * come first because init() sets the page up from them. The list of connected pads lies outside
 * the page object, so the case that fills it also empties it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/core/pads.h"
#include "launcher/pages/controller_others.h"
#include "launcher/pages/shortcuts.h"
#include "tests/support/sibling_page.h"

namespace {

const char* const kNames[2] = {"Quick save", "Quick load"};

struct Shortcuts : SiblingPage {
    explicit Shortcuts(const char* console) : SiblingPage(console) {
        // The count below must match the length of the array behind this pointer. kNames is
        // static, so it outlives the pages.
        host.shortcut_names = kNames;
        host.shortcut_count = 2;
    }
    void draw_block() {
        draw2([&] { page_draw_host_shortcuts(s.get(), &theme()); });
    }
};

bool has(const std::vector<std::string>& v, const std::string& t) { return std::find(v.begin(), v.end(), t) != v.end(); }

}  // namespace

TEST(HostShortcuts, TypedSpeedsRoundAwayFromZeroWithinTheBounds) {
    struct Case {
        float typed;
        int stored;
    };
    // Speeds are stored in tenths: 2.25 gives 22.5, an exact tie, and goes up to 23; 7.3 gives 73
    // and is held at 50; 0.4 gives 4 and is raised to 10.
    const Case cases[] = {{7.3f, 50}, {0.4f, 10}, {2.25f, 23}, {1.0f, 10}, {4.96f, 50}, {3.04f, 30}};
    for (const Case& c : cases) EXPECT_EQ(page_ff_speed_from(c.typed, 10, 10, 50, 99), c.stored) << c.typed;
    // An input that is not finite returns the last argument, the value to keep; infinity is not
    // clamped to 50.
    EXPECT_EQ(page_ff_speed_from(NAN, 10, 10, 50, 37), 37);
    EXPECT_EQ(page_ff_speed_from(INFINITY, 10, 10, 50, 37), 37);
}

TEST(HostShortcuts, BindingTexts) {
    char out[96];
    page_binding_text(0, out, sizeof out);
    EXPECT_STREQ(out, "(unbound)");
    page_binding_text(1, out, sizeof out);
    EXPECT_STREQ(out, "a");
    page_binding_text(101, out, sizeof out);
    EXPECT_STREQ(out, "leftx+");
    page_binding_text(102, out, sizeof out);
    EXPECT_STREQ(out, "lefty-");
    // 1005 less 1000 is 5, bits 0 and 2, which fits a (1) and x (3) counted from one. 1000 leaves
    // no bit set and reads as unbound.
    page_binding_text(1005, out, sizeof out);
    EXPECT_STREQ(out, "a + x");
    page_binding_text(1000, out, sizeof out);
    EXPECT_STREQ(out, "(unbound)");
}

TEST(HostShortcuts, FastForwardBlockOnlyWithFractionalSpeeds) {
    Shortcuts p("SEGA GENESIS");
    p.host.ff_speed_min = 10;
    p.host.ff_speed_max = 50;
    p.host.ff_speed_default = 10;
    p.init();
    p.s->settings.ff_speed = 20;
    p.draw_block();
    auto t = p.texts();
    EXPECT_TRUE(has(t, "FAST FORWARD"));
    EXPECT_TRUE(has(t, "Shortcut mode"));
    p.click("4x", [&] { page_draw_host_shortcuts(p.s.get(), &p.theme()); });
    EXPECT_EQ(p.s->settings.ff_speed, 40);

    Shortcuts one("SEGA GENESIS");
    // Bounds of 1 and 8 are whole speeds rather than tenths.
    one.host.ff_speed_min = 1;
    one.host.ff_speed_max = 8;
    one.init();
    one.draw_block();
    EXPECT_FALSE(has(one.texts(), "FAST FORWARD"));
    // The assist screen shows the whole-number slider instead.
    one.draw2([&] { page_draw_assist_tools(one.s.get(), &one.theme()); });
    EXPECT_TRUE(has(one.texts(), "FAST-FORWARD SPEED"));
}

TEST(HostShortcuts, ControllerColumnAndPsxPrefix) {
    // Another console: the controller column stays even on the keyboard.
    Shortcuts g("SEGA GENESIS");
    g.init();
    g.s->settings.input_source[0] = 1;
    g.s->settings.shortcut_pads[0] = 3;
    g.draw_block();
    EXPECT_TRUE(page_shortcut_pad_column_shown(g.s.get()));
    EXPECT_TRUE(g.showed("x"));
    EXPECT_FALSE(g.showed("Controller shortcuts hidden: set Player 1's input source to a gamepad."));

    // PlayStation: hidden until player 1's pad is connected.
    Shortcuts p("PLAYSTATION");
    p.init();
    p.s->settings.input_source[0] = 1;
    page_set_pads_for_test(nullptr, 0);
    p.draw_block();
    EXPECT_TRUE(p.showed("Controller shortcuts hidden: set Player 1's input source to a gamepad."));
    p.s->settings.input_source[0] = 2;
    p.s->settings.pad_instance[0] = 8;
    p.draw_block();
    EXPECT_TRUE(p.showed("Controller shortcuts hidden: Player 1's gamepad is not connected."));
    PadInfo pad = {};
    pad.instance_id = 7;
    // The setting holds 8 and the pad reports 7, yet they are expected to match, which fits an id
    // stored plus one.
    page_set_pads_for_test(&pad, 1);
    p.s->settings.shortcut_pads[0] = 3;     // one button: fires with Select held
    p.s->settings.shortcut_pads[1] = 1005;  // a chord
    p.draw_block();
    EXPECT_TRUE(p.showed("select + x"));
    EXPECT_TRUE(p.showed("a + x"));
    EXPECT_TRUE(p.showed("Single-button shortcuts fire with Select held; capture two buttons together for a chord "
                         "without Select."));
    // With only the chord left the note about Select has to go, and the chord itself must not have
    // gained a "select + " prefix.
    p.s->settings.shortcut_pads[0] = 0;
    p.draw_block();
    EXPECT_FALSE(p.showed("select + a + x"));
    EXPECT_FALSE(p.showed("Single-button shortcuts fire with Select held; capture two buttons together for a chord "
                          "without Select."));
    // The list is not part of the page, so without this the next test would start with this pad.
    page_set_pads_for_test(nullptr, 0);
}

TEST(HostShortcuts, CaptureTexts) {
    Shortcuts g("SEGA GENESIS");
    g.init();
    g.draw_block();
    ASSERT_TRUE(g.click("(unbound)", [&] { page_draw_host_shortcuts(g.s.get(), &g.theme()); }));  // row 0's key
    EXPECT_TRUE(g.s->capture_active && g.s->capture_shortcut && !g.s->capture_pad);
    EXPECT_EQ(g.s->capture_index, 0);
    EXPECT_TRUE(g.showed("[ key... ]"));
    EXPECT_TRUE(g.showed("Listening... (Esc cancels, Backspace unbinds)"));
    g.host.host_keybinds = 1;
    g.init();
    // Sets the capture by hand, for row 1's controller cell, where the click above started one for
    // row 0's key.
    g.s->capture_active = g.s->capture_shortcut = true;
    g.s->capture_pad = true;
    g.s->capture_index = 1;
    g.draw2([&] { page_draw_assist_tools(g.s.get(), &g.theme()); });
    EXPECT_TRUE(g.showed("[ press a button... ]"));
    EXPECT_TRUE(g.showed("Reset Host Shortcuts"));
}
