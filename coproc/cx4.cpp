#include "coproc/cx4.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>

#include "console/cart.h"
#include "console/state_stream.h"

// Instruction words are 16 bits: bits 15-10 the operation, bits 9-8 a
// modifier (the A shift A / A*2 / A*100h / A*10000h, a byte of RAM, a flag,
// or "far" for jumps), bits 7-0 a register, an 8-bit immediate or a jump
// target within the 256-word page. High byte of the word:
//   00 nop     08 jmp     0C jz      10 jc      14 js      1C wait (bus)
//   24 skip    28 call    2C callz   30 callc   34 calls   3C ret
//   40 inc MAR 48 cmp r,A 4C cmp #,A 50 cmp A,r 54 cmp A,#  58 sign-extend A
//   60 mov r   64 mov #   68 movb RAM<-ram[r]  6C movb RAM<-ram[DPR+#]
//   70 ROM<-datarom[r]    78 P byte<-r  7C P byte<-#
//   80 add r   84 add #   88 sub r-A  8C sub #-A  90 sub A-r  94 sub A-#
//   98 mul r   9C mul #   A0 xnor r   A4 xnor #   A8 xor r    AC xor #
//   B0 and r   B4 and #   B8 or r     BC or #     C0 shr r    C4 shr #
//   C8 sar r   CC sar #   D0 ror r    D4 ror #    D8 shl r    DC shl #
//   E0 mov r<-A           E8 movb ram[r]<-RAM  EC movb ram[DPR+#]<-RAM
//   F0 xchg r,A           FC halt
// Registers by number: 00 A, 01 MH, 02 ML, 03 MDR, 08 ROM, 0C RAM, 13 MAR,
// 1C DPR, 2E the bus (reading starts a read of MAR into MDR, writing starts
// a write of MDR's low byte to MAR), 50-5F constants, 60-6F GPR 0-15.
// Every instruction takes one cycle; bus transfers, cache loads and DMA add
// their wait states.

