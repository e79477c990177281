#include "runtime/cpu_state.h"

#include <cstring>

#include "console/cart.h"
#include "console/snes.h"
#include "coproc/coproc.h"
#include "coproc/sa1.h"
#include "coproc/sdd1.h"
#include "coproc/superfx.h"
#include "runtime/io_glue.h"
#include "runtime/write_log.h"

RecompPageTable g_recomp_pages = [] {
    RecompPageTable table = {};
    for (RecompPage& page : table.page) page = {nullptr, -1, 0};
    return table;
}();

namespace {

// Cartridge kinds (the cartridge's kind byte).
constexpr uint8_t kKindLoRom = 1;
constexpr uint8_t kKindHiRom = 2;
constexpr uint8_t kKindSuperFx = 3;
constexpr uint8_t kKindCx4 = 4;
constexpr uint8_t kKindDsp1 = 5;
constexpr uint8_t kKindDsp1HiRom = 6;
constexpr uint8_t kKindSa1 = 7;
constexpr uint8_t kKindSdd1 = 8;

// What the accessors need of the console, taken once when it is bound.
Console* g_console = nullptr;
Cartridge* g_cart = nullptr;
uint8_t g_kind = 0;
uint8_t* g_sram = nullptr;
uint32_t g_sram_mask = 0;  // SRAM size - 1; meaningful only with g_sram

// Host pointers of the cartridge's plain ROM by 32 KiB half-bank, taken
// from the cartridge's own mapping when it is bound: for every board whose
// ROM mapping is fixed, a ROM byte is one table look-up instead of a walk
// through the board's routing. kRomUnmapped means open bus, kRomAsk means
// the board maps this half itself (bank registers) and is asked each time.
const uint8_t* const kRomAsk = reinterpret_cast<const uint8_t*>(1);
const uint8_t* g_rom_pages[512];

uint64_t g_io_access_count = 0;
uint64_t g_apu_port_access_count = 0;

const CompiledEntry* g_entries = nullptr;
uint32_t g_entry_count = 0;
const GuardRecord* g_guards = nullptr;
uint32_t g_guard_count = 0;

struct RefusalSlot {
    uint32_t address;
    uint64_t count;
};
constexpr int kRefusalSlots = 32;
RefusalSlot g_refusals[kRefusalSlots];
int g_refusal_slots_used = 0;

// The address write log is set up on the first write through the accessors.
bool g_wlog_addr_ready = false;
bool g_wlog_addr_on = false;

inline bool is_system_bank(uint8_t bank) { return (bank & 0x40) == 0; }

// The cartridge keeps the last S-CPU bus address (cart_note_bus_address);
// stored here directly, as it is on every access.
inline void note_bus_address(uint8_t bank, uint16_t offset) {
    if (g_cart != nullptr) g_cart->bus_address = static_cast<uint32_t>(bank) << 16 | offset;
}

// WRAM index of an address, or -1.
inline int32_t wram_index(uint8_t bank, uint16_t offset) {
    if (bank == 0x7E) return offset;
    if (bank == 0x7F) return 0x10000 + offset;
    if (is_system_bank(bank) && offset < 0x2000) return offset;
    return -1;
}

inline bool is_io(uint8_t bank, uint16_t offset) {
    return is_system_bank(bank) && offset >= 0x2000 && offset < 0x6000;
}

inline bool is_apu_port(uint16_t offset) { return offset >= 0x2140 && offset < 0x2180; }

inline void count_io(uint16_t offset) {
    g_io_access_count += 256;
    if (is_apu_port(offset)) g_apu_port_access_count += 256;
}

// Does the board's coprocessor (or its whole bus) take this address?
inline bool cart_decodes(uint8_t bank, uint16_t offset) {
    switch (g_kind) {
        case kKindSuperFx:
        case kKindSa1:
            return true;
        case kKindCx4:
            return is_system_bank(bank) && offset >= 0x6000 && offset < 0x8000;
        case kKindDsp1:
        case kKindDsp1HiRom:
            return cart_dsp1_window(g_cart, bank, offset, nullptr);
        default:
            return false;
    }
}

inline bool lorom_layout() { return g_kind == kKindLoRom || g_kind == kKindDsp1 || g_kind == kKindSdd1; }

inline const uint8_t* rom_byte(uint8_t bank, uint16_t offset) {
    const uint8_t* page = g_rom_pages[bank << 1 | offset >> 15];
    if (page == kRomAsk) return g_cart != nullptr ? cart_get_rom_pointer(g_cart, bank, offset) : nullptr;
    return page != nullptr ? page + (offset & 0x7FFF) : nullptr;
}

// Does the board map this half bank's ROM by register (or by its chip's
// state), so that it is taken from the board rather than from the static
// mapping, and taken again whenever the board's mapping changes?
bool board_half(uint8_t bank, uint16_t base) {
    switch (g_kind) {
        case kKindSa1:
            return ((bank & 0x40) == 0 && base >= 0x8000) || bank >= 0xC0;
        case kKindSdd1:
            return ((bank & 0x40) == 0 && base >= 0x8000) || bank >= 0xC0;
        case kKindSuperFx:
            return true;
        default:
            return false;
    }
}

// The board's own pointer for a half bank it maps: what the S-CPU reads
// there while the chip leaves the ROM alone. kRomAsk where the board must
// be asked on every read, null where nothing answers.
const uint8_t* board_half_pointer(uint8_t bank, uint16_t base) {
    uint32_t half = static_cast<uint32_t>(bank) << 1 | base >> 15;
    switch (g_kind) {
        case kKindSa1: {
            const Sa1* sa1 = g_cart->sa1;
            if (sa1 == nullptr) return kRomAsk;
            if (sa1->rom_pages[half] != nullptr) return sa1->rom_pages[half];
            // The SA-1 keeps no page for the half that holds the vectors it
            // may replace; below its last 4 KiB (never plain) that half is
            // ROM as any other. A ROM too small for whole pages is read
            // through the SA-1 each time.
            bool whole_pages = sa1->rom_size >= 0x8000 && (sa1->rom_size & (sa1->rom_size - 1)) == 0;
            if ((bank & 0x7F) == 0 && base == 0x8000 && whole_pages) {
                const uint8_t* first = sa1_get_rom_pointer(const_cast<Sa1*>(sa1), bank, base);
                if (first != nullptr) return first;
            }
            return kRomAsk;
        }
        case kKindSdd1: {
            const Sdd1* sdd1 = g_cart->sdd1;
            if (sdd1 == nullptr || (bank >= 0xC0 && sdd1_mmc_trace_on())) return kRomAsk;
            return sdd1->pages[half];
        }
        case kKindSuperFx: {
            // Registers, game-pak RAM and the low halves of the system banks
            // are not ROM; the rest is the GSU's ROM while it does not own it.
            const SuperFx* fx = g_cart->superfx;
            if (fx == nullptr || fx->rom == nullptr || fx->rom_size < 0x8000 || (fx->rom_size & fx->rom_mask) != 0)
                return kRomAsk;
            if ((bank & 0x7E) == 0x70 || (bank & 0xFE) == 0xF0) return kRomAsk;
            if ((bank & 0x40) == 0 && base < 0x8000) return kRomAsk;
            uint32_t address = (bank & 0x40) != 0 ? (static_cast<uint32_t>((bank & 0x7F) - 0x40) << 16 | base)
                                                  : (static_cast<uint32_t>(bank & 0x7F) << 15);
            return fx->rom + (address & fx->rom_mask);
        }
        default:
            return kRomAsk;
    }
}

void build_rom_pages() {
    for (int index = 0; index < 512; ++index) {
        g_rom_pages[index] = nullptr;
        if (g_cart == nullptr || g_cart->rom == nullptr) continue;
        uint8_t bank = static_cast<uint8_t>(index >> 1);
        uint16_t base = static_cast<uint16_t>((index & 1) << 15);
        if (board_half(bank, base)) {
            g_rom_pages[index] = board_half_pointer(bank, base);
            continue;
        }
        const uint8_t* first = cart_get_rom_pointer(g_cart, bank, base);
        // A half is cached only when the board maps all of it to one
        // contiguous stretch of ROM, or none of it.
        bool contiguous = true;
        bool none = first == nullptr;
        for (uint32_t step = 0; step < 0x8000; step += 0x400) {
            const uint8_t* at = cart_get_rom_pointer(g_cart, bank, static_cast<uint16_t>(base + step));
            const uint8_t* last = cart_get_rom_pointer(g_cart, bank, static_cast<uint16_t>(base + step + 0x3FF));
            if (none) {
                contiguous = contiguous && at == nullptr && last == nullptr;
            } else {
                contiguous = contiguous && at == first + step && last == first + step + 0x3FF;
            }
        }
        bool fixed_board = g_kind != kKindSa1 && g_kind != kKindSdd1 && g_kind != kKindSuperFx;
        g_rom_pages[index] = !fixed_board || !contiguous ? kRomAsk : first;
    }
}

CpuPage g_core_pages[2][kCpuPageCount];  // by FastROM setting
uint32_t g_pages_generation = 0;

// The core's entry for a page, from the plain page just built: the
// interpreter's own bookkeeping (speed, volatile reads) rides along.
void build_core_page(uint32_t index) {
    const RecompPage& plain = g_recomp_pages.page[index];
    CpuPage& page = g_core_pages[0][index];
    page = {};
    g_core_pages[1][index] = {};
    uint8_t bank = static_cast<uint8_t>(index >> 4);
    uint16_t first = static_cast<uint16_t>((index & 15) << 12);
    uint32_t address = static_cast<uint32_t>(bank) << 16 | first;
    if (plain.wram >= 0) {
        if (g_console == nullptr || g_console->wram == nullptr) return;
        page.data = g_console->wram + plain.wram;
        page.flags = kCpuPageRead | kCpuPageWrite;
    } else if (plain.rom != nullptr) {
        if (plain.guarded != 0) return;
        page.data = const_cast<uint8_t*>(plain.rom);
        page.flags = kCpuPageRead;
    } else if (g_cart != nullptr && !is_io(bank, first) && !cart_decodes(bank, first) &&
               !cart_decodes(bank, static_cast<uint16_t>(first + 0xFFF)) && first < 0x8000) {
        // SRAM, as read_mapped and write_byte reach it: the whole page one
        // stretch of it.
        int32_t sram = recomp_sram_offset(bank, first);
        if (sram < 0 || recomp_sram_offset(bank, static_cast<uint16_t>(first + 0xFFF)) != sram + 0xFFF) return;
        page.data = g_sram + sram;
        page.flags = kCpuPageRead | kCpuPageWrite;
    } else {
        return;
    }
    if (recomp_volatile_read(address, g_kind == kKindSdd1)) page.flags |= kCpuPageNote;
    page.speed = static_cast<uint8_t>(recomp_access_speed_with(address, false));
    g_core_pages[1][index] = page;
    g_core_pages[1][index].speed = static_cast<uint8_t>(recomp_access_speed_with(address, true));
}

// One entry of the plain-page table, from the mapping above: a page is
// plain only when every byte of it is WRAM, or ROM that read_mapped (or the
// board, on the boards that take every access) would return from one
// contiguous stretch.
void build_plain_page_only(uint32_t index) {
    RecompPage& page = g_recomp_pages.page[index];
    page = {nullptr, -1, 0};
    uint8_t bank = static_cast<uint8_t>(index >> 4);
    uint16_t first = static_cast<uint16_t>((index & 15) << 12);
    uint16_t last = static_cast<uint16_t>(first + 0xFFF);
    int32_t wram = wram_index(bank, first);
    if (wram >= 0) {
        if (wram_index(bank, last) == wram + 0xFFF) page.wram = wram;
        return;
    }
    if (g_cart == nullptr || is_io(bank, first) || is_io(bank, last)) return;
    const uint8_t* half = g_rom_pages[bank << 1 | first >> 15];
    if (half == nullptr || half == kRomAsk) return;
    if (g_kind == kKindSa1 || g_kind == kKindSuperFx) {
        // These boards take every access; their ROM halves are plain while
        // the chip leaves the ROM to the S-CPU (the guard).
        if (!board_half(bank, first)) return;
        if (g_kind == kKindSa1 && (bank & 0x7F) == 0 && first == 0xF000) return;  // the SA-1's vectors
        page.rom = half + (first & 0x7FFF);
        page.guarded = 1;
        return;
    }
    if (cart_decodes(bank, first) || cart_decodes(bank, last)) return;
    if (first < 0x8000) {
        if (recomp_sram_offset(bank, first) >= 0 || recomp_sram_offset(bank, last) >= 0) return;
        if (lorom_layout() && is_system_bank(bank) && last >= 0x6000) return;
    }
    page.rom = half + (first & 0x7FFF);
}

void build_plain_page(uint32_t index) {
    build_plain_page_only(index);
    build_core_page(index);
}

void build_board_guard() {
    RecompBoardGuard& guard = g_recomp_pages.guard;
    guard = {};
    if (g_cart == nullptr) return;
    if (g_kind == kKindSa1 && g_cart->sa1 != nullptr) {
        guard.chip_clock = &g_cart->sa1->clock;
        guard.clock_source = &g_cart->clock_source;
        guard.bus_byte = &g_cart->sa1->open_bus;
    } else if (g_kind == kKindSuperFx && g_cart->superfx != nullptr) {
        guard.busy = &g_cart->superfx->b.sfr;
        guard.busy_mask = kSfrGo;
    }
}

void build_plain_pages() {
    g_recomp_pages.bus_address = g_cart != nullptr ? &g_cart->bus_address : nullptr;
    build_board_guard();
    for (uint32_t index = 0; index < 4096; ++index) build_plain_page(index);
    ++g_pages_generation;
}

// The board changed its ROM mapping (bank registers, a reset, a state
// load): its halves and their pages are taken again.
void rebuild_board_pages() {
    if (g_cart == nullptr || g_cart->kind != g_kind || g_cart->rom == nullptr) return;
    if (g_kind != kKindSa1 && g_kind != kKindSdd1) return;
    build_board_guard();
    for (uint32_t index = 0; index < 512; ++index) {
        uint8_t bank = static_cast<uint8_t>(index >> 1);
        uint16_t base = static_cast<uint16_t>((index & 1) << 15);
        if (!board_half(bank, base)) continue;
        g_rom_pages[index] = board_half_pointer(bank, base);
        for (uint32_t page = 0; page < 8; ++page) build_plain_page(index << 3 | page);
    }
    ++g_pages_generation;
}

}  // namespace

