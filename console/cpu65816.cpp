#include "console/cpu65816.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <utility>

#include "console/state_stream.h"

// One call per guest instruction sends every opcode through the same
// dispatch. Compiled as one jump table, that is one indirect jump whose target
// changes with nearly every instruction and is mispredicted most of the time:
// between two steps the branch history holds nothing that tells opcodes
// apart. A few compares first (their outcomes are the history) and small
// tables after them follow guest loops far better (see dispatch below); the
// switches here stay compare trees.
// The straight-line vectoriser is off too: it packs neighbouring counter
// updates (page accesses and their clocks) into vector loads, shuffles and
// stores, several instructions where two adds do.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-jump-tables", "no-tree-slp-vectorize")
#endif

namespace {

// The step is the hottest path of the program: its helpers are folded into
// the one dispatch switch.
#define CPU_INLINE inline __attribute__((always_inline))

// Process-wide counters, shared by every core instance.
// Cycles, then instructions: one vector, so a step adds to both with one
// load and one store.
typedef uint64_t CountPair __attribute__((vector_size(16)));
CountPair g_counts = {0, 0};
uint32_t g_last_opcode_address = 0;
int g_brk_report_count = 0;
constexpr int kBrkReportLimit = 8;

// Base cycles: 8-bit accumulator and index, low byte of D zero, no page
// crossing, branch not taken. Indexed stores and read-modify-writes already
// carry their indexing cycle.
constexpr uint8_t kCycleTable[256] = {
    // 0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    7, 6, 7, 4, 5, 3, 5, 6, 3, 2, 2, 4, 6, 4, 6, 5,  // 0x
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 2, 2, 6, 4, 7, 5,  // 1x
    6, 6, 8, 4, 3, 3, 5, 6, 4, 2, 2, 5, 4, 4, 6, 5,  // 2x
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 2, 2, 4, 4, 7, 5,  // 3x
    6, 6, 2, 4, 7, 3, 5, 6, 3, 2, 2, 3, 3, 4, 6, 5,  // 4x
    2, 5, 5, 7, 7, 4, 6, 6, 2, 4, 3, 2, 4, 4, 7, 5,  // 5x
    6, 6, 6, 4, 3, 3, 5, 6, 4, 2, 2, 6, 5, 4, 6, 5,  // 6x
    2, 5, 5, 7, 4, 4, 6, 6, 2, 4, 4, 2, 6, 4, 7, 5,  // 7x
    3, 6, 4, 4, 3, 3, 3, 6, 2, 2, 2, 3, 4, 4, 4, 5,  // 8x
    2, 6, 5, 7, 4, 4, 4, 6, 2, 5, 2, 2, 4, 5, 5, 5,  // 9x
    2, 6, 2, 4, 3, 3, 3, 6, 2, 2, 2, 4, 4, 4, 4, 5,  // Ax
    2, 5, 5, 7, 4, 4, 4, 6, 2, 4, 2, 2, 4, 4, 4, 5,  // Bx
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // Cx
    2, 5, 5, 7, 6, 4, 6, 6, 2, 4, 3, 3, 6, 4, 7, 5,  // Dx
    2, 6, 3, 4, 3, 3, 5, 6, 2, 2, 2, 3, 4, 4, 6, 5,  // Ex
    2, 5, 5, 7, 5, 4, 6, 6, 2, 4, 4, 2, 8, 4, 7, 5,  // Fx
};

constexpr uint16_t kVectorCopNative = 0xFFE4;
constexpr uint16_t kVectorBrkNative = 0xFFE6;
constexpr uint16_t kVectorNmi = 0xFFEA;
constexpr uint16_t kVectorIrq = 0xFFEE;
constexpr uint16_t kVectorCopEmulation = 0xFFF4;
constexpr uint16_t kVectorBrkEmulation = 0xFFFE;

bool g_pea_clears_y = false;
uint16_t g_pea_clears_y_operand = 0;

// Effective address of a data operand. Direct-page and stack-relative
// operands keep their second byte in bank 0; everything else carries into
// the next bank.
struct Operand {
    uint32_t low;
    bool bank0;
};

CPU_INLINE uint32_t operand_high(Operand op) {
    return op.bank0 ? ((op.low + 1) & 0xFFFF) : ((op.low + 1) & 0xFFFFFF);
}

// The table of a core whose owner gave none: every page to the callbacks.
const CpuPage kNoPages[kCpuPageCount] = {};

// The two ways into the core put a table in place before any access, so the
// accesses themselves need not test for one.
CPU_INLINE void ensure_pages(Cpu65816* c) {
    if (c->pages == nullptr) c->pages = kNoPages;
}

// What a step keeps to itself until the owner can look: the cycle count and
// the page accesses (count, clocks, writes, last byte and address). The
// owner sees them in the record at the step's end and before every call out
// of the core, the same values it would see had each access stored them at
// once. Kept here, they stay in host registers: a store through the owner's
// open-bus pointer may alias any field of the record and would make the
// compiler reload them all after every access.
//
// `code` is the plain page the opcode came from (null when the owner's
// callback read it): operand bytes on the same page are read straight from
// it. Operands are fetched before any other access of an instruction, so
// nothing can have changed the page in between; any other access drops it
// all the same. `on_page` (a constant in each compiled body) says that the
// whole operand is known to lie on that page; its bytes are then taken from
// `at` on, `next` being the address of the byte there.
//
// `plain` (a constant too) says that the instruction's data bytes were found
// on a plain page that takes the access (its bytes `data`, its speed
// `data_speed`) before the body ran; the body then reaches no callback.
// `decimal` (a constant as well): D was found set before the body ran.
// `has_opcode` (a constant): the step fetched `opcode`; the record gets it
// before a call out and at the step's end, not at the fetch.
struct Step {
    Cpu65816* c;
    const uint8_t* code;
    uint32_t code_speed;
    uint32_t cycles;
    uint32_t accesses;
    uint32_t master;
    uint32_t writes;
    uint32_t bus_address;
    uint8_t bus_byte;
    bool on_page;
    bool plain;
    uint8_t* data;
    uint32_t data_speed;
    const uint8_t* at;
    uint32_t next;
    bool decimal;
    bool has_opcode;
    uint8_t opcode;
};

// The page counters are added as one word: the owner clears them long
// before page_accesses could carry into page_master.
static_assert(offsetof(Cpu65816, page_master) == offsetof(Cpu65816, page_accesses) + 4,
              "the access count and its clocks must be neighbours");

// Afterwards every field is a known constant, so nothing of it needs a
// register across the owner's call that follows.
CPU_INLINE void publish_accesses(Step& s) {
    if (s.accesses != 0) {
        Cpu65816* c = s.c;
        uint64_t counts;
        std::memcpy(&counts, &c->page_accesses, sizeof counts);
        counts += uint64_t(s.master) << 32 | s.accesses;
        std::memcpy(&c->page_accesses, &counts, sizeof counts);
        c->page_writes += s.writes;
        *c->page_open_bus = s.bus_byte;
        *c->page_bus_address = s.bus_address;
    }
    s.accesses = 0;
    s.master = 0;
    s.writes = 0;
    s.bus_byte = 0;
    s.bus_address = 0;
}

// The opcode and the fetched mark sit next to the step's cycles in the
// record: a body stores all three at its end in one go, and a call out
// before that finds the first two in place.
static_assert(offsetof(Cpu65816, opcode) == offsetof(Cpu65816, step_cycles) + 1 &&
                  offsetof(Cpu65816, fetched) == offsetof(Cpu65816, step_cycles) + 2 &&
                  offsetof(Cpu65816, pages) >= offsetof(Cpu65816, step_cycles) + 4,
              "the step's cycles, opcode and fetched mark must be neighbours, with a spare byte after them");

CPU_INLINE void note_opcode(Cpu65816* cpu, uint8_t opcode) {
    const uint16_t bytes = static_cast<uint16_t>(opcode | 1u << 8);
    std::memcpy(reinterpret_cast<unsigned char*>(cpu) + offsetof(Cpu65816, opcode), &bytes, sizeof bytes);
}

CPU_INLINE void end_step(Cpu65816* cpu, uint8_t cycles, uint8_t opcode) {
    const uint32_t bytes = cycles | uint32_t(opcode) << 8 | 1u << 16;
    std::memcpy(reinterpret_cast<unsigned char*>(cpu) + offsetof(Cpu65816, step_cycles), &bytes, sizeof bytes);
}

// Before a call out: the owner sees the step's accesses so far, and the
// opcode of a step that fetched one.
CPU_INLINE void publish(Step& s) {
    if (s.has_opcode) note_opcode(s.c, s.opcode);
    publish_accesses(s);
}

// Plain pages are served here; everything else goes to the owner.
CPU_INLINE const CpuPage* page_of(const Cpu65816* c, uint32_t address, uint8_t flag) {
    const CpuPage* pages = c->pages;
    if (pages == nullptr) __builtin_unreachable();
    const CpuPage* page = &pages[(address >> 12) & (kCpuPageCount - 1)];
    return (page->flags & flag) != 0 ? page : nullptr;
}

CPU_INLINE void count_page_access(Step& s, const CpuPage* page, uint32_t address, uint8_t value) {
    s.accesses++;
    s.master += page->speed;
    s.bus_byte = value;
    s.bus_address = address & 0xFFFFFF;
}

// The page path is folded into every access site, except under clang: with
// the sanitizers of the fuzz build it takes many minutes over the copies.
#if defined(__clang__)
#define CPU_BUS_INLINE __attribute__((noinline))
#else
#define CPU_BUS_INLINE CPU_INLINE
#endif

CPU_BUS_INLINE uint8_t bus_read(Step& s, uint32_t address) {
    Cpu65816* c = s.c;
    s.code = nullptr;
    s.on_page = false;
    if (s.plain) {
        uint8_t value = s.data[address & 0xFFF];
        s.accesses++;
        s.master += s.data_speed;
        s.bus_byte = value;
        s.bus_address = address & 0xFFFFFF;
        return value;
    }
    if (const CpuPage* page = page_of(c, address, kCpuPageRead)) {
        uint8_t value = page->data[address & 0xFFF];
        count_page_access(s, page, address, value);
        if (__builtin_expect(page->flags & kCpuPageNote, 0)) {
            publish(s);
            c->note_read(c->memory, address & 0xFFFFFF, value);
        }
        return value;
    }
    publish(s);
    return c->read(c->memory, address);
}

CPU_BUS_INLINE void bus_write(Step& s, uint32_t address, uint8_t value) {
    Cpu65816* c = s.c;
    s.code = nullptr;
    s.on_page = false;
    if (s.plain) {
        s.data[address & 0xFFF] = value;
        s.accesses++;
        s.master += s.data_speed;
        s.bus_byte = value;
        s.bus_address = address & 0xFFFFFF;
        s.writes++;
        return;
    }
    if (const CpuPage* page = page_of(c, address, kCpuPageWrite)) {
        page->data[address & 0xFFF] = value;
        count_page_access(s, page, address, value);
        s.writes++;
        return;
    }
    publish(s);
    c->write(c->memory, address, value);
}

// Both bytes of a word on one plain page are taken in one go, counted as the
// two accesses they are.
CPU_INLINE uint16_t bus_read_word(Step& s, uint32_t low, uint32_t high) {
    Cpu65816* c = s.c;
    s.code = nullptr;
    s.on_page = false;
    if (s.plain) {
        const uint8_t* at = s.data + (low & 0xFFF);
        s.accesses += 2;
        s.master += 2u * s.data_speed;
        s.bus_byte = at[1];
        s.bus_address = high & 0xFFFFFF;
        return static_cast<uint16_t>(at[0] | (at[1] << 8));
    }
    const CpuPage* page = page_of(c, low, kCpuPageRead);
    if (page != nullptr && (page->flags & kCpuPageNote) == 0 && high == low + 1 && (low & 0xFFF) != 0xFFF) {
        const uint8_t* at = page->data + (low & 0xFFF);
        s.accesses += 2;
        s.master += 2u * page->speed;
        s.bus_byte = at[1];
        s.bus_address = high & 0xFFFFFF;
        return static_cast<uint16_t>(at[0] | (at[1] << 8));
    }
    uint16_t value;
    if (c->read_word && page == nullptr) {
        publish(s);
        if (c->read_word(c->memory, low, high, &value)) return value;
    }
    uint8_t lo = bus_read(s, low);
    return static_cast<uint16_t>(lo | (bus_read(s, high) << 8));
}

CPU_INLINE void bus_write_word(Step& s, uint32_t low, uint32_t high, uint16_t value, int high_first) {
    Cpu65816* c = s.c;
    s.code = nullptr;
    s.on_page = false;
    if (s.plain) {
        uint8_t* at = s.data + (low & 0xFFF);
        at[0] = static_cast<uint8_t>(value);
        at[1] = static_cast<uint8_t>(value >> 8);
        s.accesses += 2;
        s.master += 2u * s.data_speed;
        s.writes += 2;
        s.bus_byte = high_first ? at[0] : at[1];
        s.bus_address = (high_first ? low : high) & 0xFFFFFF;
        return;
    }
    const CpuPage* page = page_of(c, low, kCpuPageWrite);
    if (page != nullptr && high == low + 1 && (low & 0xFFF) != 0xFFF) {
        uint8_t* at = page->data + (low & 0xFFF);
        at[0] = static_cast<uint8_t>(value);
        at[1] = static_cast<uint8_t>(value >> 8);
        s.accesses += 2;
        s.master += 2u * page->speed;
        s.writes += 2;
        s.bus_byte = high_first ? at[0] : at[1];
        s.bus_address = (high_first ? low : high) & 0xFFFFFF;
        return;
    }
    if (c->write_word && page == nullptr) {
        publish(s);
        if (c->write_word(c->memory, low, high, value, high_first)) return;
    }
    if (high_first) {
        bus_write(s, high, static_cast<uint8_t>(value >> 8));
        bus_write(s, low, static_cast<uint8_t>(value));
    } else {
        bus_write(s, low, static_cast<uint8_t>(value));
        bus_write(s, high, static_cast<uint8_t>(value >> 8));
    }
}

// Operand words and long addresses from the opcode's page, little-endian.
CPU_INLINE uint16_t operand16(const uint8_t* at) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint16_t v;
    std::memcpy(&v, at, sizeof v);
    return v;
#else
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
#endif
}

