// Sprite evaluation, per-line limits, drawing order, widescreen placement,
// tile addressing and motion tracking.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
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

// A plain evaluation of one line, pixel by pixel, straight from the sprite
// table: the sprites found in priority order (at most 32), drawn from the
// last to the first, tiles counted in the drawn columns (at most 34).
struct ReferenceLine {
    std::vector<uint16_t> buffer;
    uint8_t range_over = 0, time_over = 0;
    bool drawn = false;
};

ReferenceLine reference_line(const Ppu* ppu, const std::vector<uint16_t>& before, int y) {
    static const int sizes[8][2] = {{8, 16}, {8, 32}, {8, 64}, {16, 32}, {16, 64}, {32, 64}, {16, 32}, {16, 32}};
    ReferenceLine out;
    out.buffer = before;
    const bool unlimited = (ppu->render_flags & kPpuRenderNoSpriteLimits) != 0;
    const bool interlace = (ppu->regs.setini & 2) != 0;
    const int left = ppu->ws_left, right = ppu->ws_right;
    auto size_of = [&](int n) {
        return sizes[ppu->regs.obsel >> 5][(ppu->mem.oam_high[n >> 2] >> ((n & 3) * 2 + 1)) & 1];
    };
    std::vector<int> list;
    const int first = (ppu->regs.oamaddh & 0x80) ? (ppu->regs.oamaddl >> 1) : 0;
    for (int i = 0; i < 128; ++i) {
        const int n = (first + i) & 127;
        const int size = size_of(n);
        const int height = interlace ? size / 2 : size;
        const int sy = ppu->mem.oam[n * 2] >> 8;
        if (((y - sy) & 255) >= height) continue;
        if (ppu_sprites_signed_x(ppu, n) + size <= -left) continue;
        if (!unlimited && list.size() == 32) {
            out.range_over = 1;
            break;
        }
        list.push_back(n);
    }
    const int base0 = (ppu->regs.obsel & 7) << 13;
    const int base1 = base0 + (((ppu->regs.obsel & 0x18) >> 3) + 1) * 4096;
    int tiles = 0;
    for (int i = int(list.size()) - 1; i >= 0; --i) {
        const int n = list[i];
        const int size = size_of(n);
        const int sx = ppu_sprites_signed_x(ppu, n);
        const uint16_t attr = ppu->mem.oam[n * 2 + 1];
        const bool hflip = attr & 0x4000, vflip = attr & 0x8000;
        const int palette = (attr >> 9) & 7, priority = (attr >> 12) & 3;
        const uint16_t entry =
            uint16_t(((priority * 4 + 2) << 12) | ((palette >= 4 ? 4 : 6) << 8) | (128 + 16 * palette));
        int r = (y - (ppu->mem.oam[n * 2] >> 8)) & 255;
        if (interlace) r = 2 * r + (ppu->odd_field ? 0 : 1);
        if (vflip) r = size - 1 - r;
        for (int c = 0; c < size; c += 8) {
            if (sx + c <= -8 - left || sx + c >= 256 + right) continue;
            if (++tiles > 34 && !unlimited) {
                out.time_over = 1;
                out.drawn = true;
                return out;
            }
            const int start = sx + c + kPpuLineOrigin;
            const int k = (hflip ? size - 1 - c : c) / 8;
            const int tile = attr & 0xFF;
            const int number = (tile & 0xF0) + (r / 8) * 16 + ((tile + k) & 15);
            const int word = ((attr & 0x100) ? base1 : base0) + number * 16 + (r & 7);
            const uint16_t p01 = ppu->mem.vram[word & 0x7FFF];
            const uint16_t p23 = ppu->mem.vram[(word + 8) & 0x7FFF];
            for (int px = 0; px < 8; ++px) {
                const int bit = hflip ? px : 7 - px;
                const int colour = ((p01 >> bit) & 1) | (((p01 >> (8 + bit)) & 1) << 1) |
                                   (((p23 >> bit) & 1) << 2) | (((p23 >> (8 + bit)) & 1) << 3);
                const int index = start + px;
                if (colour && index >= 0 && index < kPpuLineEntries) out.buffer[index] = uint16_t(entry + colour);
            }
        }
    }
    out.drawn = tiles > 0;
    return out;
}

