// The APU's bus, timers, ports and the CPU-to-APU queue, and the boot ROM's
// upload protocol played from the S-CPU side.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "console/state_stream.h"
#include "sound/apu.h"
#include "sound/dsp.h"
#include "sound/spc700.h"

namespace {

struct ApuFixture : ::testing::Test {
    void SetUp() override {
        apu = apu_create();
        ASSERT_NE(apu, nullptr);
        apu_reset(apu);
    }
    void TearDown() override { apu_destroy(apu); }
    Apu* apu = nullptr;
};

// The S-CPU's side of the port protocol: writes are queued with a guest time
// stamp in APU cycles and the APU is caught up to that time while waiting.
struct CpuSide {
    Apu* apu;
    uint64_t time = 0;
    void write(int port, uint8_t value) {
        ASSERT_TRUE(apu_queue_port_write(apu, port, value, time));
        time += 12;
    }
    bool wait(const std::function<bool()>& done, uint64_t limit = 200000) {
        for (uint64_t spent = 0; spent < limit; spent += 32) {
            time += 32;
            // Before the first queued write there is no timeline anchor and
            // the S-CPU side feeds the APU by budget instead.
            if (!apu->anchored) apu_run_cycles(apu, 32);
            else if (!apu_catch_up(apu, time, 100000)) return false;
            if (done()) return true;
        }
        return false;
    }
    uint8_t port(int n) const { return apu->out_ports[n]; }

