/*
 * Checks the settings section table, the lookup that picks its rows for a screen, the visibility
 * predicates and the column arithmetic of the card grids. The fixture resets the hook table and
 * installs the pages before a test, then resets it afterwards, so no hooks carry over. Most tests
 * call the functions directly, on plain numbers or on a LauncherState built from TestSnesHost. The
 * last one draws the video section in a harness window and measures its height.
 */
#include "launcher/pages/sections.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/frame.h"
#include "launcher/core/hooks.h"
#include "launcher/core/profile.h"
#include "launcher/pages/install.h"
#include "tests/launcher/pages/pages_fixture.h"

namespace {

class Sections : public ::testing::Test {
protected:
    void SetUp() override {
        lkt_hooks_reset();
        launcher_pages_install(lkt_hooks());
    }
    void TearDown() override { lkt_hooks_reset(); }
};

// Row order counts: row i of the table is compared with entry i of the list, and one end row must
// follow. `predicate` records only that a row has a visible function, not what it returns.
TEST_F(Sections, TableRowsInOrderWithTheEndRow) {
    const struct {
        const char* id;
        int screen, column;
        bool predicate;
    } expected[] = {
        {"game", 0, 0, false},      {"controller", 0, 1, false}, {"identity", 0, 1, true},
        {"save", 0, 2, true},       {"tpak", 0, 1, true},        {"video", 1, 0, false},
        {"audio", 1, 1, false},     {"input", 1, 1, true},       {"system", 1, 1, true},
        {"solar", 1, 1, true},      {"hotkeys", 1, 2, false},    {"controller_config", 2, 2, false},
    };
    const SettingsSection* rows = page_sections();
    ASSERT_EQ(lkt_hooks()->sections, rows);
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_STREQ(rows[i].id, expected[i].id);
        EXPECT_EQ(rows[i].screen, expected[i].screen);
        EXPECT_EQ(rows[i].column, expected[i].column);
        EXPECT_EQ(rows[i].visible != nullptr, expected[i].predicate);
        EXPECT_NE(rows[i].draw, nullptr);
    }
    EXPECT_STREQ(rows[std::size(expected)].id, "");
}

// A row is found only through the list the profile keeps for that screen, so identity, solar and
// tpak stay out although the host offers them. `found` follows the order of `all`, not that of the
// profile.
TEST_F(Sections, WhatEachScreenOfTheSnesProfileFinds) {
    TestSnesHost host;
    // Predicates that would say yes, were the rows consulted.
    host.host.identity_offered = 1;
    host.host.solar_sensor_offered = 1;
    host.host.paks_offered = 1;
    LauncherState s = host.state();
    ASSERT_STREQ(s.profile->id, "snes");
    const char* const* lists[3] = {s.profile->dashboard_sections, s.profile->settings_sections,
                                   s.profile->controller_sections};
    const std::vector<std::string> expected[3] = {{"game", "controller"}, {"video", "audio", "hotkeys"},
                                                  {"controller_config"}};
    const char* all[] = {"game", "controller", "identity", "save", "tpak", "video", "audio",
                         "input", "system", "solar", "hotkeys", "controller_config", "foo"};
    for (int screen = 0; screen < 3; ++screen) {
        std::vector<std::string> found;
        for (const char* id : all)
            if (const SettingsSection* row = settings_section_find(lists[screen], id, &s)) found.push_back(row->id);
        EXPECT_EQ(found, expected[screen]) << "screen " << screen;
    }
}

