/*
 * Runs a GSU program against elapsed time and connects the chip to the cartridge's register, RAM
 * and ROM windows. S-CPU writes set up and start a program; superfx_catch_up adds the elapsed
 * master clocks to a debt, and the steps pay it down. A step runs either on the state block,
 * through step and execute, or inside Run, which keeps busy fields in locals; both paths must give
 * the same results and clock charges. ROM reads through R14, RAM stores and plotted pixels are
 * buffered, so their effects arrive later than the instruction.
 */
#include "coproc/superfx.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/cart.h"
#include "console/state_stream.h"

// Timing is charged in master clocks as the GSU's bus would spend them: c is
// 1 in 21 MHz mode (CLSR set) and 2 in 10.7 MHz mode; a cached opcode byte
// costs c, any ROM or RAM byte c + 4. Both buffers count their clocks down on
// every charge, so a GETB right after a write to R14 or two stores in a row
// wait for what the buffer still owes.
//
// Opcode map (ALT0; ALT1 = $3D prefix, ALT2 = $3E, ALT3 = $3F):
//   0x  STOP NOP CACHE LSR ROL BRA BGE BLT BNE BEQ BPL BMI BCC BCS BVC BVS
//   1x  TO Rn (MOVE Rd,Rs after WITH)      2x  WITH Rn
//   3x  STW (Rn) [ALT1 STB] n<12; 3C LOOP, 3D ALT1, 3E ALT2, 3F ALT3
//   4x  LDW (Rn) [ALT1 LDB] n<12; 4C PLOT [RPIX], 4D SWAP, 4E COLOR [CMODE], 4F NOT
//   5x  ADD Rn [ADC Rn, ADD #n, ADC #n]    6x  SUB Rn [SBC Rn, SUB #n, CMP Rn]
//   7x  70 MERGE; AND Rn [BIC Rn, AND #n, BIC #n]
//   8x  MULT Rn [UMULT Rn, MULT #n, UMULT #n]
//   9x  SBK, LINK #1-4, SEX, ASR [DIV2], ROR, JMP R8-R13 [LJMP], LOB, FMULT [LMULT]
//   Ax  IBT Rn,#pp [LMS Rn,(kk), SMS (kk),Rn]
//   Bx  FROM Rn (MOVES Rd,Rs after WITH)
//   Cx  C0 HIB; OR Rn [XOR Rn, OR #n, XOR #n]
//   Dx  INC Rn; DF GETC [-, RAMB, ROMB]
//   Ex  DEC Rn; EF GETB [GETBH, GETBL, GETBS]
//   Fx  IWT Rn,#xx [LM Rn,(xx), SM (xx),Rn]
// A prefix the opcode has no form for is ignored; ALT3 falls back to ALT1.

