// The line renderers: the fast renderer draws what the per-pixel one draws,
// the layer orders of each mode, colour math, windows, brightness, forced
// blank, geometry of the output row, and golden pictures of small scenes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "console/ppu.h"
#include "console/ppu_render.h"
#include "console/widescreen.h"
#include "ppu_test_scene.h"

using namespace ppu_test;

namespace {

struct PpuRender : ::testing::Test {
    Ppu* ppu = nullptr;
    void SetUp() override {
        ppu = ppu_create();
        ASSERT_NE(ppu, nullptr);
        ppu_set_layer_mask(0xFF);
    }
    void TearDown() override { ppu_destroy(ppu); }
};

uint32_t out_colour(int r5, int g5, int b5, int brightness = 15) {
    auto c = [&](int v) { return uint32_t(brightness * ((v << 3) | (v >> 2)) / 15); };
    return c(b5) | (c(g5) << 8) | (c(r5) << 16);
}

// Fills BGn's 32x32 tilemap at `map` with one tile word.
void fill_map(Ppu* ppu, uint16_t map, uint16_t word) {
    for (int i = 0; i < 1024; ++i) ppu->mem.vram[(map + i) & 0x7FFF] = word;
}

void solid_char(Ppu* ppu, uint16_t base, int bpp, int number, int c) {
    character(ppu, base, bpp, number, [c](int, int) { return c; });
}

// Random memories and registers in every mode (mosaic on a third of them,
// offset-per-tile wherever the mode has it, EXTBG and the mode 7 matrix
// random): whatever the guest does, the two renderers must agree pixel
// for pixel.
TEST_F(PpuRender, RandomScenesDrawTheSameInBothRenderers) {
    for (uint32_t seed = 1; seed <= 96; ++seed) {
        std::mt19937 rng(seed);
        auto byte = [&] { return uint8_t(rng()); };
        ppu_reset(ppu);
        for (auto& w : ppu->mem.vram) w = uint16_t(rng());
        for (auto& w : ppu->mem.cgram) w = uint16_t(rng());
        for (auto& w : ppu->mem.oam) w = uint16_t(rng());
        for (auto& b : ppu->mem.oam_high) b = byte();
        const int mode = int(seed % 8);
        reg(ppu, 0x00, uint8_t(8 + (rng() % 8)));
        reg(ppu, 0x01, byte());
        reg(ppu, 0x05, uint8_t((byte() & 0xF8) | mode));
        reg(ppu, 0x06, (seed % 3 == 0) ? byte() : 0);
        for (int a = 0x07; a <= 0x0C; ++a) reg(ppu, uint8_t(a), byte());
        for (int a = 0x0D; a <= 0x14; ++a) {
            reg(ppu, uint8_t(a), byte());
            reg(ppu, uint8_t(a), byte() & 3);
        }
        for (int a = 0x23; a <= 0x2B; ++a) reg(ppu, uint8_t(a), byte());
        reg(ppu, 0x2C, byte() & 0x1F);
        reg(ppu, 0x2D, byte() & 0x1F);
        reg(ppu, 0x2E, byte() & 0x1F);
        reg(ppu, 0x2F, byte() & 0x1F);
        reg(ppu, 0x30, byte());
        reg(ppu, 0x31, byte());
        reg(ppu, 0x32, byte());
        reg(ppu, 0x32, byte());
        reg(ppu, 0x33, byte() & (mode == 7 ? 0x4A : 0x0A));
        reg(ppu, 0x1A, byte() & 0xC3);
        for (int a = 0x1B; a <= 0x20; ++a) {
            reg(ppu, uint8_t(a), byte());
            reg(ppu, uint8_t(a), byte());
        }
        reg(ppu, 0x02, byte());
        reg(ppu, 0x03, byte() & 0x81);
        Frame pixel, fast;
        draw_both(ppu, &pixel, &fast);
        int x = 0, y = 0;
        int bad = count_differences(pixel, fast, &x, &y);
        EXPECT_EQ(bad, 0) << "seed " << seed << " mode " << mode << " first at " << x << "," << y << ": "
                          << std::hex << pixel.at(x, y) << " vs " << fast.at(x, y);

        // With widescreen columns the renderers differ beside the picture
        // by design (BG3, windows, world tiles), never inside it; in modes
        // 4-7 they agree beside it too.
        ppu_set_widescreen_limit(ppu, 64);
        ppu_set_widescreen_margins(ppu, int32_t(rng() % 65), int32_t(rng() % 65), 0);
        draw_both(ppu, &pixel, &fast);
        const bool whole_row = mode >= 4;
        for (int row = 0; row < 224; ++row) {
            for (int col = whole_row ? 0 : 64; col < (whole_row ? pixel.width : 64 + 256); ++col) {
                if (pixel.at(col, row) != fast.at(col, row)) {
                    ADD_FAILURE() << "widescreen seed " << seed << " mode " << mode << " at " << col - 64 << ","
                                  << row;
                    row = 224;
                    break;
                }
            }
        }
    }
}

// Random scenes aimed at the layers that need more than a plain row decode:
// offset-per-tile in modes 2, 4 and 6 (random offset words: either layer,
// H and V, mode 4's bit 15), hires in modes 5 and 6 (interlace and
// pseudo-hires too), mosaic of every size on random layers in every BG
// mode, fine scrolls, 16x16 characters and flips (random maps). Half the
// scenes add half of the sub screen to every layer, so the sub screen's
// own half-pixels reach the picture.
TEST_F(PpuRender, RandomOffsetMosaicAndHiresScenesDrawTheSame) {
    static const int kModes[] = {2, 4, 6, 5, 0, 1, 3};
    for (uint32_t seed = 1; seed <= 70; ++seed) {
        std::mt19937 rng(seed * 7919u);
        auto byte = [&] { return uint8_t(rng()); };
        ppu_reset(ppu);
        for (auto& w : ppu->mem.vram) w = uint16_t(rng());
        for (auto& w : ppu->mem.cgram) w = uint16_t(rng());
        for (auto& w : ppu->mem.oam) w = uint16_t(rng());
        for (auto& b : ppu->mem.oam_high) b = byte();
        const int mode = kModes[seed % 7];
        reg(ppu, 0x00, uint8_t(8 + (rng() % 8)));
        reg(ppu, 0x01, byte());
        reg(ppu, 0x05, uint8_t((byte() & 0xF8) | mode));
        // Every block size from 1 to 16 comes round; the enable bits are random.
        reg(ppu, 0x06, uint8_t(((seed % 16) << 4) | (byte() & 0x0F)));
        for (int a = 0x07; a <= 0x0C; ++a) reg(ppu, uint8_t(a), byte());
        for (int a = 0x0D; a <= 0x14; ++a) {
            reg(ppu, uint8_t(a), byte());
            reg(ppu, uint8_t(a), byte() & 3);
        }
        for (int a = 0x23; a <= 0x2B; ++a) reg(ppu, uint8_t(a), byte());
        reg(ppu, 0x2C, byte() & 0x1F);
        reg(ppu, 0x2D, byte() & 0x1F);
        reg(ppu, 0x2E, byte() & 0x1F);
        reg(ppu, 0x2F, byte() & 0x1F);
        if (seed % 2) {
            reg(ppu, 0x30, 0x02);
            reg(ppu, 0x31, 0x7F);
        } else {
            reg(ppu, 0x30, byte());
            reg(ppu, 0x31, byte());
        }
        reg(ppu, 0x32, byte());
        reg(ppu, 0x33, byte() & 0x09);
        Frame pixel, fast;
        draw_both(ppu, &pixel, &fast);
        int x = 0, y = 0;
        EXPECT_EQ(count_differences(pixel, fast, &x, &y), 0)
            << "seed " << seed << " mode " << mode << " first at " << x << "," << y;

        // Widescreen columns: modes 4-6 agree across the whole row, the
        // others inside the 256 columns.
        ppu_set_widescreen_limit(ppu, 64);
        ppu_set_widescreen_margins(ppu, int32_t(rng() % 65), int32_t(rng() % 65), 0);
        draw_both(ppu, &pixel, &fast);
        const bool whole_row = mode >= 4;
        int bad = 0;
        for (int row = 0; row < 224; ++row) {
            for (int col = whole_row ? 0 : 64; col < (whole_row ? pixel.width : 64 + 256); ++col) {
                if (pixel.at(col, row) != fast.at(col, row) && bad++ == 0) {
                    ADD_FAILURE() << "widescreen seed " << seed << " mode " << mode << " at " << col - 64 << ","
                                  << row;
                }
            }
        }
    }
}

// Scenes aimed at the places where the two renderers are most likely to
// part: each names the pixel it expects, and both renderers must show it.
struct TargetCase {
    const char* name;
    void (*build)(Ppu*);
    int x, line;
    uint32_t expected;
};

// Two solid layers: BG1 colour index a, BG2 index b (4 bits each), with
// tilemap priority bits p1 and p2; maps at $1000 and $1400, chars at 0.
void two_layers(Ppu* ppu, int mode, int p1, int p2) {
    int bpp1 = mode == 3 ? 8 : 4;
    solid_char(ppu, 0x0000, bpp1, 1, 1);
    solid_char(ppu, 0x2000, 4, 1, 2);
    reg(ppu, 0x05, uint8_t(mode));
    reg(ppu, 0x07, 0x10);
    reg(ppu, 0x08, 0x14);
    reg(ppu, 0x0B, 0x20);  // BG1 chars at 0, BG2 at $2000
    fill_map(ppu, 0x1000, uint16_t(1 | (p1 << 13)));
    fill_map(ppu, 0x1400, uint16_t(1 | (p2 << 13)));
    colour(ppu, 1, rgb(31, 0, 0));
    colour(ppu, 2, rgb(0, 31, 0));
    colour(ppu, 0x81, rgb(0, 0, 31));
    reg(ppu, 0x00, 0x0F);
}

void sprite_at_priority(Ppu* ppu, int priority) {
    reg(ppu, 0x01, 0x03);  // sprite characters at $6000
    solid_char(ppu, 0x6000, 4, 0, 1);
    for (int n = 0; n < 128; ++n) oam_sprite(ppu, n, 0, 240, 0, 0, false);
    oam_sprite(ppu, 0, 100, 50, 0, priority << 4, false);
}

const TargetCase kTargets[] = {
    {"mode 2: sprite priority 2 in front of BG2 high",
     [](Ppu* p) {
         two_layers(p, 2, 0, 1);
         sprite_at_priority(p, 2);
         reg(p, 0x2C, 0x12);
     },
     102, 53, out_colour(0, 0, 31)},
    {"mode 2: sprite priority 1 in front of BG1 low",
     [](Ppu* p) {
         two_layers(p, 2, 0, 0);
         sprite_at_priority(p, 1);
         reg(p, 0x2C, 0x11);
     },
     102, 53, out_colour(0, 0, 31)},
    {"mode 2: BG2 high in front of BG1 low",
     [](Ppu* p) {
         two_layers(p, 2, 0, 1);
         reg(p, 0x2C, 0x03);
     },
     10, 10, out_colour(0, 31, 0)},
    {"mode 3: sprite priority 2 in front of BG2 high",
     [](Ppu* p) {
         two_layers(p, 3, 0, 1);
         sprite_at_priority(p, 2);
         reg(p, 0x2C, 0x12);
     },
     102, 53, out_colour(0, 0, 31)},
    {"mode 3: direct colour of BG1",
     [](Ppu* p) {
         two_layers(p, 3, 0, 0);
         solid_char(p, 0x0000, 8, 1, 0xC7);  // red 7<<2, blue 3<<3
         fill_map(p, 0x1000, uint16_t(1 | (5 << 10)));  // palette bits 1 0 1
         reg(p, 0x2C, 0x01);
         reg(p, 0x30, 0x01);
     },
     10, 10, out_colour((7 << 2) | 2, 0, (3 << 3) | 4)},
    {"mode 0: BG4 follows its own colour-math bit",
     [](Ppu* p) {
         solid_char(p, 0x0000, 2, 1, 1);
         reg(p, 0x05, 0x00);
         reg(p, 0x0A, 0x10);
         fill_map(p, 0x1000, 1);
         colour(p, 0x61, rgb(10, 0, 0));
         reg(p, 0x2C, 0x08);
         reg(p, 0x31, 0x08);
         reg(p, 0x32, 0x20 | 5);
         reg(p, 0x00, 0x0F);
     },
     10, 10, out_colour(15, 0, 0)},
    {"mode 0: BG2's math bit leaves BG4 alone",
     [](Ppu* p) {
         solid_char(p, 0x0000, 2, 1, 1);
         reg(p, 0x05, 0x00);
         reg(p, 0x0A, 0x10);
         fill_map(p, 0x1000, 1);
         colour(p, 0x61, rgb(10, 0, 0));
         reg(p, 0x2C, 0x08);
         reg(p, 0x31, 0x02);
         reg(p, 0x32, 0x20 | 5);
         reg(p, 0x00, 0x0F);
     },
     10, 10, out_colour(10, 0, 0)},
    {"mode 1: high BG3 with $2105 bit 3 in front of priority-3 sprites",
     [](Ppu* p) {
         solid_char(p, 0x0000, 2, 1, 3);
         reg(p, 0x05, 0x09);
         reg(p, 0x09, 0x10);
         fill_map(p, 0x1000, uint16_t(1 | 0x2000));
         colour(p, 3, rgb(31, 31, 0));
         colour(p, 0x81, rgb(0, 0, 31));
         sprite_at_priority(p, 3);
         reg(p, 0x2C, 0x14);
         reg(p, 0x00, 0x0F);
     },
     102, 53, out_colour(31, 31, 0)},
    {"subtract and half of two whites gives black",
     [](Ppu* p) {
         two_layers(p, 1, 0, 0);
         colour(p, 1, rgb(31, 31, 31));
         colour(p, 2, rgb(31, 31, 31));
         reg(p, 0x2C, 0x01);
         reg(p, 0x2D, 0x02);
         reg(p, 0x30, 0x02);
         reg(p, 0x31, 0xC1);
     },
     10, 10, out_colour(0, 0, 0)},
    {"add with half of the sub screen",
     [](Ppu* p) {
         two_layers(p, 1, 0, 0);
         colour(p, 1, rgb(20, 0, 0));
         colour(p, 2, rgb(0, 10, 0));
         reg(p, 0x2C, 0x01);
         reg(p, 0x2D, 0x02);
         reg(p, 0x30, 0x02);
         reg(p, 0x31, 0x41);
     },
     10, 10, out_colour(10, 5, 0)},
    {"sub-screen backdrop: fixed colour, no halving",
     [](Ppu* p) {
         two_layers(p, 1, 0, 0);
         colour(p, 1, rgb(20, 0, 0));
         reg(p, 0x2C, 0x01);
         reg(p, 0x2D, 0x00);
         reg(p, 0x30, 0x02);
         reg(p, 0x31, 0x41);
         reg(p, 0x32, 0x40 | 6);
     },
     10, 10, out_colour(20, 6, 0)},
    {"window hides BG1 inside 8-15, clip to black outside the colour window",
     [](Ppu* p) {
         two_layers(p, 1, 0, 0);
         reg(p, 0x2C, 0x03);
         reg(p, 0x2E, 0x01);
         reg(p, 0x23, 0x02);
         reg(p, 0x26, 8);
         reg(p, 0x27, 15);
     },
     12, 10, out_colour(0, 31, 0)},
};

TEST_F(PpuRender, TargetedScenesShowTheExpectedPixelInBothRenderers) {
    for (const TargetCase& c : kTargets) {
        ppu_reset(ppu);
        c.build(ppu);
        Frame pixel, fast;
        draw_both(ppu, &pixel, &fast);
        EXPECT_EQ(pixel.at(c.x, c.line - 1), c.expected) << c.name << " (per-pixel)";
        EXPECT_EQ(fast.at(c.x, c.line - 1), c.expected) << c.name << " (fast)";
        EXPECT_EQ(count_differences(pixel, fast), 0) << c.name;
    }
}

TEST_F(PpuRender, BrightnessScalesComponents) {
    struct Case {
        int brightness, component;
        uint8_t expected;
    } cases[] = {{15, 31, 255}, {15, 1, 8}, {15, 0, 0}, {0, 31, 0}, {7, 31, 119}, {8, 16, 70}};
    for (const Case& c : cases) {
        for (uint32_t flags : {0u, kPpuRenderFast}) {
            ppu_reset(ppu);
            colour(ppu, 0, rgb(c.component, 0, 0));
            reg(ppu, 0x00, uint8_t(c.brightness));
            Frame f = draw(ppu, flags);
            EXPECT_EQ(f.at(0, 0), uint32_t(c.expected) << 16) << c.brightness << " " << c.component;
        }
    }
}

TEST_F(PpuRender, ForcedBlankBlanksTheWholeRowIncludingWidescreenColumns) {
    for (uint32_t flags : {0u, kPpuRenderFast}) {
        ppu_reset(ppu);
        ppu_set_widescreen_extra(ppu, 64);
        colour(ppu, 0, rgb(31, 31, 31));
        reg(ppu, 0x00, 0x8F);
        Frame f = draw(ppu, flags);
        for (int x = 0; x < f.width; ++x) ASSERT_EQ(f.at(x, 100), 0u) << x;
    }
}

TEST_F(PpuRender, OutputRowGeometryFollowsTheWidescreenLimitAndMargins) {
    struct Case {
        int limit, left, right, mode;
        uint32_t flags;
        int first_lit, last_lit;  // output pixels
    } cases[] = {
        {64, 64, 64, 1, 0, 0, 383},
        {64, 64, 64, 1, kPpuRenderFast, 0, 383},
        {64, 0, 64, 1, 0, 64, 383},
        {64, 0, 64, 1, kPpuRenderFast, 64, 383},
        {64, 32, 0, 1, 0, 32, 319},
        {64, 64, 64, 5, 0, 64, 319},  // modes 5 and 6 draw only the 256
        {0, 0, 0, 1, 0, 0, 255},
    };
    for (const Case& c : cases) {
        ppu_reset(ppu);
        ppu_set_widescreen_limit(ppu, uint16_t(c.limit));
        ppu_set_widescreen_margins(ppu, c.left, c.right, 0);
        colour(ppu, 0, rgb(31, 31, 31));
        reg(ppu, 0x05, uint8_t(c.mode));
        reg(ppu, 0x00, 0x0F);
        Frame f = draw(ppu, c.flags);
        ASSERT_EQ(f.width, 256 + 2 * c.limit);
        for (int x = 0; x < f.width; ++x) {
            bool lit = x >= c.first_lit && x <= c.last_lit;
            ASSERT_EQ(f.at(x, 50), lit ? 0xFFFFFFu : 0u) << "mode " << c.mode << " limit " << c.limit << " x " << x;
        }
    }
}

// A host buffer one console picture wide while the PPU is set for 64 extra
// columns each side: rows are cut to the pitch, nothing past it is written.
TEST_F(PpuRender, OutputNarrowerThanTheRowIsNotWrittenPast) {
    for (uint32_t flags : {0u, kPpuRenderFast}) {
        ppu_reset(ppu);
        ppu_set_widescreen_extra(ppu, 64);
        colour(ppu, 0, rgb(31, 31, 31));
        reg(ppu, 0x00, 0x0F);
        std::vector<uint32_t> pixels(256 * 224 + 512, 0x12345678);
        ppu_set_output_buffer(ppu, pixels.data(), 256 * 4, flags);
        ppu_run_line(ppu, 0);
        for (int line = 1; line <= 224; ++line) ppu_run_line(ppu, line);
        ppu_set_output_buffer(ppu, nullptr, 0, flags);
        EXPECT_EQ(pixels[0], 0xFFFFFFu);
        EXPECT_EQ(pixels[256 * 224 - 1], 0xFFFFFFu);
        for (size_t i = 256 * 224; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], 0x12345678u) << i;
    }
}

