// Frame blending: the per-byte average against a plain reference over
// every pair of byte values, the push/repeat protocol, size changes, and
// rows whose pitch leaves padding that must stay untouched.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/frame_blend.h"

namespace {

// The reference: each of the four bytes averaged on its own, rounded down.
uint32_t reference_blend(uint32_t a, uint32_t b) {
    uint32_t r = 0;
    for (int s = 0; s < 32; s += 8) r |= ((((a >> s) & 0xFF) + ((b >> s) & 0xFF)) / 2) << s;
    return r;
}

struct Picture {
    int width, height, pitch;  // pitch in bytes
    std::vector<uint32_t> words;
    Picture(int w, int h, int pad_pixels, uint32_t fill) : width(w), height(h), pitch((w + pad_pixels) * 4) {
        words.assign((size_t)(w + pad_pixels) * h, 0xDEADBEEFu);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) at(x, y) = fill ^ (uint32_t)(x * 0x010203 + y * 0x030201);
    }
    uint32_t& at(int x, int y) { return words[(size_t)y * (pitch / 4) + x]; }
    uint32_t* data() { return words.data(); }
};

struct HistoryDeleter {
    void operator()(FrameBlendHistory* h) const { frame_blend_destroy(h); }
};
using History = std::unique_ptr<FrameBlendHistory, HistoryDeleter>;

}  // namespace

TEST(FrameBlend, EveryBytePairAveragesWithoutCarry) {
    // Every pair of byte values, in each of the four byte lanes, through the
    // row code (odd width, so both the wide and the tail paths run).
    const int width = 257;
    History h(frame_blend_create());
    ASSERT_TRUE(h);
    for (int lane = 0; lane < 4; ++lane) {
        for (int a = 0; a < 256; ++a) {
            std::vector<uint32_t> first(width), second(width);
            for (int b = 0; b < width; ++b) {
                uint32_t other = 0xA5u * (uint32_t)(b + 1);  // noise in the other lanes
                first[b] = ((uint32_t)a << (lane * 8)) | (other & ~(0xFFu << (lane * 8)));
                second[b] = ((uint32_t)(b & 0xFF) << (lane * 8)) | ((other * 7) & ~(0xFFu << (lane * 8)));
            }
            frame_blend_reset(h.get());
            std::vector<uint32_t> want(width);
            for (int x = 0; x < width; ++x) want[x] = reference_blend(second[x], first[x]);
            EXPECT_FALSE(frame_blend_push(h.get(), first.data(), width, 1, width * 4));
            std::vector<uint32_t> shown = second;
            ASSERT_TRUE(frame_blend_push(h.get(), shown.data(), width, 1, width * 4));
            ASSERT_EQ(shown, want) << "lane " << lane << " a " << a;
        }
    }
    EXPECT_EQ(frame_blend_pixel(0xFF000000u, 0x01000001u), 0x80000000u);
}

TEST(FrameBlend, PushRepeatAndSizeChanges) {
    History h(frame_blend_create());
    Picture f1(7, 3, 0, 0x10203040), f2(7, 3, 0, 0x90A0B0C0);
    // Repeat with no history yet: nothing changes.
    Picture r0 = f1;
    EXPECT_FALSE(frame_blend_repeat(h.get(), r0.data(), 7, 3, r0.pitch));
    EXPECT_EQ(r0.words, f1.words);
    // First push keeps the picture.
    Picture p1 = f1;
    EXPECT_FALSE(frame_blend_push(h.get(), p1.data(), 7, 3, p1.pitch));
    EXPECT_EQ(p1.words, f1.words);
    // Shown again, the first frame stays as its first present showed it.
    Picture p1again = f1;
    EXPECT_FALSE(frame_blend_repeat(h.get(), p1again.data(), 7, 3, p1again.pitch));
    EXPECT_EQ(p1again.words, f1.words);
    // Second push blends; the history takes the unblended picture.
    Picture p2 = f2;
    EXPECT_TRUE(frame_blend_push(h.get(), p2.data(), 7, 3, p2.pitch));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(p2.at(x, y), reference_blend(f2.at(x, y), f1.at(x, y)));
    // The same game frame shown again looks the same as its first present
    // (blended with f1 again, not with itself).
    Picture again = f2;
    EXPECT_TRUE(frame_blend_repeat(h.get(), again.data(), 7, 3, again.pitch));
    EXPECT_EQ(again.words, p2.words);
    // The next push blends with f2 (the history), not with f1 or the blend.
    Picture p3 = f1;
    EXPECT_TRUE(frame_blend_push(h.get(), p3.data(), 7, 3, p3.pitch));
    EXPECT_EQ(p3.at(3, 1), reference_blend(f1.at(3, 1), f2.at(3, 1)));

    // A new size starts over without blending, then blends at that size.
    Picture big1(800, 224, 0, 0x00FF00FF), big2(800, 224, 0, 0xFF00FF00);
    Picture b1 = big1;
    EXPECT_FALSE(frame_blend_push(h.get(), b1.data(), 800, 224, b1.pitch));
    EXPECT_EQ(b1.words, big1.words);
    EXPECT_TRUE(frame_blend_push(h.get(), big2.data(), 800, 224, big2.pitch));
    // A repeat at another size adopts it and empties the history.
    Picture small = f1;
    EXPECT_FALSE(frame_blend_repeat(h.get(), small.data(), 7, 3, small.pitch));
    EXPECT_EQ(small.words, f1.words);
    EXPECT_FALSE(frame_blend_repeat(h.get(), small.data(), 7, 3, small.pitch));
    // Reset: the next push is a first frame again.
    EXPECT_FALSE(frame_blend_push(h.get(), small.data(), 7, 3, small.pitch));
    frame_blend_reset(h.get());
    EXPECT_FALSE(frame_blend_push(h.get(), small.data(), 7, 3, small.pitch));
}

