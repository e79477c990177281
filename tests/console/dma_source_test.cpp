// Transfers read their A-bus bytes straight from WRAM and plain ROM pages
// when they can; every byte must still be what the bus gives at that
// address, across page, bank-offset and mirror wraps, and after the board
// behind the console changes.
#include "console/dma.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "console/cart.h"
#include "console/snes.h"

namespace {

std::vector<uint8_t> pattern_rom(uint32_t size, uint8_t salt) {
    std::vector<uint8_t> rom(size);
    for (uint32_t i = 0; i < size; i++) rom[i] = uint8_t((i * 7) ^ (i >> 8) ^ (i >> 16) ^ salt);
    return rom;
}

struct Board {
    uint8_t kind;
    uint32_t rom_size;
    uint32_t sram_size;
};

TEST(CartPlainRomPage, EveryPageItGivesReadsAsTheBus) {
    // Sizes that are not a power of two put mirror wraps inside a page.
    const Board boards[] = {
        {kCartLoRom, 0x40000, 0},      {kCartLoRom, 0x40000, 0x2000}, {kCartLoRom, 0x8080, 0x800},
        {kCartHiRom, 0x40000, 0},      {kCartHiRom, 0x40000, 0x2000}, {kCartHiRom, 0x10040, 0},
        {kCartLoRom, 0x100, 0},        {kCartLoRom, 0x80, 0},
    };
    const uint8_t banks[] = {0x00, 0x01, 0x3F, 0x40, 0x6F, 0x70, 0x7D, 0x7E, 0x7F, 0x80, 0xBF, 0xC0, 0xF0, 0xFF};
    for (const Board& b : boards) {
        Cartridge* cart = cart_create(nullptr);
        ASSERT_NE(cart, nullptr);
        std::vector<uint8_t> rom = pattern_rom(b.rom_size, 0x5A);
        ASSERT_TRUE(cart_load(cart, b.kind, rom.data(), b.rom_size, b.sram_size));
        for (uint32_t i = 0; i < b.sram_size; i++) cart->sram[i] = uint8_t(~i);
        int plain = 0;
        for (uint8_t bank : banks) {
            for (uint32_t page = 0; page < 0x10000; page += 0x100) {
                const uint8_t* bytes = cart_plain_rom_page(cart, bank, uint16_t(page | 0x42));
                if (bytes == nullptr) continue;
                plain++;
                for (uint32_t i = 0; i < 0x100; i++) {
                    uint16_t offset = uint16_t(page | i);
                    ASSERT_EQ(bytes[i], cart_read(cart, bank, offset))
                        << "kind " << int(b.kind) << " size " << b.rom_size << " at " << int(bank) << ":" << offset;
                }
            }
        }
        // An image smaller than a page wraps inside every page.
        if (b.rom_size < 0x100) {
            EXPECT_EQ(plain, 0);
        } else {
            EXPECT_GT(plain, 0) << "kind " << int(b.kind) << " size " << b.rom_size;
        }
        if (b.sram_size > 0) {
            // The SRAM window is never a ROM page.
            uint8_t bank = b.kind == kCartLoRom ? 0x70 : 0x30;
            uint16_t offset = b.kind == kCartLoRom ? 0x0000 : 0x6000;
            EXPECT_EQ(cart_plain_rom_page(cart, bank, offset), nullptr) << int(b.kind);
        }
        cart_destroy(cart);
    }
}

TEST(CartPlainRomPage, BoardsWithSideEffectsOrNoRomGiveNone) {
    std::vector<uint8_t> rom = pattern_rom(0x40000, 1);
    for (uint8_t kind : {uint8_t(kCartCx4), uint8_t(kCartSa1)}) {
        Cartridge* cart = cart_create(nullptr);
        ASSERT_NE(cart, nullptr);
        cart_load(cart, kind, rom.data(), uint32_t(rom.size()), 0);
        EXPECT_EQ(cart_plain_rom_page(cart, 0x80, 0x8000), nullptr) << int(kind);
        cart_destroy(cart);
    }
    Cartridge* empty = cart_create(nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(cart_plain_rom_page(empty, 0x80, 0x8000), nullptr);
    cart_destroy(empty);
    EXPECT_EQ(cart_plain_rom_page(nullptr, 0x80, 0x8000), nullptr);
}

class DmaSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        wram.assign(kSnesWramSize, 0);
        for (uint32_t i = 0; i < 0x2000; i++) wram[i] = uint8_t(0xC0 ^ i);
        console = snes_create(wram.data());
        ASSERT_NE(console, nullptr);
        snes_reset(console, true);
        unit = console->dma;
        ASSERT_NE(unit, nullptr);
        load(kCartLoRom, 0x20000, 0x11);
    }
    void TearDown() override { snes_destroy(console); }