namespace {

// The debt needed before another step may begin, and the price of one idle step. A step may cost
// more than this, so the debt can end below zero; the clocks of the next catch-up then cover the
// shortfall first.
constexpr int64_t kIdleClocks = 6;
// How far the debt, or the chip's own clock, may stray before it is taken as stale and dropped or
// moved.
constexpr int64_t kFrameClocks = 357368;
// What the S-CPU gets in place of ROM while a running GSU holds the ROM bus, picked by the low
// four bits of the address in superfx_read_rom.
constexpr uint8_t kRonBytes[16] = {0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 8, 1, 0, 1, 12, 1};

// A ring shared by all chip instances. g_start_count is the running total, not the fill level:
// start i sits at i modulo the ring size, and the newest one at count - 1.
SuperFxStart g_starts[kSuperFxStartRing];
uint32_t g_start_count = 0;
// Compared by address only, so that a stop of one chip does not close the entry of another.
// superfx_destroy clears it, since a later allocation may reuse the address.
const SuperFx* g_last_starter = nullptr;

inline uint32_t clock_unit(const SuperFxBlock& b) { return (b.clsr & 1) ? 1 : 2; }

// The GSU's view of memory. Banks $00-$3F hold 32 KiB each and ignore address bit 15; banks
// $40-$5F show the same ROM in 64-KiB pieces, so $02:8000 and $41:0000 both give offset 0x10000.
// The masks wrap addresses past the end, which works because both sizes are powers of two.
inline uint8_t bus_read(const SuperFx* fx, uint8_t bank, uint16_t address) {
    if (bank < 0x40) return fx->rom[((uint32_t(bank) << 15) | (address & 0x7FFF)) & fx->rom_mask];
    if (bank < 0x60) return fx->rom[((uint32_t(bank - 0x40) << 16) | address) & fx->rom_mask];
    if (bank == 0x70 || bank == 0x71) return fx->ram[((uint32_t(bank & 1) << 16) | address) & fx->ram_mask];
    return 0;
}

// Lets n clocks pass for both buffers. A buffer whose wait ends inside the charge does its bus
// access here; clocks beyond its wait are not carried over to anything else.
void run_buffers(SuperFx* fx, uint32_t n) {
    SuperFxBlock& b = fx->b;
    if (b.rom_buffer_clocks != 0) {
        if (n >= b.rom_buffer_clocks) {
            b.rom_buffer_clocks = 0;
            b.sfr &= ~kSfrR;
            // The byte is read when the wait ends, not when R14 was written, so it takes ROMBR and
            // R14 as they stand now. This is why ROMB drains the buffer before it changes ROMBR.
            b.rom_buffer_data = bus_read(fx, b.rombr, b.r[14].value);
        } else {
            b.rom_buffer_clocks -= n;
        }
    }
    if (b.ram_buffer_clocks != 0) {
        if (n >= b.ram_buffer_clocks) {
            b.ram_buffer_clocks = 0;
            // The bank of a buffered store is also taken only now, so RAMB must let the store
            // finish before it changes RAMBR.
            if (b.rambr <= 1)
                fx->ram[((uint32_t(0x70 + b.rambr) << 16) | b.ram_buffer_address) & fx->ram_mask] = b.ram_buffer_data;
        } else {
            b.ram_buffer_clocks -= n;
        }
    }
}

// The block's clock costs go through here, so that the buffers tick by the same amount as the debt
// falls. Lowering the debt directly is correct only while both buffers are idle, as they are
// inside Run.
inline void charge(SuperFx* fx, uint32_t n) {
    SuperFxBlock& b = fx->b;
    if ((b.rom_buffer_clocks | b.ram_buffer_clocks) != 0) run_buffers(fx, n);
    b.debt -= n;
}

// Charging exactly the clocks still owed makes run_buffers finish the read, so rom_buffer_data is
// current on return. With an idle buffer it costs nothing.
inline void wait_rom(SuperFx* fx) {
    if (fx->b.rom_buffer_clocks != 0) charge(fx, fx->b.rom_buffer_clocks);
}
inline void wait_ram(SuperFx* fx) {
    if (fx->b.ram_buffer_clocks != 0) charge(fx, fx->b.ram_buffer_clocks);
}

// Drops only the line flags. The 512 bytes stay, and the S-CPU can still read them through the
// register window.
void invalidate_cache(SuperFxBlock& b) { std::memset(b.cache_valid, 0, sizeof b.cache_valid); }

inline uint8_t fetch(SuperFx* fx) {
    SuperFxBlock& b = fx->b;
    uint16_t pc = b.r[15].value;
    uint32_t c = clock_unit(b);
    // The subtraction is cut to 16 bits, so the 512-byte window may wrap past $FFFF: with CBR =
    // $FF00, PC $0010 is at distance $0110 and still inside.
    if (uint16_t(pc - b.cbr) < 512) {
        uint32_t line = (pc & 511) >> 4;
        if (b.cache_valid[line]) [[likely]] {
            charge(fx, c);
        } else {
            uint16_t base = pc & 0xFFF0;
            // A miss pays for the whole line at once, 16 * 5 = 80 clocks at 21 MHz or 16 * 6 = 96
            // at 10.7 MHz, and the wanted byte then adds no further charge.
            charge(fx, 16 * (c + 4));
            for (uint32_t i = 0; i < 16; i++)
                b.cache[(base + i) & 511] = bus_read(fx, b.pbr, static_cast<uint16_t>(base + i));
            b.cache_valid[line] = 1;
        }
        return b.cache[pc & 511];
    }
    // An uncached fetch needs the bus that a buffer may still be using, so it waits for the buffer
    // on its own side: RAM for program banks from $60 up, ROM for the ones below.
    if (b.pbr >= 0x60) wait_ram(fx);
    else wait_rom(fx);
    charge(fx, c + 4);
    return bus_read(fx, b.pbr, pc);
}

// The modified mark is what `step` looks at afterwards: on R14 it starts a ROM buffer read, on R15
// it stops the usual increment. A jump that wrote R15 without the mark would land one byte too
// far.
inline void set_reg(SuperFxBlock& b, uint32_t n, uint32_t value) {
    b.r[n].value = static_cast<uint16_t>(value);
    b.r[n].modified = 1;
}

// The operand byte in the pipeline; the next byte takes its place.
inline uint8_t operand(SuperFx* fx) {
    // R15 holds the address of the byte in the pipeline, so both move together. Taking an operand
    // costs one more fetch, and the byte after it is already loaded when the instruction does its
    // work.
    SuperFxBlock& b = fx->b;
    uint8_t v = b.pipeline;
    b.r[15].value++;
    b.pipeline = fetch(fx);
    return v;
}

// Whether the branch $05-$0F is taken under these status flags.
inline bool branch_taken(uint8_t op, uint16_t sfr) {
    const bool s = (sfr & kSfrS) != 0, ov = (sfr & kSfrOv) != 0;
    const bool z = (sfr & kSfrZ) != 0, cy = (sfr & kSfrCy) != 0;
    switch (op) {
    case 0x05: return true;
    // S is compared with OV so that signed order survives an overflow: $8000 - 1 gives $7FFF with
    // S = 0 and OV = 1, which counts as less than.
    case 0x06: return s == ov;
    case 0x07: return s != ov;
    case 0x08: return !z;
    case 0x09: return z;
    case 0x0A: return !s;
    case 0x0B: return s;
    case 0x0C: return !cy;
    case 0x0D: return cy;
    case 0x0E: return !ov;
    default: return ov;
    }
}

inline void set_flag(SuperFxBlock& b, uint16_t flag, bool on) {
    b.sfr = on ? (b.sfr | flag) : (b.sfr & ~flag);
}
inline void set_sz(SuperFxBlock& b, uint16_t v) {
    set_flag(b, kSfrS, (v & 0x8000) != 0);
    set_flag(b, kSfrZ, v == 0);
}

inline uint32_t ram_index(const SuperFx* fx, uint16_t address) {
    return ((uint32_t(fx->b.rambr & 1) << 16) | address) & fx->ram_mask;
}

// Does not wait for a pending store, so callers drain the RAM buffer first. Otherwise the store's
// remaining clocks would run inside this read's charge and come free.
uint8_t ram_read_byte(SuperFx* fx, uint16_t address) {
    charge(fx, clock_unit(fx->b) + 4);
    return fx->ram[ram_index(fx, address)];
}

uint16_t ram_read_word(SuperFx* fx, uint16_t address) {
    wait_ram(fx);
    // Remembered for SBK, which stores back to the address of the last load. Stores leave it
    // alone.
    fx->b.ram_address = address;
    uint8_t lo = ram_read_byte(fx, address);
    // The partner byte is found by flipping bit 0, not by adding 1: a word at $0101 takes its low
    // byte from $0101 and its high byte from $0100.
    uint8_t hi = ram_read_byte(fx, address ^ 1);
    return static_cast<uint16_t>(lo | hi << 8);
}

void ram_write_byte(SuperFx* fx, uint16_t address, uint8_t value) {
    SuperFxBlock& b = fx->b;
    // The buffer holds a single byte, so an earlier store must reach RAM before its slot is taken.
    // This also keeps stores in program order.
    wait_ram(fx);
    b.ram_buffer_address = address;
    b.ram_buffer_data = value;
    b.ram_buffer_clocks = clock_unit(b) + 4;
}

void ram_write_word(SuperFx* fx, uint16_t address, uint16_t value) {
    // The second call waits out the first, c + 4 clocks, and then returns with the high byte still
    // in the buffer. A word store thus ends before its last byte is in RAM.
    ram_write_byte(fx, address, static_cast<uint8_t>(value));
    ram_write_byte(fx, address ^ 1, static_cast<uint8_t>(value >> 8));
}

// --- Bitmap ---

int plot_bpp(const SuperFxBlock& b) {
    // Modes 1 and 2 both mean 4 bits per pixel.
    static const int kBpp[4] = {2, 4, 4, 8};
    return kBpp[b.scmr & 3];
}

// 24-bit address of the plane-0 byte of the tile row that holds (x, y).
uint32_t tile_row_address(const SuperFxBlock& b, uint32_t x, uint32_t y) {
    uint32_t tile;
    // The height code is made of SCMR bits 2 and 5. Code 3 and POR bit 4 both select the layout of
    // the default case.
    uint32_t height = ((b.scmr >> 2) & 1) | ((b.scmr >> 4) & 2);
    if ((b.por & 0x10) != 0) height = 3;
    switch (height) {
    // Tiles run down a column first, with 16, 20 or 24 tiles per column for the first three codes.
    // With code 0, (20, 50) is column 2, row 6: tile 2 * 0x10 + 6 = 0x26.
    case 0: tile = (x >> 3) * 0x10 + (y >> 3); break;
    case 1: tile = (x >> 3) * 0x14 + (y >> 3); break;
    case 2: tile = (x >> 3) * 0x18 + (y >> 3); break;
    // Here the area is four 128x128 quarters of 16x16 tiles, numbered along the rows. (130, 20)
    // lies in the right-hand quarter, tile row 2, column 0: 0x100 + 2 * 0x10 = 0x120.
    default: tile = (y >> 7) * 0x200 + (x >> 7) * 0x100 + ((y >> 3) & 15) * 0x10 + ((x >> 3) & 15); break;
    }
    uint32_t tile_bytes = uint32_t(plot_bpp(b)) * 8;
    // A pixel row takes two bytes per pair of planes. Tile 0x26 at 4 bits per pixel starts at 0x26
    // * 32 = 0x4C0, and y = 50 is row 2 of it, so with SCBR = 0 the result is $7004C4.
    return 0x700000 + uint32_t(b.scbr) * 0x400 + tile * tile_bytes + (y & 7) * 2;
}

// Planes come in pairs that share 16 bytes: planes 0 and 1 are at offsets 0 and 1, planes 2 and 3
// at 16 and 17, planes 6 and 7 at 48 and 49.
inline uint32_t plane_offset(int plane) { return uint32_t(plane >> 1) * 16 + uint32_t(plane & 1); }

uint8_t pixel_ram_read(SuperFx* fx, uint32_t address) {
    // A high SCBR can push the bitmap past bank $71: $FF * 0x400 alone reaches bank $73. Such
    // reads give 0 and such writes are dropped instead of wrapping into RAM.
    uint8_t bank = static_cast<uint8_t>(address >> 16);
    if (bank != 0x70 && bank != 0x71) return 0;
    return fx->ram[address & 0x1FFFF & fx->ram_mask];
}

void pixel_ram_write(SuperFx* fx, uint32_t address, uint8_t value) {
    uint8_t bank = static_cast<uint8_t>(address >> 16);
    if (bank == 0x70 || bank == 0x71) fx->ram[address & 0x1FFFF & fx->ram_mask] = value;
}

// Pixel-cache work charges through `spend`: straight to the chip while its
// buffers count down, or summed by the run loop, which only plots with both
// buffers idle (then the charges have nothing to tick).
template <typename Spend>
void flush_pixels(SuperFx* fx, SuperFxPixelCache& pc, Spend&& spend) {
    // Writes the pending pixels of one cache to RAM, a plane at a time. An empty cache costs
    // nothing, so callers may flush without checking.
    if (pc.pending == 0) return;
    SuperFxBlock& b = fx->b;
    uint32_t c = clock_unit(b);
    // Undoes the packing of plot_at: offset 322 is 10 * 32 + 2, which gives y = 10 and x = 16, the
    // left edge of the eight pixels.
    uint32_t x = uint32_t(pc.offset & 31) << 3;
    uint32_t y = (pc.offset >> 5) & 0xFF;
    uint32_t row = tile_row_address(b, x, y);
    int bpp = plot_bpp(b);
    for (int plane = 0; plane < bpp; plane++) {
        uint32_t address = row + plane_offset(plane);
        uint8_t data = 0;
        // Only a partly filled cache needs the old byte, to keep the pixels it does not cover. At
        // 4 bits per pixel and 21 MHz a full cache costs 4 * 5 = 20 clocks, a partial one 40.
        if (pc.pending != 0xFF) {
            spend(c + 4);
            data = pixel_ram_read(fx, address);
        }
        // Pixel 0 is the leftmost and sits in bit 7. Each pixel adds one bit of its colour to this
        // plane's byte; a pixel that is not pending keeps the bit read from RAM.
        for (int i = 0; i < 8; i++) {
            uint8_t mask = static_cast<uint8_t>(0x80 >> i);
            if ((pc.pending & mask) == 0) continue;
            if ((pc.pixels[i] >> plane) & 1) data |= mask;
            else data &= static_cast<uint8_t>(~mask);
        }
        spend(c + 4);
        pixel_ram_write(fx, address, data);
    }
    pc.pending = 0;
}

// The primary cache moves to the secondary one, which is written out first.
template <typename Spend>
void retire_primary(SuperFx* fx, Spend&& spend) {
    SuperFxBlock& b = fx->b;
    if (b.pixel[0].pending == 0) return;
    // The secondary cache must reach RAM before it is overwritten, or its pixels would be lost. A
    // retire therefore pays for the previous group of eight, not for the one that was just
    // finished.
    flush_pixels(fx, b.pixel[1], spend);
    b.pixel[1] = b.pixel[0];
    b.pixel[0].pending = 0;
    // No plot can produce this offset, since the largest is 255 * 32 + 31 = $1FFF. The next pixel
    // is thus sure to set its own.
    b.pixel[0].offset = 0xFFFF;
}

// PLOT at (x, y); the caller steps R1.
template <typename Spend>
void plot_at(SuperFx* fx, uint32_t x, uint32_t y, Spend&& spend) {
    SuperFxBlock& b = fx->b;
    // Only the low bytes of R1 and R2 count, so coordinates wrap at 256.
    x &= 0xFF;
    y &= 0xFF;
    uint8_t color = b.colr;
    int bpp = plot_bpp(b);
    // Dithering takes the high nibble of COLR on every other pixel, as a checkerboard: colour $53
    // draws 3 at (0, 0) and 5 at (1, 0) in 4-bit mode. It comes before the transparency test,
    // which must see the nibble that would be drawn.
    if (bpp != 8 && (b.por & 2) != 0 && ((x ^ y) & 1) != 0) color = static_cast<uint8_t>(color >> 4);
    bool draw = true;
    if ((b.por & 1) == 0) {
        // With POR bit 0 clear, a colour of zero is not drawn. Only the bits that matter are
        // tested: $30 is transparent at 4 bits per pixel but visible at 8, unless POR bit 3 limits
        // the test to the low nibble.
        uint8_t visible = bpp == 2 ? 3 : bpp == 4 ? 0x0F : ((b.por & 8) != 0 ? 0x0F : 0xFF);
        draw = (color & visible) != 0;
    }
    if (draw) {
        uint16_t offset = static_cast<uint16_t>((y << 5) | (x >> 3));
        // The primary cache gathers pixels of one group of eight. Leaving that group retires it
        // even when partly filled; plotting the same pixel twice just replaces the colour.
        if (offset != b.pixel[0].offset) {
            retire_primary(fx, spend);
            b.pixel[0].offset = offset;
        }
        b.pixel[0].pixels[x & 7] = color;
        b.pixel[0].pending |= static_cast<uint8_t>(0x80 >> (x & 7));
        // A full cache is retired at once, while its pending mask still allows a flush without
        // reading RAM.
        if (b.pixel[0].pending == 0xFF) retire_primary(fx, spend);
    }
}

void plot(SuperFx* fx) {
    SuperFxBlock& b = fx->b;
    plot_at(fx, b.r[1].value, b.r[2].value, [fx](uint32_t n) { charge(fx, n); });
    // R1 steps on even when the pixel was transparent. It counts in 16 bits, although plotting
    // uses only its low byte.
    set_reg(b, 1, b.r[1].value + 1u);
}

uint16_t rpix(SuperFx* fx) {
    SuperFxBlock& b = fx->b;
    auto spend = [fx](uint32_t n) { charge(fx, n); };
    // Pixels still in the caches must be in RAM before it is read back. The secondary cache is the
    // older one and goes first, so that where both cover a pixel the newer colour wins.
    flush_pixels(fx, b.pixel[1], spend);
    flush_pixels(fx, b.pixel[0], spend);
    uint32_t x = b.r[1].value & 0xFF;
    uint32_t y = b.r[2].value & 0xFF;
    uint32_t row = tile_row_address(b, x, y);
    uint32_t c = clock_unit(b);
    uint16_t color = 0;
    for (int plane = 0; plane < plot_bpp(b); plane++) {
        charge(fx, c + 4);
        uint8_t data = pixel_ram_read(fx, row + plane_offset(plane));
        // Gathers one bit per plane: the pixel's bit is moved down to bit 0 and then up to the
        // plane's position.
        color |= static_cast<uint16_t>(((data >> (7 - (x & 7))) & 1) << plane);
    }
    return color;
}

uint8_t color_filter(const SuperFxBlock& b, uint8_t value) {
    // The two steps build on each other. With both bits set, value $A5 and COLR = $3C: the high
    // nibble is copied down to give $AA, then COLR's high nibble is kept, which gives $3A.
    if ((b.por & 4) != 0) value = static_cast<uint8_t>((value & 0xF0) | (value >> 4));
    if ((b.por & 8) != 0) value = static_cast<uint8_t>((b.colr & 0xF0) | (value & 0x0F));
    return value;
}

// --- Execution ---

void record_stop(const SuperFx* fx) {
    // Closes the newest entry, provided this chip made it and it is still open; a stop_master of 0
    // means open.
    if (g_start_count == 0 || g_last_starter != fx) return;
    SuperFxStart& e = g_starts[(g_start_count - 1) % kSuperFxStartRing];
    if (e.stop_master != 0) return;
    // master_clock is already the end of the catch-up, and a positive debt is the part not yet
    // run. Stopping with 40 clocks left in a catch-up to 1000 is recorded as 960.
    int64_t debt = fx->b.debt > 0 ? fx->b.debt : 0;
    e.stop_master = fx->b.master_clock - static_cast<uint64_t>(debt);
}

void stop(SuperFx* fx) {
    SuperFxBlock& b = fx->b;
    // CFGR bit 7 masks the interrupt; the SFR flag and irq_pending are then both left as they
    // were.
    if ((b.cfgr & 0x80) == 0) {
        b.sfr |= kSfrIrq;
        b.irq_pending = 1;
    }
    record_stop(fx);
    // The byte after STOP was already fetched. A NOP takes its place so that a later start does
    // not execute it.
    b.pipeline = 0x01;
    b.sfr &= ~(kSfrGo | kSfrAlt1 | kSfrAlt2 | kSfrB);
    b.sreg = 0;
    b.dreg = 0;
}

inline void add_op(SuperFxBlock& b, uint16_t a, uint16_t v, uint32_t carry_in) {
    uint32_t r = uint32_t(a) + v + carry_in;
    // Signed overflow: both operands have the same sign and the result has the other. $7FFF + 1 =
    // $8000 sets OV and S and leaves CY clear.
    set_flag(b, kSfrOv, (~(a ^ v) & (v ^ r) & 0x8000) != 0);
    set_flag(b, kSfrCy, r > 0xFFFF);
    set_sz(b, static_cast<uint16_t>(r));
    set_reg(b, b.dreg, r);
}

inline uint16_t sub_flags(SuperFxBlock& b, uint16_t a, uint16_t v, uint32_t borrow) {
    int32_t r = int32_t(a) - int32_t(v) - int32_t(borrow);
    // Carry means no borrow: 5 - 3 sets it, while 3 - 5 gives $FFFE and clears it. The result is
    // returned and not stored, so that CMP can use the flags alone.
    set_flag(b, kSfrOv, ((a ^ v) & (a ^ r) & 0x8000) != 0);
    set_flag(b, kSfrCy, r >= 0);
    set_sz(b, static_cast<uint16_t>(r));
    return static_cast<uint16_t>(r);
}

inline void logic_result(SuperFxBlock& b, uint16_t r) {
    set_sz(b, r);
    set_reg(b, b.dreg, r);
}

// One flat dispatch on the opcode byte; the prefix forms are chosen inside
// each row.
void execute(SuperFx* fx, uint8_t op) {
    SuperFxBlock& b = fx->b;
    // The prefix bits and the source register are read before the opcode does anything, because
    // operand fetches and register writes below may change R15, which can itself be the source.
    const uint32_t alt = (b.sfr >> 8) & 3;
    const uint16_t rs = b.r[b.sreg].value;
    const uint32_t n = op & 15;
    switch (op) {
    case 0x00: stop(fx); return;
    case 0x01: break;
    case 0x02:
        // The base is the 16-byte line that holds R15. Repeating CACHE at the same base keeps the
        // lines already loaded, so a loop that contains it does not refill them each time round.
        if (b.cbr != (b.r[15].value & 0xFFF0)) {
            b.cbr = b.r[15].value & 0xFFF0;
            invalidate_cache(b);
        }
        break;
    case 0x03: {
        uint16_t r = rs >> 1;
        set_flag(b, kSfrCy, (rs & 1) != 0);
        logic_result(b, r);
        break;
    }
    case 0x04: {
        uint16_t r = static_cast<uint16_t>((rs << 1) | ((b.sfr & kSfrCy) ? 1 : 0));
        set_flag(b, kSfrCy, (rs & 0x8000) != 0);
        logic_result(b, r);
        break;
    }
    case 0x05 ... 0x0F: {
        // The operand fetch has already put the next byte in the pipeline, so that byte executes
        // whether or not the branch is taken. The displacement counts from its address: a branch
        // at $8000 with displacement 4 goes to $8006.
        int8_t disp = static_cast<int8_t>(operand(fx));
        if (branch_taken(op, b.sfr)) set_reg(b, 15, b.r[15].value + disp);
        return;  // branches keep the prefixes
    }
    case 0x10 ... 0x1F:
        // After WITH this is a move and leaves the flags alone; without it the register is only
        // noted as the destination and the prefixes live on.
        if (b.sfr & kSfrB) {
            set_reg(b, n, rs);
            break;
        }
        b.dreg = static_cast<uint8_t>(n);
        return;
    case 0x20 ... 0x2F:
        b.sreg = b.dreg = static_cast<uint8_t>(n);
        b.sfr |= kSfrB;
        return;
    case 0x30 ... 0x3B:
        if (alt & 1) ram_write_byte(fx, b.r[n].value, static_cast<uint8_t>(rs));
        else ram_write_word(fx, b.r[n].value, rs);
        break;
    case 0x3C: {
        uint16_t r = static_cast<uint16_t>(b.r[12].value - 1);
        set_reg(b, 12, r);
        set_sz(b, r);
        // The byte after LOOP runs on every pass, since it is already in the pipeline. R12 = 0
        // wraps to $FFFF and loops on.
        if (r != 0) set_reg(b, 15, b.r[13].value);
        break;
    }
    case 0x3D: b.sfr = (b.sfr & ~kSfrAlt2) | kSfrAlt1; return;
    case 0x3E: b.sfr = (b.sfr & ~kSfrAlt1) | kSfrAlt2; return;
    case 0x3F: b.sfr |= kSfrAlt1 | kSfrAlt2; return;
    case 0x40 ... 0x4B: {
        uint16_t address = b.r[n].value;
        if (alt & 1) {
            wait_ram(fx);
            b.ram_address = address;
            set_reg(b, b.dreg, ram_read_byte(fx, address));
        } else {
            set_reg(b, b.dreg, ram_read_word(fx, address));
        }
        break;
    }
    case 0x4C:
        if (alt & 1) {
            uint16_t color = rpix(fx);
            set_sz(b, color);
            set_reg(b, b.dreg, color);
        } else {
            plot(fx);
        }
        break;
    case 0x4D: logic_result(b, static_cast<uint16_t>((rs >> 8) | (rs << 8))); break;
    case 0x4E:
        if (alt & 1) b.por = rs & 0x1F;
        else b.colr = color_filter(b, static_cast<uint8_t>(rs));
        break;
    case 0x4F: logic_result(b, static_cast<uint16_t>(~rs)); break;
    case 0x50 ... 0x5F: {
        uint16_t v = (alt & 2) ? static_cast<uint16_t>(n) : b.r[n].value;
        add_op(b, rs, v, (alt & 1) && (b.sfr & kSfrCy) ? 1 : 0);
        break;
    }
    case 0x60 ... 0x6F: {
        // CMP sets the flags and keeps dreg unchanged. It takes the ALT3 slot, so there is no
        // subtract-immediate with borrow.
        if (alt == 3) {
            sub_flags(b, rs, b.r[n].value, 0);
            break;
        }
        uint16_t v = alt == 2 ? static_cast<uint16_t>(n) : b.r[n].value;
        uint32_t borrow = alt == 1 && !(b.sfr & kSfrCy) ? 1 : 0;
        set_reg(b, b.dreg, sub_flags(b, rs, v, borrow));
        break;
    }
    case 0x70: {
        // Joins the high bytes of R7 and R8: $1234 and $5678 give $1256. The flags test the top
        // bits of both bytes, and Z is set when the masked value is not zero, the reverse of the
        // other opcodes.
        uint16_t r = static_cast<uint16_t>((b.r[7].value & 0xFF00) | (b.r[8].value >> 8));
        set_flag(b, kSfrS, (r & 0x8080) != 0);
        set_flag(b, kSfrOv, (r & 0xC0C0) != 0);
        set_flag(b, kSfrCy, (r & 0xE0E0) != 0);
        set_flag(b, kSfrZ, (r & 0xF0F0) != 0);
        set_reg(b, b.dreg, r);
        break;
    }
    case 0x71 ... 0x7F: {
        uint16_t v = (alt & 2) ? static_cast<uint16_t>(n) : b.r[n].value;
        logic_result(b, (alt & 1) ? static_cast<uint16_t>(rs & ~v) : static_cast<uint16_t>(rs & v));
        break;
    }
    case 0x80 ... 0x8F: {
        uint16_t v = (alt & 2) ? static_cast<uint16_t>(n) : b.r[n].value;
        uint16_t r;
        if (alt & 1) r = static_cast<uint16_t>(uint32_t(rs & 0xFF) * uint32_t(v & 0xFF));
        else r = static_cast<uint16_t>(int32_t(int8_t(rs & 0xFF)) * int32_t(int8_t(v & 0xFF)));
        // Without CFGR bit 5 the 8-bit multiply takes one extra clock unit.
        if ((b.cfgr & 0x20) == 0) charge(fx, clock_unit(b));
        logic_result(b, r);
        break;
    }
    case 0x90: ram_write_word(fx, b.ram_address, rs); break;
    // R15 is already one past the opcode. LINK #4 at $8000 gives R11 = $8005, which skips a
    // three-byte IWT to R15 and the byte that runs after it.
    case 0x91 ... 0x94: set_reg(b, 11, b.r[15].value + n); break;
    case 0x95: logic_result(b, static_cast<uint16_t>(int16_t(int8_t(rs & 0xFF)))); break;
    case 0x96: {
        set_flag(b, kSfrCy, (rs & 1) != 0);
        uint16_t r = static_cast<uint16_t>(int16_t(rs) >> 1);
        // DIV2 differs from ASR for -1 alone: the shift would give -1 again, but DIV2 gives 0. CY
        // is still set from the bit shifted out.
        if ((alt & 1) && rs == 0xFFFF) r = 0;
        logic_result(b, r);
        break;
    }
    case 0x97: {
        // The old carry goes into bit 15 before CY takes the bit shifted out; swapping the two
        // lines would feed bit 0 back in.
        uint16_t r = static_cast<uint16_t>((rs >> 1) | ((b.sfr & kSfrCy) ? 0x8000 : 0));
        set_flag(b, kSfrCy, (rs & 1) != 0);
        logic_result(b, r);
        break;
    }
    case 0x98 ... 0x9D:
        if (alt & 1) {
            // A jump to another bank. The cached lines belong to the old bank and must go, but the
            // byte already in the pipeline still comes from there and runs next.
            b.pbr = b.r[n].value & 0x7F;
            set_reg(b, 15, rs);
            b.cbr = rs & 0xFFF0;
            invalidate_cache(b);
        } else {
            set_reg(b, 15, b.r[n].value);
        }
        break;
    case 0x9E: {
        uint16_t r = rs & 0xFF;
        set_flag(b, kSfrS, (r & 0x80) != 0);
        set_flag(b, kSfrZ, r == 0);
        set_reg(b, b.dreg, r);
        break;
    }
    case 0x9F: {
        int32_t product = int32_t(int16_t(rs)) * int32_t(int16_t(b.r[6].value));
        uint32_t c = clock_unit(b);
        charge(fx, (b.cfgr & 0x20) != 0 ? 3 * c : 7 * c);
        // LMULT stores the low word in R4 before the high word goes to dreg, so if dreg is R4 the
        // high word is what remains.
        if (alt & 1) set_reg(b, 4, static_cast<uint32_t>(product));
        uint16_t hi = static_cast<uint16_t>(static_cast<uint32_t>(product) >> 16);
        // CY is bit 15 of the product, the top bit of the part that was cut off, so that a
        // following ADC can round the result.
        set_flag(b, kSfrCy, (static_cast<uint32_t>(product) & 0x8000) != 0);
        set_sz(b, hi);
        set_reg(b, b.dreg, hi);
        break;
    }
    case 0xA0 ... 0xAF: {
        if (alt == 0) {
            set_reg(b, n, static_cast<uint16_t>(int16_t(int8_t(operand(fx)))));
            break;
        }
        // The operand byte counts words: $10 means address $20, and the highest address it reaches
        // is $01FE.
        uint16_t address = static_cast<uint16_t>(operand(fx) << 1);
        if (alt == 2) ram_write_word(fx, address, b.r[n].value);
        else set_reg(b, n, ram_read_word(fx, address));
        break;
    }
    case 0xB0 ... 0xBF:
        if (b.sfr & kSfrB) {
            uint16_t v = b.r[n].value;
            // MOVES reports bit 7 in OV, next to bit 15 in S, so one copy tests the sign of both
            // the byte and the word.
            set_flag(b, kSfrOv, (v & 0x80) != 0);
            set_sz(b, v);
            set_reg(b, b.dreg, v);
            break;
        }
        b.sreg = static_cast<uint8_t>(n);
        return;
    case 0xC0: {
        uint16_t r = rs >> 8;
        set_flag(b, kSfrS, (r & 0x80) != 0);
        set_flag(b, kSfrZ, r == 0);
        set_reg(b, b.dreg, r);
        break;
    }
    case 0xC1 ... 0xCF: {
        uint16_t v = (alt & 2) ? static_cast<uint16_t>(n) : b.r[n].value;
        logic_result(b, (alt & 1) ? static_cast<uint16_t>(rs ^ v) : static_cast<uint16_t>(rs | v));
        break;
    }
    case 0xD0 ... 0xDE: {
        uint16_t r = static_cast<uint16_t>(b.r[n].value + 1);
        set_sz(b, r);
        set_reg(b, n, r);
        break;
    }
    case 0xDF:
        if (alt == 2) {
            // A store still in the buffer belongs to the old bank, so it must land before RAMBR
            // changes. ROMB below does the same for a pending ROM read.
            wait_ram(fx);
            b.rambr = rs & 1;
        } else if (alt == 3) {
            wait_rom(fx);
            b.rombr = static_cast<uint8_t>(rs);
        } else {
            wait_rom(fx);
            b.colr = color_filter(b, b.rom_buffer_data);
        }
        break;
    case 0xE0 ... 0xEE: {
        uint16_t r = static_cast<uint16_t>(b.r[n].value - 1);
        set_sz(b, r);
        set_reg(b, n, r);
        break;
    }
    case 0xEF: {
        // If R14 was just written, this waits for the new byte. At 21 MHz the buffer owes 5
        // clocks: a cached fetch of GETB uses 1 and the wait charges the other 4.
        wait_rom(fx);
        uint8_t v = b.rom_buffer_data;
        switch (alt) {
        case 0: set_reg(b, b.dreg, v); break;
        case 1: set_reg(b, b.dreg, (rs & 0x00FF) | uint32_t(v) << 8); break;
        case 2: set_reg(b, b.dreg, (rs & 0xFF00) | v); break;
        default: set_reg(b, b.dreg, static_cast<uint16_t>(int16_t(int8_t(v)))); break;
        }
        break;
    }
    default: {
        uint8_t lo = operand(fx);
        uint8_t hi = operand(fx);
        uint16_t word = static_cast<uint16_t>(lo | hi << 8);
        if (alt == 0) set_reg(b, n, word);
        else if (alt == 2) ram_write_word(fx, word, b.r[n].value);
        else set_reg(b, n, ram_read_word(fx, word));
        break;
    }
    }
    // Ends the instruction by dropping the prefixes and making R0 both source and destination
    // again. The rows that return early are the prefix opcodes, branches and STOP, which handle
    // these fields themselves.
    b.sfr &= ~(kSfrAlt1 | kSfrAlt2 | kSfrB);
    b.sreg = 0;
    b.dreg = 0;
}

inline void step(SuperFx* fx) {
    SuperFxBlock& b = fx->b;
    // The opcode was fetched by the step before. This step fetches its successor first, so while
    // an instruction runs, R15 already points at the byte after it.
    uint8_t op = b.pipeline;
    b.r[14].modified = 0;
    b.r[15].modified = 0;
    b.pipeline = fetch(fx);
    execute(fx, op);
    // The ROM buffer starts after the instruction, so the clocks of the instruction that wrote R14
    // do not count towards the wait.
    if (b.r[14].modified) {
        b.sfr |= kSfrR;
        b.rom_buffer_clocks = clock_unit(b) + 4;
    }
    // A jump has already put its target in R15, which the next step must fetch from unchanged.
    if (!b.r[15].modified) b.r[15].value++;
}

void record_start(SuperFx* fx) {
    SuperFxStart& e = g_starts[g_start_count % kSuperFxStartRing];
    // stop_master = 0 marks the entry as open until record_stop fills it in.
    e.start_master = fx->b.master_clock;
    e.stop_master = 0;
    e.address = uint32_t(fx->b.pbr) << 16 | fx->b.r[15].value;
    g_start_count++;
    g_last_starter = fx;
}

// --- The run loop ---
//
// Most steps touch nothing but the registers, SFR, the pipeline byte and the
// clock debt. A run keeps those in locals from step to step and writes them
// back to the block when it ends, which it does before any step that waits
// on a buffer, reaches RAM or the ROM buffer, reads a pixel or STOPs: `step`
// executes those on the block. Nothing outside the chip looks at the block
// during a catch-up, so every point the S-CPU or a save state can see holds
// the bytes the step-by-step block would.

constexpr uint8_t block_prefixes(uint32_t op) {
    // Returns a mask with one bit per ALT value, bit 0 for no prefix. 0x0F sends the opcode to the
    // block in every form, 0x0A only under ALT1 and ALT3, and 0x0E under any ALT prefix. An opcode
    // that gains a form reaching RAM or the ROM buffer must be added here.
    if (op == 0x00 || (op >= 0x30 && op <= 0x3B) || (op >= 0x40 && op <= 0x4B) || op == 0x90 || op == 0xDF ||
        op == 0xEF)
        return 0x0F;
    if (op == 0x4C) return 0x0A;                   // RPIX
    if ((op & 0xF0) == 0xA0 || (op & 0xF0) == 0xF0) return 0x0E;  // LMS, SMS, LM, SM
    return 0;
}

// Indexed by SFR's prefix bits (ALT1, ALT2) and the opcode: 1 where the step
// goes through `step`.
constexpr auto kBlockSteps = [] {
    std::array<uint8_t, 1024> t{};
    for (uint32_t i = 0; i < 1024; i++) t[i] = (block_prefixes(i & 255) >> (i >> 8)) & 1;
    return t;
}();

// The ALT bits sit at bits 8 and 9 of SFR, just above the opcode byte, so they serve as the table
// index without a shift: ALT1 with $4C gives 0x14C.
inline uint32_t prefix_and_opcode(uint16_t sfr, uint8_t op) { return (sfr & (kSfrAlt1 | kSfrAlt2)) | op; }

inline bool runs_in_locals(const SuperFxBlock& b) {
    // Both conditions are needed: the locals do not tick the buffers, and the opcode must have a
    // row in Run::execute under its present prefix.
    return (b.rom_buffer_clocks | b.ram_buffer_clocks) == 0 && kBlockSteps[prefix_and_opcode(b.sfr, b.pipeline)] == 0;
}

// PLOT for a run, whose buffers are idle: returns the clocks it spent.
[[gnu::noinline]] uint32_t plot_spent(SuperFx* fx, uint32_t x, uint32_t y) {
    uint32_t spent = 0;
    plot_at(fx, x, y, [&spent](uint32_t k) { spent += k; });
    return spent;
}

// Fills the cache line holding `pc` (the charge is the caller's).
[[gnu::noinline]] void fill_cache_line(SuperFx* fx, uint16_t pc) {
    // Reads PBR from the block, so Run has to write a new PBR there at once and not hold it in a
    // local.
    SuperFxBlock& b = fx->b;
    uint16_t base = pc & 0xFFF0;
    for (uint32_t i = 0; i < 16; i++) b.cache[(base + i) & 511] = bus_read(fx, b.pbr, static_cast<uint16_t>(base + i));
    b.cache_valid[(pc & 511) >> 4] = 1;
}

// C is the clock unit (1 at 21 MHz, 2 at 10.7 MHz), fixed for a catch-up.
template <uint32_t C>
class Run {
public:
    // Takes the block's busy fields over until the destructor puts them back. While the object
    // lives the block's copies are out of date, so `step` must not be called on the same chip.
    explicit Run(SuperFx* fx) : fx_(fx), b_(fx->b) {
        for (uint32_t i = 0; i < 16; i++) r_[i] = b_.r[i].value;
        pc_ = r_[15];
        sfr_ = b_.sfr;
        cbr_ = b_.cbr;
        pipeline_ = b_.pipeline;
        sreg_ = b_.sreg;
        dreg_ = b_.dreg;
        debt_ = b_.debt;
    }

