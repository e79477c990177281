/*
 * Runs the eight DMA channels of a console in two ways. A write to the general-purpose enable arms
 * channels that dma_step then drains one byte at a time, lowest channel first, with idle steps in
 * between. HDMA instead walks a table per channel: dma_init_hdma loads the first entries, and each
 * dma_run_hdma_line call moves one line's bytes and counts the entries down. Both kinds read
 * through a shared cache of 256-byte source pages, which has to be checked against the console
 * before a run of reads. S-DD1 boards and debug tracing take a slower byte-by-byte path with the
 * same register effects.
 */
#include "console/dma.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/cart.h"
#include "console/ppu.h"
#include "console/ppu_journal.h"
#include "console/snes.h"
#include "console/state_stream.h"

// B-address offsets of one transfer unit. Every row repeats within four
// bytes, so a byte index taken modulo 4 walks any mode correctly.
const uint8_t kDmaPattern[8][4] = {
    {0, 0, 0, 0},  // 0: one register
    {0, 1, 0, 1},  // 1: two registers
    {0, 0, 0, 0},  // 2: one register written twice
    {0, 0, 1, 1},  // 3: two registers, each twice
    {0, 1, 2, 3},  // 4: four registers
    {0, 1, 0, 1},  // 5: two registers, twice over
    {0, 0, 0, 0},  // 6: as mode 2
    {0, 0, 1, 1},  // 7: as mode 3
};
// Bytes one HDMA channel moves per line, by mode. General-purpose DMA doesn't use this table; it
// steps through the pattern until its byte count runs out, so it may stop in mid-unit.
const uint8_t kDmaUnitLength[8] = {1, 2, 2, 4, 4, 4, 2, 4};