    void load(uint8_t kind, uint32_t size, uint8_t salt) {
        std::vector<uint8_t> rom = pattern_rom(size, salt);
        ASSERT_TRUE(cart_load(console->cart, kind, rom.data(), size, 0));
    }

    // The WRAM data port as the destination: $2180 writes land at the
    // port address, which moves on by one.
    void set_port(uint32_t address) {
        snes_write_bbus(console, 0x81, uint8_t(address));
        snes_write_bbus(console, 0x82, uint8_t(address >> 8));
        snes_write_bbus(console, 0x83, uint8_t(address >> 16));
    }

    void channel(int n, uint8_t dmap, uint8_t bank, uint16_t address, uint16_t size) {
        uint16_t base = uint16_t(0x4300 | (n << 4));
        dma_write_register(unit, base + 0, dmap);
        dma_write_register(unit, base + 1, 0x80);
        dma_write_register(unit, base + 2, uint8_t(address));
        dma_write_register(unit, base + 3, uint8_t(address >> 8));
        dma_write_register(unit, base + 4, bank);
        dma_write_register(unit, base + 5, uint8_t(size));
        dma_write_register(unit, base + 6, uint8_t(size >> 8));
    }

    void run_gpdma(uint8_t mask) {
        dma_write_enable(unit, mask, 0);
        for (int i = 0; i < 1000000 && dma_step(unit) != 0; i++) {
        }
    }

    // The bytes the bus gives from bank:address on, stepping the offset by
    // `step` inside the bank.
    std::vector<uint8_t> bus_bytes(uint8_t bank, uint16_t address, int count, int step) {
        std::vector<uint8_t> out;
        for (int i = 0; i < count; i++) {
            out.push_back(snes_read(console, (uint32_t(bank) << 16) | address));
            address = uint16_t(address + step);
        }
        return out;
    }

    std::vector<uint8_t> landed(uint32_t at, int count) {
        return std::vector<uint8_t>(wram.begin() + at, wram.begin() + at + count);
    }

    std::vector<uint8_t> wram;
    Console* console = nullptr;
    DmaUnit* unit = nullptr;
};

TEST_F(DmaSourceTest, GeneralTransfersReadWhatTheBusHasAcrossWraps) {
    struct Case {
        uint8_t dmap;  // $43x0: bit 4 decrements
        uint8_t bank;
        uint16_t address;
        int step;
    };
    const Case cases[] = {
        {0x00, 0x80, 0xFFF0, 1},   // ROM page into the bank's low WRAM mirror
        {0x00, 0x81, 0x80F0, 1},   // ROM page to ROM page
        {0x10, 0x80, 0x8008, -1},  // down out of ROM into the register hole
        {0x00, 0x7E, 0xFFF8, 1},   // WRAM offset wrap stays in the bank
        {0x00, 0x00, 0x1FF8, 1},   // WRAM mirror end into unmapped space
        {0x00, 0x40, 0x7FF0, 1},   // banks $40+: ROM below $8000 too
    };
    uint32_t at = 0x10000;
    for (const Case& c : cases) {
        std::vector<uint8_t> expected = bus_bytes(c.bank, c.address, 32, c.step);
        set_port(at);
        channel(3, c.dmap, c.bank, c.address, 32);
        run_gpdma(0x08);
        EXPECT_EQ(landed(at, 32), expected) << int(c.bank) << ":" << c.address;
        at += 0x100;
    }
}

