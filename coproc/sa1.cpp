/*
 * Emulates the SA-1 side of a cartridge: a second 65816 core with its own registers, I-RAM, timer,
 * DMA and arithmetic, sharing ROM and BW-RAM with the S-CPU. The S-CPU enters through sa1_cpu_read
 * and sa1_cpu_write, the SA-1 core through bus_read and bus_write, and both meet in one Sa1
 * object. sa1_catch_up runs the core until its clock reaches the caller's master clock, raising
 * interrupts and ticking the timer per instruction. Whatever changes the ROM bank registers must
 * be followed by rebuild_rom_pages, since both read paths try that cache first. sa1_register
 * installs the operations table that ties this to the cartridge.
 */
#include "coproc/sa1.h"

#include <cstdlib>
#include <cstring>

#include "console/cart.h"
#include "console/cpu65816.h"
#include "console/state_stream.h"
#include "coproc/coproc.h"

namespace {

// Equals one full H/V timer cycle in timer_tick, 1364 * 262 = 357368. sa1_set_clock_reference uses
// it as the largest clock gap it leaves alone.
constexpr uint64_t kMasterPerFrame = 357368;

// ---- BW-RAM -------------------------------------------------------------

inline bool have_bwram(const Sa1* s) { return s->bwram != nullptr && s->bwram_size != 0; }

// Wraps an address into BW-RAM: a mask when the size is a power of two, a modulo otherwise. Size 0
// would pass the power-of-two test and leave the address unwrapped, so callers check have_bwram
// first.
inline uint32_t bwram_index(const Sa1* s, uint32_t address) {
    const uint32_t size = s->bwram_size;
    return (size & (size - 1)) == 0 ? (address & (size - 1)) : address % size;
}

// Either side's enable bit lifts the protection for both CPUs. With both clear, only the bottom
// 256 << bwpa bytes of each 256 KiB are closed: bwpa 2 protects 0x000-0x3FF. From bwpa 10 on, the
// limit is at least 0x40000, which the masked address can't reach, so everything is protected.
inline bool bwram_write_allowed(const Sa1* s, uint32_t address) {
    return s->reg.sbwe || s->reg.cbwe || (address & 0x3FFFF) >= (256u << s->reg.bwpa);
}

uint8_t bwram_read(const Sa1* s, uint32_t address, uint8_t open_bus) {
    return have_bwram(s) ? s->bwram[bwram_index(s, address)] : open_bus;
}

void bwram_write(Sa1* s, uint32_t address, uint8_t value) {
    if (have_bwram(s) && bwram_write_allowed(s, address)) s->bwram[bwram_index(s, address)] = value;
}

// The bitmap view: 2 (BBF set) or 4 bits per pixel, low pixels in the low bits.
uint8_t bitmap_read(const Sa1* s, uint32_t pixel, uint8_t open_bus) {
    // Pixel 5 at 2 bits lies in byte 1, shifted by 2; at 4 bits it lies in byte 2, shifted by 4.
    // The mask also trims the open-bus value when there is no BW-RAM.
    const bool two = s->reg.bbf != 0;
    const uint32_t byte = two ? pixel >> 2 : pixel >> 1;
    const uint32_t shift = two ? 2 * (pixel & 3) : 4 * (pixel & 1);
    const uint8_t mask = two ? 3 : 15;
    return uint8_t((bwram_read(s, byte, open_bus) >> shift) & mask);
}

void bitmap_write(Sa1* s, uint32_t pixel, uint8_t value) {
    if (!have_bwram(s)) return;
    const bool two = s->reg.bbf != 0;
    const uint32_t byte = two ? pixel >> 2 : pixel >> 1;
    const uint32_t shift = two ? 2 * (pixel & 3) : 4 * (pixel & 1);
    const uint8_t mask = uint8_t((two ? 3 : 15) << shift);
    // Protection is judged on the byte address, not the pixel number, so the same limit holds for
    // the bitmap and the linear view.
    if (!bwram_write_allowed(s, byte)) return;
    uint8_t& b = s->bwram[bwram_index(s, byte)];
    b = uint8_t((b & ~mask) | ((value << shift) & mask));
}

// ---- Memory controller --------------------------------------------------

inline bool rom_region(uint8_t bank, uint16_t offset) {
    return ((bank & 0x40) == 0 && offset >= 0x8000) || bank >= 0xC0;
}

// ROM as both CPUs see it; false where no ROM answers.
bool rom_read(const Sa1* s, uint8_t bank, uint16_t offset, uint8_t* out) {
    // On failure *out is left untouched. Several callers preload it with the open-bus value or
    // 0xFF and rely on that.
    if (s->rom == nullptr || s->rom_size == 0) return false;
    uint32_t address;
    if (bank >= 0xC0) {
        // Banks C0-FF form four regions of 1 MiB, one per 16 banks, and here the bank register
        // applies whatever the projection flag says. Bank D2 takes its megabyte from rom_bank[1]
        // and its low 20 bits from the address.
        const uint32_t region = (bank >> 4) & 3;
        address = uint32_t(s->reg.rom_bank[region]) << 20 | ((uint32_t(bank) << 16 | offset) & 0xFFFFF);
    } else if ((bank & 0x40) == 0 && offset >= 0x8000) {
        // Banks 00 and 80 can show the S-CPU's NMI and IRQ vectors from snv and siv instead of
        // ROM. These bytes depend on registers that change without a page rebuild, which is why
        // this half-bank must never enter rom_pages.
        if ((bank & 0x7F) == 0 && (offset & 0xFFF0) == 0xFFE0) {
            if (s->reg.snes_nvsel && (offset == 0xFFEA || offset == 0xFFEB)) {
                *out = uint8_t(offset & 1 ? s->reg.snv >> 8 : s->reg.snv);
                return true;
            }
            if (s->reg.snes_ivsel && (offset == 0xFFEE || offset == 0xFFEF)) {
                *out = uint8_t(offset & 1 ? s->reg.siv >> 8 : s->reg.siv);
                return true;
            }
        }
        // Regions 0-3 are banks 00-1F, 20-3F, 80-9F and A0-BF. Each bank supplies 32 KiB, so
        // 20:8000 gives ROM address 0x100000. Without projection a region stays on the megabyte of
        // its own number; with it, rom_bank picks the megabyte and only the low 20 bits are kept.
        const uint32_t region = ((bank >> 5) & 1) | ((bank >> 6) & 2);
        address = (uint32_t((bank & 0x80) | ((bank & 0x7F) << 1)) << 14) | (offset & 0x7FFF);
        if (s->reg.projection[region]) address = uint32_t(s->reg.rom_bank[region]) << 20 | (address & 0xFFFFF);
    } else {
        return false;
    }
    *out = s->rom[address & (s->rom_size - 1)];
    return true;
}

// Caches where each 32-KiB half-bank of ROM lies for the current bank
// registers. Halves that hold the vectors the S-CPU may see replaced, and
// every half of a ROM too small to fill one, stay on the slow path.
void rebuild_rom_pages(Sa1* s) {
    // The index is bank << 1 | offset >> 15, and the read paths must form it the same way. A null
    // entry sends the reader to the slow path, so clearing the entry first makes every skipped
    // case correct.
    for (uint32_t page = 0; page < 512; page++) {
        s->rom_pages[page] = nullptr;
        const uint8_t bank = uint8_t(page >> 1);
        const uint16_t offset = uint16_t((page & 1) << 15);
        // A page pointer is used for 32 KiB in a row. That holds only if the ROM is at least that
        // long and a power of two, so that masking the aligned start can't make the run wrap
        // midway.
        if (s->rom == nullptr || s->rom_size < 0x8000 || (s->rom_size & (s->rom_size - 1)) != 0) continue;
        if (!rom_region(bank, offset) || ((bank & 0x7F) == 0 && offset == 0x8000)) continue;
        uint8_t value = 0;
        // Only the success of this read matters, not the byte. The address below must stay in step
        // with the one in rom_read, or cached and uncached reads would differ.
        if (!rom_read(s, bank, offset, &value)) continue;
        uint32_t address;
        if (bank >= 0xC0) {
            address = uint32_t(s->reg.rom_bank[(bank >> 4) & 3]) << 20 | ((uint32_t(bank) << 16 | offset) & 0xFFFFF);
        } else {
            const uint32_t region = ((bank >> 5) & 1) | ((bank >> 6) & 2);
            address = (uint32_t((bank & 0x80) | ((bank & 0x7F) << 1)) << 14) | (offset & 0x7FFF);
            if (s->reg.projection[region]) address = uint32_t(s->reg.rom_bank[region]) << 20 | (address & 0xFFFFF);
        }
        s->rom_pages[page] = &s->rom[address & (s->rom_size - 1)];
    }
    // Tells the shared coprocessor layer that the ROM mapping has moved, after the table is
    // complete.
    coproc_rom_map_changed();
}

// ---- Timer ----------------------------------------------------------------

void timer_check(Sa1* s, uint32_t h_from, uint32_t h_to, uint32_t v) {
    // H positions h_from..h_to (inclusive) on line v have just been reached.
    const Sa1Registers& r = s->reg;
    // The range lets a whole instruction's worth of clocks be tested at once. hcnt counts in steps
    // of 4, so hcnt 100 matches position 400. With the H timer off, a V match fires only at
    // position 0, once per line rather than on every call within it.
    if (!r.timer_h && !r.timer_v) return;
    if (r.timer_h) {
        const uint32_t target = uint32_t(r.hcnt) * 4;
        if (target >= h_from && target <= h_to && (!r.timer_v || v == r.vcnt)) s->reg.timer_pending = 1;
    } else if (h_from == 0 && v == r.vcnt) {
        s->reg.timer_pending = 1;
    }
}

void timer_tick(Sa1* s, uint64_t n) {
    const uint32_t period = s->reg.timer_linear ? 2048 : 1364;
    const uint32_t lines = s->reg.timer_linear ? 512 : 262;
    // A switch from the linear timer can leave the counters past the H/V
    // mode's range; they carry on from the start of that range.
    if (s->h_counter >= period) s->h_counter = 0;
    if (s->v_counter >= lines) s->v_counter = 0;
    // With both compares off and no line wrap ahead, nothing can fire and adding to the H counter
    // is enough.
    if (n < period - s->h_counter && !s->reg.timer_h && !s->reg.timer_v) {
        s->h_counter += uint32_t(n);
        return;
    }
    const uint64_t cycle = uint64_t(period) * lines;
    if (n >= cycle) {
        // A whole timer cycle passes every position once.
        if (s->reg.timer_h || s->reg.timer_v) {
            // A target outside the counter range is never reached, however long the run. In H/V
            // mode hcnt 341 means position 1364, one past the last, so it must not fire here
            // either.
            const bool h_ok = !s->reg.timer_h || uint32_t(s->reg.hcnt) * 4 < period;
            const bool v_ok = !s->reg.timer_v || s->reg.vcnt < lines;
            if (h_ok && v_ok) s->reg.timer_pending = 1;
        }
        // The remainder is still walked below, because the counters have to end at the right
        // place.
        n %= cycle;
    }
    uint32_t h = s->h_counter;
    uint32_t v = s->v_counter;
    // Goes line by line, testing each position after the starting one exactly once. From h = 1360
    // with n = 10 in H/V mode: positions 1361-1363 are tested, the line wraps and 0 is tested,
    // then 1-6, leaving h = 6.
    while (n > 0) {
        const uint32_t to_wrap = period - h;
        if (n < to_wrap) {
            timer_check(s, h + 1, h + uint32_t(n), v);
            h += uint32_t(n);
            break;
        }
        // At the last position of a line the range would be empty, so the check is skipped.
        if (h + 1 <= period - 1) timer_check(s, h + 1, period - 1, v);
        n -= to_wrap;
        h = 0;
        v = v + 1 >= lines ? 0 : v + 1;
        timer_check(s, 0, 0, v);
    }
    s->h_counter = h;
    s->v_counter = uint16_t(v);
}

// ---- DMA and conversions ----------------------------------------------------

void normal_dma(Sa1* s) {
    // Copies the whole block at once instead of spreading it over time. The source and destination
    // registers move along with the copy and stay past its end, and dtc ends at 0. A dtc of 0 at
    // the start means 65536 bytes.
    Sa1Registers& r = s->reg;
    uint32_t count = r.dtc != 0 ? r.dtc : 65536;
    const bool slow = r.dma_source != 0 || r.dma_dest_bwram;
    for (uint32_t i = 0; i < count; i++) {
        // Stays as the copied value when no ROM answers or when the source field is 3.
        uint8_t value = s->open_bus;
        switch (r.dma_source) {
        case 0: rom_read(s, uint8_t(r.sda >> 16), uint16_t(r.sda), &value); break;
        case 1: value = bwram_read(s, r.sda, s->open_bus); break;
        case 2: value = s->iram[r.sda & 0x7FF]; break;
        default: break;
        }
        r.sda = (r.sda + 1) & 0xFFFFFF;
        // BW-RAM writes go through the write protection. I-RAM writes here don't consult ciwp or
        // siwp.
        if (r.dma_dest_bwram)
            bwram_write(s, r.dda, value);
        else
            s->iram[r.dda & 0x7FF] = value;
        r.dda = (r.dda + 1) & 0xFFFFFF;
    }
    // Each byte costs one SA-1 cycle from ROM to I-RAM and two otherwise. When the core's own
    // register write started the copy, sa1_catch_up adds this to the cost of that instruction.
    s->extra_cycles += count * (slow ? 2 : 1);
    r.dtc = 0;
    r.dma_pending = 1;
}

// Pixel p of a row of R bytes in the packed (linear) layout.
inline uint8_t packed_pixel(const uint8_t* row, uint32_t depth, uint32_t p) {
    switch (depth) {
    case 0: return row[p];
    case 1: return uint8_t((row[p >> 1] >> (4 * (p & 1))) & 15);
    default: return uint8_t((row[p >> 2] >> (2 * (p & 3))) & 3);
    }
}

// Serves S-CPU reads of BW-RAM during type 1 conversion. Reading the first byte of a character
// converts all of it from bitmap to bit planes in I-RAM; later bytes come straight from there. A
// reader must therefore begin each character at its first byte. The address has to be already
// wrapped by bwram_index.
uint8_t conversion_read(Sa1* s, uint32_t address) {
    const Sa1Registers& r = s->reg;
    const uint32_t d = r.cdma_depth;
    // A character takes 64, 32 or 16 bytes for depth 0, 1 or 2, which is 8, 4 or 2 bits per pixel.
    const uint32_t char_bytes = 64u >> d;
    const uint32_t k = address % char_bytes;
    if (k == 0 && have_bwram(s)) {
        const uint32_t size = s->bwram_size;
        const uint32_t row_bytes = 8u >> d;
        const uint32_t per_line = 1u << r.cdma_size;
        const uint32_t width = (8u << r.cdma_size) >> d;
        // Distance from the bitmap start, modulo the BW-RAM size. Adding size first keeps the
        // subtraction from going below zero: size 0x10000, start 0xFFC0 and address 0x20 give
        // 0x60.
        const uint32_t e = uint32_t((uint64_t(address) + size - (r.sda % size)) % size);
        const uint32_t c = e / char_bytes;
        // Turns a character number into the place of its top left pixel. At depth 1 and cdma_size
        // 2 a pixel row is 16 bytes and holds 4 characters, so character 5 starts at 16 * 8 * 1 +
        // 4 * 1 = 132 bytes past sda.
        const uint32_t first = r.sda + width * 8 * (c >> r.cdma_size) + row_bytes * (c % per_line);
        for (uint32_t row = 0; row < 8; row++) {
            uint8_t bytes[8];
            for (uint32_t b = 0; b < row_bytes; b++) bytes[b] = bwram_read(s, first + row * width + b, 0);
            for (uint32_t j = 0; j < row_bytes; j++) {
                uint8_t plane = 0;
                // Bit j of each of the 8 pixels is gathered into one byte, with the leftmost pixel
                // in bit 7.
                for (uint32_t p = 0; p < 8; p++) plane |= uint8_t(((packed_pixel(bytes, d, p) >> j) & 1) << (7 - p));
                // Planes are stored in pairs: two bytes per row, then the next pair 16 bytes on.
                // Plane 3 of row 2 lands at offset 16 + 4 + 1 = 21.
                s->iram[(r.dda + 16 * (j >> 1) + 2 * row + (j & 1)) & 0x7FF] = plane;
            }
        }
    }
    return s->iram[(r.dda + k) & 0x7FF];
}

// Converts one row of 8 pixels that the SA-1 wrote to brf, one pixel per byte. conversion_line
// picks the half of brf and the row to fill, then steps through 0-15, so the destination is a ring
// of two characters.
void type2_conversion(Sa1* s) {
    const Sa1Registers& r = s->reg;
    const uint32_t d = r.cdma_depth;
    // Number of bit planes: 8, 4 or 2 for depth 0, 1 or 2.
    const uint32_t n = 2u << (2 - d);
    const uint32_t line = s->conversion_line;
    const uint8_t* pixels = &r.brf[8 * (line & 1)];
    // Rounds the destination down to the size of two characters, 128 >> d bytes.
    const uint32_t base = r.dda & ~((1u << (7 - d)) - 1);
    for (uint32_t j = 0; j < n; j++) {
        uint8_t plane = 0;
        for (uint32_t p = 0; p < 8; p++) plane |= uint8_t(((pixels[p] >> j) & 1) << (7 - p));
        s->iram[(base + (line & 8) * n + 2 * (line & 7) + 8 * (j & 6) + (j & 1)) & 0x7FF] = plane;
    }
    s->conversion_line = uint8_t((line + 1) & 15);
}

// ---- Arithmetic and variable-length bits -----------------------------------

void run_arithmetic(Sa1* s) {
    Sa1Registers& r = s->reg;
    // Accumulate is tested before divide, so it wins when both bits are set. Only this branch
    // updates the overflow flag; ma is kept for the next term while mb is cleared.
    if (r.math_accumulate) {
        // MR is a signed 40-bit sum.
        int64_t sum = (int64_t(r.mr << 24) >> 24) + int64_t(int16_t(r.ma)) * int64_t(int16_t(r.mb));
        r.overflow = sum < -(int64_t(1) << 39) || sum >= (int64_t(1) << 39);
        r.mr = uint64_t(sum) & 0xFFFFFFFFFFull;
        r.mb = 0;
    } else if (r.math_divide) {
        // The dividend is signed and the divisor unsigned. C++ division truncates toward zero, so
        // a negative remainder is moved up by b to keep it non-negative: -7 / 2 gives quotient -4
        // and remainder 1, stored as 0x0001FFFC.
        const int32_t a = int16_t(r.ma);
        const int32_t b = r.mb;
        if (b != 0) {
            int32_t remainder = a % b;
            if (remainder < 0) remainder += b;
            const int32_t quotient = (a - remainder) / b;
            r.mr = uint64_t(uint16_t(quotient)) | uint64_t(uint16_t(remainder)) << 16;
        } else {
            r.mr = 0;
        }
        r.ma = r.mb = 0;
    } else {
        // The cast through uint32_t leaves bits 32-39 of mr at zero even for a negative product.
        r.mr = uint32_t(int32_t(int16_t(r.ma)) * int32_t(int16_t(r.mb)));
        r.mb = 0;
    }
}

// Reads a byte for the bit stream without charging wait cycles or touching open_bus.
uint8_t varlen_byte(Sa1* s, uint32_t address) {
    const uint8_t bank = uint8_t(address >> 16);
    const uint16_t offset = uint16_t(address);
    uint8_t value = 0xFF;
    if (rom_read(s, bank, offset, &value)) return value;
    if ((bank & 0x40) == 0 && offset >= 0x6000 && offset < 0x8000)
        return bwram_read(s, uint32_t(s->reg.bmaps) << 13 | (offset & 0x1FFF), s->open_bus);
    if (bank >= 0x40 && bank <= 0x4F) return bwram_read(s, uint32_t(bank - 0x40) << 16 | offset, s->open_bus);
    if ((bank & 0x40) == 0 && (offset < 0x0800 || (offset >= 0x3000 && offset < 0x3800))) return s->iram[offset & 0x7FF];
    return 0xFF;
}

uint32_t varlen_data(Sa1* s) {
    const uint32_t v = s->reg.vda;
    // A 16-bit result that starts at up to bit 7 spans 23 bits, hence three bytes. The address
    // wraps at 24 bits for each byte.
    const uint32_t word = varlen_byte(s, v) | varlen_byte(s, (v + 1) & 0xFFFFFF) << 8 |
                          uint32_t(varlen_byte(s, (v + 2) & 0xFFFFFF)) << 16;
    return word >> (s->reg.vda_bit & 7);
}

void varlen_advance(Sa1* s) {
    // Moves the bit position by the chosen length and carries whole bytes into vda: bit 5 plus
    // length 16 is 21, so 2 bytes and bit 5 again.
    const uint32_t t = uint32_t(s->reg.vda_bit) + s->reg.vbd_length;
    s->reg.vda = (s->reg.vda + (t >> 3)) & 0xFFFFFF;
    s->reg.vda_bit = uint8_t(t & 7);
}

// ---- Registers ----------------------------------------------------------------

inline void set_byte(uint16_t& word, int high, uint8_t value) {
    word = high ? uint16_t((word & 0x00FF) | value << 8) : uint16_t((word & 0xFF00) | value);
}
inline void set_byte24(uint32_t& word, int index, uint8_t value) {
    word = (word & ~(0xFFu << (8 * index))) | uint32_t(value) << (8 * index);
}

void cdma_write(Sa1* s, uint8_t value) {
    Sa1Registers& r = s->reg;
    r.cdma_depth = value & 3;
    // Depth 3 and sizes above 5 are limited here because the conversions shift by these fields.
    // pack_registers applies the same limits to loaded state.
    if (r.cdma_depth == 3) r.cdma_depth = 2;
    r.cdma_size = (value >> 2) & 7;
    if (r.cdma_size > 5) r.cdma_size = 5;
    r.cdma_end = (value >> 7) & 1;
    if (r.cdma_end) s->conversion_active = 0;
}

// Registers both sides write ($2231-$2237).
void shared_write(Sa1* s, uint16_t offset, uint8_t value) {
    Sa1Registers& r = s->reg;
    switch (offset) {
    case 0x2231: cdma_write(s, value); break;
    case 0x2232:
    case 0x2233:
    case 0x2234: set_byte24(r.sda, offset - 0x2232, value); break;
    case 0x2235: set_byte24(r.dda, 0, value); break;
    case 0x2236:
        set_byte24(r.dda, 1, value);
        // For an I-RAM destination the middle address byte starts the work, as 11 bits are enough
        // to address it. The mode, source and length must be set before this write. Type 1
        // conversion copies nothing yet: it arms conversion_active and raises the S-CPU's DMA
        // interrupt request.
        if (r.dma_on) {
            if (r.dma_char && r.dma_type1) {
                s->conversion_active = 1;
                r.snes_dma_pending = 1;
            } else if (!r.dma_char && !r.dma_dest_bwram) {
                normal_dma(s);
            }
        }
        break;
    case 0x2237:
        set_byte24(r.dda, 2, value);
        // A BW-RAM destination needs all three address bytes, so the copy waits for the last one.
        if (r.dma_on && !r.dma_char && r.dma_dest_bwram) normal_dma(s);
        break;
    default: break;
    }
}

void snes_register_write(Sa1* s, uint16_t offset, uint8_t value) {
    Sa1Registers& r = s->reg;
    switch (offset) {
    case 0x2200: {
        // Only a change of the reset bit from 1 to 0 starts the core. It begins at crv in bank 0,
        // and clearing ciwp shuts the SA-1 out of writing I-RAM until its program opens it through
        // $222A.
        const bool release = r.cpu_reset && !(value & 0x20);
        if (release) {
            cpu_reset(s->core);
            cpu_set_brk_report(s->core, false);
            s->core->pc = r.crv;
            s->core->program_bank = 0;
            s->core->data_bank = 0;
            s->core->waiting = 0;
            s->core->stopped = 0;
            r.ciwp = 0;
        }
        r.cpu_irq = (value >> 7) & 1;
        r.cpu_wait = (value >> 6) & 1;
        r.cpu_reset = (value >> 5) & 1;
        r.cpu_nmi = (value >> 4) & 1;
        r.cpu_message = value & 15;
        // The request is latched: writing the bit as 0 later doesn't withdraw it. The SA-1 clears
        // it through $220B.
        if (r.cpu_irq) r.sa1_irq_pending = 1;
        if (r.cpu_nmi) r.nmi_pending = 1;
        break;
    }
    case 0x2201:
        r.sie_irq = (value >> 7) & 1;
        r.sie_dma = (value >> 5) & 1;
        break;
    case 0x2202:
        if (value & 0x80) r.snes_irq_pending = 0;
        if (value & 0x20) r.snes_dma_pending = 0;
        break;
    case 0x2203: set_byte(r.crv, 0, value); break;
    case 0x2204: set_byte(r.crv, 1, value); break;
    case 0x2205: set_byte(r.cnv, 0, value); break;
    case 0x2206: set_byte(r.cnv, 1, value); break;
    case 0x2207: set_byte(r.civ, 0, value); break;
    case 0x2208: set_byte(r.civ, 1, value); break;
    case 0x2220:
    case 0x2221:
    case 0x2222:
    case 0x2223:
        r.projection[offset - 0x2220] = (value >> 7) & 1;
        r.rom_bank[offset - 0x2220] = value & 7;
        // Both cached reads and pointers depend on these registers, so the table is rebuilt on
        // every write.
        rebuild_rom_pages(s);
        break;
    case 0x2224: r.bmaps = value & 0x1F; break;
    case 0x2226: r.sbwe = (value >> 7) & 1; break;
    case 0x2228: r.bwpa = value & 15; break;
    case 0x2229: r.siwp = value; break;
    default:
        if (offset >= 0x2231 && offset <= 0x2237) shared_write(s, offset, value);
        break;
    }
}

void sa1_register_write(Sa1* s, uint16_t offset, uint8_t value) {
    Sa1Registers& r = s->reg;
    switch (offset) {
    case 0x2209:
        r.snes_irq = (value >> 7) & 1;
        r.snes_ivsel = (value >> 6) & 1;
        r.snes_nvsel = (value >> 4) & 1;
        r.snes_message = value & 15;
        // Latched in the same way for the S-CPU, which clears it through $2202.
        if (r.snes_irq) r.snes_irq_pending = 1;
        break;
    case 0x220A:
        r.cie_irq = (value >> 7) & 1;
        r.cie_timer = (value >> 6) & 1;
        r.cie_dma = (value >> 5) & 1;
        r.cie_nmi = (value >> 4) & 1;
        break;
    case 0x220B:
        if (value & 0x80) r.sa1_irq_pending = 0;
        if (value & 0x40) r.timer_pending = 0;
        if (value & 0x20) r.dma_pending = 0;
        if (value & 0x10) r.nmi_pending = 0;
        break;
    case 0x220C: set_byte(r.snv, 0, value); break;
    case 0x220D: set_byte(r.snv, 1, value); break;
    case 0x220E: set_byte(r.siv, 0, value); break;
    case 0x220F: set_byte(r.siv, 1, value); break;
    case 0x2210:
        r.timer_linear = (value >> 7) & 1;
        r.timer_v = (value >> 1) & 1;
        r.timer_h = value & 1;
        break;
    case 0x2211: s->h_counter = 0; s->v_counter = 0; break;
    case 0x2212: set_byte(r.hcnt, 0, value); break;
    case 0x2213: set_byte(r.hcnt, 1, value & 1); break;
    case 0x2214: set_byte(r.vcnt, 0, value); break;
    case 0x2215: set_byte(r.vcnt, 1, value & 1); break;
    case 0x2225:
        r.bmap_bitmap = (value >> 7) & 1;
        r.bmap = value & 0x7F;
        break;
    case 0x2227: r.cbwe = (value >> 7) & 1; break;
    case 0x222A: r.ciwp = value; break;
    case 0x2230:
        r.dma_on = (value >> 7) & 1;
        r.dma_priority = (value >> 6) & 1;
        r.dma_char = (value >> 5) & 1;
        r.dma_type1 = (value >> 4) & 1;
        r.dma_dest_bwram = (value >> 2) & 1;
        r.dma_source = value & 3;
        // Turning DMA off restarts type 2 conversion at row 0 of the first character.
        if (!r.dma_on) s->conversion_line = 0;
        break;
    case 0x2238: set_byte(r.dtc, 0, value); break;
    case 0x2239: set_byte(r.dtc, 1, value); break;
    case 0x223F: r.bbf = (value >> 7) & 1; break;
    case 0x2250:
        r.math_divide = value & 1;
        r.math_accumulate = (value >> 1) & 1;
        // Selecting accumulate mode starts a new sum.
        if (r.math_accumulate) r.mr = 0;
        break;
    case 0x2251: set_byte(r.ma, 0, value); break;
    case 0x2252: set_byte(r.ma, 1, value); break;
    case 0x2253: set_byte(r.mb, 0, value); break;
    case 0x2254:
        set_byte(r.mb, 1, value);
        // The high byte of mb starts the calculation, so ma and the low byte of mb must be written
        // first.
        run_arithmetic(s);
        break;
    case 0x2258:
        // The 4-bit length field uses 0 to mean 16.
        r.vbd_length = (value & 15) != 0 ? value & 15 : 16;
        r.vbd_auto = (value >> 7) & 1;
        // In fixed mode this write is what consumes bits. In auto mode the read of $230D does it
        // instead.
        if (!r.vbd_auto) varlen_advance(s);
        break;
    case 0x2259:
    case 0x225A: set_byte24(r.vda, offset - 0x2259, value); break;
    case 0x225B:
        set_byte24(r.vda, 2, value);
        // The last address byte also restarts at bit 0, so a new stream address is complete only
        // after this write.
        r.vda_bit = 0;
        break;
    default:
        if (offset >= 0x2240 && offset <= 0x224F) {
            r.brf[offset - 0x2240] = value;
            // Each half of brf holds one pixel row, so writing the last byte of a half converts
            // that row.
            if ((offset == 0x2247 || offset == 0x224F) && r.dma_on && r.dma_char && !r.dma_type1) type2_conversion(s);
        } else if (offset >= 0x2231 && offset <= 0x2237) {
            shared_write(s, offset, value);
        }
        break;
    }
}

uint8_t sa1_register_read(Sa1* s, uint16_t offset) {
    Sa1Registers& r = s->reg;
    switch (offset) {
    case 0x2301:
        return uint8_t(r.sa1_irq_pending << 7 | r.timer_pending << 6 | r.dma_pending << 5 | r.nmi_pending << 4 |
                       r.cpu_message);
    case 0x2302:
        // Reading the low H byte latches both counters, and $2303-$2305 return the latched copies.
        // A reader must start here to get one consistent position.
        r.hcr = uint16_t(s->h_counter >> 2);
        r.vcr = s->v_counter;
        return uint8_t(r.hcr);
    case 0x2303: return uint8_t(r.hcr >> 8);
    case 0x2304: return uint8_t(r.vcr);
    case 0x2305: return uint8_t(r.vcr >> 8);
    case 0x2306:
    case 0x2307:
    case 0x2308:
    case 0x2309:
    case 0x230A: return uint8_t(r.mr >> (8 * (offset - 0x2306)));
    case 0x230B: return uint8_t(r.overflow << 7);
    case 0x230C: return uint8_t(varlen_data(s));
    case 0x230D: {
        const uint8_t value = uint8_t(varlen_data(s) >> 8);
        // Fetches the value before advancing. The low byte at $230C has to be read first, since
        // this read moves past both.
        if (r.vbd_auto) varlen_advance(s);
        return value;
    }
    default: return 0xFF;
    }
}

// ---- The SA-1's bus ---------------------------------------------------------

uint8_t core_read(void* memory, uint32_t address);
// Declared early because sa1_create hands these to the core, while their bodies need functions
// defined further down.
void core_write(void* memory, uint32_t address, uint8_t value);

// ---- Save-state layout of the register block ----------------------------------

struct Packer {
    uint8_t* block;
    bool save;
    void u8(int at, uint8_t& v, uint8_t mask = 0xFF) {
        if (save)
            block[at] = v;
        else
            v = block[at] & mask;
    }
    void flag(int at, uint8_t& v) {
        if (save)
            block[at] = v;
        else
            v = block[at] != 0;
    }
    void u16(int at, uint16_t& v, uint16_t mask = 0xFFFF) {
        if (save) {
            block[at] = uint8_t(v);
            block[at + 1] = uint8_t(v >> 8);
        } else {
            v = uint16_t(block[at] | block[at + 1] << 8) & mask;
        }
    }
    void u32(int at, uint32_t& v, uint32_t mask = 0xFFFFFFFF) {
        if (save) {
            for (int i = 0; i < 4; i++) block[at + i] = uint8_t(v >> (8 * i));
        } else {
            uint32_t x = 0;
            for (int i = 0; i < 4; i++) x |= uint32_t(block[at + i]) << (8 * i);
            v = x & mask;
        }
    }
    void u64(int at, uint64_t& v, uint64_t mask = ~0ull) {
        if (save) {
            for (int i = 0; i < 8; i++) block[at + i] = uint8_t(v >> (8 * i));
        } else {
            uint64_t x = 0;
            for (int i = 0; i < 8; i++) x |= uint64_t(block[at + i]) << (8 * i);
            v = x & mask;
        }
    }
};

void pack_registers(Sa1Registers& r, uint8_t* block, bool save) {
    // The offsets are the saved format, so moving one breaks existing states. Skipped bytes such
    // as 7 and 29 stay zero from the caller's cleared block. The last field ends at byte 121, so
    // the block needs at least 122 bytes.
    Packer p{block, save};
    p.flag(0, r.cpu_irq);
    p.flag(1, r.cpu_wait);
    p.flag(2, r.cpu_reset);
    p.flag(3, r.cpu_nmi);
    p.u8(4, r.cpu_message, 15);
    p.flag(5, r.sie_irq);
    p.flag(6, r.sie_dma);
    p.u16(8, r.crv);
    p.u16(10, r.cnv);
    p.u16(12, r.civ);
    p.flag(14, r.snes_irq);
    p.flag(15, r.snes_ivsel);
    p.flag(16, r.snes_nvsel);
    p.u8(17, r.snes_message, 15);
    p.flag(18, r.cie_irq);
    p.flag(19, r.cie_timer);
    p.flag(20, r.cie_dma);
    p.flag(21, r.cie_nmi);
    p.u16(22, r.snv);
    p.u16(24, r.siv);
    p.flag(26, r.timer_linear);
    p.flag(27, r.timer_v);
    p.flag(28, r.timer_h);
    p.u16(30, r.hcnt, 0x1FF);
    p.u16(32, r.vcnt, 0x1FF);
    for (int i = 0; i < 4; i++) p.flag(34 + i, r.projection[i]);
    for (int i = 0; i < 4; i++) p.u8(38 + i, r.rom_bank[i], 7);
    p.u8(42, r.bmaps, 0x1F);
    p.flag(43, r.bmap_bitmap);
    p.u8(44, r.bmap, 0x7F);
    p.flag(45, r.sbwe);
    p.flag(46, r.cbwe);
    p.u8(47, r.bwpa, 15);
    p.u8(48, r.siwp);
    p.u8(49, r.ciwp);
    p.flag(50, r.dma_on);
    p.flag(51, r.dma_priority);
    p.flag(52, r.dma_char);
    p.flag(53, r.dma_type1);
    p.flag(54, r.dma_dest_bwram);
    p.u8(55, r.dma_source, 3);
    p.flag(56, r.cdma_end);
    p.u8(57, r.cdma_size, 7);
    p.u8(58, r.cdma_depth, 3);
    p.u32(60, r.sda, 0xFFFFFF);
    p.u32(64, r.dda, 0xFFFFFF);
    p.u16(68, r.dtc);
    p.flag(70, r.bbf);
    for (int i = 0; i < 16; i++) p.u8(71 + i, r.brf[i]);
    p.flag(87, r.math_accumulate);
    p.flag(88, r.math_divide);
    p.u16(90, r.ma);
    p.u16(92, r.mb);
    p.u64(96, r.mr, 0xFFFFFFFFFFull);
    p.flag(104, r.overflow);
    p.flag(105, r.vbd_auto);
    p.u8(106, r.vbd_length, 31);
    p.u8(107, r.vda_bit, 7);
    p.u32(108, r.vda, 0xFFFFFF);
    p.flag(112, r.snes_irq_pending);
    p.flag(113, r.snes_dma_pending);
    p.flag(114, r.sa1_irq_pending);
    p.flag(115, r.timer_pending);
    p.flag(116, r.dma_pending);
    p.flag(117, r.nmi_pending);
    p.u16(118, r.hcr);
    p.u16(120, r.vcr);
    if (!save) {
        // Loaded values are kept to what the writes can produce.
        if (r.cdma_depth > 2) r.cdma_depth = 2;
        if (r.cdma_size > 5) r.cdma_size = 5;
        if (r.vbd_length == 0 || r.vbd_length > 16) r.vbd_length = 16;
    }
}

// ---- Cartridge operations ------------------------------------------------------

bool op_create(Cartridge* cart) {
    // The cartridge's save RAM serves directly as BW-RAM. The pointers are borrowed, so the
    // cartridge has to keep both buffers alive until op_destroy.
    Sa1* s = sa1_create(cart->rom, cart->rom_size, cart->sram, cart->sram_size);
    if (s == nullptr) return false;
    cart->sa1 = s;
    return true;
}

void op_destroy(Cartridge* cart) {
    sa1_destroy(cart->sa1);
    cart->sa1 = nullptr;
}

void op_reset(Cartridge* cart) { sa1_reset(cart->sa1); }

void op_run_to(Cartridge* cart, uint64_t master_clock) {
    Sa1* s = cart->sa1;
    if (s->clock >= master_clock) return;
    // Must come before the catch-up, because it decides whether the SA-1's ROM accesses in this
    // stretch pay a wait cycle.
    sa1_note_cpu_bus_address(s, cart->bus_address);
    sa1_catch_up(s, master_clock);
}

uint8_t op_read(Cartridge* cart, uint8_t bank, uint16_t offset) { return sa1_cpu_read(cart->sa1, bank, offset, 0xFF); }

void op_write(Cartridge* cart, uint8_t bank, uint16_t offset, uint8_t value) {
    sa1_cpu_write(cart->sa1, bank, offset, value);
}

uint8_t* op_rom_pointer(Cartridge* cart, uint8_t bank, uint16_t offset, bool* handled) {
    *handled = true;
    // handled is set even when the result is null, so null here means no direct pointer exists for
    // this address.
    return sa1_get_rom_pointer(cart->sa1, bank, offset);
}

void op_serialize(Cartridge* cart, StateStream* stream) { sa1_serialize(cart->sa1, stream); }

bool op_irq_line(Cartridge* cart) { return sa1_wants_cpu_irq(cart->sa1); }

void op_set_clock_reference(Cartridge* cart, uint64_t master_clock) {
    sa1_set_clock_reference(cart->sa1, master_clock);
}

// The entries are matched by position, so their order must follow the structure's fields; nullptr
// marks operations not provided.
const CartCoprocessorOps kOps = {
    op_create,    op_destroy,  op_reset,   op_run_to,          op_read,
    op_write,     nullptr,     op_rom_pointer, nullptr,        op_serialize,
    op_irq_line,  op_set_clock_reference,
};

}  // namespace