CPU_INLINE uint32_t operand24(const uint8_t* at) { return operand16(at) | (uint32_t(at[2]) << 16); }

// PC wraps within its bank; a PC whose low 12 bits are 0 has left the
// opcode's page. The operand's bytes are read before PC is stored: a store
// may alias them, and read first they are the same loads as the data page's
// check before the body.
// N operand bytes, already read from the opcode's page, counted as taken.
template <uint32_t N>
CPU_INLINE void took_from_page(Step& s) {
    s.bus_byte = s.at[N - 1];
    s.at += N;
    s.accesses += N;
    s.master += N * s.code_speed;
    s.bus_address = s.next + (N - 1);
    s.next += N;
    s.c->pc = static_cast<uint16_t>(s.next);
}

CPU_INLINE uint8_t fetch8(Step& s) {
    Cpu65816* c = s.c;
    if (s.on_page) {
        const uint8_t v = *s.at;
        took_from_page<1>(s);
        return v;
    }
    const uint16_t pc = c->pc;
    const uint32_t address = (uint32_t(c->program_bank) << 16) | pc;
    uint8_t v;
    if (s.code != nullptr && (pc & 0xFFF) != 0) {
        v = s.code[pc & 0xFFF];
        s.accesses++;
        s.master += s.code_speed;
        s.bus_byte = v;
        s.bus_address = address;
    } else {
        v = bus_read(s, address);
    }
    c->pc = static_cast<uint16_t>(pc + 1);
    return v;
}

// Operand bytes that all lie on the opcode's page are taken in one go.
CPU_INLINE uint16_t fetch16(Step& s) {
    Cpu65816* c = s.c;
    if (s.on_page) {
        const uint16_t v = operand16(s.at);
        took_from_page<2>(s);
        return v;
    }
    const uint16_t pc = c->pc;
    const uint32_t offset = pc & 0xFFF;
    if (s.code != nullptr && offset != 0 && offset < 0xFFF) {
        const uint8_t* at = s.code + offset;
        s.accesses += 2;
        s.master += 2 * s.code_speed;
        s.bus_byte = at[1];
        s.bus_address = (uint32_t(c->program_bank) << 16) | (pc + 1u);
        c->pc = static_cast<uint16_t>(pc + 2);
        return static_cast<uint16_t>(at[0] | (at[1] << 8));
    }
    uint8_t lo = fetch8(s);
    return static_cast<uint16_t>(lo | (fetch8(s) << 8));
}

CPU_INLINE uint32_t fetch24(Step& s) {
    Cpu65816* c = s.c;
    if (s.on_page) {
        const uint32_t v = operand24(s.at);
        took_from_page<3>(s);
        return v;
    }
    const uint16_t pc = c->pc;
    const uint32_t offset = pc & 0xFFF;
    if (s.code != nullptr && offset != 0 && offset < 0xFFE) {
        const uint8_t* at = s.code + offset;
        s.accesses += 3;
        s.master += 3 * s.code_speed;
        s.bus_byte = at[2];
        s.bus_address = (uint32_t(c->program_bank) << 16) | (pc + 2u);
        c->pc = static_cast<uint16_t>(pc + 3);
        return at[0] | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16);
    }
    uint16_t lo = fetch16(s);
    return lo | (uint32_t(fetch8(s)) << 16);
}

// Stack: a push writes at S then decrements; a pull increments then reads.
// Emulation mode folds S back into page 1 after every step.
CPU_INLINE void push8(Step& s, uint8_t v) {
    Cpu65816* c = s.c;
    bus_write(s, c->stack, v);
    c->stack = static_cast<uint16_t>(c->stack - 1);
    if (c->emulation) c->stack = static_cast<uint16_t>(0x0100 | (c->stack & 0xFF));
}

CPU_INLINE uint8_t pull8(Step& s) {
    Cpu65816* c = s.c;
    c->stack = static_cast<uint16_t>(c->stack + 1);
    if (c->emulation) c->stack = static_cast<uint16_t>(0x0100 | (c->stack & 0xFF));
    return bus_read(s, c->stack);
}

// S after one push or pull, folded into page 1 in emulation.
CPU_INLINE uint16_t stack_step(const Cpu65816* c, uint16_t stack, int by) {
    stack = static_cast<uint16_t>(stack + by);
    return c->emulation ? static_cast<uint16_t>(0x0100 | (stack & 0xFF)) : stack;
}

// A word on the stack whose two bytes are neighbours on one plain page is
// moved in one go, counted as the two byte accesses it stands for (the
// owner's word callbacks never see the stack).
CPU_INLINE void push16(Step& s, uint16_t v) {
    Cpu65816* c = s.c;
    const uint16_t high_at = c->stack;
    const uint16_t low_at = stack_step(c, high_at, -1);
    if (low_at + 1 == high_at && (high_at & 0xFFF) != 0) {
        if (const CpuPage* page = page_of(c, high_at, kCpuPageWrite)) {
            uint8_t* at = page->data + (low_at & 0xFFF);
            at[1] = static_cast<uint8_t>(v >> 8);
            at[0] = static_cast<uint8_t>(v);
            s.code = nullptr;
            s.on_page = false;
            s.accesses += 2;
            s.master += 2u * page->speed;
            s.writes += 2;
            s.bus_byte = static_cast<uint8_t>(v);
            s.bus_address = low_at;
            c->stack = stack_step(c, low_at, -1);
            return;
        }
    }
    push8(s, static_cast<uint8_t>(v >> 8));
    push8(s, static_cast<uint8_t>(v));
}

CPU_INLINE uint16_t pull16(Step& s) {
    Cpu65816* c = s.c;
    const uint16_t low_at = stack_step(c, c->stack, 1);
    const uint16_t high_at = stack_step(c, low_at, 1);
    if (high_at == low_at + 1 && (low_at & 0xFFF) != 0xFFF) {
        const CpuPage* page = page_of(c, low_at, kCpuPageRead);
        if (page != nullptr && (page->flags & kCpuPageNote) == 0) {
            const uint8_t* at = page->data + (low_at & 0xFFF);
            s.code = nullptr;
            s.on_page = false;
            s.accesses += 2;
            s.master += 2u * page->speed;
            s.bus_byte = at[1];
            s.bus_address = high_at;
            c->stack = high_at;
            return static_cast<uint16_t>(at[0] | (at[1] << 8));
        }
    }
    uint8_t lo = pull8(s);
    return static_cast<uint16_t>(lo | (pull8(s) << 8));
}

// The eight flag bytes from carry to acc8 lie side by side in the record,
// so P goes in and out of them as one 64-bit word: byte k of the word holds
// P's bit kFlagBit[k] (C Z V N I D X M), 0 or 1.
static_assert(offsetof(Cpu65816, zero) == offsetof(Cpu65816, carry) + 1 &&
                  offsetof(Cpu65816, overflow) == offsetof(Cpu65816, carry) + 2 &&
                  offsetof(Cpu65816, negative) == offsetof(Cpu65816, carry) + 3 &&
                  offsetof(Cpu65816, irq_disable) == offsetof(Cpu65816, carry) + 4 &&
                  offsetof(Cpu65816, decimal) == offsetof(Cpu65816, carry) + 5 &&
                  offsetof(Cpu65816, index8) == offsetof(Cpu65816, carry) + 6 &&
                  offsetof(Cpu65816, acc8) == offsetof(Cpu65816, carry) + 7,
              "the flag bytes must be adjacent, carry to acc8");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the flag word assumes a little-endian host");

constexpr int kFlagBit[8] = {0, 1, 6, 7, 2, 3, 4, 5};
constexpr uint64_t kFlagByteX = uint64_t(1) << 48;
constexpr uint64_t kFlagByteM = uint64_t(1) << 56;

struct FlagTable {
    uint64_t words[256];
};

constexpr FlagTable make_flag_table() {
    FlagTable table{};
    for (int p = 0; p < 256; ++p)
        for (int k = 0; k < 8; ++k) table.words[p] |= uint64_t((p >> kFlagBit[k]) & 1) << (8 * k);
    return table;
}

// The flag word of each value of P.
constexpr FlagTable kFlagsOfP = make_flag_table();

// One multiply gathers the flag bytes back into P: byte k's bit lands on bit
// 56 + kFlagBit[k]; every cross product falls above bit 63 or below bit 56,
// and together they stay below 2^56, so nothing carries into the top byte.
constexpr uint64_t make_flag_gather() {
    uint64_t m = 0;
    for (int k = 0; k < 8; ++k) m |= uint64_t(1) << (56 + kFlagBit[k] - 8 * k);
    return m;
}
constexpr uint64_t kFlagGather = make_flag_gather();

constexpr uint8_t flags_gather(uint64_t word) { return static_cast<uint8_t>((word * kFlagGather) >> 56); }

constexpr bool flags_round_trip() {
    for (int p = 0; p < 256; ++p)
        if (flags_gather(kFlagsOfP.words[p]) != p) return false;
    return true;
}
static_assert(flags_round_trip(), "P must survive the flag word both ways");

CPU_INLINE uint64_t flags_word(const Cpu65816* c) {
    uint64_t word;
    std::memcpy(&word, reinterpret_cast<const unsigned char*>(c) + offsetof(Cpu65816, carry), sizeof word);
    return word;
}

CPU_INLINE uint8_t pack_p(const Cpu65816* c) { return flags_gather(flags_word(c)); }

// Keeps the width rules after any change of P or E.
CPU_INLINE void apply_modes(Cpu65816* c) {
    if (c->emulation) {
        c->acc8 = 1;
        c->index8 = 1;
        c->stack = static_cast<uint16_t>(0x0100 | (c->stack & 0xFF));
    }
    if (c->index8) {
        c->index_x &= 0xFF;
        c->index_y &= 0xFF;
    }
}

// Stores a whole new flag word, with the width rules applied as apply_modes
// does.
CPU_INLINE void set_flags(Cpu65816* c, uint64_t word) {
    if (c->emulation) {
        word |= kFlagByteX | kFlagByteM;
        c->stack = static_cast<uint16_t>(0x0100 | (c->stack & 0xFF));
    }
    std::memcpy(reinterpret_cast<unsigned char*>(c) + offsetof(Cpu65816, carry), &word, sizeof word);
    if (word & kFlagByteX) {
        c->index_x &= 0xFF;
        c->index_y &= 0xFF;
    }
}

CPU_INLINE void unpack_p(Step& s, uint8_t p) { set_flags(s.c, kFlagsOfP.words[p]); }

// REP and SEP: the operand's bits cleared or set. Most change only M and X
// in native mode; those store just their bytes. Read as one word, the flags
// would wait for the byte stores of the instructions just before to reach
// the cache: a word load cannot be served from several smaller stores.
template <bool Set>
CPU_INLINE void change_flags(Step& s, uint8_t operand) {
    Cpu65816* c = s.c;
    if ((operand & ~0x30) == 0 && !c->emulation) {
        if (operand & 0x20) c->acc8 = Set;
        if (operand & 0x10) c->index8 = Set;
        if (c->index8) {
            c->index_x &= 0xFF;
            c->index_y &= 0xFF;
        }
        return;
    }
    const uint64_t bits = kFlagsOfP.words[operand];
    const uint64_t word = flags_word(s.c);
    set_flags(s.c, Set ? (word | bits) : (word & ~bits));
}

CPU_INLINE void set_nz8(Step& s, uint32_t v) {
    s.c->zero = (v & 0xFF) == 0;
    s.c->negative = (v >> 7) & 1;
}

CPU_INLINE void set_nz16(Step& s, uint32_t v) {
    s.c->zero = (v & 0xFFFF) == 0;
    s.c->negative = (v >> 15) & 1;
}

// The extra cycle of a direct-page operand when D is not page aligned.
CPU_INLINE uint16_t direct_base(Step& s) {
    if (s.c->direct_page & 0xFF) s.cycles++;
    return s.c->direct_page;
}

