// The GSU driven through its S-CPU interface. Programs are built by a small
// encoder written from the published opcode tables (prefix bytes and opcode
// rows), and results are checked against values worked from the published
// descriptions: these check our reading of the documents, not a chip.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "coproc/superfx.h"
#include "console/state_stream.h"

namespace {

// --- Encoder ---
struct Gsu {
    std::vector<uint8_t> code;
    Gsu& b(std::initializer_list<int> bytes) {
        for (int v : bytes) code.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Gsu& stop() { return b({0x00, 0x01}); }
    Gsu& nop() { return b({0x01}); }
    Gsu& cache() { return b({0x02}); }
    Gsu& to(int n) { return b({0x10 | n}); }
    Gsu& with(int n) { return b({0x20 | n}); }
    Gsu& from(int n) { return b({0xB0 | n}); }
    Gsu& alt1() { return b({0x3D}); }
    Gsu& ibt(int n, int v) { return b({0xA0 | n, v & 0xFF}); }
    Gsu& iwt(int n, int v) { return b({0xF0 | n, v & 0xFF, (v >> 8) & 0xFF}); }
    Gsu& inc(int n) { return b({0xD0 | n}); }
    Gsu& color() { return b({0x4E}); }
    Gsu& cmode() { return b({0x3D, 0x4E}); }
    Gsu& plot() { return b({0x4C}); }
    Gsu& rpix() { return b({0x3D, 0x4C}); }
};

constexpr uint32_t kRomSize = 0x10000;
constexpr uint32_t kRamSize = 0x10000;

struct Machine {
    std::vector<uint8_t> rom = std::vector<uint8_t>(kRomSize, 0);
    std::vector<uint8_t> ram = std::vector<uint8_t>(kRamSize, 0);
    SuperFx* fx = nullptr;
    uint64_t clock = 1000;

    Machine() {
        superfx_clear_starts();
        fx = superfx_create(rom.data(), kRomSize, ram.data(), kRamSize);
        superfx_set_clock_reference(fx, clock);
    }
    ~Machine() { superfx_destroy(fx); }