namespace {

// Process-wide, shared by every DmaUnit. Single hooks may be null, so each is tested before it is
// called.
DmaSdd1Hooks g_sdd1 = {};
bool g_sdd1_installed = false;
bool g_lorom_warned = false;

// A transfer never leaves more than a few dozen idle steps; a state
// stream's pause counter is held to this.
constexpr uint32_t kDmaMaxPause = 1024;

// Debug switch, read once, with one budget per message.
int g_debug = -1;
enum DebugMessage { kDbgAddrLo, kDbgAddrHi, kDbgBank, kDbgSdd1Arm, kDbgChannel, kDbgSdd1Byte, kDbgCgram, kDbgCount };
const int kDebugLimit[kDbgCount] = {40, 40, 40, 20, 50, 30, 30};
int g_debug_used[kDbgCount] = {};

// The environment is looked up on the first call and the answer kept, so setting the variable
// later in the run has no effect. Only its presence counts, not its value.
bool debug_on() {
    if (g_debug < 0) g_debug = std::getenv("SKARROW_DMA_DEBUG") != nullptr ? 1 : 0;
    return g_debug == 1;
}

// Spends one unit of the message's budget and returns true if it may be printed. Call it last in a
// condition, or the budget drains on events that print nothing.
bool debug_take(DebugMessage m) {
    if (!debug_on() || g_debug_used[m] >= kDebugLimit[m]) return false;
    g_debug_used[m]++;
    return true;
}

inline uint32_t full_address(uint8_t bank, uint16_t address) { return (uint32_t(bank) << 16) | address; }

// True when A-to-B bytes may come from the decompressor rather than from memory. Both the hooks
// and the cartridge kind must agree, and a console without a cartridge counts as false.
bool sdd1_board(const Console* console) {
    return g_sdd1_installed && console != nullptr && console->cart != nullptr && console->cart->kind == kCartSdd1;
}

// Records what the pages were taken from and empties all slots. The page pointers point into these
// buffers, so none may outlive a change of buffer.
[[gnu::noinline]] void source_map_take(DmaSourceMap& map, const Cartridge* cart, const uint8_t* rom,
                                      const uint8_t* sram, const uint8_t* wram, uint32_t rom_size, uint8_t kind) {
    map.cart = cart;
    map.rom = rom;
    map.sram = sram;
    map.wram = wram;
    map.rom_size = rom_size;
    map.kind = kind;
    for (DmaSourcePage& page : map.pages) page = DmaSourcePage{kDmaNoPage, nullptr};
}

// Drops every remembered page when the board or the memory behind the
// unit changed since they were taken.
inline void source_map_check(DmaUnit* unit) {
    const Console* console = unit->console;
    const Cartridge* cart = console != nullptr ? console->cart : nullptr;
    DmaSourceMap& map = unit->source;
    const uint8_t* rom = cart != nullptr ? cart->rom : nullptr;
    const uint8_t* sram = cart != nullptr ? cart->sram : nullptr;
    const uint8_t* wram = console != nullptr ? console->wram : nullptr;
    uint32_t rom_size = cart != nullptr ? cart->rom_size : 0;
    uint8_t kind = cart != nullptr ? cart->kind : 0;
    // Comparing identities is enough to catch a swapped board or buffer. Changed bytes inside the
    // same buffer need no refresh, because the slots hold pointers and not copies.
    if (map.cart == cart && map.rom == rom && map.sram == sram && map.wram == wram && map.rom_size == rom_size &&
        map.kind == kind)
        return;
    source_map_take(map, cart, rom, sram, wram, rom_size, kind);
}

// The page of bank:address as plain memory, or null when its reads go
// through the bus (registers, SRAM, open bus, coprocessor boards).
const uint8_t* plain_page(DmaUnit* unit, uint8_t bank, uint16_t address) {
    Console* console = unit->console;
    if (console == nullptr) return nullptr;
    // Pages are 256 bytes and the caller adds the low address byte. For $7F:1234 the page is
    // 0x1200 and the result is wram + 0x11200.
    uint32_t page = address & 0xFF00u;
    if (console->wram != nullptr) {
        if ((bank & 0xFE) == 0x7E) return console->wram + ((uint32_t(bank & 1) << 16) | page);
        // Banks $00-$3F and $80-$BF show the first 8 KiB of work RAM at $0000-$1FFF, whichever
        // bank is used.
        if ((bank & 0x40) == 0 && address < 0x2000) return console->wram + page;
    }
    return cart_plain_rom_page(console->cart, bank, address);
}

// One A-bus source byte, as snes_read gives it. The caller has run
// source_map_check since the board last could have changed.
inline uint8_t source_read(DmaUnit* unit, int slot, uint8_t bank, uint16_t address) {
    DmaSourcePage& page = unit->source.pages[slot];
    // Bank and high address byte together name the page: $7E:2134 gives key 0x7E21 and offset
    // 0x34. Slots 0-7 serve a channel's own A address or table, slots 8-15 its indirect data, so
    // an indirect channel doesn't evict its table page at every line.
    uint32_t key = (uint32_t(bank) << 8) | (address >> 8);
    if (page.key != key) {
        page.key = key;
        // A null result is remembered too, so a page that needs the bus is not looked up again for
        // each byte.
        page.bytes = plain_page(unit, bank, address);
    }
    if (page.bytes != nullptr) return page.bytes[address & 0xFF];
    return snes_read(unit->console, full_address(bank, address));
}

// Moves one byte between A bank:address and B register, marking the
// source for the PPU's write recorders while it happens.
void move_byte(DmaUnit* unit, int n, int slot, uint8_t bank, uint16_t address, uint8_t b_register, bool from_b,
               uint8_t source) {
    Console* console = unit->console;
    // The mark is global to the PPU side, so the earlier value is saved and put back rather than
    // cleared; a move made inside another marked operation leaves that one's mark intact.
    uint8_t previous = ppu_write_source();
    ppu_write_source_set(source);
    if (from_b) {
        snes_write(console, full_address(bank, address), snes_read_bbus(console, b_register));
    } else {
        uint8_t value;
        // An armed S-DD1 channel ignores the A address for its data: each call takes the next
        // decompressed byte. The caller still advances the address as usual.
        if (sdd1_board(console) && g_sdd1.channel_armed && g_sdd1.decompress_channel &&
            g_sdd1.channel_armed(g_sdd1.user, n)) {
            value = g_sdd1.decompress_channel(g_sdd1.user, n);
            if (debug_take(kDbgSdd1Byte))
                std::fprintf(stderr, "[SDD1_DMA] ch%d bAdr=$%02X val=$%02X\n", n, b_register, value);
        } else {
            value = source_read(unit, slot, bank, address);
        }
        if ((b_register == 0x21 || b_register == 0x22) && debug_take(kDbgCgram))
            std::fprintf(stderr, "[DMA_CGRAM] ch%d bAdr=$%02X val=$%02X src=%02X:%04X fullAddr=%06X\n", n,
                         b_register, value, bank, address, full_address(bank, address));
        snes_write_bbus(console, b_register, value);
    }
    ppu_write_source_set(previous);
}

// Reads the next HDMA table entry: line counter, and for an indirect
// channel with a live counter, the indirect address.
void load_table_entry(DmaUnit* unit, int n) {
    DmaChannel& ch = unit->channels[n];
    // The table address wraps within 16 bits and never carries into the bank, so an entry at $FFFF
    // continues at $0000 of the same bank.
    ch.line_counter = source_read(unit, n, ch.a_bank, ch.table_address);
    ch.table_address++;
    ch.hdma_terminated = ch.line_counter == 0;
    if (ch.indirect && ch.line_counter != 0) {
        uint8_t lo = source_read(unit, n, ch.a_bank, ch.table_address);
        ch.table_address++;
        uint8_t hi = source_read(unit, n, ch.a_bank, ch.table_address);
        ch.table_address++;
        // HDMA keeps the indirect address in the size field, the same storage that general-purpose
        // DMA counts down. A terminating zero entry leaves it unchanged, as no address bytes are
        // read.
        ch.size = uint16_t(lo | (hi << 8));
    }
    // A fresh entry is due on its first line whether or not its repeat bit is set; later lines
    // depend on bit 7 of the counter.
    ch.hdma_due = !ch.hdma_terminated;
}

// The unit's bytes of one HDMA line, always A to B.
void hdma_transfer(DmaUnit* unit, int n) {
    DmaChannel& ch = unit->channels[n];
    int mode = ch.mode & 7;
    Console* console = unit->console;
    // These cases go through move_byte, which knows about the decompressor and the trace messages.
    // The shorter path below is reached only from dma_replay_hdma_transfers, since
    // dma_run_hdma_line batches its ordinary lines itself.
    if (sdd1_board(console) || debug_on()) {
        for (int i = 0; i < kDmaUnitLength[mode]; i++) {
            uint8_t b_register = uint8_t(ch.b_address + kDmaPattern[mode][i]);
            if (ch.indirect) {
                move_byte(unit, n, 8 + n, ch.indirect_bank, ch.size, b_register, false, kPpuSourceHdma);
                ch.size++;
            } else {
                move_byte(unit, n, n, ch.a_bank, ch.table_address, b_register, false, kPpuSourceHdma);
                ch.table_address++;
            }
        }
        return;
    }
    // The common case: every byte is read from the source and written to
    // its B register, marked as HDMA for the whole unit.
    uint8_t previous = ppu_write_source();
    ppu_write_source_set(kPpuSourceHdma);
    uint8_t bank = ch.indirect ? ch.indirect_bank : ch.a_bank;
    // A reference, so each increment lands in the channel itself: the indirect address moves for
    // indirect channels, the table address for direct ones.
    uint16_t& address = ch.indirect ? ch.size : ch.table_address;
    int slot = ch.indirect ? 8 + n : n;
    for (int i = 0; i < kDmaUnitLength[mode]; i++) {
        uint8_t value = source_read(unit, slot, bank, address);
        address++;
        // The cast keeps the register number in 8 bits. Mode 3 at base $21 writes $2121, $2121,
        // $2122, $2122; a base of $FF with offset 1 wraps to $2100.
        snes_write_bbus(console, uint8_t(ch.b_address + kDmaPattern[mode][i]), value);
    }
    ppu_write_source_set(previous);
}

// The PPU writes of one HDMA line, handed to the PPU together. A byte read
// from plain memory can be written later, since no PPU write changes such
// memory; anything else on the bus (a read through it, a write beyond the
// PPU's registers) first lets the waiting writes land, so every access
// still sees them in the console's order.
struct HdmaLine {
    DmaUnit* unit;
    Ppu* ppu;
    int count;
    uint8_t regs[32];  // eight channels of four bytes at most
    uint8_t values[32];
};

// Hands over the waiting writes in the order they were queued and empties the queue. With no PPU
// they are dropped, but the count still goes back to 0 so the arrays can't overrun.
void line_flush(HdmaLine& line) {
    if (line.count > 0 && line.ppu != nullptr) ppu_write_registers(line.ppu, line.regs, line.values, line.count);
    line.count = 0;
}

// source_read with one addition: before a read that goes through the bus, the queued PPU writes
// are flushed, because such a read may depend on them. Plain memory reads leave the queue waiting.
inline uint8_t line_read(HdmaLine& line, int slot, uint8_t bank, uint16_t address) {
    DmaSourcePage& page = line.unit->source.pages[slot];
    const uint32_t key = (uint32_t(bank) << 8) | (address >> 8);
    if (page.key != key) {
        page.key = key;
        page.bytes = plain_page(line.unit, bank, address);
    }
    if (page.bytes != nullptr) return page.bytes[address & 0xFF];
    line_flush(line);
    return snes_read(line.unit->console, full_address(bank, address));
}

// load_table_entry within a line.
inline void line_load_entry(HdmaLine& line, DmaChannel& ch, int n) {
    const uint8_t count = line_read(line, n, ch.a_bank, ch.table_address);
    ch.line_counter = count;
    ch.table_address++;
    ch.hdma_terminated = count == 0;
    if (ch.indirect && count != 0) {
        const uint8_t lo = line_read(line, n, ch.a_bank, ch.table_address);
        ch.table_address++;
        const uint8_t hi = line_read(line, n, ch.a_bank, ch.table_address);
        ch.table_address++;
        ch.size = uint16_t(lo | (hi << 8));
    }
    ch.hdma_due = count != 0;
}

// hdma_transfer within a line (no S-DD1, no debug trace).
inline void line_transfer(HdmaLine& line, DmaChannel& ch, int n) {
    // Leaves room for a full four-byte unit, so neither path below needs a bounds check: 28
    // waiting bytes plus 4 fill the 32 entries exactly.
    if (line.count > int(sizeof line.regs) - 4) line_flush(line);
    const int mode = ch.mode & 7;
    const uint8_t bank = ch.indirect ? ch.indirect_bank : ch.a_bank;
    uint16_t& address = ch.indirect ? ch.size : ch.table_address;
    const int slot = ch.indirect ? 8 + n : n;
    const int length = kDmaUnitLength[mode];
    const uint8_t* pattern = kDmaPattern[mode];
    // The usual unit: all bytes in one plain page, all for the PPU.
    DmaSourcePage& page = line.unit->source.pages[slot];
    const uint32_t key = (uint32_t(bank) << 8) | (address >> 8);
    if (page.key != key) {
        page.key = key;
        page.bytes = plain_page(line.unit, bank, address);
    }
    // The source may not cross the page: offset 0xFC with length 4 still fits, 0xFD goes to the
    // byte loop. The register test is done in int, so a base of 0xFE gives 0x101 and fails instead
    // of wrapping to a low register number. It assumes an offset of 3 for every mode, which sends
    // a few fitting units down the slower loop at no cost in correctness.
    if (page.bytes != nullptr && (address & 0xFF) + length <= 0x100 && ch.b_address + 3 < 0x40) {
        const uint8_t* from = page.bytes + (address & 0xFF);
        uint8_t* regs = line.regs + line.count;
        uint8_t* values = line.values + line.count;
        for (int i = 0; i < 4; i++) {
            if (i == length) break;
            regs[i] = uint8_t(ch.b_address + pattern[i]);
            values[i] = from[i];
        }
        line.count += length;
        address = uint16_t(address + length);
        return;
    }
    for (int i = 0; i < length; i++) {
        const uint8_t target = uint8_t(ch.b_address + pattern[i]);
        // The page is looked up again for each byte here, which is what carries a unit across a
        // page boundary.
        const uint8_t value = line_read(line, slot, bank, address);
        address++;
        if (target < 0x40) {
            line.regs[line.count] = target;
            line.values[line.count] = value;
            line.count++;
        } else {
            // Registers from $2140 up are not the PPU's, so the queue is emptied first to keep the
            // bus order.
            line_flush(line);
            snes_write_bbus(line.unit->console, target, value);
        }
    }
}

// True when the channel would move bytes on the current line: enabled, not waiting for its late
// first entry, not at the end of its table, and due.
bool hdma_channel_transfers(const DmaUnit* unit, int n) {
    const DmaChannel& ch = unit->channels[n];
    return ch.hdma_active && !(unit->late_enable_mask & (1u << n)) && !ch.hdma_terminated && ch.hdma_due;
}

// Keeps fields that index tables, and the flags that are packed into
// $43x0, in range after a load.
void sanitize_channel(DmaChannel& ch) {
    ch.mode &= 7;
    ch.byte_index &= 3;
    ch.fixed = ch.fixed ? 1 : 0;
    ch.decrement = ch.decrement ? 1 : 0;
    ch.indirect = ch.indirect ? 1 : 0;
    ch.from_b = ch.from_b ? 1 : 0;
    ch.spare_bit = ch.spare_bit ? 1 : 0;
    ch.gpdma_active = ch.gpdma_active ? 1 : 0;
    ch.hdma_active = ch.hdma_active ? 1 : 0;
    ch.hdma_due = ch.hdma_due ? 1 : 0;
    ch.hdma_terminated = ch.hdma_terminated ? 1 : 0;
}

// Sets up the frame and then runs one line at once, so the first replay_line call that follows is
// already the second line.
void replay_init(void* context) {
    DmaUnit* unit = static_cast<DmaUnit*>(context);
    dma_init_hdma(unit);
    dma_run_hdma_line(unit);
}
// The final 1 selects the HDMA enable, so a replayed write can't start a general-purpose transfer.
void replay_enable(void* context, uint8_t value) { dma_write_enable(static_cast<DmaUnit*>(context), value, 1); }
void replay_line(void* context) { dma_run_hdma_line(static_cast<DmaUnit*>(context)); }

}  // namespace

