// Widescreen: the settings, which layers reach into the extra columns in
// each renderer, windows there, and the world-tile memory that feeds them.
#include <gtest/gtest.h>

#include <random>

#include "console/ppu.h"
#include "console/ppu_render.h"
#include "console/widescreen.h"
#include "console/world_tiles.h"
#include "ppu_test_scene.h"

using namespace ppu_test;

namespace {

struct PpuWidescreen : ::testing::Test {
    Ppu* ppu = nullptr;
    void SetUp() override {
        ppu = ppu_create();
        ASSERT_NE(ppu, nullptr);
        ppu_set_layer_mask(0xFF);
        ws_world_clear();
    }
    void TearDown() override {
        ws_world_clear();
        ppu_destroy(ppu);
    }
};

TEST_F(PpuWidescreen, SettersClampTheirValues) {
    ppu_set_widescreen_extra(ppu, 300);
    EXPECT_EQ(ppu->ws_limit, 272);
    EXPECT_EQ(ppu->ws_left, 272);
    EXPECT_EQ(ppu->ws_right, 272);
    ppu_set_widescreen_limit(ppu, 64);
    EXPECT_EQ(ppu->ws_limit, 64);
    EXPECT_EQ(ppu->ws_left, 0);
    EXPECT_EQ(ppu->ws_right, 0);
    ppu_set_widescreen_margins(ppu, -5, 100, 99);
    EXPECT_EQ(ppu->ws_left, 0);
    EXPECT_EQ(ppu->ws_right, 64);
    EXPECT_EQ(ppu->ws_extra, 16);
    EXPECT_EQ(ppu_output_width(ppu), 384);
    ppu_set_widescreen_limit(ppu, 1000);
    EXPECT_EQ(ppu->ws_limit, 272);
}

// Mode 1, BG1 a red field, BG3 a blue "status bar" in rows 0-2 drawn over
// it with priority.
void status_bar_scene(Ppu* ppu) {
    reg(ppu, 0x05, 0x09);
    reg(ppu, 0x07, 0x40);  // BG1 map $4000
    reg(ppu, 0x09, 0x48);  // BG3 map $4800
    reg(ppu, 0x0B, 0x01);  // BG1 chars $1000
    reg(ppu, 0x0C, 0x02);  // BG3 chars $2000
    character(ppu, 0x1000, 4, 1, [](int, int) { return 1; });
    character(ppu, 0x2000, 2, 1, [](int, int) { return 1; });
    for (int i = 0; i < 1024; ++i) {
        ppu->mem.vram[0x4000 + i] = 1;
        ppu->mem.vram[0x4800 + i] = (i < 96) ? uint16_t(1 | 0x2000 | (1 << 10)) : 0;
    }
    colour(ppu, 1, rgb(31, 0, 0));
    colour(ppu, 5, rgb(0, 0, 31));
    reg(ppu, 0x2C, 0x05);
    reg(ppu, 0x00, 0x0F);
}

TEST_F(PpuWidescreen, FastRendererKeepsBg3InsideThe256AndExtendsBg1) {
    status_bar_scene(ppu);
    ppu_set_widescreen_limit(ppu, 64);
    ppu_set_widescreen_margins(ppu, 0, 64, 0);
    Frame f = draw(ppu, kPpuRenderFast);
    for (int x = 0; x < f.width; ++x) {
        uint32_t bar = f.at(x, 5), field = f.at(x, 100);
        if (x < 64) {
            ASSERT_EQ(bar, 0u) << x;
            ASSERT_EQ(field, 0u) << x;
        } else if (x < 320) {
            ASSERT_EQ(bar, 0x0000FFu) << x;
            ASSERT_EQ(field, 0xFF0000u) << x;
        } else {
            ASSERT_EQ(bar, 0xFF0000u) << "BG1 under the bar's missing extension " << x;
            ASSERT_EQ(field, 0xFF0000u) << x;
        }
    }
    // The per-pixel renderer extends BG3 as well.
    Frame p = draw(ppu, 0);
    EXPECT_EQ(p.at(350, 5), 0x0000FFu);
}

TEST_F(PpuWidescreen, FullWidthWindowCoversTheExtraColumnsOnlyInTheFastRenderer) {
    status_bar_scene(ppu);
    reg(ppu, 0x2C, 0x01);
    reg(ppu, 0x2E, 0x01);
    reg(ppu, 0x23, 0x02);
    reg(ppu, 0x26, 0);
    reg(ppu, 0x27, 255);
    ppu_set_widescreen_extra(ppu, 32);
    Frame fast = draw(ppu, kPpuRenderFast);
    Frame pixel = draw(ppu, 0);
    for (int x : {0, 20, 31}) {
        EXPECT_EQ(fast.at(x, 100), 0u) << x;
        EXPECT_EQ(pixel.at(x, 100), 0xFF0000u) << x;
    }
    for (int x : {32, 200, 287}) {
        EXPECT_EQ(fast.at(x, 100), 0u) << x;
        EXPECT_EQ(pixel.at(x, 100), 0u) << x;
    }
    EXPECT_EQ(fast.at(300, 100), 0u);
    EXPECT_EQ(pixel.at(300, 100), 0xFF0000u);
}

TEST_F(PpuWidescreen, ExtraColumnsContinueTheScrolledTilemap) {
    // BG1 map: column c holds character 1 + (c & 3), each a solid colour.
    reg(ppu, 0x05, 0x01);
    reg(ppu, 0x07, 0x40);
    reg(ppu, 0x0B, 0x01);
    for (int k = 0; k < 4; ++k) character(ppu, 0x1000, 4, 1 + k, [k](int, int) { return 1 + k; });
    for (int i = 0; i < 1024; ++i) ppu->mem.vram[0x4000 + i] = uint16_t(1 + (i & 3));
    for (int k = 0; k < 4; ++k) colour(ppu, uint8_t(1 + k), rgb(8 * k, 31 - 8 * k, 4));
    reg(ppu, 0x2C, 0x01);
    reg(ppu, 0x00, 0x0F);
    reg(ppu, 0x0D, 4);
    reg(ppu, 0x0D, 0);
    ppu_set_widescreen_extra(ppu, 40);
    Frame fast, pixel;
    draw_both(ppu, &pixel, &fast);
    EXPECT_EQ(count_differences(pixel, fast), 0);
    // Screen column x shows tilemap column ((x + 4) >> 3) & 31.
    for (int x : {-40, -5, 0, 100, 255, 260, 295}) {
        int k = (((x + 4) & 0x3FF) >> 3) & 3;
        EXPECT_EQ(fast.at(40 + x, 50), full_colour(8 * k, 31 - 8 * k, 4)) << x;
    }
}

// Under mosaic the fast renderer's extra columns repeat the picture's edge
// blocks: those left of column 0 show column 0, those right of 255 the
// column that starts the block holding 255.
TEST_F(PpuWidescreen, FastRendererMosaicRepeatsTheEdgeBlocksInTheExtraColumns) {
    for (int block : {4, 3, 6, 16}) {
        ppu_reset(ppu);
        // BG1: screen column x shows colour 1 + (x & 7).
        reg(ppu, 0x05, 0x01);
        reg(ppu, 0x07, 0x40);
        reg(ppu, 0x0B, 0x01);
        character(ppu, 0x1000, 4, 1, [](int x, int) { return 1 + x; });
        for (int i = 0; i < 1024; ++i) ppu->mem.vram[0x4000 + i] = 1;
        for (int k = 0; k < 8; ++k) colour(ppu, uint8_t(1 + k), rgb(4 * k, 31 - 4 * k, 2 * k));
        reg(ppu, 0x06, uint8_t(((block - 1) << 4) | 1));
        reg(ppu, 0x2C, 0x01);
        reg(ppu, 0x00, 0x0F);
        ppu_set_widescreen_extra(ppu, 24);
        Frame f = draw(ppu, kPpuRenderFast);
        for (int x = -24; x < 256 + 24; ++x) {
            const int shown = x < 0 ? 0 : (x > 255 ? 255 - 255 % block : x - x % block);
            const int k = shown & 7;
            ASSERT_EQ(f.at(24 + x, 40), full_colour(4 * k, 31 - 4 * k, 2 * k)) << "block " << block << " x " << x;
        }
    }
}

TEST_F(PpuWidescreen, WorldTileWindowAndVramWritesLandAtLevelPositions) {
    Ppu* p = ppu;
    reg(p, 0x07, 0x40);  // BG1 map $4000, 32x32, 8x8 tiles
    for (int i = 0; i < 1024; ++i) p->mem.vram[0x4000 + i] = uint16_t(0x100 + i);

    // The window copied each frame starts at world column origin >> 3 and
    // is at most 32 columns wide, even when the origin is not on a tile.
    struct Case {
        int32_t origin_x;
        uint16_t at_left, at_255;  // fetches at screen X -1 and 255
    } cases[] = {{1000, 0xFFFF, 0x11F}, {1001, 0x100, 0xFFFF}};
    for (const Case& c : cases) {
        ws_world_clear();
        ws_world_set_origin(0, c.origin_x, 0);
        ws_world_set_scroll(0, 0, 0);
        ws_world_update_frame(p);
        ASSERT_TRUE(ws_world_layer_ready(0));
        EXPECT_EQ(ws_world_fetch(0, 0, 0, 0, 0, 0xFFFF), 0xFFFF) << "inside the centre: the VRAM word";
        EXPECT_EQ(ws_world_fetch(0, -1, 0, 0, 0, 0xFFFF), c.at_left) << c.origin_x;
        EXPECT_EQ(ws_world_fetch(0, 249, 0, 0, 0, 0xFFFF), 0x11F) << c.origin_x;
        EXPECT_EQ(ws_world_fetch(0, 255, 0, 0, 0, 0xFFFF), c.at_255) << c.origin_x;
    }

    // A fetch at screen X 248 (inside) gives VRAM; at 256 the memory.
    ws_world_clear();
    ws_world_set_origin(0, 0, 0);
    ws_world_set_scroll(0, 0, 0);
    ws_world_update_frame(p);
    ws_world_record_vram_write(0x4000 + 0, 0xAAAA);  // tilemap column 0
    EXPECT_EQ(ws_world_fetch(0, 248, 0, 0, 0, 0x1234), 0x1234);
    EXPECT_EQ(ws_world_fetch(0, 0, 0, 0, 0, 0x1234), 0x1234) << "centre";
    // Move right by 256: tilemap column 0 is world column 32 now.
    ws_world_set_origin(0, 256, 0);
    ws_world_set_scroll(0, 0, 0);
    ws_world_update_frame(p);
    ws_world_record_vram_write(0x4000 + 0, 0xBBBB);
    ppu->mem.vram[0x4000] = 0xBBBB;
    EXPECT_EQ(ws_world_fetch(0, -256, 0, 0, 0, 0x1234), 0xAAAA) << "left of the screen: remembered column 0";

    // Writes to another layer's map or an untracked layer change nothing.
    ws_world_record_vram_write(0x6000, 0xCCCC);
    EXPECT_EQ(ws_world_fetch(1, 300, 0, 0, 0, 0x1234), 0x1234);

    // After a clear every fetch is the VRAM word until the next update.
    ws_world_clear();
    EXPECT_EQ(ws_world_fetch(0, -256, 0, 0, 0, 0x1234), 0x1234);
}

TEST_F(PpuWidescreen, CellGenerationMovesExactlyWhenACellChanges) {
    // A frame redraw trusts the generation to say the memory is unchanged:
    // it must move on every change of a cell and may stay on rewrites.
    reg(ppu, 0x07, 0x40);
    for (int i = 0; i < 1024; ++i) ppu->mem.vram[0x4000 + i] = uint16_t(0x100 + i);
    ws_world_set_origin(0, 0, 0);
    ws_world_set_scroll(0, 0, 0);
    uint64_t g = ws_world_cells_generation();
    ws_world_update_frame(ppu);
    EXPECT_NE(ws_world_cells_generation(), g) << "the first copy fills cells";
    struct Step {
        const char* what;
        void (*run)(Ppu*);
        bool moves;
    } steps[] = {
        {"the same window copied again",
         [](Ppu* p) {
             ws_world_set_origin(0, 0, 0);
             ws_world_set_scroll(0, 0, 0);
             ws_world_update_frame(p);
         },
         false},
        {"a write of the word already there", [](Ppu*) { ws_world_record_vram_write(0x4000, 0x100); }, false},
        {"a write of a new word", [](Ppu*) { ws_world_record_vram_write(0x4000, 0xAAAA); }, true},
        {"a write to another layer's map", [](Ppu*) { ws_world_record_vram_write(0x6000, 0xCCCC); }, false},
        {"a clear of known cells", [](Ppu*) { ws_world_clear(); }, true},
        {"a clear of an empty memory", [](Ppu*) { ws_world_clear(); }, false},
    };
    for (const Step& s : steps) {
        g = ws_world_cells_generation();
        s.run(ppu);
        EXPECT_EQ(ws_world_cells_generation() != g, s.moves) << s.what;
    }
}

TEST_F(PpuWidescreen, WriteWhileMovingLeftLandsOneMapWidthFurtherLeft) {
    reg(ppu, 0x07, 0x40);
    auto landed = [&](int32_t previous_x) {
        ws_world_clear();
        ws_world_set_origin(0, previous_x, 0);
        ws_world_set_origin(0, 2000, 0);  // direction from the change
        ws_world_set_scroll(0, 16, 0);    // scroll column 2
        ws_world_update_frame(ppu);
        ws_world_record_vram_write(0x4000 + 30, 0x7777);
        const WsWorldLayer* l = ws_world_layer(0);
        for (int32_t col = 0; col < kWsWorldColumns; ++col) {
            bool known = (l->world_known[col >> 3] >> (col & 7)) & 1;
            if (known && l->world_tiles[col] == 0x7777) return col;
        }
        return -1;
    };
    int right = landed(1990);
    int left = landed(2010);
    ASSERT_GE(right, 0);
    ASSERT_GE(left, 0);
    EXPECT_EQ(right - left, 32);
}

TEST_F(PpuWidescreen, FastRendererDrawsRememberedTilesInTheExtraColumns) {
    reg(ppu, 0x05, 0x01);
    reg(ppu, 0x07, 0x40);
    reg(ppu, 0x0B, 0x01);
    character(ppu, 0x1000, 4, 1, [](int, int) { return 1; });
    character(ppu, 0x1000, 4, 2, [](int, int) { return 2; });
    for (int i = 0; i < 1024; ++i) ppu->mem.vram[0x4000 + i] = 1;
    colour(ppu, 1, rgb(31, 0, 0));
    colour(ppu, 2, rgb(0, 31, 0));
    reg(ppu, 0x2C, 0x01);
    reg(ppu, 0x00, 0x0F);
    ppu_set_widescreen_limit(ppu, 64);
    ppu_set_widescreen_margins(ppu, 64, 64, 0);
    // The level one screen to the right was seen with character 2.
    for (int i = 0; i < 1024; ++i) ppu->mem.vram[0x4000 + i] = 2;
    ws_world_set_origin(0, 256, 0);
    ws_world_set_scroll(0, 0, 0);
    ws_world_update_frame(ppu);
    // Back at the start: VRAM holds character 1 again.
    for (int i = 0; i < 1024; ++i) ppu->mem.vram[0x4000 + i] = 1;
    ws_world_set_origin(0, 0, 0);
    ws_world_set_scroll(0, 0, 0);
    ws_world_update_frame(ppu);
    Frame f = draw(ppu, kPpuRenderFast);
    EXPECT_EQ(f.at(64 + 100, 50), 0xFF0000u) << "centre from VRAM";
    EXPECT_EQ(f.at(64 + 260, 50), 0x00FF00u) << "right of the 256: the remembered level";
    EXPECT_EQ(f.at(10, 50), 0xFF0000u) << "nothing remembered on the left: VRAM";
    Frame p = draw(ppu, 0);
    EXPECT_EQ(p.at(64 + 260, 50), 0xFF0000u) << "the per-pixel renderer uses the tilemap";
}

// 16x16 tiles: a remembered tile beside the picture is drawn with the
// pixel position inside it taken from the level position.
TEST_F(PpuWidescreen, SixteenPixelWorldTilesUseLevelPositionsInsideTheTile) {
    reg(ppu, 0x05, 0x11);  // mode 1, BG1 16x16
    reg(ppu, 0x07, 0x40);
    reg(ppu, 0x0B, 0x01);
    // Tile 2 is characters 2, 3 / 18, 19: colours 1, 2 / 3, 4 by quarter.
    const int quarters[4] = {2, 3, 18, 19};
    for (int q = 0; q < 4; ++q) character(ppu, 0x1000, 4, quarters[q], [q](int, int) { return 1 + q; });
    character(ppu, 0x1000, 4, 0, [](int, int) { return 5; });
    for (int c = 1; c <= 5; ++c) colour(ppu, uint8_t(c), rgb(6 * c, 0, 31 - 6 * c));
    reg(ppu, 0x2C, 0x01);
    reg(ppu, 0x00, 0x0F);
    ppu_set_widescreen_limit(ppu, 64);
    ppu_set_widescreen_margins(ppu, 0, 64, 0);
    // Seen once with tile 2 everywhere at level X 256, then VRAM goes back
    // to tile 0 at level X 8 with an H scroll of 8.
    for (int i = 0; i < 1024; ++i) ppu->mem.vram[0x4000 + i] = 2;
    ws_world_set_origin(0, 256, 0);
    ws_world_set_scroll(0, 0, 0);
    ws_world_update_frame(ppu);
    for (int i = 0; i < 1024; ++i) ppu->mem.vram[0x4000 + i] = 0;
    reg(ppu, 0x0D, 8);
    reg(ppu, 0x0D, 0);
    ws_world_set_origin(0, 8, 0);
    ws_world_set_scroll(0, 8, 0);
    ws_world_update_frame(ppu);
    Frame f = draw(ppu, kPpuRenderFast);
    auto quarter = [](int q) { return full_colour(6 * (1 + q), 0, 31 - 6 * (1 + q)); };
    // Screen x 290 is level x 298: tile column 18 (remembered; column 16
    // is partly on screen, so this frame's VRAM copy refreshed it), 10
    // pixels in: the right half; line 1 is level row 1: the top half.
    EXPECT_EQ(f.at(64 + 290, 0), quarter(1));
    EXPECT_EQ(f.at(64 + 260, 0), 0u) << "column 16 holds this frame's VRAM word: tile 0, whose right half is empty";
    // Screen x 250 lies inside the 256 columns: VRAM's tile 0.
    EXPECT_EQ(f.at(64 + 250, 0), quarter(4));
    // Line 12 is level row 12: the bottom half; level x 298 is in the right
    // half of tile 18, level x 308 in the left half of tile 19.
    EXPECT_EQ(f.at(64 + 290, 11), quarter(3));
    EXPECT_EQ(f.at(64 + 300, 11), quarter(2));
}

// A column beside the 256 shows the same in the fast renderer whatever the
// margins are (no sprites, whose wrap point moves with the right margin):
// random scenes in modes 0-3 (fine scrolls, 8 and 16 pixel tiles, flips,
// windows, colour math, brightness) drawn with odd margins must match the
// widest margins column for column, so rows cut at any column come out
// whole.
TEST_F(PpuWidescreen, FastRendererColumnsDoNotDependOnTheMargins) {
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        std::mt19937 rng(seed);
        auto byte = [&] { return uint8_t(rng()); };
        ppu_reset(ppu);
        for (auto& w : ppu->mem.vram) w = uint16_t(rng());
        for (auto& w : ppu->mem.cgram) w = uint16_t(rng());
        const int mode = int(seed % 4);
        reg(ppu, 0x00, uint8_t(8 + (rng() % 8)));
        reg(ppu, 0x05, uint8_t((byte() & 0xF8) | mode));
        for (int a = 0x07; a <= 0x0C; ++a) reg(ppu, uint8_t(a), byte());
        for (int a = 0x0D; a <= 0x14; ++a) {
            reg(ppu, uint8_t(a), byte());
            reg(ppu, uint8_t(a), byte() & 3);
        }
        for (int a = 0x23; a <= 0x2B; ++a) reg(ppu, uint8_t(a), byte());
        reg(ppu, 0x2C, byte() & 0x0F);
        reg(ppu, 0x2D, byte() & 0x0F);
        reg(ppu, 0x2E, byte() & 0x0F);
        reg(ppu, 0x2F, byte() & 0x0F);
        reg(ppu, 0x30, byte() & 0xF2);
        reg(ppu, 0x31, byte());
        reg(ppu, 0x32, byte());
        reg(ppu, 0x33, 0);
        ppu_set_widescreen_limit(ppu, 64);
        ppu_set_widescreen_margins(ppu, 64, 64, 0);
        const Frame wide = draw(ppu, kPpuRenderFast);
        const int left = 1 + int(rng() % 63), right = 1 + int(rng() % 63);
        ppu_set_widescreen_margins(ppu, left, right, 0);
        const Frame cut = draw(ppu, kPpuRenderFast);
        int bad = 0;
        for (int row = 0; row < 224 && !bad; ++row) {
            for (int x = -left; x < 256 + right; ++x) {
                if (cut.at(64 + x, row) != wide.at(64 + x, row)) {
                    ADD_FAILURE() << "seed " << seed << " mode " << mode << " margins " << left << "/" << right
                                  << " at " << x << "," << row;
                    bad = 1;
                    break;
                }
            }
        }
    }
}

}  // namespace