CPU_INLINE uint32_t data_bank_base(const Step& s) { return uint32_t(s.c->data_bank) << 16; }

// ---- addressing modes -----------------------------------------------------

CPU_INLINE Operand am_dp(Step& s) {
    uint8_t o = fetch8(s);
    return {static_cast<uint16_t>(direct_base(s) + o), true};
}

CPU_INLINE Operand am_dpx(Step& s) {
    uint8_t o = fetch8(s);
    return {static_cast<uint16_t>(direct_base(s) + o + s.c->index_x), true};
}

CPU_INLINE Operand am_dpy(Step& s) {
    uint8_t o = fetch8(s);
    return {static_cast<uint16_t>(direct_base(s) + o + s.c->index_y), true};
}

CPU_INLINE uint16_t read_pointer16(Step& s, uint16_t at) {
    return bus_read_word(s, at, static_cast<uint16_t>(at + 1));
}

CPU_INLINE uint32_t read_pointer24(Step& s, uint16_t at) {
    uint16_t lo = bus_read_word(s, at, static_cast<uint16_t>(at + 1));
    return lo | (uint32_t(bus_read(s, static_cast<uint16_t>(at + 2))) << 16);
}

CPU_INLINE Operand am_dp_indirect(Step& s) {
    Operand p = am_dp(s);
    return {data_bank_base(s) | read_pointer16(s, static_cast<uint16_t>(p.low)), false};
}

CPU_INLINE Operand am_dp_indirect_x(Step& s) {
    Operand p = am_dpx(s);
    return {data_bank_base(s) | read_pointer16(s, static_cast<uint16_t>(p.low)), false};
}

CPU_INLINE Operand am_dp_long(Step& s) {
    Operand p = am_dp(s);
    return {read_pointer24(s, static_cast<uint16_t>(p.low)), false};
}

CPU_INLINE Operand am_dp_long_y(Step& s) {
    Operand p = am_dp(s);
    return {(read_pointer24(s, static_cast<uint16_t>(p.low)) + s.c->index_y) & 0xFFFFFF, false};
}

CPU_INLINE Operand am_abs(Step& s) { return {data_bank_base(s) | fetch16(s), false}; }

CPU_INLINE Operand am_long(Step& s) { return {fetch24(s), false}; }

CPU_INLINE Operand am_longx(Step& s) { return {(fetch24(s) + s.c->index_x) & 0xFFFFFF, false}; }

CPU_INLINE Operand am_sr(Step& s) {
    uint8_t o = fetch8(s);
    return {static_cast<uint16_t>(s.c->stack + o), true};
}

CPU_INLINE Operand am_sr_indirect_y(Step& s) {
    Operand p = am_sr(s);
    uint32_t base = data_bank_base(s) | read_pointer16(s, static_cast<uint16_t>(p.low));
    return {(base + s.c->index_y) & 0xFFFFFF, false};
}

// ---- control flow ----------------------------------------------------------

CPU_INLINE void branch(Step& s, bool taken) {
    int8_t offset = static_cast<int8_t>(fetch8(s));
    if (taken) {
        s.c->pc = static_cast<uint16_t>(s.c->pc + offset);
        s.cycles++;
    }
}

// Hardware and software interrupt frames: PB is part of the frame only in
// native mode, where it costs one more cycle.
CPU_INLINE void interrupt_frame(Step& s, uint8_t p) {
    Cpu65816* c = s.c;
    if (!c->emulation) {
        push8(s, c->program_bank);
        s.cycles++;
    }
    push16(s, c->pc);
    push8(s, p);
    c->irq_disable = 1;
    c->decimal = 0;
    c->program_bank = 0;
}

CPU_INLINE void interrupt_vector(Step& s, uint16_t vector) {
    s.c->pc = bus_read_word(s, vector, static_cast<uint16_t>(vector + 1));
}

CPU_INLINE void hardware_interrupt(Step& s, uint16_t vector) {
    s.cycles = 7;
    interrupt_frame(s, pack_p(s.c));
    interrupt_vector(s, vector);
}

__attribute__((noinline, cold)) void report_brk(const Cpu65816* c) {
    if (c->brk_report && g_brk_report_count < kBrkReportLimit) {
        g_brk_report_count++;
        std::fprintf(stderr,
                     "[brk] architectural BRK at $%02X:%04X (m=%d x=%d e=%d sp=$%04X) -- vectoring; a guest that "
                     "reaches BRK is off the rails\n",
                     c->program_bank, static_cast<uint16_t>(c->pc - 1), c->acc8, c->index8, c->emulation, c->stack);
    }
}

CPU_INLINE void op_brk(Step& s) {
    Cpu65816* c = s.c;
    if (c->brk_report) {
        publish(s);
        report_brk(c);
    }
    fetch8(s);  // signature byte
    bool emulation = c->emulation;
    interrupt_frame(s, static_cast<uint8_t>(pack_p(c) | (emulation ? 0x10 : 0)));
    interrupt_vector(s, emulation ? kVectorBrkEmulation : kVectorBrkNative);
}

CPU_INLINE void op_cop(Step& s) {
    fetch8(s);  // signature byte
    bool emulation = s.c->emulation;
    interrupt_frame(s, pack_p(s.c));
    interrupt_vector(s, emulation ? kVectorCopEmulation : kVectorCopNative);
}

CPU_INLINE void op_rti(Step& s) {
    Cpu65816* c = s.c;
    unpack_p(s, pull8(s));
    c->pc = pull16(s);
    if (!c->emulation) {
        c->program_bank = pull8(s);
        s.cycles++;
    }
}

enum class Rmw { Asl, Lsr, Rol, Ror, Inc, Dec, Tsb, Trb };

// Everything that depends on the register widths, compiled once per width
// pair so that no opcode body tests M or X. The widths are those at the
// start of the instruction; an instruction that changes them (REP, SEP, PLP,
// RTI, XCE) uses no width-dependent helper afterwards.
template <bool M8, bool X8>
struct Widths {
    // Indexing on a read: one cycle more with 16-bit index registers or when
    // the index crosses a page.
    static CPU_INLINE void index_penalty(Step& s, uint32_t base, uint32_t address) {
        if (!X8 || ((base ^ address) & 0xFFFF00)) s.cycles++;
    }

    static CPU_INLINE Operand am_dp_indirect_y(Step& s, bool is_read) {
        Operand p = am_dp(s);
        uint32_t base = data_bank_base(s) | read_pointer16(s, static_cast<uint16_t>(p.low));
        uint32_t address = (base + s.c->index_y) & 0xFFFFFF;
        if (is_read) index_penalty(s, base, address);
        return {address, false};
    }

    static CPU_INLINE Operand am_absx(Step& s, bool is_read) {
        uint32_t base = data_bank_base(s) | fetch16(s);
        uint32_t address = (base + s.c->index_x) & 0xFFFFFF;
        if (is_read) index_penalty(s, base, address);
        return {address, false};
    }

    static CPU_INLINE Operand am_absy(Step& s, bool is_read) {
        uint32_t base = data_bank_base(s) | fetch16(s);
        uint32_t address = (base + s.c->index_y) & 0xFFFFFF;
        if (is_read) index_penalty(s, base, address);
        return {address, false};
    }

    // ---- data access at the accumulator or index width ------------------

    template <bool Narrow>
    static CPU_INLINE uint16_t read_at(Step& s, Operand op) {
        if (Narrow) return bus_read(s, op.low);
        s.cycles++;
        return bus_read_word(s, op.low, operand_high(op));
    }

    template <bool Narrow>
    static CPU_INLINE void write_at(Step& s, Operand op, uint16_t v) {
        if (Narrow) {
            bus_write(s, op.low, static_cast<uint8_t>(v));
            return;
        }
        s.cycles++;
        bus_write_word(s, op.low, operand_high(op), v, 0);
    }

    template <bool Narrow>
    static CPU_INLINE uint16_t immediate(Step& s) {
        if (Narrow) return fetch8(s);
        s.cycles++;
        return fetch16(s);
    }

    static CPU_INLINE uint16_t read_m(Step& s, Operand op) { return read_at<M8>(s, op); }
    static CPU_INLINE uint16_t read_x(Step& s, Operand op) { return read_at<X8>(s, op); }
    static CPU_INLINE void write_m(Step& s, Operand op, uint16_t v) { write_at<M8>(s, op, v); }
    static CPU_INLINE void write_x(Step& s, Operand op, uint16_t v) { write_at<X8>(s, op, v); }
    static CPU_INLINE uint16_t immediate_m(Step& s) { return immediate<M8>(s); }
    static CPU_INLINE uint16_t immediate_x(Step& s) { return immediate<X8>(s); }

    // ---- accumulator operations ------------------------------------------

    static CPU_INLINE void set_a(Cpu65816* c, uint16_t v) {
        if (M8) {
            c->acc = static_cast<uint16_t>((c->acc & 0xFF00) | (v & 0xFF));
            c->zero = (v & 0xFF) == 0;
            c->negative = (v >> 7) & 1;
        } else {
            c->acc = v;
            c->zero = v == 0;
            c->negative = (v >> 15) & 1;
        }
    }
    static CPU_INLINE void set_a(Step& s, uint16_t v) { set_a(s.c, v); }

    static CPU_INLINE void op_ora(Step& s, uint16_t v) { set_a(s, static_cast<uint16_t>(s.c->acc | v)); }
    static CPU_INLINE void op_and(Step& s, uint16_t v) { set_a(s, static_cast<uint16_t>(s.c->acc & v)); }
    static CPU_INLINE void op_eor(Step& s, uint16_t v) { set_a(s, static_cast<uint16_t>(s.c->acc ^ v)); }
    static CPU_INLINE void op_lda(Step& s, uint16_t v) { set_a(s, v); }

    // Decimal mode, one nibble at a time: any digit value, $A-$F included.
    static __attribute__((noinline, cold)) void adc_nibbles(Cpu65816* c, uint16_t v) {
        int a = c->acc;
        int carry = c->carry;
        int r;
        if (M8) {
            a &= 0xFF;
            v &= 0xFF;
            r = (a & 0x0F) + (v & 0x0F) + carry;
            if (r > 0x09) r += 0x06;
            carry = r > 0x0F;
            r = (a & 0xF0) + (v & 0xF0) + (carry << 4) + (r & 0x0F);
            c->overflow = ((~(a ^ v) & (a ^ r)) >> 7) & 1;
            if (r > 0x9F) r += 0x60;
            c->carry = r > 0xFF;
            set_a(c, static_cast<uint16_t>(r & 0xFF));
        } else {
            r = (a & 0x000F) + (v & 0x000F) + carry;
            if (r > 0x0009) r += 0x0006;
            carry = r > 0x000F;
            r = (a & 0x00F0) + (v & 0x00F0) + (carry << 4) + (r & 0x000F);
            if (r > 0x009F) r += 0x0060;
            carry = r > 0x00FF;
            r = (a & 0x0F00) + (v & 0x0F00) + (carry << 8) + (r & 0x00FF);
            if (r > 0x09FF) r += 0x0600;
            carry = r > 0x0FFF;
            r = (a & 0xF000) + (v & 0xF000) + (carry << 12) + (r & 0x0FFF);
            c->overflow = ((~(a ^ v) & (a ^ r)) >> 15) & 1;
            if (r > 0x9FFF) r += 0x6000;
            c->carry = r > 0xFFFF;
            set_a(c, static_cast<uint16_t>(r & 0xFFFF));
        }
    }

    static __attribute__((noinline, cold)) void sbc_nibbles(Cpu65816* c, uint16_t operand) {
        int a = c->acc;
        int carry = c->carry;
        int r;
        if (M8) {
            a &= 0xFF;
            int v = ~operand & 0xFF;
            r = (a & 0x0F) + (v & 0x0F) + carry;
            if (r <= 0x0F) r -= 0x06;
            carry = r > 0x0F;
            r = (a & 0xF0) + (v & 0xF0) + (carry << 4) + (r & 0x0F);
            c->overflow = ((~(a ^ v) & (a ^ r)) >> 7) & 1;
            if (r <= 0xFF) r -= 0x60;
            c->carry = r > 0xFF;
            set_a(c, static_cast<uint16_t>(r & 0xFF));
        } else {
            int v = ~operand & 0xFFFF;
            r = (a & 0x000F) + (v & 0x000F) + carry;
            if (r <= 0x000F) r -= 0x0006;
            carry = r > 0x000F;
            r = (a & 0x00F0) + (v & 0x00F0) + (carry << 4) + (r & 0x000F);
            if (r <= 0x00FF) r -= 0x0060;
            carry = r > 0x00FF;
            r = (a & 0x0F00) + (v & 0x0F00) + (carry << 8) + (r & 0x00FF);
            if (r <= 0x0FFF) r -= 0x0600;
            carry = r > 0x0FFF;
            r = (a & 0xF000) + (v & 0xF000) + (carry << 12) + (r & 0x0FFF);
            c->overflow = ((~(a ^ v) & (a ^ r)) >> 15) & 1;
            if (r <= 0xFFFF) r -= 0x6000;
            c->carry = r > 0xFFFF;
            set_a(c, static_cast<uint16_t>(r & 0xFFFF));
        }
    }