// Random sprite tables, characters, sizes, margins, fields and limits, with
// one input changed between lines of the same PPU: every line must match
// the plain evaluation, flags and result included.
TEST_F(PpuSprites, RandomTablesDrawLikeThePlainEvaluation) {
    std::mt19937 rng(1234);
    auto pick = [&rng](int n) { return int(rng() % uint32_t(n)); };
    const int margins[][3] = {{0, 0, 0}, {64, 64, 64}, {0, 48, 64}, {272, 272, 272}, {272, 0, 272}};
    int lines = 0, with_range = 0, with_time = 0;
    for (int scene = 0; scene < 48; ++scene) {
        for (auto& w : ppu->mem.vram) w = uint16_t(rng());
        // Some tables crowd a band of lines to reach the limits.
        const int band = pick(3) == 0 ? 256 : 24 + pick(40);
        // and some put sprites by the right end of the widest margin, where
        // X wraps to the left or stays.
        const int m_index = pick(5);
        const bool right_end = m_index == 3 && pick(2);
        for (int n = 0; n < 128; ++n) {
            const int x = right_end && n % 3 == 0 ? 200 + pick(56) : int(rng() & 0xFF);
            ppu->mem.oam[n * 2] = uint16_t(x | (((pick(band) + 40) & 0xFF) << 8));
            ppu->mem.oam[n * 2 + 1] = uint16_t(rng());
        }
        for (auto& b : ppu->mem.oam_high) b = uint8_t(rng());
        if (right_end) {
            for (int n = 0; n < 128; n += 3) ppu->mem.oam_high[n >> 2] |= uint8_t(3 << ((n & 3) * 2));
        }
        const int* m = margins[m_index];
        ppu_set_widescreen_limit(ppu, uint16_t(m[2]));
        ppu_set_widescreen_margins(ppu, m[0], m[1], 0);
        ppu->regs.obsel = uint8_t(rng());
        ppu->regs.setini = uint8_t(pick(3) == 0 ? 2 : 0);
        ppu->regs.oamaddl = uint8_t(rng());
        ppu->regs.oamaddh = uint8_t(pick(2) ? 0x80 : 0);
        ppu->odd_field = uint8_t(pick(2));
        ppu->render_flags = pick(4) == 0 ? kPpuRenderNoSpriteLimits : 0;
        for (int step = 0; step < 24; ++step) {
            switch (pick(9)) {
            case 0: ppu->mem.oam[pick(256)] = uint16_t(rng()); break;
            case 1: ppu->mem.oam_high[pick(32)] ^= uint8_t(1 << pick(8)); break;
            case 2: ppu->regs.obsel = uint8_t(rng()); break;
            case 3: ppu->regs.oamaddl = uint8_t(rng()); ppu->regs.oamaddh ^= 0x80; break;
            case 4: ppu->odd_field ^= 1; break;
            case 5: ppu->regs.setini ^= 2; break;
            case 6: ppu->render_flags ^= kPpuRenderNoSpriteLimits; break;
            case 7: ppu->mem.vram[pick(32768)] = uint16_t(rng()); break;
            default: break;  // the same inputs again
            }
            const int y = pick(3) == 0 ? pick(256) : 40 + pick(band < 256 ? band + 16 : 200);
            std::vector<uint16_t> before(kPpuLineEntries);
            for (auto& e : before) e = pick(2) ? kPpuEmptyEntry : uint16_t(rng());
            const ReferenceLine want = reference_line(ppu, before, y);
            std::copy(before.begin(), before.end(), std::begin(ppu->line_sprites));
            ppu->range_over = ppu->time_over = 0;
            const bool drawn = ppu_sprites_draw_line(ppu, y);
            std::vector<uint16_t> got(std::begin(ppu->line_sprites), std::end(ppu->line_sprites));
            ASSERT_EQ(drawn, want.drawn) << "scene " << scene << " step " << step << " line " << y;
            ASSERT_EQ(ppu->range_over, want.range_over) << "scene " << scene << " step " << step << " line " << y;
            ASSERT_EQ(ppu->time_over, want.time_over) << "scene " << scene << " step " << step << " line " << y;
            for (int i = 0; i < kPpuLineEntries; ++i) {
                ASSERT_EQ(got[i], want.buffer[i])
                    << "scene " << scene << " step " << step << " line " << y << " column " << i - kPpuLineOrigin;
            }
            ++lines;
            with_range += want.range_over;
            with_time += want.time_over;
        }
    }
    // The scenes reach both limits.
    EXPECT_GT(with_range, 10);
    EXPECT_GT(with_time, 10);
    EXPECT_EQ(lines, 48 * 24);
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
