// The redraw of an unchanged frame: a guest that rebuilds the same picture
// every frame (OAM and tile DMA, a CGRAM write, HDMA, a mid-frame scroll)
// must have its frames kept instead of replayed, and every single change of
// what a replay reads must bring the replay back. Each case is played twice
// from the same state, with the shortcut and without it; picture, PPU,
// state image and frame write ring must be the same frame for frame.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "console/ppu.h"
#include "console/ppu_journal.h"
#include "console/ppu_render.h"
#include "console/snes.h"
#include "console/widescreen.h"
#include "runtime/entry.h"
#include "runtime/frame_runner.h"
#include "runtime/state.h"
#include "tests/support/test_rom.h"

namespace {

constexpr int kPitchPixels = 800;
constexpr int kFramesAfter = 12;  // frames played after the change
constexpr int kChangeFrame = 6;   // the frame whose run (or draw) sees the change

const GameInfo kGame = test_support::plain_game("redraw-test");

// Eight bytes a step: the plays hash hundreds of state images.
uint64_t hash_bytes(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    uint64_t h = 1469598103934665603ull;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 1099511628211ull;
        h ^= h >> 29;
    }
    for (; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

struct Frame {
    uint64_t picture;
    uint64_t ppu;
    uint64_t state;
    std::vector<PpuRingEntry> ring;
    bool kept;
};

// When a change is made: before the frame runs (through WRAM, which the
// guest's next NMI uploads), or between the run and the draw.
enum class When { BeforeRun, BeforeDraw };

struct Case {
    const char* name;
    When when;
    std::function<void()> change;
    std::function<void()> undo;  // after the case, for the next one
    bool visible;                // the change shows in the picture
    bool settles;                // the frames after it are kept again
    bool replays = true;         // the frame of the change is replayed
};

class Redraw : public testing::Test {
protected:
    void SetUp() override {
        static bool booted = false;
        if (!booted) {
            recomp_bind_game_info(&kGame);
            std::vector<uint8_t> rom = test_support::read_rom("rt_still.sfc");
            ASSERT_FALSE(rom.empty());
            ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
            recomp_set_frame_counter(0);
            booted = true;
            buffer(0).assign(size_t(kPitchPixels) * 224, 0);
            buffer(1).assign(size_t(kPitchPixels) * 224, 0);
            for (int f = 0; f < 6; ++f) play(nullptr);
            size_t size = state_save_buffer(nullptr, 0);
            start().resize(size);
            ASSERT_EQ(state_save_buffer(start().data(), size), size);
        }
        ppu_journal_set_redraw_shortcut(true);
    }
    void TearDown() override { ppu_journal_set_redraw_shortcut(true); }

    // Two output buffers; the picture goes to the one selected.
    static std::vector<uint32_t>& buffer(int n) {
        static std::vector<uint32_t> p[2];
        return p[n];
    }
    static int& selected() {
        static int n = 0;
        return n;
    }
    static std::vector<uint32_t>& pixels() { return buffer(selected()); }
    static std::vector<uint8_t>& start() {
        static std::vector<uint8_t> s;
        return s;
    }
    static Ppu* ppu() { return recomp_console()->ppu; }
    static uint8_t* wram() { return recomp_wram(); }

    static void set_target(uint32_t flags) {
        ppu_set_output_buffer(ppu(), pixels().data(), kPitchPixels * 4, flags);
    }

    // Every play goes through the same frame numbers, and the ring keeps
    // them all: this play's writes of a frame are the ones after what the
    // plays before it left.
    static std::vector<PpuRingEntry> new_ring_entries(int32_t frame) {
        static std::map<int32_t, size_t> earlier;
        std::vector<PpuRingEntry> all(kPpuRingCapacity);
        all.resize(size_t(ppu_export_frame_writes(uint32_t(frame), all.data(), int32_t(all.size()), nullptr)));
        size_t& from = earlier[frame];
        std::vector<PpuRingEntry> fresh(all.begin() + long(from), all.end());
        from = all.size();
        return fresh;
    }

    // One frame: run, draw into a buffer that holds something else, and take
    // everything a frame leaves.
    static Frame play(const Case* c, bool change_now = false) {
        if (change_now && c->when == When::BeforeRun) c->change();
        recomp_run_frame(0);
        if (change_now && c->when == When::BeforeDraw) c->change();
        std::fill(pixels().begin(), pixels().end(), 0xDEADBEEFu);
        PpuRedrawCounts before = ppu_journal_redraw_counts();
        recomp_draw_from_journal();
        Frame f;
        f.kept = ppu_journal_redraw_counts().kept != before.kept;
        f.picture = hash_bytes(pixels().data(), pixels().size() * 4);
        f.ppu = hash_bytes(ppu(), sizeof(Ppu));
        std::vector<uint8_t> image(state_save_buffer(nullptr, 0));
        state_save_buffer(image.data(), image.size());
        f.state = hash_bytes(image.data(), image.size());
        f.ring = new_ring_entries(recomp_frame_counter());
        return f;
    }

    // The case from the start state: quiet frames, the change, quiet frames.
    std::vector<Frame> run_case(const Case& c, bool shortcut) {
        selected() = 0;
        set_target(kPpuRenderFast);
        ppu_set_layer_mask(0xFF);
        ppu_set_widescreen_extra(ppu(), 0);
        EXPECT_TRUE(state_load_buffer(start().data(), start().size()));
        // What no state holds starts the same in both plays: the ring's
        // last drawn line (stamped on later writes, so drawn under a frame
        // number no play uses) and the renderer's line buffers.
        int32_t frame = recomp_frame_counter();
        recomp_set_frame_counter(800000);
        ppu_journal_set_redraw_shortcut(false);
        recomp_draw_from_journal();
        recomp_set_frame_counter(frame);
        std::fill(std::begin(ppu()->line_main), std::end(ppu()->line_main), 0);
        std::fill(std::begin(ppu()->line_sub), std::end(ppu()->line_sub), 0);
        std::fill(std::begin(ppu()->line_sprites), std::end(ppu()->line_sprites), 0);
        ppu_journal_set_redraw_shortcut(shortcut);
        std::vector<Frame> frames;
        for (int f = 1; f < kChangeFrame + kFramesAfter; ++f) frames.push_back(play(&c, f == kChangeFrame));
        if (c.undo) c.undo();
        return frames;
    }
};

TEST_F(Redraw, AStillPictureIsKeptAndEveryChangeReplays) {
    // For the state-load case: a state of a frame whose tile differs.
    ASSERT_TRUE(state_load_buffer(start().data(), start().size()));
    const int32_t first = recomp_frame_counter();
    wram()[0x0406] ^= 0xFF;
    for (int f = 0; f < 3; ++f) recomp_run_frame(0);
    std::vector<uint8_t> saved(state_save_buffer(nullptr, 0));
    ASSERT_EQ(state_save_buffer(saved.data(), saved.size()), saved.size());
    for (int32_t f = first; f <= recomp_frame_counter() + 1; ++f) new_ring_entries(f);
    const Case cases[] = {
        {"nothing", When::BeforeRun, [] {}, nullptr, false, true, false},
        {"one VRAM byte by DMA", When::BeforeRun, [] { wram()[0x0405] ^= 0x5A; }, nullptr, true, true},
        {"a CGRAM write", When::BeforeRun, [] { wram()[0x0420] = 0x00; wram()[0x0421] = 0x7C; }, nullptr, true, true},
        {"an OAM write", When::BeforeRun, [] { wram()[0x0100] = 80; }, nullptr, true, true},
        {"an HDMA table byte", When::BeforeRun, [] { wram()[0x0503] = 0x5F; }, nullptr, true, true},
        {"a register written mid-frame", When::BeforeRun, [] { wram()[0x0430] = 3; }, nullptr, true, true},
        // The two below leave the registers at the frame's end as they were:
        // only the journal's lines tell them apart.
        {"an HDMA line count", When::BeforeRun, [] { wram()[0x0500] = 40; }, nullptr, true, true},
        {"the line of a mid-frame write", When::BeforeRun, [] { wram()[0x0432] = 120; }, nullptr, true, true},
        {"sprite interlace", When::BeforeRun, [] { wram()[0x0431] = 0x02; }, nullptr, true, false},
        {"the layer mask", When::BeforeDraw, [] { ppu_set_layer_mask(0xEF); }, [] { ppu_set_layer_mask(0xFF); },
         true, true},
        {"the renderer", When::BeforeDraw, [] { set_target(0); }, nullptr, false, true},
        {"the sprite limits", When::BeforeDraw, [] { set_target(kPpuRenderFast | kPpuRenderNoSpriteLimits); },
         nullptr, false, true},
        {"widescreen columns", When::BeforeDraw, [] { ppu_set_widescreen_extra(ppu(), 32); },
         [] { ppu_set_widescreen_extra(ppu(), 0); }, true, true},
        {"another output buffer", When::BeforeDraw,
         [] {
             selected() = 1;
             set_target(kPpuRenderFast);
         },
         nullptr, false, true, false},
        {"VRAM written by hand", When::BeforeDraw, [] { ppu()->mem.vram[0x0012] ^= 0x00F0; }, nullptr, true, true},
        {"a state load", When::BeforeDraw,
         [&saved] {
             int32_t frame = recomp_frame_counter();
             EXPECT_TRUE(state_load_buffer(saved.data(), saved.size()));
             recomp_set_frame_counter(frame);
         },
         nullptr, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Frame> full = run_case(c, false);
        std::vector<Frame> fast = run_case(c, true);
        ASSERT_EQ(full.size(), fast.size());
        for (size_t i = 0; i < full.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i + 1));
            EXPECT_FALSE(full[i].kept);
            EXPECT_EQ(fast[i].picture, full[i].picture);
            EXPECT_EQ(fast[i].ppu, full[i].ppu);
            EXPECT_EQ(fast[i].state, full[i].state);
            EXPECT_EQ(fast[i].ring.size(), full[i].ring.size());
            for (size_t e = 0; e < full[i].ring.size() && e < fast[i].ring.size(); ++e) {
                const PpuRingEntry& a = fast[i].ring[e];
                const PpuRingEntry& b = full[i].ring[e];
                EXPECT_TRUE(a.frame == b.frame && a.line == b.line && a.address == b.address && a.value == b.value &&
                            a.source == b.source)
                    << "ring entry " << e << ": " << a.frame << " " << a.line << " " << std::hex << a.address << " "
                    << int(a.value) << " " << int(a.source) << std::dec << " against " << b.frame << " " << b.line
                    << " " << std::hex << b.address << " " << int(b.value) << " " << int(b.source);
            }
        }
        const size_t change = kChangeFrame - 1;
        EXPECT_TRUE(fast[change - 1].kept) << "the still frames before the change are kept";
        EXPECT_EQ(fast[change].kept, !c.replays) << "the change brings the replay back";
        if (c.visible) {
            EXPECT_NE(full[change].picture, full[change - 1].picture) << "the change shows";
        }
        if (c.settles) {
            EXPECT_TRUE(fast.back().kept) << "the new still picture is kept again";
        } else {
            for (size_t i = change; i < fast.size(); ++i) EXPECT_FALSE(fast[i].kept) << "frame " << i + 1;
        }
    }
}

}  // namespace
