// Boards that map ROM by register: the interpreter's ROM reads follow every
// bank-register write, whatever the accessors cache.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "console/cart.h"
#include "console/snes.h"
#include "coproc/sa1.h"
#include "runtime/cpu_state.h"
#include "runtime/entry.h"
#include "runtime/frame_runner.h"
#include "tests/support/test_rom.h"

namespace {

constexpr uint32_t kRomSize = 0x400000;  // 4 MiB: four 1 MiB blocks the bank registers choose from

const GameInfo kGame = test_support::plain_game("rom-pages-test");

// One step of the program: read `read` (24-bit), write `value` to the board
// register `reg`, read `read` again. Both reads land in WRAM.
struct Step {
    uint16_t reg;
    uint8_t value;
    uint32_t read;
    uint32_t before;  // ROM file offset the first read must return
    uint32_t after;   // and the second
};

uint8_t pattern(uint32_t offset) { return static_cast<uint8_t>((offset >> 20) * 0x40 + ((offset >> 12) & 0x3F) + 1); }

void emit_long(std::vector<uint8_t>& code, uint8_t opcode, uint32_t address) {
    code.insert(code.end(), {opcode, static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8),
                             static_cast<uint8_t>(address >> 16)});
}

// A LoROM-layout image of the board (header from the busy test cartridge)
// whose code at $00:8000 runs the steps and then waits; the code is also
// copied where a step maps bank $00 to another block.
std::vector<uint8_t> board_image(uint8_t map_mode, uint8_t cart_type, const std::vector<Step>& steps) {
    std::vector<uint8_t> header = test_support::read_rom("rt_busy.sfc");
    if (header.size() < 0x8000) return {};
    std::vector<uint8_t> image(kRomSize);
    for (uint32_t i = 0; i < kRomSize; ++i) image[i] = pattern(i);
    std::vector<uint8_t> code = {0x78};  // SEI
    uint32_t slot = 0x7E0100;
    for (const Step& step : steps) {
        emit_long(code, 0xAF, step.read);    // LDA long
        emit_long(code, 0x8F, slot++);       // STA long
        code.insert(code.end(), {0xA9, step.value, 0x8D, static_cast<uint8_t>(step.reg),
                                 static_cast<uint8_t>(step.reg >> 8)});  // LDA #, STA abs
        emit_long(code, 0xAF, step.read);
        emit_long(code, 0x8F, slot++);
    }
    code.insert(code.end(), {0x80, 0xFE});  // BRA *
    for (uint32_t block = 0; block < kRomSize; block += 0x100000) std::memcpy(&image[block], code.data(), code.size());
    std::memcpy(&image[0x7FB0], &header[0x7FB0], 0x50);
    image[0x7FD5] = map_mode;
    image[0x7FD6] = cart_type;
    image[0x7FD7] = 0x0C;  // 4 MiB
    image[0x7FFC] = 0x00;  // reset vector $8000
    image[0x7FFD] = 0x80;
    return image;
}

void expect_steps_read_back(uint8_t map_mode, uint8_t cart_type, uint8_t kind, const std::vector<Step>& steps) {
    std::vector<uint8_t> image = board_image(map_mode, cart_type, steps);
    ASSERT_FALSE(image.empty());
    recomp_bind_game_info(&kGame);
    Console* console = SnesInit(image.data(), image.size());
    ASSERT_NE(console, nullptr);
    ASSERT_EQ(console->cart->kind, kind);
    for (int i = 0; i < 4; ++i) recomp_run_frame(0);
    const uint8_t* wram = console->wram;
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        EXPECT_EQ(wram[0x100 + 2 * i], image[step.before]) << "before $" << std::hex << step.reg << " = " << +step.value;
        EXPECT_EQ(wram[0x101 + 2 * i], image[step.after]) << "after $" << std::hex << step.reg << " = " << +step.value;
        EXPECT_NE(image[step.before], image[step.after]) << "the step must change what the address shows";
    }
}

TEST(RomPages, Sdd1BankRegistersTakeEffectOnTheNextRead) {
    expect_steps_read_back(0x32, 0x43, kCartSdd1,
                           {
                               {0x4804, 0x01, 0xC01234, 0x001234, 0x101234},  // $C0-$CF: block 0 -> 1
                               {0x4807, 0x02, 0xF0A000, 0x30A000, 0x20A000},  // $F0-$FF: block 3 -> 2
                               {0x4805, 0x81, 0x209000, 0x101000, 0x001000},  // $20-$3F:8000 folds onto $00-$1F
                               {0x4804, 0x03, 0xC01234, 0x101234, 0x301234},
                           });
}

TEST(RomPages, Sa1BankRegistersTakeEffectOnTheNextRead) {
    expect_steps_read_back(0x23, 0x35, kCartSa1,
                           {
                               {0x2222, 0x00, 0xE05000, 0x205000, 0x005000},  // $E0-$EF: block 2 -> 0
                               {0x2221, 0x83, 0x20C000, 0x104000, 0x304000},  // $20-$3F:8000 projected to block 3
                               {0x2220, 0x81, 0x00A000, 0x002000, 0x102000},  // bank $00 (the code's own) to block 1
                               {0x2223, 0x01, 0xF04000, 0x304000, 0x104000},
                           });
}

}  // namespace
