// The guest CPU register record shared by translated routines and the
// interpreter bridge, the guest bus accessors both of them use, and the
// dispatch of guest addresses to translated native bodies.
#pragma once

#include <cstdint>
#include <cstdio>

#include "console/cpu65816.h"

struct Console;

struct CpuState {
    uint16_t A;  // both bytes kept in 8-bit mode
    uint16_t X;
    uint16_t Y;
    uint16_t S;
    uint16_t D;
    uint8_t DB;
    uint8_t PB;
    uint8_t call_kind;  // 2 near call (JSR), 3 long call (JSL), anything else none
    uint8_t P;          // packed: N $80, V $40, M $20, X $10, D $08, I $04, Z $02, C $01
    uint8_t m;          // accumulator and memory are 8-bit
    uint8_t x;          // index registers are 8-bit
    uint8_t e;          // emulation mode
    uint8_t n;
    uint8_t v;
    uint8_t z;
    uint8_t c;
    uint8_t i;
    uint8_t d;
    uint8_t open_bus;  // last byte moved by a guest bus access
    uint8_t* wram;     // 128 KiB, $7E:0000-$7F:FFFF, shared with the Console
    uint64_t cycles;       // CPU cycles run by translated code and the bridge
    uint64_t master;       // the guest's master clock: the runtime's time base
    uint64_t insn_master;  // master clock at the start of the instruction in progress
};

constexpr uint8_t kCallKindNear = 2;
constexpr uint8_t kCallKindLong = 3;

// A native body takes the CPU state and returns one of these.
using RecompBody = uint32_t (*)(CpuState* state);
constexpr uint32_t kRecompBodyReturned = 0;
constexpr uint32_t kRecompBodyYielded = 0x40000000u;

// A row of the compiled-entry table; rows sorted by ascending address.
struct CompiledEntry {
    uint32_t address;       // 24-bit bank:offset of the routine's entry
    RecompBody bodies[4];   // index (m << 1) | x: M0X0, M0X1, M1X0, M1X1; null = not translated
    uint8_t return_skip;    // inline bytes after the call that the routine consumes
};

// A row of the guard table; rows sorted by ascending address. The hash is the
// FNV-1a of the WRAM bytes the body was translated from.
struct GuardRecord {
    uint32_t address;
    uint32_t length;
    uint32_t fnv;
};

constexpr uint32_t kFnvOffsetBasis = 0x811C9DC5u;
constexpr uint32_t kFnvPrime = 16777619u;
constexpr uint32_t kWramSize = 0x20000;

// ---- Register record ----------------------------------------------------

// Power-on values: S = $01FF, P = $34 (m = x = e = i = 1), counters 0.
void recomp_cpu_reset(CpuState* state, uint8_t* wram);
// P from the nine flag bytes.
inline void recomp_cpu_pack_p(CpuState* state) {
    state->P = static_cast<uint8_t>(state->n << 7 | state->v << 6 | state->m << 5 | state->x << 4 | state->d << 3 |
                                    state->i << 2 | state->z << 1 | state->c);
}
// The flag bytes from p (also stored in P); with the X bit set the high bytes
// of X and Y are cleared.
void recomp_cpu_unpack_p(CpuState* state, uint8_t p);

// ---- Guest bus -----------------------------------------------------------

// Points the accessors at the console's cartridge (kind, ROM, SRAM); null
// detaches them. Called by SnesInit once the cartridge is loaded.
void recomp_memory_bind(Console* console);

uint8_t recomp_read8(CpuState* state, uint8_t bank, uint16_t offset);

