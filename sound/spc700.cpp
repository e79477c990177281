#include "sound/spc700.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "console/state_stream.h"
#include "sound/apu.h"
#include "sound/dsp.h"

namespace {

// Published base cycle counts, in APU cycles, by opcode.
const uint8_t kCycles[256] = {
    //  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 6, 8,   // 0x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 4, 6,   // 1x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 5, 4,   // 2x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 3, 8,   // 3x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 6, 6,   // 4x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 4, 5, 2, 2, 4, 3,   // 5x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 5, 5,   // 6x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 6,   // 7x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 2, 4, 5,   // 8x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 12, 5,  // 9x
    3, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 2, 4, 4,   // Ax
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 4,   // Bx
    3, 8, 4, 5, 4, 5, 4, 7, 2, 5, 6, 4, 5, 2, 4, 9,   // Cx
    2, 8, 4, 5, 5, 6, 6, 7, 4, 5, 5, 5, 2, 2, 6, 3,   // Dx
    2, 8, 4, 5, 3, 4, 3, 6, 2, 4, 5, 3, 4, 3, 4, 3,   // Ex
    2, 8, 4, 5, 4, 5, 5, 6, 3, 4, 5, 4, 2, 2, 4, 3,   // Fx
};

// Diagnostic trace of executed opcodes (SKARROW_SPC_TRACE).
struct TraceEntry {
    uint16_t address;
    uint8_t opcode;
};
constexpr uint32_t kTraceSize = 65536;
int g_trace_on = -1;  // -1: variable not read yet
TraceEntry* g_trace = nullptr;
uint32_t g_trace_pos = 0;
uint32_t g_trace_count = 0;

// Every opcode's body is compiled on its own (execute_op below), so the
// helpers it uses fold to the one case that opcode takes.
#if defined(__GNUC__)
#define SPC_INLINE inline __attribute__((always_inline))
#else
#define SPC_INLINE inline
#endif

// Only the I/O page $F0-$FF goes through the APU bus; RAM and the boot ROM
// (while it is shown over $FFC0-$FFFF) are read here.
SPC_INLINE uint8_t rd(Spc700* s, uint16_t a) {
    if (static_cast<uint16_t>(a - 0x00F0) >= 0x10) {
        if (a >= 0xFFC0 && s->apu->ipl_visible) return kApuIplRom[a - 0xFFC0];
        return s->apu->ram[a];
    }
    return apu_bus_read(s->apu, a);
}
SPC_INLINE void wr(Spc700* s, uint16_t a, uint8_t v) {
    if ((a & 0xFFF0) != 0x00F0) s->apu->ram[a] = v;
    else apu_bus_write(s->apu, a, v);
}
SPC_INLINE uint8_t fetch(Spc700* s) { return rd(s, s->pc++); }
SPC_INLINE uint16_t fetch16(Spc700* s) {
    uint16_t lo = fetch(s);
    return static_cast<uint16_t>(lo | (fetch(s) << 8));
}
SPC_INLINE uint16_t dp(Spc700* s, uint8_t off) { return static_cast<uint16_t>((s->p ? 0x100 : 0) | off); }
SPC_INLINE uint16_t rd16dp(Spc700* s, uint8_t off) {
    uint16_t lo = rd(s, dp(s, off));
    return static_cast<uint16_t>(lo | (rd(s, dp(s, static_cast<uint8_t>(off + 1))) << 8));
}
SPC_INLINE void nz(Spc700* s, uint8_t v) {
    s->n = v >> 7;
    s->z = v == 0;
}
SPC_INLINE void push(Spc700* s, uint8_t v) {
    wr(s, static_cast<uint16_t>(0x100 | s->sp), v);
    s->sp--;
}
SPC_INLINE uint8_t pop(Spc700* s) {
    s->sp++;
    return rd(s, static_cast<uint16_t>(0x100 | s->sp));
}
SPC_INLINE void push_pc(Spc700* s) {
    push(s, static_cast<uint8_t>(s->pc >> 8));
    push(s, static_cast<uint8_t>(s->pc));
}
SPC_INLINE uint16_t pop_pc(Spc700* s) {
    uint16_t lo = pop(s);
    return static_cast<uint16_t>(lo | (pop(s) << 8));
}
SPC_INLINE uint16_t read_vector(Spc700* s, uint16_t a) {
    uint16_t lo = rd(s, a);
    return static_cast<uint16_t>(lo | (rd(s, static_cast<uint16_t>(a + 1)) << 8));
}

SPC_INLINE uint8_t adc(Spc700* s, uint8_t a, uint8_t b) {
    unsigned r = a + b + s->c;
    s->c = r > 0xFF;
    s->h = ((a ^ b ^ r) & 0x10) != 0;
    s->v = (~(a ^ b) & (a ^ r) & 0x80) != 0;
    nz(s, static_cast<uint8_t>(r));
    return static_cast<uint8_t>(r);
}
SPC_INLINE uint8_t sbc(Spc700* s, uint8_t a, uint8_t b) { return adc(s, a, static_cast<uint8_t>(~b)); }
SPC_INLINE void cmp(Spc700* s, uint8_t a, uint8_t b) {
    int r = a - b;
    s->c = r >= 0;
    nz(s, static_cast<uint8_t>(r));
}

// The six ALU operations of the regular opcode block, by (opcode >> 5).
SPC_INLINE uint8_t alu(Spc700* s, int op, uint8_t a, uint8_t b) {
    switch (op) {
        case 0: a |= b; nz(s, a); return a;
        case 1: a &= b; nz(s, a); return a;
        case 2: a ^= b; nz(s, a); return a;
        case 3: cmp(s, a, b); return a;
        case 4: return adc(s, a, b);
        default: return sbc(s, a, b);
    }
}

SPC_INLINE uint8_t asl(Spc700* s, uint8_t v) {
    s->c = v >> 7;
    v = static_cast<uint8_t>(v << 1);
    nz(s, v);
    return v;
}
SPC_INLINE uint8_t lsr(Spc700* s, uint8_t v) {
    s->c = v & 1;
    v >>= 1;
    nz(s, v);
    return v;
}
SPC_INLINE uint8_t rol(Spc700* s, uint8_t v) {
    uint8_t c = s->c;
    s->c = v >> 7;
    v = static_cast<uint8_t>((v << 1) | c);
    nz(s, v);
    return v;
}
SPC_INLINE uint8_t ror(Spc700* s, uint8_t v) {
    uint8_t c = s->c;
    s->c = v & 1;
    v = static_cast<uint8_t>((v >> 1) | (c << 7));
    nz(s, v);
    return v;
}
SPC_INLINE uint8_t shift(Spc700* s, int kind, uint8_t v) {
    switch (kind) {
        case 0: return asl(s, v);
        case 1: return rol(s, v);
        case 2: return lsr(s, v);
        default: return ror(s, v);
    }
}

SPC_INLINE void branch(Spc700* s, bool take) {
    int8_t rel = static_cast<int8_t>(fetch(s));
    if (take) {
        s->pc = static_cast<uint16_t>(s->pc + rel);
        s->cycles += 2;
    }
}

// Address of the operand of the regular ALU block's addressing modes.
// Column 4-7 of even rows: dp, abs, (X), [dp+X]; of odd rows: dp+X, abs+X,
// abs+Y, [dp]+Y.
SPC_INLINE uint16_t alu_address(Spc700* s, uint8_t op) {
    bool odd = (op >> 4) & 1;
    switch (op & 0x0F) {
        case 4:
            return odd ? dp(s, static_cast<uint8_t>(fetch(s) + s->x)) : dp(s, fetch(s));
        case 5: {
            uint16_t a = fetch16(s);
            return odd ? static_cast<uint16_t>(a + s->x) : a;
        }
        case 6:
            return odd ? static_cast<uint16_t>(fetch16(s) + s->y) : dp(s, s->x);
        default: {  // 7
            if (odd) return static_cast<uint16_t>(rd16dp(s, fetch(s)) + s->y);
            return rd16dp(s, static_cast<uint8_t>(fetch(s) + s->x));
        }
    }
}

// Memory-bit operand: 13-bit address and a 3-bit bit number.
SPC_INLINE void membit(Spc700* s, uint16_t* address, int* bit) {
    uint16_t w = fetch16(s);
    *address = w & 0x1FFF;
    *bit = w >> 13;
}

void trace_dump_on_halt(Spc700* s, uint16_t address, uint8_t op) {
    const char* name = op == 0xEF ? "SLEEP" : (op == 0xFF ? "STOP" : "other");
    std::fprintf(stderr, "[spc] HALT at pc=%04x opcode=%02x (%s) after %u traced insns\n", address, op, name,
                 g_trace_count);
    uint32_t start = (g_trace_pos + kTraceSize - g_trace_count) % kTraceSize;
    for (uint32_t k = 0; k < g_trace_count; ++k) {
        const TraceEntry& e = g_trace[(start + k) % kTraceSize];
        std::fprintf(stderr, "[spc] %04x: %02x\n", e.address, e.opcode);
    }
    g_trace_count = 0;
    (void)s;
}

}  // namespace

