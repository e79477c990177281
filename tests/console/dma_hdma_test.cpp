// HDMA table walking on a real console. The channels write to the WRAM
// data port ($2180), which appends every byte HDMA moves to WRAM, so the
// bytes of each line step can be read back in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console/dma.h"
#include "console/ppu.h"
#include "console/ppu_journal.h"
#include "console/snes.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kPortStart = 0x01000;  // where the port starts writing
constexpr uint16_t kTable = 0x8000;       // tables live in bank $7E from here
constexpr uint16_t kIndirect = 0x9000;    // indirect data, bank $7F

class HdmaTest : public ::testing::Test {
protected:
    void SetUp() override {
        wram.assign(kSnesWramSize, 0);
        console = snes_create(wram.data());
        ASSERT_NE(console, nullptr);
        snes_reset(console, true);
        unit = console->dma;
        ASSERT_NE(unit, nullptr);
        set_port(kPortStart);
        seen = kPortStart;
    }
    void TearDown() override { snes_destroy(console); }

    void set_port(uint32_t address) {
        snes_write_bbus(console, 0x81, uint8_t(address));
        snes_write_bbus(console, 0x82, uint8_t(address >> 8));
        snes_write_bbus(console, 0x83, uint8_t(address >> 16));
    }

    // Channel n: mode, indirect, B address $80, table at bank $7E:address.
    void setup(int n, uint8_t mode, bool indirect, uint16_t table, const Bytes& bytes) {
        std::memcpy(&wram[table], bytes.data(), bytes.size());
        uint16_t base = uint16_t(0x4300 | (n << 4));
        dma_write_register(unit, base + 0, uint8_t(mode | (indirect ? 0x40 : 0)));
        dma_write_register(unit, base + 1, 0x80);
        dma_write_register(unit, base + 2, uint8_t(table));
        dma_write_register(unit, base + 3, uint8_t(table >> 8));
        dma_write_register(unit, base + 4, 0x7E);
        dma_write_register(unit, base + 7, 0x7F);
    }

    // Bytes the port received since the last call.
    Bytes take() {
        uint32_t end = console->wram_port_address;
        Bytes out(wram.begin() + seen, wram.begin() + end);
        seen = end;
        return out;
    }

    std::vector<uint8_t> wram;
    Console* console = nullptr;
    DmaUnit* unit = nullptr;
    uint32_t seen = kPortStart;
};

// Per-line results: which bytes each of the first lines delivers.
struct TableCase {
    const char* name;
    uint8_t mode;
    bool indirect;
    Bytes table;
    Bytes indirect_data;  // at $7F:9000
    std::vector<Bytes> lines;
    bool terminated_after;  // the channel ended within those lines
};

TEST_F(HdmaTest, TablesDeliverTheirBytesOnTheRightLines) {
    const uint8_t lo = uint8_t(kIndirect), hi = uint8_t(kIndirect >> 8);
    const std::vector<TableCase> cases = {
        {"one-line entries", 0, false, {0x01, 0x11, 0x01, 0x22, 0x00}, {}, {{0x11}, {0x22}, {}, {}}, true},
        {"repeat $83 sends on three lines", 0, false, {0x83, 0xC1, 0xC2, 0xC3, 0x01, 0xD1, 0x00}, {},
         {{0xC1}, {0xC2}, {0xC3}, {0xD1}, {}}, true},
        {"plain $03 sends once in three lines", 0, false, {0x03, 0xA1, 0x01, 0xB1, 0x00}, {},
         {{0xA1}, {}, {}, {0xB1}, {}}, true},
        {"first counter 0 ends the frame", 0, false, {0x00, 0x55, 0x01, 0x66}, {}, {{}, {}, {}}, true},
        {"two bytes a line in mode 2", 2, false, {0x82, 0x10, 0x11, 0x12, 0x13, 0x00}, {},
         {{0x10, 0x11}, {0x12, 0x13}, {}}, true},
        {"indirect entries read through the indirect bank", 0, true,
         {0x01, lo, hi, 0x82, uint8_t(lo + 1), hi, 0x00}, {0xA1, 0xA2, 0xB1}, {{0xA1}, {0xA2}, {0xB1}, {}}, true},
        {"indirect repeat advances the indirect address", 2, true, {0x83, lo, hi, 0x00},
         {1, 2, 3, 4, 5, 6}, {{1, 2}, {3, 4}, {5, 6}, {}}, true},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        if (!c.indirect_data.empty())
            std::memcpy(&wram[0x10000 + kIndirect], c.indirect_data.data(), c.indirect_data.size());
        setup(0, c.mode, c.indirect, kTable, c.table);
        dma_write_enable(unit, 0x01, 1);
        dma_init_hdma(unit);
        for (size_t line = 0; line < c.lines.size(); line++) {
            dma_run_hdma_line(unit);
            EXPECT_EQ(take(), c.lines[line]) << "line " << line;
        }
        EXPECT_EQ(unit->channels[0].hdma_terminated, c.terminated_after ? 1 : 0);
    }
}