// The unit keeps a pointer to the console without owning it. All registers are 0 here; dma_reset
// gives them their power-on values.
DmaUnit* dma_create(Console* console) {
    DmaUnit* unit = static_cast<DmaUnit*>(std::calloc(1, sizeof(DmaUnit)));
    if (unit == nullptr) {
        std::fprintf(stderr, "[dma] out of memory\n");
        return nullptr;
    }
    unit->console = console;
    return unit;
}

void dma_destroy(DmaUnit* unit) { std::free(unit); }

void dma_reset(DmaUnit* unit) {
    if (unit == nullptr) return;
    unit->late_enable_mask = 0;
    for (DmaChannel& ch : unit->channels) {
        // Clears the activity flags along with the rest, so no transfer survives a reset. The
        // values that follow make every implemented $43x0-$43xB register read $FF.
        ch = DmaChannel{};
        ch.b_address = 0xFF;
        ch.a_address = 0xFFFF;
        ch.a_bank = 0xFF;
        ch.size = 0xFFFF;
        ch.indirect_bank = 0xFF;
        ch.table_address = 0xFFFF;
        ch.line_counter = 0xFF;
        ch.spare_register = 0xFF;
        ch.mode = 7;
        ch.fixed = ch.decrement = ch.indirect = ch.from_b = ch.spare_bit = 1;
    }
    unit->pause_counter = 0;
    unit->gpdma_pending = 0;
    unit->source = DmaSourceMap{};
    // Zero is a real key, that of page $00:00xx, so an empty slot needs the separate kDmaNoPage
    // mark.
    for (DmaSourcePage& page : unit->source.pages) page = DmaSourcePage{kDmaNoPage, nullptr};
}