namespace {

constexpr uint32_t kMask24 = 0xFFFFFF;
constexpr uint64_t kMasterHz = 21477272;
constexpr uint64_t kCx4Hz = 20000000;
constexpr uint32_t kNoPage = 0xFFFFFFFF;

const uint32_t kConstants[16] = {0x000000, 0xFFFFFF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFFFF00, 0x800000, 0x7FFFFF,
                                 0x008000, 0x007FFF, 0xFF7FFF, 0xFFFF7F, 0x010000, 0xFEFFFF, 0x000100, 0x00FEFF};

bool g_guard_reported = false;

inline uint32_t sext24(uint32_t v) { return (v & 0x800000) ? (v | 0xFF000000u) : (v & kMask24); }

// --- Data ROM ---

uint64_t isqrt(uint64_t n) {
    uint64_t r = 0;
    uint64_t bit = uint64_t(1) << 62;
    while (bit > n) bit >>= 2;
    while (bit != 0) {
        if (n >= r + bit) {
            n -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return r;
}

inline uint32_t to24(double v) { return static_cast<uint32_t>(static_cast<int64_t>(v)) & kMask24; }

// --- Bus ---

enum class Region { Rom, Sram, Chip, None };

inline Region region_of(uint32_t address) {
    uint8_t bank = static_cast<uint8_t>(address >> 16);
    uint16_t offset = static_cast<uint16_t>(address);
    if (bank >= 0xC0) return Region::Rom;
    if ((bank & 0x40) == 0) {
        if (offset >= 0x8000) return Region::Rom;
        if (offset >= 0x6000) return Region::Chip;
        return Region::None;
    }
    if (bank >= 0x70 && bank <= 0x77 && offset < 0x8000) return Region::Sram;
    return Region::None;
}

inline uint32_t wait_of(const Cx4* cx4, uint32_t address) {
    switch (region_of(address)) {
    case Region::Rom: return cx4->io.rom_wait + 1u;
    case Region::Sram: return cx4->io.ram_wait + 1u;
    default: return 1;
    }
}

uint8_t io_read(Cx4* cx4, uint32_t index);
void io_write(Cx4* cx4, uint32_t index, uint8_t value);
uint8_t chip_read(Cx4* cx4, uint16_t offset);
void chip_write(Cx4* cx4, uint16_t offset, uint8_t value);

uint8_t bus_read(Cx4* cx4, uint32_t address) {
    switch (region_of(address)) {
    case Region::Rom:
        if (cx4->rom_size == 0) return 0;
        return cx4->rom[(((address >> 1) & 0x1F8000) | (address & 0x7FFF)) % cx4->rom_size];
    case Region::Sram:
        // A board without SRAM answers 0 here but keeps the address's waits
        // and its place in the DMA rule.
        if (cx4->sram_size == 0) return 0;
        return cx4->sram[(((address >> 1) & 0x38000) | (address & 0x7FFF)) % cx4->sram_size];
    case Region::Chip: return chip_read(cx4, static_cast<uint16_t>(address));
    default: return 0;
    }
}

void bus_write(Cx4* cx4, uint32_t address, uint8_t value) {
    switch (region_of(address)) {
    case Region::Sram:
        if (cx4->sram_size != 0) cx4->sram[(((address >> 1) & 0x38000) | (address & 0x7FFF)) % cx4->sram_size] = value;
        break;
    case Region::Chip: chip_write(cx4, static_cast<uint16_t>(address), value); break;
    default: break;
    }
}

// Every wait runs a pending bus transfer down; it lands when its count does.
void wait(Cx4* cx4, uint32_t cycles) {
    cx4->pending_cycles -= cycles;
    Cx4Io& io = cx4->io;
    if (!io.bus.enable) return;
    if (cycles < io.bus.pending) {
        io.bus.pending = static_cast<uint8_t>(io.bus.pending - cycles);
        return;
    }
    io.bus.pending = 0;
    io.bus.enable = 0;
    if (io.bus.reading) cx4->r.mdr = bus_read(cx4, io.bus.address);
    else if (io.bus.writing) bus_write(cx4, io.bus.address, static_cast<uint8_t>(cx4->r.mdr));
    io.bus.reading = 0;
    io.bus.writing = 0;
}

void start_bus(Cx4* cx4, bool write) {
    Cx4Io& io = cx4->io;
    if (io.bus.enable) wait(cx4, io.bus.pending);  // one transfer at a time
    io.bus.enable = 1;
    io.bus.reading = write ? 0 : 1;
    io.bus.writing = write ? 1 : 0;
    io.bus.address = cx4->r.mar & kMask24;
    io.bus.pending = static_cast<uint8_t>(wait_of(cx4, io.bus.address));
}

void halt(Cx4* cx4) {
    cx4->io.halted = 1;
    if (!cx4->io.irq_disable) {
        cx4->r.i = 1;
        cx4->irq_line = 1;
    }
}

// Loads the page that holds `pb` into cache page `page`.
void load_page(Cx4* cx4, uint8_t page, uint32_t address) {
    Cx4Io& io = cx4->io;
    io.cache.page = page;
    io.cache.page_address[page] = address;
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t at = (address + i * 2) & kMask24;
        wait(cx4, wait_of(cx4, at));
        uint8_t lo = bus_read(cx4, at);
        uint8_t hi = bus_read(cx4, (at + 1) & kMask24);
        cx4->program_cache[page][i] = static_cast<uint16_t>(lo | hi << 8);
    }
    io.cache.enable = 0;
}

inline uint32_t page_address(const Cx4* cx4, uint16_t pb) {
    return (cx4->io.cache.base + uint32_t(pb) * 512) & kMask24;
}

// Makes a page that holds `pb` current: the current page, else the other
// one, else a load into whichever of them is not locked.
bool cache_page(Cx4* cx4, uint16_t pb) {
    Cx4Io& io = cx4->io;
    uint32_t address = page_address(cx4, pb);
    if (io.cache.page_address[io.cache.page] == address) return true;
    io.cache.page ^= 1;
    if (io.cache.page_address[io.cache.page] == address) return true;
    if (io.cache.lock[io.cache.page]) {
        io.cache.page ^= 1;
        if (io.cache.lock[io.cache.page]) return false;
    }
    load_page(cx4, io.cache.page, address);
    return true;
}

// A load the S-CPU asked for through $7F48 fills the page it selected,
// unless that page is locked.
bool requested_load(Cx4* cx4) {
    Cx4Io& io = cx4->io;
    if (io.cache.lock[io.cache.page]) return cache_page(cx4, io.cache.pb);
    load_page(cx4, io.cache.page, page_address(cx4, io.cache.pb));
    return true;
}

void run_dma(Cx4* cx4) {
    Cx4Io& io = cx4->io;
    for (uint32_t i = 0; i < io.dma.length; i++) {
        uint32_t s = (io.dma.source + i) & kMask24;
        uint32_t t = (io.dma.target + i) & kMask24;
        Region rs = region_of(s), rt = region_of(t);
        if ((rs == Region::Rom && rt == Region::Rom) || (rs == Region::Sram && rt == Region::Sram)) {
            io.lock = 1;  // the DMA stays pending until $7F53 drops it
            return;
        }
        wait(cx4, wait_of(cx4, s));
        uint8_t v = bus_read(cx4, s);
        wait(cx4, wait_of(cx4, t));
        bus_write(cx4, t, v);
    }
    io.dma.enable = 0;
}

void advance(Cx4* cx4) {
    Cx4Io& io = cx4->io;
    if (++cx4->r.pc != 0) return;
    if (io.cache.page == 1) {
        halt(cx4);
        return;
    }
    io.cache.page = 1;
    if (io.cache.lock[1]) {
        halt(cx4);
        return;
    }
    // Page 1 takes the program page P.
    cx4->r.pb = cx4->r.p & 0x7FFF;
    uint32_t address = page_address(cx4, cx4->r.pb);
    if (io.cache.page_address[1] != address) load_page(cx4, 1, address);
}

inline bool busy(const Cx4* cx4) { return cx4->io.cache.enable || cx4->io.dma.enable || cx4->io.bus.enable; }

inline uint32_t reg_read(Cx4* cx4, uint32_t n) {
    const Cx4Registers& r = cx4->r;
    if ((n & 0xF0) == 0x60) return r.gpr[n & 15];
    switch (n) {
    case 0x00: return r.a;
    case 0x01: return static_cast<uint32_t>(r.mul >> 24) & kMask24;
    case 0x02: return static_cast<uint32_t>(r.mul) & kMask24;
    case 0x03: return r.mdr;
    case 0x08: return r.rom;
    case 0x0C: return r.ram;
    case 0x13: return r.mar;
    case 0x1C: return r.dpr;
    case 0x2E: start_bus(cx4, false); return r.mdr;
    default:
        if (n >= 0x50 && n <= 0x5F) return kConstants[n - 0x50];
        if (n >= 0x60 && n <= 0x6F) return r.gpr[n - 0x60];
        return 0;
    }
}

void reg_write(Cx4* cx4, uint32_t n, uint32_t v) {
    Cx4Registers& r = cx4->r;
    v &= kMask24;
    switch (n) {
    case 0x00: r.a = v; break;
    case 0x01: r.mul = (r.mul & kMask24) | uint64_t(v) << 24; break;
    case 0x02: r.mul = (r.mul & (uint64_t(kMask24) << 24)) | v; break;
    case 0x03: r.mdr = v; break;
    case 0x08: r.rom = v; break;
    case 0x0C: r.ram = v; break;
    case 0x13: r.mar = v; break;
    case 0x1C: r.dpr = v; break;
    case 0x2E: start_bus(cx4, true); break;
    default:
        if (n >= 0x60 && n <= 0x6F) r.gpr[n - 0x60] = v;
        break;
    }
}

inline void set_nz(Cx4Registers& r, uint32_t v) {
    r.n = (v & 0x800000) ? 1 : 0;
    r.z = (v & kMask24) == 0 ? 1 : 0;
}

inline uint32_t add24(Cx4Registers& r, uint32_t x, uint32_t y) {
    uint32_t sum = (x & kMask24) + (y & kMask24);
    r.c = sum > kMask24 ? 1 : 0;
    r.v = (~(x ^ y) & (x ^ sum) & 0x800000) ? 1 : 0;
    set_nz(r, sum);
    return sum & kMask24;
}

inline uint32_t sub24(Cx4Registers& r, uint32_t x, uint32_t y) {
    x &= kMask24;
    y &= kMask24;
    uint32_t diff = (x - y) & kMask24;
    r.c = x >= y ? 1 : 0;  // carry clear on borrow
    r.v = ((x ^ y) & (x ^ diff) & 0x800000) ? 1 : 0;
    set_nz(r, diff);
    return diff;
}

inline uint32_t shifted_a(const Cx4Registers& r, uint32_t ss) {
    static const uint32_t kShift[4] = {0, 1, 8, 16};
    return (r.a << kShift[ss]) & kMask24;
}

void push(Cx4* cx4) {
    std::memmove(&cx4->stack[1], &cx4->stack[0], sizeof cx4->stack - sizeof cx4->stack[0]);
    cx4->stack[0] = uint32_t(cx4->r.pb) << 8 | cx4->r.pc;
}

void pop(Cx4* cx4) {
    uint32_t v = cx4->stack[0];
    std::memmove(&cx4->stack[0], &cx4->stack[1], sizeof cx4->stack - sizeof cx4->stack[0]);
    cx4->stack[7] = 0;
    cx4->r.pb = static_cast<uint16_t>((v >> 8) & 0x7FFF);
    cx4->r.pc = static_cast<uint8_t>(v);
}

void jump(Cx4* cx4, uint16_t word) {
    if (word & 0x0200) cx4->r.pb = cx4->r.p & 0x7FFF;
    cx4->r.pc = static_cast<uint8_t>(word);
}

uint8_t ram_byte(const Cx4* cx4, uint32_t address) {
    address &= 0xFFF;
    return address < uint32_t(kCx4DataRamSize) ? cx4->data_ram[address] : 0;
}

void set_ram_byte(Cx4* cx4, uint32_t address, uint8_t value) {
    address &= 0xFFF;
    if (address < uint32_t(kCx4DataRamSize)) cx4->data_ram[address] = value;
}

[[gnu::always_inline]] inline void execute(Cx4* cx4, uint16_t word) {
    Cx4Registers& r = cx4->r;
    const uint32_t op = word >> 10;
    const uint32_t mod = (word >> 8) & 3;
    const uint32_t low = word & 0xFF;
    switch (op) {
    case 0x02: jump(cx4, word); break;
    case 0x03: if (r.z) jump(cx4, word); break;
    case 0x04: if (r.c) jump(cx4, word); break;
    case 0x05: if (r.n) jump(cx4, word); break;
    case 0x07:
        if (cx4->io.bus.enable) wait(cx4, cx4->io.bus.pending);
        break;
    case 0x09: {
        const uint8_t flags[4] = {r.v, r.c, r.z, r.n};
        if (flags[mod] == (low & 1)) advance(cx4);
        break;
    }
    case 0x0A: push(cx4); jump(cx4, word); break;
    case 0x0B: if (r.z) { push(cx4); jump(cx4, word); } break;
    case 0x0C: if (r.c) { push(cx4); jump(cx4, word); } break;
    case 0x0D: if (r.n) { push(cx4); jump(cx4, word); } break;
    case 0x0F: pop(cx4); break;
    case 0x10: r.mar = (r.mar + 1) & kMask24; break;
    case 0x12: sub24(r, reg_read(cx4, low), shifted_a(r, mod)); break;
    case 0x13: sub24(r, low, shifted_a(r, mod)); break;
    case 0x14: sub24(r, shifted_a(r, mod), reg_read(cx4, low)); break;
    case 0x15: sub24(r, shifted_a(r, mod), low); break;
    case 0x16:
        if (mod == 1) r.a = sext24(uint32_t(int32_t(int8_t(r.a)))) & kMask24;
        else if (mod == 2) r.a = uint32_t(int32_t(int16_t(r.a))) & kMask24;
        set_nz(r, r.a);
        break;
    case 0x18:
    case 0x19: {
        bool bus = op == 0x18 && low == 0x2E;
        uint32_t v = op == 0x18 ? reg_read(cx4, low) : low;
        if (bus) break;  // the read lands in MDR when its waits are done
        switch (mod) {
        case 0: r.a = v; break;
        case 1: r.mdr = v; break;
        case 2: r.mar = v; break;
        default: r.p = static_cast<uint16_t>(v & 0x7FFF); break;
        }
        break;
    }
    case 0x1A:
    case 0x1B: {
        if (mod == 3) break;
        uint32_t address = op == 0x1A ? reg_read(cx4, low) : r.dpr + low;
        uint32_t shift = mod * 8;
        r.ram = (r.ram & ~(0xFFu << shift)) | uint32_t(ram_byte(cx4, address)) << shift;
        break;
    }
    case 0x1C: r.rom = cx4->data_rom[reg_read(cx4, low) & 0x3FF]; break;
    case 0x1E:
    case 0x1F: {
        uint32_t v = (op == 0x1E ? reg_read(cx4, low) : low) & 0xFF;
        if (mod & 1) r.p = static_cast<uint16_t>(((r.p & 0x00FF) | v << 8) & 0x7FFF);
        else r.p = static_cast<uint16_t>((r.p & 0x7F00) | v);
        break;
    }
    case 0x20: r.a = add24(r, shifted_a(r, mod), reg_read(cx4, low)); break;
    case 0x21: r.a = add24(r, shifted_a(r, mod), low); break;
    case 0x22: r.a = sub24(r, reg_read(cx4, low), shifted_a(r, mod)); break;
    case 0x23: r.a = sub24(r, low, shifted_a(r, mod)); break;
    case 0x24: r.a = sub24(r, shifted_a(r, mod), reg_read(cx4, low)); break;
    case 0x25: r.a = sub24(r, shifted_a(r, mod), low); break;
    case 0x26:
    case 0x27: {
        int64_t x = int32_t(sext24(r.a));
        int64_t y = int32_t(sext24(op == 0x26 ? reg_read(cx4, low) : low));
        r.mul = static_cast<uint64_t>(x * y) & 0xFFFFFFFFFFFFull;
        break;
    }
    case 0x28:
    case 0x29:
    case 0x2A:
    case 0x2B:
    case 0x2C:
    case 0x2D:
    case 0x2E:
    case 0x2F: {
        uint32_t v = (op & 1) ? low : reg_read(cx4, low);
        uint32_t a = shifted_a(r, mod);
        uint32_t result;
        switch (op >> 1) {
        case 0x14: result = ~(a ^ v); break;
        case 0x15: result = a ^ v; break;
        case 0x16: result = a & v; break;
        default: result = a | v; break;
        }
        r.a = result & kMask24;
        set_nz(r, r.a);
        break;
    }
    case 0x30:
    case 0x31:
    case 0x32:
    case 0x33:
    case 0x34:
    case 0x35:
    case 0x36:
    case 0x37: {
        uint32_t amount = ((op & 1) ? low : reg_read(cx4, low)) & 0x1F;
        uint32_t a = r.a & kMask24;
        switch (op >> 1) {
        case 0x18: a = amount >= 24 ? 0 : a >> amount; break;
        case 0x19: a = uint32_t(int32_t(sext24(a)) >> (amount >= 24 ? 23 : amount)); break;
        case 0x1A: {
            uint32_t k = amount % 24;
            a = k == 0 ? a : ((a >> k) | (a << (24 - k)));
            break;
        }
        default: a = amount >= 24 ? 0 : a << amount; break;
        }
        r.a = a & kMask24;
        set_nz(r, r.a);
        break;
    }
    case 0x38: reg_write(cx4, low, r.a); break;
    case 0x3A:
    case 0x3B: {
        if (mod == 3) break;
        uint32_t address = op == 0x3A ? reg_read(cx4, low) : r.dpr + low;
        set_ram_byte(cx4, address, static_cast<uint8_t>(r.ram >> (mod * 8)));
        break;
    }
    case 0x3C: {
        uint32_t v = reg_read(cx4, low);
        reg_write(cx4, low, r.a);
        r.a = v & kMask24;
        break;
    }
    case 0x3F: halt(cx4); break;
    default: break;  // nop and the unused rows
    }
}

// --- I/O block ---

uint8_t status(const Cx4* cx4) {
    const Cx4Io& io = cx4->io;
    uint8_t s = 0;
    if (io.suspend.enable) s |= 0x01;
    if (cx4->r.i) s |= 0x02;
    bool is_busy = busy(cx4);
    if (!(io.halted && !is_busy)) s |= 0x40;
    if (is_busy) s |= 0x80;
    return s;
}

inline uint8_t byte_of(uint32_t v, uint32_t n) { return static_cast<uint8_t>(v >> (8 * n)); }
inline void set_byte(uint32_t& v, uint32_t n, uint8_t b) { v = (v & ~(0xFFu << (8 * n))) | uint32_t(b) << (8 * n); }

uint8_t io_read(Cx4* cx4, uint32_t index) {
    Cx4Io& io = cx4->io;
    uint32_t a = 0x7C00 | (index & 0x3FF);
    if (a >= 0x7F40 && a <= 0x7F42) return byte_of(io.dma.source, a - 0x7F40);
    if (a == 0x7F43 || a == 0x7F44) return byte_of(io.dma.length, a - 0x7F43);
    if (a >= 0x7F45 && a <= 0x7F47) return byte_of(io.dma.target, a - 0x7F45);
    if (a == 0x7F48) return io.cache.page;
    if (a >= 0x7F49 && a <= 0x7F4B) return byte_of(io.cache.base, a - 0x7F49);
    if (a == 0x7F4C) return static_cast<uint8_t>(io.cache.lock[1] << 1 | io.cache.lock[0]);
    if (a == 0x7F4D || a == 0x7F4E) return byte_of(io.cache.pb, a - 0x7F4D);
    if (a == 0x7F4F) return io.cache.pc;
    if (a == 0x7F50) return static_cast<uint8_t>(io.rom_wait << 4 | io.ram_wait);
    if (a == 0x7F51) return io.irq_disable;
    if (a == 0x7F52) return io.rom_config;
    if (a >= 0x7F53 && a <= 0x7F5F) return (a == 0x7F58 || a == 0x7F5A) ? 0 : status(cx4);
    if (a >= 0x7F60 && a <= 0x7F7F) return io.vectors[a - 0x7F60];
    if ((a >= 0x7F80 && a <= 0x7FAF) || (a >= 0x7FC0 && a <= 0x7FEF)) {
        uint32_t k = a & 0x3F;
        return byte_of(cx4->r.gpr[k / 3], k % 3);
    }
    return 0;
}

void io_write(Cx4* cx4, uint32_t index, uint8_t value) {
    Cx4Io& io = cx4->io;
    uint32_t a = 0x7C00 | (index & 0x3FF);
    if (a >= 0x7F40 && a <= 0x7F42) {
        set_byte(io.dma.source, a - 0x7F40, value);
    } else if (a == 0x7F43 || a == 0x7F44) {
        uint32_t length = io.dma.length;
        set_byte(length, a - 0x7F43, value);
        io.dma.length = static_cast<uint16_t>(length);
    } else if (a >= 0x7F45 && a <= 0x7F47) {
        set_byte(io.dma.target, a - 0x7F45, value);
        if (a == 0x7F47 && io.halted) io.dma.enable = 1;
    } else if (a == 0x7F48) {
        io.cache.page = value & 1;
        if (io.halted) io.cache.enable = 1;
    } else if (a >= 0x7F49 && a <= 0x7F4B) {
        set_byte(io.cache.base, a - 0x7F49, value);
    } else if (a == 0x7F4C) {
        io.cache.lock[0] = value & 1;
        io.cache.lock[1] = (value >> 1) & 1;
    } else if (a == 0x7F4D || a == 0x7F4E) {
        uint32_t pb = io.cache.pb;
        set_byte(pb, a - 0x7F4D, value);
        io.cache.pb = static_cast<uint16_t>(pb & 0x7FFF);
    } else if (a == 0x7F4F) {
        io.cache.pc = value;
        if (io.halted) {
            cx4->r.pb = io.cache.pb;
            cx4->r.pc = value;
            io.halted = 0;
        }
    } else if (a == 0x7F50) {
        io.ram_wait = value & 7;
        io.rom_wait = (value >> 4) & 7;
    } else if (a == 0x7F51) {
        io.irq_disable = value & 1;
        if (value & 1) {
            cx4->r.i = 0;
            cx4->irq_line = 0;
        }
    } else if (a == 0x7F52) {
        io.rom_config = value & 1;
    } else if (a == 0x7F53) {
        // A forced halt also drops a DMA that locked the chip, which would
        // otherwise lock it again at the next pass.
        io.lock = 0;
        io.halted = 1;
        io.dma.enable = 0;
    } else if (a >= 0x7F55 && a <= 0x7F5C) {
        io.suspend.enable = 1;
        io.suspend.duration = static_cast<uint8_t>((a - 0x7F55) * 32);
    } else if (a == 0x7F5D) {
        io.suspend.enable = 0;
    } else if (a == 0x7F5E) {
        cx4->r.i = 0;
    } else if (a >= 0x7F60 && a <= 0x7F7F) {
        io.vectors[a - 0x7F60] = value;
    } else if ((a >= 0x7F80 && a <= 0x7FAF) || (a >= 0x7FC0 && a <= 0x7FEF)) {
        uint32_t k = a & 0x3F;
        set_byte(cx4->r.gpr[k / 3], k % 3, value);
    }
}

inline bool data_ram_offset(uint16_t offset) { return (offset & 0x0C00) != 0x0C00; }

uint8_t chip_read(Cx4* cx4, uint16_t offset) {
    if (offset < 0x6000 || offset >= 0x8000) return 0;
    if (data_ram_offset(offset)) return cx4->data_ram[offset & 0xFFF];
    return io_read(cx4, offset & 0x3FF);
}

void chip_write(Cx4* cx4, uint16_t offset, uint8_t value) {
    if (offset < 0x6000 || offset >= 0x8000) return;
    if (data_ram_offset(offset)) cx4->data_ram[offset & 0xFFF] = value;
    else io_write(cx4, offset & 0x3FF, value);
}

void reset_state(Cx4* cx4) {
    std::memset(&cx4->r, 0, sizeof cx4->r);
    std::memset(&cx4->io, 0, sizeof cx4->io);
    std::memset(cx4->stack, 0, sizeof cx4->stack);
    std::memset(cx4->program_cache, 0, sizeof cx4->program_cache);
    std::memset(cx4->data_ram, 0, sizeof cx4->data_ram);
    cx4->io.halted = 1;
    cx4->io.rom_config = 1;
    cx4->io.rom_wait = 3;
    cx4->io.ram_wait = 3;
    // Empty pages hold no address, so a program at bus address 0 is loaded
    // rather than taken from a zeroed page.
    cx4->io.cache.page_address[0] = kNoPage;
    cx4->io.cache.page_address[1] = kNoPage;
    cx4->irq_line = 0;
    cx4->pending_cycles = 0;
    cx4->clock_remainder = 0;
    cx4->last_master_clock = 0;
    cx4->running = false;
}

// --- Cross-check file search ---

FILE* open_case_folded(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) return f;
    std::error_code ec;
    std::filesystem::path p(path);
    std::filesystem::path dir = p.has_parent_path() ? p.parent_path() : std::filesystem::path(".");
    std::string want = p.filename().string();
    // The non-throwing increment: an unreadable folder only ends the search.
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::filesystem::directory_entry& entry = *it;
        std::string name = entry.path().filename().string();
        if (name.size() != want.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; i++) {
            unsigned char x = static_cast<unsigned char>(name[i]), y = static_cast<unsigned char>(want[i]);
            if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
            if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
            same = x == y;
        }
        if (same) return std::fopen(entry.path().c_str(), "rb");
    }
    return nullptr;
}