Sa1* sa1_create(const uint8_t* rom, uint32_t rom_size, uint8_t* bwram, uint32_t bwram_size) {
    // Zeroed memory leaves every field defined before sa1_reset runs. The ROM and BW-RAM fields
    // must be set before that call, since it rebuilds the page table from them.
    Sa1* s = static_cast<Sa1*>(std::calloc(1, sizeof(Sa1)));
    if (s == nullptr) return nullptr;
    s->core = cpu_create(s, core_read, core_write);
    if (s->core == nullptr) {
        std::free(s);
        return nullptr;
    }
    cpu_set_brk_report(s->core, false);
    s->rom = rom;
    // The cartridge mirrors its ROM to a power of two.
    s->rom_size = rom != nullptr ? rom_size : 0;
    // Pointer and size are cleared together if either is missing, so have_bwram sees a consistent
    // pair.
    s->bwram = bwram_size != 0 ? bwram : nullptr;
    s->bwram_size = bwram != nullptr ? bwram_size : 0;
    sa1_reset(s);
    return s;
}

void sa1_destroy(Sa1* s) {
    if (s == nullptr) return;
    cpu_destroy(s->core);
    std::free(s);
}

void sa1_reset(Sa1* s) {
    if (s == nullptr) return;
    std::memset(&s->reg, 0, sizeof s->reg);
    std::memset(s->iram, 0, sizeof s->iram);
    // The core stays held until the S-CPU clears this bit through $2200. The bank registers start
    // as 0-3, which gives the same layout as no projection, and bwpa 15 protects all of BW-RAM.
    // BW-RAM contents aren't touched.
    s->reg.cpu_reset = 1;
    s->reg.rom_bank[0] = 0;
    s->reg.rom_bank[1] = 1;
    s->reg.rom_bank[2] = 2;
    s->reg.rom_bank[3] = 3;
    s->reg.bwpa = 15;
    s->reg.vbd_length = 16;
    s->clock = 0;
    s->instruction_count = 0;
    s->h_counter = 0;
    s->v_counter = 0;
    s->conversion_line = 0;
    s->conversion_active = 0;
    s->extra_cycles = 0;
    s->cpu_bus_address = 0;
    s->open_bus = 0xFF;
    s->interrupt_entry = 0;
    s->nmi_line = 0;
    s->cpu_on_rom = 0;
    rebuild_rom_pages(s);
    cpu_reset(s->core);
    cpu_set_brk_report(s->core, false);
}