TEST_F(PpuRender, LayerMaskHidesLayersOnBothScreens) {
    auto scene = [&] {
        ppu_reset(ppu);
        two_layers(ppu, 1, 0, 0);
        sprite_at_priority(ppu, 3);
        reg(ppu, 0x2C, 0x11);
    };
    struct Case {
        uint8_t mask;
        uint32_t at_sprite, at_bg;
    } cases[] = {
        {0xFF, out_colour(0, 0, 31), out_colour(31, 0, 0)},
        {0x10, out_colour(0, 0, 31), 0},   // only sprites: backdrop (black) elsewhere
        {15, out_colour(31, 0, 0), out_colour(31, 0, 0)},  // sprites hidden
    };
    for (const Case& c : cases) {
        for (uint32_t flags : {0u, kPpuRenderFast}) {
            scene();
            ppu_set_layer_mask(c.mask);
            Frame f = draw(ppu, flags);
            EXPECT_EQ(f.at(102, 52), c.at_sprite) << int(c.mask);
            EXPECT_EQ(f.at(10, 10), c.at_bg) << int(c.mask);
        }
    }
    ppu_set_layer_mask(0xFF);
}

// Mode 7: an identity plane maps screen pixels to plane pixels, and a
// coordinate left of the plane is outside it (not folded in by a signed
// compare) when M7SEL bit 7 asks for a transparent outside.
TEST_F(PpuRender, Mode7OutsideThePlaneHonoursSignedCoordinates) {
    ppu_reset(ppu);
    reg(ppu, 0x05, 0x07);
    reg16(ppu, 0x1B, 0x0100);
    reg16(ppu, 0x1C, 0x0000);
    reg16(ppu, 0x1D, 0x0000);
    reg16(ppu, 0x1E, 0x0100);
    // Character 1 all colour 5; the whole map is character 1.
    for (int i = 0; i < 128 * 128; ++i) ppu->mem.vram[i] = uint16_t((ppu->mem.vram[i] & 0xFF00) | 1);
    for (int i = 0; i < 64; ++i) ppu->mem.vram[64 + i] = uint16_t((ppu->mem.vram[64 + i] & 0x00FF) | (5 << 8));
    colour(ppu, 5, rgb(31, 0, 0));
    colour(ppu, 0, rgb(0, 0, 31));
    reg(ppu, 0x2C, 0x01);
    reg(ppu, 0x00, 0x0F);
    // Scroll the plane 16 pixels right: screen x 0-15 see plane x -16..-1.
    reg16(ppu, 0x0D, uint16_t(-16 & 0x1FFF));
    reg(ppu, 0x1A, 0x80);
    Frame f = draw(ppu, 0);
    EXPECT_EQ(f.at(8, 10), out_colour(0, 0, 31)) << "left of the plane: transparent";
    EXPECT_EQ(f.at(20, 10), out_colour(31, 0, 0));
    reg(ppu, 0x1A, 0x00);
    f = draw(ppu, 0);
    EXPECT_EQ(f.at(8, 10), out_colour(31, 0, 0)) << "repeat: the plane wraps";
}