    // With every digit of both operands 0-9 the nibbles are done all at
    // once; anything else takes the nibble walk above. A digit above 9 is
    // the one that carries when 6 is added to it.
    static constexpr uint32_t kSixes = M8 ? 0x66 : 0x6666;
    static constexpr uint32_t kNibbleCarries = M8 ? 0x110 : 0x11110;
    static constexpr int kTopBit = M8 ? 7 : 15;

    static CPU_INLINE bool has_non_decimal_digit(uint32_t x) {
        return (((x + kSixes) ^ x ^ kSixes) & kNibbleCarries) != 0;
    }

    // 6 off each nibble whose carry bit (of the four at kNibbleCarries, one
    // above it) is set in `nibbles`.
    static CPU_INLINE uint32_t take_sixes(uint32_t sum, uint32_t nibbles) {
        return sum - ((nibbles >> 2) | (nibbles >> 3));
    }

    // Each nibble is biased by 6 first, so the binary sum carries out of it
    // exactly when the decimal sum does; a nibble that did not carry takes
    // its 6 back. The top nibble's sum before its adjustment, which decides
    // V, is the biased one less 6.
    static CPU_INLINE void adc_decimal(Cpu65816* c, uint16_t operand) {
        const uint32_t a = M8 ? (c->acc & 0xFF) : c->acc;
        const uint32_t v = M8 ? (operand & 0xFF) : operand;
        if (__builtin_expect(has_non_decimal_digit(a) || has_non_decimal_digit(v), 0)) {
            adc_nibbles(c, operand);
            return;
        }
        const uint32_t biased = a + kSixes;
        const uint32_t sum = biased + v + c->carry;
        const uint32_t kept = ~(sum ^ biased ^ v) & kNibbleCarries;
        const uint32_t top_unadjusted = sum - (uint32_t(6) << (kTopBit - 3));
        c->overflow = ((~(a ^ v) & (a ^ top_unadjusted)) >> kTopBit) & 1;
        c->carry = (sum >> (kTopBit + 1)) & 1;
        set_a(c, static_cast<uint16_t>(take_sixes(sum, kept)));
    }

    // The complement's sum carries out of a nibble exactly when the decimal
    // difference does not borrow; a nibble that borrowed takes 6 off. V is
    // the binary one.
    static CPU_INLINE void sbc_decimal(Cpu65816* c, uint16_t operand) {
        const uint32_t a = M8 ? (c->acc & 0xFF) : c->acc;
        const uint32_t v = M8 ? (operand & 0xFF) : operand;
        if (__builtin_expect(has_non_decimal_digit(a) || has_non_decimal_digit(v), 0)) {
            sbc_nibbles(c, operand);
            return;
        }
        const uint32_t complement = ~v & (M8 ? 0xFF : 0xFFFF);
        const uint32_t sum = a + complement + c->carry;
        const uint32_t borrowed = ~(sum ^ a ^ complement) & kNibbleCarries;
        c->overflow = ((~(a ^ complement) & (a ^ sum)) >> kTopBit) & 1;
        c->carry = (sum >> (kTopBit + 1)) & 1;
        set_a(c, static_cast<uint16_t>(take_sixes(sum, borrowed)));
    }

    // Bodies that do not know D call the decimal rules out of line (the
    // step's accesses are published before the call, so that nothing of the
    // step has to live across it); the decimal bodies have them inline.
    static __attribute__((noinline)) void op_adc_decimal(Cpu65816* c, uint16_t v) { adc_decimal(c, v); }
    static __attribute__((noinline)) void op_sbc_decimal(Cpu65816* c, uint16_t v) { sbc_decimal(c, v); }

    static CPU_INLINE void op_adc(Step& s, uint16_t v) {
        Cpu65816* c = s.c;
        if (s.decimal) {
            adc_decimal(c, v);
            return;
        }
        if (c->decimal) {
            publish(s);
            op_adc_decimal(c, v);
            return;
        }
        if (M8) {
            uint32_t a = c->acc & 0xFF;
            uint32_t r = a + (v & 0xFF) + c->carry;
            c->overflow = ((~(a ^ v) & (a ^ r)) >> 7) & 1;
            c->carry = r > 0xFF;
            set_a(c, static_cast<uint16_t>(r));
        } else {
            uint32_t a = c->acc;
            uint32_t r = a + v + c->carry;
            c->overflow = ((~(a ^ v) & (a ^ r)) >> 15) & 1;
            c->carry = r > 0xFFFF;
            set_a(c, static_cast<uint16_t>(r));
        }
    }

    static CPU_INLINE void op_sbc(Step& s, uint16_t operand) {
        Cpu65816* c = s.c;
        if (s.decimal) {
            sbc_decimal(c, operand);
            return;
        }
        if (c->decimal) {
            publish(s);
            op_sbc_decimal(c, operand);
            return;
        }
        if (M8) {
            uint32_t a = c->acc & 0xFF;
            uint32_t v = ~operand & 0xFF;
            uint32_t r = a + v + c->carry;
            c->overflow = ((~(a ^ v) & (a ^ r)) >> 7) & 1;
            c->carry = r > 0xFF;
            set_a(c, static_cast<uint16_t>(r));
        } else {
            uint32_t a = c->acc;
            uint32_t v = ~operand & 0xFFFF;
            uint32_t r = a + v + c->carry;
            c->overflow = ((~(a ^ v) & (a ^ r)) >> 15) & 1;
            c->carry = r > 0xFFFF;
            set_a(c, static_cast<uint16_t>(r));
        }
    }

    template <bool Narrow>
    static CPU_INLINE void compare(Step& s, uint16_t reg, uint16_t v) {
        if (Narrow) {
            int r = (reg & 0xFF) - (v & 0xFF);
            s.c->carry = r >= 0;
            set_nz8(s, static_cast<uint32_t>(r));
        } else {
            int r = reg - v;
            s.c->carry = r >= 0;
            set_nz16(s, static_cast<uint32_t>(r));
        }
    }

    static CPU_INLINE void op_cmp(Step& s, uint16_t v) { compare<M8>(s, s.c->acc, v); }
    static CPU_INLINE void op_cpx(Step& s, uint16_t v) { compare<X8>(s, s.c->index_x, v); }
    static CPU_INLINE void op_cpy(Step& s, uint16_t v) { compare<X8>(s, s.c->index_y, v); }

    static CPU_INLINE void op_bit(Step& s, uint16_t v) {
        Cpu65816* c = s.c;
        if (M8) {
            c->negative = (v >> 7) & 1;
            c->overflow = (v >> 6) & 1;
            c->zero = ((c->acc & v) & 0xFF) == 0;
        } else {
            c->negative = (v >> 15) & 1;
            c->overflow = (v >> 14) & 1;
            c->zero = (c->acc & v) == 0;
        }
    }

    static CPU_INLINE void op_bit_immediate(Step& s, uint16_t v) {
        s.c->zero = (M8 ? ((s.c->acc & v) & 0xFF) : (s.c->acc & v)) == 0;
    }

    static CPU_INLINE void set_index(Step& s, uint16_t& reg, uint16_t v) {
        if (X8) {
            reg = v & 0xFF;
            set_nz8(s, v);
        } else {
            reg = v;
            set_nz16(s, v);
        }
    }
    static CPU_INLINE void set_x(Step& s, uint16_t v) { set_index(s, s.c->index_x, v); }
    static CPU_INLINE void set_y(Step& s, uint16_t v) { set_index(s, s.c->index_y, v); }

    // ---- read-modify-write ---------------------------------------------------

    template <Rmw K, bool Narrow>
    static CPU_INLINE uint16_t rmw_apply(Cpu65816* c, uint16_t v) {
        const uint32_t sign = Narrow ? 0x80 : 0x8000;
        const uint32_t mask = Narrow ? 0xFF : 0xFFFF;
        uint32_t r = v;
        switch (K) {
            case Rmw::Asl:
                c->carry = (v & sign) != 0;
                r = (uint32_t(v) << 1) & mask;
                break;
            case Rmw::Lsr:
                c->carry = v & 1;
                r = v >> 1;
                break;
            case Rmw::Rol:
                r = ((uint32_t(v) << 1) | c->carry) & mask;
                c->carry = (v & sign) != 0;
                break;
            case Rmw::Ror:
                r = (v >> 1) | (c->carry ? sign : 0);
                c->carry = v & 1;
                break;
            case Rmw::Inc:
                r = (v + 1u) & mask;
                break;
            case Rmw::Dec:
                r = (v - 1u) & mask;
                break;
            case Rmw::Tsb:
                c->zero = ((c->acc & v) & mask) == 0;
                return static_cast<uint16_t>((v | c->acc) & mask);
            case Rmw::Trb:
                c->zero = ((c->acc & v) & mask) == 0;
                return static_cast<uint16_t>(v & ~c->acc & mask);
        }
        c->zero = r == 0;
        c->negative = (r & sign) != 0;
        return static_cast<uint16_t>(r);
    }

    template <Rmw K>
    static CPU_INLINE void rmw_memory(Step& s, Operand op) {
        if (M8) {
            uint8_t v = bus_read(s, op.low);
            bus_write(s, op.low, static_cast<uint8_t>(rmw_apply<K, true>(s.c, v)));
            return;
        }
        s.cycles += 2;
        uint32_t high = operand_high(op);
        uint16_t v = bus_read_word(s, op.low, high);
        bus_write_word(s, op.low, high, rmw_apply<K, false>(s.c, v), 1);
    }

    template <Rmw K>
    static CPU_INLINE void rmw_accumulator(Step& s) {
        Cpu65816* c = s.c;
        if (M8) {
            uint16_t r = rmw_apply<K, true>(c, c->acc & 0xFF);
            c->acc = static_cast<uint16_t>((c->acc & 0xFF00) | r);
        } else {
            c->acc = rmw_apply<K, false>(c, c->acc);
        }
    }

    // One byte of a block move; the instruction repeats itself until A runs
    // out.
    static CPU_INLINE void block_move(Step& s, int step) {
        Cpu65816* c = s.c;
        uint8_t destination = fetch8(s);
        uint8_t source = fetch8(s);
        c->data_bank = destination;
        uint8_t v = bus_read(s, (uint32_t(source) << 16) | c->index_x);
        bus_write(s, (uint32_t(destination) << 16) | c->index_y, v);
        c->index_x = static_cast<uint16_t>(c->index_x + step);
        c->index_y = static_cast<uint16_t>(c->index_y + step);
        if (X8) {
            c->index_x &= 0xFF;
            c->index_y &= 0xFF;
        }
        uint16_t before = c->acc;
        c->acc = static_cast<uint16_t>(before - 1);
        if (before != 0) c->pc = static_cast<uint16_t>(c->pc - 3);
    }

    template <bool Narrow>
    static CPU_INLINE void push_at(Step& s, uint16_t v) {
        if (Narrow) {
            push8(s, static_cast<uint8_t>(v));
        } else {
            s.cycles++;
            push16(s, v);
        }
    }

    template <bool Narrow>
    static CPU_INLINE uint16_t pull_at(Step& s) {
        if (Narrow) return pull8(s);
        s.cycles++;
        return pull16(s);
    }

    static CPU_INLINE void push_m(Step& s, uint16_t v) { push_at<M8>(s, v); }
    static CPU_INLINE void push_x(Step& s, uint16_t v) { push_at<X8>(s, v); }
    static CPU_INLINE uint16_t pull_m(Step& s) { return pull_at<M8>(s); }
    static CPU_INLINE uint16_t pull_x(Step& s) { return pull_at<X8>(s); }