uint8_t dma_read_register(DmaUnit* unit, uint16_t address) {
    if (unit == nullptr) return 0;
    // Bits 4-6 choose the channel and bits 0-3 the register: $4325 is register 5 of channel 2.
    const DmaChannel& ch = unit->channels[(address >> 4) & 7];
    switch (address & 0xF) {
        case 0x0:
            // Packs the flags back in the layout dma_write_register unpacks. B to A, fixed, mode 1
            // reads as 0x80 | 0x08 | 0x01 = $89.
            return uint8_t(ch.from_b << 7 | ch.indirect << 6 | ch.spare_bit << 5 | ch.decrement << 4 | ch.fixed << 3 |
                           (ch.mode & 7));
        case 0x1: return ch.b_address;
        case 0x2: return uint8_t(ch.a_address);
        case 0x3: return uint8_t(ch.a_address >> 8);
        case 0x4: return ch.a_bank;
        case 0x5: return uint8_t(ch.size);
        case 0x6: return uint8_t(ch.size >> 8);
        case 0x7: return ch.indirect_bank;
        case 0x8: return uint8_t(ch.table_address);
        case 0x9: return uint8_t(ch.table_address >> 8);
        case 0xA: return ch.line_counter;
        case 0xB:
        case 0xF: return ch.spare_register;
        default: return 0;
    }
}