// Random mode 7 planes aimed at the edges of the 1024x1024 plane: steps
// from none to the largest (both signs), positions that enter or leave the
// plane part way along a line, a transparent or character-0 outside,
// flips, mosaic on either layer, EXTBG and extra columns. The fast renderer
// finds the columns inside the plane up front, so every line must still
// show the per-pixel renderer's pixels.
TEST_F(PpuRender, RandomMode7PlaneEdgesDrawTheSame) {
    static const int16_t kSteps[] = {0, 1, -1, 37, -37, 255, 256, -256, 300, -300, 0x7FFF, -0x8000};
    for (uint32_t seed = 1; seed <= 120; ++seed) {
        std::mt19937 rng(seed * 104729u);
        auto byte = [&] { return uint8_t(rng()); };
        auto step = [&]() -> uint16_t {
            return uint16_t(rng() % 3 == 0 ? kSteps[rng() % 12] : int16_t(int(rng() % 1025) - 512));
        };
        ppu_reset(ppu);
        for (auto& w : ppu->mem.vram) w = uint16_t(rng());
        for (auto& w : ppu->mem.cgram) w = uint16_t(rng());
        for (auto& w : ppu->mem.oam) w = uint16_t(rng());
        reg(ppu, 0x00, 0x0F);
        reg(ppu, 0x05, 0x07);
        reg(ppu, 0x06, seed % 4 == 0 ? uint8_t((byte() & 0xF0) | (byte() & 3)) : 0);
        reg(ppu, 0x1A, uint8_t(((seed & 3) << 6) | (byte() & 3)));
        reg16(ppu, 0x1B, step());
        reg16(ppu, 0x1C, step());
        reg16(ppu, 0x1D, step());
        reg16(ppu, 0x1E, step());
        // Centre and scroll near the plane's edges as often as anywhere.
        auto place = [&]() -> uint16_t {
            static const int kNear[] = {0, 1023, 1024, -1, 512};
            const int v = rng() % 2 ? kNear[rng() % 5] + int(rng() % 17) - 8 : int(rng() % 0x2000) - 0x1000;
            return uint16_t(v & 0x1FFF);
        };
        reg16(ppu, 0x1F, place());
        reg16(ppu, 0x20, place());
        reg16(ppu, 0x0D, place());
        reg16(ppu, 0x0E, place());
        reg(ppu, 0x33, seed % 3 == 0 ? 0x40 : 0x00);
        reg(ppu, 0x2C, 0x03);
        reg(ppu, 0x2D, 0x00);
        Frame pixel, fast;
        draw_both(ppu, &pixel, &fast);
        int x = 0, y = 0;
        EXPECT_EQ(count_differences(pixel, fast, &x, &y), 0)
            << "seed " << seed << " first at " << x << "," << y << ": " << std::hex << pixel.at(x, y) << " vs "
            << fast.at(x, y);
        // Modes 4-7 draw the same beside the 256 columns too.
        ppu_set_widescreen_limit(ppu, 64);
        ppu_set_widescreen_margins(ppu, int32_t(rng() % 65), int32_t(rng() % 65), 0);
        draw_both(ppu, &pixel, &fast);
        EXPECT_EQ(count_differences(pixel, fast, &x, &y), 0) << "widescreen seed " << seed << " first at " << x << ","
                                                             << y;
        ppu_set_widescreen_limit(ppu, 0);
    }
}