Spc700* spc700_create(Apu* apu) {
    Spc700* spc = static_cast<Spc700*>(std::calloc(1, sizeof(Spc700)));
    if (spc) spc->apu = apu;
    return spc;
}

void spc700_destroy(Spc700* spc) { std::free(spc); }

void spc700_reset(Spc700* spc) {
    Apu* apu = spc->apu;
    *spc = Spc700{};
    spc->apu = apu;
    spc->pc = read_vector(spc, 0xFFFE);
}

uint8_t spc700_get_psw(const Spc700* s) {
    return static_cast<uint8_t>((s->n << 7) | (s->v << 6) | (s->p << 5) | (s->b << 4) | (s->h << 3) | (s->i << 2) |
                                (s->z << 1) | s->c);
}

void spc700_set_psw(Spc700* s, uint8_t psw) {
    s->n = (psw >> 7) & 1;
    s->v = (psw >> 6) & 1;
    s->p = (psw >> 5) & 1;
    s->b = (psw >> 4) & 1;
    s->h = (psw >> 3) & 1;
    s->i = (psw >> 2) & 1;
    s->z = (psw >> 1) & 1;
    s->c = psw & 1;
}

uint8_t spc700_base_cycles(uint8_t opcode) { return kCycles[opcode]; }

namespace {

// One opcode's whole effect; op is a constant in each copy.
template <int kOp>
void execute_op(Spc700* s) {
    constexpr uint8_t op = kOp;
    // The regular ALU block: OR, AND, EOR, CMP, ADC, SBC in rows 0-B,
    // columns 4-9.
    constexpr uint8_t col = op & 0x0F;
    if constexpr (op < 0xC0 && col >= 4 && col <= 9) {
        constexpr int kind = op >> 5;
        constexpr bool odd = (op >> 4) & 1;
        if (col <= 7) {
            uint16_t addr = alu_address(s, op);
            s->a = alu(s, kind, s->a, rd(s, addr));
            return;
        }
        if (col == 8 && !odd) {  // A, #imm
            s->a = alu(s, kind, s->a, fetch(s));
            return;
        }
        uint16_t dst;
        uint8_t src;
        if (col == 9 && !odd) {  // dp(d), dp(s): bytes are source then destination
            src = rd(s, dp(s, fetch(s)));
            dst = dp(s, fetch(s));
        } else if (col == 8) {  // dp, #imm: immediate then destination
            src = fetch(s);
            dst = dp(s, fetch(s));
        } else {  // (X), (Y)
            src = rd(s, dp(s, s->y));
            dst = dp(s, s->x);
        }
        uint8_t r = alu(s, kind, rd(s, dst), src);
        if (kind != 3) wr(s, dst, r);
        return;
    }
    // SET1 / CLR1 dp.bit and BBS / BBC dp.bit, rel in columns 2 and 3.
    if (col == 2) {
        uint16_t a = dp(s, fetch(s));
        uint8_t m = static_cast<uint8_t>(1 << (op >> 5));
        uint8_t v = rd(s, a);
        wr(s, a, (op & 0x10) ? static_cast<uint8_t>(v & ~m) : static_cast<uint8_t>(v | m));
        return;
    }
    if (col == 3) {
        uint8_t v = rd(s, dp(s, fetch(s)));
        bool set = (v >> (op >> 5)) & 1;
        branch(s, (op & 0x10) ? !set : set);
        return;
    }
    if (col == 1) {  // TCALL n
        push_pc(s);
        s->pc = read_vector(s, static_cast<uint16_t>(0xFFDE - 2 * (op >> 4)));
        return;
    }
    switch (op) {
        case 0x00: break;  // NOP
        // Shifts and rotates: ASL 0x, ROL 2x, LSR 4x, ROR 6x.
        case 0x0B: case 0x2B: case 0x4B: case 0x6B: {
            uint16_t a = dp(s, fetch(s));
            wr(s, a, shift(s, op >> 5, rd(s, a)));
            break;
        }
        case 0x1B: case 0x3B: case 0x5B: case 0x7B: {
            uint16_t a = dp(s, static_cast<uint8_t>(fetch(s) + s->x));
            wr(s, a, shift(s, op >> 5, rd(s, a)));
            break;
        }
        case 0x0C: case 0x2C: case 0x4C: case 0x6C: {
            uint16_t a = fetch16(s);
            wr(s, a, shift(s, op >> 5, rd(s, a)));
            break;
        }
        case 0x1C: case 0x3C: case 0x5C: case 0x7C: s->a = shift(s, op >> 5, s->a); break;
        // Increments and decrements.
        case 0x8B: case 0xAB: {
            uint16_t a = dp(s, fetch(s));
            uint8_t v = static_cast<uint8_t>(rd(s, a) + (op == 0xAB ? 1 : -1));
            nz(s, v);
            wr(s, a, v);
            break;
        }
        case 0x9B: case 0xBB: {
            uint16_t a = dp(s, static_cast<uint8_t>(fetch(s) + s->x));
            uint8_t v = static_cast<uint8_t>(rd(s, a) + (op == 0xBB ? 1 : -1));
            nz(s, v);
            wr(s, a, v);
            break;
        }
        case 0x8C: case 0xAC: {
            uint16_t a = fetch16(s);
            uint8_t v = static_cast<uint8_t>(rd(s, a) + (op == 0xAC ? 1 : -1));
            nz(s, v);
            wr(s, a, v);
            break;
        }
        case 0x9C: nz(s, --s->a); break;
        case 0xBC: nz(s, ++s->a); break;
        case 0x1D: nz(s, --s->x); break;
        case 0x3D: nz(s, ++s->x); break;
        case 0xDC: nz(s, --s->y); break;
        case 0xFC: nz(s, ++s->y); break;
        // Compares of X and Y.
        case 0x1E: cmp(s, s->x, rd(s, fetch16(s))); break;
        case 0x3E: cmp(s, s->x, rd(s, dp(s, fetch(s)))); break;
        case 0xC8: cmp(s, s->x, fetch(s)); break;
        case 0x5E: cmp(s, s->y, rd(s, fetch16(s))); break;
        case 0x7E: cmp(s, s->y, rd(s, dp(s, fetch(s)))); break;
        case 0xAD: cmp(s, s->y, fetch(s)); break;
        // Flags.
        case 0x20: s->p = 0; break;
        case 0x40: s->p = 1; break;
        case 0x60: s->c = 0; break;
        case 0x80: s->c = 1; break;
        case 0xA0: s->i = 1; break;
        case 0xC0: s->i = 0; break;
        case 0xE0: s->v = 0; s->h = 0; break;
        case 0xED: s->c ^= 1; break;
        // Branches.
        case 0x10: branch(s, !s->n); break;
        case 0x30: branch(s, s->n); break;
        case 0x50: branch(s, !s->v); break;
        case 0x70: branch(s, s->v); break;
        case 0x90: branch(s, !s->c); break;
        case 0xB0: branch(s, s->c); break;
        case 0xD0: branch(s, !s->z); break;
        case 0xF0: branch(s, s->z); break;
        case 0x2F: {  // BRA: its count already includes the jump
            int8_t rel = static_cast<int8_t>(fetch(s));
            s->pc = static_cast<uint16_t>(s->pc + rel);
            break;
        }
        case 0x2E: {  // CBNE dp, rel
            uint8_t v = rd(s, dp(s, fetch(s)));
            branch(s, s->a != v);
            break;
        }
        case 0xDE: {  // CBNE dp+X, rel
            uint8_t v = rd(s, dp(s, static_cast<uint8_t>(fetch(s) + s->x)));
            branch(s, s->a != v);
            break;
        }
        case 0x6E: {  // DBNZ dp, rel
            uint16_t a = dp(s, fetch(s));
            uint8_t v = static_cast<uint8_t>(rd(s, a) - 1);
            wr(s, a, v);
            branch(s, v != 0);
            break;
        }
        case 0xFE: branch(s, --s->y != 0); break;  // DBNZ Y, rel
        // Jumps, calls and returns.
        case 0x5F: s->pc = fetch16(s); break;
        case 0x1F: s->pc = read_vector(s, static_cast<uint16_t>(fetch16(s) + s->x)); break;
        case 0x3F: {
            uint16_t t = fetch16(s);
            push_pc(s);
            s->pc = t;
            break;
        }
        case 0x4F: {
            uint8_t u = fetch(s);
            push_pc(s);
            s->pc = static_cast<uint16_t>(0xFF00 | u);
            break;
        }
        case 0x0F:  // BRK
            push_pc(s);
            push(s, spc700_get_psw(s));
            s->b = 1;
            s->i = 0;
            s->pc = read_vector(s, 0xFFDE);
            break;
        case 0x6F: s->pc = pop_pc(s); break;
        case 0x7F:
            spc700_set_psw(s, pop(s));
            s->pc = pop_pc(s);
            break;
        // Stack.
        case 0x0D: push(s, spc700_get_psw(s)); break;
        case 0x2D: push(s, s->a); break;
        case 0x4D: push(s, s->x); break;
        case 0x6D: push(s, s->y); break;
        case 0x8E: spc700_set_psw(s, pop(s)); break;
        case 0xAE: s->a = pop(s); break;
        case 0xCE: s->x = pop(s); break;
        case 0xEE: s->y = pop(s); break;
        // Test-and-set / clear against A.
        case 0x0E: case 0x4E: {
            uint16_t a = fetch16(s);
            uint8_t v = rd(s, a);
            nz(s, static_cast<uint8_t>(s->a - v));
            wr(s, a, op == 0x0E ? static_cast<uint8_t>(v | s->a) : static_cast<uint8_t>(v & ~s->a));
            break;
        }
        // Carry-bit operations on a memory bit.
        case 0x0A: case 0x2A: case 0x4A: case 0x6A: case 0x8A: case 0xAA: {
            uint16_t a;
            int bit;
            membit(s, &a, &bit);
            uint8_t m = (rd(s, a) >> bit) & 1;
            switch (op) {
                case 0x0A: s->c |= m; break;
                case 0x2A: s->c |= m ^ 1; break;
                case 0x4A: s->c &= m; break;
                case 0x6A: s->c &= m ^ 1; break;
                case 0x8A: s->c ^= m; break;
                default: s->c = m; break;
            }
            break;
        }
        case 0xCA: {
            uint16_t a;
            int bit;
            membit(s, &a, &bit);
            uint8_t v = rd(s, a);
            v = static_cast<uint8_t>((v & ~(1 << bit)) | (s->c << bit));
            wr(s, a, v);
            break;
        }
        case 0xEA: {
            uint16_t a;
            int bit;
            membit(s, &a, &bit);
            wr(s, a, static_cast<uint8_t>(rd(s, a) ^ (1 << bit)));
            break;
        }
        // 16-bit operations.
        case 0x1A: case 0x3A: {  // DECW / INCW dp
            uint8_t off = fetch(s);
            uint16_t v = static_cast<uint16_t>(rd16dp(s, off) + (op == 0x3A ? 1 : -1));
            wr(s, dp(s, off), static_cast<uint8_t>(v));
            wr(s, dp(s, static_cast<uint8_t>(off + 1)), static_cast<uint8_t>(v >> 8));
            s->n = v >> 15;
            s->z = v == 0;
            break;
        }
        case 0x5A: {  // CMPW YA, dp
            uint16_t m = rd16dp(s, fetch(s));
            uint16_t ya = static_cast<uint16_t>((s->y << 8) | s->a);
            int r = ya - m;
            s->c = r >= 0;
            s->n = (r >> 15) & 1;
            s->z = static_cast<uint16_t>(r) == 0;
            break;
        }
        case 0x7A: case 0x9A: {  // ADDW / SUBW YA, dp
            uint16_t m = rd16dp(s, fetch(s));
            if (op == 0x9A) m = static_cast<uint16_t>(~m);
            s->c = op == 0x9A ? 1 : 0;
            uint8_t lo = adc(s, s->a, static_cast<uint8_t>(m));
            uint8_t hi = adc(s, s->y, static_cast<uint8_t>(m >> 8));
            s->a = lo;
            s->y = hi;
            s->z = (lo | hi) == 0;
            break;
        }
        case 0xBA: {  // MOVW YA, dp
            uint16_t v = rd16dp(s, fetch(s));
            s->a = static_cast<uint8_t>(v);
            s->y = static_cast<uint8_t>(v >> 8);
            s->n = v >> 15;
            s->z = v == 0;
            break;
        }
        case 0xDA: {  // MOVW dp, YA: the low byte is read first
            uint8_t off = fetch(s);
            rd(s, dp(s, off));
            wr(s, dp(s, off), s->a);
            wr(s, dp(s, static_cast<uint8_t>(off + 1)), s->y);
            break;
        }
        case 0xCF: {  // MUL YA
            uint16_t r = static_cast<uint16_t>(s->y * s->a);
            s->a = static_cast<uint8_t>(r);
            s->y = static_cast<uint8_t>(r >> 8);
            nz(s, s->y);
            break;
        }
        case 0x9E: {  // DIV YA, X
            uint16_t ya = static_cast<uint16_t>((s->y << 8) | s->a);
            s->h = (s->x & 0x0F) <= (s->y & 0x0F);
            if (s->x != 0) {
                unsigned q = ya / s->x;
                s->v = q > 0xFF;
                s->y = static_cast<uint8_t>(ya % s->x);
                s->a = static_cast<uint8_t>(q);
            } else {
                s->v = 1;
                s->y = s->a;
                s->a = 0xFF;
            }
            nz(s, s->a);
            break;
        }
        case 0xDF:  // DAA
            if (s->c || s->a > 0x99) {
                s->a = static_cast<uint8_t>(s->a + 0x60);
                s->c = 1;
            }
            if (s->h || (s->a & 0x0F) > 9) s->a = static_cast<uint8_t>(s->a + 6);
            nz(s, s->a);
            break;
        case 0xBE:  // DAS
            if (!s->c || s->a > 0x99) {
                s->a = static_cast<uint8_t>(s->a - 0x60);
                s->c = 0;
            }
            if (!s->h || (s->a & 0x0F) > 9) s->a = static_cast<uint8_t>(s->a - 6);
            nz(s, s->a);
            break;
        case 0x9F:  // XCN
            s->a = static_cast<uint8_t>((s->a >> 4) | (s->a << 4));
            nz(s, s->a);
            break;
        // Loads.
        case 0xE8: s->a = fetch(s); nz(s, s->a); break;
        case 0xE6: s->a = rd(s, dp(s, s->x)); nz(s, s->a); break;
        case 0xBF: s->a = rd(s, dp(s, s->x++)); nz(s, s->a); break;
        case 0xE4: case 0xE5: case 0xE7: case 0xF4: case 0xF5: case 0xF6: case 0xF7:
            s->a = rd(s, alu_address(s, op));
            nz(s, s->a);
            break;
        case 0xCD: s->x = fetch(s); nz(s, s->x); break;
        case 0xF8: s->x = rd(s, dp(s, fetch(s))); nz(s, s->x); break;
        case 0xF9: s->x = rd(s, dp(s, static_cast<uint8_t>(fetch(s) + s->y))); nz(s, s->x); break;
        case 0xE9: s->x = rd(s, fetch16(s)); nz(s, s->x); break;
        case 0x8D: s->y = fetch(s); nz(s, s->y); break;
        case 0xEB: s->y = rd(s, dp(s, fetch(s))); nz(s, s->y); break;
        case 0xFB: s->y = rd(s, dp(s, static_cast<uint8_t>(fetch(s) + s->x))); nz(s, s->y); break;
        case 0xEC: s->y = rd(s, fetch16(s)); nz(s, s->y); break;
        // Stores: the plain stores read their target once first.
        case 0xC6: {
            uint16_t a = dp(s, s->x);
            rd(s, a);
            wr(s, a, s->a);
            break;
        }
        case 0xAF: wr(s, dp(s, s->x++), s->a); break;
        case 0xC4: case 0xC5: case 0xC7: case 0xD4: case 0xD5: case 0xD6: case 0xD7: {
            uint16_t a = alu_address(s, op);
            rd(s, a);
            wr(s, a, s->a);
            break;
        }
        case 0xD8: case 0xD9: case 0xC9: case 0xCB: case 0xDB: case 0xCC: {
            uint16_t a;
            if (op == 0xD8 || op == 0xCB) a = dp(s, fetch(s));
            else if (op == 0xD9) a = dp(s, static_cast<uint8_t>(fetch(s) + s->y));
            else if (op == 0xDB) a = dp(s, static_cast<uint8_t>(fetch(s) + s->x));
            else a = fetch16(s);
            rd(s, a);
            wr(s, a, (op == 0xD8 || op == 0xD9 || op == 0xC9) ? s->x : s->y);
            break;
        }
        case 0x8F: {  // MOV dp, #imm
            uint8_t v = fetch(s);
            uint16_t a = dp(s, fetch(s));
            rd(s, a);
            wr(s, a, v);
            break;
        }
        case 0xFA: {  // MOV dp, dp: no read of the target
            uint8_t v = rd(s, dp(s, fetch(s)));
            wr(s, dp(s, fetch(s)), v);
            break;
        }
        // Register transfers.
        case 0x7D: s->a = s->x; nz(s, s->a); break;
        case 0xDD: s->a = s->y; nz(s, s->a); break;
        case 0x5D: s->x = s->a; nz(s, s->x); break;
        case 0xFD: s->y = s->a; nz(s, s->y); break;
        case 0x9D: s->x = s->sp; nz(s, s->x); break;
        case 0xBD: s->sp = s->x; break;
        // Halts.
        case 0xEF: case 0xFF: s->halted = 1; break;
        default: break;
    }
}

using OpBody = void (*)(Spc700*);

template <std::size_t... kOps>
constexpr auto op_table(std::index_sequence<kOps...>) {
    return std::array<OpBody, sizeof...(kOps)>{{&execute_op<static_cast<int>(kOps)>...}};
}

constexpr std::array<OpBody, 256> kOpBodies = op_table(std::make_index_sequence<256>{});

}  // namespace