namespace {

// Everything of recomp_read8 after the bus-address note and the WRAM case.
uint8_t read_mapped(CpuState* state, uint8_t bank, uint16_t offset) {
    if (is_io(bank, offset)) {
        count_io(offset);
        return recomp_io_read8(offset, state->open_bus);
    }
    if (g_cart != nullptr && cart_decodes(bank, offset)) return cart_read(g_cart, bank, offset);
    // Every board's SRAM window lies below $8000.
    if (offset < 0x8000) {
        int32_t sram = recomp_sram_offset(bank, offset);
        if (sram >= 0) return g_sram[sram];
        if (lorom_layout() && is_system_bank(bank) && offset >= 0x6000) return state->open_bus;
    }
    const uint8_t* rom = rom_byte(bank, offset);
    // Nothing drives the bus where no ROM answers: the last value stays on it.
    return rom != nullptr ? *rom : state->open_bus;
}

uint8_t read_byte(CpuState* state, uint8_t bank, uint16_t offset) {
    int32_t index = wram_index(bank, offset);
    uint8_t value = index >= 0 ? state->wram[index] : read_mapped(state, bank, offset);
    state->open_bus = value;
    return value;
}

// Everything of recomp_write8 after the note and the logs.
void write_byte(CpuState* state, uint8_t bank, uint16_t offset, uint8_t value) {
    state->open_bus = value;
    int32_t index = wram_index(bank, offset);
    if (index >= 0) {
        state->wram[index] = value;
        return;
    }
    if (is_io(bank, offset)) {
        count_io(offset);
        recomp_io_write8(offset, value);
        return;
    }
    if (g_cart != nullptr && cart_decodes(bank, offset)) {
        cart_write(g_cart, bank, offset, value);
        return;
    }
    int32_t sram = recomp_sram_offset(bank, offset);
    if (sram >= 0) g_sram[sram] = value;
    // ROM and unmapped addresses: the write is dropped.
}

inline void log_write(uint8_t bank, uint16_t offset, uint16_t value, int width) {
    if (wlog_call_active()) wlog_note_write(bank, offset, value, width);
    if (!g_wlog_addr_ready) {
        g_wlog_addr_ready = true;
        wlog_addr_init();
        g_wlog_addr_on = wlog_addr_enabled();
    }
    if (g_wlog_addr_on) wlog_addr(bank, offset, value, width, nullptr);
}

const GuardRecord* find_guard(uint32_t address) {
    uint32_t lo = 0;
    uint32_t hi = g_guard_count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (g_guards[mid].address == address) return &g_guards[mid];
        if (g_guards[mid].address < address) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return nullptr;
}

uint64_t count_refusal(uint32_t address) {
    for (int i = 0; i < g_refusal_slots_used; ++i) {
        if (g_refusals[i].address == address) return ++g_refusals[i].count;
    }
    if (g_refusal_slots_used < kRefusalSlots) {
        g_refusals[g_refusal_slots_used] = {address, 1};
        ++g_refusal_slots_used;
        return 1;
    }
    return ++g_refusals[0].count;
}

inline int variant_of(const CpuState* state) { return ((state->m & 1) << 1) | (state->x & 1); }

inline bool has_exact_body(CpuState* state, const CompiledEntry* row) {
    return row != nullptr && row->bodies[variant_of(state)] != nullptr &&
           !recomp_ram_guard_refuses(state, row->address);
}

// The body for the current variant at the address, or at its $80-bank
// mirror when the mirror rule allows; null when neither.
RecompBody pick_body(CpuState* state, uint32_t address) {
    address &= 0xFFFFFF;
    const CompiledEntry* row = recomp_find_entry(address);
    if (has_exact_body(state, row)) return row->bodies[variant_of(state)];
    uint32_t mirror = address ^ 0x800000;
    if (recomp_find_entry(mirror) == nullptr) return nullptr;  // nothing to stand in: skip the ROM compare
    if (!recomp_mirror_ok(address)) return nullptr;
    return recomp_entry_body(state, mirror);
}

}  // namespace