// BG1 whose tilemap column c shows character 1 + (c & 7): character 1 is a
// left-to-right ramp of colours 1-8, characters 2-8 are solid colours 9-15.
void column_scene(Ppu* ppu, int mode, int bpp) {
    reg(ppu, 0x05, uint8_t(mode));
    reg(ppu, 0x07, 0x40);
    reg(ppu, 0x0B, 0x01);
    character(ppu, 0x1000, bpp, 1, [](int x, int) { return 1 + x; });
    for (int k = 2; k <= 8; ++k) character(ppu, 0x1000, bpp, k, [k](int, int) { return 7 + k; });
    for (int i = 0; i < 1024; ++i) ppu->mem.vram[0x4000 + i] = uint16_t(1 + (i & 7));
    for (int c = 1; c < 16; ++c) colour(ppu, uint8_t(c), rgb(2 * c, 31 - 2 * c, c));
    reg(ppu, 0x2C, 0x01);
    reg(ppu, 0x00, 0x0F);
}

uint32_t shown(int c) { return full_colour(2 * c, 31 - 2 * c, c); }

TEST_F(PpuRender, MosaicRepeatsTheBlocksTopLeftPixel) {
    for (uint32_t flags : {0u, kPpuRenderFast}) {
        ppu_reset(ppu);
        column_scene(ppu, 1, 4);
        // Rows differ too: row y of character 1 is shifted by the row.
        character(ppu, 0x1000, 4, 1, [](int x, int y) { return 1 + ((x + y) & 7); });
        reg(ppu, 0x06, 0x31);  // size 3 (4x4 blocks) on BG1
        Frame f = draw(ppu, flags);
        // Line 1 is the first of its block (counted from line 1): BG row 1.
        for (int x = 0; x < 4; ++x) EXPECT_EQ(f.at(x, 0), shown(1 + 1)) << x;
        EXPECT_EQ(f.at(4, 0), shown(1 + 5));
        for (int row = 0; row < 4; ++row) EXPECT_EQ(f.at(1, row), shown(2)) << row;
        EXPECT_EQ(f.at(0, 4), shown(1 + 5)) << "line 5 starts a block: BG row 5";
    }
}