    // The boot ROM's block transfer: address, bytes, then the jump.
    bool upload(uint16_t address, const std::vector<uint8_t>& bytes, uint16_t entry) {
        if (!wait([&] { return port(0) == 0xAA && port(1) == 0xBB; })) return false;
        write(2, static_cast<uint8_t>(address));
        write(3, static_cast<uint8_t>(address >> 8));
        write(1, 1);
        write(0, 0xCC);
        if (!wait([&] { return port(0) == 0xCC; })) return false;
        for (size_t i = 0; i < bytes.size(); ++i) {
            write(1, bytes[i]);
            uint8_t index = static_cast<uint8_t>(i);
            write(0, index);
            if (!wait([&] { return port(0) == index; })) return false;
        }
        uint8_t end = static_cast<uint8_t>(bytes.size() + 1);
        if (end == 0) end = 1;
        write(2, static_cast<uint8_t>(entry));
        write(3, static_cast<uint8_t>(entry >> 8));
        write(1, 0);
        write(0, end);
        return wait([&] { return port(0) == end; });
    }
};

// MOV $F6,#$5A ; MOV A,$F4 ; MOV $F7,A ; BRA back to the load.
const std::vector<uint8_t> kAnswerProgram = {0x8F, 0x5A, 0xF6, 0xE4, 0xF4, 0xC4, 0xF7, 0x2F, 0xFA};

TEST_F(ApuFixture, BootRomUploadRunsTheProgram) {
    CpuSide cpu{apu};
    ASSERT_TRUE(cpu.upload(0x0300, kAnswerProgram, 0x0300));
    ASSERT_TRUE(cpu.wait([&] { return cpu.port(2) == 0x5A; }));
    for (size_t i = 0; i < kAnswerProgram.size(); ++i) EXPECT_EQ(apu->ram[0x0300 + i], kAnswerProgram[i]);
    // The program echoes port 0 on port 3.
    cpu.write(0, 0x37);
    EXPECT_TRUE(cpu.wait([&] { return cpu.port(3) == 0x37; }));
}

TEST_F(ApuFixture, HandshakeWorksAgainAfterReset) {
    CpuSide cpu{apu};
    ASSERT_TRUE(cpu.upload(0x0300, kAnswerProgram, 0x0300));
    ASSERT_TRUE(cpu.wait([&] { return cpu.port(2) == 0x5A; }));
    apu_reset(apu);
    EXPECT_EQ(apu->last_apply, 0u);
    EXPECT_EQ(apu->last_guest, 0u);
    EXPECT_EQ(apu->anchored, 0);
    // The S-CPU's clock keeps going; the APU starts again from cycle 0.
    ASSERT_TRUE(cpu.upload(0x0400, kAnswerProgram, 0x0400));
    EXPECT_TRUE(cpu.wait([&] { return cpu.port(2) == 0x5A; }));
}

TEST_F(ApuFixture, RegisterReadsAndWrites) {
    // Timer counts read-clear.
    apu->timers[0].output = 7;
    EXPECT_EQ(apu_bus_read(apu, 0x00FD), 7);
    EXPECT_EQ(apu_bus_read(apu, 0x00FD), 0);
    // Write-only registers read 0 whatever RAM holds.
    apu_bus_write(apu, 0x00FA, 0x33);
    EXPECT_EQ(apu_bus_read(apu, 0x00FA), 0);
    EXPECT_EQ(apu->ram[0x00FA], 0x33);
    EXPECT_EQ(apu->timers[0].target, 0x33);
    // Ports: the SPC700 reads the S-CPU's value, not its own.
    apu_write_port_now(apu, 0, 0x11);
    apu_bus_write(apu, 0x00F4, 0x99);
    EXPECT_EQ(apu->out_ports[0], 0x99);
    EXPECT_EQ(apu_bus_read(apu, 0x00F4), 0x11);
    // Aux registers hold their value.
    apu_bus_write(apu, 0x00F8, 0xAB);
    EXPECT_EQ(apu_bus_read(apu, 0x00F8), 0xAB);
    // The IPL ROM covers RAM until $F1 bit 7 is cleared.
    apu_bus_write(apu, 0xFFC0, 0x12);
    EXPECT_EQ(apu_bus_read(apu, 0xFFC0), kApuIplRom[0]);
    apu_bus_write(apu, 0x00F1, 0x00);
    EXPECT_EQ(apu_bus_read(apu, 0xFFC0), 0x12);
    // $F3 with an address of $80 and up reads the mirror and writes nothing.
    apu_bus_write(apu, 0x00F2, 0x03);
    apu_bus_write(apu, 0x00F3, 0x25);
    apu_bus_write(apu, 0x00F2, 0x83);
    EXPECT_EQ(apu_bus_read(apu, 0x00F3), 0x25);
    apu_bus_write(apu, 0x00F3, 0x77);
    EXPECT_EQ(sdsp_read_register(apu->dsp, 0x03), 0x25);
    EXPECT_EQ(apu_bus_read(apu, 0x00F2), 0x83);
    // $F1 bits 4 and 5 clear the input port pairs.
    apu_write_port_now(apu, 1, 0x22);
    apu_write_port_now(apu, 2, 0x33);
    apu_bus_write(apu, 0x00F1, 0x10);
    EXPECT_EQ(apu->in_ports[0], 0);
    EXPECT_EQ(apu->in_ports[1], 0);
    EXPECT_EQ(apu->in_ports[2], 0x33);
    apu_bus_write(apu, 0x00F1, 0x20);
    EXPECT_EQ(apu->in_ports[2], 0);
}

TEST_F(ApuFixture, TimersCountAtTheirRates) {
    apu->ipl_visible = 0;
    // Park the SPC700 on a tight loop (BRA -2) so it touches nothing.
    apu->ram[0x0200] = 0x2F;
    apu->ram[0x0201] = 0xFE;
    apu->spc->pc = 0x0200;
    apu->timers[0].target = 2;   // 2 stage-2 ticks of 128 cycles
    apu->timers[2].target = 0;   // 256 ticks of 16 cycles
    apu_bus_write(apu, 0x00F1, 0x05);
    apu_run_cycles(apu, 128 * 2 * 3);
    EXPECT_EQ(apu->timers[0].output, 3);
    EXPECT_EQ(apu->timers[1].output, 0);  // disabled
    // Setting an already running timer's bit does not restart it...
    apu_bus_write(apu, 0x00F1, 0x05);
    EXPECT_EQ(apu->timers[0].output, 3);
    apu_run_cycles(apu, 16 * 256 - 128 * 2 * 3);
    EXPECT_EQ(apu->timers[2].output, 1);
    EXPECT_EQ(apu->timers[0].output, 16 & 15);  // the 4-bit count wraps
    // ...clearing and setting it does.
    apu_bus_write(apu, 0x00F1, 0x04);
    apu_bus_write(apu, 0x00F1, 0x05);
    EXPECT_EQ(apu->timers[0].output, 0);
    EXPECT_EQ(apu->timers[0].counter, 0);
}

TEST_F(ApuFixture, FirstInstructionAtCycleSevenFirstSampleAtCycleZero) {
    apu_bus_write(apu, 0x00F2, 0);  // nothing else touched: reset state
    uint16_t pc = apu->spc->pc;
    apu_run_one_cycle(apu);
    EXPECT_EQ(sdsp_get_produced_count(apu->dsp), 1u);
    apu_run_cycles(apu, 6);
    EXPECT_EQ(apu->spc->pc, pc);  // cycles 0-6 idle
    apu_run_one_cycle(apu);
    EXPECT_NE(apu->spc->pc, pc);
    apu_run_cycles(apu, 32 - 8);
    EXPECT_EQ(sdsp_get_produced_count(apu->dsp), 1u);
    apu_run_one_cycle(apu);
    EXPECT_EQ(sdsp_get_produced_count(apu->dsp), 2u);
}

TEST_F(ApuFixture, QueueOrderAndAnchors) {
    // Nothing queued: the APU runs on the guest's clock, here to 0.
    EXPECT_TRUE(apu_catch_up(apu, 0, 100));
    EXPECT_EQ(apu->apu_cycle, 0u);

    ASSERT_TRUE(apu_queue_port_write(apu, 0, 0x10, 1000));  // anchors 1000 -> cycle 0
    ASSERT_TRUE(apu_queue_port_write(apu, 4 + 1, 0x20, 1000));  // port & 3
    EXPECT_EQ(apu->queue[0].apply_cycle, 0u);
    EXPECT_EQ(apu->queue[1].apply_cycle, 0u);
    EXPECT_EQ(apu->queue[1].port, 1);
    ASSERT_TRUE(apu_queue_port_write(apu, 2, 0x30, 1100));
    EXPECT_EQ(apu->queue[2].apply_cycle, 100u);
    // A stamp earlier than the previous one re-anchors, yet is applied no
    // earlier than the write before it.
    ASSERT_TRUE(apu_queue_port_write(apu, 3, 0x40, 900));
    EXPECT_EQ(apu->anchor_guest, 900u);
    EXPECT_EQ(apu->queue[3].apply_cycle, 100u);

    apu_run_one_cycle(apu);
    EXPECT_EQ(apu->in_ports[0], 0x10);
    EXPECT_EQ(apu->in_ports[1], 0x20);
    EXPECT_EQ(apu->in_ports[2], 0);
    EXPECT_TRUE(apu_catch_up(apu, 900, 1000));  // target = last_apply = 100
    EXPECT_EQ(apu->apu_cycle, 101u);
    EXPECT_EQ(apu->in_ports[2], 0x30);
    EXPECT_EQ(apu->in_ports[3], 0x40);
    EXPECT_EQ(apu->queue_read, apu->queue_write);

    // A budget too small to reach the target reports it.
    EXPECT_FALSE(apu_catch_up(apu, 900 + 500, 10));
    EXPECT_EQ(apu->apu_cycle, 111u);
    EXPECT_TRUE(apu_catch_up(apu, 900 + 500, 1000));
    EXPECT_EQ(apu->apu_cycle, 500u);
    // A stamp the APU already ran past applies at once.
    ASSERT_TRUE(apu_queue_port_write(apu, 0, 0x55, 900 + 200));
    EXPECT_EQ(apu->queue[4].apply_cycle, 500u);
}

TEST_F(ApuFixture, FullQueueRefusesAndChangesNothing) {
    for (int i = 0; i < kApuQueueCapacity; ++i) ASSERT_TRUE(apu_queue_port_write(apu, 0, 1, 10 + i));
    uint32_t write = apu->queue_write;
    uint64_t last = apu->last_apply;
    EXPECT_FALSE(apu_queue_port_write(apu, 0, 2, 5000));
    EXPECT_EQ(apu->queue_write, write);
    EXPECT_EQ(apu->last_apply, last);
    apu_run_one_cycle(apu);
    EXPECT_TRUE(apu_queue_port_write(apu, 0, 2, 5000));
}

TEST_F(ApuFixture, StateBlockAndFifoRoundTrip) {
    CpuSide cpu{apu};
    ASSERT_TRUE(cpu.upload(0x0300, kAnswerProgram, 0x0300));
    apu_bus_write(apu, 0x00F2, 0x4C);
    apu->timers[1] = {3, 4, 5, 6, 1};

    StateStream counter = state_stream_memory_writer(nullptr, 0);
    apu_serialize(apu, &counter);
    ASSERT_EQ(counter.position, kApuStateBlockSize);

    std::vector<uint8_t> image(kApuStateBlockSize);
    StateStream out = state_stream_memory_writer(image.data(), image.size());
    apu_serialize(apu, &out);
    EXPECT_EQ(image[65537], 0x4C);                // dsp_address
    EXPECT_EQ(image[65559 + 3], 6);               // timer 1 output
    EXPECT_EQ(image[99240 + 4], apu->spc->pc & 0xFF);

    ApuFifoState fifo;
    cpu.write(1, 0x42);
    apu_get_fifo_state(apu, &fifo);

    Apu* other = apu_create();
    apu_reset(other);
    StateStream in = state_stream_memory_reader(image.data(), image.size());
    apu_serialize(other, &in);
    apu_set_fifo_state(other, &fifo);
    EXPECT_EQ(0, std::memcmp(other->ram, apu->ram, sizeof(apu->ram)));
    EXPECT_EQ(other->spc->pc, apu->spc->pc);
    EXPECT_EQ(other->timers[1].output, 6);
    EXPECT_EQ(other->queue_write - other->queue_read, 1u);
    EXPECT_EQ(other->last_apply, apu->last_apply);
    // Both now run identically.
    apu_run_cycles(apu, 5000);
    apu_run_cycles(other, 5000);
    EXPECT_EQ(other->out_ports[3], apu->out_ports[3]);
    EXPECT_EQ(other->spc->pc, apu->spc->pc);
    apu_get_fifo_state(nullptr, &fifo);  // null pointers do nothing
    apu_set_fifo_state(other, nullptr);
    apu_destroy(other);
}

}  // namespace