TEST_F(HdmaTest, LineCount80HoldsOneByteFor128Lines) {
    setup(0, 0, false, kTable, {0x80, 0xE1, 0x01, 0xF1, 0x00});
    dma_write_enable(unit, 0x01, 1);
    dma_init_hdma(unit);
    dma_run_hdma_line(unit);
    EXPECT_EQ(take(), Bytes{0xE1});
    for (int line = 1; line < 128; line++) {
        dma_run_hdma_line(unit);
        ASSERT_EQ(take(), Bytes{}) << "line " << line;
    }
    dma_run_hdma_line(unit);
    EXPECT_EQ(take(), Bytes{0xF1});
    EXPECT_EQ(unit->channels[0].hdma_terminated, 1);
}

TEST_F(HdmaTest, InitReadsTheFirstEntryAndTheIndirectAddress) {
    std::memcpy(&wram[kTable], "\x05\x34\x12", 3);
    setup(3, 1, true, kTable, {0x05, 0x34, 0x12});
    dma_write_enable(unit, 0x08, 1);
    EXPECT_EQ(dma_get_hdma_pending_mask(unit), 0x08);
    dma_init_hdma(unit);
    const DmaChannel& ch = unit->channels[3];
    EXPECT_EQ(ch.line_counter, 0x05);
    EXPECT_EQ(ch.size, 0x1234);
    EXPECT_EQ(ch.table_address, kTable + 3);
    EXPECT_EQ(ch.hdma_due, 1);
    EXPECT_EQ(ch.hdma_terminated, 0);
    EXPECT_EQ(dma_get_hdma_pending_mask(unit), 0);
}

TEST_F(HdmaTest, MidFrameEnableStartsFromTheTableOnTheNextLine) {
    setup(1, 0, false, kTable, {0x01, 0x91, 0x01, 0x92, 0x00});
    // A stale table address must not be used: the channel restarts at A1T.
    dma_write_register(unit, 0x4318, 0x00);
    dma_write_register(unit, 0x4319, 0xA0);
    wram[0xA000] = 0x01;
    wram[0xA001] = 0xEE;
    dma_init_hdma(unit);  // frame start with the channel off
    for (int line = 0; line < 10; line++) dma_run_hdma_line(unit);
    EXPECT_EQ(take(), Bytes{});
    dma_write_enable(unit, 0x02, 1);
    EXPECT_EQ(dma_get_hdma_pending_mask(unit), 0x02);
    dma_run_hdma_line(unit);  // set-up line: nothing moves
    EXPECT_EQ(take(), Bytes{});
    EXPECT_EQ(dma_get_hdma_pending_mask(unit), 0);
    dma_run_hdma_line(unit);
    EXPECT_EQ(take(), Bytes{0x91});
    dma_run_hdma_line(unit);
    EXPECT_EQ(take(), Bytes{0x92});
    dma_run_hdma_line(unit);
    EXPECT_EQ(take(), Bytes{});

    // Writing the enable again while active is not a new start; clearing
    // the bit drops a pending start.
    dma_write_enable(unit, 0x02, 1);
    EXPECT_EQ(dma_get_hdma_pending_mask(unit), 0);
    dma_write_enable(unit, 0x00, 1);
    dma_write_enable(unit, 0x02, 1);
    EXPECT_EQ(dma_get_hdma_pending_mask(unit), 0x02);
    dma_write_enable(unit, 0x00, 1);
    EXPECT_EQ(dma_get_hdma_pending_mask(unit), 0);
}