TEST_F(PpuRender, OffsetPerTileShiftsFromTheSecondScreenTile) {
    for (uint32_t flags : {0u, kPpuRenderFast}) {
        ppu_reset(ppu);
        column_scene(ppu, 2, 4);
        reg(ppu, 0x09, 0x48);  // BG3 map $4800 holds the offsets
        for (int i = 0; i < 1024; ++i) ppu->mem.vram[0x4800 + i] = 0;
        ppu->mem.vram[0x4800 + 0] = 0x2000 | 16;       // tile 1: H offset 16, BG1 only
        ppu->mem.vram[0x4800 + 32 + 2] = 0x2000 | 8;   // tile 3: V offset 8 (row 1 word)
        ppu->mem.vram[0x4800 + 1] = 0x4000 | 40;       // tile 2: BG2 only, BG1 unchanged
        Frame f = draw(ppu, flags);
        EXPECT_EQ(f.at(3, 10), shown(4)) << "tile 0 never offset: ramp pixel 3";
        EXPECT_EQ(f.at(9, 10), shown(7 + 4)) << "tile 1 shows tilemap column 3 (character 4)";
        EXPECT_EQ(f.at(17, 10), shown(7 + 3)) << "tile 2 unchanged: column 2";
        EXPECT_EQ(f.at(24, 10), shown(7 + 4)) << "tile 3 scrolled vertically, same column";
    }
}

// Mode 4 has one offset word per tile: bit 15 makes it a vertical offset.
TEST_F(PpuRender, Mode4OffsetWordIsHorizontalOrVerticalByBit15) {
    ppu_reset(ppu);
    column_scene(ppu, 4, 8);
    // Tilemap row 1, column 2 shows character 6 instead of 3.
    ppu->mem.vram[0x4000 + 32 + 2] = 6;
    reg(ppu, 0x09, 0x48);
    for (int i = 0; i < 1024; ++i) ppu->mem.vram[0x4800 + i] = 0;
    ppu->mem.vram[0x4800 + 0] = 0x2000 | 16;           // tile 1: H offset 16
    ppu->mem.vram[0x4800 + 1] = 0x8000 | 0x2000 | 8;   // tile 2: V offset 8
    Frame f = draw(ppu, 0);
    EXPECT_EQ(f.at(3, 2), shown(4)) << "tile 0 is never offset";
    EXPECT_EQ(f.at(9, 2), shown(7 + 4)) << "tile 1 shows column 3";
    EXPECT_EQ(f.at(17, 2), shown(7 + 6)) << "tile 2 shows row 1 of its column";
    EXPECT_EQ(f.at(25, 2), shown(7 + 4)) << "tile 3 unchanged";
}

TEST_F(PpuRender, Mode5ShowsTheOddHalfPixelsOf16WideTiles) {
    ppu_reset(ppu);
    column_scene(ppu, 5, 4);
    Frame f = draw(ppu, kPpuRenderFast);
    // Tile 0 is 16 half-pixels: characters 1 and 2; screen x shows half-pixel 2x+1.
    EXPECT_EQ(f.at(0, 10), shown(2));
    EXPECT_EQ(f.at(3, 10), shown(8));
    EXPECT_EQ(f.at(4, 10), shown(7 + 2)) << "second character of the tile";
    EXPECT_EQ(f.at(8, 10), shown(7 + 2)) << "tilemap column 1 (character 2) starts at x 8";
    EXPECT_EQ(f.at(12, 10), shown(7 + 3)) << "its second character is character 3";
}

// A hires line: screen pixel x shows half-pixel 2x + 1 on the main screen
// and 2x on the sub screen (seen here through colour math on a black
// backdrop), and under mosaic both see the even half-pixel of the block's
// first column. Tiles are 16 half-pixels wide, some flipped, with fine
// scrolls that start the line inside a character.
TEST_F(PpuRender, HiresScreensSeeTheirOwnHalfPixels) {
    auto pixel = [](int k, int x) { return (k * 5 + x) % 16; };  // 0 is transparent
    auto map = [](int t) { return uint16_t((t * 2 % 30) | (t % 3 == 0 ? 0x4000 : 0) | ((t % 4) << 10)); };
    struct Case {
        bool main;
        int hofs;
        int mosaic;  // block size - 1, 0 for none
    } cases[] = {
        {true, 0, 0}, {false, 0, 0}, {true, 3, 0}, {false, 5, 0}, {true, 6, 3}, {false, 6, 3}, {false, 1, 2},
    };
    for (const Case& c : cases) {
        for (uint32_t flags : {0u, kPpuRenderFast}) {
            ppu_reset(ppu);
            reg(ppu, 0x00, 0x0F);
            reg(ppu, 0x05, 0x05);
            reg(ppu, 0x07, 0x40);
            reg(ppu, 0x0B, 0x00);
            for (int k = 0; k < 32; ++k) character(ppu, 0, 4, k, [&](int x, int) { return pixel(k, x); });
            for (int i = 0; i < 1024; ++i) ppu->mem.vram[0x4000 + i] = map(i & 31);
            for (int i = 0; i < 128; ++i) colour(ppu, uint8_t(i), i ? rgb(i & 31, (i >> 5) * 8, 0) : 0);
            reg(ppu, 0x0D, uint8_t(c.hofs));
            reg(ppu, 0x0D, 0);
            reg(ppu, 0x06, uint8_t(c.mosaic ? (c.mosaic << 4) | 1 : 0));
            reg(ppu, 0x2C, c.main ? 0x01 : 0x00);
            reg(ppu, 0x2D, c.main ? 0x00 : 0x01);
            reg(ppu, 0x30, c.main ? 0x00 : 0x02);
            reg(ppu, 0x31, c.main ? 0x00 : 0x20);
            Frame f = draw(ppu, flags);
            int wrong = 0;
            for (int x = 0; x < 256 && wrong < 3; ++x) {
                const int sx = c.mosaic ? x - x % (c.mosaic + 1) : x;
                const int half = (2 * (sx + c.hofs) + (c.main && !c.mosaic ? 1 : 0)) & 0x7FF;
                const uint16_t word = map((half >> 4) & 31);
                int column = half & 15;
                if (word & 0x4000) column = 15 - column;
                const int p = pixel((word & 0x3FF) + (column >> 3), column & 7);
                const int index = p ? ((word >> 10) & 7) * 16 + p : 0;
                const uint32_t want = index ? out_colour(index & 31, (index >> 5) * 8, 0) : 0;
                if (f.at(x, 40) != want) {
                    ++wrong;
                    ADD_FAILURE() << (c.main ? "main" : "sub") << " hofs " << c.hofs << " mosaic " << c.mosaic
                                  << " flags " << flags << ": x " << x << " half-pixel " << half;
                }
            }
        }
    }
}

