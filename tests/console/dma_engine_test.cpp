// The DMA unit on a real console, with the WRAM data port ($2180-$2183) as
// the B-bus probe: every register a transfer touches there leaves a trace
// in WRAM or in the port address, so the order of B registers can be
// checked byte for byte against a model of the port.
#include "console/dma.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "console/cart.h"
#include "console/ppu.h"
#include "console/ppu_journal.h"
#include "console/snes.h"
#include "console/state_stream.h"

namespace {

// The published B-address sequences of the eight transfer modes.
const std::vector<std::vector<uint8_t>> kPatterns = {
    {0}, {0, 1}, {0, 0}, {0, 0, 1, 1}, {0, 1, 2, 3}, {0, 1, 0, 1}, {0, 0}, {0, 0, 1, 1},
};

// The WRAM port as the bus has it: $80 data (advances), $81-$83 address.
struct PortModel {
    std::vector<uint8_t> wram;
    uint32_t port = 0;

    void write_b(uint8_t reg, uint8_t value) {
        switch (reg) {
            case 0x80: wram[port] = value; port = (port + 1) & 0x1FFFF; break;
            case 0x81: port = (port & 0x1FF00) | value; break;
            case 0x82: port = (port & 0x100FF) | (uint32_t(value) << 8); break;
            case 0x83: port = (port & 0x0FFFF) | (uint32_t(value & 1) << 16); break;
            default: break;
        }
    }
    uint8_t read_b(uint8_t reg) {
        if (reg != 0x80) return 0;
        uint8_t v = wram[port];
        port = (port + 1) & 0x1FFFF;
        return v;
    }
};

uint32_t wram_index(uint8_t bank, uint16_t address) { return (uint32_t(bank & 1) << 16) | address; }

class DmaTest : public ::testing::Test {
protected:
    void SetUp() override {
        wram.assign(kSnesWramSize, 0);
        console = snes_create(wram.data());
        ASSERT_NE(console, nullptr);
        snes_reset(console, true);
        unit = console->dma;
        ASSERT_NE(unit, nullptr);
        ASSERT_NE(unit, nullptr);
    }
    void TearDown() override { snes_destroy(console); }

    void set_port(uint32_t address) {
        snes_write_bbus(console, 0x81, uint8_t(address));
        snes_write_bbus(console, 0x82, uint8_t(address >> 8));
        snes_write_bbus(console, 0x83, uint8_t(address >> 16));
    }

    void setup_channel(int n, uint8_t dmap, uint8_t b, uint8_t bank, uint16_t address, uint16_t size) {
        uint16_t base = uint16_t(0x4300 | (n << 4));
        dma_write_register(unit, base + 0, dmap);
        dma_write_register(unit, base + 1, b);
        dma_write_register(unit, base + 2, uint8_t(address));
        dma_write_register(unit, base + 3, uint8_t(address >> 8));
        dma_write_register(unit, base + 4, bank);
        dma_write_register(unit, base + 5, uint8_t(size));
        dma_write_register(unit, base + 6, uint8_t(size >> 8));
    }

    // Runs $420B's stepper to the end; returns the number of calls.
    int run_gpdma(uint8_t mask) {
        dma_write_enable(unit, mask, 0);
        int calls = 0;
        while ((dma_step(unit) & 0xFF) != 0) {
            if (++calls > 2000000) {
                ADD_FAILURE() << "GPDMA never finished";
                break;
            }
        }
        return calls;
    }