void recomp_cpu_reset(CpuState* state, uint8_t* wram) {
    std::memset(state, 0, sizeof(*state));
    state->S = 0x01FF;
    state->P = 0x34;
    state->m = 1;
    state->x = 1;
    state->e = 1;
    state->i = 1;
    state->wram = wram;
}

void recomp_cpu_unpack_p(CpuState* state, uint8_t p) {
    state->P = p;
    state->n = (p >> 7) & 1;
    state->v = (p >> 6) & 1;
    state->m = (p >> 5) & 1;
    state->x = (p >> 4) & 1;
    state->d = (p >> 3) & 1;
    state->i = (p >> 2) & 1;
    state->z = (p >> 1) & 1;
    state->c = p & 1;
    if (state->x) {
        state->X &= 0x00FF;
        state->Y &= 0x00FF;
    }
}

void recomp_memory_bind(Console* console) {
    g_console = console;
    g_cart = console != nullptr ? console->cart : nullptr;
    g_kind = g_cart != nullptr ? g_cart->kind : 0;
    g_sram = nullptr;
    g_sram_mask = 0;
    build_rom_pages();
    if (g_cart != nullptr && g_cart->sram != nullptr && g_cart->sram_size > 0) {
        // The mapping masks offsets with size - 1, which needs a power of
        // two; any other size is mapped over its largest power-of-two part.
        uint32_t size = g_cart->sram_size;
        uint32_t power = 1;
        while (power * 2 <= size && power < 0x80000000u) power *= 2;
        g_sram = g_cart->sram;
        g_sram_mask = power - 1;
    }
    build_plain_pages();
    coproc_set_rom_map_hook(rebuild_board_pages);
}