TEST_F(HdmaTest, ChannelsStepInOrderWithinALine) {
    setup(4, 0, false, kTable, {0x01, 0x44, 0x00});
    setup(2, 0, false, kTable + 0x10, {0x01, 0x22, 0x00});
    setup(6, 0, false, kTable + 0x20, {0x01, 0x66, 0x00});
    dma_write_enable(unit, 0x54, 1);
    dma_init_hdma(unit);
    dma_run_hdma_line(unit);
    EXPECT_EQ(take(), (Bytes{0x22, 0x44, 0x66}));
}

TEST_F(HdmaTest, ReplayTransfersLeaveEveryChannelAsItWas) {
    setup(0, 0, false, kTable, {0x83, 0x31, 0x32, 0x33, 0x00});
    setup(5, 1, true, kTable + 0x10, {0x02, uint8_t(kIndirect), uint8_t(kIndirect >> 8), 0x00});
    wram[0x10000 + kIndirect] = 0x51;
    wram[0x10000 + kIndirect + 1] = 0x00;  // mode 1 second byte: $2181 = 0
    dma_write_enable(unit, 0x21, 1);
    dma_init_hdma(unit);
    dma_run_hdma_line(unit);
    dma_write_enable(unit, 0x23, 1);  // channel 1 pending start
    std::memset(&wram[kPortStart], 0, 16);
    set_port(kPortStart);

    DmaUnit before = *unit;
    dma_replay_hdma_transfers(unit);
    EXPECT_EQ(0, std::memcmp(before.channels, unit->channels, sizeof(before.channels)));
    EXPECT_EQ(before.late_enable_mask, unit->late_enable_mask);
    // Channel 0 was due (repeat) and sent its next byte; channel 5 was not
    // due on its second line; channel 1 waits for its set-up line.
    EXPECT_EQ(wram[kPortStart], 0x32);
    EXPECT_EQ(wram[kPortStart + 1], 0x00);
}

TEST_F(HdmaTest, ReplayHooksPutEachEntryOnItsOwnLine) {
    // The journal replay draws line 1 after the frame-start slot and each
    // later line after one line slot. With entries A and B of one line
    // each, line 1 must see A and line 2 must see B, as on the console
    // where line 0's transfer shows on line 1.
    setup(0, 0, false, kTable, {0x01, 0xAA, 0x01, 0xBB, 0x00});
    dma_write_enable(unit, 0x01, 1);
    PpuReplayHdma hooks = dma_replay_hdma(unit);
    ASSERT_NE(hooks.init_frame, nullptr);
    ASSERT_NE(hooks.run_line, nullptr);
    ASSERT_NE(hooks.write_enable, nullptr);
    hooks.init_frame(hooks.context);
    EXPECT_EQ(take(), Bytes{0xAA});  // stands when line 1 is drawn
    hooks.run_line(hooks.context);
    EXPECT_EQ(take(), Bytes{0xBB});  // stands when line 2 is drawn
    hooks.run_line(hooks.context);
    EXPECT_EQ(take(), Bytes{});

    // A journalled $420C reaches the unit as an HDMA enable.
    hooks.write_enable(hooks.context, 0x00);
    EXPECT_EQ(unit->channels[0].hdma_active, 0);
}

TEST_F(HdmaTest, LiveLineStepperRunsHdmaAtDot1024) {
    // Through the console's own stepper: the frame start sets the channel
    // up, lines 0 and 1 deliver their entries.
    setup(0, 0, false, kTable, {0x01, 0x12, 0x01, 0x34, 0x00});
    snes_write_cpu_register(console, 0x420C, 0x01);
    // Run to the start of the next frame, then through line 1.
    snes_step_cycles(console, 1);
    snes_step_cycles(console, snes_cycles_to_line(console, 0));
    ASSERT_EQ(console->timing.v, 0);
    ASSERT_EQ(console->timing.h, 0);
    // The rest of the first frame ran the late-enabled channel already;
    // start counting at the new frame.
    set_port(kPortStart);
    seen = kPortStart;
    snes_step_cycles(console, 1023);
    EXPECT_EQ(take(), Bytes{});
    snes_step_cycles(console, 2);
    EXPECT_EQ(take(), Bytes{0x12});
    snes_step_cycles(console, 1364);
    EXPECT_EQ(take(), Bytes{0x34});
    EXPECT_EQ(snes_get_last_hdmaen(), 0x01);
}


