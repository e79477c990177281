// The interpreter's shortcuts between steps (plain pages served by the core,
// APU flushes that only work out what is owed, the beam left behind in
// quiet stretches) must not change anything: a guest that reads the H/V
// counters, $4212, the pads and the APU ports while a timer IRQ fires and
// the SPC700 counts gives the same machine, frame by frame, with the
// shortcuts on and off, and so do the rings of what the interpreter did
// (every instruction, every transfer, every slice's end) and the DRAM
// refresh count.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/apu_timing.h"
#include "runtime/bridge.h"
#include "runtime/bridge_diag.h"
#include "runtime/entry.h"
#include "runtime/state.h"
#include "state_fixture.h"

namespace {

constexpr int kFrames = 40;

struct FrameRecord {
    svtest::Fingerprint machine;
    std::vector<uint8_t> apu_ram;
    std::vector<uint8_t> timing;
    std::vector<uint8_t> state;
    std::vector<uint8_t> rings;
    bool operator==(const FrameRecord& o) const {
        return machine == o.machine && apu_ram == o.apu_ram && timing == o.timing && state == o.state &&
               rings == o.rings;
    }
};

template <typename T>
void append(std::vector<uint8_t>* out, const T& value) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&value);
    out->insert(out->end(), bytes, bytes + sizeof value);
}

// The rings' counts and newest entries, and the refresh bookkeeping.
std::vector<uint8_t> rings_now() {
    std::vector<uint8_t> out;
    append(&out, recomp_recent_count());
    append(&out, recomp_edge_count());
    append(&out, recomp_resume_count());
    for (const RecompRecentEntry& entry : recomp_diag_detail::g_recent) append(&out, entry);
    for (uint32_t k = 0; k < 256; ++k)
        if (const RecompEdge* edge = recomp_edge_newest(k)) append(&out, *edge);
    for (uint32_t k = 0; k < 64; ++k) {
        const RecompResumeEntry* entry = recomp_resume_newest(k);
        if (entry == nullptr) break;
        for (uint32_t word : {entry->from, entry->to, entry->frame, uint32_t(entry->stack)}) append(&out, word);
        for (uint8_t byte : {entry->reason, entry->action, entry->owner_depth, entry->sched_depth}) append(&out, byte);
    }
    uint64_t remainder = 0, base = 0;
    recomp_dram_refresh_get(&remainder, &base);
    append(&out, remainder);
    append(&out, base);
    return out;
}

std::vector<FrameRecord> play(bool shortcuts) {
    recomp_bridge_set_shortcuts(shortcuts);
    std::vector<FrameRecord> frames;
    Console* c = recomp_console();
    for (int f = 1; f <= kFrames; ++f) {
        FrameRecord record;
        record.machine = svtest::plain_frame(f);
        record.apu_ram.assign(c->apu->ram, c->apu->ram + sizeof c->apu->ram);
        const uint8_t* timing = reinterpret_cast<const uint8_t*>(&c->timing);
        record.timing.assign(timing, timing + sizeof c->timing);
        record.state.resize(state_save_buffer(nullptr, 0));
        state_save_buffer(record.state.data(), record.state.size());
        record.rings = rings_now();
        frames.push_back(std::move(record));
    }
    recomp_bridge_set_shortcuts(true);
    return frames;
}

class StepShortcuts : public testing::TestWithParam<bool> {};

TEST_P(StepShortcuts, GiveTheSameMachineAsPlainStepping) {
    // The cartridge uploads its own SPC700 program through the boot ROM.
    recomp_bind_game_info(&svtest::kPlainGame);
    std::vector<uint8_t> rom = svtest::read_rom("rt_timing.sfc");
    ASSERT_FALSE(rom.empty());
    Console* c = SnesInit(rom.data(), rom.size());
    ASSERT_NE(c, nullptr);
    recomp_set_frame_counter(0);
    // The program's clock (APU in step with the guest) or the headless one.
    recomp_apu_timing()->guest_clock = GetParam();
    std::vector<uint8_t> start(state_save_buffer(nullptr, 0));
    ASSERT_EQ(state_save_buffer(start.data(), start.size()), start.size());

    recomp_diag_clear();
    std::vector<FrameRecord> fast = play(true);
    ASSERT_TRUE(state_load_buffer(start.data(), start.size()));
    recomp_diag_clear();
    std::vector<FrameRecord> plain = play(false);
    for (int f = 0; f < kFrames; ++f) {
        ASSERT_TRUE(fast[f] == plain[f]) << "frame " << f + 1 << ": " << fast[f].machine << "/ " << plain[f].machine
                                         << (fast[f].apu_ram != plain[f].apu_ram ? " apu ram" : "")
                                         << (fast[f].timing != plain[f].timing ? " timing" : "")
                                         << (fast[f].state != plain[f].state ? " state" : "")
                                         << (fast[f].rings != plain[f].rings ? " rings" : "");
    }

    // The guest really watched the clock: the ring holds many H positions
    // and SPC700 counts, and the IRQ fired.
    const uint8_t* ring = c->wram + 0x8000;
    std::vector<bool> h_seen(512), apu_seen(256);
    int h_count = 0, apu_count = 0;
    for (int k = 0; k < 4096; k += 8) {
        int h = ring[k] | (ring[k + 1] & 1) << 8;
        if (!h_seen[h]) h_seen[h] = true, ++h_count;
        if (!apu_seen[ring[k + 6]]) apu_seen[ring[k + 6]] = true, ++apu_count;
    }
    EXPECT_GT(h_count, 50);
    EXPECT_GT(apu_count, 50);
    EXPECT_GT(c->wram[0x22] | c->wram[0x23] << 8, kFrames / 2) << "IRQs";
    EXPECT_FALSE(fast[kFrames - 2] == fast[kFrames - 1]);
}

INSTANTIATE_TEST_SUITE_P(Clocks, StepShortcuts, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "GuestClock" : "FrameClock";
                         });

}  // namespace
