// Audio and APU-port statistics: drop runs, audible drops, change-only port
// events, the event ring and the per-second report.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/apu_stats.h"
#include "sound/apu.h"
#include "sound/sound_hooks.h"
#include "sound/spc700.h"

namespace {

struct StatsFixture : ::testing::Test {
    void SetUp() override { apudiag_reset(); }
    void TearDown() override {
        unsetenv("SKARROW_AUDIO_STATS");
        apudiag_reset();
    }
    ApuDiagCounters counters() {
        ApuDiagCounters c;
        apudiag_get_counters(&c);
        return c;
    }
};

TEST_F(StatsFixture, DropRunsAndAudibleDrops) {
    const struct {
        const char* name;
        std::vector<char> script;  // d dropped, s kept sample, c consume, w DSP write
        uint64_t runs;
    } cases[] = {
        {"two drops in a row are one run", {'d', 'd'}, 1},
        {"a kept sample between", {'d', 's', 'd'}, 2},
        {"a consume between", {'d', 'c', 'd'}, 2},
        {"a DSP write between", {'d', 'w', 'd'}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        apudiag_reset();
        for (char op : c.script) {
            if (op == 'd') apudiag_note_sample(0, 0, true, 8192);
            if (op == 's') apudiag_note_sample(0, 0, false, 100);
            if (op == 'c') apudiag_note_samples_consumed(0, 10, 90);
            if (op == 'w') apudiag_note_dsp_write(0x4C, 1);
        }
        EXPECT_EQ(counters().drop_runs, c.runs);
    }
    apudiag_reset();
    apudiag_note_sample(300, 0, true, 8192);
    apudiag_note_sample(256, -256, true, 8192);
    apudiag_note_sample(0, -257, true, 8192);
    ApuDiagCounters c = counters();
    EXPECT_EQ(c.dropped, 3u);
    EXPECT_EQ(c.dropped_audible, 2u);
    EXPECT_EQ(c.produced, 3u);
    EXPECT_EQ(c.hiwater, 8192u);
    apudiag_set_producer(1);
    apudiag_note_sample(0, 0, false, 5);
    apudiag_set_producer(2);
    apudiag_note_sample(0, 0, false, 6);
    apudiag_note_underflow(6, 40);
    apudiag_note_priming(7);
    c = counters();
    EXPECT_EQ(c.prod_cpu, 1u);
    EXPECT_EQ(c.prod_audio, 1u);
    EXPECT_EQ(c.missing_frames, 40u);
    EXPECT_EQ(c.underflows, 1u);
    EXPECT_EQ(c.priming, 1u);
    EXPECT_EQ(c.occupancy, 7u);
}

TEST_F(StatsFixture, PortEventsOnlyOnChange) {
    ApuPortEvent events[16];
    apudiag_note_cpu_port_read(0, 0x10);
    apudiag_note_cpu_port_read(0, 0x10);  // same value: no event
    apudiag_note_spc_port_write(0, 0x10);  // the SPC700 wrote: next S-CPU read reported
    apudiag_note_cpu_port_read(0, 0x10);
    apudiag_note_cpu_port_write(1, 0x22);  // always
    apudiag_note_port_delivered(1, 0x22);  // always, and the next SPC700 read is due
    apudiag_note_spc_port_read(1, 0x22);
    apudiag_note_spc_port_read(1, 0x22);
    uint64_t oldest = 99, total = 0;
    uint32_t n = apudiag_copy_events(0, 16, events, &oldest, &total);
    ASSERT_EQ(n, 6u);
    EXPECT_EQ(oldest, 0u);
    EXPECT_EQ(total, 6u);
    const uint8_t kinds[6] = {kPortEventCpuRead, kPortEventSpcWrite, kPortEventCpuRead, kPortEventCpuWrite,
                              kPortEventCpuApplied, kPortEventSpcRead};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(events[k].kind, kinds[k]) << k;
    EXPECT_EQ(events[3].port, 1);
    EXPECT_EQ(events[3].value, 0x22);
}

// The APU leaves out the SPC700's port reads the statistics would drop: a
// driver polling an unchanged port gives one event, a delivery (even of the
// same value) makes the next read count, and a reset of the statistics
// counts the next read again.
TEST_F(StatsFixture, PolledPortReadsFromTheApu) {
    apudiag_install();
    Apu* apu = apu_create();
    ASSERT_NE(apu, nullptr);
    apu_reset(apu);
    apu->ipl_visible = 0;
    const uint8_t poll[] = {0xE4, 0xF6, 0x2F, 0xFC};  // MOV A,$F6 ; BRA back
    for (size_t k = 0; k < sizeof poll; ++k) apu->ram[0x0200 + k] = poll[k];
    apu->spc->pc = 0x0200;
    auto reads = [] {
        std::vector<ApuPortEvent> all(64);
        uint32_t n = apudiag_copy_events(0, 64, all.data(), nullptr, nullptr);
        std::vector<uint8_t> kinds;
        for (uint32_t k = 0; k < n; ++k) kinds.push_back(all[k].kind);
        return kinds;
    };
    apu_run_cycles(apu, 2000);
    EXPECT_EQ(reads(), std::vector<uint8_t>({kPortEventSpcRead}));
    ASSERT_TRUE(apu_queue_port_write(apu, 2, 0x00, 0));  // the value it already holds
    apu_run_cycles(apu, 2000);
    apu_write_port_now(apu, 2, 0x41);
    apu_run_cycles(apu, 2000);
    EXPECT_EQ(reads(), std::vector<uint8_t>({kPortEventSpcRead, kPortEventCpuApplied, kPortEventSpcRead,
                                             kPortEventCpuApplied, kPortEventSpcRead}));
    apudiag_reset();
    apu_run_cycles(apu, 2000);
    EXPECT_EQ(reads(), std::vector<uint8_t>({kPortEventSpcRead}));
    apu_destroy(apu);
    sound_set_diag_hooks(nullptr);
}

TEST_F(StatsFixture, RingKeepsTheLast65536Events) {
    for (int k = 0; k < 70000; ++k) apudiag_note_cpu_port_write(k & 3, static_cast<uint8_t>(k));
    std::vector<ApuPortEvent> events(kApuDiagEventCapacity);
    uint64_t oldest = 0, total = 0;
    uint32_t n = apudiag_copy_events(0, kApuDiagEventCapacity, events.data(), &oldest, &total);
    EXPECT_EQ(n, kApuDiagEventCapacity);
    EXPECT_EQ(oldest, 4464u);
    EXPECT_EQ(total, 70000u);
    EXPECT_EQ(events[0].value, static_cast<uint8_t>(4464));
    EXPECT_EQ(events[n - 1].value, static_cast<uint8_t>(69999));
    n = apudiag_copy_events(69990, 100, events.data(), &oldest, &total);
    EXPECT_EQ(n, 10u);
}

TEST_F(StatsFixture, PerSecondLinesGoToTheChosenFile) {
    std::string path = std::string(SKARROW_TEST_BINARY_DIR) + "/apu_stats_lines.txt";
    std::remove(path.c_str());
    for (int run = 0; run < 2; ++run) {
        apudiag_reset();
        setenv("SKARROW_AUDIO_STATS", path.c_str(), 1);
        apudiag_note_sample(0, 0, false, 1);  // starts the report clock
        std::this_thread::sleep_for(std::chrono::milliseconds(1050));
        for (int k = 0; k < 256; ++k) apudiag_note_sample(0, 0, false, 2);  // the clock is read every 256
        apudiag_reset();  // closes the file
    }
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 4u);  // header and one line, per run, appended
    EXPECT_EQ(lines[0].rfind("# ms produced consumed", 0), 0u);
    EXPECT_EQ(lines[2], lines[0]);
    unsigned long long ms, produced;
    ASSERT_EQ(std::sscanf(lines[1].c_str(), "%llu %llu", &ms, &produced), 2);
    EXPECT_EQ(produced, 257u);
    std::remove(path.c_str());

    apudiag_reset();
    setenv("SKARROW_AUDIO_STATS", "0", 1);
    apudiag_note_sample(0, 0, false, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    testing::internal::CaptureStderr();
    for (int k = 0; k < 256; ++k) apudiag_note_sample(0, 0, false, 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
