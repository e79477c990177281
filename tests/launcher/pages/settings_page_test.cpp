/*
 * Draws the settings sections of a SNES host in the harness, then checks which texts appeared, in
 * what order, and what clicks did to the settings. A test changes the TestSnesHost first, builds a
 * LauncherState from it and passes that to draw(), which looks up and draws the sections in the
 * profile's order. Clicks find their target by a text already drawn, so a draw comes before a
 * click, and another after it lets the result show. Two tests call the column and width rules
 * directly with numbers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/hooks.h"
#include "launcher/core/model.h"
#include "launcher/pages/install.h"
#include "launcher/pages/sections.h"
#include "launcher/pages/settings_audio.h"
#include "launcher/pages/settings_display.h"
#include "launcher/pages/settings_hotkeys.h"
#include "launcher/pages/shader_presets.h"
#include "tests/launcher/pages/pages_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// Tall enough for the 1100 x 1400 page window that draw() uses by default, so the long list of
// rows has room on the display.
const ImVec2 kDisplay(1280, 1500);

class SettingsPage : public ::testing::Test {
protected:
    void SetUp() override {
        lkt_hooks_reset();
        launcher_pages_install(lkt_hooks());
        // No preset folder: the shader row lists only "None".
        shader_presets_set_folder(dir_.file("assets/shaders").c_str());
    }
    void TearDown() override { lkt_hooks_reset(); }

    // Draws the settings screen's sections the profile lists, as the frame does.
    void draw(LauncherHarness& h, LauncherState& s, ImVec2 size = ImVec2(1100, 1400), int frames = 3) {
        // ImGui places items by sizes measured in earlier frames, so one frame is not enough for a
        // settled layout.
        for (int i = 0; i < frames; ++i)
            h.frame([&] {
                page_window(size, [&] {
                    // The profile's list ends with a null pointer. Its order is the order on
                    // screen, and a section whose lookup gives null is skipped.
                    for (const char* const* id = s.profile->settings_sections; *id; ++id)
                        if (const SettingsSection* row = settings_section_find(s.profile->settings_sections, *id, &s))
                            row->draw(&s, &h.theme());
                });
            });
    }
    TempDir dir_;
};

// Titles the display section can show, also those this host does not offer. in_order keeps the
// drawn texts that occur in this list, in drawn order, so a row that should be hidden breaks the
// comparison instead of going unnoticed.
const std::vector<std::string> kDisplayRows = {
    "DISPLAY",          "Window size",    "Window scale",   "Integer scaling", "Renderer",      "Internal resolution",
    "Supersampling",    "Fullscreen",     "Screen layout",  "Picture shape",   "Aspect ratio",  "Scaling filter",
    "Texture filtering", "Linear filtering", "Frame blending", "Antialiasing", "FMV filtering",
    "Affine background smoothing", "Shader", "Screen model", "Scanlines", "Frame interpolation", "VSync",
    "Skip FMVs", "Rewind", "Rewind buffer", "Rewind interval", "Run-ahead", "HD textures", "Render thread",
    "HD texture pack"};

TEST_F(SettingsPage, SnesHostShowsItsRowsInOrder) {
    LauncherHarness h(1.0f, kDisplay);
    TestSnesHost host;
    LauncherState s = host.state();
    ASSERT_TRUE(page_display_has_extended_options(&s));
    draw(h, s);
    const auto texts = shown_texts(h);
    // Cut at the next section's heading, so that texts of later sections cannot count as display
    // rows.
    const std::vector<std::string> display(texts.begin(), std::find(texts.begin(), texts.end(), "AUDIO"));
    EXPECT_EQ(in_order(display, kDisplayRows),
              (std::vector<std::string>{"DISPLAY", "Window scale", "Renderer", "Fullscreen", "Picture shape",
                                        "Linear filtering", "Frame blending", "Shader", "VSync", "Run-ahead"}));
    // The last four names are there to be missed: if one of them were drawn, it would turn up in
    // the result.
    EXPECT_EQ(in_order(texts, {"AUDIO", "Sample rate", "Volume", "Output device", "High-quality SPU",
                               "Enable MSU-1 music", "LOCALIZATION"}),
              (std::vector<std::string>{"AUDIO", "Sample rate", "Volume"}));
    EXPECT_TRUE(h.showed("Aspect A"));
    EXPECT_TRUE(h.showed("2x"));
    EXPECT_TRUE(h.showed("80%"));
    EXPECT_TRUE(h.showed("32040 Hz"));
}

TEST_F(SettingsPage, HotkeyRowsFollowTheMaskAndGesture) {
    // Without options the list is 0 to 10, 14 and 15. The gesture adds 16 and the solar sensor
    // adds 11 to 13 in their place in the order. Index 17 is among the names searched for but is
    // expected in no case.
    struct Case {
        bool gesture;
        bool solar;
        std::vector<int> shown;
    } cases[] = {
        {false, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 15}},
        {true, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14, 15, 16}},
        {true, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
    };
    LauncherHarness h(1.0f, kDisplay);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("gesture ") + (c.gesture ? "on" : "off") + (c.solar ? ", solar" : ""));
        TestSnesHost host;
        host.host.gesture = c.gesture;
        host.host.solar_sensor_offered = c.solar;
        LauncherState s = host.state();
        // With one hotkey bound, the list has to show both forms, the key's text and "(unbound)".
        lkt_copy(s.hotkey_texts[0], "Alt+Return");
        draw(h, s);
        std::vector<std::string> names;
        for (int i = 0; i < 18; ++i) names.push_back(model_hotkey_label(i));
        std::vector<std::string> expected;
        for (int i : c.shown) expected.push_back(model_hotkey_label(i));
        EXPECT_EQ(in_order(shown_texts(h), names), expected);
        EXPECT_TRUE(h.showed("Alt+Return"));
        EXPECT_TRUE(h.showed("(unbound)"));
        EXPECT_FALSE(h.showed("Fast-forward toggle"));
    }
}

TEST_F(SettingsPage, HotkeyColumnsByWidth) {
    // The numbers follow width / 280 rounded down and held to 1..3: 839 gives 2, 5000 would give
    // 17 and is cut to 3, and 0 or 279 still gets one column.
    const struct {
        float width;
        int columns;
    } cases[] = {{0, 1}, {279, 1}, {280, 1}, {560, 2}, {839, 2}, {900, 3}, {5000, 3}};
    for (const auto& c : cases) EXPECT_EQ(page_hotkey_columns(c.width), c.columns) << c.width;
}

TEST_F(SettingsPage, HotkeyClickStartsCaptureAndASecondClickMovesIt) {
    LauncherHarness h(1.0f, kDisplay);
    TestSnesHost host;
    LauncherState s = host.state();
    lkt_copy(s.hotkey_texts[1], "Ctrl+R");
    lkt_copy(s.hotkey_texts[2], "P");
    draw(h, s);
    ASSERT_TRUE(h.click("Ctrl+R"));
    draw(h, s);
    EXPECT_TRUE(s.capture_hotkey);
    EXPECT_EQ(s.capture_hotkey_index, 1);
    EXPECT_TRUE(h.showed("[ press... ]"));
    // Capture is still waiting for a key here. The click on another row must not be swallowed by
    // it, but move the capture from index 1 to 2.
    ASSERT_TRUE(h.click("P"));
    draw(h, s);
    EXPECT_TRUE(s.capture_hotkey);
    EXPECT_EQ(s.capture_hotkey_index, 2);
}

TEST_F(SettingsPage, ClicksReachTheModel) {
    // Volume moves by 5 and is held to 0..100: 80 becomes 85, 100 stays, and 3 becomes 0 instead
    // of -2. The other clicks move a value on by one choice, as from 32040 to 32000 Hz or from
    // aspect 0 to 1, or switch a flag on.
    struct Case {
        const char* what;
        int volume;
        const char* click;
        std::function<void(const LauncherState&)> check;
    } cases[] = {
        {"volume up at 100 stays", 100, "+", [](const LauncherState& s) { EXPECT_EQ(s.settings.volume, 100); }},
        {"volume down at 3 clamps", 3, "-", [](const LauncherState& s) { EXPECT_EQ(s.settings.volume, 0); }},
        {"volume up", 80, "+", [](const LauncherState& s) { EXPECT_EQ(s.settings.volume, 85); }},
        {"sample rate cycles", 80, "32040 Hz", [](const LauncherState& s) { EXPECT_EQ(s.settings.audio_rate, 32000); }},
        {"aspect cycles", 80, "Aspect A", [](const LauncherState& s) { EXPECT_EQ(s.settings.aspect, 1); }},
        {"frame blending toggles", 80, "Frame blending",
         [](const LauncherState& s) { EXPECT_EQ(s.settings.frame_blend, 1); }},
        {"linear filtering toggles", 80, "Linear filtering",
         [](const LauncherState& s) { EXPECT_EQ(s.settings.linear_filtering, 1); }},
    };
    LauncherHarness h(1.0f, kDisplay);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host and state for each case, so that a click in one case does not change where
        // the next one starts.
        TestSnesHost host;
        host.settings.volume = c.volume;
        LauncherState s = host.state();
        draw(h, s);
        if (std::strcmp(c.click, "+") == 0) {
            // "+" sits after "-" (32), a 6 px gap, the 74 px value slot and another 6.
            const auto* minus = h.find("-");
            ASSERT_TRUE(minus && minus->has_rect);
            // The sum is 134 px from the left edge of "-". Its last 16 px lead from the edge of
            // "+" into the button, so a change to the row's widths or gaps has to be repeated
            // here.
            h.click_at(ImVec2(minus->rect.Min.x + 32 + 6 + 74 + 6 + 16, minus->rect.GetCenter().y));
        } else {
            ASSERT_TRUE(h.click(c.click));
        }
        draw(h, s);
        c.check(s);
    }
}

TEST_F(SettingsPage, DisplayGates) {
    // `setup` runs before the state is built, because the offers are read from the host. `present`
    // and `absent` are checked by exact text, and an empty list checks nothing. A case that leaves
    // a field alone relies on the defaults of TestSnesHost.
    struct Case {
        const char* what;
        std::function<void(TestSnesHost&)> setup;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    } cases[] = {
        {"nothing optional gives the basic layout",
         [](TestSnesHost& t) {
             // An empty description takes away the offers TestSnesHost makes by default. The
             // aspect row then disappears under both of its titles, while the four basic rows
             // stay.
             t.host = LauncherHostDesc{};
             t.host.console_name = "SUPER NINTENDO";
         },
         {"DISPLAY", "Window scale", "Fullscreen", "Linear filtering"},
         {"Renderer", "Shader", "VSync", "Run-ahead", "Frame blending", "Picture shape", "Aspect ratio"}},
        {"window scale 0 shows 1x", [](TestSnesHost& t) { t.settings.window_scale = 0; }, {"1x"}, {}},
        {"no aspect title falls back", [](TestSnesHost& t) { t.host.aspect_title = nullptr; }, {"Aspect ratio"},
         {"Picture shape"}},
        {"experimental aspect", [](TestSnesHost& t) { t.host.aspect_experimental = 1; }, {"EXPERIMENTAL"}, {}},
        {"frame interpolation hidden on renderer 0",
         [](TestSnesHost& t) {
             // The offer alone does not bring the row: with renderer 0 it stays hidden. The next
             // case makes the same offer and leaves the renderer at the host's default.
             t.host.presentation_target_offered = 1;
             t.settings.renderer = 0;
         },
         {}, {"Frame interpolation"}},
        {"frame interpolation on renderer 1", [](TestSnesHost& t) { t.host.presentation_target_offered = 1; },
         {"Frame interpolation"}, {}},
        {"linear filter hidden", [](TestSnesHost& t) { t.host.linear_filter_hidden = 1; }, {},
         {"Linear filtering"}},
        {"sharp fractional replaces the linear filter", [](TestSnesHost& t) { t.host.sharp_fractional_offered = 1; },
         {"Scaling filter"}, {"Linear filtering"}},
        {"rewind rows", [](TestSnesHost& t) { t.host.rewind_offered = 1; },
         {"Rewind", "Rewind buffer", "Rewind interval"}, {}},
        {"scanline strength only while on",
         [](TestSnesHost& t) {
             t.host.scanlines_offered = 1;
             t.settings.scanlines = 1;
             t.settings.scanline_strength = 40;
         },
         {"Scanlines", "Scanline strength"}, {}},
    };
    LauncherHarness h(1.0f, kDisplay);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestSnesHost host;
        c.setup(host);
        LauncherState s = host.state();
        draw(h, s);
        for (const std::string& t : c.present) EXPECT_TRUE(h.showed(t)) << t;
        for (const std::string& t : c.absent) EXPECT_FALSE(h.showed(t)) << t;
    }
}

TEST_F(SettingsPage, RewindRowsAreDisabledWhileRewindIsOff) {
    LauncherHarness h(1.0f, kDisplay);
    TestSnesHost host;
    host.host.rewind_offered = 1;
    host.settings.rewind_depth = 50;
    LauncherState s = host.state();
    draw(h, s);
    // The click succeeds because the text is found and hit, even though the control is disabled.
    // Only the unchanged 50 afterwards shows that it had no effect; once rewind is on, the same
    // click moves the value to 100.
    ASSERT_TRUE(h.click("50"));
    draw(h, s);
    EXPECT_EQ(s.settings.rewind_depth, 50) << "disabled while rewind is off";
    ASSERT_TRUE(h.click("Rewind"));
    draw(h, s);
    ASSERT_EQ(s.settings.rewind_enabled, 1);
    ASSERT_TRUE(h.click("50"));
    draw(h, s);
    EXPECT_EQ(s.settings.rewind_depth, 100);
}

TEST_F(SettingsPage, CycleWidthRule) {
    // The call passes 8 as the inset and 16 as the gap. The first row wants 50 + 16 = 66 and is
    // raised to 150. The third is cut to 500 - 100 - 16 = 384. In the last only 200 - 100 - 16 =
    // 84 is left, and the floor wins over the room.
    const struct {
        float widest, room, label;
        float width;
    } cases[] = {
        {50, 1000, 100, 150},   // floor
        {300, 1000, 100, 316},  // 2 x 8 inset + widest
        {600, 500, 100, 384},   // cut to room - label - gap
        {600, 200, 100, 150},   // never below the floor
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(page_cycle_width(c.widest, 8, c.room, c.label, 16), c.width);
}

}  // namespace