void dma_write_register(DmaUnit* unit, uint16_t address, uint8_t value) {
    if (unit == nullptr) return;
    int n = (address >> 4) & 7;
    DmaChannel& ch = unit->channels[n];
    switch (address & 0xF) {
        case 0x0:
            ch.mode = value & 7;
            ch.fixed = (value >> 3) & 1;
            ch.decrement = (value >> 4) & 1;
            ch.spare_bit = (value >> 5) & 1;
            ch.indirect = (value >> 6) & 1;
            ch.from_b = (value >> 7) & 1;
            break;
        case 0x1: ch.b_address = value; break;
        case 0x2:
            // Each half is replaced alone, so the two bytes may be written in either order. The
            // live address is changed directly; no latched copy exists.
            ch.a_address = uint16_t((ch.a_address & 0xFF00) | value);
            if (debug_take(kDbgAddrLo))
                std::fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_lo)=$%02X -> aAdr=$%04X\n", n, 2, value,
                             ch.a_address);
            break;
        case 0x3:
            ch.a_address = uint16_t((ch.a_address & 0x00FF) | (value << 8));
            if (debug_take(kDbgAddrHi))
                std::fprintf(stderr, "[DMA_CFG] ch%d $43%01X(aAdr_hi)=$%02X -> aAdr=$%04X\n", n, 3, value,
                             ch.a_address);
            break;
        case 0x4: {
            uint8_t previous = ch.a_bank;
            ch.a_bank = value;
            if (debug_take(kDbgBank))
                std::fprintf(stderr, "[DMA_CFG] ch%d $43%01X(bank)=$%02X (was $%02X) src=$%02X:%04X\n", n, 4, value,
                             previous, value, ch.a_address);
            break;
        }
        case 0x5: ch.size = uint16_t((ch.size & 0xFF00) | value); break;
        case 0x6: ch.size = uint16_t((ch.size & 0x00FF) | (value << 8)); break;
        case 0x7: ch.indirect_bank = value; break;
        case 0x8: ch.table_address = uint16_t((ch.table_address & 0xFF00) | value); break;
        case 0x9: ch.table_address = uint16_t((ch.table_address & 0x00FF) | (value << 8)); break;
        case 0xA: ch.line_counter = value; break;
        case 0xB:
        case 0xF: ch.spare_register = value; break;
        default: break;
    }
}