// The catch-up loop skips the quiet cycles between events and counts the
// timers over them at once; cycle by cycle must give the same machine. Both
// run random SPC700 code (restarted where it halts) that reads and writes
// the timers, ports and DSP, with voices keyed on, timers running at random
// targets and port writes queued ahead.
TEST(ApuCatchUp, StretchesMatchSingleCycles) {
    Apu* fast = apu_create();
    Apu* slow = apu_create();
    ASSERT_NE(fast, nullptr);
    ASSERT_NE(slow, nullptr);
    uint64_t rng = 88172645463325252ull;
    auto next = [&] {
        rng ^= rng << 13;
        rng ^= rng >> 7;
        rng ^= rng << 17;
        return static_cast<uint32_t>(rng);
    };
    for (int round = 0; round < 24; ++round) {
        apu_reset(fast);
        for (uint8_t& b : fast->ram) b = static_cast<uint8_t>(next());
        for (int i = 0; i < 4000; ++i) fast->ram[next() & 0xFFFF] = static_cast<uint8_t>(0xF0 + (next() & 15));
        fast->ipl_visible = 0;
        fast->spc->pc = static_cast<uint16_t>(next());
        for (int r = 0; r < 128; ++r) sdsp_write_register(fast->dsp, static_cast<uint8_t>(r), static_cast<uint8_t>(next()));
        sdsp_write_register(fast->dsp, 0x6C, static_cast<uint8_t>(next() & 0x3F));
        sdsp_write_register(fast->dsp, 0x4C, 0xFF);
        for (ApuTimer& t : fast->timers) {
            t.enable = next() & 1;
            t.target = static_cast<uint8_t>(next());
            t.divider = static_cast<uint8_t>(next());
        }
        // The same machine twice.
        apu_reset(slow);
        std::memcpy(slow->ram, fast->ram, sizeof fast->ram);
        slow->ipl_visible = 0;
        std::memcpy(slow->timers, fast->timers, sizeof fast->timers);
        slow->dsp->state = fast->dsp->state;
        *slow->spc = *fast->spc;
        slow->spc->apu = slow;
        slow->spc_cycles_left = fast->spc_cycles_left;
        slow->cycle_phase = fast->cycle_phase;
        slow->apu_cycle = fast->apu_cycle;
        for (int chunk = 0; chunk < 200; ++chunk) {
            int n = 1 + static_cast<int>(next() % 700);
            if (fast->spc->halted) {
                uint16_t pc = static_cast<uint16_t>(next());
                fast->spc->halted = slow->spc->halted = 0;
                fast->spc->pc = slow->spc->pc = pc;
            }
            if ((next() & 7) == 0) {
                uint8_t reg = next() & 0x7F, value = static_cast<uint8_t>(next());
                sdsp_write_register(fast->dsp, reg, value);
                sdsp_write_register(slow->dsp, reg, value);
            }
            if ((next() & 15) == 0) {
                int port = next() & 3;
                uint8_t value = static_cast<uint8_t>(next());
                uint64_t at = fast->apu_cycle + next() % 100;
                apu_queue_port_write(fast, port, value, at);
                apu_queue_port_write(slow, port, value, at);
            }
            apu_run_cycles(fast, n);
            for (int i = 0; i < n; ++i) apu_run_one_cycle(slow);
            ASSERT_EQ(std::memcmp(fast->timers, slow->timers, sizeof fast->timers), 0) << "round " << round;
            ASSERT_EQ(fast->spc->pc, slow->spc->pc) << "round " << round << " chunk " << chunk;
            ASSERT_EQ(fast->spc->a, slow->spc->a);
            ASSERT_EQ(fast->spc_cycles_left, slow->spc_cycles_left);
            ASSERT_EQ(fast->apu_cycle, slow->apu_cycle);
            ASSERT_EQ(std::memcmp(fast->in_ports, slow->in_ports, 4), 0);
        }
        EXPECT_EQ(std::memcmp(fast->ram, slow->ram, sizeof fast->ram), 0) << "round " << round;
        EXPECT_EQ(std::memcmp(&fast->dsp->state, &slow->dsp->state, sizeof fast->dsp->state), 0) << "round " << round;
    }
    apu_destroy(fast);
    apu_destroy(slow);
}