    template <int Op>
    static CPU_INLINE void execute(Step& s) {
        Cpu65816* c = s.c;
        (void)c;
        // ORA
        if constexpr (Op == 0x01) {
            op_ora(s, read_m(s, am_dp_indirect_x(s)));
        } else if constexpr (Op == 0x03) {
            op_ora(s, read_m(s, am_sr(s)));
        } else if constexpr (Op == 0x05) {
            op_ora(s, read_m(s, am_dp(s)));
        } else if constexpr (Op == 0x07) {
            op_ora(s, read_m(s, am_dp_long(s)));
        } else if constexpr (Op == 0x09) {
            op_ora(s, immediate_m(s));
        } else if constexpr (Op == 0x0D) {
            op_ora(s, read_m(s, am_abs(s)));
        } else if constexpr (Op == 0x0F) {
            op_ora(s, read_m(s, am_long(s)));
        } else if constexpr (Op == 0x11) {
            op_ora(s, read_m(s, am_dp_indirect_y(s, true)));
        } else if constexpr (Op == 0x12) {
            op_ora(s, read_m(s, am_dp_indirect(s)));
        } else if constexpr (Op == 0x13) {
            op_ora(s, read_m(s, am_sr_indirect_y(s)));
        } else if constexpr (Op == 0x15) {
            op_ora(s, read_m(s, am_dpx(s)));
        } else if constexpr (Op == 0x17) {
            op_ora(s, read_m(s, am_dp_long_y(s)));
        } else if constexpr (Op == 0x19) {
            op_ora(s, read_m(s, am_absy(s, true)));
        } else if constexpr (Op == 0x1D) {
            op_ora(s, read_m(s, am_absx(s, true)));
        } else if constexpr (Op == 0x1F) {
            op_ora(s, read_m(s, am_longx(s)));
        // AND
        } else if constexpr (Op == 0x21) {
            op_and(s, read_m(s, am_dp_indirect_x(s)));
        } else if constexpr (Op == 0x23) {
            op_and(s, read_m(s, am_sr(s)));
        } else if constexpr (Op == 0x25) {
            op_and(s, read_m(s, am_dp(s)));
        } else if constexpr (Op == 0x27) {
            op_and(s, read_m(s, am_dp_long(s)));
        } else if constexpr (Op == 0x29) {
            op_and(s, immediate_m(s));
        } else if constexpr (Op == 0x2D) {
            op_and(s, read_m(s, am_abs(s)));
        } else if constexpr (Op == 0x2F) {
            op_and(s, read_m(s, am_long(s)));
        } else if constexpr (Op == 0x31) {
            op_and(s, read_m(s, am_dp_indirect_y(s, true)));
        } else if constexpr (Op == 0x32) {
            op_and(s, read_m(s, am_dp_indirect(s)));
        } else if constexpr (Op == 0x33) {
            op_and(s, read_m(s, am_sr_indirect_y(s)));
        } else if constexpr (Op == 0x35) {
            op_and(s, read_m(s, am_dpx(s)));
        } else if constexpr (Op == 0x37) {
            op_and(s, read_m(s, am_dp_long_y(s)));
        } else if constexpr (Op == 0x39) {
            op_and(s, read_m(s, am_absy(s, true)));
        } else if constexpr (Op == 0x3D) {
            op_and(s, read_m(s, am_absx(s, true)));
        } else if constexpr (Op == 0x3F) {
            op_and(s, read_m(s, am_longx(s)));
        // EOR
        } else if constexpr (Op == 0x41) {
            op_eor(s, read_m(s, am_dp_indirect_x(s)));
        } else if constexpr (Op == 0x43) {
            op_eor(s, read_m(s, am_sr(s)));
        } else if constexpr (Op == 0x45) {
            op_eor(s, read_m(s, am_dp(s)));
        } else if constexpr (Op == 0x47) {
            op_eor(s, read_m(s, am_dp_long(s)));
        } else if constexpr (Op == 0x49) {
            op_eor(s, immediate_m(s));
        } else if constexpr (Op == 0x4D) {
            op_eor(s, read_m(s, am_abs(s)));
        } else if constexpr (Op == 0x4F) {
            op_eor(s, read_m(s, am_long(s)));
        } else if constexpr (Op == 0x51) {
            op_eor(s, read_m(s, am_dp_indirect_y(s, true)));
        } else if constexpr (Op == 0x52) {
            op_eor(s, read_m(s, am_dp_indirect(s)));
        } else if constexpr (Op == 0x53) {
            op_eor(s, read_m(s, am_sr_indirect_y(s)));
        } else if constexpr (Op == 0x55) {
            op_eor(s, read_m(s, am_dpx(s)));
        } else if constexpr (Op == 0x57) {
            op_eor(s, read_m(s, am_dp_long_y(s)));
        } else if constexpr (Op == 0x59) {
            op_eor(s, read_m(s, am_absy(s, true)));
        } else if constexpr (Op == 0x5D) {
            op_eor(s, read_m(s, am_absx(s, true)));
        } else if constexpr (Op == 0x5F) {
            op_eor(s, read_m(s, am_longx(s)));
        // ADC
        } else if constexpr (Op == 0x61) {
            op_adc(s, read_m(s, am_dp_indirect_x(s)));
        } else if constexpr (Op == 0x63) {
            op_adc(s, read_m(s, am_sr(s)));
        } else if constexpr (Op == 0x65) {
            op_adc(s, read_m(s, am_dp(s)));
        } else if constexpr (Op == 0x67) {
            op_adc(s, read_m(s, am_dp_long(s)));
        } else if constexpr (Op == 0x69) {
            op_adc(s, immediate_m(s));
        } else if constexpr (Op == 0x6D) {
            op_adc(s, read_m(s, am_abs(s)));
        } else if constexpr (Op == 0x6F) {
            op_adc(s, read_m(s, am_long(s)));
        } else if constexpr (Op == 0x71) {
            op_adc(s, read_m(s, am_dp_indirect_y(s, true)));
        } else if constexpr (Op == 0x72) {
            op_adc(s, read_m(s, am_dp_indirect(s)));
        } else if constexpr (Op == 0x73) {
            op_adc(s, read_m(s, am_sr_indirect_y(s)));
        } else if constexpr (Op == 0x75) {
            op_adc(s, read_m(s, am_dpx(s)));
        } else if constexpr (Op == 0x77) {
            op_adc(s, read_m(s, am_dp_long_y(s)));
        } else if constexpr (Op == 0x79) {
            op_adc(s, read_m(s, am_absy(s, true)));
        } else if constexpr (Op == 0x7D) {
            op_adc(s, read_m(s, am_absx(s, true)));
        } else if constexpr (Op == 0x7F) {
            op_adc(s, read_m(s, am_longx(s)));
        // STA
        } else if constexpr (Op == 0x81) {
            write_m(s, am_dp_indirect_x(s), c->acc);
        } else if constexpr (Op == 0x83) {
            write_m(s, am_sr(s), c->acc);
        } else if constexpr (Op == 0x85) {
            write_m(s, am_dp(s), c->acc);
        } else if constexpr (Op == 0x87) {
            write_m(s, am_dp_long(s), c->acc);
        } else if constexpr (Op == 0x8D) {
            write_m(s, am_abs(s), c->acc);
        } else if constexpr (Op == 0x8F) {
            write_m(s, am_long(s), c->acc);
        } else if constexpr (Op == 0x91) {
            write_m(s, am_dp_indirect_y(s, false), c->acc);
        } else if constexpr (Op == 0x92) {
            write_m(s, am_dp_indirect(s), c->acc);
        } else if constexpr (Op == 0x93) {
            write_m(s, am_sr_indirect_y(s), c->acc);
        } else if constexpr (Op == 0x95) {
            write_m(s, am_dpx(s), c->acc);
        } else if constexpr (Op == 0x97) {
            write_m(s, am_dp_long_y(s), c->acc);
        } else if constexpr (Op == 0x99) {
            write_m(s, am_absy(s, false), c->acc);
        } else if constexpr (Op == 0x9D) {
            write_m(s, am_absx(s, false), c->acc);
        } else if constexpr (Op == 0x9F) {
            write_m(s, am_longx(s), c->acc);
        // LDA
        } else if constexpr (Op == 0xA1) {
            op_lda(s, read_m(s, am_dp_indirect_x(s)));
        } else if constexpr (Op == 0xA3) {
            op_lda(s, read_m(s, am_sr(s)));
        } else if constexpr (Op == 0xA5) {
            op_lda(s, read_m(s, am_dp(s)));
        } else if constexpr (Op == 0xA7) {
            op_lda(s, read_m(s, am_dp_long(s)));
        } else if constexpr (Op == 0xA9) {
            op_lda(s, immediate_m(s));
        } else if constexpr (Op == 0xAD) {
            op_lda(s, read_m(s, am_abs(s)));
        } else if constexpr (Op == 0xAF) {
            op_lda(s, read_m(s, am_long(s)));
        } else if constexpr (Op == 0xB1) {
            op_lda(s, read_m(s, am_dp_indirect_y(s, true)));
        } else if constexpr (Op == 0xB2) {
            op_lda(s, read_m(s, am_dp_indirect(s)));
        } else if constexpr (Op == 0xB3) {
            op_lda(s, read_m(s, am_sr_indirect_y(s)));
        } else if constexpr (Op == 0xB5) {
            op_lda(s, read_m(s, am_dpx(s)));
        } else if constexpr (Op == 0xB7) {
            op_lda(s, read_m(s, am_dp_long_y(s)));
        } else if constexpr (Op == 0xB9) {
            op_lda(s, read_m(s, am_absy(s, true)));
        } else if constexpr (Op == 0xBD) {
            op_lda(s, read_m(s, am_absx(s, true)));
        } else if constexpr (Op == 0xBF) {
            op_lda(s, read_m(s, am_longx(s)));
        // CMP
        } else if constexpr (Op == 0xC1) {
            op_cmp(s, read_m(s, am_dp_indirect_x(s)));
        } else if constexpr (Op == 0xC3) {
            op_cmp(s, read_m(s, am_sr(s)));
        } else if constexpr (Op == 0xC5) {
            op_cmp(s, read_m(s, am_dp(s)));
        } else if constexpr (Op == 0xC7) {
            op_cmp(s, read_m(s, am_dp_long(s)));
        } else if constexpr (Op == 0xC9) {
            op_cmp(s, immediate_m(s));
        } else if constexpr (Op == 0xCD) {
            op_cmp(s, read_m(s, am_abs(s)));
        } else if constexpr (Op == 0xCF) {
            op_cmp(s, read_m(s, am_long(s)));
        } else if constexpr (Op == 0xD1) {
            op_cmp(s, read_m(s, am_dp_indirect_y(s, true)));
        } else if constexpr (Op == 0xD2) {
            op_cmp(s, read_m(s, am_dp_indirect(s)));
        } else if constexpr (Op == 0xD3) {
            op_cmp(s, read_m(s, am_sr_indirect_y(s)));
        } else if constexpr (Op == 0xD5) {
            op_cmp(s, read_m(s, am_dpx(s)));
        } else if constexpr (Op == 0xD7) {
            op_cmp(s, read_m(s, am_dp_long_y(s)));
        } else if constexpr (Op == 0xD9) {
            op_cmp(s, read_m(s, am_absy(s, true)));
        } else if constexpr (Op == 0xDD) {
            op_cmp(s, read_m(s, am_absx(s, true)));
        } else if constexpr (Op == 0xDF) {
            op_cmp(s, read_m(s, am_longx(s)));
        // SBC
        } else if constexpr (Op == 0xE1) {
            op_sbc(s, read_m(s, am_dp_indirect_x(s)));
        } else if constexpr (Op == 0xE3) {
            op_sbc(s, read_m(s, am_sr(s)));
        } else if constexpr (Op == 0xE5) {
            op_sbc(s, read_m(s, am_dp(s)));
        } else if constexpr (Op == 0xE7) {
            op_sbc(s, read_m(s, am_dp_long(s)));
        } else if constexpr (Op == 0xE9) {
            op_sbc(s, immediate_m(s));
        } else if constexpr (Op == 0xED) {
            op_sbc(s, read_m(s, am_abs(s)));
        } else if constexpr (Op == 0xEF) {
            op_sbc(s, read_m(s, am_long(s)));
        } else if constexpr (Op == 0xF1) {
            op_sbc(s, read_m(s, am_dp_indirect_y(s, true)));
        } else if constexpr (Op == 0xF2) {
            op_sbc(s, read_m(s, am_dp_indirect(s)));
        } else if constexpr (Op == 0xF3) {
            op_sbc(s, read_m(s, am_sr_indirect_y(s)));
        } else if constexpr (Op == 0xF5) {
            op_sbc(s, read_m(s, am_dpx(s)));
        } else if constexpr (Op == 0xF7) {
            op_sbc(s, read_m(s, am_dp_long_y(s)));
        } else if constexpr (Op == 0xF9) {
            op_sbc(s, read_m(s, am_absy(s, true)));
        } else if constexpr (Op == 0xFD) {
            op_sbc(s, read_m(s, am_absx(s, true)));
        } else if constexpr (Op == 0xFF) {
            op_sbc(s, read_m(s, am_longx(s)));
        // Read-modify-write
        } else if constexpr (Op == 0x06) {
            rmw_memory<Rmw::Asl>(s, am_dp(s));
        } else if constexpr (Op == 0x0A) {
            rmw_accumulator<Rmw::Asl>(s);
        } else if constexpr (Op == 0x0E) {
            rmw_memory<Rmw::Asl>(s, am_abs(s));
        } else if constexpr (Op == 0x16) {
            rmw_memory<Rmw::Asl>(s, am_dpx(s));
        } else if constexpr (Op == 0x1E) {
            rmw_memory<Rmw::Asl>(s, am_absx(s, false));
        } else if constexpr (Op == 0x26) {
            rmw_memory<Rmw::Rol>(s, am_dp(s));
        } else if constexpr (Op == 0x2A) {
            rmw_accumulator<Rmw::Rol>(s);
        } else if constexpr (Op == 0x2E) {
            rmw_memory<Rmw::Rol>(s, am_abs(s));
        } else if constexpr (Op == 0x36) {
            rmw_memory<Rmw::Rol>(s, am_dpx(s));
        } else if constexpr (Op == 0x3E) {
            rmw_memory<Rmw::Rol>(s, am_absx(s, false));
        } else if constexpr (Op == 0x46) {
            rmw_memory<Rmw::Lsr>(s, am_dp(s));
        } else if constexpr (Op == 0x4A) {
            rmw_accumulator<Rmw::Lsr>(s);
        } else if constexpr (Op == 0x4E) {
            rmw_memory<Rmw::Lsr>(s, am_abs(s));
        } else if constexpr (Op == 0x56) {
            rmw_memory<Rmw::Lsr>(s, am_dpx(s));
        } else if constexpr (Op == 0x5E) {
            rmw_memory<Rmw::Lsr>(s, am_absx(s, false));
        } else if constexpr (Op == 0x66) {
            rmw_memory<Rmw::Ror>(s, am_dp(s));
        } else if constexpr (Op == 0x6A) {
            rmw_accumulator<Rmw::Ror>(s);
        } else if constexpr (Op == 0x6E) {
            rmw_memory<Rmw::Ror>(s, am_abs(s));
        } else if constexpr (Op == 0x76) {
            rmw_memory<Rmw::Ror>(s, am_dpx(s));
        } else if constexpr (Op == 0x7E) {
            rmw_memory<Rmw::Ror>(s, am_absx(s, false));
        } else if constexpr (Op == 0xC6) {
            rmw_memory<Rmw::Dec>(s, am_dp(s));
        } else if constexpr (Op == 0x3A) {
            rmw_accumulator<Rmw::Dec>(s);
        } else if constexpr (Op == 0xCE) {
            rmw_memory<Rmw::Dec>(s, am_abs(s));
        } else if constexpr (Op == 0xD6) {
            rmw_memory<Rmw::Dec>(s, am_dpx(s));
        } else if constexpr (Op == 0xDE) {
            rmw_memory<Rmw::Dec>(s, am_absx(s, false));
        } else if constexpr (Op == 0xE6) {
            rmw_memory<Rmw::Inc>(s, am_dp(s));
        } else if constexpr (Op == 0x1A) {
            rmw_accumulator<Rmw::Inc>(s);
        } else if constexpr (Op == 0xEE) {
            rmw_memory<Rmw::Inc>(s, am_abs(s));
        } else if constexpr (Op == 0xF6) {
            rmw_memory<Rmw::Inc>(s, am_dpx(s));
        } else if constexpr (Op == 0xFE) {
            rmw_memory<Rmw::Inc>(s, am_absx(s, false));
        } else if constexpr (Op == 0x04) {
            rmw_memory<Rmw::Tsb>(s, am_dp(s));
        } else if constexpr (Op == 0x0C) {
            rmw_memory<Rmw::Tsb>(s, am_abs(s));
        } else if constexpr (Op == 0x14) {
            rmw_memory<Rmw::Trb>(s, am_dp(s));
        } else if constexpr (Op == 0x1C) {
            rmw_memory<Rmw::Trb>(s, am_abs(s));
        // BIT
        } else if constexpr (Op == 0x24) {
            op_bit(s, read_m(s, am_dp(s)));
        } else if constexpr (Op == 0x2C) {
            op_bit(s, read_m(s, am_abs(s)));
        } else if constexpr (Op == 0x34) {
            op_bit(s, read_m(s, am_dpx(s)));
        } else if constexpr (Op == 0x3C) {
            op_bit(s, read_m(s, am_absx(s, true)));
        } else if constexpr (Op == 0x89) {
            op_bit_immediate(s, immediate_m(s));
        // STZ
        } else if constexpr (Op == 0x64) {
            write_m(s, am_dp(s), 0);
        } else if constexpr (Op == 0x74) {
            write_m(s, am_dpx(s), 0);
        } else if constexpr (Op == 0x9C) {
            write_m(s, am_abs(s), 0);
        } else if constexpr (Op == 0x9E) {
            write_m(s, am_absx(s, false), 0);
        // Index loads, stores and compares
        } else if constexpr (Op == 0xA0) {
            set_y(s, immediate_x(s));
        } else if constexpr (Op == 0xA4) {
            set_y(s, read_x(s, am_dp(s)));
        } else if constexpr (Op == 0xAC) {
            set_y(s, read_x(s, am_abs(s)));
        } else if constexpr (Op == 0xB4) {
            set_y(s, read_x(s, am_dpx(s)));
        } else if constexpr (Op == 0xBC) {
            set_y(s, read_x(s, am_absx(s, true)));
        } else if constexpr (Op == 0xA2) {
            set_x(s, immediate_x(s));
        } else if constexpr (Op == 0xA6) {
            set_x(s, read_x(s, am_dp(s)));
        } else if constexpr (Op == 0xAE) {
            set_x(s, read_x(s, am_abs(s)));
        } else if constexpr (Op == 0xB6) {
            set_x(s, read_x(s, am_dpy(s)));
        } else if constexpr (Op == 0xBE) {
            set_x(s, read_x(s, am_absy(s, true)));
        } else if constexpr (Op == 0x84) {
            write_x(s, am_dp(s), c->index_y);
        } else if constexpr (Op == 0x8C) {
            write_x(s, am_abs(s), c->index_y);
        } else if constexpr (Op == 0x94) {
            write_x(s, am_dpx(s), c->index_y);
        } else if constexpr (Op == 0x86) {
            write_x(s, am_dp(s), c->index_x);
        } else if constexpr (Op == 0x8E) {
            write_x(s, am_abs(s), c->index_x);
        } else if constexpr (Op == 0x96) {
            write_x(s, am_dpy(s), c->index_x);
        } else if constexpr (Op == 0xC0) {
            op_cpy(s, immediate_x(s));
        } else if constexpr (Op == 0xC4) {
            op_cpy(s, read_x(s, am_dp(s)));
        } else if constexpr (Op == 0xCC) {
            op_cpy(s, read_x(s, am_abs(s)));
        } else if constexpr (Op == 0xE0) {
            op_cpx(s, immediate_x(s));
        } else if constexpr (Op == 0xE4) {
            op_cpx(s, read_x(s, am_dp(s)));
        } else if constexpr (Op == 0xEC) {
            op_cpx(s, read_x(s, am_abs(s)));
        // Register increments and transfers
        } else if constexpr (Op == 0xE8) {
            set_x(s, static_cast<uint16_t>(c->index_x + 1));
        } else if constexpr (Op == 0xC8) {
            set_y(s, static_cast<uint16_t>(c->index_y + 1));
        } else if constexpr (Op == 0xCA) {
            set_x(s, static_cast<uint16_t>(c->index_x - 1));
        } else if constexpr (Op == 0x88) {
            set_y(s, static_cast<uint16_t>(c->index_y - 1));
        } else if constexpr (Op == 0xAA) {
            set_x(s, c->acc);
        } else if constexpr (Op == 0xA8) {
            set_y(s, c->acc);
        } else if constexpr (Op == 0x8A) {
            set_a(s, c->index_x);
        } else if constexpr (Op == 0x98) {
            set_a(s, c->index_y);
        } else if constexpr (Op == 0x9B) {
            set_y(s, c->index_x);
        } else if constexpr (Op == 0xBB) {
            set_x(s, c->index_y);
        } else if constexpr (Op == 0xBA) {
            set_x(s, c->stack);
        } else if constexpr (Op == 0x9A) {
            c->stack = c->emulation ? static_cast<uint16_t>(0x0100 | (c->index_x & 0xFF)) : c->index_x;
        } else if constexpr (Op == 0x1B) {
            c->stack = c->emulation ? static_cast<uint16_t>(0x0100 | (c->acc & 0xFF)) : c->acc;
        } else if constexpr (Op == 0x3B) {
            c->acc = c->stack;
            set_nz16(s, c->acc);
        } else if constexpr (Op == 0x5B) {
            c->direct_page = c->acc;
            set_nz16(s, c->direct_page);
        } else if constexpr (Op == 0x7B) {
            c->acc = c->direct_page;
            set_nz16(s, c->acc);
        } else if constexpr (Op == 0xEB) {
            c->acc = static_cast<uint16_t>((c->acc >> 8) | (c->acc << 8));
            set_nz8(s, c->acc);
        // Flags
        } else if constexpr (Op == 0x18) {
            c->carry = 0;
        } else if constexpr (Op == 0x38) {
            c->carry = 1;
        } else if constexpr (Op == 0x58) {
            c->irq_disable = 0;
        } else if constexpr (Op == 0x78) {
            c->irq_disable = 1;
        } else if constexpr (Op == 0xB8) {
            c->overflow = 0;
        } else if constexpr (Op == 0xD8) {
            c->decimal = 0;
        } else if constexpr (Op == 0xF8) {
            c->decimal = 1;
        } else if constexpr (Op == 0xC2) {
            change_flags<false>(s, fetch8(s));
        } else if constexpr (Op == 0xE2) {
            change_flags<true>(s, fetch8(s));
        } else if constexpr (Op == 0xFB) {
            {
            uint8_t carry = c->carry;
            c->carry = c->emulation;
            c->emulation = carry;
            apply_modes(c);
            }
        // Branches
        } else if constexpr (Op == 0x10) {
            branch(s, !c->negative);
        } else if constexpr (Op == 0x30) {
            branch(s, c->negative);
        } else if constexpr (Op == 0x50) {
            branch(s, !c->overflow);
        } else if constexpr (Op == 0x70) {
            branch(s, c->overflow);
        } else if constexpr (Op == 0x90) {
            branch(s, !c->carry);
        } else if constexpr (Op == 0xB0) {
            branch(s, c->carry);
        } else if constexpr (Op == 0xD0) {
            branch(s, !c->zero);
        } else if constexpr (Op == 0xF0) {
            branch(s, c->zero);
        } else if constexpr (Op == 0x80) {
            branch(s, true);
        } else if constexpr (Op == 0x82) {
            {
            uint16_t offset = fetch16(s);
            c->pc = static_cast<uint16_t>(c->pc + offset);
            }
        // Jumps and calls
        } else if constexpr (Op == 0x4C) {
            c->pc = fetch16(s);
        } else if constexpr (Op == 0x5C) {
            {
            uint32_t target = fetch24(s);
            c->pc = static_cast<uint16_t>(target);
            c->program_bank = static_cast<uint8_t>(target >> 16);
            }
        } else if constexpr (Op == 0x6C) {
            {
            uint16_t pointer = fetch16(s);
            c->pc = bus_read_word(s, pointer, static_cast<uint16_t>(pointer + 1));
            }
        } else if constexpr (Op == 0x7C) {
            {
            uint32_t bank = uint32_t(c->program_bank) << 16;
            uint16_t pointer = static_cast<uint16_t>(fetch16(s) + c->index_x);
            c->pc = bus_read_word(s, bank | pointer, bank | static_cast<uint16_t>(pointer + 1));
            }
        } else if constexpr (Op == 0xDC) {
            {
            uint16_t pointer = fetch16(s);
            uint16_t lo = bus_read_word(s, pointer, static_cast<uint16_t>(pointer + 1));
            c->program_bank = bus_read(s, static_cast<uint16_t>(pointer + 2));
            c->pc = lo;
            }
        } else if constexpr (Op == 0x20) {
            {
            uint16_t target = fetch16(s);
            push16(s, static_cast<uint16_t>(c->pc - 1));
            c->pc = target;
            }
        } else if constexpr (Op == 0xFC) {
            {
            uint32_t bank = uint32_t(c->program_bank) << 16;
            uint16_t pointer = static_cast<uint16_t>(fetch16(s) + c->index_x);
            push16(s, static_cast<uint16_t>(c->pc - 1));
            c->pc = bus_read_word(s, bank | pointer, bank | static_cast<uint16_t>(pointer + 1));
            }
        } else if constexpr (Op == 0x22) {
            {
            uint32_t target = fetch24(s);
            push8(s, c->program_bank);
            push16(s, static_cast<uint16_t>(c->pc - 1));
            c->pc = static_cast<uint16_t>(target);
            c->program_bank = static_cast<uint8_t>(target >> 16);
            }
        } else if constexpr (Op == 0x60) {
            c->pc = static_cast<uint16_t>(pull16(s) + 1);
        } else if constexpr (Op == 0x6B) {
            {
            uint16_t target = pull16(s);
            c->program_bank = pull8(s);
            c->pc = static_cast<uint16_t>(target + 1);
            }
        } else if constexpr (Op == 0x40) {
            op_rti(s);
        } else if constexpr (Op == 0x00) {
            op_brk(s);
        } else if constexpr (Op == 0x02) {
            op_cop(s);
        // Stack
        } else if constexpr (Op == 0x48) {
            push_m(s, c->acc);
        } else if constexpr (Op == 0x68) {
            set_a(s, pull_m(s));
        } else if constexpr (Op == 0xDA) {
            push_x(s, c->index_x);
        } else if constexpr (Op == 0xFA) {
            set_x(s, pull_x(s));
        } else if constexpr (Op == 0x5A) {
            push_x(s, c->index_y);
        } else if constexpr (Op == 0x7A) {
            set_y(s, pull_x(s));
        } else if constexpr (Op == 0x08) {
            push8(s, pack_p(c));
        } else if constexpr (Op == 0x28) {
            unpack_p(s, pull8(s));
        } else if constexpr (Op == 0x8B) {
            push8(s, c->data_bank);
        } else if constexpr (Op == 0xAB) {
            c->data_bank = pull8(s);
            set_nz8(s, c->data_bank);
        } else if constexpr (Op == 0x0B) {
            push16(s, c->direct_page);
        } else if constexpr (Op == 0x2B) {
            c->direct_page = pull16(s);
            set_nz16(s, c->direct_page);
        } else if constexpr (Op == 0x4B) {
            push8(s, c->program_bank);
        } else if constexpr (Op == 0xF4) {
            {
            uint16_t value = fetch16(s);
            if (g_pea_clears_y && value == g_pea_clears_y_operand) c->index_y = 0;
            push16(s, value);
            }
        } else if constexpr (Op == 0xD4) {
            {
            Operand p = am_dp(s);
            push16(s, read_pointer16(s, static_cast<uint16_t>(p.low)));
            }
        } else if constexpr (Op == 0x62) {
            {
            uint16_t offset = fetch16(s);
            push16(s, static_cast<uint16_t>(c->pc + offset));
            }
        // Block moves
        } else if constexpr (Op == 0x54) {
            block_move(s, 1);
        } else if constexpr (Op == 0x44) {
            block_move(s, -1);
        // Miscellaneous
        } else if constexpr (Op == 0xEA) {
        } else if constexpr (Op == 0x42) {
            fetch8(s);
        } else if constexpr (Op == 0xCB) {
            c->waiting = 1;
        } else if constexpr (Op == 0xDB) {
            c->stopped = 1;
        }
    }
};

}  // namespace