void spc700_execute(Spc700* s, uint8_t op) { kOpBodies[op](s); }

namespace {

// BRA, BNE and BEQ: the branches that close the idle loops below.
inline bool is_branch(uint8_t op) { return op == 0x2F || op == 0xD0 || op == 0xF0; }

// Whether the S-DSP's echo writes may reach any of the n bytes from a.
inline bool echo_reaches(const Spc700* s, uint16_t a, int n) {
    for (int k = 0; k < n; ++k)
        if (sdsp_echo_may_write(s->apu->dsp, static_cast<uint16_t>(a + k))) return true;
    return false;
}

// How far the rounds of an idle loop repeat exactly, or 0 when the loop is
// not one. The head only reads: MOV A/X/Y or CMP A/X/Y from dp or !abs, or
// CMP dp,#imm, of RAM, the boot ROM or an input port, which give the same
// value until the next delivery (idle_limit); or MOV A/X/Y from a timer
// count that read 0, which reads 0 again until the count steps. Where the
// echo writes may reach the loop's code or what it reads, only up to the
// next sample (limit). Code in the I/O page is left alone (fetching its
// operand bytes again would be a bus access).
uint64_t idle_loop_until(Spc700* s, uint16_t head, uint8_t op, uint16_t end, uint64_t limit, uint64_t idle_limit) {
    if (head < 0x0100 || head >= 0xFFF0) return 0;
    uint16_t a;
    switch (op) {
        case 0xE4: case 0xF8: case 0xEB:  // MOV A/X/Y, dp
        case 0x64: case 0x3E: case 0x7E:  // CMP A/X/Y, dp
            a = dp(s, rd(s, static_cast<uint16_t>(head + 1)));
            break;
        case 0x78:  // CMP dp, #imm
            a = dp(s, rd(s, static_cast<uint16_t>(head + 2)));
            break;
        case 0xE5: case 0xE9: case 0xEC:  // MOV A/X/Y, !abs
        case 0x65: case 0x1E: case 0x5E:  // CMP A/X/Y, !abs
            a = static_cast<uint16_t>(rd(s, static_cast<uint16_t>(head + 1)) |
                                      (rd(s, static_cast<uint16_t>(head + 2)) << 8));
            break;
        default:
            return 0;
    }
    uint64_t until = idle_limit;
    if (a >= 0x00FD && a <= 0x00FF) {
        uint8_t value = op == 0xE4 ? s->a : (op == 0xF8 ? s->x : s->y);
        if ((op != 0xE4 && op != 0xF8 && op != 0xEB) || value != 0) return 0;
        uint64_t step = apu_timer_count_seen_at(s->apu, a - 0x00FD);
        if (step < until) until = step;
    } else if ((a & 0xFFF0) == 0x00F0 && (a & 0xFFFC) != 0x00F4) {
        return 0;
    }
    if (echo_reaches(s, head, static_cast<uint16_t>(end - head)) || echo_reaches(s, a, 1)) {
        if (limit < until) until = limit;
    }
    return until;
}

void trace_decide() {
    g_trace_on = std::getenv("SKARROW_SPC_TRACE") != nullptr;
    if (g_trace_on) {
        g_trace = static_cast<TraceEntry*>(std::calloc(kTraceSize, sizeof(TraceEntry)));
        if (!g_trace) g_trace_on = 0;
    }
}

}  // namespace