uint8_t sa1_cpu_read(Sa1* s, uint8_t bank, uint16_t offset, uint8_t open_bus) {
    if (s == nullptr) return open_bus;
    // Plain ROM is answered from the cache first. Registers, RAM and the vector half-banks have
    // null pages and fall through to the decoding below.
    if (const uint8_t* page = s->rom_pages[uint32_t(bank) << 1 | offset >> 15])
        return s->open_bus = page[offset & 0x7FFF];
    s->open_bus = open_bus;
    if ((bank & 0x40) == 0) {
        if (offset >= 0x2200 && offset < 0x2400) {
            // Of the register range only $2300 answers this side; the rest reads as open bus.
            if (offset != 0x2300) return open_bus;
            const Sa1Registers& r = s->reg;
            s->open_bus = uint8_t(r.snes_irq_pending << 7 | r.snes_ivsel << 6 | r.snes_dma_pending << 5 |
                                  r.snes_nvsel << 4 | r.snes_message);
            return s->open_bus;
        }
        if (offset >= 0x3000 && offset < 0x3800) return s->open_bus = s->iram[offset & 0x7FF];
        if (offset >= 0x6000 && offset < 0x8000) {
            const uint32_t address = uint32_t(s->reg.bmaps) << 13 | (offset & 0x1FFF);
            // While type 1 conversion is armed, BW-RAM reads deliver converted characters instead
            // of raw bytes. The address is wrapped first because conversion_read measures it
            // against the BW-RAM size.
            if (s->conversion_active && have_bwram(s)) return conversion_read(s, bwram_index(s, address));
            return bwram_read(s, address, open_bus);
        }
    } else if (bank <= 0x4F) {
        const uint32_t address = uint32_t(bank - 0x40) << 16 | offset;
        if (s->conversion_active && have_bwram(s)) return conversion_read(s, bwram_index(s, address));
        return bwram_read(s, address, open_bus);
    }
    uint8_t value = 0;
    if (rom_read(s, bank, offset, &value)) return s->open_bus = value;
    return open_bus;
}