Cpu65816* cpu_create(void* memory, CpuReadFn read, CpuWriteFn write) {
    Cpu65816* cpu = new (std::nothrow) Cpu65816{};
    if (cpu == nullptr) {
        std::fprintf(stderr, "[cpu] out of memory creating a core\n");
        return nullptr;
    }
    cpu->memory = memory;
    cpu->read = read;
    cpu->write = write;
    cpu->read_word = nullptr;
    cpu->write_word = nullptr;
    cpu->brk_report = 1;
    return cpu;
}

void cpu_destroy(Cpu65816* cpu) { delete cpu; }

void cpu_reset(Cpu65816* cpu) {
    cpu->acc = 0;
    cpu->index_x = 0;
    cpu->index_y = 0;
    cpu->stack = 0x0100;
    cpu->direct_page = 0;
    cpu->program_bank = 0;
    cpu->data_bank = 0;
    cpu->carry = cpu->zero = cpu->overflow = cpu->negative = 0;
    cpu->irq_disable = 1;
    cpu->decimal = 0;
    cpu->index8 = 1;
    cpu->acc8 = 1;
    cpu->emulation = 1;
    cpu->irq_pending = 0;
    cpu->nmi_pending = 0;
    cpu->waiting = 0;
    cpu->stopped = 0;
    cpu->step_cycles = 0;
    ensure_pages(cpu);
    Step s{cpu, nullptr, 0, 0, 0, 0, 0, 0, 0, false, false, nullptr, 0, nullptr, 0, false, false, 0};
    uint8_t lo = bus_read(s, 0x00FFFC);
    uint8_t hi = bus_read(s, 0x00FFFD);
    publish(s);
    cpu->pc = static_cast<uint16_t>(lo | (hi << 8));
}