uint8_t spc700_step(Spc700* spc) {
    if (spc->halted) return 1;
    uint16_t address = spc->pc;
    uint8_t op = rd(spc, spc->pc++);
    if (g_trace_on < 0) trace_decide();
    if (g_trace_on) {
        g_trace[g_trace_pos] = {address, op};
        g_trace_pos = (g_trace_pos + 1) % kTraceSize;
        if (g_trace_count < kTraceSize) g_trace_count++;
    }
    spc->cycles = kCycles[op];
    kOpBodies[op](spc);
    if (spc->halted && g_trace_on) trace_dump_on_halt(spc, address, op);
    return spc->cycles;
}

void spc700_run(Spc700* spc, uint64_t* next, uint64_t limit, uint64_t idle_limit) {
    uint64_t at = *next;
    if (g_trace_on < 0) trace_decide();
    if (g_trace_on) {
        while (at < limit && !spc->halted) {
            spc->apu->apu_cycle = at;
            at += spc700_step(spc);
        }
    } else {
        // The instruction before this one, if it ran in this call.
        bool have_prev = false;
        uint16_t prev_pc = 0;
        uint8_t prev_op = 0;
        uint64_t prev_at = 0;
        Apu* const apu = spc->apu;
        while (at < limit && !spc->halted) {
            const uint16_t pc = spc->pc;
            const uint64_t started = at;
            apu->apu_cycle = at;
            uint8_t op = rd(spc, spc->pc++);
            spc->cycles = kCycles[op];
            kOpBodies[op](spc);
            at += spc->cycles;
            if (spc->pc <= pc) {
                // Jumped back. Once a round of an idle loop has run here
                // the rest repeat it until what it reads or runs can
                // change: the rounds that end by then are skipped, and one
                // cut by it runs as usual.
                uint64_t round = 0;
                uint64_t until = 0;
                if (spc->pc == pc && is_branch(op)) {
                    round = at - started;
                    until = echo_reaches(spc, pc, 2) ? limit : idle_limit;
                } else if (have_prev && spc->pc == prev_pc && is_branch(op)) {
                    round = at - prev_at;
                    until = idle_loop_until(spc, prev_pc, prev_op, static_cast<uint16_t>(pc + 2), limit, idle_limit);
                }
                if (at < until) at += (until - at) / round * round;
            }
            have_prev = true;
            prev_pc = pc;
            prev_op = op;
            prev_at = started;
        }
    }
    // A halted core idles one cycle at a time.
    if (at < limit) at = limit;
    *next = at;
}

void spc700_serialize(Spc700* spc, StateStream* stream) {
    uint8_t b[15] = {spc->a, spc->x, spc->y, spc->sp, static_cast<uint8_t>(spc->pc), static_cast<uint8_t>(spc->pc >> 8),
                     spc->c, spc->z, spc->v, spc->n, spc->i, spc->h, spc->p, spc->b, spc->halted};
    stream->transfer(stream, b, sizeof(b));
    if (!state_stream_applies(stream) || stream->failed) return;
    spc->a = b[0];
    spc->x = b[1];
    spc->y = b[2];
    spc->sp = b[3];
    spc->pc = static_cast<uint16_t>(b[4] | (b[5] << 8));
    spc->c = b[6] & 1;
    spc->z = b[7] & 1;
    spc->v = b[8] & 1;
    spc->n = b[9] & 1;
    spc->i = b[10] & 1;
    spc->h = b[11] & 1;
    spc->p = b[12] & 1;
    spc->b = b[13] & 1;
    spc->halted = b[14] & 1;
}