TEST_F(DmaSourceTest, NewBoardIsReadAfterTheOldOneGoes) {
    // The same addresses once more after the ROM behind them was replaced
    // by a smaller one of another board kind: no page of the old image may
    // be read again.
    std::vector<uint8_t> first = bus_bytes(0x81, 0x80F8, 16, 1);
    set_port(0x10000);
    channel(0, 0x00, 0x81, 0x80F8, 16);
    run_gpdma(0x01);
    EXPECT_EQ(landed(0x10000, 16), first);

    load(kCartHiRom, 0x8000, 0x77);
    std::vector<uint8_t> second = bus_bytes(0x81, 0x80F8, 16, 1);
    ASSERT_NE(first, second);
    set_port(0x10100);
    channel(0, 0x00, 0x81, 0x80F8, 16);
    run_gpdma(0x01);
    EXPECT_EQ(landed(0x10100, 16), second);

    // And HDMA from the same page: one line of an indirect channel whose
    // data is at $81:80F8.
    wram[0x300] = 0x01;
    wram[0x301] = 0xF8;
    wram[0x302] = 0x80;
    wram[0x303] = 0x00;
    channel(1, 0x40, 0x7E, 0x0300, 0);
    dma_write_register(unit, 0x4317, 0x81);
    set_port(0x10200);
    dma_write_enable(unit, 0x02, 1);
    dma_init_hdma(unit);
    dma_run_hdma_line(unit);
    EXPECT_EQ(landed(0x10200, 1), std::vector<uint8_t>(second.begin(), second.begin() + 1));
}

TEST_F(DmaSourceTest, HdmaTablesAndIndirectDataAcrossPagesAndBankWrap) {
    // A direct table in ROM whose entries straddle a page; mode 2 writes
    // two bytes a line to the port.
    const uint16_t table = 0x80FB;
    std::vector<uint8_t> rom = pattern_rom(0x20000, 0x11);
    for (int e = 0; e < 6; e++) rom[0x00FB + e * 3] = 0x01;  // $80:80FB is file $00FB
    rom[0x00FB + 6 * 3] = 0x00;
    ASSERT_TRUE(cart_load(console->cart, kCartLoRom, rom.data(), uint32_t(rom.size()), 0));
    std::vector<uint8_t> expected;
    for (int e = 0; e < 6; e++) {
        std::vector<uint8_t> two = bus_bytes(0x80, uint16_t(table + e * 3 + 1), 2, 1);
        expected.insert(expected.end(), two.begin(), two.end());
    }
    // An indirect channel whose data runs from ROM over $FFFF into the
    // bank's WRAM mirror; its table is in WRAM.
    wram[0x400] = 0x83;  // three lines of repeat, one pointer
    wram[0x401] = 0xFC;
    wram[0x402] = 0xFF;
    wram[0x403] = 0x00;
    std::vector<uint8_t> indirect = bus_bytes(0x80, 0xFFFC, 6, 1);

    channel(0, 0x02, 0x80, table, 0);
    channel(1, 0x42, 0x7E, 0x0400, 0);
    dma_write_register(unit, 0x4317, 0x80);
    set_port(0x10000);
    dma_write_enable(unit, 0x01, 1);
    dma_init_hdma(unit);
    for (int line = 0; line < 8; line++) dma_run_hdma_line(unit);
    EXPECT_EQ(landed(0x10000, 12), expected);

    set_port(0x10100);
    dma_write_enable(unit, 0x02, 1);
    dma_init_hdma(unit);
    for (int line = 0; line < 4; line++) dma_run_hdma_line(unit);
    EXPECT_EQ(landed(0x10100, 6), indirect);
}

}  // namespace