namespace {

// Requests and power states sit next to each other in the record, so one
// load tells whether the step is an ordinary instruction.
static_assert(offsetof(Cpu65816, nmi_pending) == offsetof(Cpu65816, irq_pending) + 1 &&
                  offsetof(Cpu65816, waiting) == offsetof(Cpu65816, irq_pending) + 2 &&
                  offsetof(Cpu65816, stopped) == offsetof(Cpu65816, irq_pending) + 3,
              "the request and power-state bytes must be adjacent");

CPU_INLINE bool any_request(const Cpu65816* cpu) {
    uint32_t bytes;
    std::memcpy(&bytes, &cpu->irq_pending, sizeof bytes);
    return bytes != 0;
}

// An interrupt entry: the frame and the vector, 7 cycles (8 in native mode).
__attribute__((noinline)) uint32_t enter_interrupt(Cpu65816* cpu, uint16_t vector) {
    Step s{cpu, nullptr, 0, 0, 0, 0, 0, 0, 0, false, false, nullptr, 0, nullptr, 0, false, false, 0};
    hardware_interrupt(s, vector);
    publish(s);
    cpu->step_cycles = static_cast<uint8_t>(s.cycles);
    return s.cycles;
}

// The opcodes with no operand bytes: the implied, accumulator, stack and
// transfer instructions in columns 8, A and B, and RTI and RTS. Every other
// instruction takes at most three operand bytes.
constexpr bool has_operand(int op) {
    const int column = op & 0xF;
    return !(column == 0x8 || column == 0xA || column == 0xB || op == 0x40 || op == 0x60);
}

// Instructions whose only memory access after the operand is one data
// operand at an address known from the operand and the registers alone. When
// that operand lies on a plain page (all of it, for a word), the instruction
// runs a body that reaches no callback: no path of it calls out, so it keeps
// everything in scratch registers. Otherwise the checked body runs it from
// the start; nothing was changed yet. ADC and SBC in decimal mode call their
// out-of-line helpers, so they take the checked body too.
enum class PlainMode : uint8_t { None, Binary, Dp, DpX, DpY, Sr, Abs, AbsX, AbsY, Long, LongX };
enum class PlainUse : uint8_t { Read, Write, Modify };

struct PlainForm {
    PlainMode mode;
    PlainUse use;
    bool index_width;  // the operand has the index registers' width, not M's
    bool binary;       // ADC/SBC: only outside decimal mode
};

constexpr PlainForm plain_form(int op) {
    const int group = op & 0xE0;
    const int low = op & 0x1F;
    // ORA AND EOR ADC STA LDA CMP SBC
    if ((op & 0x01) != 0) {
        PlainMode mode = PlainMode::None;
        switch (low) {
            case 0x03: mode = PlainMode::Sr; break;
            case 0x05: mode = PlainMode::Dp; break;
            case 0x0D: mode = PlainMode::Abs; break;
            case 0x0F: mode = PlainMode::Long; break;
            case 0x15: mode = PlainMode::DpX; break;
            case 0x19: mode = PlainMode::AbsY; break;
            case 0x1D: mode = PlainMode::AbsX; break;
            case 0x1F: mode = PlainMode::LongX; break;
            case 0x09: mode = (group == 0x60 || group == 0xE0) ? PlainMode::Binary : PlainMode::None; break;
            default: break;
        }
        const PlainUse use = group == 0x80 ? PlainUse::Write : PlainUse::Read;
        return {mode, use, false, group == 0x60 || group == 0xE0};
    }
    switch (op) {
        // BIT
        case 0x24: return {PlainMode::Dp, PlainUse::Read, false, false};
        case 0x2C: return {PlainMode::Abs, PlainUse::Read, false, false};
        case 0x34: return {PlainMode::DpX, PlainUse::Read, false, false};
        case 0x3C: return {PlainMode::AbsX, PlainUse::Read, false, false};
        // STZ
        case 0x64: return {PlainMode::Dp, PlainUse::Write, false, false};
        case 0x74: return {PlainMode::DpX, PlainUse::Write, false, false};
        case 0x9C: return {PlainMode::Abs, PlainUse::Write, false, false};
        case 0x9E: return {PlainMode::AbsX, PlainUse::Write, false, false};
        // LDY LDX
        case 0xA4: case 0xA6: return {PlainMode::Dp, PlainUse::Read, true, false};
        case 0xAC: case 0xAE: return {PlainMode::Abs, PlainUse::Read, true, false};
        case 0xB4: return {PlainMode::DpX, PlainUse::Read, true, false};
        case 0xBC: return {PlainMode::AbsX, PlainUse::Read, true, false};
        case 0xB6: return {PlainMode::DpY, PlainUse::Read, true, false};
        case 0xBE: return {PlainMode::AbsY, PlainUse::Read, true, false};
        // STY STX
        case 0x84: case 0x86: return {PlainMode::Dp, PlainUse::Write, true, false};
        case 0x8C: case 0x8E: return {PlainMode::Abs, PlainUse::Write, true, false};
        case 0x94: return {PlainMode::DpX, PlainUse::Write, true, false};
        case 0x96: return {PlainMode::DpY, PlainUse::Write, true, false};
        // CPY CPX
        case 0xC4: case 0xE4: return {PlainMode::Dp, PlainUse::Read, true, false};
        case 0xCC: case 0xEC: return {PlainMode::Abs, PlainUse::Read, true, false};
        // ASL ROL LSR ROR DEC INC
        case 0x06: case 0x26: case 0x46: case 0x66: case 0xC6: case 0xE6:
            return {PlainMode::Dp, PlainUse::Modify, false, false};
        case 0x0E: case 0x2E: case 0x4E: case 0x6E: case 0xCE: case 0xEE:
            return {PlainMode::Abs, PlainUse::Modify, false, false};
        case 0x16: case 0x36: case 0x56: case 0x76: case 0xD6: case 0xF6:
            return {PlainMode::DpX, PlainUse::Modify, false, false};
        case 0x1E: case 0x3E: case 0x5E: case 0x7E: case 0xDE: case 0xFE:
            return {PlainMode::AbsX, PlainUse::Modify, false, false};
        // TSB TRB
        case 0x04: case 0x14: return {PlainMode::Dp, PlainUse::Modify, false, false};
        case 0x0C: case 0x1C: return {PlainMode::Abs, PlainUse::Modify, false, false};
        default: return {PlainMode::None, PlainUse::Read, false, false};
    }
}

// The data page of a plain-form instruction whose operand lies on the
// opcode's page, or null when the checked body must run it. The addresses are
// the addressing modes' own (am_dp and its kin), taken from the same bytes.
template <bool M8, bool X8, int Op>
CPU_INLINE const CpuPage* plain_data_page(const Cpu65816* c, const uint8_t* code, uint32_t address) {
    constexpr PlainForm form = plain_form(Op);
    const uint8_t* at = code + (address & 0xFFF) + 1;
    const uint32_t bank = uint32_t(c->data_bank) << 16;
    uint32_t low = 0;
    if constexpr (form.mode == PlainMode::Dp) {
        low = static_cast<uint16_t>(c->direct_page + at[0]);
    } else if constexpr (form.mode == PlainMode::DpX) {
        low = static_cast<uint16_t>(c->direct_page + at[0] + c->index_x);
    } else if constexpr (form.mode == PlainMode::DpY) {
        low = static_cast<uint16_t>(c->direct_page + at[0] + c->index_y);
    } else if constexpr (form.mode == PlainMode::Sr) {
        low = static_cast<uint16_t>(c->stack + at[0]);
    } else if constexpr (form.mode == PlainMode::Abs) {
        low = bank | operand16(at);
    } else if constexpr (form.mode == PlainMode::AbsX) {
        low = ((bank | operand16(at)) + c->index_x) & 0xFFFFFF;
    } else if constexpr (form.mode == PlainMode::AbsY) {
        low = ((bank | operand16(at)) + c->index_y) & 0xFFFFFF;
    } else if constexpr (form.mode == PlainMode::Long) {
        low = operand24(at);
    } else if constexpr (form.mode == PlainMode::LongX) {
        low = (operand24(at) + c->index_x) & 0xFFFFFF;
    }
    constexpr bool narrow = form.index_width ? X8 : M8;
    if (!narrow && (low & 0xFFF) == 0xFFF) return nullptr;  // a word across a page end
    const CpuPage* page = &c->pages[(low >> 12) & (kCpuPageCount - 1)];
    const uint8_t flags = page->flags;
    if constexpr (form.use == PlainUse::Read) {
        if ((flags & (kCpuPageRead | kCpuPageNote)) != kCpuPageRead) return nullptr;
    } else if constexpr (form.use == PlainUse::Write) {
        if ((flags & kCpuPageWrite) == 0) return nullptr;
    } else {
        if ((flags & (kCpuPageRead | kCpuPageWrite | kCpuPageNote)) != (kCpuPageRead | kCpuPageWrite))
            return nullptr;
    }
    return page;
}

template <bool M8, bool X8, int Op, bool OnPage, bool Plain, bool Decimal = false>
CPU_INLINE uint32_t run_body(Cpu65816* cpu, const uint8_t* code, uint32_t accesses, uint32_t master, uint32_t address,
                             const CpuPage* data_page) {
    Step s{cpu,
           code,
           master,
           kCycleTable[Op],
           accesses,
           master,
           0,
           address,
           static_cast<uint8_t>(Op),
           OnPage,
           Plain,
           Plain ? data_page->data : nullptr,
           Plain ? data_page->speed : 0u,
           OnPage ? code + (address & 0xFFF) + 1 : nullptr,
           OnPage ? address + 1 : 0,
           Decimal,
           true,
           static_cast<uint8_t>(Op)};
    // A body that takes its operand from the page sets PC past the opcode
    // with its first fetch (every caller of a body that does not has set it
    // already), but BRK reports PC before it fetches.
    if constexpr (OnPage && Op == 0x00) cpu->pc = static_cast<uint16_t>(address + 1);
    Widths<M8, X8>::template execute<Op>(s);
    publish_accesses(s);
    // One register for the count from here on: left alone, the compiler
    // recomputes it once for each of the three uses below, three registers
    // held across every call out.
    uint32_t cycles = s.cycles;
    if (!__builtin_constant_p(cycles)) asm("" : "+r"(cycles));
    end_step(cpu, static_cast<uint8_t>(cycles), static_cast<uint8_t>(Op));
    g_counts += CountPair{cycles, 1};
    return cycles;
}

// An instruction whose operand may leave the opcode's page, whose data is
// not on a plain page, or whose opcode came through the owner (then `code`
// is null and the fetch is already accounted for). PC is past the opcode.
template <bool M8, bool X8, int Op>
__attribute__((noinline)) uint32_t run_instruction_anywhere(Cpu65816* cpu, const uint8_t* code, uint32_t accesses,
                                                          uint32_t master, uint32_t address) {
    return run_body<M8, X8, Op, false, false>(cpu, code, accesses, master, address, nullptr);
}

// ADC or SBC in decimal mode, its operand on the opcode's page.
template <bool M8, bool X8, int Op>
__attribute__((noinline)) uint32_t run_instruction_decimal(Cpu65816* cpu, const uint8_t* code, uint32_t master,
                                                         uint32_t address) {
    return run_body<M8, X8, Op, true, false, true>(cpu, code, 1, master, address, nullptr);
}

template <bool M8, bool X8, int Op>
CPU_INLINE uint32_t run_checked(Cpu65816* cpu, const uint8_t* code, uint32_t master, uint32_t address) {
    cpu->pc = static_cast<uint16_t>(address + 1);
    return run_instruction_anywhere<M8, X8, Op>(cpu, code, 1, master, address);
}

// The bodies below call nothing (their other paths jump to the checked
// body), so they need no frame of their own; setting one up was a good part
// of the stores of those that run short of scratch registers. A stack walk
// through them takes the unwind tables, as everywhere (the crash report's
// frame-pointer walk checks every link it follows).
#if defined(__GNUC__) && !defined(__clang__)
#define CPU_NO_FRAME __attribute__((optimize("omit-frame-pointer")))
#else
#define CPU_NO_FRAME
#endif

// One instruction after its opcode fetch from `code`, a plain page (the
// fetch is one access of `master` clocks at `address`); PC still points at
// the opcode. With the whole operand on that page, the body reads it with no
// test at all.
template <bool M8, bool X8, int Op>
__attribute__((noinline)) CPU_NO_FRAME uint32_t run_instruction(Cpu65816* cpu, const CpuPage* page_of_code,
                                                                uint32_t address) {
    const uint8_t* code = page_of_code->data;
    const uint32_t master = page_of_code->speed;
    if (code == nullptr) __builtin_unreachable();
    if constexpr (!has_operand(Op)) {
        cpu->pc = static_cast<uint16_t>(address + 1);
        return run_body<M8, X8, Op, false, false>(cpu, code, 1, master, address, nullptr);
    } else {
        // Three operand bytes after the opcode stay on its page.
        if ((address & 0xFFF) > 0xFFC) return run_checked<M8, X8, Op>(cpu, code, master, address);
        constexpr PlainForm form = plain_form(Op);
        if constexpr (form.mode == PlainMode::None) {
            return run_body<M8, X8, Op, true, false>(cpu, code, 1, master, address, nullptr);
        } else {
            if (form.binary && cpu->decimal) return run_instruction_decimal<M8, X8, Op>(cpu, code, master, address);
            if constexpr (form.mode == PlainMode::Binary) {
                return run_body<M8, X8, Op, true, false>(cpu, code, 1, master, address, nullptr);
            } else {
                const CpuPage* page = plain_data_page<M8, X8, Op>(cpu, code, address);
                if (page == nullptr) return run_checked<M8, X8, Op>(cpu, code, master, address);
                return run_body<M8, X8, Op, true, true>(cpu, code, 1, master, address, page);
            }
        }
    }
}

// One compiled body per opcode and register width pair, so no body tests M
// or X and each keeps its own few registers. The dispatch splits the opcode
// range three times by compares, then jumps through a table of 32 bodies:
// the compares put the opcode's top bits into the branch history, and each of
// the eight jump sites of a width pair serves only its own 32 opcodes, which
// keeps the indirect jumps well predicted on guest loops (one table of all
// 256 is not: see the top of the file). Each site's table is indexed by the
// whole opcode, so the jump needs no subtraction; only the site's own 32
// entries are filled, and only they are ever read. `Paged`: the opcode came
// from a plain page.
using RunFn = uint32_t (*)(Cpu65816*, const CpuPage*, uint32_t);
constexpr int kTableSpan = 32;

template <bool M8, bool X8, int Low, size_t... I>
constexpr std::array<RunFn, 256> make_table(std::index_sequence<I...>) {
    std::array<RunFn, 256> table{};
    ((table[Low + I] = &run_instruction<M8, X8, Low + int(I)>), ...);
    return table;
}

template <bool M8, bool X8, int Low>
constexpr std::array<RunFn, 256> kRunTable = make_table<M8, X8, Low>(std::make_index_sequence<kTableSpan>());

template <bool Paged, bool M8, bool X8, int Low, int High>
CPU_INLINE uint32_t dispatch(uint8_t opcode, Cpu65816* cpu, const CpuPage* page, uint32_t address) {
    if constexpr (Paged && High - Low == kTableSpan) {
        return kRunTable<M8, X8, Low>[opcode](cpu, page, address);
    } else if constexpr (High - Low == 1) {
        return run_instruction_anywhere<M8, X8, Low>(cpu, nullptr, 0, 0, 0);
    } else {
        constexpr int kMiddle = (Low + High) / 2;
        if (opcode < kMiddle) return dispatch<Paged, M8, X8, Low, kMiddle>(opcode, cpu, page, address);
        return dispatch<Paged, M8, X8, kMiddle, High>(opcode, cpu, page, address);
    }
}

template <bool Paged>
CPU_INLINE uint32_t dispatch(uint8_t opcode, Cpu65816* cpu, const CpuPage* page, uint32_t address) {
    if (cpu->acc8) {
        if (cpu->index8) return dispatch<Paged, true, true, 0, 256>(opcode, cpu, page, address);
        return dispatch<Paged, true, false, 0, 256>(opcode, cpu, page, address);
    }
    if (cpu->index8) return dispatch<Paged, false, true, 0, 256>(opcode, cpu, page, address);
    return dispatch<Paged, false, false, 0, 256>(opcode, cpu, page, address);
}

// The opcode through the owner's callback or a page that wants its reads
// noted.
__attribute__((noinline)) uint32_t fetch_slow(Cpu65816* cpu, uint32_t address) {
    cpu->fetched = 0;
    Step s{cpu, nullptr, 0, 0, 0, 0, 0, 0, 0, false, false, nullptr, 0, nullptr, 0, false, false, 0};
    uint8_t opcode = bus_read(s, address);
    publish(s);
    note_opcode(cpu, opcode);
    cpu->pc = static_cast<uint16_t>(cpu->pc + 1);
    g_last_opcode_address = address;
    return dispatch<false>(opcode, cpu, nullptr, 0);
}

CPU_INLINE uint32_t fetch_and_run(Cpu65816* cpu) {
    const uint32_t address = (uint32_t(cpu->program_bank) << 16) | cpu->pc;
    const CpuPage* page = &cpu->pages[address >> 12];
    if (__builtin_expect((page->flags & (kCpuPageRead | kCpuPageNote)) != kCpuPageRead, 0))
        return fetch_slow(cpu, address);
    const uint8_t* code = page->data;
    const uint8_t opcode = code[address & 0xFFF];
    g_last_opcode_address = address;
    return dispatch<true>(opcode, cpu, page, address);
}

// A step with a request or a power state pending.
__attribute__((noinline)) uint32_t run_requested(Cpu65816* cpu) {
    cpu->fetched = 0;
    cpu->step_cycles = 0;
    if (cpu->stopped) return 1;
    if (cpu->waiting) {
        // An IRQ wakes the core even with I set; it then just resumes.
        if (!cpu->nmi_pending && !cpu->irq_pending) return 1;
        cpu->waiting = 0;
    }
    if (cpu->nmi_pending) {
        cpu->nmi_pending = 0;
        return enter_interrupt(cpu, kVectorNmi);
    }
    if (cpu->irq_pending && !cpu->irq_disable) {
        cpu->irq_pending = 0;
        return enter_interrupt(cpu, kVectorIrq);
    }
    return fetch_and_run(cpu);
}

}  // namespace