const char* env_rom_path() {
    static bool read = false;
    static std::string value;
    if (!read) {
        const char* v = std::getenv("SKARROW_CX4_ROM");
        if (v != nullptr) value = v;
        read = true;
    }
    return value.empty() ? nullptr : value.c_str();
}

void put32(uint8_t*& p, uint32_t v) {
    std::memcpy(p, &v, 4);
    p += 4;
}

}  // namespace

void cx4_synthesize_data_rom(uint32_t out[kCx4DataRomWords]) {
    out[0] = 0xFFFFFF;
    for (uint32_t i = 1; i < 256; i++) out[i] = (8388608u / i) & kMask24;
    for (uint64_t j = 0; j < 256; j++) out[256 + j] = static_cast<uint32_t>(isqrt(j << 40)) & kMask24;
    for (int k = 0; k < 128; k++) {
        double angle = (k * 3.141592653589793) * 0.00390625;
        out[512 + k] = to24(std::floor(std::sin(angle) * 16777216.0));
        out[640 + k] = to24(std::floor(std::asin(k * 0.0078125) * 5340353.715440872));
        out[768 + k] = k == 64 ? 0x010000 : to24(std::floor(std::tan(angle) * 65536.0));
        double c = std::floor(std::cos(angle) * 16777216.0);
        out[896 + k] = c > 16777215.0 ? 0xFFFFFF : to24(c);
    }
}