void sa1_cpu_write(Sa1* s, uint8_t bank, uint16_t offset, uint8_t value) {
    if (s == nullptr) return;
    if ((bank & 0x40) == 0) {
        if (offset >= 0x2200 && offset < 0x2400) {
            snes_register_write(s, offset, value);
        } else if (offset >= 0x3000 && offset < 0x3800) {
            // One siwp bit guards each 256-byte page of I-RAM: offset 0x3500 is checked against
            // bit 5.
            if ((s->reg.siwp >> ((offset >> 8) & 7)) & 1) s->iram[offset & 0x7FF] = value;
        } else if (offset >= 0x6000 && offset < 0x8000) {
            bwram_write(s, uint32_t(s->reg.bmaps) << 13 | (offset & 0x1FFF), value);
        }
    } else if (bank <= 0x4F) {
        bwram_write(s, uint32_t(bank - 0x40) << 16 | offset, value);
    }
}

uint8_t* sa1_get_rom_pointer(Sa1* s, uint8_t bank, uint16_t offset) {
    // Gives a direct pointer to the byte the S-CPU would read, and null where a read computes or
    // selects a value: registers, armed conversion and replaced vectors. Despite the name it
    // covers I-RAM and BW-RAM too. The pointer reflects the mapping at the time of the call.
    if (s == nullptr) return nullptr;
    if ((bank & 0x40) == 0) {
        if (offset >= 0x2200 && offset < 0x2400) return nullptr;
        if (offset >= 0x3000 && offset < 0x3800) return &s->iram[offset & 0x7FF];
        if (offset >= 0x6000 && offset < 0x8000) {
            if (!have_bwram(s) || s->conversion_active) return nullptr;
            return &s->bwram[bwram_index(s, uint32_t(s->reg.bmaps) << 13 | (offset & 0x1FFF))];
        }
    } else if (bank <= 0x4F) {
        if (!have_bwram(s) || s->conversion_active) return nullptr;
        return &s->bwram[bwram_index(s, uint32_t(bank - 0x40) << 16 | offset)];
    }
    if (!rom_region(bank, offset) || s->rom == nullptr || s->rom_size == 0) return nullptr;
    if ((bank & 0x7F) == 0 && ((s->reg.snes_nvsel && (offset == 0xFFEA || offset == 0xFFEB)) ||
                               (s->reg.snes_ivsel && (offset == 0xFFEE || offset == 0xFFEF))))
        return nullptr;
    uint8_t value = 0;
    if (!rom_read(s, bank, offset, &value)) return nullptr;
    // The same address computation as rom_read, as a pointer.
    uint32_t address;
    if (bank >= 0xC0) {
        address = uint32_t(s->reg.rom_bank[(bank >> 4) & 3]) << 20 | ((uint32_t(bank) << 16 | offset) & 0xFFFFF);
    } else {
        const uint32_t region = ((bank >> 5) & 1) | ((bank >> 6) & 2);
        address = (uint32_t((bank & 0x80) | ((bank & 0x7F) << 1)) << 14) | (offset & 0x7FFF);
        if (s->reg.projection[region]) address = uint32_t(s->reg.rom_bank[region]) << 20 | (address & 0xFFFFF);
    }
    return const_cast<uint8_t*>(&s->rom[address & (s->rom_size - 1)]);
}