TEST_F(PpuRender, Mode5InterlaceDrawsTheFieldsLines) {
    ppu_reset(ppu);
    column_scene(ppu, 5, 4);
    character(ppu, 0x1000, 4, 1, [](int, int y) { return 1 + y; });
    character(ppu, 0x1000, 4, 2, [](int, int y) { return 1 + y; });
    reg(ppu, 0x33, 0x01);
    ppu_run_line(ppu, 0);
    ppu->odd_field = 1;
    Frame odd = draw(ppu, 0, false);
    ppu->odd_field = 0;
    Frame even = draw(ppu, 0, false);
    // Line 1: BG line 2 (odd field) or 3 (even field).
    EXPECT_EQ(odd.at(0, 0), shown(1 + 2));
    EXPECT_EQ(even.at(0, 0), shown(1 + 3));
}

TEST_F(PpuRender, Mode7DirectColourAndExtbgPriority) {
    ppu_reset(ppu);
    reg(ppu, 0x05, 0x07);
    reg16(ppu, 0x1B, 0x0100);
    reg16(ppu, 0x1E, 0x0100);
    for (int i = 0; i < 128 * 128; ++i) ppu->mem.vram[i] = uint16_t(ppu->mem.vram[i] & 0xFF00);  // all char 0
    for (int p = 0; p < 64; ++p) ppu->mem.vram[p] = uint16_t(((p < 32 ? 0xC7 : 0x47) << 8));
    reg(ppu, 0x2C, 0x01);
    reg(ppu, 0x30, 0x01);
    reg(ppu, 0x00, 0x0F);
    Frame f = draw(ppu, 0);
    // Row 1 of the plane (line 1): pixel $C7: red 7 << 2, blue 3 << 3.
    EXPECT_EQ(f.at(0, 0), full_colour(7 << 2, 0, 3 << 3));
    // EXTBG: BG2 takes bits 0-6 and bit 7 as its priority; the high pixel
    // lies in front of priority-1 sprites, the low one behind BG1.
    reg(ppu, 0x30, 0x00);
    reg(ppu, 0x33, 0x40);
    reg(ppu, 0x2C, 0x02);
    colour(ppu, 0x47, rgb(0, 31, 0));
    f = draw(ppu, 0);
    EXPECT_EQ(f.at(0, 0), full_colour(0, 31, 0)) << "$C7 on BG2 is colour $47";
}

// 16x16 tiles and their flips, through the tile-row path (mode 1) and the
// pixel-at-a-time path that offset-per-tile takes (mode 2, no offsets).
TEST_F(PpuRender, SixteenPixelTilesAndFlipsPickTheRightQuarter) {
    struct Case {
        uint16_t flips;             // tilemap bits 14-15
        int top_left, top_right, bottom_left, bottom_right;  // colours seen
    } cases[] = {
        {0x0000, 1, 2, 3, 4}, {0x4000, 2, 1, 4, 3}, {0x8000, 3, 4, 1, 2}, {0xC000, 4, 3, 2, 1},
    };
    for (int mode : {1, 2}) {
        for (const Case& c : cases) {
            ppu_reset(ppu);
            reg(ppu, 0x05, uint8_t(mode | 0x10));
            reg(ppu, 0x07, 0x40);
            reg(ppu, 0x09, 0x48);
            reg(ppu, 0x0B, 0x01);
            const int chars[4] = {4, 5, 20, 21};  // tile 4: 4, 5 / 20, 21
            for (int q = 0; q < 4; ++q) {
                // A one-pixel marker in each character's top-left corner shows
                // its own mirroring too.
                character(ppu, 0x1000, 4, chars[q], [q](int x, int y) { return x == 0 && y == 0 ? 9 : 1 + q; });
            }
            for (int i = 0; i < 1024; ++i) {
                ppu->mem.vram[0x4000 + i] = uint16_t(4 | c.flips);
                ppu->mem.vram[0x4800 + i] = 0;
            }
            for (int k = 1; k <= 9; ++k) colour(ppu, uint8_t(k), rgb(3 * k, 31 - 3 * k, k));
            reg(ppu, 0x2C, 0x01);
            reg(ppu, 0x00, 0x0F);
            // V scroll -1 so that line 1 is BG row 0.
            reg(ppu, 0x0E, 0xFF);
            reg(ppu, 0x0E, 0x03);
            for (uint32_t flags : {0u, kPpuRenderFast}) {
                Frame f = draw(ppu, flags);
                auto seen = [&](int x, int y) { return f.at(x, y); };
                auto want = [](int k) { return full_colour(3 * k, 31 - 3 * k, k); };
                EXPECT_EQ(seen(3, 3), want(c.top_left)) << mode << " " << c.flips;
                EXPECT_EQ(seen(12, 3), want(c.top_right)) << mode << " " << c.flips;
                EXPECT_EQ(seen(3, 12), want(c.bottom_left)) << mode << " " << c.flips;
                EXPECT_EQ(seen(12, 12), want(c.bottom_right)) << mode << " " << c.flips;
                int mx = (c.flips & 0x4000) ? 15 : 0, my = (c.flips & 0x8000) ? 15 : 0;
                EXPECT_EQ(seen(mx, my), want(9)) << "corner marker " << mode << " " << c.flips;
            }
        }
    }
}

// Tilemap sizes: the second 32-tile screen of a 64-wide or 64-tall map is
// the next 1 KiB block (the fourth one for 64x64).
TEST_F(PpuRender, TilemapSizesAddressTheirScreens) {
    struct Case {
        uint8_t size;   // BG1SC bits 0-1
        int hofs, vofs;
        int block;      // 1 KiB block expected at screen (0, 1) with these scrolls
    } cases[] = {
        {0, 256, 0, 0}, {1, 256, 0, 1}, {2, 256, 0, 0}, {2, 0, 256, 1},
        {3, 256, 0, 1}, {3, 0, 256, 2}, {3, 256, 256, 3}, {1, 512, 0, 0},
    };
    for (const Case& c : cases) {
        ppu_reset(ppu);
        reg(ppu, 0x05, 0x01);
        reg(ppu, 0x07, uint8_t(0x40 | c.size));
        reg(ppu, 0x0B, 0x01);
        for (int b = 0; b < 4; ++b) {
            character(ppu, 0x1000, 4, 1 + b, [b](int, int) { return 1 + b; });
            for (int i = 0; i < 1024; ++i) ppu->mem.vram[0x4000 + b * 0x400 + i] = uint16_t(1 + b);
            colour(ppu, uint8_t(1 + b), rgb(8 * b, 31, 31 - 8 * b));
        }
        reg(ppu, 0x2C, 0x01);
        reg(ppu, 0x00, 0x0F);
        reg(ppu, 0x0D, uint8_t(c.hofs));
        reg(ppu, 0x0D, uint8_t(c.hofs >> 8));
        reg(ppu, 0x0E, uint8_t(c.vofs - 1));
        reg(ppu, 0x0E, uint8_t((c.vofs - 1) >> 8));
        Frame pixel, fast;
        draw_both(ppu, &pixel, &fast);
        EXPECT_EQ(pixel.at(0, 0), full_colour(8 * c.block, 31, 31 - 8 * c.block))
            << int(c.size) << " " << c.hofs << " " << c.vofs;
        EXPECT_EQ(count_differences(pixel, fast), 0);
    }
}