void cx4_cross_check(Cx4* cx4, const char* first_path) {
    if (cx4 == nullptr) return;
    const char* names[4] = {first_path, "cx4.rom", "cx4.data.rom", "firmware/cx4.rom"};
    for (const char* name : names) {
        if (name == nullptr || name[0] == 0) continue;
        FILE* f = open_case_folded(name);
        if (f == nullptr) continue;
        uint8_t bytes[3072];
        size_t got = std::fread(bytes, 1, sizeof bytes, f);
        std::fclose(f);
        if (got < sizeof bytes) {
            std::fprintf(stderr, "[cx4] %s is %u bytes, expected 3072 — ignoring\n", name, unsigned(got));
            continue;
        }
        uint32_t file[kCx4DataRomWords];
        uint32_t differ = 0, first = 0, large = 0;
        for (uint32_t i = 0; i < uint32_t(kCx4DataRomWords); i++) {
            file[i] = uint32_t(bytes[3 * i]) | uint32_t(bytes[3 * i + 1]) << 8 | uint32_t(bytes[3 * i + 2]) << 16;
            if (file[i] == cx4->data_rom[i]) continue;
            if (differ == 0) first = i;
            differ++;
            int64_t d = int64_t(file[i]) - int64_t(cx4->data_rom[i]);
            if (d != 1 && d != -1) large++;
        }
        if (differ == 0) {
            std::fprintf(stderr, "[cx4] data ROM synthesis VERIFIED bit-exact against %s (1024/1024)\n", name);
            return;
        }
        // The image only cross-checks: it is trusted for the few one-off
        // entries a different libm could flip, never for a different table.
        bool trust = differ <= 16 && large == 0;
        std::fprintf(stderr,
                     "\n[cx4] ***  SYNTHESIS MISMATCH  ***\n[cx4] %u of 1024 synthesized entries differ from %s (first at "
                     "%u:\n[cx4] synth=%#08x file=%#08x). %s\n[cx4] This means the closed-form model is wrong on this "
                     "platform's\n[cx4] libm — please report it.\n\n",
                     differ, name, first, cx4->data_rom[first], file[first],
                     trust ? "Trusting the FILE and continuing." : "Keeping the computed table.");
        if (trust) std::memcpy(cx4->data_rom, file, sizeof file);
        return;
    }
    std::fprintf(stderr,
                 "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; none is "
                 "required)\n");
}