uint8_t recomp_read8(CpuState* state, uint8_t bank, uint16_t offset) {
    note_bus_address(bank, offset);
    return read_byte(state, bank, offset);
}

uint16_t recomp_read16(CpuState* state, uint8_t bank, uint16_t offset) {
    note_bus_address(bank, offset);
    uint16_t high_offset = static_cast<uint16_t>(offset + 1);
    int32_t low_index = wram_index(bank, offset);
    if (low_index >= 0) {
        int32_t high_index = wram_index(bank, high_offset);
        if (high_index == low_index + 1) {
            uint8_t low = state->wram[low_index];
            uint8_t high = state->wram[high_index];
            state->open_bus = high;
            return static_cast<uint16_t>(low | high << 8);
        }
    } else if (is_io(bank, offset) && is_io(bank, high_offset)) {
        // One I/O access: both bytes of an APU-port word come from one APU instant.
        count_io(offset);
        uint16_t value = recomp_io_read16(offset);
        state->open_bus = static_cast<uint8_t>(value >> 8);
        return value;
    }
    // Each byte through its own address: a word at a bank edge or at the end
    // of ROM takes its high byte from wherever that address maps.
    uint8_t low = read_byte(state, bank, offset);
    uint8_t high = read_byte(state, bank, high_offset);
    return static_cast<uint16_t>(low | high << 8);
}