    std::vector<uint8_t> wram;
    Console* console = nullptr;
    DmaUnit* unit = nullptr;
};

TEST_F(DmaTest, EveryModeFollowsItsPatternInBothDirections) {
    struct Case {
        uint8_t mode;
        bool fixed;
        bool decrement;
        bool from_b;
        uint16_t size;
    };
    std::vector<Case> cases;
    for (uint8_t mode = 0; mode < 8; mode++)
        for (uint16_t size : {1, 3, 16, 37}) {
            cases.push_back({mode, false, false, false, size});
            cases.push_back({mode, false, false, true, size});
        }
    for (uint8_t mode : {0, 1, 4}) {
        cases.push_back({mode, true, false, false, 9});
        cases.push_back({mode, false, true, false, 9});
        cases.push_back({mode, false, true, true, 9});
    }

    std::mt19937 rng(1234);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode) << " fixed " << c.fixed << " dec " << c.decrement
                                        << " fromB " << c.from_b << " size " << c.size);
        // Random data: modes that reach $2181-$2183 send the port anywhere,
        // the A-bus side included, and the model follows it there.
        for (auto& b : wram) b = uint8_t(rng());
        const uint8_t bank = 0x7F;
        const uint16_t a_start = 0x4000;
        set_port(0x00800);

        PortModel model;
        model.wram = wram;
        model.port = 0x00800;

        uint8_t dmap = uint8_t(c.mode | (c.fixed << 3) | (c.decrement << 4) | (c.from_b << 7));
        setup_channel(2, dmap, 0x80, bank, a_start, c.size);

        uint16_t a = a_start;
        const auto& pattern = kPatterns[c.mode];
        for (uint32_t i = 0; i < c.size; i++) {
            uint8_t reg = uint8_t(0x80 + pattern[i % pattern.size()]);
            if (c.from_b)
                model.wram[wram_index(bank, a)] = model.read_b(reg);
            else
                model.write_b(reg, model.wram[wram_index(bank, a)]);
            if (!c.fixed) a = uint16_t(c.decrement ? a - 1 : a + 1);
        }

        run_gpdma(0x04);
        ASSERT_TRUE(wram == model.wram);
        EXPECT_EQ(console->wram_port_address, model.port);
        const DmaChannel& ch = unit->channels[2];
        EXPECT_EQ(ch.a_address, a);
        EXPECT_EQ(ch.size, 0);
        EXPECT_EQ(ch.byte_index, 0);
        EXPECT_EQ(ch.gpdma_active, 0);
    }
}

TEST_F(DmaTest, SizeZeroMovesAWholeBank) {
    wram[0x10000] = 0x77;
    set_port(0x00000);
    setup_channel(0, 0x08, 0x80, 0x7F, 0x0000, 0);  // fixed source $7F:0000
    run_gpdma(0x01);
    // 65536 bytes of $77 from $00000: bank $7E filled, the port back where
    // it wrapped to, bank $7F's source byte untouched.
    for (uint32_t i = 0; i < 0x10000; i++) ASSERT_EQ(wram[i], 0x77) << i;
    EXPECT_EQ(console->wram_port_address, 0x10000u);
    EXPECT_EQ(wram[0x10001], 0);
}

TEST_F(DmaTest, AStartOfEightWholeBankChannelsRunsEveryByte) {
    // $420B through the bus: eight channels of 65536 bytes each (size 0),
    // mode 1 into VRAM, each from a fixed byte of its own. Every channel
    // runs to its end, so VRAM is filled four times over and holds the last
    // channel's byte everywhere.
    ASSERT_NE(console->ppu, nullptr);
    snes_write_bbus(console, 0x15, 0x80);  // step after the high byte
    snes_write_bbus(console, 0x16, 0x00);
    snes_write_bbus(console, 0x17, 0x00);
    for (int n = 0; n < 8; n++) {
        wram[uint32_t(n)] = uint8_t(0x11 * (n + 1));
        setup_channel(n, 0x09, 0x18, 0x7E, uint16_t(n), 0);
    }
    snes_write(console, 0x00420B, 0xFF);
    for (int n = 0; n < 8; n++) {
        EXPECT_EQ(unit->channels[n].gpdma_active, 0) << n;
        EXPECT_EQ(unit->channels[n].size, 0) << n;
    }
    EXPECT_EQ(unit->gpdma_pending, 0);
    EXPECT_EQ(console->ppu->vram_address, 0u);  // 8 x 32768 words later
    EXPECT_EQ(console->ppu->mem.vram[0], 0x8888);
    EXPECT_EQ(console->ppu->mem.vram[0x7FFF], 0x8888);
}