uint32_t cpu_run_opcode(Cpu65816* cpu) {
    ensure_pages(cpu);
    if (__builtin_expect(any_request(cpu), 0)) return run_requested(cpu);
    return fetch_and_run(cpu);
}

namespace {

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Both records start with the same 23 bytes: six words, two banks and nine
// flags.
template <typename R>
void pack_registers(const R& r, uint8_t* out) {
    put16(out + 0, r.acc);
    put16(out + 2, r.index_x);
    put16(out + 4, r.index_y);
    put16(out + 6, r.stack);
    put16(out + 8, r.pc);
    put16(out + 10, r.direct_page);
    out[12] = r.program_bank;
    out[13] = r.data_bank;
    out[14] = r.carry;
    out[15] = r.zero;
    out[16] = r.overflow;
    out[17] = r.negative;
    out[18] = r.irq_disable;
    out[19] = r.decimal;
    out[20] = r.index8;
    out[21] = r.acc8;
    out[22] = r.emulation;
}

template <typename R>
void unpack_registers(R& r, const uint8_t* in) {
    r.acc = get16(in + 0);
    r.index_x = get16(in + 2);
    r.index_y = get16(in + 4);
    r.stack = get16(in + 6);
    r.pc = get16(in + 8);
    r.direct_page = get16(in + 10);
    r.program_bank = in[12];
    r.data_bank = in[13];
    // A state image comes from outside: flags are one bit each whatever the
    // byte holds.
    r.carry = in[14] != 0;
    r.zero = in[15] != 0;
    r.overflow = in[16] != 0;
    r.negative = in[17] != 0;
    r.irq_disable = in[18] != 0;
    r.decimal = in[19] != 0;
    r.index8 = in[20] != 0;
    r.acc8 = in[21] != 0;
    r.emulation = in[22] != 0;
}

}  // namespace

void cpu_serialize(Cpu65816* cpu, StateStream* stream) {
    // The block starts as the current state, so a stream that moves no
    // bytes (a skipper) loads back what was there.
    uint8_t block[kCpuStateBlockSize];
    pack_registers(*cpu, block);
    block[23] = cpu->irq_pending;
    block[24] = cpu->nmi_pending;
    block[25] = cpu->waiting;
    block[26] = cpu->stopped;
    block[27] = cpu->brk_report;
    stream->transfer(stream, block, sizeof block);
    if (!state_stream_loading(stream) || stream->failed) return;
    unpack_registers(*cpu, block);
    cpu->irq_pending = block[23] != 0;
    cpu->nmi_pending = block[24] != 0;
    cpu->waiting = block[25] != 0;
    cpu->stopped = block[26] != 0;
    cpu->brk_report = block[27] != 0;
    // The width rules hold in every state the core can reach; a damaged
    // image must not hand it 16-bit index values flagged as 8-bit.
    apply_modes(cpu);
}

void cpu_set_pea_clears_y(bool enabled, uint16_t operand) {
    g_pea_clears_y = enabled;
    g_pea_clears_y_operand = operand;
}

void cpu_set_brk_report(Cpu65816* cpu, bool on) {
    if (cpu) cpu->brk_report = on ? 1 : 0;
}

uint64_t cpu_get_instruction_count() { return g_counts[1]; }
uint64_t cpu_get_cycle_count() { return g_counts[0]; }
uint32_t cpu_get_last_opcode_address() { return g_last_opcode_address; }

uint64_t cpu_monotonic_ns() {
    // The clock's resolution is fixed for the process; a clock that is not
    // there stays not there.
    static const bool available = [] {
        timespec resolution;
        return clock_getres(CLOCK_MONOTONIC, &resolution) == 0;
    }();
    if (!available) return 0;
    timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
    return uint64_t(now.tv_sec) * 1000000000ull + uint64_t(now.tv_nsec);
}

CpuShell* cpu_shell_create() {
    CpuShell* shell = new (std::nothrow) CpuShell{};
    if (shell == nullptr) std::fprintf(stderr, "[cpu] out of memory creating the register shell\n");
    return shell;
}

void cpu_shell_destroy(CpuShell* shell) { delete shell; }

void cpu_shell_reset(CpuShell* shell) {
    uint8_t spare = shell->spare;
    *shell = CpuShell{};
    shell->stack = 0x0100;
    shell->irq_disable = 1;
    shell->index8 = 1;
    shell->acc8 = 1;
    shell->emulation = 1;
    shell->spare = spare;
}

void cpu_serialize_shell(CpuShell* shell, StateStream* stream) {
    uint8_t block[kCpuShellSize];
    pack_registers(*shell, block);
    block[23] = shell->spare;
    stream->transfer(stream, block, sizeof block);
    if (!state_stream_loading(stream) || stream->failed) return;
    unpack_registers(*shell, block);
    shell->spare = block[23];
}