Cx4* cx4_create(const uint8_t* rom, uint32_t rom_size, uint8_t* sram, uint32_t sram_size) {
    Cx4* cx4 = static_cast<Cx4*>(std::calloc(1, sizeof(Cx4)));
    if (cx4 == nullptr) return nullptr;
    cx4->rom = rom;
    cx4->rom_size = rom != nullptr ? rom_size : 0;
    cx4->sram = sram;
    cx4->sram_size = sram != nullptr ? sram_size : 0;
    reset_state(cx4);
    return cx4;
}

void cx4_destroy(Cx4* cx4) { std::free(cx4); }

int cx4_load_firmware(Cx4* cx4) {
    if (cx4 == nullptr) return 0;
    cx4_synthesize_data_rom(cx4->data_rom);
    cx4->data_rom_ready = true;
    cx4_cross_check(cx4, env_rom_path());
    return 1;
}

void cx4_reset(Cx4* cx4) {
    if (cx4 != nullptr) reset_state(cx4);
}

uint8_t cx4_read(Cx4* cx4, uint16_t offset) { return cx4 != nullptr ? chip_read(cx4, offset) : 0; }

void cx4_write(Cx4* cx4, uint16_t offset, uint8_t value) {
    if (cx4 != nullptr) chip_write(cx4, offset, value);
}