void recomp_write8(CpuState* state, uint8_t bank, uint16_t offset, uint8_t value) {
    note_bus_address(bank, offset);
    state->open_bus = value;
    log_write(bank, offset, value, 1);
    write_byte(state, bank, offset, value);
}

void recomp_write16(CpuState* state, uint8_t bank, uint16_t offset, uint16_t value) {
    note_bus_address(bank, offset);
    uint16_t high_offset = static_cast<uint16_t>(offset + 1);
    uint8_t low = static_cast<uint8_t>(value);
    uint8_t high = static_cast<uint8_t>(value >> 8);
    int32_t low_index = wram_index(bank, offset);
    if (low_index >= 0 && wram_index(bank, high_offset) != low_index + 1) {
        recomp_write8(state, bank, offset, low);
        recomp_write8(state, bank, high_offset, high);
        return;
    }
    log_write(bank, offset, value, 2);
    if (low_index >= 0) {
        state->wram[low_index] = low;
        state->wram[low_index + 1] = high;
        state->open_bus = high;
        return;
    }
    if (is_io(bank, offset) && is_io(bank, high_offset)) {
        count_io(offset);
        state->open_bus = high;
        recomp_io_write16(offset, value);
        return;
    }
    write_byte(state, bank, offset, low);
    write_byte(state, bank, high_offset, high);
}

