// Sprite evaluation, per-line limits, drawing order, widescreen placement,
// tile addressing and motion tracking.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "console/ppu.h"
#include "console/ppu_sprites.h"
#include "console/widescreen.h"
#include "ppu_test_scene.h"

using namespace ppu_test;

namespace {

struct PpuSprites : ::testing::Test {
    Ppu* ppu = nullptr;
    void SetUp() override {
        ppu = ppu_create();
        ASSERT_NE(ppu, nullptr);
        reg(ppu, 0x01, 0x00);  // 8/16, characters at 0
        // Character 0: every pixel colour 1; character 1: colour 2, ...
        for (int k = 0; k < 16; ++k) {
            character(ppu, 0, 4, k, [k](int, int) { return 1 + k % 15; });
        }
        hide_all();
    }
    void TearDown() override { ppu_destroy(ppu); }
    void hide_all() {
        for (int n = 0; n < 128; ++n) oam_sprite(ppu, n, 0, 240, 0, 0, false);
    }
    bool line(int y) {
        for (auto& e : ppu->line_sprites) e = kPpuEmptyEntry;
        return ppu_sprites_draw_line(ppu, y);
    }
    uint16_t at(int column) const { return ppu->line_sprites[column + kPpuLineOrigin]; }
    int colour_at(int column) const { return at(column) == kPpuEmptyEntry ? 0 : (at(column) & 15); }
};

TEST_F(PpuSprites, EntryCarriesColourLayerCodeAndDepth) {
    struct Case {
        int palette, priority;
        uint16_t entry;
    } cases[] = {
        {0, 0, 0x2600 | 0x81}, {3, 1, 0x6600 | 0xB1}, {4, 2, 0xA400 | 0xC1}, {7, 3, 0xE400 | 0xF1},
    };
    for (const Case& c : cases) {
        oam_sprite(ppu, 0, 40, 10, 0, (c.palette << 1) | (c.priority << 4), false);
        EXPECT_TRUE(line(12));
        EXPECT_EQ(at(40), c.entry) << c.palette << " " << c.priority;
        EXPECT_EQ(at(39), kPpuEmptyEntry);
        EXPECT_EQ(at(48), kPpuEmptyEntry);
    }
    oam_sprite(ppu, 0, 40, 10, 0, 0, false);
    EXPECT_FALSE(line(30)) << "no sprite on the line";
}

TEST_F(PpuSprites, ThirtyThreeOnALineSetRangeOverAndKeepTheFirst32) {
    for (int n = 0; n < 33; ++n) oam_sprite(ppu, n, n * 7, 50, n == 32 ? 1 : 0, 0, false);
    line(52);
    EXPECT_EQ(ppu->range_over, 1);
    EXPECT_EQ(colour_at(32 * 7 + 7), 0) << "sprite 32 is not drawn (beyond sprite 31's pixels)";
    EXPECT_EQ(colour_at(0), 1);

    ppu->range_over = 0;
    ppu->render_flags = kPpuRenderNoSpriteLimits;
    line(52);
    EXPECT_EQ(ppu->range_over, 0);
    EXPECT_EQ(colour_at(32 * 7 + 7), 2);
}

TEST_F(PpuSprites, MoreThan34TilesSetTimeOver) {
    reg(ppu, 0x01, 0x20);  // 8/32: large sprites are 4 tiles wide
    for (int n = 0; n < 9; ++n) oam_sprite(ppu, n, n * 24, 50, 0, 0, true);
    line(52);
    EXPECT_EQ(ppu->time_over, 1) << "36 tiles";
    EXPECT_EQ(ppu->range_over, 0);
    ppu->time_over = 0;
    hide_all();
    for (int n = 0; n < 8; ++n) oam_sprite(ppu, n, n * 24, 50, 0, 0, true);
    oam_sprite(ppu, 8, 0, 50, 0, 0, false);
    oam_sprite(ppu, 9, 8, 50, 0, 0, false);
    line(52);
    EXPECT_EQ(ppu->time_over, 0) << "exactly 34 tiles";
}

TEST_F(PpuSprites, FirstSpriteFromOamAddressEndsInFront) {
    oam_sprite(ppu, 8, 20, 50, 0, 0, false);  // colour 1
    oam_sprite(ppu, 9, 24, 50, 1, 0, false);  // colour 2
    line(50);
    EXPECT_EQ(colour_at(26), 1) << "sprite 8 (lower number) in front";
    reg(ppu, 0x02, 0x10);
    reg(ppu, 0x03, 0x80);
    line(50);
    EXPECT_EQ(colour_at(26), 1) << "rotation starting at sprite 8 keeps it first";
    reg(ppu, 0x02, 0x12);  // first sprite 9
    line(50);
    EXPECT_EQ(colour_at(26), 2) << "sprite 9 visited first ends in front";
}

TEST_F(PpuSprites, WidescreenPlacementOfXTable) {
    struct Case {
        int x9, size, ws_limit, ws_left, ws_right;
        int32_t signed_x;
        bool drawn;
    } cases[] = {
        {511, 64, 64, 64, 0, -1, true},
        {300, 8, 64, 0, 64, 300, true},
        {300, 8, 64, 0, 0, -212, false},
        {500, 16, 272, 0, 272, -12, true},   // reaches column 0 from the left: stays left
        {500, 16, 272, 272, 272, -12, true},
        {470, 16, 272, 0, 272, 470, true},   // wholly left of 0: the wide right margin takes it
        {440, 8, 64, 64, 64, -72, false},
        {460, 8, 64, 64, 64, -52, true},
    };
    for (const Case& c : cases) {
        hide_all();
        ppu_set_widescreen_limit(ppu, uint16_t(c.ws_limit));
        ppu_set_widescreen_margins(ppu, c.ws_left, c.ws_right, 0);
        reg(ppu, 0x01, uint8_t(c.size == 64 ? 0x40 : 0x00));  // 8/64 or 8/16
        oam_sprite(ppu, 0, c.x9, 50, 0, 0, c.size != 8);
        EXPECT_EQ(ppu_sprites_signed_x(ppu, 0), c.signed_x) << c.x9 << " " << c.ws_right;
        bool drawn = line(50);
        EXPECT_EQ(drawn, c.drawn) << c.x9 << " " << c.ws_right;
        if (c.drawn) {
            // Tiles wholly left of the drawn columns are skipped.
            int first = c.signed_x < -c.ws_left ? -c.ws_left : c.signed_x;
            EXPECT_NE(at(first), kPpuEmptyEntry) << c.x9 << " " << c.ws_left << " " << c.ws_right;
            EXPECT_NE(at(c.signed_x + c.size - 1), kPpuEmptyEntry);
            EXPECT_EQ(at(c.signed_x + c.size), kPpuEmptyEntry);
        }
    }
}

TEST_F(PpuSprites, VerticalFlipShowsTheBottomRowFirst) {
    reg(ppu, 0x01, 0x00);
    // 16x16 sprite of characters 0,1 / 16,17: each row r of character 0 and
    // 16 gets its own colour so the row drawn can be told.
    character(ppu, 0, 4, 0, [](int, int y) { return 1 + y; });
    character(ppu, 0, 4, 16, [](int, int y) { return 9 + (y & 3); });
    oam_sprite(ppu, 0, 10, 100, 0, 0x80, true);
    line(100);
    EXPECT_EQ(colour_at(10), 9 + 3) << "row 15 = row 7 of character 16";
    line(115);
    EXPECT_EQ(colour_at(10), 1) << "last line shows row 0";
    oam_sprite(ppu, 0, 10, 100, 0, 0x40, true);  // horizontal flip
    character(ppu, 0, 4, 1, [](int, int) { return 14; });
    line(100);
    EXPECT_EQ(colour_at(10), 14) << "left half comes from character 1";
}

TEST_F(PpuSprites, RowsPastTile255ContinueIntoTheNextWords) {
    reg(ppu, 0x01, 0x00);
    // Tile $F0, 16x16: its second row of characters is tile $100, which
    // lies in the words after table 0 (table 1 only by the name bit).
    character(ppu, 0, 4, 0x100, [](int, int) { return 7; });
    oam_sprite(ppu, 0, 30, 60, 0xF0, 0, true);
    line(60 + 8);
    EXPECT_EQ(colour_at(30), 7);
}

TEST_F(PpuSprites, ObjectInterlaceHalvesTheHeightAndPicksRowsByField) {
    character(ppu, 0, 4, 0, [](int, int y) { return 1 + y; });
    reg(ppu, 0x33, 0x02);
    oam_sprite(ppu, 0, 10, 100, 0, 0, false);
    ppu->odd_field = 1;
    line(101);
    EXPECT_EQ(colour_at(10), 1 + 2);
    ppu->odd_field = 0;
    line(101);
    EXPECT_EQ(colour_at(10), 1 + 3);
    EXPECT_FALSE(line(104)) << "an 8-pixel sprite covers 4 lines";
}

// The sprites found on a line must follow every input of the search made
// between two lines: each change is drawn on the same PPU (after it drew the
// line before the change) and on a copy that never drew, and the two must
// agree; the change itself must show on the line.
TEST_F(PpuSprites, LineSearchFollowsEveryChangeOfItsInputs) {
    struct Case {
        const char* what;
        void (*change)(Ppu*);
    } cases[] = {
        {"Y moves a sprite onto the line", [](Ppu* p) { oam_sprite(p, 0, 100, 45, 2, 0, false); }},
        {"X high bit moves one of the row off the left",
         [](Ppu* p) { oam_sprite(p, 13, 256 + 3 * 7, 50, 0, 0, false); }},
        {"size bit makes a sprite tall enough", [](Ppu* p) { oam_sprite(p, 1, 120, 44, 3, 0x80, true); }},
        {"size select makes the small sprites 16 high", [](Ppu* p) { reg(p, 0x01, 0x60); }},
        {"object interlace halves the height", [](Ppu* p) { reg(p, 0x33, 0x02); }},
        {"left margin shows a sprite left of column 0", [](Ppu* p) { p->ws_limit = p->ws_left = 32; }},
        {"right margin shows a sprite past column 255", [](Ppu* p) { p->ws_limit = p->ws_right = 64; }},
        {"priority rotation changes which 32 are kept",
         [](Ppu* p) {
             reg(p, 0x02, 40);  // first sprite 20
             reg(p, 0x03, 0x80);
         }},
    };
    for (const Case& c : cases) {
        hide_all();
        reg(ppu, 0x01, 0x00);
        reg(ppu, 0x33, 0x00);
        ppu->ws_limit = ppu->ws_left = ppu->ws_right = 0;
        // Sprites 10-42 side by side on line 52 and sprite 4 too (so the
        // last two of the row are left out); sprites 0 and 1 reach the line
        // only when moved or taller, 2 lies left of column 0 and 3 past
        // column 255.
        for (int n = 10; n <= 42; ++n) oam_sprite(ppu, n, (n - 10) * 7, 50, n == 42 ? 1 : 0, 0, false);
        oam_sprite(ppu, 0, 100, 10, 2, 0, false);
        oam_sprite(ppu, 1, 120, 44, 3, 0x80, false);
        oam_sprite(ppu, 2, 512 - 20, 48, 4, 0, true);
        oam_sprite(ppu, 3, 300, 48, 5, 0, false);
        oam_sprite(ppu, 4, 140, 46, 6, 0, false);
        reg(ppu, 0x02, 0x00);
        reg(ppu, 0x03, 0x00);
        ppu->range_over = 0;
        line(52);
        std::vector<uint16_t> before(std::begin(ppu->line_sprites), std::end(ppu->line_sprites));
        const uint8_t range_before = ppu->range_over;

        c.change(ppu);
        ppu->range_over = 0;
        line(52);
        std::vector<uint16_t> after(std::begin(ppu->line_sprites), std::end(ppu->line_sprites));

        Ppu* copy = ppu_create();
        ASSERT_NE(copy, nullptr);
        *copy = *ppu;
        copy->range_over = 0;
        for (auto& e : copy->line_sprites) e = kPpuEmptyEntry;
        ppu_sprites_draw_line(copy, 52);
        std::vector<uint16_t> fresh(std::begin(copy->line_sprites), std::end(copy->line_sprites));
        EXPECT_EQ(after, fresh) << c.what;
        EXPECT_EQ(ppu->range_over, copy->range_over) << c.what;
        EXPECT_TRUE(after != before || ppu->range_over != range_before) << c.what << ": the change does not show";
        ppu_destroy(copy);
    }
}

TEST_F(PpuSprites, TrackingCountsSmallMovesBetweenFrames) {
    oam_sprite(ppu, 5, 100, 50, 0, 0, false);
    ppu_sprites_update_tracking(ppu, 0);  // first frame: seen
    EXPECT_EQ(ppu->sprite_tracking.motion[5], 0);
    ppu_sprites_update_tracking(ppu, 1);
    ppu_sprites_update_tracking(ppu, 224);
    oam_sprite(ppu, 5, 104, 50, 0, 0, false);
    ppu_sprites_update_tracking(ppu, 0);  // new frame, moved by 4
    EXPECT_EQ(ppu->sprite_tracking.motion[5], 4);
    ppu_sprites_update_tracking(ppu, 0);  // line 0 after line 0: same frame
    EXPECT_EQ(ppu->sprite_tracking.motion[5], 4);
    ppu_sprites_update_tracking(ppu, 50);
    ppu_sprites_update_tracking(ppu, 0);  // new frame, still
    EXPECT_EQ(ppu->sprite_tracking.motion[5], 3);
    oam_sprite(ppu, 5, 200, 50, 0, 0, false);
    ppu_sprites_update_tracking(ppu, 10);
    ppu_sprites_update_tracking(ppu, 0);  // a jump of 96 is not motion
    EXPECT_EQ(ppu->sprite_tracking.motion[5], 2);
    oam_sprite(ppu, 5, 201, 50, 3, 0, false);
    ppu_sprites_update_tracking(ppu, 10);
    ppu_sprites_update_tracking(ppu, 0);  // another tile: a new identity
    EXPECT_EQ(ppu->sprite_tracking.motion[5], 0);
}

}  // namespace