// Channel n with its table in bank $7E and any B address.
void channel_to(DmaUnit* unit, int n, uint8_t dmap, uint8_t b_address, uint16_t table, uint8_t indirect_bank) {
    uint16_t base = uint16_t(0x4300 | (n << 4));
    dma_write_register(unit, base + 0, dmap);
    dma_write_register(unit, base + 1, b_address);
    dma_write_register(unit, base + 2, uint8_t(table));
    dma_write_register(unit, base + 3, uint8_t(table >> 8));
    dma_write_register(unit, base + 4, 0x7E);
    dma_write_register(unit, base + 7, indirect_bank);
}

TEST_F(HdmaTest, EveryAccessOfALineSeesTheWritesBeforeItInChannelOrder) {
    ASSERT_NE(console->ppu, nullptr);
    // A bus read of a PPU port after PPU writes of the same line: channel 0
    // sets mode 7's A to $1234 (mode 2: one register twice), channel 1
    // reads $00:2134, the low byte of A times B's high byte, through its
    // indirect address and sends it to the WRAM port.
    snes_write_bbus(console, 0x1C, 0x00);
    snes_write_bbus(console, 0x1C, 0x02);  // B = $0200
    const uint8_t matrix_table[] = {0x01, 0x34, 0x12, 0x00};
    const uint8_t product_table[] = {0x01, 0x34, 0x21, 0x00};
    std::memcpy(&wram[kTable], matrix_table, sizeof matrix_table);
    std::memcpy(&wram[kTable + 0x10], product_table, sizeof product_table);
    channel_to(unit, 0, 0x02, 0x1B, kTable, 0x00);
    channel_to(unit, 1, 0x40, 0x80, kTable + 0x10, 0x00);
    // A read of WRAM after a WRAM-port write of the same line: channel 1's
    // byte goes to the port's first address, channel 2 puts $5A at the next
    // one, where channel 3's table has its data byte, sent to WH0 ($2126).
    const uint8_t port_table[] = {0x01, 0x5A, 0x00};
    std::memcpy(&wram[kTable + 0x20], port_table, sizeof port_table);
    wram[kPortStart] = 0x01;
    wram[kPortStart + 1] = 0x00;
    wram[kPortStart + 2] = 0x00;
    channel_to(unit, 2, 0x00, 0x80, kTable + 0x20, 0x00);
    channel_to(unit, 3, 0x00, 0x26, uint16_t(kPortStart), 0x00);

    dma_write_enable(unit, 0x0F, 1);
    dma_init_hdma(unit);
    const uint32_t ring_before = ppu_ring_count();
    dma_run_hdma_line(unit);

    const Bytes port = take();
    ASSERT_EQ(port.size(), 2u);
    EXPECT_EQ(port[0], 0x68) << "the product of the A written this line";
    EXPECT_EQ(port[1], 0x5A);
    EXPECT_EQ(console->ppu->regs.m7_matrix[0], 0x1234);
    EXPECT_EQ(console->ppu->regs.window_pos[0], 0x5A) << "the byte the port wrote before it was read";

    // The ring holds the line's three PPU writes in order, marked as HDMA.
    ASSERT_EQ(ppu_ring_count() - ring_before, 3u);
    static PpuRingEntry out[kPpuRingCapacity];
    const int32_t n = ppu_export_frame_writes(0, out, int32_t(kPpuRingCapacity), nullptr);
    ASSERT_GE(n, 3);
    const struct {
        uint16_t address;
        uint8_t value;
    } expected[] = {{0x211B, 0x34}, {0x211B, 0x12}, {0x2126, 0x5A}};
    for (int i = 0; i < 3; ++i) {
        const PpuRingEntry& e = out[n - 3 + i];
        EXPECT_EQ(e.address, expected[i].address) << i;
        EXPECT_EQ(e.value, expected[i].value) << i;
        EXPECT_EQ(e.source, kPpuSourceHdma) << i;
    }
}

}  // namespace