uint8_t recomp_peek8(uint32_t address) {
    uint8_t bank = static_cast<uint8_t>(address >> 16);
    uint16_t offset = static_cast<uint16_t>(address);
    int32_t index = wram_index(bank, offset);
    if (index >= 0) return g_console != nullptr && g_console->wram != nullptr ? g_console->wram[index] : 0;
    if (is_io(bank, offset) || g_cart == nullptr || cart_decodes(bank, offset)) return 0;
    int32_t sram = recomp_sram_offset(bank, offset);
    if (sram >= 0) return g_sram[sram];
    if (lorom_layout() && is_system_bank(bank) && offset >= 0x6000 && offset < 0x8000) return 0;
    const uint8_t* rom = rom_byte(bank, offset);
    return rom != nullptr ? *rom : 0;
}

int recomp_access_speed(uint32_t address) {
    return recomp_access_speed_with(address, (recomp_fastrom_enabled() & 1) != 0);
}

int32_t recomp_sram_offset(uint8_t bank, uint16_t offset) {
    if (g_sram == nullptr) return -1;
    switch (g_kind) {
        case kKindLoRom:
            if (((bank >= 0x70 && bank <= 0x7D) || (bank >= 0xF0 && bank <= 0xFD)) && offset < 0x8000) {
                return static_cast<int32_t>(((static_cast<uint32_t>(bank & 0x0F) << 15) | offset) & g_sram_mask);
            }
            return -1;
        case kKindDsp1:
        case kKindDsp1HiRom:
            if ((bank & 0x60) == 0x20 && offset >= 0x6000 && offset < 0x8000) {
                return static_cast<int32_t>(offset & g_sram_mask & 0x1FFF);
            }
            return -1;
        case kKindHiRom:
            if (is_system_bank(bank) && offset >= 0x6000 && offset < 0x8000) {
                return static_cast<int32_t>(((static_cast<uint32_t>(bank & 0x3F) << 13) | (offset & 0x1FFF)) &
                                            g_sram_mask);
            }
            return -1;
        default:
            return -1;
    }
}