// Handles both enable registers. The HDMA side only updates masks and returns; the general-purpose
// side replaces the active set, adds the start-up delay and arms the decompressor.
void dma_write_enable(DmaUnit* unit, uint8_t value, int is_hdma) {
    if (unit == nullptr) return;
    if (is_hdma) {
        for (int n = 0; n < 8; n++) {
            DmaChannel& ch = unit->channels[n];
            uint8_t bit = uint8_t(1u << n);
            // A bit going from off to on marks the channel as late, and its table is opened by the
            // next line run unless dma_init_hdma comes first. Writing 1 to a channel already
            // running changes nothing, so its table position is kept.
            if (!(value & bit))
                unit->late_enable_mask &= uint8_t(~bit);
            else if (!ch.hdma_active)
                unit->late_enable_mask |= bit;
            ch.hdma_active = (value & bit) ? 1 : 0;
        }
        return;
    }

    Console* console = unit->console;
    int kind = (console && console->cart) ? int(console->cart->kind) : int(kCartUnknown);
    // A diagnostic only, printed once per process; the transfer goes ahead unchanged.
    if ((kind == kCartLoRom || kind == kCartDsp1) && !g_lorom_warned) {
        for (int n = 0; n < 8; n++) {
            const DmaChannel& ch = unit->channels[n];
            if ((value & (1u << n)) && !ch.from_b && ch.a_bank >= 0x80 && ch.a_address < 0x8000) {
                std::fprintf(stderr,
                             "[dma] channel %d armed from $%02X:%04X, which is not ROM on this cartridge (%u bytes to "
                             "$21%02X)\n",
                             n, ch.a_bank, ch.a_address, ch.size == 0 ? 65536u : unsigned(ch.size), ch.b_address);
                g_lorom_warned = true;
                break;
            }
        }
    }

    for (int n = 0; n < 8; n++) unit->channels[n].gpdma_active = (value >> n) & 1;
    unit->gpdma_pending = value != 0;
    // Eight idle steps before the first byte, as dma_step takes 2 off per call. The amount is
    // added, so any pause still left is kept.
    if (value != 0) unit->pause_counter += 16;

    if (sdd1_board(console)) {
        for (int n = 0; n < 8; n++) {
            const DmaChannel& ch = unit->channels[n];
            if (!(value & (1u << n))) continue;
            if (debug_take(kDbgSdd1Arm)) {
                uint8_t r4800 = g_sdd1.read_register ? g_sdd1.read_register(g_sdd1.user, 0x4800) : 0;
                uint8_t r4801 = g_sdd1.read_register ? g_sdd1.read_register(g_sdd1.user, 0x4801) : 0;
                std::fprintf(stderr,
                             "[DMA_SDD1_ARM] ch%d mode=%d bAdr=$%02X src=%02X:%04X size=$%04X r4800=$%02X "
                             "r4801=$%02X\n",
                             n, ch.mode, ch.b_address, ch.a_bank, ch.a_address, ch.size, r4800, r4801);
            }
            // Only A-to-B channels reading from bank $C0 or above are offered to the decompressor.
            // The size is passed raw, so 0 still stands for 65536 bytes.
            if (!ch.from_b && ch.a_bank >= 0xC0 && g_sdd1.arm_channel)
                g_sdd1.arm_channel(g_sdd1.user, n, full_address(ch.a_bank, ch.a_address), ch.size);
        }
    }

    if (debug_on()) {
        for (int n = 0; n < 8; n++) {
            const DmaChannel& ch = unit->channels[n];
            if (!(value & (1u << n))) continue;
            uint8_t b = ch.b_address;
            if (b != 0x18 && b != 0x19 && b != 0x21 && b != 0x22) continue;
            if (!debug_take(kDbgChannel)) break;
            unsigned vmadd = (console && console->ppu) ? console->ppu->vram_address : 0;
            std::fprintf(stderr,
                         "[DMA_CH%d] mode=%d bAdr=$%02X src=%02X:%04X size=$%04X vmadd=$%04X fixed=%d dec=%d "
                         "fromB=%d\n",
                         n, ch.mode, b, ch.a_bank, ch.a_address, ch.size, vmadd, ch.fixed, ch.decrement, ch.from_b);
        }
    }
}

// Does one unit of work and returns 1 while a transfer is pending, 0 when there is nothing to do.
// With no earlier pause, a two-byte transfer takes 21 busy calls: 8 idle, a byte, 3 idle, a byte,
// 7 idle, and one that finds no channel left and clears the pending flag.
uint32_t dma_step(DmaUnit* unit) {
    if (unit == nullptr || !unit->gpdma_pending) return 0;
    if (unit->pause_counter > 0) {
        unit->pause_counter = unit->pause_counter >= 2 ? unit->pause_counter - 2 : 0;
        return 1;
    }
    // The scan restarts at channel 0 on every byte, so a lower channel armed in the middle of a
    // transfer goes first.
    int n = 0;
    while (n < 8 && !unit->channels[n].gpdma_active) n++;
    if (n == 8) {
        unit->gpdma_pending = 0;
        return 1;
    }
    DmaChannel& ch = unit->channels[n];
    int mode = ch.mode & 7;
    uint8_t b_register = uint8_t(ch.b_address + kDmaPattern[mode][ch.byte_index & 3]);
    source_map_check(unit);
    Console* console = unit->console;
    if (!ch.from_b && b_register < 0x40 && console != nullptr && !sdd1_board(console) && !debug_on()) {
        // A byte for the PPU: move_byte without the bus's B-side decode.
        const uint8_t value = source_read(unit, n, ch.a_bank, ch.a_address);
        const uint8_t previous = ppu_write_source();
        ppu_write_source_set(kPpuSourceDma);
        // Without a PPU the byte is dropped, but the address and count below still advance.
        if (console->ppu != nullptr) ppu_write_register(console->ppu, b_register, value);
        ppu_write_source_set(previous);
    } else {
        move_byte(unit, n, n, ch.a_bank, ch.a_address, b_register, ch.from_b != 0, kPpuSourceDma);
    }
    ch.byte_index = (ch.byte_index + 1) & 3;
    unit->pause_counter += 6;
    // The address wraps within its 16 bits; the bank stays put, so a long transfer comes round to
    // the start of the same bank.
    if (!ch.fixed) ch.a_address = uint16_t(ch.decrement ? ch.a_address - 1 : ch.a_address + 1);
    uint16_t was = ch.size;
    ch.size = uint16_t(ch.size - 1);
    // Tests the count before the decrement: a size of 0 becomes 0xFFFF and runs on for 65536
    // bytes, while 1 ends here with the size at 0.
    if (was == 1) {
        ch.byte_index = 0;
        ch.gpdma_active = 0;
        unit->pause_counter += 8;
    }
    return 1;
}

