#include "console/cpu65816.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "console/state_stream.h"

// One call per guest instruction sends every opcode through the same
// dispatch. Compiled as a jump table, that is one indirect jump whose target
// changes with nearly every instruction and is mispredicted most of the time;
// compiled as a tree of compares it rides on the conditional-branch predictor
// and its long history, which follows guest loops far better.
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
uint64_t g_instruction_count = 0;
uint64_t g_cycle_count = 0;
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

// Plain pages are served here; everything else goes to the owner.
CPU_INLINE const CpuPage* page_of(const Cpu65816* c, uint32_t address, uint8_t flag) {
    const CpuPage* pages = c->pages;
    if (pages == nullptr) __builtin_unreachable();
    const CpuPage* page = &pages[(address >> 12) & (kCpuPageCount - 1)];
    return (page->flags & flag) != 0 ? page : nullptr;
}

CPU_INLINE void count_page_access(Cpu65816* c, const CpuPage* page, uint32_t address, uint8_t value) {
    c->page_accesses++;
    c->page_master += page->speed;
    *c->page_open_bus = value;
    *c->page_bus_address = address & 0xFFFFFF;
}

// The page path is folded into every access site, except under clang: with
// the sanitizers of the fuzz build it takes many minutes over the copies.
#if defined(__clang__)
#define CPU_BUS_INLINE __attribute__((noinline))
#else
#define CPU_BUS_INLINE CPU_INLINE
#endif

CPU_BUS_INLINE uint8_t bus_read(Cpu65816* c, uint32_t address) {
    if (const CpuPage* page = page_of(c, address, kCpuPageRead)) {
        uint8_t value = page->data[address & 0xFFF];
        count_page_access(c, page, address, value);
        if (page->flags & kCpuPageNote) c->note_read(c->memory, address & 0xFFFFFF, value);
        return value;
    }
    return c->read(c->memory, address);
}

CPU_BUS_INLINE void bus_write(Cpu65816* c, uint32_t address, uint8_t value) {
    if (const CpuPage* page = page_of(c, address, kCpuPageWrite)) {
        page->data[address & 0xFFF] = value;
        count_page_access(c, page, address, value);
        c->page_writes++;
        return;
    }
    c->write(c->memory, address, value);
}

CPU_INLINE uint16_t bus_read_word(Cpu65816* c, uint32_t low, uint32_t high) {
    uint16_t value;
    if (c->read_word && page_of(c, low, kCpuPageRead) == nullptr && c->read_word(c->memory, low, high, &value))
        return value;
    uint8_t lo = bus_read(c, low);
    return static_cast<uint16_t>(lo | (bus_read(c, high) << 8));
}

CPU_INLINE void bus_write_word(Cpu65816* c, uint32_t low, uint32_t high, uint16_t value, int high_first) {
    if (c->write_word && page_of(c, low, kCpuPageWrite) == nullptr &&
        c->write_word(c->memory, low, high, value, high_first))
        return;
    if (high_first) {
        bus_write(c, high, static_cast<uint8_t>(value >> 8));
        bus_write(c, low, static_cast<uint8_t>(value));
    } else {
        bus_write(c, low, static_cast<uint8_t>(value));
        bus_write(c, high, static_cast<uint8_t>(value >> 8));
    }
}

CPU_INLINE uint8_t fetch8(Cpu65816* c) {
    uint8_t v = bus_read(c, (uint32_t(c->program_bank) << 16) | c->pc);
    c->pc = static_cast<uint16_t>(c->pc + 1);
    return v;
}

CPU_INLINE uint16_t fetch16(Cpu65816* c) {
    uint8_t lo = fetch8(c);
    return static_cast<uint16_t>(lo | (fetch8(c) << 8));
}

CPU_INLINE uint32_t fetch24(Cpu65816* c) {
    uint16_t lo = fetch16(c);
    return lo | (uint32_t(fetch8(c)) << 16);
}

// Stack: a push writes at S then decrements; a pull increments then reads.
// Emulation mode folds S back into page 1 after every step.
CPU_INLINE void push8(Cpu65816* c, uint8_t v) {
    bus_write(c, c->stack, v);
    c->stack = static_cast<uint16_t>(c->stack - 1);
    if (c->emulation) c->stack = static_cast<uint16_t>(0x0100 | (c->stack & 0xFF));
}

CPU_INLINE uint8_t pull8(Cpu65816* c) {
    c->stack = static_cast<uint16_t>(c->stack + 1);
    if (c->emulation) c->stack = static_cast<uint16_t>(0x0100 | (c->stack & 0xFF));
    return bus_read(c, c->stack);
}

CPU_INLINE void push16(Cpu65816* c, uint16_t v) {
    push8(c, static_cast<uint8_t>(v >> 8));
    push8(c, static_cast<uint8_t>(v));
}

CPU_INLINE uint16_t pull16(Cpu65816* c) {
    uint8_t lo = pull8(c);
    return static_cast<uint16_t>(lo | (pull8(c) << 8));
}

CPU_INLINE uint8_t pack_p(const Cpu65816* c) {
    return static_cast<uint8_t>((c->negative << 7) | (c->overflow << 6) | (c->acc8 << 5) | (c->index8 << 4) |
                                (c->decimal << 3) | (c->irq_disable << 2) | (c->zero << 1) | c->carry);
}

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

CPU_INLINE void unpack_p(Cpu65816* c, uint8_t p) {
    c->negative = (p >> 7) & 1;
    c->overflow = (p >> 6) & 1;
    c->acc8 = (p >> 5) & 1;
    c->index8 = (p >> 4) & 1;
    c->decimal = (p >> 3) & 1;
    c->irq_disable = (p >> 2) & 1;
    c->zero = (p >> 1) & 1;
    c->carry = p & 1;
    apply_modes(c);
}

CPU_INLINE void set_nz8(Cpu65816* c, uint32_t v) {
    c->zero = (v & 0xFF) == 0;
    c->negative = (v >> 7) & 1;
}