// Long runs count the timers in one go: every stage-2 tick, the count
// passing its target (also from above it, round through 0, and a target of
// 0 meaning 256) and the 4-bit output wrapping must come out as cycle by
// cycle, however many ticks the run spans.
TEST(ApuCatchUp, LongRunsCountTimersLikeSingleCycles) {
    struct Case {
        const char* name;
        ApuTimer timers[3];  // divider, counter, target, output, enable
        int cycles;
    };
    const Case cases[] = {
        {"short of the first tick", {{100, 0, 5, 0, 1}, {127, 3, 4, 2, 1}, {15, 0, 1, 0, 1}}, 15},
        {"target 1 every tick", {{0, 0, 1, 0, 1}, {5, 0, 1, 15, 1}, {0, 0, 1, 9, 1}}, 20000},
        {"target 0 is 256", {{3, 250, 0, 0, 1}, {0, 0, 0, 0, 1}, {7, 255, 0, 14, 1}}, 70000},
        {"count above target goes round", {{1, 200, 10, 0, 1}, {64, 9, 3, 1, 1}, {2, 250, 100, 3, 1}}, 33333},
        {"disabled timers keep their count", {{9, 7, 2, 5, 0}, {0, 1, 1, 1, 0}, {3, 4, 5, 6, 0}}, 5000},
        {"dividers above the reload", {{255, 0, 3, 0, 1}, {200, 0, 7, 0, 1}, {255, 0, 2, 0, 1}}, 100001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Apu* apus[2] = {apu_create(), apu_create()};
        for (Apu* apu : apus) {
            ASSERT_NE(apu, nullptr);
            apu_reset(apu);
            apu->ipl_visible = 0;
            apu->ram[0x0200] = 0x2F;  // BRA -2: touches no register
            apu->ram[0x0201] = 0xFE;
            apu->spc->pc = 0x0200;
            std::memcpy(apu->timers, c.timers, sizeof c.timers);
        }
        apu_run_cycles(apus[0], c.cycles);
        for (int i = 0; i < c.cycles; ++i) apu_run_one_cycle(apus[1]);
        for (int t = 0; t < 3; ++t) {
            EXPECT_EQ(apus[0]->timers[t].divider, apus[1]->timers[t].divider) << "timer " << t;
            EXPECT_EQ(apus[0]->timers[t].counter, apus[1]->timers[t].counter) << "timer " << t;
            EXPECT_EQ(apus[0]->timers[t].output, apus[1]->timers[t].output) << "timer " << t;
        }
        for (Apu* apu : apus) apu_destroy(apu);
    }
}

// A driver idling in a loop that only reads (a port, RAM, or nothing) is
// skipped ahead to the next delivery or sample; the machine must come out
// as cycle by cycle, leaving each loop on the cycle a delivery or the
// S-DSP's echo write changes what it reads, or a timer count it polls
// steps (the read clears the count, so only a loop reading 0 repeats).
TEST(ApuCatchUp, IdleLoopsLeaveOnTheSameCycle) {
    struct Write {
        int port;
        uint8_t value;
        uint64_t cycle;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> code;  // at $0200
        std::vector<Write> writes;
        uint8_t echo_page;  // 0, or where 512 samples of echo writes (of 0) begin over $55s
        bool ports_echo;    // echo writes on, elsewhere, with the port traffic
        int timer;          // -1, or the timer polled, counting to target (enabled unless target is 1)
        uint8_t target;
    };
    const std::vector<Write> port_traffic = {{3, 0, 0}, {0, 5, 3001}, {1, 0x33, 5003}, {0, 0, 7010}, {0, 9, 9999}};
    const Case cases[] = {
        // MOV A,$F4 ; BEQ back ; MOV $F5,A ; BRA to the start
        {"MOV dp / BEQ on a port", {0xE4, 0xF4, 0xF0, 0xFC, 0xC4, 0xF5, 0x2F, 0xF8}, port_traffic, 0, false, -1, 0},
        {"the same with echo writes on", {0xE4, 0xF4, 0xF0, 0xFC, 0xC4, 0xF5, 0x2F, 0xF8}, port_traffic, 0, true,
         -1, 0},
        // CMP $F5,#$33 ; BNE back ; MOV $F6,#$44 ; BRA *
        {"CMP dp,#imm / BNE", {0x78, 0x33, 0xF5, 0xD0, 0xFB, 0x8F, 0x44, 0xF6, 0x2F, 0xFE}, port_traffic, 0, false,
         -1, 0},
        // CMP X,!$00F4 ; BNE back ; INC X ; MOV $F7,X ; BRA to the start
        {"CMP X,!abs / BNE", {0x1E, 0xF4, 0x00, 0xD0, 0xFB, 0x3D, 0xD8, 0xF7, 0x2F, 0xF6}, port_traffic, 0, false,
         -1, 0},
        // MOV A,!$0FFC ; BNE back ; MOV $F7,#$01 ; BRA *
        {"MOV !abs / BNE on the echo buffer", {0xE5, 0xFC, 0x0F, 0xD0, 0xFB, 0x8F, 0x01, 0xF7, 0x2F, 0xFE}, {}, 0x08,
         false, -1, 0},
        // BRA * ; then MOV $F4,#$77 ; BRA *, all inside the echo buffer: the
        // 64th sample's write turns the first loop into NOPs.
        {"echo writes over the loop's own code", {0x2F, 0xFE, 0x00, 0x00, 0x8F, 0x77, 0xF4, 0x2F, 0xFE}, {}, 0x01,
         false, -1, 0},
        // MOV A,#1 ; BNE *
        {"BNE to itself", {0xE8, 0x01, 0xD0, 0xFE}, port_traffic, 0, false, -1, 0},
        // MOV Y,$FF ; BEQ back ; MOV $F4,Y ; BRA to the start
        {"MOV Y,dp / BEQ on timer 2", {0xEB, 0xFF, 0xF0, 0xFC, 0xCB, 0xF4, 0x2F, 0xF8}, port_traffic, 0, false, 2, 3},
        // MOV A,$FD ; BEQ back ; MOV $F5,A ; BRA to the start
        {"MOV A,dp / BEQ on timer 0, echo on", {0xE4, 0xFD, 0xF0, 0xFC, 0xC4, 0xF5, 0x2F, 0xF8}, {}, 0, true, 0, 2},
        {"timer 0 counting to 256", {0xE4, 0xFD, 0xF0, 0xFC, 0xC4, 0xF5, 0x2F, 0xF8}, {}, 0, false, 0, 0},
        {"a stopped timer", {0xE4, 0xFD, 0xF0, 0xFC, 0xC4, 0xF5, 0x2F, 0xF8}, {}, 0, false, 0, 1},
        // MOV X,$FE ; BRA back: the count read every round
        {"MOV X,dp / BRA on timer 1", {0xF8, 0xFE, 0x2F, 0xFC}, {}, 0, false, 1, 5},
        // CMP A,$FE ; BEQ back: a compare with a count is not idle
        {"CMP A,dp / BEQ on timer 1", {0x64, 0xFE, 0xF0, 0xFC, 0xC4, 0xF5, 0x2F, 0xF8}, {}, 0, false, 1, 2},
    };
    uint64_t rng = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        rng ^= rng << 13;
        rng ^= rng >> 7;
        rng ^= rng << 17;
        return static_cast<uint32_t>(rng);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Apu, void (*)(Apu*)> fast_apu(apu_create(), apu_destroy), slow_apu(apu_create(), apu_destroy);
        Apu* fast = fast_apu.get();
        Apu* slow = slow_apu.get();
        for (Apu* apu : {fast, slow}) {
            apu_reset(apu);
            apu->ipl_visible = 0;
            if (c.echo_page) std::memset(apu->ram + c.echo_page * 0x100, 0x55, 0x800);
            std::memcpy(apu->ram + 0x0200, c.code.data(), c.code.size());
            apu->spc->pc = 0x0200;
            apu->spc->x = 0x05;
            if (c.echo_page || c.ports_echo) {
                sdsp_write_register(apu->dsp, 0x6D, c.echo_page ? c.echo_page : 0x40);
                sdsp_write_register(apu->dsp, 0x7D, 0x01);  // 512 samples
                sdsp_write_register(apu->dsp, 0x6C, 0x00);  // echo writes on
            }
            if (c.timer >= 0) {
                apu->timers[c.timer].target = c.target;
                apu->timers[c.timer].divider = static_cast<uint8_t>(11 * c.timer + 3);
                if (c.target != 1) apu_bus_write(apu, 0x00F1, static_cast<uint8_t>(1 << c.timer));
            }
            for (const Write& w : c.writes) ASSERT_TRUE(apu_queue_port_write(apu, w.port, w.value, w.cycle));
        }
        for (int chunk = 0; chunk < 60; ++chunk) {
            int n = 1 + static_cast<int>(next() % 900);
            apu_run_cycles(fast, n);
            for (int i = 0; i < n; ++i) apu_run_one_cycle(slow);
            ASSERT_EQ(fast->spc->pc, slow->spc->pc) << "chunk " << chunk;
            ASSERT_EQ(fast->spc_cycles_left, slow->spc_cycles_left) << "chunk " << chunk;
            ASSERT_EQ(spc700_get_psw(fast->spc), spc700_get_psw(slow->spc));
            ASSERT_EQ(fast->spc->a, slow->spc->a);
            ASSERT_EQ(fast->spc->x, slow->spc->x);
            ASSERT_EQ(fast->spc->y, slow->spc->y);
            ASSERT_EQ(std::memcmp(fast->out_ports, slow->out_ports, 4), 0) << "chunk " << chunk;
            ASSERT_EQ(std::memcmp(fast->timers, slow->timers, sizeof fast->timers), 0);
        }
        EXPECT_EQ(std::memcmp(fast->ram, slow->ram, sizeof fast->ram), 0);
    }
}