uint8_t* cx4_data_ram_pointer(Cx4* cx4, uint16_t offset) {
    if (cx4 == nullptr || offset < 0x6000 || offset >= 0x8000 || !data_ram_offset(offset)) return nullptr;
    return &cx4->data_ram[offset & 0xFFF];
}

bool cx4_is_busy(const Cx4* cx4) { return cx4 != nullptr && busy(cx4); }

uint8_t cx4_read_vector(Cx4* cx4, uint16_t offset) {
    return cx4 != nullptr ? io_read(cx4, 0x340 + (offset & 0x3F)) : 0;
}

bool cx4_wants_cpu_irq(const Cx4* cx4) { return cx4 != nullptr && cx4->irq_line != 0; }

namespace {

// The chip's passes while it has work, kept out of line so that an idle
// chip's catch-up stays small.
[[gnu::noinline]] void run_pending(Cx4* cx4) {
    Cx4Io& io = cx4->io;
    cx4->running = true;
    int64_t passes = cx4->pending_cycles + 4096;
    for (; passes > 0 && cx4->pending_cycles >= 1; passes--) {
        if (io.lock) {
            wait(cx4, static_cast<uint32_t>(cx4->pending_cycles));  // only the S-CPU unlocks it
        } else if (io.suspend.enable) {
            if (io.suspend.duration == 0) {
                wait(cx4, static_cast<uint32_t>(cx4->pending_cycles));
            } else {
                wait(cx4, io.suspend.duration);
                io.suspend.enable = 0;
            }
        } else if (io.cache.enable) {
            if (!requested_load(cx4)) io.cache.enable = 0;
        } else if (io.dma.enable) {
            run_dma(cx4);
        } else if (io.halted) {
            if (!io.bus.enable) {
                cx4->pending_cycles = 0;  // nothing can change until the S-CPU acts
                break;
            }
            wait(cx4, 1);
        } else {
            if (!cache_page(cx4, cx4->r.pb)) {
                halt(cx4);
                continue;
            }
            if (io.bus.enable) {
                uint16_t word = cx4->program_cache[io.cache.page][cx4->r.pc];
                advance(cx4);
                wait(cx4, 1);
                if (word >= 0x0800) execute(cx4, word);
                continue;
            }
            // Straight run from the current page: one cycle and one pass per
            // instruction, as above. Only the S-CPU and a landing bus write
            // change the I/O block, so the run ends when the chip halts, a bus
            // transfer starts, or execution leaves the page.
            // The program counter stays local: only the flow-control rows
            // (below $4000) read or change it, and the last byte of the page
            // goes through `advance`.
            const uint16_t pb = cx4->r.pb;
            const uint8_t page = io.cache.page;
            const uint16_t* words = cx4->program_cache[page];
            uint8_t pc = cx4->r.pc;
            for (;;) {
                uint16_t word = words[pc];
                cx4->pending_cycles--;
                if (pc == 0xFF || word < 0x4000) {
                    cx4->r.pc = pc;
                    advance(cx4);
                    if (word >= 0x0800) execute(cx4, word);
                    pc = cx4->r.pc;
                    if (cx4->r.pb != pb || io.cache.page != page) break;
                } else {
                    pc++;
                    execute(cx4, word);
                }
                if (passes <= 1 || cx4->pending_cycles < 1 || io.halted || io.bus.enable) break;
                passes--;
            }
            cx4->r.pc = pc;
        }
    }
    if (passes <= 0 && cx4->pending_cycles >= 1) {
        if (!g_guard_reported) {
            std::fprintf(stderr, "[cx4] sync guard tripped — DSP is not converging\n");
            g_guard_reported = true;
        }
        cx4->pending_cycles = 0;
    }
    cx4->running = false;
}

}  // namespace