TEST(FrameBlend, PitchPaddingIsUntouched) {
    History h(frame_blend_create());
    Picture a(5, 4, 3, 0x11223344), b(5, 4, 3, 0xCCBBAA99);
    ASSERT_FALSE(frame_blend_push(h.get(), a.data(), 5, 4, a.pitch));
    ASSERT_TRUE(frame_blend_push(h.get(), b.data(), 5, 4, b.pitch));
    ASSERT_TRUE(frame_blend_repeat(h.get(), b.data(), 5, 4, b.pitch));
    for (int y = 0; y < 4; ++y)
        for (int x = 5; x < 8; ++x) EXPECT_EQ(b.at(x, y), 0xDEADBEEFu) << x << "," << y;
}

TEST(FrameBlend, BadArgumentsDoNothing) {
    History h(frame_blend_create());
    uint32_t px[4] = {1, 2, 3, 4};
    EXPECT_FALSE(frame_blend_push(nullptr, px, 2, 2, 8));
    EXPECT_FALSE(frame_blend_push(h.get(), nullptr, 2, 2, 8));
    EXPECT_FALSE(frame_blend_push(h.get(), px, 0, 2, 8));
    EXPECT_FALSE(frame_blend_push(h.get(), px, 2, 0, 8));
    EXPECT_FALSE(frame_blend_push(h.get(), px, 2, 2, 7));
    EXPECT_FALSE(frame_blend_repeat(h.get(), px, 2, 2, 4));
    EXPECT_FALSE(h->has_history);
    // A good push after the refusals is a first frame.
    EXPECT_FALSE(frame_blend_push(h.get(), px, 2, 2, 8));
    EXPECT_TRUE(h->has_history);
    frame_blend_destroy(nullptr);
}

// Wide pictures take another store path for the history (aligned rows) than
// small ones; rows of an odd width start unaligned. Both must keep the
// protocol: blended with the frame before, repeats alike, and the history
// holding the picture as drawn.
TEST(FrameBlend, WidePicturesBlendLikeSmallOnes) {
    for (int width : {800, 801}) {
        SCOPED_TRACE(width);
        History h(frame_blend_create());
        Picture f1(width, 224, 0, 0x13579BDF), f2(width, 224, 0, 0xECA86420), f3(width, 224, 0, 0x5A5A5A5A);
        Picture p1 = f1, p2 = f2, p3 = f3;
        EXPECT_FALSE(frame_blend_push(h.get(), p1.data(), width, 224, p1.pitch));
        ASSERT_TRUE(frame_blend_push(h.get(), p2.data(), width, 224, p2.pitch));
        Picture again = f2;
        ASSERT_TRUE(frame_blend_repeat(h.get(), again.data(), width, 224, again.pitch));
        ASSERT_TRUE(frame_blend_push(h.get(), p3.data(), width, 224, p3.pitch));
        int wrong = 0;
        for (int y = 0; y < 224; ++y)
            for (int x = 0; x < width; ++x) {
                wrong += p2.at(x, y) != reference_blend(f2.at(x, y), f1.at(x, y));
                wrong += again.at(x, y) != p2.at(x, y);
                wrong += p3.at(x, y) != reference_blend(f3.at(x, y), f2.at(x, y));
            }
        EXPECT_EQ(wrong, 0);
    }
}