bool sa1_wants_cpu_irq(const Sa1* s) {
    if (s == nullptr) return false;
    // A level, not an event: it stays true until the S-CPU clears the pending bit or disables that
    // source.
    return (s->reg.sie_irq && s->reg.snes_irq_pending) || (s->reg.sie_dma && s->reg.snes_dma_pending);
}

void sa1_note_cpu_bus_address(Sa1* s, uint32_t address) {
    if (s == nullptr) return;
    s->cpu_bus_address = address & 0xFFFFFF;
    // Holds 0 or 1 and is added straight to the SA-1's wait cycles on ROM reads, modelling both
    // CPUs wanting ROM at once.
    s->cpu_on_rom = rom_region(uint8_t(address >> 16), uint16_t(address));
}

namespace {

inline uint8_t bus_read(Sa1* s, uint32_t address) {
    // Bank 0's upper half is never cached, so the vector test further down can't be bypassed.
    if (const uint8_t* page = s->rom_pages[(address >> 15) & 511]) {
        s->extra_cycles += s->cpu_on_rom;
        return s->open_bus = page[address & 0x7FFF];
    }
    const uint8_t bank = uint8_t(address >> 16);
    const uint16_t offset = uint16_t(address);
    uint8_t value = s->open_bus;
    if (bank < 0x40 || (bank >= 0x80 && bank < 0xC0)) {
        // While an interrupt is being taken, vector fetches in both native and emulation mode get
        // cnv or civ instead of ROM. interrupt_entry is nonzero only for the instruction step that
        // takes the interrupt, so other steps see the ordinary bytes.
        if (bank == 0 && s->interrupt_entry != 0 && offset >= 0xFFEA &&
            (offset == 0xFFEA || offset == 0xFFEB || offset == 0xFFEE || offset == 0xFFEF || offset == 0xFFFA ||
             offset == 0xFFFB || offset == 0xFFFE || offset == 0xFFFF)) {
            const uint16_t vector = s->interrupt_entry == 1 ? s->reg.cnv : s->reg.civ;
            value = uint8_t(offset & 1 ? vector >> 8 : vector);
        } else if (offset >= 0x8000) {
            s->extra_cycles += s->cpu_on_rom;
            rom_read(s, bank, offset, &value);
        } else if (offset < 0x0800 || (offset >= 0x3000 && offset < 0x3800)) {
            value = s->iram[offset & 0x7FF];
        } else if (offset >= 0x2200 && offset < 0x2400) {
            value = sa1_register_read(s, offset);
        } else if (offset >= 0x6000) {
            s->extra_cycles++;
            const uint32_t index = uint32_t(s->reg.bmap) << 13 | (offset & 0x1FFF);
            // The same window number means 8 KiB of bytes in the linear view but 8192 pixels in
            // the bitmap view, so the latter covers 2 or 4 KiB of BW-RAM.
            value = s->reg.bmap_bitmap ? bitmap_read(s, index, s->open_bus) : bwram_read(s, index, s->open_bus);
        } else {
            value = s->open_bus;
        }
    } else if (bank < 0x60) {
        s->extra_cycles++;
        value = bwram_read(s, uint32_t(bank - 0x40) << 16 | offset, s->open_bus);
    } else if (bank < 0x70) {
        s->extra_cycles++;
        // Each address in banks 60-6F names one pixel, not one byte.
        value = bitmap_read(s, uint32_t(bank - 0x60) << 16 | offset, s->open_bus);
    } else if (bank >= 0xC0) {
        s->extra_cycles += s->cpu_on_rom;
        rom_read(s, bank, offset, &value);
    } else {
        value = s->open_bus;
    }
    s->open_bus = value;
    return value;
}

inline void bus_write(Sa1* s, uint32_t address, uint8_t value) {
    const uint8_t bank = uint8_t(address >> 16);
    const uint16_t offset = uint16_t(address);
    if (bank < 0x40 || (bank >= 0x80 && bank < 0xC0)) {
        if (offset < 0x0800 || (offset >= 0x3000 && offset < 0x3800)) {
            // I-RAM appears at both 0000 and 3000, and the same ciwp bit guards a page through
            // either: 0x0500 and 0x3500 use bit 5.
            if ((s->reg.ciwp >> ((offset >> 8) & 7)) & 1) s->iram[offset & 0x7FF] = value;
        } else if (offset >= 0x2200 && offset < 0x2400) {
            sa1_register_write(s, offset, value);
        } else if (offset >= 0x6000 && offset < 0x8000) {
            s->extra_cycles++;
            const uint32_t index = uint32_t(s->reg.bmap) << 13 | (offset & 0x1FFF);
            if (s->reg.bmap_bitmap)
                bitmap_write(s, index, value);
            else
                bwram_write(s, index, value);
        }
    } else if (bank < 0x60) {
        s->extra_cycles++;
        bwram_write(s, uint32_t(bank - 0x40) << 16 | offset, value);
    } else if (bank < 0x70) {
        s->extra_cycles++;
        bitmap_write(s, uint32_t(bank - 0x60) << 16 | offset, value);
    }
}

uint8_t core_read(void* memory, uint32_t address) { return bus_read(static_cast<Sa1*>(memory), address); }
void core_write(void* memory, uint32_t address, uint8_t value) { bus_write(static_cast<Sa1*>(memory), address, value); }

}  // namespace