void cx4_catch_up(Cx4* cx4, uint64_t master_clock) {
    if (cx4 == nullptr || cx4->running) return;
    uint64_t previous = cx4->last_master_clock;
    cx4->last_master_clock = master_clock;
    if (master_clock <= previous) return;
    uint64_t elapsed = master_clock - previous;
    if (elapsed > kMasterHz) elapsed = kMasterHz;  // at most a second is owed
    uint64_t x = elapsed * kCx4Hz + cx4->clock_remainder;
    cx4->pending_cycles += static_cast<int64_t>(x / kMasterHz);
    cx4->clock_remainder = static_cast<uint32_t>(x % kMasterHz);
    if (cx4->pending_cycles < 1) return;
    Cx4Io& io = cx4->io;
    if (!busy(cx4) && io.halted && !io.lock && !io.suspend.enable) {
        cx4->pending_cycles = 0;
        return;
    }
    run_pending(cx4);
}

void cx4_set_clock_reference(Cx4* cx4, uint64_t master_clock) {
    if (cx4 != nullptr) cx4->last_master_clock = master_clock;
}

void cx4_serialize(Cx4* cx4, StateStream* stream) {
    if (cx4 == nullptr || stream == nullptr) return;
    uint8_t block[kCx4BlockSize] = {};
    Cx4Registers& r = cx4->r;
    Cx4Io& io = cx4->io;
    if (!state_stream_loading(stream)) {
        uint8_t* p = block;
        std::memcpy(p, cx4->program_cache, 1024);
        p += 1024;
        std::memcpy(p, cx4->data_ram, 3072);
        p += 3072;
        std::memcpy(p, &r.pb, 2);
        p[2] = r.pc;
        p[3] = r.n;
        p[4] = r.z;
        p[5] = r.c;
        p[6] = r.v;
        p[7] = r.i;
        p += 8;
        put32(p, r.a);
        std::memcpy(p, &r.p, 2);
        p += 4;
        std::memcpy(p, &r.mul, 8);
        p += 8;
        for (uint32_t v : {r.mdr, r.rom, r.ram, r.mar, r.dpr}) put32(p, v);
        for (uint32_t v : r.gpr) put32(p, v);
        p += 4;
        // 4208: the I/O block.
        p[0] = io.lock;
        p[1] = io.halted;
        p[2] = io.irq_disable;
        p[3] = io.rom_config;
        std::memcpy(p + 4, io.vectors, 32);
        p += 36;
        p[0] = io.rom_wait;
        p[1] = io.ram_wait;
        p[2] = io.suspend.enable;
        p[3] = io.suspend.duration;
        p[4] = io.cache.enable;
        p[5] = io.cache.page;
        p[6] = io.cache.lock[0];
        p[7] = io.cache.lock[1];
        p += 8;
        put32(p, io.cache.page_address[0]);
        put32(p, io.cache.page_address[1]);
        put32(p, io.cache.base);
        std::memcpy(p, &io.cache.pb, 2);
        p[2] = io.cache.pc;
        p += 4;
        p[0] = io.dma.enable;
        p += 4;
        put32(p, io.dma.source);
        put32(p, io.dma.target);
        std::memcpy(p, &io.dma.length, 2);
        p += 4;
        p[0] = io.bus.enable;
        p[1] = io.bus.reading;
        p[2] = io.bus.writing;
        p[3] = io.bus.pending;
        p += 4;
        put32(p, io.bus.address);
        // 4292.
        std::memcpy(p, cx4->stack, 32);
        p += 32;
        p[0] = cx4->irq_line;
        p += 1;
        std::memcpy(p, &cx4->pending_cycles, 8);
        p += 8;
        std::memcpy(p, &cx4->clock_remainder, 4);
        stream->transfer(stream, block, sizeof block);
        return;
    }
    stream->transfer(stream, block, sizeof block);
    if (!state_stream_applies(stream) || stream->failed) return;
    const uint8_t* p = block;
    auto get32 = [&p]() {
        uint32_t v;
        std::memcpy(&v, p, 4);
        p += 4;
        return v;
    };
    auto get16 = [](const uint8_t* q) {
        uint16_t v;
        std::memcpy(&v, q, 2);
        return v;
    };
    // Loaded fields are masked to what the chip holds before they index.
    std::memcpy(cx4->program_cache, p, 1024);
    p += 1024;
    std::memcpy(cx4->data_ram, p, 3072);
    p += 3072;
    r.pb = get16(p) & 0x7FFF;
    r.pc = p[2];
    r.n = p[3] & 1;
    r.z = p[4] & 1;
    r.c = p[5] & 1;
    r.v = p[6] & 1;
    r.i = p[7] & 1;
    p += 8;
    r.a = get32() & kMask24;
    r.p = get16(p) & 0x7FFF;
    p += 4;
    std::memcpy(&r.mul, p, 8);
    r.mul &= 0xFFFFFFFFFFFFull;
    p += 8;
    r.mdr = get32() & kMask24;
    r.rom = get32() & kMask24;
    r.ram = get32() & kMask24;
    r.mar = get32() & kMask24;
    r.dpr = get32() & kMask24;
    for (uint32_t& v : r.gpr) v = get32() & kMask24;
    p += 4;
    io.lock = p[0] & 1;
    io.halted = p[1] & 1;
    io.irq_disable = p[2] & 1;
    io.rom_config = p[3] & 1;
    std::memcpy(io.vectors, p + 4, 32);
    p += 36;
    io.rom_wait = p[0] & 7;
    io.ram_wait = p[1] & 7;
    io.suspend.enable = p[2] & 1;
    io.suspend.duration = p[3];
    io.cache.enable = p[4] & 1;
    io.cache.page = p[5] & 1;
    io.cache.lock[0] = p[6] & 1;
    io.cache.lock[1] = p[7] & 1;
    p += 8;
    for (uint32_t& v : io.cache.page_address) {
        v = get32();
        if (v != kNoPage) v &= kMask24;
    }
    io.cache.base = get32() & kMask24;
    io.cache.pb = get16(p) & 0x7FFF;
    io.cache.pc = p[2];
    p += 4;
    io.dma.enable = p[0] & 1;
    p += 4;
    io.dma.source = get32() & kMask24;
    io.dma.target = get32() & kMask24;
    io.dma.length = get16(p);
    p += 4;
    io.bus.enable = p[0] & 1;
    io.bus.reading = p[1] & 1;
    io.bus.writing = p[2] & 1;
    io.bus.pending = p[3] & 15;
    p += 4;
    io.bus.address = get32() & kMask24;
    std::memcpy(cx4->stack, p, 32);
    for (uint32_t& v : cx4->stack) v &= 0x7FFFFF;
    p += 32;
    cx4->irq_line = p[0] & 1;
    p += 1;
    int64_t pending;
    std::memcpy(&pending, p, 8);
    p += 8;
    const int64_t second = int64_t(kCx4Hz);
    cx4->pending_cycles = pending > second ? second : (pending < -second ? -second : pending);
    uint32_t remainder;
    std::memcpy(&remainder, p, 4);
    cx4->clock_remainder = remainder % uint32_t(kMasterHz);
    cx4->running = false;
}