TEST_F(Sections, Predicates) {
    TestSnesHost host;
    LauncherState s = host.state();
    // A local copy lets the test change save_kind without touching the profile the state came
    // with.
    PlatformProfile profile = *s.profile;
    s.profile = &profile;
    // Kind 2 shows the section with or without a battery, kind 1 only with one, and kind 0 hides
    // it even then.
    const struct {
        int save_kind;
        bool battery;
        bool visible;
    } saves[] = {{1, false, false}, {1, true, true}, {2, false, true}, {2, true, true}, {0, true, false}};
    for (const auto& c : saves) {
        profile.save_kind = c.save_kind;
        s.has_battery_save = c.battery;
        EXPECT_EQ(section_visible_save(&s), c.visible) << c.save_kind << " " << c.battery;
    }
    s.profile = nullptr;
    EXPECT_FALSE(section_visible_save(&s));
    s.profile = &profile;
    EXPECT_FALSE(section_visible_identity(&s));
    s.identity_offered = true;
    EXPECT_TRUE(section_visible_identity(&s));
    EXPECT_FALSE(section_visible_solar(&s));
    s.solar_sensor_offered = true;
    EXPECT_TRUE(section_visible_solar(&s));

    // Paks: offered, a slot, and a kind with a slot drawer.
    EXPECT_FALSE(section_visible_tpak(&s));
    s.paks_offered = true;
    // Two slots mean players 0 and 1. Only player 1 gets a kind below, so the count is 1 and
    // players[0] holds index 1.
    s.pak_count = 2;
    EXPECT_FALSE(section_visible_tpak(&s)) << "every player on kind None";
    s.settings.pak_kind[1] = 1;
    EXPECT_TRUE(section_visible_tpak(&s));
    int players[4];
    ASSERT_EQ(section_pak_players(&s, players), 1);
    EXPECT_EQ(players[0], 1);
}

TEST_F(Sections, MemoryCardColumns) {
    // Columns want 300 px with an 8 px gap, and artwork adds one to the total. At 616 px two need
    // 2 x 300 + 8 = 608 and fit, while three would need 916. At 250 px the single column shrinks
    // to the room. Counts 0 and 3 both give two columns.
    const struct {
        int count;
        bool artwork;
        float width;
        int total, per_row;
        float column;
    } cases[] = {
        {0, false, 1000, 2, 2, 300}, {3, false, 1000, 2, 2, 300}, {1, false, 1000, 1, 1, 300},
        {2, true, 1000, 3, 3, 300},  {2, true, 616, 3, 2, 300},   {2, false, 250, 2, 1, 250},
        {2, false, 307, 2, 1, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + (c.artwork ? " +art " : " ") + std::to_string(c.width));
        const SectionGrid g = section_memcard_grid(c.count, c.artwork, c.width, 8);
        EXPECT_EQ(g.total, c.total);
        EXPECT_EQ(g.per_row, c.per_row);
        EXPECT_FLOAT_EQ(g.width, c.column);
    }
}

TEST_F(Sections, PakGrid) {
    // Cards share the width left after the 16 px gaps: (700 - 16) / 2 = 342. At 500 px two would
    // get 242 each, so they stack at full width. Six are held to four, whose three gaps make the
    // 48.
    const struct {
        int count;
        float width;
        int total, per_row;
        float card;
    } cases[] = {
        {1, 500, 1, 1, 500}, {2, 500, 2, 1, 500}, {2, 700, 2, 2, 342},
        {6, 2000, 4, 4, (2000 - 48) / 4.0f}, {0, 700, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " at " + std::to_string(c.width));
        const SectionGrid g = section_pak_grid(c.count, c.width, 16);
        EXPECT_EQ(g.total, c.total);
        EXPECT_EQ(g.per_row, c.per_row);
        EXPECT_FLOAT_EQ(g.width, c.card);
    }
}

TEST_F(Sections, VideoChildFillsOnlySideBySideWithoutOptionalRows) {
    LauncherHarness h;
    TestSnesHost host;
    host.host = LauncherHostDesc{};
    host.host.console_name = "SUPER NINTENDO";
    LauncherState s = host.state();
    const SettingsSection* video = settings_section_find(s.profile->settings_sections, "video", &s);
    ASSERT_NE(video, nullptr);
    for (bool side : {false, true}) {
        launcher_frame_values()->settings_side_by_side = side;
        float height = 0;
        // ImGui lays out from sizes of earlier frames, so the height of the third one is what
        // counts. It has to be read straight after draw, while the section is still the last item.
        for (int i = 0; i < 3; ++i)
            h.frame([&] {
                page_window(ImVec2(600, 500), [&] {
                    video->draw(&s, &h.theme());
                    height = ImGui::GetItemRectSize().y;
                });
            });
        EXPECT_TRUE(h.showed("Linear filtering"));
        if (side) EXPECT_GT(height, 400) << "fills the column";
        else EXPECT_LT(height, 300) << "grows to its rows";
    }
    // The flag lives in shared frame values and the loop leaves it true, so it is put back for the
    // tests that follow.
    launcher_frame_values()->settings_side_by_side = false;
}

}  // namespace