uint8_t sa1_read(Sa1* s, uint32_t address) { return bus_read(s, address); }
void sa1_write(Sa1* s, uint32_t address, uint8_t value) { bus_write(s, address, value); }

void sa1_catch_up(Sa1* s, uint64_t master_clock) {
    if (s == nullptr || s->clock >= master_clock) return;
    Sa1Registers& r = s->reg;
    // Only the S-CPU's side writes these two bits, so testing them once is enough for the whole
    // run.
    if (r.cpu_reset || r.cpu_wait) {
        // Held: time passes in steps of one SA-1 cycle, nothing runs.
        const uint64_t steps = (master_clock - s->clock + 1) / 2;
        s->clock += 2 * steps;
        if (!r.timer_h && !r.timer_v && !r.timer_linear && s->h_counter + 2 * steps < 1364) {
            s->h_counter += uint32_t(2 * steps);
            return;
        }
        timer_tick(s, 2 * steps);
        return;
    }
    Cpu65816* core = s->core;
    const bool capture = coproc_capture_enabled();
    while (s->clock < master_clock) {
        const bool nmi = r.cie_nmi && r.nmi_pending;
        // The core's NMI is raised on a rising edge only. Without nmi_line, a pending bit the
        // program has yet to clear would raise a new NMI before every instruction.
        if (nmi && !s->nmi_line) core->nmi_pending = 1;
        s->nmi_line = nmi;
        // The request follows the sources: one cleared through CIC is gone,
        // even while I holds it off.
        core->irq_pending = (r.cie_timer && r.timer_pending) || (r.cie_dma && r.dma_pending) ||
                            (r.cie_irq && r.sa1_irq_pending);
        s->interrupt_entry = core->nmi_pending ? 1 : (core->irq_pending && !core->irq_disable ? 2 : 0);
        // Cleared per instruction; bus accesses and DMA add to it while the opcode runs.
        s->extra_cycles = 0;
        uint32_t cycles;
        if (capture) {
            // The address and mode flags are taken before the run because the opcode may change
            // them. The recorded cost excludes the wait cycles.
            const uint32_t at = uint32_t(core->program_bank) << 16 | core->pc;
            const uint8_t mx = uint8_t(core->acc8 << 1 | core->index8);
            const uint8_t e = core->emulation;
            cycles = cpu_run_opcode(core);
            if (cycles == 0) cycles = 1;
            coproc_record_cost(1, at, mx, e, cycles);
        } else {
            cycles = cpu_run_opcode(core);
            // A step that reports no cycles still has to move the clock, or the loop might never
            // end.
            if (cycles == 0) cycles = 1;
        }
        // An opcode of 4 cycles with 1 wait cycle advances the clock by 10 master clocks.
        const uint32_t master = (cycles + s->extra_cycles) * 2;
        s->clock += master;
        if (!r.timer_h && !r.timer_v && !r.timer_linear && s->h_counter + master < 1364)
            s->h_counter += master;
        else
            timer_tick(s, master);
        s->instruction_count++;
        s->interrupt_entry = 0;
    }
}