CPU_INLINE void set_nz16(Cpu65816* c, uint32_t v) {
    c->zero = (v & 0xFFFF) == 0;
    c->negative = (v >> 15) & 1;
}

// The extra cycle of a direct-page operand when D is not page aligned.
CPU_INLINE uint16_t direct_base(Cpu65816* c) {
    if (c->direct_page & 0xFF) c->step_cycles++;
    return c->direct_page;
}

CPU_INLINE uint32_t data_bank_base(const Cpu65816* c) { return uint32_t(c->data_bank) << 16; }

// Indexing on a read: one cycle more with 16-bit index registers or when the
// index crosses a page.
CPU_INLINE void index_penalty(Cpu65816* c, uint32_t base, uint32_t address) {
    if (!c->index8 || ((base ^ address) & 0xFFFF00)) c->step_cycles++;
}

// ---- addressing modes -----------------------------------------------------

CPU_INLINE Operand am_dp(Cpu65816* c) {
    uint8_t o = fetch8(c);
    return {static_cast<uint16_t>(direct_base(c) + o), true};
}

CPU_INLINE Operand am_dpx(Cpu65816* c) {
    uint8_t o = fetch8(c);
    return {static_cast<uint16_t>(direct_base(c) + o + c->index_x), true};
}

CPU_INLINE Operand am_dpy(Cpu65816* c) {
    uint8_t o = fetch8(c);
    return {static_cast<uint16_t>(direct_base(c) + o + c->index_y), true};
}

CPU_INLINE uint16_t read_pointer16(Cpu65816* c, uint16_t at) {
    return bus_read_word(c, at, static_cast<uint16_t>(at + 1));
}

CPU_INLINE uint32_t read_pointer24(Cpu65816* c, uint16_t at) {
    uint16_t lo = bus_read_word(c, at, static_cast<uint16_t>(at + 1));
    return lo | (uint32_t(bus_read(c, static_cast<uint16_t>(at + 2))) << 16);
}

CPU_INLINE Operand am_dp_indirect(Cpu65816* c) {
    Operand p = am_dp(c);
    return {data_bank_base(c) | read_pointer16(c, static_cast<uint16_t>(p.low)), false};
}

CPU_INLINE Operand am_dp_indirect_x(Cpu65816* c) {
    Operand p = am_dpx(c);
    return {data_bank_base(c) | read_pointer16(c, static_cast<uint16_t>(p.low)), false};
}

CPU_INLINE Operand am_dp_indirect_y(Cpu65816* c, bool is_read) {
    Operand p = am_dp(c);
    uint32_t base = data_bank_base(c) | read_pointer16(c, static_cast<uint16_t>(p.low));
    uint32_t address = (base + c->index_y) & 0xFFFFFF;
    if (is_read) index_penalty(c, base, address);
    return {address, false};
}

CPU_INLINE Operand am_dp_long(Cpu65816* c) {
    Operand p = am_dp(c);
    return {read_pointer24(c, static_cast<uint16_t>(p.low)), false};
}

CPU_INLINE Operand am_dp_long_y(Cpu65816* c) {
    Operand p = am_dp(c);
    return {(read_pointer24(c, static_cast<uint16_t>(p.low)) + c->index_y) & 0xFFFFFF, false};
}

CPU_INLINE Operand am_abs(Cpu65816* c) { return {data_bank_base(c) | fetch16(c), false}; }

CPU_INLINE Operand am_absx(Cpu65816* c, bool is_read) {
    uint32_t base = data_bank_base(c) | fetch16(c);
    uint32_t address = (base + c->index_x) & 0xFFFFFF;
    if (is_read) index_penalty(c, base, address);
    return {address, false};
}

CPU_INLINE Operand am_absy(Cpu65816* c, bool is_read) {
    uint32_t base = data_bank_base(c) | fetch16(c);
    uint32_t address = (base + c->index_y) & 0xFFFFFF;
    if (is_read) index_penalty(c, base, address);
    return {address, false};
}

CPU_INLINE Operand am_long(Cpu65816* c) { return {fetch24(c), false}; }

CPU_INLINE Operand am_longx(Cpu65816* c) { return {(fetch24(c) + c->index_x) & 0xFFFFFF, false}; }

CPU_INLINE Operand am_sr(Cpu65816* c) {
    uint8_t o = fetch8(c);
    return {static_cast<uint16_t>(c->stack + o), true};
}

CPU_INLINE Operand am_sr_indirect_y(Cpu65816* c) {
    Operand p = am_sr(c);
    uint32_t base = data_bank_base(c) | read_pointer16(c, static_cast<uint16_t>(p.low));
    return {(base + c->index_y) & 0xFFFFFF, false};
}

// ---- data access at the accumulator or index width ----------------------

CPU_INLINE uint16_t read_m(Cpu65816* c, Operand op) {
    if (c->acc8) return bus_read(c, op.low);
    c->step_cycles++;
    return bus_read_word(c, op.low, operand_high(op));
}

CPU_INLINE uint16_t read_x(Cpu65816* c, Operand op) {
    if (c->index8) return bus_read(c, op.low);
    c->step_cycles++;
    return bus_read_word(c, op.low, operand_high(op));
}

CPU_INLINE void write_m(Cpu65816* c, Operand op, uint16_t v) {
    if (c->acc8) {
        bus_write(c, op.low, static_cast<uint8_t>(v));
        return;
    }
    c->step_cycles++;
    bus_write_word(c, op.low, operand_high(op), v, 0);
}

CPU_INLINE void write_x(Cpu65816* c, Operand op, uint16_t v) {
    if (c->index8) {
        bus_write(c, op.low, static_cast<uint8_t>(v));
        return;
    }
    c->step_cycles++;
    bus_write_word(c, op.low, operand_high(op), v, 0);
}

CPU_INLINE uint16_t immediate_m(Cpu65816* c) {
    if (c->acc8) return fetch8(c);
    c->step_cycles++;
    return fetch16(c);
}