// Call at the start of a frame, before its first dma_run_hdma_line. It restarts every enabled
// channel from its A address, and channels that are off keep their state.
void dma_init_hdma(DmaUnit* unit) {
    if (unit == nullptr) return;
    source_map_check(unit);
    for (int n = 0; n < 8; n++) {
        DmaChannel& ch = unit->channels[n];
        if (!ch.hdma_active) continue;
        // The table is opened here, so a late mark left from the enable write must go, or the
        // first line would open it again and skip its transfer.
        unit->late_enable_mask &= uint8_t(~(1u << n));
        ch.line_counter = source_read(unit, n, ch.a_bank, ch.a_address);
        ch.table_address = uint16_t(ch.a_address + 1);
        ch.hdma_terminated = ch.line_counter == 0;
        if (ch.indirect && ch.line_counter != 0) {
            uint8_t lo = source_read(unit, n, ch.a_bank, ch.table_address);
            uint8_t hi = source_read(unit, n, ch.a_bank, uint16_t(ch.table_address + 1));
            ch.table_address = uint16_t(ch.table_address + 2);
            ch.size = uint16_t(lo | (hi << 8));
        }
        ch.byte_index = 0;
        ch.hdma_due = !ch.hdma_terminated;
    }
}

// Runs one scanline for all channels in ascending order. Each running channel transfers if due,
// counts its line down, and loads the next entry when the count runs out.
void dma_run_hdma_line(DmaUnit* unit) {
    if (unit == nullptr) return;
    // Lines with no channel left to set up or run do nothing.
    bool busy = false;
    for (int n = 0; n < 8 && !busy; n++) {
        const DmaChannel& ch = unit->channels[n];
        // A finished channel still counts when its late mark is set, because that line has to
        // reopen its table and clear the end state.
        busy = ch.hdma_active && (!ch.hdma_terminated || (unit->late_enable_mask & (1u << n)));
    }
    if (!busy) return;
    source_map_check(unit);
    Console* console = unit->console;
    if (!sdd1_board(console) && !debug_on()) {
        // Every write of the line is HDMA's; reads do not look at the mark.
        const uint8_t previous = ppu_write_source();
        ppu_write_source_set(kPpuSourceHdma);
        HdmaLine line;
        line.unit = unit;
        line.ppu = console != nullptr ? console->ppu : nullptr;
        line.count = 0;
        for (int n = 0; n < 8; n++) {
            DmaChannel& ch = unit->channels[n];
            if (!ch.hdma_active) continue;
            const uint8_t bit = uint8_t(1u << n);
            if (unit->late_enable_mask & bit) {
                unit->late_enable_mask &= uint8_t(~bit);
                ch.table_address = ch.a_address;
                line_load_entry(line, ch, n);
                ch.byte_index = 0;
                continue;
            }
            if (ch.hdma_terminated) continue;
            if (ch.hdma_due) line_transfer(line, ch, n);
            const uint8_t count = uint8_t(ch.line_counter - 1);
            ch.line_counter = count;
            // Bit 7 left after the decrement means repeat. Entry $03 moves a unit on its first
            // line and rests for two ($02, $01 and $00 have it clear); entry $83 moves one on all
            // three lines. Entry $80 becomes $7F, so it moves one unit and lasts 128 lines. The
            // next entry loads once the low seven bits reach 0.
            ch.hdma_due = (count >> 7) & 1;
            if ((count & 0x7F) == 0) line_load_entry(line, ch, n);
        }
        // The last writes have to land while the HDMA mark is still set, so this comes before the
        // mark is restored.
        line_flush(line);
        ppu_write_source_set(previous);
        return;
    }
    // The same line logic for S-DD1 boards and traced runs, with each byte written at once instead
    // of queued. A change to the rules above must be made here too.
    for (int n = 0; n < 8; n++) {
        DmaChannel& ch = unit->channels[n];
        if (!ch.hdma_active) continue;
        uint8_t bit = uint8_t(1u << n);
        if (unit->late_enable_mask & bit) {
            // Enabled after the frame's set-up: this line only reads the
            // table's first entry; transfers start on the next line.
            unit->late_enable_mask &= uint8_t(~bit);
            ch.table_address = ch.a_address;
            load_table_entry(unit, n);
            ch.byte_index = 0;
            continue;
        }
        if (ch.hdma_terminated) continue;
        if (ch.hdma_due) hdma_transfer(unit, n);
        ch.line_counter = uint8_t(ch.line_counter - 1);
        ch.hdma_due = (ch.line_counter >> 7) & 1;
        if ((ch.line_counter & 0x7F) == 0) load_table_entry(unit, n);
    }
}