int32_t recomp_wram_index(uint8_t bank, uint16_t offset) { return wram_index(bank, offset); }

const CpuPage* recomp_core_pages(bool fast_rom) { return g_core_pages[fast_rom ? 1 : 0]; }

const uint8_t* recomp_core_pages_wram() { return g_console != nullptr ? g_console->wram : nullptr; }

bool recomp_core_page_writes_ok() {
    if (!g_wlog_addr_ready) {
        g_wlog_addr_ready = true;
        wlog_addr_init();
        g_wlog_addr_on = wlog_addr_enabled();
    }
    return !g_wlog_addr_on && !wlog_call_active();
}

uint32_t recomp_pages_generation() { return g_pages_generation; }

uint64_t recomp_io_access_count() { return g_io_access_count; }
uint64_t recomp_apu_port_access_count() { return g_apu_port_access_count; }
void recomp_set_access_counts(uint64_t io, uint64_t apu_port) {
    g_io_access_count = io;
    g_apu_port_access_count = apu_port;
}

void recomp_set_dispatch_tables(const CompiledEntry* entries, uint32_t entry_count, const GuardRecord* guards,
                                uint32_t guard_count) {
    g_entries = entries;
    g_entry_count = entries != nullptr ? entry_count : 0;
    g_guards = guards;
    g_guard_count = guards != nullptr ? guard_count : 0;
}

const CompiledEntry* recomp_find_entry(uint32_t address) {
    address &= 0xFFFFFF;
    uint32_t lo = 0;
    uint32_t hi = g_entry_count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        uint32_t at = g_entries[mid].address;
        if (at == address) return &g_entries[mid];
        if (at < address) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return nullptr;
}

RecompBody recomp_entry_body(CpuState* state, uint32_t address) {
    const CompiledEntry* row = recomp_find_entry(address & 0xFFFFFF);
    return has_exact_body(state, row) ? row->bodies[variant_of(state)] : nullptr;
}

int recomp_has_body(CpuState* state, uint32_t address) { return pick_body(state, address) != nullptr ? 1 : 0; }

bool recomp_call_body(CpuState* state, uint32_t address, uint8_t call_kind, uint32_t* status) {
    RecompBody body = pick_body(state, address);
    if (body == nullptr) return false;
    state->call_kind = call_kind;
    uint32_t result = body(state);
    if (status != nullptr) *status = result;
    return true;
}

uint8_t recomp_entry_return_skip(uint32_t address) {
    address &= 0xFFFFFF;
    const CompiledEntry* row = recomp_find_entry(address);
    if (row != nullptr) return row->return_skip;
    row = recomp_find_entry(address ^ 0x800000);
    if (row != nullptr && recomp_mirror_ok(address)) return row->return_skip;
    return 0;
}