// Plain memory by 4 KiB page of the 24-bit address space, built by
// recomp_memory_bind: a page of WRAM (its WRAM index) or of ROM that the
// board maps to one stretch (its host pointer). Everything else (I/O,
// coprocessor windows, SRAM, open bus) is neither and takes the accessors
// above. Boards that map ROM by register (SA-1, S-DD1) have their ROM pages
// rebuilt whenever the mapping changes. A guarded page is ROM that the
// board's chip can take over or must see: it is plain only while the chip
// is caught up to the clock it follows and does not own the ROM bus.
struct RecompPage {
    const uint8_t* rom;  // first byte of the page, or null
    int32_t wram;        // WRAM index of the page's first byte, or -1
    uint32_t guarded;    // 1: ask recomp_board_rom_free before using rom
};
struct RecompBoardGuard {
    const uint64_t* chip_clock;     // the chip's master clock (SA-1), or null
    uint64_t* const* clock_source;  // where the cartridge keeps the clock the chip follows
    const uint16_t* busy;           // a chip flag word (SuperFX status), or null
    uint16_t busy_mask;             // the bits of it that give the ROM bus to the chip
    uint8_t* bus_byte;              // the chip's bus byte that follows every S-CPU ROM read, or null
};
struct RecompPageTable {
    RecompPage page[4096];
    uint32_t* bus_address;  // the cartridge's last S-CPU bus address, or null
    RecompBoardGuard guard;
};
extern RecompPageTable g_recomp_pages;

// Whether a guarded ROM page reads as plain ROM right now: the chip owes no
// time (a catch-up before the read would run nothing) and does not own the
// ROM bus.
inline bool recomp_board_rom_free() {
    const RecompBoardGuard& guard = g_recomp_pages.guard;
    if (guard.chip_clock != nullptr) {
        const uint64_t* due = guard.clock_source != nullptr ? *guard.clock_source : nullptr;
        if (due != nullptr && *guard.chip_clock < *due) return false;
    }
    return guard.busy == nullptr || (*guard.busy & guard.busy_mask) == 0;
}

// recomp_read8 for an address on a plain page: the same value, open-bus
// byte and bus-address note, without the walk through the map. False (and
// nothing done) when the page is not plain.
inline bool recomp_read8_plain(CpuState* state, uint32_t address, uint8_t* value) {
    const RecompPage& page = g_recomp_pages.page[(address >> 12) & 0xFFF];
    uint8_t v;
    if (page.wram >= 0) {
        v = state->wram[page.wram + static_cast<int32_t>(address & 0xFFF)];
    } else if (page.rom != nullptr) {
        if (page.guarded != 0) {
            if (!recomp_board_rom_free()) return false;
            v = page.rom[address & 0xFFF];
            if (g_recomp_pages.guard.bus_byte != nullptr) *g_recomp_pages.guard.bus_byte = v;
        } else {
            v = page.rom[address & 0xFFF];
        }
    } else {
        return false;
    }
    if (g_recomp_pages.bus_address != nullptr) *g_recomp_pages.bus_address = address & 0xFFFFFF;
    state->open_bus = v;
    *value = v;
    return true;
}

// The same pages as the interpreter core reads and writes them itself
// (console/cpu65816.h), built with the table above: WRAM, unguarded ROM and
// cartridge SRAM that maps a whole page plainly. Reads of a page whose
// addresses the spin detector counts as volatile are marked for a note.
// Guarded pages, I/O and everything else are left to the callbacks. One
// table for each FastROM setting: their speeds differ.
const CpuPage* recomp_core_pages(bool fast_rom);
// The WRAM the core pages point into (the bound console's).
const uint8_t* recomp_core_pages_wram();
// Whether the core may write plain pages itself: no write log wants to see
// the writes.
bool recomp_core_page_writes_ok();
// Bumped whenever the plain pages are rebuilt (a bind, a board's new
// mapping).
uint32_t recomp_pages_generation();

// Reads the spin detector counts as volatile: low WRAM, the PPU read-back
// and APU ports, the coprocessor window, the pads and $4212, and on an S-DD1
// board everything above the system banks (decompressed ROM).
inline bool recomp_volatile_read(uint32_t address, bool sdd1_board) {
    uint16_t offset = static_cast<uint16_t>(address);
    if ((address & 0x400000) == 0) {
        if (offset >= 0x8000) return false;
        return offset < 0x2000 || (offset >= 0x2134 && offset < 0x2180) || (offset >= 0x3000 && offset < 0x3300) ||
               offset == 0x4016 || offset == 0x4017 || offset == 0x4212;
    }
    return sdd1_board;
}