CPU_INLINE uint16_t immediate_x(Cpu65816* c) {
    if (c->index8) return fetch8(c);
    c->step_cycles++;
    return fetch16(c);
}

// ---- accumulator operations ------------------------------------------------

CPU_INLINE void set_a(Cpu65816* c, uint16_t v) {
    if (c->acc8) {
        c->acc = static_cast<uint16_t>((c->acc & 0xFF00) | (v & 0xFF));
        set_nz8(c, v);
    } else {
        c->acc = v;
        set_nz16(c, v);
    }
}

CPU_INLINE void op_ora(Cpu65816* c, uint16_t v) { set_a(c, static_cast<uint16_t>(c->acc | v)); }
CPU_INLINE void op_and(Cpu65816* c, uint16_t v) { set_a(c, static_cast<uint16_t>(c->acc & v)); }
CPU_INLINE void op_eor(Cpu65816* c, uint16_t v) { set_a(c, static_cast<uint16_t>(c->acc ^ v)); }
CPU_INLINE void op_lda(Cpu65816* c, uint16_t v) { set_a(c, v); }

void op_adc_any(Cpu65816* c, uint16_t v) {
    int a = c->acc;
    int carry = c->carry;
    int r;
    if (c->acc8) {
        a &= 0xFF;
        v &= 0xFF;
        if (c->decimal) {
            r = (a & 0x0F) + (v & 0x0F) + carry;
            if (r > 0x09) r += 0x06;
            carry = r > 0x0F;
            r = (a & 0xF0) + (v & 0xF0) + (carry << 4) + (r & 0x0F);
        } else {
            r = a + v + carry;
        }
        c->overflow = ((~(a ^ v) & (a ^ r)) >> 7) & 1;
        if (c->decimal && r > 0x9F) r += 0x60;
        c->carry = r > 0xFF;
        set_a(c, static_cast<uint16_t>(r & 0xFF));
    } else {
        if (c->decimal) {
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
        } else {
            r = a + v + carry;
        }
        c->overflow = ((~(a ^ v) & (a ^ r)) >> 15) & 1;
        if (c->decimal && r > 0x9FFF) r += 0x6000;
        c->carry = r > 0xFFFF;
        set_a(c, static_cast<uint16_t>(r & 0xFFFF));
    }
}

void op_sbc_any(Cpu65816* c, uint16_t operand) {
    int a = c->acc;
    int carry = c->carry;
    int r;
    if (c->acc8) {
        a &= 0xFF;
        int v = ~operand & 0xFF;
        if (c->decimal) {
            r = (a & 0x0F) + (v & 0x0F) + carry;
            if (r <= 0x0F) r -= 0x06;
            carry = r > 0x0F;
            r = (a & 0xF0) + (v & 0xF0) + (carry << 4) + (r & 0x0F);
        } else {
            r = a + v + carry;
        }
        c->overflow = ((~(a ^ v) & (a ^ r)) >> 7) & 1;
        if (c->decimal && r <= 0xFF) r -= 0x60;
        c->carry = r > 0xFF;
        set_a(c, static_cast<uint16_t>(r & 0xFF));
    } else {
        int v = ~operand & 0xFFFF;
        if (c->decimal) {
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
        } else {
            r = a + v + carry;
        }
        c->overflow = ((~(a ^ v) & (a ^ r)) >> 15) & 1;
        if (c->decimal && r <= 0xFFFF) r -= 0x6000;
        c->carry = r > 0xFFFF;
        set_a(c, static_cast<uint16_t>(r & 0xFFFF));
    }
}