TEST_F(DmaTest, DecrementWrapsWithinTheBank) {
    for (int i = 0; i < 4; i++) wram[0x10000 + i] = uint8_t(0x10 + i);
    wram[0x1FFFF] = 0x9F;
    wram[0x1FFFE] = 0x9E;
    set_port(0x00100);
    setup_channel(1, 0x10, 0x80, 0x7F, 0x0001, 4);
    run_gpdma(0x02);
    const uint8_t expected[4] = {0x11, 0x10, 0x9F, 0x9E};
    EXPECT_EQ(0, std::memcmp(&wram[0x100], expected, 4));
    EXPECT_EQ(unit->channels[1].a_address, 0xFFFD);
    EXPECT_EQ(unit->channels[1].a_bank, 0x7F);
}

TEST_F(DmaTest, ChannelsArmedTogetherRunInOrderEachToCompletion) {
    std::memcpy(&wram[0x10000], "1234", 4);
    std::memcpy(&wram[0x10010], "ABC", 3);
    std::memcpy(&wram[0x10020], "xy", 2);
    set_port(0x00200);
    setup_channel(5, 0x00, 0x80, 0x7F, 0x0010, 3);
    setup_channel(1, 0x00, 0x80, 0x7F, 0x0000, 4);
    setup_channel(7, 0x00, 0x80, 0x7F, 0x0020, 2);
    run_gpdma(0xA2);
    EXPECT_EQ(0, std::memcmp(&wram[0x200], "1234ABCxy", 9));
    EXPECT_EQ(unit->gpdma_pending, 0);
}

TEST_F(DmaTest, StepperReportsIdleStepsThenDone) {
    // Nothing pending: done at once.
    EXPECT_EQ(dma_step(unit) & 0xFF, 0u);
    // An armed mask with no bytes left still takes its pause and one more
    // busy call before it reports done.
    wram[0x10000] = 1;
    setup_channel(0, 0x00, 0x80, 0x7F, 0x0000, 1);
    int calls = run_gpdma(0x01);
    // 16 (arm) / 2 + one byte + (6 + 8) / 2 + the closing call.
    EXPECT_EQ(calls, 8 + 1 + 7 + 1);
    EXPECT_EQ(dma_step(unit) & 0xFF, 0u);
}

TEST_F(DmaTest, RegistersReadBackAsWritten) {
    // After reset every image reads $FF, the unused registers 0.
    for (int n = 0; n < 8; n++) {
        uint16_t base = uint16_t(0x4300 | (n << 4));
        for (int r : {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9, 0xA, 0xB, 0xF})
            EXPECT_EQ(dma_read_register(unit, uint16_t(base + r)), 0xFF) << n << " " << r;
        for (int r : {0xC, 0xD, 0xE}) EXPECT_EQ(dma_read_register(unit, uint16_t(base + r)), 0) << n << " " << r;
    }
    struct Case {
        uint16_t address;
        uint8_t value;
    };
    const Case cases[] = {{0x4340, 0x41}, {0x4340, 0xA5}, {0x4341, 0x18}, {0x4342, 0x34}, {0x4343, 0x12},
                          {0x4344, 0x7E}, {0x4345, 0x00}, {0x4346, 0x80}, {0x4347, 0xC0}, {0x4348, 0x55},
                          {0x4349, 0xAA}, {0x434A, 0x83}, {0x434B, 0x5C}};
    for (const Case& c : cases) {
        dma_write_register(unit, c.address, c.value);
        EXPECT_EQ(dma_read_register(unit, c.address), c.value) << std::hex << c.address;
    }
    // $43xB and $43xF are one register; $43xC-$43xE ignore writes.
    dma_write_register(unit, 0x434F, 0x3C);
    EXPECT_EQ(dma_read_register(unit, 0x434B), 0x3C);
    dma_write_register(unit, 0x434D, 0x99);
    EXPECT_EQ(dma_read_register(unit, 0x434D), 0);
    const DmaChannel& ch = unit->channels[4];
    EXPECT_EQ(ch.a_address, 0x1234);
    EXPECT_EQ(ch.size, 0x8000);
    EXPECT_EQ(ch.table_address, 0xAA55);
    EXPECT_EQ(ch.mode, 5);
    EXPECT_EQ(ch.from_b, 1);
    EXPECT_EQ(ch.spare_bit, 1);
    EXPECT_EQ(ch.indirect, 0);
    // The other channels kept their reset images.
    EXPECT_EQ(dma_read_register(unit, 0x4330), 0xFF);
    EXPECT_EQ(dma_read_register(unit, 0x4352), 0xFF);
}