    // Runs up to `limit` steps while the buffers stay idle and each opcode
    // has its local form; returns how many ran.
    int go(int limit) {
        int n = 0;
        // The debt is tested before a step, never within one, the same rule as in run_steps.
        while (n < limit && debt_ >= kIdleClocks) {
            uint8_t op = pipeline_;
            if (kBlockSteps[prefix_and_opcode(sfr_, op)]) break;
            uint32_t alt = (sfr_ >> 8) & 3;
            // Cleared only once the step is certain to run. If the loop ends above, touched_ still
            // describes the last step that did run, which is what the destructor writes back.
            touched_ = 0;
            pipeline_ = fetch();
            execute(op, alt);
            n++;
            if (!(touched_ & 0x8000)) pc_++;
            if (touched_ & 0x4000) {
                // The ROM buffer starts: what follows ticks it.
                sfr_ |= kSfrR;
                // From here on each charge must tick the ROM buffer, which Run does not do, so it
                // hands back to the block.
                b_.rom_buffer_clocks = c_ + 4;
                break;
            }
        }
        ran_ = n != 0;
        return n;
    }

    ~Run() {
        r_[15] = pc_;
        for (uint32_t i = 0; i < 16; i++) b_.r[i].value = r_[i];
        // With no step run, the R14 and R15 marks in the block still belong to an earlier step and
        // must stay as they are.
        if (ran_) {
            b_.r[14].modified = (touched_ >> 14) & 1;
            b_.r[15].modified = (touched_ >> 15) & 1;
        }
        b_.sfr = sfr_;
        b_.pipeline = pipeline_;
        b_.sreg = sreg_;
        b_.dreg = dreg_;
        b_.debt = debt_;
    }

    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

private:
    uint8_t fetch() {
        uint16_t pc = pc_;
        // The quick path: the line was found valid inside the cache window by an earlier fetch, so
        // neither check is repeated. It holds for a whole line because CBR is a multiple of 16.
        if ((pc & 0xFFF0) == line_) [[likely]] {
            debt_ -= c_;
            return b_.cache[pc & 511];
        }
        if (uint16_t(pc - cbr_) < 512) {
            // Safe to note before the fill below, since the line is valid by the time this
            // function returns.
            line_ = pc & 0xFFF0;
            if (b_.cache_valid[(pc & 511) >> 4]) [[likely]] {
                debt_ -= c_;
            } else {
                debt_ -= 16 * (c_ + 4);
                fill_cache_line(fx_, pc);
            }
            return b_.cache[pc & 511];
        }
        // The block's fetch waits for a buffer at this point; here both are idle, so only the read
        // itself is charged.
        debt_ -= c_ + 4;
        return bus_read(fx_, b_.pbr, pc);
    }