    void write16(uint16_t address, uint16_t v) {
        superfx_write_register(fx, address, static_cast<uint8_t>(v));
        superfx_write_register(fx, static_cast<uint16_t>(address + 1), static_cast<uint8_t>(v >> 8));
    }
    void set_reg(int n, uint16_t v) { write16(static_cast<uint16_t>(0x3000 + 2 * n), v); }
    uint16_t reg(int n) const { return fx->b.r[n].value; }
    void advance(uint64_t clocks) {
        clock += clocks;
        superfx_catch_up(fx, clock);
    }
    // Loads code at ROM offset 0 (bank $00:$8000) and starts it there.
    void load(const Gsu& g, uint16_t at = 0) { std::memcpy(rom.data() + at, g.code.data(), g.code.size()); }
    void start(uint16_t pc = 0x8000, uint8_t bank = 0) {
        superfx_catch_up(fx, clock);
        // Writing PBR empties the cache, so only a new bank is written.
        if (bank != fx->b.pbr) superfx_write_register(fx, 0x3034, bank);
        set_reg(15, pc);
    }
    // Runs until STOP; returns the clocks the run took (start ring).
    int64_t run(const Gsu& g) {
        load(g);
        start();
        advance(2000000);
        EXPECT_EQ(fx->b.sfr & kSfrGo, 0) << "program did not stop";
        SuperFxStart s{};
        EXPECT_EQ(superfx_export_starts(&s, 1), 1);
        return static_cast<int64_t>(s.stop_master - s.start_master);
    }
    void set_flags(uint16_t flags) { superfx_write_register(fx, 0x3030, static_cast<uint8_t>(flags)); }
};

constexpr uint16_t Z = kSfrZ, C = kSfrCy, S = kSfrS, V = kSfrOv;

// --- ALU and register selection ---
TEST(SuperFx, AluAndSelectionTable) {
    struct Case {
        const char* name;
        std::vector<int> code;  // before STOP
        uint16_t r0, r1, r2;
        uint16_t flags_in;
        int rd;
        uint16_t result;
        uint16_t flags_out;  // Z, CY, S, OV after
    };
    const Case cases[] = {
        {"ADD R1 overflow", {0x51}, 0x7FFF, 1, 0, 0, 0, 0x8000, S | V},
        {"ADD R1 carry", {0x51}, 0xFFFF, 1, 0, 0, 0, 0x0000, Z | C},
        {"ADC R1", {0x3D, 0x51}, 0xFFFF, 0, 0, C, 0, 0x0000, Z | C},
        {"ADD #5", {0x3E, 0x55}, 10, 0, 0, 0, 0, 15, 0},
        {"ADC #5", {0x3F, 0x55}, 10, 0, 0, C, 0, 16, 0},
        {"SUB R1 borrow", {0x61}, 5, 7, 0, 0, 0, 0xFFFE, S},
        {"SUB R1 signed overflow", {0x61}, 0x8000, 1, 0, 0, 0, 0x7FFF, C | V},
        {"SBC R1 borrow in", {0x3D, 0x61}, 5, 3, 0, 0, 0, 1, C},
        {"SUB #3", {0x3E, 0x63}, 3, 0, 0, 0, 0, 0, Z | C},
        {"CMP R1 keeps R0", {0x3F, 0x61}, 9, 9, 0, 0, 0, 9, Z | C},
        {"AND R1", {0x71}, 0xF0F0, 0x3C3C, 0, 0, 0, 0x3030, 0},
        {"BIC R1", {0x3D, 0x71}, 0xF0F0, 0x3C3C, 0, 0, 0, 0xC0C0, S},
        {"AND #6", {0x3E, 0x76}, 0x000F, 0, 0, 0, 0, 0x0006, 0},
        {"BIC #6", {0x3F, 0x76}, 0x000F, 0, 0, 0, 0, 0x0009, 0},
        {"OR R1", {0xC1}, 0x1200, 0x0034, 0, 0, 0, 0x1234, 0},
        {"XOR R1", {0x3D, 0xC1}, 0xFFFF, 0x00FF, 0, 0, 0, 0xFF00, S},
        {"OR #9", {0x3E, 0xC9}, 0x0100, 0, 0, 0, 0, 0x0109, 0},
        {"XOR #9", {0x3F, 0xC9}, 0x0009, 0, 0, 0, 0, 0x0000, Z},
        {"NOT", {0x4F}, 0x00FF, 0, 0, 0, 0, 0xFF00, S},
        {"LSR", {0x03}, 0x8001, 0, 0, S, 0, 0x4000, C},
        {"ROL through carry", {0x04}, 0x8000, 0, 0, C, 0, 0x0001, C},
        {"ROR through carry", {0x97}, 0x0001, 0, 0, C, 0, 0x8000, S | C},
        {"ASR", {0x96}, 0x8003, 0, 0, 0, 0, 0xC001, S | C},
        {"ASR of -1", {0x96}, 0xFFFF, 0, 0, 0, 0, 0xFFFF, S | C},
        {"DIV2 of -1", {0x3D, 0x96}, 0xFFFF, 0, 0, 0, 0, 0x0000, Z | C},
        {"SWAP", {0x4D}, 0x1280, 0, 0, 0, 0, 0x8012, S},
        {"SEX", {0x95}, 0x0080, 0, 0, 0, 0, 0xFF80, S},
        {"LOB sign from bit 7", {0x9E}, 0x1280, 0, 0, 0, 0, 0x0080, S},
        {"HIB", {0xC0}, 0x8012, 0, 0, 0, 0, 0x0080, S},
        {"INC R1", {0xD1}, 0, 0xFFFF, 0, 0, 1, 0x0000, Z},
        {"DEC R1", {0xE1}, 0, 0x0000, 0, 0, 1, 0xFFFF, S},
        {"MULT R1 signed", {0x81}, 0x00FE, 0x0003, 0, 0, 0, 0xFFFA, S},
        {"UMULT R1", {0x3D, 0x81}, 0x00FE, 0x0003, 0, 0, 0, 0x02FA, 0},
        {"MULT #3", {0x3E, 0x83}, 0x00FF, 0, 0, 0, 0, 0xFFFD, S},
        {"UMULT #3", {0x3F, 0x83}, 0x00FF, 0, 0, 0, 0, 0x02FD, 0},
        {"FROM R2 TO R3 ADD R1", {0xB2, 0x13, 0x51}, 0, 5, 7, 0, 3, 12, 0},
        {"WITH R2 ADD R1", {0x22, 0x51}, 0, 5, 7, 0, 2, 12, 0},
        {"WITH R1 TO R3 is MOVE", {0x21, 0x13}, 0, 0x8000, 0, 0, 3, 0x8000, 0},
        {"WITH R3 FROM R1 is MOVES", {0x23, 0xB1}, 0, 0x0080, 0, 0, 3, 0x0080, V},
        {"IBT sign-extends", {0xA3, 0x80}, 0, 0, 0, 0, 3, 0xFF80, 0},
        {"IWT", {0xF3, 0x34, 0x12}, 0, 0, 0, 0, 3, 0x1234, 0},
    };
    for (const Case& c : cases) {
        Machine m;
        Gsu g;
        for (int v : c.code) g.b({v});
        g.stop();
        m.set_reg(0, c.r0);
        m.set_reg(1, c.r1);
        m.set_reg(2, c.r2);
        m.set_flags(c.flags_in);
        m.run(g);
        EXPECT_EQ(m.reg(c.rd), c.result) << c.name;
        EXPECT_EQ(m.fx->b.sfr & (Z | C | S | V), c.flags_out) << c.name;
        EXPECT_EQ(m.fx->b.sfr & (kSfrAlt1 | kSfrAlt2 | kSfrB), 0) << c.name;
    }
}

TEST(SuperFx, MergeAndMultipliesWithAndWithoutMs0) {
    {
        Machine m;
        m.set_reg(7, 0xF012);
        m.set_reg(8, 0x8034);
        m.run(Gsu().b({0x70}).stop());
        EXPECT_EQ(m.reg(0), 0xF080);
        // S: &8080, OV: &C0C0, CY: &E0E0, Z: &F0F0 (set when non-zero).
        EXPECT_EQ(m.fx->b.sfr & (Z | C | S | V), Z | C | S | V);
    }
    struct Case {
        const char* name;
        std::vector<int> code;
        uint8_t cfgr;
        int64_t clocks;  // 10.7 MHz, code in the cache: 2 per fetched byte
    };
    // Three fetches (NOP from the pipeline, the opcode bytes, STOP) plus the
    // multiplier's own time.
    const Case cases[] = {
        {"MULT", {0x81}, 0x00, 3 * 2 + 2},
        {"MULT MS0", {0x81}, 0x20, 3 * 2},
        {"FMULT", {0x9F}, 0x00, 3 * 2 + 7 * 2},
        {"FMULT MS0", {0x9F}, 0x20, 3 * 2 + 3 * 2},
        {"LMULT", {0x3D, 0x9F}, 0x00, 4 * 2 + 7 * 2},
    };
    for (const Case& c : cases) {
        Machine m;
        superfx_write_register(m.fx, 0x3037, c.cfgr);
        std::vector<uint8_t> code;
        for (int v : c.code) code.push_back(static_cast<uint8_t>(v));
        code.push_back(0x00);
        code.push_back(0x01);
        for (size_t i = 0; i < 16; i++)
            superfx_write_register(m.fx, static_cast<uint16_t>(0x3100 + i), i < code.size() ? code[i] : 0x01);
        m.set_reg(0, 0x4000);
        m.set_reg(1, 3);
        m.set_reg(6, 0x0003);
        m.start(0x0000);
        m.advance(100000);
        SuperFxStart s{};
        ASSERT_EQ(superfx_export_starts(&s, 1), 1);
        EXPECT_EQ(int64_t(s.stop_master - s.start_master), c.clocks) << c.name;
    }
    Machine m;
    m.set_reg(0, 0x4000);  // 0.5 in 1.15
    m.set_reg(6, 0xC000);  // -0.5
    m.run(Gsu().alt1().b({0x9F}).stop());
    EXPECT_EQ(m.reg(4), 0x0000);
    EXPECT_EQ(m.reg(0), 0xF000);  // -0x10000000 >> 16
    EXPECT_EQ(m.fx->b.sfr & S, S);
}

// --- Buffered loads and stores ---
TEST(SuperFx, LoadsStoresAndBuffers) {
    Machine m;
    Gsu g;
    g.iwt(1, 0x0100).iwt(0, 0xBEEF).b({0x31});  // STW (R1)
    g.iwt(2, 0x0201).iwt(0, 0x00A5).alt1().b({0x32});  // STB (R2)
    g.iwt(3, 0x0300).from(3).b({0x3E, 0xF3, 0x10, 0x03});  // SM ($0310),R3
    g.iwt(4, 0x4444).b({0x3E, 0xA4, 0x90});  // SMS ($0120),R4
    g.to(5).b({0x41});  // LDW (R1) -> R5
    g.to(6).alt1().b({0x42});  // LDB (R2) -> R6
    g.b({0x3D, 0xF7, 0x10, 0x03});  // LM R7,($0310)
    g.iwt(0, 0x7777).b({0x90});  // SBK: back to $0310
    g.b({0x3D, 0xA8, 0x90});  // LMS R8,($0120)
    g.iwt(14, 0x8040).b({0xEF});  // GETB from ROM $00:8040
    g.to(9).b({0x3F, 0xEF});  // GETBS
    g.stop();
    m.rom[0x40] = 0x9C;
    m.run(g);
    EXPECT_EQ(m.ram[0x100], 0xEF);
    EXPECT_EQ(m.ram[0x101], 0xBE);
    EXPECT_EQ(m.ram[0x201], 0xA5);
    EXPECT_EQ(m.ram[0x200], 0x00);
    EXPECT_EQ(m.ram[0x310], 0x77);  // SBK overwrote the SM word
    EXPECT_EQ(m.ram[0x311], 0x77);
    EXPECT_EQ(m.ram[0x120], 0x44);
    EXPECT_EQ(m.reg(5), 0xBEEF);
    EXPECT_EQ(m.reg(6), 0x00A5);
    EXPECT_EQ(m.reg(7), 0x0300);
    EXPECT_EQ(m.reg(8), 0x4444);
    EXPECT_EQ(m.reg(0), 0x009C);
    EXPECT_EQ(m.reg(9), 0xFF9C);
    EXPECT_EQ(m.fx->b.sfr & kSfrR, 0);
    // A word at an odd address pairs it with its even neighbour.
    Machine odd;
    odd.run(Gsu().iwt(1, 0x0401).iwt(0, 0x1234).b({0x31}).stop());
    EXPECT_EQ(odd.ram[0x401], 0x34);
    EXPECT_EQ(odd.ram[0x400], 0x12);
}

TEST(SuperFx, GetbWaitsForTheRomBuffer) {
    // At 21 MHz the ROM buffer owes c + 4 = 5 clocks after R14 changes; the
    // GETB right behind the IWT in the cache waits out what is left.
    Machine m;
    superfx_write_register(m.fx, 0x3039, 1);
    Gsu g;
    g.iwt(14, 0x8020).b({0xEF}).stop();
    for (size_t i = 0; i < 16; i++)
        superfx_write_register(m.fx, static_cast<uint16_t>(0x3100 + i), i < g.code.size() ? g.code[i] : 0x01);
    m.rom[0x20] = 0x42;
    m.start(0x0000);
    m.advance(100000);
    EXPECT_EQ(m.reg(0), 0x42);
    SuperFxStart s{};
    ASSERT_EQ(superfx_export_starts(&s, 1), 1);
    // Fetches: NOP, IWT, lo, hi, GETB, STOP = 6 clocks; the buffer started
    // after the IWT and had 1 clock (the GETB fetch) before GETB: 4 more.
    EXPECT_EQ(int64_t(s.stop_master - s.start_master), 6 + 4);
}

// The ROM buffer only delays what reads it: an instruction right behind a
// write to R14 leaves the chip exactly as it does once the buffer is idle.
// Each case runs from the cache at 21 MHz (a 5-clock buffer, one clock a
// byte) as "NOP x6, IWT R14, code, STOP" and as "IWT R14, NOP x6, code,
// STOP"; the code sits at the same address in both, so every register, flag
// and clock after STOP must agree.
TEST(SuperFx, InstructionsBehindAnR14WriteActAsOnAnIdleBuffer) {
    std::vector<std::vector<int>> codes;
    const int alts[4][2] = {{0x01, 0x01}, {0x01, 0x3D}, {0x01, 0x3E}, {0x01, 0x3F}};
    for (int alt = 0; alt < 4; alt++) {
        for (int row : {0x50, 0x60, 0x70, 0x80, 0xC0})
            for (int n : {1, 4, 13, 14}) codes.push_back({0xB0 | 3, 0x10 | 7, alts[alt][1], row | n});
        codes.push_back({0xB0 | 5, 0x10 | 9, alts[alt][1], 0x96});  // ASR / DIV2
        codes.push_back({0xB0 | 5, 0x10 | 9, alts[alt][1], 0x9F});  // FMULT / LMULT
        codes.push_back({0xB0 | 2, alts[alt][1], 0x4C});           // PLOT (RPIX under ALT1/ALT3)
    }
    for (int op : {0x03, 0x04, 0x4D, 0x4F, 0x70, 0x95, 0x97, 0x9E, 0xC0})
        codes.push_back({0xB0 | 6, 0x10 | 2, op});
    for (int n : {0, 6, 12}) {
        codes.push_back({0x20 | n, 0xB0 | 8});            // MOVES
        codes.push_back({0x20 | 9, 0x10 | n});            // MOVE
        codes.push_back({0xD0 | n, 0xE0 | (n + 1)});      // INC, DEC
        codes.push_back({0xA0 | n, 0x85});                // IBT
        codes.push_back({0xF0 | n, 0x34, 0x92});          // IWT
        codes.push_back({0x91 + n % 4});                  // LINK
    }
    codes.push_back({0x3D, 0x31});  // STB: its own buffer after
    codes.push_back({0x42});        // LDW
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<uint16_t>(seed >> 12);
    };
    for (const std::vector<int>& code : codes) {
        for (int round = 0; round < 3; round++) {
            uint16_t regs[14];
            for (uint16_t& r : regs) r = next();
            uint16_t flags = next() & (Z | C | S | V);
            SuperFxBlock after[2];
            std::vector<uint8_t> ram_after[2];
            for (int order = 0; order < 2; order++) {
                std::vector<int> program;
                const std::vector<int> r14 = {0xFE, 0x40, 0x80};  // IWT R14,#$8040
                const std::vector<int> nops(6, 0x01);
                for (const std::vector<int>* part : order == 0 ? std::vector{&nops, &r14} : std::vector{&r14, &nops})
                    program.insert(program.end(), part->begin(), part->end());
                program.insert(program.end(), code.begin(), code.end());
                program.insert(program.end(), {0x00, 0x01});
                Machine m;
                superfx_write_register(m.fx, 0x3039, 1);
                superfx_write_register(m.fx, 0x303A, 0x01);  // 4 colours, 128 high
                for (size_t i = 0; i < 512; i++)
                    superfx_write_register(m.fx, static_cast<uint16_t>(0x3100 + i),
                                           i < program.size() ? static_cast<uint8_t>(program[i]) : 0x01);
                for (int r = 0; r < 14; r++) m.set_reg(r, regs[r]);
                m.set_reg(2, regs[2] & 0x7F);  // PLOT's row inside the screen
                m.set_flags(flags);
                m.start(0x0000);
                m.advance(100000);
                ASSERT_EQ(m.fx->b.sfr & kSfrGo, 0);
                after[order] = m.fx->b;
                std::memset(after[order].cache, 0, 16);  // the two programs' first line
                ram_after[order] = m.ram;
            }
            std::string name = "code";
            for (int v : code) name += " " + std::to_string(v);
            for (int r = 0; r < 16; r++) EXPECT_EQ(after[0].r[r].value, after[1].r[r].value) << name << " R" << r;
            EXPECT_EQ(after[0].sfr, after[1].sfr) << name;
            EXPECT_EQ(after[0].debt, after[1].debt) << name;
            EXPECT_EQ(std::memcmp(&after[0], &after[1], sizeof after[0]), 0) << name;
            EXPECT_EQ(ram_after[0], ram_after[1]) << name;
        }
    }
}

// Where a catch-up ends does not change the run: a program of register
// work, stores, loads, prefixes and plots gives the same block and RAM
// whether it runs in one catch-up or in slices of a few clocks (which end
// runs between a prefix and its instruction, in buffer waits and mid-loop).
TEST(SuperFx, SlicedCatchUpsMatchOneRun) {
    Gsu g;
    g.ibt(12, 40).iwt(13, 0x000A);  // LOOP counter and target (cache address)
    g.b({0x3E, 0x51});                       // loop: ADD #1
    g.with(3).b({0x3D, 0x52});               // ADC R2 into R3
    g.from(3).to(1).b({0x3E, 0x7F});         // AND #15 -> R1 (x)
    g.to(2).b({0x3E, 0x57});                 // R2 = R0 + 7 (y)
    g.color().plot();
    g.from(0).b({0x30 | 4});                 // STW (R4)
    g.inc(4).inc(4);
    g.to(5).b({0x40 | 4});                   // LDW (R4)
    g.iwt(14, 0x8000).b({0xEF});             // GETB
    g.b({0x3C, 0x01});                       // LOOP, delay slot
    g.rpix();
    g.stop();
    std::vector<uint8_t> ram_after[2];
    SuperFxBlock after[2];
    uint64_t took[2] = {};
    for (int sliced = 0; sliced < 2; sliced++) {
        Machine m;
        superfx_write_register(m.fx, 0x3039, 1);
        superfx_write_register(m.fx, 0x303A, 0x01);
        for (size_t i = 0; i < 512; i++)
            superfx_write_register(m.fx, static_cast<uint16_t>(0x3100 + i), i < g.code.size() ? g.code[i] : 0x01);
        m.set_reg(4, 0x0800);
        m.start(0x0000);
        if (sliced) {
            for (int i = 0; i < 20000 && (m.fx->b.sfr & kSfrGo); i++) m.advance(1 + i % 13);
        }
        m.advance(200000);
        ASSERT_EQ(m.fx->b.sfr & kSfrGo, 0);
        after[sliced] = m.fx->b;
        after[sliced].master_clock = 0;  // the two drivers' clocks differ
        after[sliced].debt = 0;
        ram_after[sliced] = m.ram;
        SuperFxStart s{};
        ASSERT_EQ(superfx_export_starts(&s, 1), 1);
        took[sliced] = s.stop_master - s.start_master;
        EXPECT_GT(took[sliced], 40u * 20) << "the loop ran";
    }
    EXPECT_EQ(took[0], took[1]);
    EXPECT_EQ(std::memcmp(&after[0], &after[1], sizeof after[0]), 0);
    EXPECT_EQ(ram_after[0], ram_after[1]);
}

// --- Branches and jumps ---
TEST(SuperFx, BranchesRunTheirDelaySlot) {
    struct Case {
        int op;
        uint16_t flags;
        bool taken;
    };
    const Case cases[] = {
        {0x05, 0, true},  {0x06, 0, true},   {0x06, S, false}, {0x06, S | V, true}, {0x07, V, true},
        {0x07, 0, false}, {0x08, 0, true},   {0x08, Z, false}, {0x09, Z, true},     {0x0A, S, false},
        {0x0B, S, true},  {0x0C, C, false},  {0x0D, C, true},  {0x0E, V, false},    {0x0F, V, true},
    };
    for (const Case& c : cases) {
        Machine m;
        m.set_flags(c.flags);
        // 0: Bxx, 1: +2, 2: INC R0 (delay slot), 3: INC R1 (skipped), 4: INC R2.
        m.run(Gsu().b({c.op, 0x02}).inc(0).inc(1).inc(2).stop());
        EXPECT_EQ(m.reg(0), 1) << std::hex << c.op;
        EXPECT_EQ(m.reg(1), c.taken ? 0 : 1) << std::hex << c.op << " flags " << c.flags;
        EXPECT_EQ(m.reg(2), 1) << std::hex << c.op;
    }
    // A prefix before a branch applies to the delay-slot byte: ALT1 BRA ADD
    // runs as ADC.
    Machine m;
    m.set_flags(C);
    m.set_reg(0, 10);
    m.set_reg(1, 5);
    m.run(Gsu().alt1().b({0x05, 0x01, 0x51}).stop());
    EXPECT_EQ(m.reg(0), 16);
}

TEST(SuperFx, JumpsLinkAndLoop) {
    Machine m;
    // 0: LINK #4 (R11 = 5), 1-3: IWT R15,#$8010, 4: INC R0 (delay), 5: INC R1
    // skipped by the jump; at $8010: INC R2, STOP.
    Gsu g;
    g.b({0x94}).iwt(15, 0x8010).inc(0).inc(1).stop();
    m.load(g);
    m.load(Gsu().inc(2).stop(), 0x10);
    m.start();
    m.advance(100000);
    EXPECT_EQ(m.reg(11), 0x8005);
    EXPECT_EQ(m.reg(0), 1);
    EXPECT_EQ(m.reg(1), 0);
    EXPECT_EQ(m.reg(2), 1);

    // WITH R15 TO R13 is MOVE R13,R15: the loop start; LOOP counts R12 down.
    Machine l;
    l.set_reg(12, 5);
    l.run(Gsu().with(15).to(13).inc(0).b({0x3C}).nop().stop());
    EXPECT_EQ(l.reg(0), 5);
    EXPECT_EQ(l.reg(12), 0);

    // JMP R8 and LJMP R9 (PBR = R9, R15 = Rs): to bank $01.
    Machine j;
    j.set_reg(8, 0x8020);
    j.set_reg(9, 0x0001);
    j.set_reg(10, 0x8000);
    Gsu jg;
    jg.b({0x98}).nop();
    j.load(jg);
    j.load(Gsu().from(10).alt1().b({0x99}).nop(), 0x20);
    j.load(Gsu().inc(3).stop(), 0x8000);  // bank $01:$8000 is ROM $8000
    j.start();
    j.advance(100000);
    EXPECT_EQ(j.reg(3), 1);
    EXPECT_EQ(j.fx->b.pbr, 1);
    EXPECT_EQ(j.fx->b.cbr, 0x8000);
}

// --- Cache ---
TEST(SuperFx, CacheFillAndHitCosts) {
    struct Case {
        const char* name;
        uint8_t clsr;
        int64_t clocks;
    };
    // From ROM: NOP fetch (c + 4), CACHE fetch (c + 4), then the line is
    // filled (16 x (c + 4)) for the NOP after CACHE, and STOP hits (c).
    const Case cases[] = {{"21 MHz", 1, 5 + 5 + 16 * 5 + 1}, {"10.7 MHz", 0, 6 + 6 + 16 * 6 + 2}};
    for (const Case& c : cases) {
        Machine m;
        superfx_write_register(m.fx, 0x3039, c.clsr);
        EXPECT_EQ(m.run(Gsu().cache().nop().stop()), c.clocks) << c.name;
        EXPECT_EQ(m.fx->b.cbr, 0x8000) << c.name;
        EXPECT_EQ(m.fx->b.cache_valid[0], 1) << c.name;
        // The S-CPU sees the cached bytes from CBR on at $3100.
        EXPECT_EQ(superfx_read_register(m.fx, 0x3100), 0x02) << c.name;
        EXPECT_EQ(superfx_read_register(m.fx, 0x303F), 0x80) << c.name;
    }
    // Code the S-CPU wrote into the cache runs without ROM: 2 clocks each.
    Machine m;
    superfx_write_register(m.fx, 0x3039, 1);
    for (int i = 0; i < 16; i++) superfx_write_register(m.fx, static_cast<uint16_t>(0x3100 + i), i == 0 ? 0 : 1);
    EXPECT_EQ(m.fx->b.cache_valid[0], 1);
    m.start(0x0000);
    m.advance(1000);
    SuperFxStart s{};
    superfx_export_starts(&s, 1);
    EXPECT_EQ(int64_t(s.stop_master - s.start_master), 2);
}

TEST(SuperFx, ClearingGoEmptiesTheCacheAndStopsTheRun) {
    Machine m;
    m.load(Gsu().cache().b({0x05, 0xFE}).nop());  // CACHE; loop: BRA loop
    m.start();
    m.advance(10000);
    ASSERT_NE(m.fx->b.sfr & kSfrGo, 0);
    ASSERT_EQ(m.fx->b.cbr, 0x8000);
    superfx_write_register(m.fx, 0x3030, 0x00);
    EXPECT_EQ(m.fx->b.sfr & kSfrGo, 0);
    EXPECT_EQ(m.fx->b.cbr, 0);
    for (uint8_t v : m.fx->b.cache_valid) EXPECT_EQ(v, 0);
    SuperFxStart s{};
    superfx_export_starts(&s, 1);
    EXPECT_NE(s.stop_master, 0u);
}

TEST(SuperFx, BusOwnershipBytes) {
    Machine m;
    m.rom[0x7FEA] = 0x55;
    m.ram[0x10] = 0x66;
    m.load(Gsu().b({0x05, 0xFE}).nop());
    superfx_write_register(m.fx, 0x303A, 0x18);  // RON | RAN
    m.start();
    m.advance(1000);
    const uint8_t expected[16] = {0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 8, 1, 0, 1, 12, 1};
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(superfx_read_rom(m.fx, 0x7FF0 + i), expected[i]) << i;
    EXPECT_EQ(superfx_read_ram(m.fx, 0x10, 0), 0);
    superfx_write_register(m.fx, 0x303A, 0x00);
    EXPECT_EQ(superfx_read_rom(m.fx, 0x7FEA), 0x55);
    EXPECT_EQ(superfx_read_ram(m.fx, 0x10, 0), 0x66);
}

// --- STOP, IRQ and the start ring ---
TEST(SuperFx, StopRaisesTheIrqUnlessMasked) {
    for (bool masked : {false, true}) {
        Machine m;
        if (masked) superfx_write_register(m.fx, 0x3037, 0x80);
        m.run(Gsu().stop());
        EXPECT_EQ(superfx_irq_pending(m.fx), !masked);
        EXPECT_EQ((m.fx->b.sfr & kSfrIrq) != 0, !masked);
        uint8_t high = superfx_read_register(m.fx, 0x3031);
        EXPECT_EQ((high & 0x80) != 0, !masked);
        EXPECT_FALSE(superfx_irq_pending(m.fx));
        EXPECT_EQ(m.fx->b.sfr & kSfrIrq, 0);
        EXPECT_EQ(m.fx->b.pipeline, 0x01);
        EXPECT_EQ(m.reg(15), 0x8002);  // STOP at $8000 leaves R15 two on
    }
}

TEST(SuperFx, StartRing) {
    Machine m;
    for (int i = 0; i < 3; i++) {
        m.advance(100);
        m.set_reg(15, static_cast<uint16_t>(0x9000 + i));
    }
    SuperFxStart out[10];
    EXPECT_EQ(superfx_export_starts(out, 10), 3);
    EXPECT_EQ(out[0].address, 0x9000u);
    EXPECT_EQ(out[2].address, 0x9002u);
    EXPECT_EQ(out[2].start_master, m.clock);
    EXPECT_EQ(superfx_export_starts(out, -1), 0);
    for (int i = 3; i < 4097; i++) m.set_reg(15, static_cast<uint16_t>(i));
    std::vector<SuperFxStart> all(5000);
    ASSERT_EQ(superfx_export_starts(all.data(), 5000), 4096);
    EXPECT_EQ(all[0].address, 0x9001u);  // the first start was overwritten
    EXPECT_EQ(all[4095].address, 4096u);
}

// --- Catch-up ---
TEST(SuperFx, CatchUpBudget) {
    Machine m;
    m.advance(600);
    EXPECT_EQ(m.fx->b.debt, 0);  // 100 idle steps of 6
    m.advance(5);
    EXPECT_EQ(m.fx->b.debt, 5);
    superfx_catch_up(m.fx, m.clock - 10);  // behind: the debt is dropped
    EXPECT_EQ(m.fx->b.debt, 0);

    // An endless loop in the cache at 21 MHz: BRA (2 fetches) and its NOP
    // delay slot (1) are 3 clocks per 2 steps; the cap stops the call.
    Machine e;
    superfx_write_register(e.fx, 0x3039, 1);
    const uint8_t loop[16] = {0x05, 0xFE, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
                              0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01};
    for (int i = 0; i < 16; i++) superfx_write_register(e.fx, static_cast<uint16_t>(0x3100 + i), loop[i]);
    e.start(0x0000);
    e.advance(100000000);
    EXPECT_NE(e.fx->b.sfr & kSfrGo, 0);
    EXPECT_NEAR(double(e.fx->b.debt), 100000000.0 - 3000000.0, 4.0);
}

// --- PLOT against a planar writer ---
struct Point {
    int x, y, color;
};

// Writes pixels as the published bitmap layout describes it.
void planar_plot(std::vector<uint8_t>& ram, int md, int height, uint8_t scbr, const Point& p) {
    int bpp = md == 0 ? 2 : md == 3 ? 8 : 4;
    int tile;
    switch (height) {
    case 0: tile = (p.x / 8) * 0x10 + p.y / 8; break;
    case 1: tile = (p.x / 8) * 0x14 + p.y / 8; break;
    case 2: tile = (p.x / 8) * 0x18 + p.y / 8; break;
    default: tile = (p.y / 0x80) * 0x200 + (p.x / 0x80) * 0x100 + (p.y / 8 % 16) * 0x10 + (p.x / 8 % 16); break;
    }
    int row = tile * bpp * 8 + scbr * 0x400 + (p.y & 7) * 2;
    for (int plane = 0; plane < bpp; plane++) {
        int address = row + (plane / 2) * 0x10 + (plane & 1);
        uint8_t bit = static_cast<uint8_t>(0x80 >> (p.x & 7));
        if ((p.color >> plane) & 1) ram[address] |= bit;
        else ram[address] &= static_cast<uint8_t>(~bit);
    }
}

TEST(SuperFx, PlotMatchesThePlanarLayout) {
    const Point points[] = {{0, 0, 1},   {7, 0, 2},    {1, 1, 3},   {9, 3, 0x0F}, {100, 50, 0x5A},
                            {200, 90, 6}, {255, 127, 0x7E}, {130, 140, 0xC3}, {8, 8, 0}, {33, 20, 0x81}};
    struct Case {
        int md, height;
        bool obj_by_por;
    };
    const Case cases[] = {{0, 0, false}, {1, 1, false}, {3, 2, false}, {1, 3, false}, {3, 0, true}, {0, 2, false}};
    for (const Case& c : cases) {
        Machine m;
        const uint8_t scbr = 2;
        int height_bits = (c.height & 1) << 2 | (c.height & 2) << 4;
        superfx_write_register(m.fx, 0x303A, static_cast<uint8_t>(c.md | height_bits));
        superfx_write_register(m.fx, 0x3038, scbr);
        Gsu g;
        if (c.obj_by_por) g.ibt(0, 0x10).cmode();
        std::vector<uint8_t> expect(kRamSize, 0);
        int bpp = c.md == 0 ? 2 : c.md == 3 ? 8 : 4;
        for (const Point& p : points) {
            int max_y = c.height == 0 && !c.obj_by_por ? 128 : c.height == 1 ? 160 : c.height == 2 ? 192 : 256;
            if (p.y >= max_y) continue;
            g.iwt(1, p.x).iwt(2, p.y).iwt(0, p.color).color().plot();
            int color = p.color & ((1 << bpp) - 1);
            if (color != 0) planar_plot(expect, c.md, c.obj_by_por ? 3 : c.height, scbr, Point{p.x, p.y, color});
        }
        g.iwt(1, points[4].x).iwt(2, points[4].y).to(5).rpix().stop();
        m.run(g);
        EXPECT_EQ(m.reg(5), points[4].color & ((1 << bpp) - 1)) << "md " << c.md << " height " << c.height;
        int diffs = 0;
        for (uint32_t i = 0; i < kRamSize; i++) diffs += m.ram[i] != expect[i];
        EXPECT_EQ(diffs, 0) << "md " << c.md << " height " << c.height << " por " << c.obj_by_por;
    }
}

TEST(SuperFx, PlotTransparencyAndDither) {
    // POR bit 1 (dither): odd (x ^ y) takes the high nibble; with bit 0 clear
    // a resulting 0 is not drawn.
    Machine m;
    superfx_write_register(m.fx, 0x303A, 0x01);  // 16 colours, 128 lines
    Gsu g;
    g.ibt(0, 0x02).cmode().iwt(0, 0x05).color();
    for (int x = 0; x < 8; x++) g.iwt(1, x).iwt(2, 0).plot();
    g.iwt(1, 0).to(5).rpix().stop();
    m.run(g);
    std::vector<uint8_t> expect(kRamSize, 0);
    for (int x = 0; x < 8; x += 2) planar_plot(expect, 1, 0, 0, Point{x, 0, 5});
    EXPECT_EQ(std::memcmp(m.ram.data(), expect.data(), 64), 0);
    EXPECT_EQ(m.reg(5), 5);
    EXPECT_EQ(m.reg(1), 0);
}

// --- State ---
TEST(SuperFx, SerializeRoundTripAndMasking) {
    Machine m;
    m.load(Gsu().iwt(3, 0x1234).b({0x05, 0xFE}).nop());
    m.start();
    m.advance(5000);
    std::vector<uint8_t> image(sizeof(SuperFxBlock));
    StateStream w = state_stream_memory_writer(image.data(), image.size());
    superfx_serialize(m.fx, &w);
    ASSERT_EQ(w.position, 696u);
    EXPECT_EQ(image[12], 0x34);  // R3's value
    EXPECT_EQ(image[13], 0x12);
    Machine other;
    StateStream r = state_stream_memory_reader(image.data(), image.size());
    superfx_serialize(other.fx, &r);
    EXPECT_EQ(std::memcmp(&other.fx->b, &m.fx->b, sizeof(SuperFxBlock)), 0);
    // Damaged fields are masked before use.
    image[84] = 0xFF;
    image[85] = 0x7F;
    image[88] = 0xFF;
    image[89] = 0xFF;
    r = state_stream_memory_reader(image.data(), image.size());
    superfx_serialize(other.fx, &r);
    EXPECT_EQ(other.fx->b.sreg, 15);
    EXPECT_EQ(other.fx->b.dreg, 15);
    EXPECT_LE(other.fx->b.rom_buffer_clocks, 6u);
    other.advance(10000);  // runs on without faults
}

TEST(SuperFx, CreateRefusesABoardWithoutRam) {
    std::vector<uint8_t> rom(kRomSize), ram(4096);
    EXPECT_EQ(superfx_create(rom.data(), kRomSize, nullptr, 0), nullptr);
    EXPECT_EQ(superfx_create(rom.data(), kRomSize, ram.data(), 1024), nullptr);
    EXPECT_EQ(superfx_create(rom.data(), kRomSize, ram.data(), 3000), nullptr);
    SuperFx* fx = superfx_create(rom.data(), kRomSize, ram.data(), 4096);
    EXPECT_NE(fx, nullptr);
    EXPECT_EQ(fx->b.vcr, 4);
    superfx_destroy(fx);
}

}  // namespace