TEST_F(DmaTest, StateBlockRoundTripsAndAcceptsTheOlderLayout) {
    setup_channel(3, 0x41, 0x22, 0x7E, 0x1234, 0x0102);
    unit->channels[3].byte_index = 2;
    unit->channels[3].hdma_due = 1;
    unit->pause_counter = 14;
    unit->gpdma_pending = 1;

    uint8_t image[kDmaStateSize + 8];
    StateStream w = state_stream_memory_writer(image, sizeof(image));
    dma_serialize(unit, &w);
    ASSERT_FALSE(w.failed);
    ASSERT_EQ(w.position, kDmaStateSize);
    EXPECT_EQ(0, std::memcmp(image, unit->channels, 208));
    for (int i : {208, 209, 215, 216, 217, 218, 219, 220, 221}) EXPECT_EQ(image[i], 0) << i;

    DmaUnit saved = *unit;
    dma_reset(unit);
    StateStream r = state_stream_memory_reader(image, kDmaStateSize);
    dma_serialize(unit, &r);
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(r.position, kDmaStateSize);
    EXPECT_EQ(0, std::memcmp(unit->channels, saved.channels, sizeof(saved.channels)));
    EXPECT_EQ(unit->pause_counter, 14u);
    EXPECT_EQ(unit->gpdma_pending, 1);

    // 216-byte layout, recognised by the PPU block behind it.
    std::vector<uint8_t> old(kDmaStateSizeOld + 8, 0);
    std::memcpy(old.data(), saved.channels, 208);
    uint32_t pause = 6;
    std::memcpy(&old[208], &pause, 4);
    old[212] = 1;
    std::memcpy(&old[216], "PPU0", 4);
    uint32_t ppu_size = 66656;
    std::memcpy(&old[220], &ppu_size, 4);
    dma_reset(unit);
    StateStream r2 = state_stream_memory_reader(old.data(), old.size());
    dma_serialize(unit, &r2);
    ASSERT_FALSE(r2.failed);
    EXPECT_EQ(r2.position, kDmaStateSizeOld);
    EXPECT_EQ(unit->pause_counter, 6u);
    EXPECT_EQ(unit->gpdma_pending, 1);
    EXPECT_EQ(unit->channels[3].a_address, 0x1234);
}

TEST_F(DmaTest, LoadedFieldsThatIndexTablesAreMasked) {
    uint8_t image[kDmaStateSize] = {};
    for (int n = 0; n < 8; n++) {
        DmaChannel ch = {};
        ch.mode = 0xFD;        // must become 5
        ch.byte_index = 0xFE;  // must become 2
        ch.gpdma_active = n == 0 ? 7 : 0;
        ch.b_address = 0x80;
        ch.a_bank = 0x7F;
        ch.a_address = 0x0000;
        ch.size = 3;
        ch.from_b = 0;
        std::memcpy(image + n * sizeof(DmaChannel), &ch, sizeof(ch));
    }
    uint32_t pause = 0xFFFFFFF0u;
    std::memcpy(image + 210, &pause, 4);
    image[214] = 1;
    StateStream r = state_stream_memory_reader(image, sizeof(image));
    dma_serialize(unit, &r);
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(unit->channels[0].mode, 5);
    EXPECT_EQ(unit->channels[0].byte_index, 2);
    EXPECT_EQ(unit->channels[0].gpdma_active, 1);
    EXPECT_EQ(dma_read_register(unit, 0x4300), 0x05);
    EXPECT_LE(unit->pause_counter, 1024u);

    // The transfer carries on from where the stream left it: mode 5 at
    // byte 2 goes $2180, $2181, $2180.
    wram[0x10000] = 0x42;
    wram[0x10001] = 0x10;
    wram[0x10002] = 0x66;
    set_port(0x00300);
    int calls = 0;
    while ((dma_step(unit) & 0xFF) != 0 && ++calls < 10000) {
    }
    EXPECT_EQ(wram[0x300], 0x42);
    EXPECT_EQ(wram[0x310], 0x66);  // $2181 = $10 moved the port
}