uint16_t recomp_read16(CpuState* state, uint8_t bank, uint16_t offset);
void recomp_write8(CpuState* state, uint8_t bank, uint16_t offset, uint8_t value);
void recomp_write16(CpuState* state, uint8_t bank, uint16_t offset, uint16_t value);

// Side-effect-free read for diagnostics (guards, captures, probes): WRAM,
// SRAM and plain ROM only; I/O and coprocessor windows read as 0. Touches
// neither the open-bus byte, the cartridge's bus address nor any counter.
uint8_t recomp_peek8(uint32_t address);

// Master clocks of one bus access at a 24-bit address: 6, 8 or 12.
int recomp_access_speed(uint32_t address);
// The same with the FastROM setting given rather than looked up (the
// bridge takes the setting once per instruction).
inline int recomp_access_speed_with(uint32_t address, bool fast) {
    uint8_t bank = static_cast<uint8_t>(address >> 16);
    uint16_t offset = static_cast<uint16_t>(address);
    if (bank & 0x40) return bank & 0x80 ? (fast ? 6 : 8) : 8;
    if (offset & 0x8000) return bank & 0x80 && fast ? 6 : 8;
    if (offset < 0x2000) return 8;
    if (offset < 0x4000) return 6;
    if (offset < 0x4200) return 12;
    if (offset < 0x6000) return 6;
    return 8;
}
// Byte offset into cartridge SRAM, or -1.
int32_t recomp_sram_offset(uint8_t bank, uint16_t offset);
// 0..$1FFFF, or -1 when the address is not WRAM.
int32_t recomp_wram_index(uint8_t bank, uint16_t offset);

// I/O access counters: 256 per access to $2000-$5FFF of a system bank from
// the accessors above; the second only for the APU ports $2140-$217F.
uint64_t recomp_io_access_count();
uint64_t recomp_apu_port_access_count();
void recomp_set_access_counts(uint64_t io, uint64_t apu_port);

// ---- Dispatch -------------------------------------------------------------

// The tables dispatch searches. SnesInit installs those of the program
// module "main"; tests may install their own.
void recomp_set_dispatch_tables(const CompiledEntry* entries, uint32_t entry_count, const GuardRecord* guards,
                                uint32_t guard_count);

const CompiledEntry* recomp_find_entry(uint32_t address);
// The row's body for the current M/X, or null (no row, no body, guard refuses).
RecompBody recomp_entry_body(CpuState* state, uint32_t address);
// 1 when a body exists for the current M/X at the address or, when the
// mirror rule allows, at address ^ $800000.
int recomp_has_body(CpuState* state, uint32_t address);
// Calls the body recomp_has_body would pick, with call_kind set to the given
// kind. False (call_kind untouched, status untouched) when there is none;
// true with the body's status otherwise.
bool recomp_call_body(CpuState* state, uint32_t address, uint8_t call_kind, uint32_t* status);
uint8_t recomp_entry_return_skip(uint32_t address);

// 1 when the WRAM code at the address does not match its guard (or has no
// guard record): the body must not run.
int recomp_ram_guard_refuses(CpuState* state, uint32_t address);
// Why an address has no usable body, for coverage capture's discoveries.
const char* recomp_dispatch_policy(uint32_t address, uint8_t variant);

int recomp_mirror_ok(uint32_t address);
int recomp_hirom_mirror_ok(uint32_t address);

// Post-mortem report section.
void recomp_report_dispatch_log(FILE* file);

// FNV-1a 32 over bytes peeked from the address upward within its bank.
uint32_t recomp_guard_hash(uint32_t address, uint32_t length);