// --- Board ---

namespace {

bool board_create(Cartridge* cart) {
    cart->cx4 = cx4_create(cart->rom, cart->rom_size, cart->sram, cart->sram_size);
    if (cart->cx4 == nullptr) return false;
    cx4_load_firmware(cart->cx4);
    return true;
}

void board_destroy(Cartridge* cart) {
    cx4_destroy(cart->cx4);
    cart->cx4 = nullptr;
}

void board_reset(Cartridge* cart) { cx4_reset(cart->cx4); }

void board_run_to(Cartridge* cart, uint64_t master_clock) { cx4_catch_up(cart->cx4, master_clock); }

uint8_t board_read(Cartridge* cart, uint8_t bank, uint16_t offset) {
    if ((bank & 0x40) == 0 && offset >= 0x6000 && offset < 0x8000) return cx4_read(cart->cx4, offset);
    return 0;
}

void board_write(Cartridge* cart, uint8_t bank, uint16_t offset, uint8_t value) {
    if ((bank & 0x40) == 0 && offset >= 0x6000 && offset < 0x8000) cx4_write(cart->cx4, offset, value);
}

// While the chip is busy it answers the S-CPU's vector fetches.
bool board_read_rom(Cartridge* cart, uint8_t bank, uint16_t offset, uint8_t* value) {
    if ((bank & 0x7F) != 0 || offset < 0xFFC0 || !cx4_is_busy(cart->cx4)) return false;
    *value = cx4_read_vector(cart->cx4, offset);
    return true;
}

void board_serialize(Cartridge* cart, StateStream* stream) { cx4_serialize(cart->cx4, stream); }

bool board_irq_line(Cartridge* cart) { return cx4_wants_cpu_irq(cart->cx4); }

// The chip's last master clock is not in its state, so it always follows.
void board_set_clock_reference(Cartridge* cart, uint64_t master_clock) {
    cx4_set_clock_reference(cart->cx4, master_clock);
}

}  // namespace

void cx4_register() {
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
    cart_set_coprocessor_ops(kCartCx4, &ops);
}