// Window logic: window 1 covers 10-20, window 2 15-30; BG1 is hidden
// where the combined window holds. Columns probed: 12 (W1 only), 17 (both),
// 25 (W2 only), 40 (neither).
TEST_F(PpuRender, WindowLogicAndInversion) {
    struct Case {
        uint8_t select;  // BG1's W12SEL nibble
        uint8_t logic;   // BG1's WBGLOG bits
        bool hidden[4];
    } cases[] = {
        {0x02, 0, {true, true, false, false}},   // W1 alone
        {0x03, 0, {false, false, true, true}},   // W1 inverted
        {0x08, 0, {false, true, true, false}},   // W2 alone
        {0x0A, 0, {true, true, true, false}},    // OR
        {0x0A, 1, {false, true, false, false}},  // AND
        {0x0A, 2, {true, false, true, false}},   // XOR
        {0x0A, 3, {false, true, false, true}},   // XNOR
        {0x0B, 1, {false, false, true, false}},  // (not W1) AND W2
        {0x00, 0, {false, false, false, false}}, // no window enabled
    };
    const int probes[4] = {12, 17, 25, 40};
    for (const Case& c : cases) {
        for (uint32_t flags : {0u, kPpuRenderFast}) {
            ppu_reset(ppu);
            two_layers(ppu, 1, 0, 0);
            reg(ppu, 0x2C, 0x01);
            reg(ppu, 0x2E, 0x01);
            reg(ppu, 0x23, c.select);
            reg(ppu, 0x2A, c.logic);
            reg(ppu, 0x26, 10);
            reg(ppu, 0x27, 20);
            reg(ppu, 0x28, 15);
            reg(ppu, 0x29, 30);
            Frame f = draw(ppu, flags);
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(f.at(probes[i], 50), c.hidden[i] ? 0u : out_colour(31, 0, 0))
                    << "select " << int(c.select) << " logic " << int(c.logic) << " x " << probes[i];
            }
        }
    }
}

// Clip to black and math prevention by the colour window (10-20):
// BG1 red 16 plus fixed green 8.
TEST_F(PpuRender, ColourWindowClipAndPrevention) {
    struct Case {
        uint8_t cgwsel;
        uint32_t inside, outside;
    } cases[] = {
        {0x00, out_colour(16, 8, 0), out_colour(16, 8, 0)},
        {0x40, out_colour(16, 8, 0), out_colour(0, 8, 0)},   // clip outside
        {0x80, out_colour(0, 8, 0), out_colour(16, 8, 0)},   // clip inside
        {0xC0, out_colour(0, 8, 0), out_colour(0, 8, 0)},    // clip always
        {0x10, out_colour(16, 8, 0), out_colour(16, 0, 0)},  // math only inside
        {0x20, out_colour(16, 0, 0), out_colour(16, 8, 0)},  // math only outside
        {0x30, out_colour(16, 0, 0), out_colour(16, 0, 0)},  // never
    };
    for (const Case& c : cases) {
        for (uint32_t flags : {0u, kPpuRenderFast}) {
            ppu_reset(ppu);
            two_layers(ppu, 1, 0, 0);
            colour(ppu, 1, rgb(16, 0, 0));
            reg(ppu, 0x2C, 0x01);
            reg(ppu, 0x25, 0x20);  // colour window: W1
            reg(ppu, 0x26, 10);
            reg(ppu, 0x27, 20);
            reg(ppu, 0x30, c.cgwsel);
            reg(ppu, 0x31, 0x01);
            reg(ppu, 0x32, 0x40 | 8);
            Frame f = draw(ppu, flags);
            EXPECT_EQ(f.at(15, 50), c.inside) << std::hex << int(c.cgwsel) << " flags " << flags;
            EXPECT_EQ(f.at(40, 50), c.outside) << std::hex << int(c.cgwsel) << " flags " << flags;
        }
    }
}