    uint8_t operand() {
        uint8_t v = pipeline_;
        pc_++;
        pipeline_ = fetch();
        return v;
    }

    // R15 lives in pc_; its slot in r_ is only filled at the end.
    uint16_t reg(uint32_t n) const { return n == 15 ? pc_ : r_[n]; }
    void set_reg(uint32_t n, uint32_t value) {
        r_[n] = static_cast<uint16_t>(value);
        // R15 must go to pc_, which fetches and the increment use. R14 and R15 are noted in
        // touched_ because `step` clears their marks at each step; the other marks build up and go
        // straight to the block.
        if (n == 15) pc_ = static_cast<uint16_t>(value);
        if (n >= 14) touched_ |= 1u << n;
        else b_.r[n].modified = 1;
    }
    // Flags are merged in one step so that SFR's chain from one instruction
    // to the next stays short.
    static uint16_t flag_if(bool on, uint16_t flag) { return on ? flag : 0; }
    static uint16_t sz_bits(uint16_t v) { return flag_if((v & 0x8000) != 0, kSfrS) | flag_if(v == 0, kSfrZ); }
    void set_flags(uint16_t mask, uint16_t bits) { sfr_ = static_cast<uint16_t>((sfr_ & ~mask) | bits); }
    void set_sz(uint16_t v) { set_flags(kSfrS | kSfrZ, sz_bits(v)); }
    void logic_result(uint16_t v, uint16_t mask = 0, uint16_t bits = 0) {
        set_flags(kSfrS | kSfrZ | mask, sz_bits(v) | bits);
        set_reg(dreg_, v);
    }
    void new_cache_base(uint16_t base) {
        cbr_ = base;
        // The base is kept twice, and the block's copy has to follow at once because the
        // destructor does not write it back. Forgetting line_ makes the next fetch check the valid
        // flags that were just cleared.
        b_.cbr = base;
        invalidate_cache(b_);
        line_ = kNoLine;
    }