void sa1_set_clock_reference(Sa1* s, uint64_t master_clock) {
    if (s == nullptr) return;
    // A gap of up to one frame is kept, as the SA-1 normally runs slightly past the target. A
    // larger one means the time base has moved, and keeping it would stall the SA-1 or make it run
    // a long stretch at once. The absolute value is formed by cases because the clocks are
    // unsigned.
    const uint64_t gap = s->clock > master_clock ? s->clock - master_clock : master_clock - s->clock;
    if (gap > kMasterPerFrame) s->clock = master_clock;
}

void sa1_serialize(Sa1* s, StateStream* stream) {
    if (s == nullptr || stream == nullptr) return;
    const bool loading = state_stream_loading(stream);
    const bool apply = state_stream_applies(stream);
    // The core block goes through the core's own serialiser, which only
    // applies a real load; the rest is one image.
    Cpu65816 scratch = *s->core;
    // A load that isn't to be applied still has to consume the core's bytes, so it goes into the
    // copy and leaves the real core alone.
    cpu_serialize(apply || !loading ? s->core : &scratch, stream);
    uint8_t block[kSa1StateSize - kCpuStateBlockSize] = {};
    // The block holds the registers, then I-RAM, then the clocks and counters. BW-RAM isn't part
    // of it. All of this is packed before the transfer when saving and unpacked after it when
    // loading.
    uint8_t* regs = block;
    uint8_t* iram = block + kSa1RegisterBlockSize;
    uint8_t* tail = iram + sizeof s->iram;
    Sa1Registers r = s->reg;
    if (!loading) {
        pack_registers(r, regs, true);
        std::memcpy(iram, s->iram, sizeof s->iram);
    }
    Packer p{tail, !loading};
    uint64_t clock = s->clock, count = s->instruction_count;
    uint32_t h = s->h_counter, extra = s->extra_cycles, bus = s->cpu_bus_address;
    uint16_t v = s->v_counter;
    uint8_t line = s->conversion_line, active = s->conversion_active, open_bus = s->open_bus,
            entry = s->interrupt_entry;
    if (!loading) {
        p.u64(0, clock);
        p.u64(8, count);
        p.u32(16, h);
        p.u16(20, v);
        p.u8(22, line);
        p.u8(23, active);
        p.u8(24, open_bus);
        p.u8(25, entry);
        p.u32(26, extra);
        p.u32(30, bus);
    }
    stream->transfer(stream, block, sizeof block);
    // Registers, I-RAM and counters change only after a complete transfer that is meant to apply.
    if (!loading || !apply || stream->failed) return;
    pack_registers(r, regs, false);
    s->reg = r;
    std::memcpy(s->iram, iram, sizeof s->iram);
    p.u64(0, clock);
    p.u64(8, count);
    p.u32(16, h);
    p.u16(20, v, 0x1FF);
    p.u8(22, line, 15);
    p.u8(23, active);
    p.u8(24, open_bus);
    p.u8(25, entry);
    p.u32(26, extra);
    p.u32(30, bus, 0xFFFFFF);
    s->clock = clock;
    s->instruction_count = count;
    // The ranges depend on the timer mode just loaded, so s->reg must be restored first. A loaded
    // H of 2000 in H/V mode becomes 636.
    const uint32_t period = s->reg.timer_linear ? 2048 : 1364;
    const uint32_t lines = s->reg.timer_linear ? 512 : 262;
    s->h_counter = h % period;
    s->v_counter = uint16_t(v % lines);
    s->conversion_line = line;
    s->conversion_active = active != 0;
    s->open_bus = open_bus;
    s->interrupt_entry = entry <= 2 ? entry : 0;
    s->extra_cycles = extra;
    s->cpu_bus_address = bus;
    // This flag and the page table aren't stored; both are derived again from the loaded values.
    s->cpu_on_rom = rom_region(uint8_t(bus >> 16), uint16_t(bus));
    rebuild_rom_pages(s);
    // An NMI already raised is in the core's block; only a new rise raises one.
    s->nmi_line = s->reg.cie_nmi && s->reg.nmi_pending;
}

// Has to run before a cartridge of this kind is created, as kOps supplies its create operation.
void sa1_register() { cart_set_coprocessor_ops(kCartSa1, &kOps); }