// Golden pictures of small scenes, both renderers where the mode allows.
// Each layer covers its own band of the screen in its own colours (BG1
// red rings, BG2 green stripes, BG3 blue diagonals, BG4 yellow dots) so
// that overlaps show the mode's layer order.
void checker_scene(Ppu* ppu, int mode) {
    const int bpp[4][4] = {{2, 2, 2, 2}, {4, 4, 2, 0}, {4, 4, 0, 0}, {8, 4, 0, 0}};
    reg(ppu, 0x05, uint8_t(mode));
    reg(ppu, 0x0B, 0x21);  // BG1 chars $1000, BG2 $2000
    reg(ppu, 0x0C, 0x33);  // BG3, BG4 $3000
    const uint16_t bases[4] = {0x1000, 0x2000, 0x3000, 0x3000};
    const int region = mode == 0 ? 32 : 0;
    for (int n = 0; n < 4; ++n) {
        if (!bpp[mode][n]) continue;
        int b = bpp[mode][n];
        int ch = 1 + n;  // BG3 and BG4 share a character base: distinct numbers
        switch (n) {
        case 0:
            character(ppu, bases[n], b, ch, [](int x, int y) {
                int dx = 2 * x - 7, dy = 2 * y - 7, d = dx * dx + dy * dy;
                return d < 20 ? 1 : (d < 50 ? 2 : 0);
            });
            break;
        case 1: character(ppu, bases[n], b, ch, [](int x, int) { return x < 4 ? 1 : 2; }); break;
        case 2: character(ppu, bases[n], b, ch, [](int x, int y) { return ((x + y) & 7) < 3 ? 1 : 0; }); break;
        default: character(ppu, bases[n], b, ch, [](int x, int y) { return (x & 3) < 2 && (y & 3) < 2 ? 3 : 0; }); break;
        }
        uint16_t map = uint16_t(0x4000 + n * 0x400);
        reg(ppu, uint8_t(0x07 + n), uint8_t(map >> 8));
        for (int i = 0; i < 1024; ++i) {
            int tx = i & 31, ty = i >> 5;
            bool present = n == 0 ? tx < 12 : n == 1 ? (tx >= 8 && tx < 22) : n == 2 ? tx >= 16 : ty >= 18;
            uint16_t high = uint16_t((ty >= 14) ? 0x2000 : 0);  // lower half: tile priority set
            ppu->mem.vram[map + i] = present ? uint16_t(ch | high | (n << 10)) : 0;
        }
    }
    // Layer n uses palette n (mode 0 adds each layer's 32-colour region).
    const uint16_t shades[4][3] = {{rgb(31, 4, 4), rgb(18, 0, 0), 0},
                                   {rgb(4, 28, 4), rgb(0, 16, 0), 0},
                                   {rgb(6, 10, 31), 0, 0},
                                   {0, 0, rgb(31, 28, 0)}};
    for (int n = 0; n < 4; ++n) {
        if (!bpp[mode][n]) continue;
        int base = region * n + (bpp[mode][n] == 8 ? 0 : n * (bpp[mode][n] == 2 ? 4 : 16));
        for (int c = 0; c < 3; ++c) colour(ppu, uint8_t(base + 1 + c), shades[n][c]);
    }
    colour(ppu, 0, rgb(4, 4, 8));
    // Sprites: white-framed 16x16 squares in palette 0 down a diagonal, with
    // priorities 0-3 from left to right.
    reg(ppu, 0x01, 0x03);
    for (int k : {0, 1, 16, 17}) {
        character(ppu, 0x6000, 4, k, [k](int x, int y) {
            bool edge = (k == 0 || k == 1) ? y == 0 : y == 7;
            edge = edge || ((k == 0 || k == 16) ? x == 0 : x == 7);
            return edge ? 15 : 4;
        });
    }
    colour(ppu, 128 + 15, rgb(31, 31, 31));
    colour(ppu, 128 + 4, rgb(24, 8, 28));
    for (int n = 0; n < 128; ++n) oam_sprite(ppu, n, 0, 240, 0, 0, false);
    for (int n = 0; n < 8; ++n) oam_sprite(ppu, n, 8 + n * 30, 16 + n * 24, 0, (n / 2) << 4, true);
    reg(ppu, 0x2C, 0x1F);
    reg(ppu, 0x2D, 0x04);
    // BG1 hidden between x 40 and 60.
    reg(ppu, 0x23, 0x02);
    reg(ppu, 0x26, 40);
    reg(ppu, 0x27, 60);
    reg(ppu, 0x2E, 0x01);
    // Half-add of the sub screen (BG3) onto BG2 and the backdrop.
    reg(ppu, 0x30, 0x02);
    reg(ppu, 0x31, 0x62);
    reg(ppu, 0x00, 0x0F);
}

struct GoldenCase {
    const char* name;
    int mode;
};

// Each picture: BG1 rings in columns 0-95, BG2 stripes in 64-175, BG3
// diagonals from 128 (modes 0 and 1), BG4 dots in the bottom rows (mode 0);
// tiles of the lower half have their priority bit set; eight framed 16x16
// sprites down a diagonal with priorities 0-3 in pairs; BG1 cut out between
// x 40 and 60 by window 1; BG2 and the backdrop half-blended with BG3 on
// the sub screen.
TEST_F(PpuRender, GoldenPicturesOfModes0To3) {
    const GoldenCase cases[] = {{"ppu_mode0", 0}, {"ppu_mode1", 1}, {"ppu_mode2", 2}, {"ppu_mode3", 3}};
    for (const GoldenCase& c : cases) {
        ppu_reset(ppu);
        checker_scene(ppu, c.mode);
        Frame pixel, fast;
        draw_both(ppu, &pixel, &fast);
        EXPECT_EQ(compare_golden(c.name, pixel), "") << c.name;
        EXPECT_EQ(count_differences(pixel, fast), 0) << c.name;
    }
}

// The mode 1 scene with 64 extra columns each side in the fast renderer:
// BG1 rings and BG2 stripes repeat into the extra columns (the 32-tile
// maps wrap), BG3's diagonals stop at the edges of the 256, the backdrop
// and its colour math fill the whole width.
TEST_F(PpuRender, GoldenMode1WidescreenFast) {
    ppu_reset(ppu);
    checker_scene(ppu, 1);
    ppu_set_widescreen_extra(ppu, 64);
    Frame f = draw(ppu, kPpuRenderFast);
    EXPECT_EQ(compare_golden("ppu_mode1_wide_fast", f), "");
}

// A mode 7 checkerboard (orange and framed blue squares) rotated by 30
// degrees and shown at 3/4 of its size, with 64 extra columns each side: the plane
// runs on unbroken across the edges of the 256 columns.
TEST_F(PpuRender, GoldenMode7RotatedWithWidescreen) {
    ppu_reset(ppu);
    ppu_set_widescreen_extra(ppu, 64);
    reg(ppu, 0x05, 0x07);
    // A checkerboard of two characters; the second has a white frame.
    for (int i = 0; i < 128 * 128; ++i) {
        int tx = i & 127, ty = i >> 7;
        ppu->mem.vram[i] = uint16_t((ppu->mem.vram[i] & 0xFF00) | ((tx ^ ty) & 1));
    }
    for (int p = 0; p < 64; ++p) {
        int x = p & 7, y = p >> 3;
        ppu->mem.vram[p] = uint16_t((ppu->mem.vram[p] & 0x00FF) | (1 << 8));
        int v = (x == 0 || y == 0) ? 3 : 2;
        ppu->mem.vram[64 + p] = uint16_t((ppu->mem.vram[64 + p] & 0x00FF) | (v << 8));
    }
    colour(ppu, 1, rgb(28, 8, 4));
    colour(ppu, 2, rgb(4, 12, 28));
    colour(ppu, 3, rgb(31, 31, 31));
    // 30 degrees, scale 0.75: A = D = cos / s, B = -sin / s, C = sin / s.
    reg16(ppu, 0x1B, uint16_t(int16_t(295)));
    reg16(ppu, 0x1C, uint16_t(int16_t(-171)));
    reg16(ppu, 0x1D, uint16_t(int16_t(171)));
    reg16(ppu, 0x1E, uint16_t(int16_t(295)));
    reg16(ppu, 0x1F, 128);
    reg16(ppu, 0x20, 112);
    reg16(ppu, 0x0D, 40);
    reg16(ppu, 0x0E, 20);
    reg(ppu, 0x2C, 0x01);
    reg(ppu, 0x00, 0x0F);
    Frame f = draw(ppu, 0);
    EXPECT_EQ(compare_golden("ppu_mode7_wide", f), "");
    // Continuity: the 64 columns left of the picture are what the console
    // shows in its first 64 columns with the plane scrolled 64 pixels left.
    ppu_set_widescreen_extra(ppu, 0);
    reg16(ppu, 0x0D, uint16_t((40 - 64) & 0x1FFF));
    Frame narrow = draw(ppu, 0);
    for (int row = 0; row < 224; row += 37) {
        for (int x = 0; x < 64; ++x) ASSERT_EQ(f.at(x, row), narrow.at(x, row)) << x << "," << row;
    }
}

}  // namespace