// Binary arithmetic is by far the common case; it stays in the dispatch,
// decimal mode takes the nibble walk above.
CPU_INLINE void op_adc(Cpu65816* c, uint16_t v) {
    if (c->decimal) {
        op_adc_any(c, v);
        return;
    }
    if (c->acc8) {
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

CPU_INLINE void op_sbc(Cpu65816* c, uint16_t operand) {
    if (c->decimal) {
        op_sbc_any(c, operand);
        return;
    }
    if (c->acc8) {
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

CPU_INLINE void compare(Cpu65816* c, uint16_t reg, uint16_t v, bool narrow) {
    if (narrow) {
        int r = (reg & 0xFF) - (v & 0xFF);
        c->carry = r >= 0;
        set_nz8(c, static_cast<uint32_t>(r));
    } else {
        int r = reg - v;
        c->carry = r >= 0;
        set_nz16(c, static_cast<uint32_t>(r));
    }
}

CPU_INLINE void op_cmp(Cpu65816* c, uint16_t v) { compare(c, c->acc, v, c->acc8); }
CPU_INLINE void op_cpx(Cpu65816* c, uint16_t v) { compare(c, c->index_x, v, c->index8); }
CPU_INLINE void op_cpy(Cpu65816* c, uint16_t v) { compare(c, c->index_y, v, c->index8); }

CPU_INLINE void op_bit(Cpu65816* c, uint16_t v) {
    if (c->acc8) {
        c->negative = (v >> 7) & 1;
        c->overflow = (v >> 6) & 1;
        c->zero = ((c->acc & v) & 0xFF) == 0;
    } else {
        c->negative = (v >> 15) & 1;
        c->overflow = (v >> 14) & 1;
        c->zero = (c->acc & v) == 0;
    }
}

CPU_INLINE void op_bit_immediate(Cpu65816* c, uint16_t v) {
    c->zero = (c->acc8 ? ((c->acc & v) & 0xFF) : (c->acc & v)) == 0;
}

CPU_INLINE void set_x(Cpu65816* c, uint16_t v) {
    if (c->index8) {
        c->index_x = v & 0xFF;
        set_nz8(c, v);
    } else {
        c->index_x = v;
        set_nz16(c, v);
    }
}

CPU_INLINE void set_y(Cpu65816* c, uint16_t v) {
    if (c->index8) {
        c->index_y = v & 0xFF;
        set_nz8(c, v);
    } else {
        c->index_y = v;
        set_nz16(c, v);
    }
}

// ---- read-modify-write -----------------------------------------------------

enum class Rmw { Asl, Lsr, Rol, Ror, Inc, Dec, Tsb, Trb };

template <Rmw K>
CPU_INLINE uint16_t rmw_apply(Cpu65816* c, uint16_t v, bool narrow) {
    const uint32_t sign = narrow ? 0x80 : 0x8000;
    const uint32_t mask = narrow ? 0xFF : 0xFFFF;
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
CPU_INLINE void rmw_memory(Cpu65816* c, Operand op) {
    if (c->acc8) {
        uint8_t v = bus_read(c, op.low);
        bus_write(c, op.low, static_cast<uint8_t>(rmw_apply<K>(c, v, true)));
        return;
    }
    c->step_cycles += 2;
    uint32_t high = operand_high(op);
    uint16_t v = bus_read_word(c, op.low, high);
    bus_write_word(c, op.low, high, rmw_apply<K>(c, v, false), 1);
}

template <Rmw K>
CPU_INLINE void rmw_accumulator(Cpu65816* c) {
    if (c->acc8) {
        uint16_t r = rmw_apply<K>(c, c->acc & 0xFF, true);
        c->acc = static_cast<uint16_t>((c->acc & 0xFF00) | r);
    } else {
        c->acc = rmw_apply<K>(c, c->acc, false);
    }
}

// ---- control flow ----------------------------------------------------------

CPU_INLINE void branch(Cpu65816* c, bool taken) {
    int8_t offset = static_cast<int8_t>(fetch8(c));
    if (taken) {
        c->pc = static_cast<uint16_t>(c->pc + offset);
        c->step_cycles++;
    }
}

// Hardware and software interrupt frames: PB is part of the frame only in
// native mode, where it costs one more cycle.
CPU_INLINE void interrupt_frame(Cpu65816* c, uint8_t p) {
    if (!c->emulation) {
        push8(c, c->program_bank);
        c->step_cycles++;
    }
    push16(c, c->pc);
    push8(c, p);
    c->irq_disable = 1;
    c->decimal = 0;
    c->program_bank = 0;
}

CPU_INLINE void interrupt_vector(Cpu65816* c, uint16_t vector) {
    c->pc = bus_read_word(c, vector, static_cast<uint16_t>(vector + 1));
}

void hardware_interrupt(Cpu65816* c, uint16_t vector) {
    c->step_cycles = 7;
    interrupt_frame(c, pack_p(c));
    interrupt_vector(c, vector);
}

void op_brk(Cpu65816* c) {
    if (c->brk_report && g_brk_report_count < kBrkReportLimit) {
        g_brk_report_count++;
        std::fprintf(stderr,
                     "[brk] architectural BRK at $%02X:%04X (m=%d x=%d e=%d sp=$%04X) -- vectoring; a guest that "
                     "reaches BRK is off the rails\n",
                     c->program_bank, static_cast<uint16_t>(c->pc - 1), c->acc8, c->index8, c->emulation, c->stack);
    }
    fetch8(c);  // signature byte
    bool emulation = c->emulation;
    interrupt_frame(c, static_cast<uint8_t>(pack_p(c) | (emulation ? 0x10 : 0)));
    interrupt_vector(c, emulation ? kVectorBrkEmulation : kVectorBrkNative);
}

void op_cop(Cpu65816* c) {
    fetch8(c);  // signature byte
    bool emulation = c->emulation;
    interrupt_frame(c, pack_p(c));
    interrupt_vector(c, emulation ? kVectorCopEmulation : kVectorCopNative);
}

void op_rti(Cpu65816* c) {
    unpack_p(c, pull8(c));
    c->pc = pull16(c);
    if (!c->emulation) {
        c->program_bank = pull8(c);
        c->step_cycles++;
    }
}

// One byte of a block move; the instruction repeats itself until A runs out.
CPU_INLINE void block_move(Cpu65816* c, int step) {
    uint8_t destination = fetch8(c);
    uint8_t source = fetch8(c);
    c->data_bank = destination;
    uint8_t v = bus_read(c, (uint32_t(source) << 16) | c->index_x);
    bus_write(c, (uint32_t(destination) << 16) | c->index_y, v);
    c->index_x = static_cast<uint16_t>(c->index_x + step);
    c->index_y = static_cast<uint16_t>(c->index_y + step);
    if (c->index8) {
        c->index_x &= 0xFF;
        c->index_y &= 0xFF;
    }
    uint16_t before = c->acc;
    c->acc = static_cast<uint16_t>(before - 1);
    if (before != 0) c->pc = static_cast<uint16_t>(c->pc - 3);
}

CPU_INLINE void push_m(Cpu65816* c, uint16_t v) {
    if (c->acc8) {
        push8(c, static_cast<uint8_t>(v));
    } else {
        c->step_cycles++;
        push16(c, v);
    }
}

CPU_INLINE void push_x(Cpu65816* c, uint16_t v) {
    if (c->index8) {
        push8(c, static_cast<uint8_t>(v));
    } else {
        c->step_cycles++;
        push16(c, v);
    }
}

CPU_INLINE uint16_t pull_m(Cpu65816* c) {
    if (c->acc8) return pull8(c);
    c->step_cycles++;
    return pull16(c);
}

CPU_INLINE uint16_t pull_x(Cpu65816* c) {
    if (c->index8) return pull8(c);
    c->step_cycles++;
    return pull16(c);
}

CPU_INLINE void execute(Cpu65816* c, uint8_t opcode) {
    switch (opcode) {
        // ORA
        case 0x01: op_ora(c, read_m(c, am_dp_indirect_x(c))); break;
        case 0x03: op_ora(c, read_m(c, am_sr(c))); break;
        case 0x05: op_ora(c, read_m(c, am_dp(c))); break;
        case 0x07: op_ora(c, read_m(c, am_dp_long(c))); break;
        case 0x09: op_ora(c, immediate_m(c)); break;
        case 0x0D: op_ora(c, read_m(c, am_abs(c))); break;
        case 0x0F: op_ora(c, read_m(c, am_long(c))); break;
        case 0x11: op_ora(c, read_m(c, am_dp_indirect_y(c, true))); break;
        case 0x12: op_ora(c, read_m(c, am_dp_indirect(c))); break;
        case 0x13: op_ora(c, read_m(c, am_sr_indirect_y(c))); break;
        case 0x15: op_ora(c, read_m(c, am_dpx(c))); break;
        case 0x17: op_ora(c, read_m(c, am_dp_long_y(c))); break;
        case 0x19: op_ora(c, read_m(c, am_absy(c, true))); break;
        case 0x1D: op_ora(c, read_m(c, am_absx(c, true))); break;
        case 0x1F: op_ora(c, read_m(c, am_longx(c))); break;
        // AND
        case 0x21: op_and(c, read_m(c, am_dp_indirect_x(c))); break;
        case 0x23: op_and(c, read_m(c, am_sr(c))); break;
        case 0x25: op_and(c, read_m(c, am_dp(c))); break;
        case 0x27: op_and(c, read_m(c, am_dp_long(c))); break;
        case 0x29: op_and(c, immediate_m(c)); break;
        case 0x2D: op_and(c, read_m(c, am_abs(c))); break;
        case 0x2F: op_and(c, read_m(c, am_long(c))); break;
        case 0x31: op_and(c, read_m(c, am_dp_indirect_y(c, true))); break;
        case 0x32: op_and(c, read_m(c, am_dp_indirect(c))); break;
        case 0x33: op_and(c, read_m(c, am_sr_indirect_y(c))); break;
        case 0x35: op_and(c, read_m(c, am_dpx(c))); break;
        case 0x37: op_and(c, read_m(c, am_dp_long_y(c))); break;
        case 0x39: op_and(c, read_m(c, am_absy(c, true))); break;
        case 0x3D: op_and(c, read_m(c, am_absx(c, true))); break;
        case 0x3F: op_and(c, read_m(c, am_longx(c))); break;
        // EOR
        case 0x41: op_eor(c, read_m(c, am_dp_indirect_x(c))); break;
        case 0x43: op_eor(c, read_m(c, am_sr(c))); break;
        case 0x45: op_eor(c, read_m(c, am_dp(c))); break;
        case 0x47: op_eor(c, read_m(c, am_dp_long(c))); break;
        case 0x49: op_eor(c, immediate_m(c)); break;
        case 0x4D: op_eor(c, read_m(c, am_abs(c))); break;
        case 0x4F: op_eor(c, read_m(c, am_long(c))); break;
        case 0x51: op_eor(c, read_m(c, am_dp_indirect_y(c, true))); break;
        case 0x52: op_eor(c, read_m(c, am_dp_indirect(c))); break;
        case 0x53: op_eor(c, read_m(c, am_sr_indirect_y(c))); break;
        case 0x55: op_eor(c, read_m(c, am_dpx(c))); break;
        case 0x57: op_eor(c, read_m(c, am_dp_long_y(c))); break;
        case 0x59: op_eor(c, read_m(c, am_absy(c, true))); break;
        case 0x5D: op_eor(c, read_m(c, am_absx(c, true))); break;
        case 0x5F: op_eor(c, read_m(c, am_longx(c))); break;
        // ADC
        case 0x61: op_adc(c, read_m(c, am_dp_indirect_x(c))); break;
        case 0x63: op_adc(c, read_m(c, am_sr(c))); break;
        case 0x65: op_adc(c, read_m(c, am_dp(c))); break;
        case 0x67: op_adc(c, read_m(c, am_dp_long(c))); break;
        case 0x69: op_adc(c, immediate_m(c)); break;
        case 0x6D: op_adc(c, read_m(c, am_abs(c))); break;
        case 0x6F: op_adc(c, read_m(c, am_long(c))); break;
        case 0x71: op_adc(c, read_m(c, am_dp_indirect_y(c, true))); break;
        case 0x72: op_adc(c, read_m(c, am_dp_indirect(c))); break;
        case 0x73: op_adc(c, read_m(c, am_sr_indirect_y(c))); break;
        case 0x75: op_adc(c, read_m(c, am_dpx(c))); break;
        case 0x77: op_adc(c, read_m(c, am_dp_long_y(c))); break;
        case 0x79: op_adc(c, read_m(c, am_absy(c, true))); break;
        case 0x7D: op_adc(c, read_m(c, am_absx(c, true))); break;
        case 0x7F: op_adc(c, read_m(c, am_longx(c))); break;
        // STA
        case 0x81: write_m(c, am_dp_indirect_x(c), c->acc); break;
        case 0x83: write_m(c, am_sr(c), c->acc); break;
        case 0x85: write_m(c, am_dp(c), c->acc); break;
        case 0x87: write_m(c, am_dp_long(c), c->acc); break;
        case 0x8D: write_m(c, am_abs(c), c->acc); break;
        case 0x8F: write_m(c, am_long(c), c->acc); break;
        case 0x91: write_m(c, am_dp_indirect_y(c, false), c->acc); break;
        case 0x92: write_m(c, am_dp_indirect(c), c->acc); break;
        case 0x93: write_m(c, am_sr_indirect_y(c), c->acc); break;
        case 0x95: write_m(c, am_dpx(c), c->acc); break;
        case 0x97: write_m(c, am_dp_long_y(c), c->acc); break;
        case 0x99: write_m(c, am_absy(c, false), c->acc); break;
        case 0x9D: write_m(c, am_absx(c, false), c->acc); break;
        case 0x9F: write_m(c, am_longx(c), c->acc); break;
        // LDA
        case 0xA1: op_lda(c, read_m(c, am_dp_indirect_x(c))); break;
        case 0xA3: op_lda(c, read_m(c, am_sr(c))); break;
        case 0xA5: op_lda(c, read_m(c, am_dp(c))); break;
        case 0xA7: op_lda(c, read_m(c, am_dp_long(c))); break;
        case 0xA9: op_lda(c, immediate_m(c)); break;
        case 0xAD: op_lda(c, read_m(c, am_abs(c))); break;
        case 0xAF: op_lda(c, read_m(c, am_long(c))); break;
        case 0xB1: op_lda(c, read_m(c, am_dp_indirect_y(c, true))); break;
        case 0xB2: op_lda(c, read_m(c, am_dp_indirect(c))); break;
        case 0xB3: op_lda(c, read_m(c, am_sr_indirect_y(c))); break;
        case 0xB5: op_lda(c, read_m(c, am_dpx(c))); break;
        case 0xB7: op_lda(c, read_m(c, am_dp_long_y(c))); break;
        case 0xB9: op_lda(c, read_m(c, am_absy(c, true))); break;
        case 0xBD: op_lda(c, read_m(c, am_absx(c, true))); break;
        case 0xBF: op_lda(c, read_m(c, am_longx(c))); break;
        // CMP
        case 0xC1: op_cmp(c, read_m(c, am_dp_indirect_x(c))); break;
        case 0xC3: op_cmp(c, read_m(c, am_sr(c))); break;
        case 0xC5: op_cmp(c, read_m(c, am_dp(c))); break;
        case 0xC7: op_cmp(c, read_m(c, am_dp_long(c))); break;
        case 0xC9: op_cmp(c, immediate_m(c)); break;
        case 0xCD: op_cmp(c, read_m(c, am_abs(c))); break;
        case 0xCF: op_cmp(c, read_m(c, am_long(c))); break;
        case 0xD1: op_cmp(c, read_m(c, am_dp_indirect_y(c, true))); break;
        case 0xD2: op_cmp(c, read_m(c, am_dp_indirect(c))); break;
        case 0xD3: op_cmp(c, read_m(c, am_sr_indirect_y(c))); break;
        case 0xD5: op_cmp(c, read_m(c, am_dpx(c))); break;
        case 0xD7: op_cmp(c, read_m(c, am_dp_long_y(c))); break;
        case 0xD9: op_cmp(c, read_m(c, am_absy(c, true))); break;
        case 0xDD: op_cmp(c, read_m(c, am_absx(c, true))); break;
        case 0xDF: op_cmp(c, read_m(c, am_longx(c))); break;
        // SBC
        case 0xE1: op_sbc(c, read_m(c, am_dp_indirect_x(c))); break;
        case 0xE3: op_sbc(c, read_m(c, am_sr(c))); break;
        case 0xE5: op_sbc(c, read_m(c, am_dp(c))); break;
        case 0xE7: op_sbc(c, read_m(c, am_dp_long(c))); break;
        case 0xE9: op_sbc(c, immediate_m(c)); break;
        case 0xED: op_sbc(c, read_m(c, am_abs(c))); break;
        case 0xEF: op_sbc(c, read_m(c, am_long(c))); break;
        case 0xF1: op_sbc(c, read_m(c, am_dp_indirect_y(c, true))); break;
        case 0xF2: op_sbc(c, read_m(c, am_dp_indirect(c))); break;
        case 0xF3: op_sbc(c, read_m(c, am_sr_indirect_y(c))); break;
        case 0xF5: op_sbc(c, read_m(c, am_dpx(c))); break;
        case 0xF7: op_sbc(c, read_m(c, am_dp_long_y(c))); break;
        case 0xF9: op_sbc(c, read_m(c, am_absy(c, true))); break;
        case 0xFD: op_sbc(c, read_m(c, am_absx(c, true))); break;
        case 0xFF: op_sbc(c, read_m(c, am_longx(c))); break;

        // Read-modify-write
        case 0x06: rmw_memory<Rmw::Asl>(c, am_dp(c)); break;
        case 0x0A: rmw_accumulator<Rmw::Asl>(c); break;
        case 0x0E: rmw_memory<Rmw::Asl>(c, am_abs(c)); break;
        case 0x16: rmw_memory<Rmw::Asl>(c, am_dpx(c)); break;
        case 0x1E: rmw_memory<Rmw::Asl>(c, am_absx(c, false)); break;
        case 0x26: rmw_memory<Rmw::Rol>(c, am_dp(c)); break;
        case 0x2A: rmw_accumulator<Rmw::Rol>(c); break;
        case 0x2E: rmw_memory<Rmw::Rol>(c, am_abs(c)); break;
        case 0x36: rmw_memory<Rmw::Rol>(c, am_dpx(c)); break;
        case 0x3E: rmw_memory<Rmw::Rol>(c, am_absx(c, false)); break;
        case 0x46: rmw_memory<Rmw::Lsr>(c, am_dp(c)); break;
        case 0x4A: rmw_accumulator<Rmw::Lsr>(c); break;
        case 0x4E: rmw_memory<Rmw::Lsr>(c, am_abs(c)); break;
        case 0x56: rmw_memory<Rmw::Lsr>(c, am_dpx(c)); break;
        case 0x5E: rmw_memory<Rmw::Lsr>(c, am_absx(c, false)); break;
        case 0x66: rmw_memory<Rmw::Ror>(c, am_dp(c)); break;
        case 0x6A: rmw_accumulator<Rmw::Ror>(c); break;
        case 0x6E: rmw_memory<Rmw::Ror>(c, am_abs(c)); break;
        case 0x76: rmw_memory<Rmw::Ror>(c, am_dpx(c)); break;
        case 0x7E: rmw_memory<Rmw::Ror>(c, am_absx(c, false)); break;
        case 0xC6: rmw_memory<Rmw::Dec>(c, am_dp(c)); break;
        case 0x3A: rmw_accumulator<Rmw::Dec>(c); break;
        case 0xCE: rmw_memory<Rmw::Dec>(c, am_abs(c)); break;
        case 0xD6: rmw_memory<Rmw::Dec>(c, am_dpx(c)); break;
        case 0xDE: rmw_memory<Rmw::Dec>(c, am_absx(c, false)); break;
        case 0xE6: rmw_memory<Rmw::Inc>(c, am_dp(c)); break;
        case 0x1A: rmw_accumulator<Rmw::Inc>(c); break;
        case 0xEE: rmw_memory<Rmw::Inc>(c, am_abs(c)); break;
        case 0xF6: rmw_memory<Rmw::Inc>(c, am_dpx(c)); break;
        case 0xFE: rmw_memory<Rmw::Inc>(c, am_absx(c, false)); break;
        case 0x04: rmw_memory<Rmw::Tsb>(c, am_dp(c)); break;
        case 0x0C: rmw_memory<Rmw::Tsb>(c, am_abs(c)); break;
        case 0x14: rmw_memory<Rmw::Trb>(c, am_dp(c)); break;
        case 0x1C: rmw_memory<Rmw::Trb>(c, am_abs(c)); break;

        // BIT
        case 0x24: op_bit(c, read_m(c, am_dp(c))); break;
        case 0x2C: op_bit(c, read_m(c, am_abs(c))); break;
        case 0x34: op_bit(c, read_m(c, am_dpx(c))); break;
        case 0x3C: op_bit(c, read_m(c, am_absx(c, true))); break;
        case 0x89: op_bit_immediate(c, immediate_m(c)); break;

        // STZ
        case 0x64: write_m(c, am_dp(c), 0); break;
        case 0x74: write_m(c, am_dpx(c), 0); break;
        case 0x9C: write_m(c, am_abs(c), 0); break;
        case 0x9E: write_m(c, am_absx(c, false), 0); break;

        // Index loads, stores and compares
        case 0xA0: set_y(c, immediate_x(c)); break;
        case 0xA4: set_y(c, read_x(c, am_dp(c))); break;
        case 0xAC: set_y(c, read_x(c, am_abs(c))); break;
        case 0xB4: set_y(c, read_x(c, am_dpx(c))); break;
        case 0xBC: set_y(c, read_x(c, am_absx(c, true))); break;
        case 0xA2: set_x(c, immediate_x(c)); break;
        case 0xA6: set_x(c, read_x(c, am_dp(c))); break;
        case 0xAE: set_x(c, read_x(c, am_abs(c))); break;
        case 0xB6: set_x(c, read_x(c, am_dpy(c))); break;
        case 0xBE: set_x(c, read_x(c, am_absy(c, true))); break;
        case 0x84: write_x(c, am_dp(c), c->index_y); break;
        case 0x8C: write_x(c, am_abs(c), c->index_y); break;
        case 0x94: write_x(c, am_dpx(c), c->index_y); break;
        case 0x86: write_x(c, am_dp(c), c->index_x); break;
        case 0x8E: write_x(c, am_abs(c), c->index_x); break;
        case 0x96: write_x(c, am_dpy(c), c->index_x); break;
        case 0xC0: op_cpy(c, immediate_x(c)); break;
        case 0xC4: op_cpy(c, read_x(c, am_dp(c))); break;
        case 0xCC: op_cpy(c, read_x(c, am_abs(c))); break;
        case 0xE0: op_cpx(c, immediate_x(c)); break;
        case 0xE4: op_cpx(c, read_x(c, am_dp(c))); break;
        case 0xEC: op_cpx(c, read_x(c, am_abs(c))); break;

        // Register increments and transfers
        case 0xE8: set_x(c, static_cast<uint16_t>(c->index_x + 1)); break;
        case 0xC8: set_y(c, static_cast<uint16_t>(c->index_y + 1)); break;
        case 0xCA: set_x(c, static_cast<uint16_t>(c->index_x - 1)); break;
        case 0x88: set_y(c, static_cast<uint16_t>(c->index_y - 1)); break;
        case 0xAA: set_x(c, c->acc); break;
        case 0xA8: set_y(c, c->acc); break;
        case 0x8A: set_a(c, c->index_x); break;
        case 0x98: set_a(c, c->index_y); break;
        case 0x9B: set_y(c, c->index_x); break;
        case 0xBB: set_x(c, c->index_y); break;
        case 0xBA: set_x(c, c->stack); break;
        case 0x9A:
            c->stack = c->emulation ? static_cast<uint16_t>(0x0100 | (c->index_x & 0xFF)) : c->index_x;
            break;
        case 0x1B:
            c->stack = c->emulation ? static_cast<uint16_t>(0x0100 | (c->acc & 0xFF)) : c->acc;
            break;
        case 0x3B:
            c->acc = c->stack;
            set_nz16(c, c->acc);
            break;
        case 0x5B:
            c->direct_page = c->acc;
            set_nz16(c, c->direct_page);
            break;
        case 0x7B:
            c->acc = c->direct_page;
            set_nz16(c, c->acc);
            break;
        case 0xEB:
            c->acc = static_cast<uint16_t>((c->acc >> 8) | (c->acc << 8));
            set_nz8(c, c->acc);
            break;

        // Flags
        case 0x18: c->carry = 0; break;
        case 0x38: c->carry = 1; break;
        case 0x58: c->irq_disable = 0; break;
        case 0x78: c->irq_disable = 1; break;
        case 0xB8: c->overflow = 0; break;
        case 0xD8: c->decimal = 0; break;
        case 0xF8: c->decimal = 1; break;
        case 0xC2: unpack_p(c, static_cast<uint8_t>(pack_p(c) & ~fetch8(c))); break;
        case 0xE2: unpack_p(c, static_cast<uint8_t>(pack_p(c) | fetch8(c))); break;
        case 0xFB: {
            uint8_t carry = c->carry;
            c->carry = c->emulation;
            c->emulation = carry;
            apply_modes(c);
            break;
        }

        // Branches
        case 0x10: branch(c, !c->negative); break;
        case 0x30: branch(c, c->negative); break;
        case 0x50: branch(c, !c->overflow); break;
        case 0x70: branch(c, c->overflow); break;
        case 0x90: branch(c, !c->carry); break;
        case 0xB0: branch(c, c->carry); break;
        case 0xD0: branch(c, !c->zero); break;
        case 0xF0: branch(c, c->zero); break;
        case 0x80: branch(c, true); break;
        case 0x82: {
            uint16_t offset = fetch16(c);
            c->pc = static_cast<uint16_t>(c->pc + offset);
            break;
        }

        // Jumps and calls
        case 0x4C: c->pc = fetch16(c); break;
        case 0x5C: {
            uint32_t target = fetch24(c);
            c->pc = static_cast<uint16_t>(target);
            c->program_bank = static_cast<uint8_t>(target >> 16);
            break;
        }
        case 0x6C: {
            uint16_t pointer = fetch16(c);
            c->pc = bus_read_word(c, pointer, static_cast<uint16_t>(pointer + 1));
            break;
        }
        case 0x7C: {
            uint32_t bank = uint32_t(c->program_bank) << 16;
            uint16_t pointer = static_cast<uint16_t>(fetch16(c) + c->index_x);
            c->pc = bus_read_word(c, bank | pointer, bank | static_cast<uint16_t>(pointer + 1));
            break;
        }
        case 0xDC: {
            uint16_t pointer = fetch16(c);
            uint16_t lo = bus_read_word(c, pointer, static_cast<uint16_t>(pointer + 1));
            c->program_bank = bus_read(c, static_cast<uint16_t>(pointer + 2));
            c->pc = lo;
            break;
        }
        case 0x20: {
            uint16_t target = fetch16(c);
            push16(c, static_cast<uint16_t>(c->pc - 1));
            c->pc = target;
            break;
        }
        case 0xFC: {
            uint32_t bank = uint32_t(c->program_bank) << 16;
            uint16_t pointer = static_cast<uint16_t>(fetch16(c) + c->index_x);
            push16(c, static_cast<uint16_t>(c->pc - 1));
            c->pc = bus_read_word(c, bank | pointer, bank | static_cast<uint16_t>(pointer + 1));
            break;
        }
        case 0x22: {
            uint32_t target = fetch24(c);
            push8(c, c->program_bank);
            push16(c, static_cast<uint16_t>(c->pc - 1));
            c->pc = static_cast<uint16_t>(target);
            c->program_bank = static_cast<uint8_t>(target >> 16);
            break;
        }
        case 0x60: c->pc = static_cast<uint16_t>(pull16(c) + 1); break;
        case 0x6B: {
            uint16_t target = pull16(c);
            c->program_bank = pull8(c);
            c->pc = static_cast<uint16_t>(target + 1);
            break;
        }
        case 0x40:
            op_rti(c);
            break;
        case 0x00: op_brk(c); break;
        case 0x02: op_cop(c); break;

        // Stack
        case 0x48: push_m(c, c->acc); break;
        case 0x68: set_a(c, pull_m(c)); break;
        case 0xDA: push_x(c, c->index_x); break;
        case 0xFA: set_x(c, pull_x(c)); break;
        case 0x5A: push_x(c, c->index_y); break;
        case 0x7A: set_y(c, pull_x(c)); break;
        case 0x08: push8(c, pack_p(c)); break;
        case 0x28: unpack_p(c, pull8(c)); break;
        case 0x8B: push8(c, c->data_bank); break;
        case 0xAB:
            c->data_bank = pull8(c);
            set_nz8(c, c->data_bank);
            break;
        case 0x0B: push16(c, c->direct_page); break;
        case 0x2B:
            c->direct_page = pull16(c);
            set_nz16(c, c->direct_page);
            break;
        case 0x4B: push8(c, c->program_bank); break;
        case 0xF4: {
            uint16_t value = fetch16(c);
            if (g_pea_clears_y && value == g_pea_clears_y_operand) c->index_y = 0;
            push16(c, value);
            break;
        }
        case 0xD4: {
            Operand p = am_dp(c);
            push16(c, read_pointer16(c, static_cast<uint16_t>(p.low)));
            break;
        }
        case 0x62: {
            uint16_t offset = fetch16(c);
            push16(c, static_cast<uint16_t>(c->pc + offset));
            break;
        }

        // Block moves
        case 0x54: block_move(c, 1); break;
        case 0x44: block_move(c, -1); break;

        // Miscellaneous
        case 0xEA: break;
        case 0x42: fetch8(c); break;
        case 0xCB: c->waiting = 1; break;
        case 0xDB: c->stopped = 1; break;
    }
}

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
    uint8_t lo = bus_read(cpu, 0x00FFFC);
    uint8_t hi = bus_read(cpu, 0x00FFFD);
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

}  // namespace

uint32_t cpu_run_opcode(Cpu65816* cpu) {
    ensure_pages(cpu);
    cpu->fetched = 0;
    if (__builtin_expect(any_request(cpu), 0)) {
        cpu->step_cycles = 0;
        if (cpu->stopped) return 1;
        if (cpu->waiting) {
            // An IRQ wakes the core even with I set; it then just resumes.
            if (!cpu->nmi_pending && !cpu->irq_pending) return 1;
            cpu->waiting = 0;
        }
        if (cpu->nmi_pending) {
            cpu->nmi_pending = 0;
            hardware_interrupt(cpu, kVectorNmi);
            return cpu->step_cycles;
        }
        if (cpu->irq_pending && !cpu->irq_disable) {
            cpu->irq_pending = 0;
            hardware_interrupt(cpu, kVectorIrq);
            return cpu->step_cycles;
        }
    }
    uint32_t address = (uint32_t(cpu->program_bank) << 16) | cpu->pc;
    uint8_t opcode = bus_read(cpu, address);
    cpu->opcode = opcode;
    cpu->fetched = 1;
    cpu->pc = static_cast<uint16_t>(cpu->pc + 1);
    g_last_opcode_address = address;
    cpu->step_cycles = kCycleTable[opcode];
    execute(cpu, opcode);
    g_instruction_count++;
    g_cycle_count += cpu->step_cycles;
    return cpu->step_cycles;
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

uint64_t cpu_get_instruction_count() { return g_instruction_count; }
uint64_t cpu_get_cycle_count() { return g_cycle_count; }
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