    // The rows of `execute` whose prefix forms have no bit in kBlockSteps.
    void execute(uint8_t op, uint32_t alt) {
        // These rows must match the ones in the block's execute, flags and clocks included; a
        // change to one has to be made in both, or results would depend on which path a step took.
        const uint16_t rs = reg(sreg_);
        const uint32_t n = op & 15;
        switch (op) {
        case 0x01: break;
        case 0x02:
            if (cbr_ != (pc_ & 0xFFF0)) new_cache_base(pc_ & 0xFFF0);
            break;
        case 0x03: logic_result(rs >> 1, kSfrCy, flag_if((rs & 1) != 0, kSfrCy)); break;
        case 0x04: {
            uint16_t r = static_cast<uint16_t>((rs << 1) | ((sfr_ & kSfrCy) ? 1 : 0));
            logic_result(r, kSfrCy, flag_if((rs & 0x8000) != 0, kSfrCy));
            break;
        }
        case 0x05 ... 0x0F: {
            int8_t disp = static_cast<int8_t>(operand());
            if (branch_taken(op, sfr_)) set_reg(15, pc_ + disp);
            return;  // branches keep the prefixes
        }
        case 0x10 ... 0x1F:
            if (sfr_ & kSfrB) {
                set_reg(n, rs);
                break;
            }
            dreg_ = static_cast<uint8_t>(n);
            return;
        case 0x20 ... 0x2F:
            sreg_ = dreg_ = static_cast<uint8_t>(n);
            sfr_ |= kSfrB;
            return;
        case 0x3C: {
            uint16_t r = static_cast<uint16_t>(r_[12] - 1);
            set_reg(12, r);
            set_sz(r);
            if (r != 0) set_reg(15, r_[13]);
            break;
        }
        case 0x3D: sfr_ = (sfr_ & ~kSfrAlt2) | kSfrAlt1; return;
        case 0x3E: sfr_ = (sfr_ & ~kSfrAlt1) | kSfrAlt2; return;
        case 0x3F: sfr_ |= kSfrAlt1 | kSfrAlt2; return;
        case 0x4C: {
            // The pixel caches, POR and COLR stay in the block, so the plot works there and only
            // its cost comes back. Charging the sum at the end is equal to charging piece by piece
            // while no buffer is counting.
            debt_ -= plot_spent(fx_, r_[1], r_[2]);
            set_reg(1, r_[1] + 1u);
            break;
        }
        case 0x4D: logic_result(static_cast<uint16_t>((rs >> 8) | (rs << 8))); break;
        case 0x4E:
            if (alt & 1) b_.por = rs & 0x1F;
            else b_.colr = color_filter(b_, static_cast<uint8_t>(rs));
            break;
        case 0x4F: logic_result(static_cast<uint16_t>(~rs)); break;
        case 0x50 ... 0x5F: {
            uint16_t v = (alt & 2) ? static_cast<uint16_t>(n) : reg(n);
            uint32_t r = uint32_t(rs) + v + ((alt & 1) && (sfr_ & kSfrCy) ? 1 : 0);
            set_flags(kSfrOv | kSfrCy | kSfrS | kSfrZ, flag_if((~(rs ^ v) & (v ^ r) & 0x8000) != 0, kSfrOv) |
                                                           flag_if(r > 0xFFFF, kSfrCy) |
                                                           sz_bits(static_cast<uint16_t>(r)));
            set_reg(dreg_, r);
            break;
        }
        case 0x60 ... 0x6F: {
            uint16_t v = alt == 2 ? static_cast<uint16_t>(n) : reg(n);
            uint32_t borrow = alt == 1 && !(sfr_ & kSfrCy) ? 1 : 0;
            int32_t r = int32_t(rs) - int32_t(v) - int32_t(borrow);
            set_flags(kSfrOv | kSfrCy | kSfrS | kSfrZ, flag_if(((rs ^ v) & (rs ^ r) & 0x8000) != 0, kSfrOv) |
                                                           flag_if(r >= 0, kSfrCy) |
                                                           sz_bits(static_cast<uint16_t>(r)));
            if (alt != 3) set_reg(dreg_, static_cast<uint32_t>(r));  // CMP keeps the flags only
            break;
        }
        case 0x70: {
            uint16_t r = static_cast<uint16_t>((r_[7] & 0xFF00) | (r_[8] >> 8));
            set_flags(kSfrS | kSfrOv | kSfrCy | kSfrZ,
                      flag_if((r & 0x8080) != 0, kSfrS) | flag_if((r & 0xC0C0) != 0, kSfrOv) |
                          flag_if((r & 0xE0E0) != 0, kSfrCy) | flag_if((r & 0xF0F0) != 0, kSfrZ));
            set_reg(dreg_, r);
            break;
        }
        case 0x71 ... 0x7F: {
            uint16_t v = (alt & 2) ? static_cast<uint16_t>(n) : reg(n);
            logic_result((alt & 1) ? static_cast<uint16_t>(rs & ~v) : static_cast<uint16_t>(rs & v));
            break;
        }
        case 0x80 ... 0x8F: {
            uint16_t v = (alt & 2) ? static_cast<uint16_t>(n) : reg(n);
            uint16_t r;
            if (alt & 1) r = static_cast<uint16_t>(uint32_t(rs & 0xFF) * uint32_t(v & 0xFF));
            else r = static_cast<uint16_t>(int32_t(int8_t(rs & 0xFF)) * int32_t(int8_t(v & 0xFF)));
            if ((b_.cfgr & 0x20) == 0) debt_ -= c_;
            logic_result(r);
            break;
        }
        case 0x91 ... 0x94: set_reg(11, pc_ + n); break;
        case 0x95: logic_result(static_cast<uint16_t>(int16_t(int8_t(rs & 0xFF)))); break;
        case 0x96: {
            uint16_t r = static_cast<uint16_t>(int16_t(rs) >> 1);
            if ((alt & 1) && rs == 0xFFFF) r = 0;
            logic_result(r, kSfrCy, flag_if((rs & 1) != 0, kSfrCy));
            break;
        }
        case 0x97: {
            uint16_t r = static_cast<uint16_t>((rs >> 1) | ((sfr_ & kSfrCy) ? 0x8000 : 0));
            logic_result(r, kSfrCy, flag_if((rs & 1) != 0, kSfrCy));
            break;
        }
        case 0x98 ... 0x9D:
            if (alt & 1) {
                // Written straight to the block because bus_read and the line fill take the bank
                // from there.
                b_.pbr = r_[n] & 0x7F;
                set_reg(15, rs);
                new_cache_base(rs & 0xFFF0);
            } else {
                set_reg(15, r_[n]);
            }
            break;
        case 0x9E: {
            uint16_t r = rs & 0xFF;
            set_flags(kSfrS | kSfrZ, flag_if((r & 0x80) != 0, kSfrS) | flag_if(r == 0, kSfrZ));
            set_reg(dreg_, r);
            break;
        }
        case 0x9F: {
            int32_t product = int32_t(int16_t(rs)) * int32_t(int16_t(r_[6]));
            debt_ -= (b_.cfgr & 0x20) != 0 ? 3 * c_ : 7 * c_;
            if (alt & 1) set_reg(4, static_cast<uint32_t>(product));
            uint16_t hi = static_cast<uint16_t>(static_cast<uint32_t>(product) >> 16);
            set_flags(kSfrCy | kSfrS | kSfrZ,
                      flag_if((static_cast<uint32_t>(product) & 0x8000) != 0, kSfrCy) | sz_bits(hi));
            set_reg(dreg_, hi);
            break;
        }
        case 0xA0 ... 0xAF: set_reg(n, static_cast<uint16_t>(int16_t(int8_t(operand())))); break;
        case 0xB0 ... 0xBF:
            if (sfr_ & kSfrB) {
                uint16_t v = reg(n);
                set_flags(kSfrOv | kSfrS | kSfrZ, flag_if((v & 0x80) != 0, kSfrOv) | sz_bits(v));
                set_reg(dreg_, v);
                break;
            }
            sreg_ = static_cast<uint8_t>(n);
            return;
        case 0xC0: {
            uint16_t r = rs >> 8;
            set_flags(kSfrS | kSfrZ, flag_if((r & 0x80) != 0, kSfrS) | flag_if(r == 0, kSfrZ));
            set_reg(dreg_, r);
            break;
        }
        case 0xC1 ... 0xCF: {
            uint16_t v = (alt & 2) ? static_cast<uint16_t>(n) : reg(n);
            logic_result((alt & 1) ? static_cast<uint16_t>(rs ^ v) : static_cast<uint16_t>(rs | v));
            break;
        }
        case 0xD0 ... 0xDE: {
            uint16_t r = static_cast<uint16_t>(r_[n] + 1);
            set_sz(r);
            set_reg(n, r);
            break;
        }
        case 0xE0 ... 0xEE: {
            uint16_t r = static_cast<uint16_t>(r_[n] - 1);
            set_sz(r);
            set_reg(n, r);
            break;
        }
        case 0xF0 ... 0xFF: {
            uint8_t lo = operand();
            uint8_t hi = operand();
            set_reg(n, static_cast<uint16_t>(lo | hi << 8));
            break;
        }
        default: break;  // the block's rows: never reached here
        }
        sfr_ &= ~(kSfrAlt1 | kSfrAlt2 | kSfrB);
        sreg_ = 0;
        dreg_ = 0;
    }