uint32_t recomp_guard_hash(uint32_t address, uint32_t length) {
    uint32_t hash = kFnvOffsetBasis;
    uint32_t bank = address & 0xFF0000;
    uint16_t offset = static_cast<uint16_t>(address);
    for (uint32_t i = 0; i < length; ++i) {
        hash ^= recomp_peek8(bank | static_cast<uint16_t>(offset + i));
        hash *= kFnvPrime;
    }
    return hash;
}

int recomp_ram_guard_refuses(CpuState*, uint32_t address) {
    address &= 0xFFFFFF;
    uint8_t bank = static_cast<uint8_t>(address >> 16);
    if (bank != 0x7E && bank != 0x7F) return 0;
    const GuardRecord* guard = find_guard(address);
    uint32_t got = 0;
    if (guard != nullptr) {
        got = recomp_guard_hash(address, guard->length);
        if (got == guard->fnv) return 0;
    }
    uint64_t count = count_refusal(address);
    if ((count & (count - 1)) == 0) {
        if (guard != nullptr) {
            std::fprintf(stderr,
                         "[ram-guard] $%06X live WRAM bytes no longer match the recompiled snapshot (expected FNV "
                         "%08X, got %08X); running interpreter floor [x%llu]\n",
                         address, guard->fnv, got, static_cast<unsigned long long>(count));
        } else {
            std::fprintf(stderr,
                         "[ram-guard] $%06X has an AOT body but no guard record; refusing to bounce, running "
                         "interpreter floor [x%llu]\n",
                         address, static_cast<unsigned long long>(count));
        }
        std::fflush(stderr);
    }
    return 1;
}

const char* recomp_dispatch_policy(uint32_t address, uint8_t variant) {
    address &= 0xFFFFFF;
    const CompiledEntry* row = recomp_find_entry(address);
    if (row == nullptr && recomp_mirror_ok(address)) row = recomp_find_entry(address ^ 0x800000);
    if (row == nullptr) return "missing_entry";
    if (row->bodies[variant & 3] == nullptr) return "missing_exact_variant";
    uint8_t bank = static_cast<uint8_t>(address >> 16);
    if (bank != 0x7E && bank != 0x7F) return "compiled_entry_available_check_policy";
    const GuardRecord* guard = find_guard(address);
    if (guard == nullptr) return "ram_guard_missing";
    return recomp_guard_hash(address, guard->length) == guard->fnv ? "compiled_entry_available_check_policy"
                                                                    : "ram_guard_mismatch";
}

int recomp_mirror_ok(uint32_t address) {
    address &= 0xFFFFFF;
    uint8_t bank = static_cast<uint8_t>(address >> 16);
    uint16_t offset = static_cast<uint16_t>(address);
    if (is_system_bank(bank) && offset >= 0x8000) {
        if (g_console == nullptr || g_cart == nullptr) return 1;
        const uint8_t* here = cart_get_rom_pointer(g_cart, bank, offset);
        const uint8_t* there = cart_get_rom_pointer(g_cart, static_cast<uint8_t>(bank ^ 0x80), offset);
        return here != nullptr && here == there ? 1 : 0;
    }
    return recomp_hirom_mirror_ok(address);
}

int recomp_hirom_mirror_ok(uint32_t address) {
    address &= 0xFFFFFF;
    if (g_cart == nullptr || g_kind != kKindHiRom) return 0;
    uint8_t bank = static_cast<uint8_t>(address >> 16);
    uint16_t offset = static_cast<uint16_t>(address);
    bool upper = bank >= 0xC0 && bank <= 0xFD;
    bool lower = bank >= 0x40 && bank <= 0x7D;
    if (!upper && !lower) return 0;
    const uint8_t* here = cart_get_rom_pointer(g_cart, bank, offset);
    const uint8_t* there = cart_get_rom_pointer(g_cart, static_cast<uint8_t>(bank ^ 0x80), offset);
    return here != nullptr && here == there ? 1 : 0;
}

void recomp_report_dispatch_log(FILE* file) {
    std::fprintf(file, "  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n");
}