// Sends the current line's due bytes to the B registers again without advancing HDMA: addresses
// move during the transfer and are then put back. Register writes are not undone, and counters and
// table entries are left alone.
void dma_replay_hdma_transfers(DmaUnit* unit) {
    if (unit == nullptr) return;
    DmaChannel saved[8];
    std::memcpy(saved, unit->channels, sizeof(saved));
    uint8_t saved_mask = unit->late_enable_mask;
    source_map_check(unit);
    for (int n = 0; n < 8; n++)
        if (hdma_channel_transfers(unit, n)) hdma_transfer(unit, n);
    std::memcpy(unit->channels, saved, sizeof(saved));
    unit->late_enable_mask = saved_mask;
}

// The hooks hold the unit itself and not a copy, so running them moves its live HDMA state, and
// the unit must outlive them.
PpuReplayHdma dma_replay_hdma(DmaUnit* unit) {
    PpuReplayHdma hooks = {};
    hooks.context = unit;
    hooks.init_frame = replay_init;
    hooks.write_enable = replay_enable;
    hooks.run_line = replay_line;
    return hooks;
}

// The late mask isn't part of the dma_serialize block, so a caller that needs it after a load has
// to carry it through this pair.
uint8_t dma_get_hdma_pending_mask(const DmaUnit* unit) { return unit ? unit->late_enable_mask : 0; }

void dma_set_hdma_pending_mask(DmaUnit* unit, uint8_t mask) {
    if (unit) unit->late_enable_mask = mask;
}

// Bytes 0-207 hold the channels, 210-213 the pause and 214 the pending flag; 208-209 are saved as
// 0. In the older layout the pause is at 208 and the flag at 212. The channels are raw structure
// images, so changing DmaChannel's field order breaks existing states even if its size stays 26
// bytes.
void dma_serialize(DmaUnit* unit, StateStream* stream) {
    static_assert(sizeof(DmaChannel) * 8 == 208, "eight channel images");
    uint8_t block[kDmaStateSize] = {};
    bool loading = state_stream_loading(stream);
    uint32_t length = kDmaStateSize;

    if (loading) {
        // The older layout is recognised by the PPU block that follows it.
        uint8_t ahead[8];
        // Looks past the shorter block without consuming it. If the PPU tag and its size field
        // stand there, the block is the older one; a stream that can't peek is read as the current
        // layout.
        if (stream->peek && stream->peek(stream, kDmaStateSizeOld, ahead, sizeof(ahead))) {
            uint32_t ppu_size = 0;
            std::memcpy(&ppu_size, ahead + 4, 4);
            if (std::memcmp(ahead, "PPU0", 4) == 0 && ppu_size == 66656) length = kDmaStateSizeOld;
        }
    } else {
        std::memcpy(block, unit->channels, 208);
        std::memcpy(block + 210, &unit->pause_counter, 4);
        block[214] = unit->gpdma_pending;
    }

    stream->transfer(stream, block, length);
    // A failed load returns before anything is stored, leaving the unit as it was.
    if (!loading || stream->failed) return;

    DmaChannel channels[8];
    std::memcpy(channels, block, 208);
    for (DmaChannel& ch : channels) sanitize_channel(ch);
    std::memcpy(unit->channels, channels, sizeof(channels));
    uint32_t pause = 0;
    std::memcpy(&pause, block + (length == kDmaStateSizeOld ? 208 : 210), 4);
    // The counter only adds idle steps; a wild value from a stream must not
    // stall $420B for billions of calls.
    unit->pause_counter = pause > kDmaMaxPause ? kDmaMaxPause : pause;
    unit->gpdma_pending = block[length == kDmaStateSizeOld ? 212 : 214] ? 1 : 0;
}

// Copies the hook table, so the caller's structure may go away afterwards, but whatever its user
// pointer refers to must stay valid until the hooks are replaced. Passing null removes them, and
// S-DD1 boards then read their source like any other.
void dma_set_sdd1_hooks(const DmaSdd1Hooks* hooks) {
    if (hooks == nullptr) {
        g_sdd1 = DmaSdd1Hooks{};
        g_sdd1_installed = false;
    } else {
        g_sdd1 = *hooks;
        g_sdd1_installed = true;
    }
}