    SuperFx* fx_;
    SuperFxBlock& b_;
    static constexpr uint32_t c_ = C;
    uint16_t r_[16];
    uint16_t pc_;
    // The cache line the last fetch found valid; no line is filled or
    // dropped while a run lasts but by the run itself.
    static constexpr uint32_t kNoLine = 0xFFFFFFFF;
    // Wider than a PC so that kNoLine can never match one. It starts empty for each Run, since the
    // S-CPU may have dropped lines or moved the base between catch-ups.
    uint32_t line_ = kNoLine;
    uint32_t touched_ = 0;  // registers written; bits 14 and 15 for the last step only
    uint16_t sfr_;
    uint16_t cbr_;
    uint8_t pipeline_;
    uint8_t sreg_;
    uint8_t dreg_;
    bool ran_ = false;
    int64_t debt_;
};

bool power_of_two(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

}  // namespace

// The chip borrows the ROM and RAM, which must outlive it; only the state itself is allocated.
// Returns null for a bad size or when memory runs out. A RAM of exactly 1024 bytes is refused, so
// 2048 is the smallest accepted.
SuperFx* superfx_create(const uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size) {
    if (rom == nullptr || !power_of_two(rom_size)) {
        std::fprintf(stderr, "[superfx] the ROM must be a power of two in size (%u bytes)\n", rom_size);
        return nullptr;
    }
    if (ram == nullptr || !power_of_two(ram_size) || ram_size <= 1024) {
        std::fprintf(stderr, "[superfx] the board needs RAM of a power of two above 1 KiB (%u bytes)\n", ram_size);
        return nullptr;
    }
    SuperFx* fx = static_cast<SuperFx*>(std::calloc(1, sizeof(SuperFx)));
    if (fx == nullptr) return nullptr;
    fx->rom = rom;
    fx->rom_size = rom_size;
    fx->ram = ram;
    fx->ram_size = ram_size;
    superfx_reset(fx);
    return fx;
}

void superfx_destroy(SuperFx* fx) {
    if (fx == nullptr) return;
    if (g_last_starter == fx) g_last_starter = nullptr;
    std::free(fx);
}

// Clears the block but not the cartridge RAM. The master clock goes to 0 too, so the clock
// reference has to be set again afterwards. The NOP in the pipeline gives the first start
// something harmless to execute while it fetches its first byte.
void superfx_reset(SuperFx* fx) {
    if (fx == nullptr) return;
    std::memset(&fx->b, 0, sizeof fx->b);
    fx->rom_mask = fx->rom_size - 1;
    fx->ram_mask = fx->ram_size - 1;
    fx->b.vcr = 4;
    fx->b.pixel[0].offset = 0xFFFF;
    fx->b.pixel[1].offset = 0xFFFF;
    fx->b.pipeline = 0x01;
}

uint8_t superfx_read_register(SuperFx* fx, uint16_t address) {
    if (fx == nullptr) return 0;
    SuperFxBlock& b = fx->b;
    uint32_t a = address & 0x3FF;
    if (a < 0x20) return static_cast<uint8_t>(b.r[a >> 1].value >> ((a & 1) * 8));
    // The window shows the cache relative to CBR: offset 0 is the byte at the cache base, wherever
    // that falls in the array. Writes use the same mapping.
    if (a >= 0x100) return b.cache[(a - 0x100 + b.cbr) & 511];
    switch (a) {
    case 0x30: return static_cast<uint8_t>(b.sfr);
    case 0x31: {
        // Reading this byte acknowledges the interrupt, so it must not be read just to inspect the
        // chip. The value is taken first and still shows the flag.
        uint8_t v = static_cast<uint8_t>(b.sfr >> 8);
        b.sfr &= ~kSfrIrq;
        b.irq_pending = 0;
        return v;
    }
    case 0x34: return b.pbr;
    case 0x36: return b.rombr;
    case 0x3B: return b.vcr;
    case 0x3C: return b.rambr;
    case 0x3E: return static_cast<uint8_t>(b.cbr);
    case 0x3F: return static_cast<uint8_t>(b.cbr >> 8);
    default: return 0;
    }
}

void superfx_write_register(SuperFx* fx, uint16_t address, uint8_t value) {
    if (fx == nullptr) return;
    SuperFxBlock& b = fx->b;
    uint32_t a = address & 0x3FF;
    if (a < 0x20) {
        SuperFxRegister& r = b.r[a >> 1];
        if (a & 1) r.value = static_cast<uint16_t>((r.value & 0x00FF) | value << 8);
        else r.value = static_cast<uint16_t>((r.value & 0xFF00) | value);
        r.modified = 1;
        // Either half of R14 restarts the read with a full wait. Writing both halves in a row thus
        // leaves the buffer to load from the final address.
        if ((a >> 1) == 14) {
            b.sfr |= kSfrR;
            b.rom_buffer_clocks = clock_unit(b) + 4;
        }
        // The high byte of R15 is the start switch, so the low byte and the other registers have
        // to be written before it.
        if (a == 0x1F) {
            // A new program starts with an empty pipeline, even over a
            // running one.
            b.pipeline = 0x01;
            b.sfr |= kSfrGo;
            record_start(fx);
        }
        return;
    }
    if (a >= 0x100) {
        uint32_t index = (a - 0x100 + b.cbr) & 511;
        b.cache[index] = value;
        // A line becomes valid when its last byte is written, so an upload has to fill each
        // 16-byte line in rising order. The program can then run from it without a ROM fetch.
        if ((index & 15) == 15) b.cache_valid[index >> 4] = 1;
        return;
    }
    switch (a) {
    case 0x30: {
        bool was_running = (b.sfr & kSfrGo) != 0;
        b.sfr = static_cast<uint16_t>((b.sfr & 0xFF00) | value);
        if (was_running && !(value & kSfrGo)) {
            b.cbr = 0;
            invalidate_cache(b);
            // An aborted run ends like a stopped one: it is not left
            // "running" in the start ring, and a later start does not
            // execute the byte it had prefetched.
            record_stop(fx);
            b.pipeline = 0x01;
        }
        break;
    }
    case 0x31: b.sfr = static_cast<uint16_t>((b.sfr & 0x00FF) | value << 8); break;
    case 0x33: b.bramr = value & 1; break;
    case 0x34:
        b.pbr = value & 0x7F;
        // The lines hold bytes of the former program bank.
        invalidate_cache(b);
        break;
    case 0x37: b.cfgr = value & 0xA0; break;
    case 0x38: b.scbr = value; break;
    case 0x39: b.clsr = value & 1; break;
    case 0x3A: b.scmr = value & 0x3F; break;
    default: break;
    }
}

uint8_t superfx_read_ram(SuperFx* fx, uint32_t address, uint8_t open_bus) {
    if (fx == nullptr) return open_bus;
    // While the GSU runs and SCMR bit 3 gives it the RAM, the S-CPU does not see the contents.
    if ((fx->b.sfr & kSfrGo) && (fx->b.scmr & 0x08)) return open_bus;
    return fx->ram[address & fx->ram_mask];
}

void superfx_write_ram(SuperFx* fx, uint32_t address, uint8_t value) {
    if (fx != nullptr) fx->ram[address & fx->ram_mask] = value;
}

uint8_t superfx_read_rom(SuperFx* fx, uint32_t address) {
    if (fx == nullptr) return 0;
    if ((fx->b.sfr & kSfrGo) && (fx->b.scmr & 0x10)) return kRonBytes[address & 15];
    return fx->rom[address & fx->rom_mask];
}

namespace {

// Idle steps charge 6 clocks each and cannot start the chip: they are taken
// all at once.
void run_idle(SuperFx* fx, int steps) {
    // Whole idle steps only: a debt of 20 charges 18 and leaves 2 for later. One idle step is at
    // least as long as any buffer wait, so pending accesses finish here too.
    int64_t idle = fx->b.debt / kIdleClocks;
    if (idle > kSuperFxStepCap - steps) idle = kSuperFxStepCap - steps;
    charge(fx, static_cast<uint32_t>(idle * kIdleClocks));
}

// The running chip's catch-up, kept out of line so that an idle chip's stays
// small.
[[gnu::noinline]] void run_steps(SuperFx* fx) {
    SuperFxBlock& b = fx->b;
    for (int steps = 0; steps < kSuperFxStepCap && b.debt >= kIdleClocks;) {
        // Tested at every turn because a STOP in the last step may have ended the program; the
        // rest of the debt then passes as idle time.
        if (!(b.sfr & kSfrGo)) {
            run_idle(fx, steps);
            break;
        }
        if (runs_in_locals(b)) {
            // The temporary dies at the end of this statement, and its destructor writes the
            // locals back. Only then are b.debt and the rest of the block current for the code
            // below.
            if (b.clsr & 1) steps += Run<1>(fx).go(kSuperFxStepCap - steps);
            else steps += Run<2>(fx).go(kSuperFxStepCap - steps);
            if (steps >= kSuperFxStepCap || b.debt < kIdleClocks) break;
        }
        // Reached when the next opcode needs the block or a buffer is counting. At least one step
        // runs here each time round, so the loop moves on even if Run did nothing. When the step
        // cap ends it, the unpaid debt stays for the next call.
        step(fx);
        steps++;
    }
}

}  // namespace

void superfx_catch_up(SuperFx* fx, uint64_t master_clock) {
    if (fx == nullptr) return;
    SuperFxBlock& b = fx->b;
    uint64_t previous = b.master_clock;
    b.master_clock = master_clock;
    // A clock that went backwards, as after a console reset, gives no span to run: the new time is
    // taken and the debt dropped.
    if (master_clock < previous) {
        b.debt = 0;
        return;
    }
    // Added to what was left over: with -3 owed from the last step, a span of 100 clocks gives 97
    // to spend.
    b.debt += static_cast<int64_t>(master_clock - previous);
    if (b.debt < kIdleClocks) return;
    if (b.sfr & kSfrGo) run_steps(fx);
    else run_idle(fx, 0);
}

// Moves the chip's clock without running anything. A plausible debt is kept, so the part of a step
// still owed is not lost.
void superfx_set_clock_reference(SuperFx* fx, uint64_t master_clock) {
    if (fx == nullptr) return;
    fx->b.master_clock = master_clock;
    if (fx->b.debt > kFrameClocks || fx->b.debt < -kFrameClocks) fx->b.debt = 0;
}

bool superfx_irq_pending(const SuperFx* fx) { return fx != nullptr && fx->b.irq_pending != 0; }

void superfx_serialize(SuperFx* fx, StateStream* stream) {
    if (fx == nullptr || stream == nullptr) return;
    if (!state_stream_applies(stream)) {
        stream->transfer(stream, &fx->b, sizeof fx->b);
        return;
    }
    // A load goes to a copy first, so that a stream that fails leaves the running chip untouched.
    SuperFxBlock loaded;
    stream->transfer(stream, &loaded, sizeof loaded);
    if (stream->failed) return;
    // Fields that index or count are masked to what the chip can hold.
    loaded.sreg &= 15;
    loaded.dreg &= 15;
    loaded.pbr &= 0x7F;
    loaded.rambr &= 1;
    loaded.cfgr &= 0xA0;
    loaded.clsr &= 1;
    loaded.scmr &= 0x3F;
    loaded.por &= 0x1F;
    // Fetching relies on CBR being a multiple of 16; otherwise a cache line could lie half inside
    // the window.
    loaded.cbr &= 0xFFF0;
    loaded.irq_pending = loaded.irq_pending != 0;
    // Needs the masked CLSR from above. No buffer is ever started with more than this, 5 or 6
    // clocks.
    uint32_t limit = clock_unit(loaded) + 4;
    if (loaded.rom_buffer_clocks > limit) loaded.rom_buffer_clocks = limit;
    if (loaded.ram_buffer_clocks > limit) loaded.ram_buffer_clocks = limit;
    // The empty marker $FFFF has to survive the mask, which would otherwise turn it into a real
    // position.
    for (SuperFxPixelCache& p : loaded.pixel)
        if (p.offset != 0xFFFF) p.offset &= 0x1FFF;
    if (loaded.debt > kFrameClocks || loaded.debt < -kFrameClocks) loaded.debt = 0;
    fx->b = loaded;
}

// Copies the newest n starts, oldest of them first, and returns how many. With five starts held
// and n = 3, the copy takes starts 2, 3 and 4. An entry with stop_master 0 has not ended.
int superfx_export_starts(SuperFxStart* out, int n) {
    if (out == nullptr || n <= 0) return 0;
    uint32_t have = g_start_count < uint32_t(kSuperFxStartRing) ? g_start_count : uint32_t(kSuperFxStartRing);
    uint32_t count = uint32_t(n) < have ? uint32_t(n) : have;
    uint32_t first = g_start_count - count;
    for (uint32_t i = 0; i < count; i++) out[i] = g_starts[(first + i) % kSuperFxStartRing];
    return static_cast<int>(count);
}

void superfx_clear_starts() {
    // The entries themselves stay but can no longer be reached. A program running at this moment
    // will stop without being recorded.
    g_start_count = 0;
    g_last_starter = nullptr;
}

// --- Board ---

namespace {

inline bool fx_register_window(uint8_t bank, uint16_t offset) {
    // Bit 6 clear selects banks $00-$3F and their mirrors $80-$BF.
    return (bank & 0x40) == 0 && offset >= 0x3000 && offset < 0x3300;
}

// The RAM address of a RAM window; false for anything else.
inline bool fx_ram_address(uint8_t bank, uint16_t offset, uint32_t* address) {
    // Banks $70-$71 and $F0-$F1 show RAM in full, with the low bank bit as address bit 16:
    // $71:0123 is 0x10123. The $6000-$7FFF window below reaches only the first 8 KiB: $00:6123 is
    // 0x0123. `address` is written only when the result is true.
    if ((bank & 0x7E) == 0x70 || (bank & 0xFE) == 0xF0) {
        *address = uint32_t(bank & 1) << 16 | offset;
        return true;
    }
    if ((bank & 0x40) == 0 && offset >= 0x6000 && offset < 0x8000) {
        *address = offset & 0x1FFF;
        return true;
    }
    return false;
}

bool board_create(Cartridge* cart) {
    // The board's save RAM is the GSU's work RAM, shared and not copied. A failed create leaves
    // cart->superfx null and reports false.
    cart->superfx = superfx_create(cart->rom, cart->rom_size, cart->sram, cart->sram_size);
    return cart->superfx != nullptr;
}

void board_destroy(Cartridge* cart) {
    superfx_destroy(cart->superfx);
    cart->superfx = nullptr;
}

void board_reset(Cartridge* cart) { superfx_reset(cart->superfx); }

void board_run_to(Cartridge* cart, uint64_t master_clock) { superfx_catch_up(cart->superfx, master_clock); }

uint8_t board_read(Cartridge* cart, uint8_t bank, uint16_t offset) {
    if (fx_register_window(bank, offset)) return superfx_read_register(cart->superfx, offset);
    uint32_t address = 0;
    // The open-bus value passed is 0, so RAM held by the GSU reads as 0 here.
    if (fx_ram_address(bank, offset, &address)) return superfx_read_ram(cart->superfx, address, 0);
    return 0;
}

void board_write(Cartridge* cart, uint8_t bank, uint16_t offset, uint8_t value) {
    if (fx_register_window(bank, offset)) {
        superfx_write_register(cart->superfx, offset, value);
        return;
    }
    uint32_t address = 0;
    if (fx_ram_address(bank, offset, &address)) superfx_write_ram(cart->superfx, address, value);
}

// While the GSU runs it may stop (and give the ROM back) at any time, so it
// is caught up first; an idle GSU cannot start by itself.
bool board_read_rom(Cartridge* cart, uint8_t bank, uint16_t offset, uint8_t* value) {
    if ((cart->superfx->b.sfr & kSfrGo) != 0 && cart->clock_source != nullptr)
        superfx_catch_up(cart->superfx, *cart->clock_source);
    // Banks with bit 6 set are 64-KiB pieces, the others 32-KiB ones, and bit 7 is ignored:
    // $C1:0000 and $02:8000 both read offset 0x10000, as they do for the GSU.
    uint32_t address = (bank & 0x40) != 0 ? (uint32_t((bank & 0x7F) - 0x40) << 16 | offset)
                                          : ((uint32_t(bank & 0x7F) << 15) | (offset & 0x7FFF));
    *value = superfx_read_rom(cart->superfx, address);
    return true;
}

void board_serialize(Cartridge* cart, StateStream* stream) { superfx_serialize(cart->superfx, stream); }

bool board_irq_line(Cartridge* cart) { return superfx_irq_pending(cart->superfx); }

// The GSU keeps its own clock in its state; it is moved only when it is more
// than a frame from the console's (a reset zeroes it, a state from another
// session carries a stale one).
void board_set_clock_reference(Cartridge* cart, uint64_t master_clock) {
    SuperFx* fx = cart->superfx;
    if (fx == nullptr) return;
    uint64_t ours = fx->b.master_clock;
    // Both clocks are unsigned, so the smaller is taken from the larger; a plain difference would
    // wrap when the GSU is ahead.
    uint64_t distance = ours > master_clock ? ours - master_clock : master_clock - ours;
    if (distance > uint64_t(kFrameClocks)) superfx_set_clock_reference(fx, master_clock);
}

}  // namespace

void superfx_register() {
    // Zeroed first, so any operation not assigned below stays null.
    CartCoprocessorOps ops = {};
    ops.create = board_create;
    ops.destroy = board_destroy;
    ops.reset = board_reset;
    ops.run_to = board_run_to;
    ops.read = board_read;
    ops.write = board_write;
    ops.read_rom = board_read_rom;
    ops.serialize = board_serialize;
    ops.irq_line = board_irq_line;
    ops.set_clock_reference = board_set_clock_reference;
    cart_set_coprocessor_ops(kCartSuperFx, &ops);
}