TEST_F(DmaTest, TruncatedStateChangesNothing) {
    setup_channel(2, 0x01, 0x18, 0x7E, 0x5555, 0x10);
    DmaUnit before = *unit;
    uint8_t image[100] = {};
    StateStream r = state_stream_memory_reader(image, sizeof(image));
    dma_serialize(unit, &r);
    EXPECT_TRUE(r.failed);
    EXPECT_EQ(0, std::memcmp(unit->channels, before.channels, sizeof(before.channels)));
}

TEST_F(DmaTest, GpdmaMarksItsWritesForThePpuRecorders) {
    // The source byte the PPU's recorders see is 1 only while the bytes
    // move, and the previous value comes back afterwards.
    ppu_write_source_set(kPpuSourceCpu);
    wram[0x10000] = 5;
    set_port(0x400);
    setup_channel(0, 0x00, 0x80, 0x7F, 0x0000, 1);
    run_gpdma(0x01);
    EXPECT_EQ(ppu_write_source(), kPpuSourceCpu);
    EXPECT_EQ(wram[0x400], 5);
}

// A stand-in decompressor: channel 3 supplies a counting sequence while
// it has bytes left; the arm calls are recorded.
struct FakeSdd1 {
    struct Arm {
        int channel;
        uint32_t source;
        uint16_t size;
    };
    std::vector<Arm> arms;
    int left = 0;
    uint8_t next = 0xD0;
};

TEST_F(DmaTest, SDd1BoardSuppliesTheBytesOfArmedChannels) {
    FakeSdd1 fake;
    DmaSdd1Hooks hooks = {};
    hooks.user = &fake;
    hooks.arm_channel = [](void* user, int channel, uint32_t source, uint16_t size) {
        auto* f = static_cast<FakeSdd1*>(user);
        f->arms.push_back({channel, source, size});
        if (channel == 3) f->left = size;
    };
    hooks.channel_armed = [](void* user, int channel) {
        return channel == 3 && static_cast<FakeSdd1*>(user)->left > 0;
    };
    hooks.decompress_channel = [](void* user, int) {
        auto* f = static_cast<FakeSdd1*>(user);
        f->left--;
        return f->next++;
    };
    dma_set_sdd1_hooks(&hooks);

    for (int i = 0; i < 4; i++) wram[0x10000 + i] = uint8_t(0x40 + i);
    // Channel 3 from bank $C0 (armed), channel 4 from WRAM (plain), channel 5
    // from bank $C4 but B to A (never armed).
    setup_channel(3, 0x00, 0x80, 0xC0, 0x1234, 3);
    setup_channel(4, 0x00, 0x80, 0x7F, 0x0000, 2);
    setup_channel(5, 0x80, 0x80, 0xC4, 0x0000, 1);
    set_port(0x00500);

    // On any other board the hooks are not consulted.
    console->cart->kind = kCartLoRom;
    dma_write_enable(unit, 0x08, 0);
    EXPECT_TRUE(fake.arms.empty());
    while ((dma_step(unit) & 0xFF) != 0) {
    }

    console->cart->kind = kCartSdd1;
    setup_channel(3, 0x00, 0x80, 0xC0, 0x1234, 3);
    set_port(0x00500);
    run_gpdma(0x38);
    ASSERT_EQ(fake.arms.size(), 1u);
    EXPECT_EQ(fake.arms[0].channel, 3);
    EXPECT_EQ(fake.arms[0].source, 0xC01234u);
    EXPECT_EQ(fake.arms[0].size, 3);
    const uint8_t expected[5] = {0xD0, 0xD1, 0xD2, 0x40, 0x41};
    EXPECT_EQ(0, std::memcmp(&wram[0x500], expected, 5));
    dma_set_sdd1_hooks(nullptr);
    console->cart->kind = kCartUnknown;
}

}  // namespace
