// Interpreter core behaviour the instruction test cartridge does not check:
// cycle counts, interrupt frames and RTI, power states, the bus contract of
// the word callbacks, block moves, the counters and the state blocks.

#include "console/cpu65816.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/state_stream.h"

namespace {

// Runs the interpreter core against a flat memory that logs its bus traffic, and compares the
// result with expectations written out by hand. A test sets registers, places code, executes a
// counted number of steps through the core's run call, then checks registers, cycles, memory or
// the log. The fixture owns both the memory and the core, so state left by one table case is still
// there for the next, and most loops begin a case with a reset. The instruction and cycle counters
// belong to no particular core, which is why tests compare differences instead of totals.
struct Access {
    char kind;  // 'r', 'w', 'R' (word read), 'W' (word write)
    uint32_t address;
    // Filled in for word accesses only. It is stored apart from the low address because the two
    // need not be neighbours: a word that wraps in bank 0 has its low byte at $00FFFF and its high
    // byte at $000000.
    uint32_t high_address;
    // Logged for reference. The comparisons in this document look at kind, addresses and order, so
    // the expected tables leave the value at 0.
    uint16_t value;
    // Meaningful for 'W' entries alone; the other callbacks log 0 here.
    int high_first;
};

// A flat 24-bit memory that logs every access once logging is on.
struct Memory {
    // One byte for each 24-bit address, 16 MiB in all. The test framework builds a new fixture for
    // each test, so contents never carry over between tests, though they do between the cases
    // inside one.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1 << 24, 0);
    std::vector<Access> log;
    // Off by default so that vector reads during reset stay out of the log. Tests switch it on
    // just around the steps they want to inspect.
    bool logging = false;
    // While this is false both word callbacks decline, and the core has to carry out the access as
    // two byte calls. That lets one test cover both routes with the callbacks installed.
    bool accept_words = false;
};

// The expectation reports an address wider than 24 bits, and the mask keeps the array index in
// range so that the test can go on after reporting it. ASSERT would not compile here, since the
// function returns a value.
uint8_t memory_read(void* context, uint32_t address) {
    Memory* m = static_cast<Memory*>(context);
    EXPECT_LE(address, 0xFFFFFFu);
    uint8_t v = m->bytes[address & 0xFFFFFF];
    if (m->logging) m->log.push_back({'r', address, 0, v, 0});
    return v;
}

void memory_write(void* context, uint32_t address, uint8_t value) {
    Memory* m = static_cast<Memory*>(context);
    EXPECT_LE(address, 0xFFFFFFu);
    m->bytes[address & 0xFFFFFF] = value;
    if (m->logging) m->log.push_back({'w', address, 0, value, 0});
}

// Returning false means nothing was done: the output stays untouched and nothing is logged, so a
// declined word shows up in the log only as the byte accesses that replace it. Both addresses
// index the array unmasked and must already be wrapped to 24 bits by the caller.
bool memory_read_word(void* context, uint32_t low, uint32_t high, uint16_t* out) {
    Memory* m = static_cast<Memory*>(context);
    if (!m->accept_words) return false;
    *out = static_cast<uint16_t>(m->bytes[low] | (m->bytes[high] << 8));
    if (m->logging) m->log.push_back({'R', low, high, *out, 0});
    return true;
}

// The two stores go in a fixed order because a plain array cannot show the difference. The order
// the core asked for is kept in the log entry, where the tests check it.
bool memory_write_word(void* context, uint32_t low, uint32_t high, uint16_t value, int high_first) {
    Memory* m = static_cast<Memory*>(context);
    if (!m->accept_words) return false;
    m->bytes[low] = static_cast<uint8_t>(value);
    m->bytes[high] = static_cast<uint8_t>(value >> 8);
    if (m->logging) m->log.push_back({'W', low, high, value, high_first});
    return true;
}

// The core holds a pointer to the memory as its callback context, so the memory must outlive it;
// the teardown destroys the core while the fixture's members still exist.
class Core : public ::testing::Test {
protected:
    void SetUp() override {
        cpu = cpu_create(&mem, memory_read, memory_write);
        ASSERT_NE(cpu, nullptr);
        // Keeps the BRK cases quiet. It also matters for the report test further down, which
        // expects eight lines from a budget shared by the whole process: reports printed by other
        // tests would use part of it up.
        cpu_set_brk_report(cpu, false);
        // Reset vector $8000, and distinct interrupt vectors.
        poke16(0x00FFFC, 0x8000);
        // Each target's low byte is the vector's low byte less $E0, so $FFE4 leads to $9004 and
        // $FFFE to $901E. The program counter after an entry therefore tells which vector was
        // read, and the handlers sit close together in one page.
        poke16(0x00FFE4, 0x9004);  // COP native
        poke16(0x00FFE6, 0x9006);  // BRK native
        poke16(0x00FFEA, 0x900A);  // NMI
        poke16(0x00FFEE, 0x900E);  // IRQ
        poke16(0x00FFF4, 0x9014);  // COP emulation
        poke16(0x00FFFE, 0x901E);  // BRK emulation
        // Must come after the vectors are written, because reset loads the program counter from
        // $00FFFC. It leaves the core in emulation mode with 8-bit registers, the state tests
        // start from unless they call native().
        cpu_reset(cpu);
    }
    // Runs even when SetUp fails to make a core; destroying a null core is allowed, as the first
    // test checks.
    void TearDown() override { cpu_destroy(cpu); }

    // Stores the low byte first. The second address is a plain increment without bank wrapping, so
    // a word placed at the end of a bank would put its high byte in the next one.
    void poke16(uint32_t address, uint16_t v) {
        mem.bytes[address] = static_cast<uint8_t>(v);
        mem.bytes[address + 1] = static_cast<uint8_t>(v >> 8);
    }
    uint16_t peek16(uint32_t address) const {
        return static_cast<uint16_t>(mem.bytes[address] | (mem.bytes[address + 1] << 8));
    }
    // Places code at bank:pc and points the core at it.
    void load(uint32_t address, std::initializer_list<uint8_t> code) {
        uint32_t at = address;
        for (uint8_t b : code) mem.bytes[at++] = b;
        // Splits the 24-bit address: $058000 gives bank $05 and program counter $8000. With an
        // empty code list the function only moves the core there, which the tests that copy their
        // code from a vector rely on.
        cpu->program_bank = static_cast<uint8_t>(address >> 16);
        cpu->pc = static_cast<uint16_t>(address);
    }
    // Sets the mode and the two width flags and nothing else. The index registers keep their high
    // bytes, so a test asking for 8-bit indexes must itself supply X and Y values below $100.
    void native(bool acc8, bool index8) {
        cpu->emulation = 0;
        cpu->acc8 = acc8;
        cpu->index8 = index8;
    }

    Memory mem;
    Cpu65816* cpu = nullptr;
};

TEST_F(Core, CreateAndResetGiveThePowerOnState) {
    Cpu65816* fresh = cpu_create(&mem, memory_read, memory_write);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->brk_report, 1);
    EXPECT_EQ(fresh->read_word, nullptr);
    EXPECT_EQ(fresh->write_word, nullptr);
    // A newly created core is not yet in its power-on state: emulation is 0 here and becomes 1
    // only through the reset below.
    EXPECT_EQ(fresh->emulation, 0);
    // These three fields are given values that differ from the power-on ones, so the checks after
    // reset can tell a cleared field from one that was kept.
    fresh->brk_report = 0;
    fresh->stopped = 1;
    fresh->acc = 0x1234;
    cpu_reset(fresh);
    EXPECT_EQ(fresh->pc, 0x8000);
    EXPECT_EQ(fresh->stack, 0x0100);
    EXPECT_EQ(fresh->acc, 0);
    EXPECT_EQ(fresh->stopped, 0);
    EXPECT_EQ(fresh->brk_report, 0) << "reset keeps the BRK report choice";
    EXPECT_EQ(fresh->emulation, 1);
    EXPECT_EQ(fresh->acc8, 1);
    EXPECT_EQ(fresh->index8, 1);
    EXPECT_EQ(fresh->irq_disable, 1);
    cpu_destroy(fresh);
    cpu_destroy(nullptr);
    cpu_set_brk_report(nullptr, true);
}

// Cycles of one instruction, from the base table plus the width, direct
// page, indexing and branch additions.
TEST_F(Core, CycleCounts) {
    struct Case {
        const char* what;
        std::vector<uint8_t> code;
        bool emulation, acc8, index8;
        uint16_t d, x, y;
        // Uses the positions of the P register: bit 0 is carry and bit 1 is zero. The value 2 in
        // the untaken BNE case therefore sets Z alone.
        uint8_t p_flags;  // carry / zero for branches
        uint32_t cycles;
    };
    // Rows come in near pairs that differ by one addition. With D=$0100 the direct-page load takes
    // 3 cycles; D=$0101 has a nonzero low byte and makes it 4; a 16-bit accumulator makes it 5.
    // For indexing, $20F8 + $10 = $2108 leaves page $20 and costs one more, while a 16-bit index
    // pays that cycle without crossing. A 16-bit ASL pays two extra, one for the wider read and
    // one for the wider write.
    const Case cases[] = {
        {"LDA dp, D=$0100", {0xA5, 0x10}, false, true, true, 0x0100, 0, 0, 0, 3},
        {"LDA dp, D=$0101", {0xA5, 0x10}, false, true, true, 0x0101, 0, 0, 0, 4},
        {"LDA dp 16-bit, D=$0101", {0xA5, 0x10}, false, false, true, 0x0101, 0, 0, 0, 5},
        {"LDA #imm 8-bit", {0xA9, 0x01}, false, true, true, 0, 0, 0, 0, 2},
        {"LDA #imm 16-bit", {0xA9, 0x01, 0x00}, false, false, true, 0, 0, 0, 0, 3},
        {"LDX #imm 16-bit", {0xA2, 0x01, 0x00}, false, true, false, 0, 0, 0, 0, 3},
        {"LDA abs,X no crossing", {0xBD, 0x00, 0x20}, false, true, true, 0, 0x10, 0, 0, 4},
        {"LDA abs,X crossing", {0xBD, 0xF8, 0x20}, false, true, true, 0, 0x10, 0, 0, 5},
        {"LDA abs,X 16-bit index", {0xBD, 0x00, 0x20}, false, true, false, 0, 0x10, 0, 0, 5},
        {"LDA abs,Y crossing", {0xB9, 0xF8, 0x20}, false, true, true, 0, 0, 0x10, 0, 5},
        {"STA abs,X crossing", {0x9D, 0xF8, 0x20}, false, true, true, 0, 0x10, 0, 0, 5},
        {"STA abs,X 16-bit", {0x9D, 0x00, 0x20}, false, false, true, 0, 0x10, 0, 0, 6},
        {"LDA (dp),Y 16-bit index", {0xB1, 0x40}, false, true, false, 0, 0, 0x01, 0, 6},
        {"ASL abs 16-bit", {0x0E, 0x00, 0x20}, false, false, true, 0, 0, 0, 0, 8},
        {"INC dp 16-bit, D=$0101", {0xE6, 0x10}, false, false, true, 0x0101, 0, 0, 0, 8},
        {"LDX abs 16-bit", {0xAE, 0x00, 0x20}, false, true, false, 0, 0, 0, 0, 5},
        {"CPY dp 16-bit", {0xC4, 0x10}, false, true, false, 0, 0, 0, 0, 4},
        {"BNE taken", {0xD0, 0x10}, false, true, true, 0, 0, 0, 0, 3},
        {"BNE not taken", {0xD0, 0x10}, false, true, true, 0, 0, 0, 2, 2},
        {"BCC taken backwards across a page", {0x90, 0x80}, true, true, true, 0, 0, 0, 0, 3},
        {"BRA", {0x80, 0x10}, false, true, true, 0, 0, 0, 0, 4},
        {"BRL", {0x82, 0x10, 0x00}, false, true, true, 0, 0, 0, 0, 4},
        {"JSL", {0x22, 0x00, 0x90, 0x00}, false, true, true, 0, 0, 0, 0, 8},
        {"JML", {0x5C, 0x00, 0x90, 0x00}, false, true, true, 0, 0, 0, 0, 4},
        {"JSR (a,X)", {0xFC, 0x00, 0x20}, false, true, true, 0, 0, 0, 0, 8},
        {"PEA", {0xF4, 0x00, 0x20}, false, true, true, 0, 0, 0, 0, 5},
        {"PEI, D=$0101", {0xD4, 0x10}, false, true, true, 0x0101, 0, 0, 0, 7},
        {"PHA 16-bit", {0x48}, false, false, true, 0, 0, 0, 0, 4},
        {"PLX 16-bit", {0xFA}, false, true, false, 0, 0, 0, 0, 5},
        {"MVN", {0x54, 0x01, 0x02}, false, true, true, 0, 0, 0, 0, 7},
        {"WDM", {0x42, 0x00}, false, true, true, 0, 0, 0, 0, 2},
        {"XCE", {0xFB}, false, true, true, 0, 0, 0, 0, 2},
        {"XBA", {0xEB}, false, true, true, 0, 0, 0, 0, 3},
        {"REP", {0xC2, 0x00}, false, true, true, 0, 0, 0, 0, 3},
        {"NOP", {0xEA}, false, true, true, 0, 0, 0, 0, 2},
        {"WAI", {0xCB}, false, true, true, 0, 0, 0, 0, 3},
        {"BRK native", {0x00, 0x00}, false, true, true, 0, 0, 0, 0, 8},
        {"BRK emulation", {0x00, 0x00}, true, true, true, 0, 0, 0, 0, 7},
        {"COP native", {0x02, 0x00}, false, true, true, 0, 0, 0, 0, 8},
        {"COP emulation", {0x02, 0x00}, true, true, true, 0, 0, 0, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Needed for each row: an earlier one may have left the core waiting (WAI), in another
        // mode (XCE) or in another place (JML), and a waiting core would return an idle step
        // instead of the next instruction.
        cpu_reset(cpu);
        if (!c.emulation) native(c.acc8, c.index8);
        cpu->direct_page = c.d;
        cpu->index_x = c.x;
        cpu->index_y = c.y;
        cpu->zero = (c.p_flags >> 1) & 1;
        cpu->carry = c.p_flags & 1;
        cpu->stack = 0x01F0;
        cpu->program_bank = 0;
        cpu->pc = 0x8000;
        // Copied by hand because load() takes an initializer list, not a vector. Bytes of a longer
        // earlier case may remain behind the new code, which does no harm as a single instruction
        // is executed.
        std::memcpy(&mem.bytes[0x8000], c.code.data(), c.code.size());
        EXPECT_EQ(cpu_run_opcode(cpu), c.cycles);
        // The count is available twice, as the return value and as a field of the core, and the
        // two must agree.
        EXPECT_EQ(cpu->step_cycles, c.cycles);
    }
}

// The extra cycle belongs to the program bank byte, which native mode pulls after P and the
// program counter. The pulled values do not matter here; only the cost is compared.
TEST_F(Core, RtiCostsOneMoreCycleInNativeMode) {
    struct Case {
        bool emulation;
        uint32_t cycles;
    };
    for (Case c : {Case{false, 7}, Case{true, 6}}) {
        cpu_reset(cpu);
        if (!c.emulation) native(true, true);
        cpu->stack = 0x01F0;
        load(0x008000, {0x40});
        EXPECT_EQ(cpu_run_opcode(cpu), c.cycles) << "emulation " << c.emulation;
    }
}

// Interrupt and software-interrupt frames: PB only in native mode, PC high
// then low, then P; the matching RTI comes back to the same place.
TEST_F(Core, InterruptFramesAndRti) {
    enum Kind { Nmi, Irq, Brk, Cop };
    struct Case {
        const char* what;
        Kind kind;
        bool emulation;
        uint16_t vector_target;
        // An NMI or IRQ is taken before the instruction at $8000 starts, so $8000 itself is saved.
        // BRK and COP save $8002, which skips the opcode and the signature byte after it.
        uint16_t return_pc;  // pushed PC
        uint32_t cycles;
    };
    const Case cases[] = {
        {"NMI native", Nmi, false, 0x900A, 0x8000, 8},
        {"IRQ native", Irq, false, 0x900E, 0x8000, 8},
        {"BRK native", Brk, false, 0x9006, 0x8002, 8},
        {"COP native", Cop, false, 0x9004, 0x8002, 8},
        {"NMI emulation", Nmi, true, 0x900A, 0x8000, 7},
        {"IRQ emulation", Irq, true, 0x900E, 0x8000, 7},
        {"BRK emulation", Brk, true, 0x901E, 0x8002, 7},
        {"COP emulation", Cop, true, 0x9014, 0x8002, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cpu_reset(cpu);
        if (!c.emulation) native(false, false);
        cpu->stack = 0x01F0;
        cpu->decimal = 1;
        // Has to be clear for the IRQ cases, or the request would be masked and the opcode at
        // $8000 would run instead.
        cpu->irq_disable = 0;
        cpu->carry = 1;
        cpu->negative = 1;
        // Bank 5 gives the pushed program bank a value that cannot be mistaken for untouched
        // memory. The NMI and IRQ cases have a BRK at this place too; if the request were missed,
        // it would run and lead to a different vector or saved address.
        load(0x058000, {static_cast<uint8_t>(c.kind == Cop ? 0x02 : 0x00), 0xEE});
        mem.bytes[0x009000 + (c.vector_target & 0xFF)] = 0x40;  // RTI at every handler
        if (c.kind == Nmi) cpu->nmi_pending = 1;
        if (c.kind == Irq) cpu->irq_pending = 1;
        uint8_t p_before = static_cast<uint8_t>(0x80 | (cpu->acc8 << 5) | (cpu->index8 << 4) | 0x08 | 0x01);
        uint64_t instructions = cpu_get_instruction_count();

        EXPECT_EQ(cpu_run_opcode(cpu), c.cycles);
        EXPECT_EQ(cpu->pc, c.vector_target);
        EXPECT_EQ(cpu->program_bank, 0);
        EXPECT_EQ(cpu->irq_disable, 1);
        EXPECT_EQ(cpu->decimal, 0);
        EXPECT_EQ(cpu->nmi_pending, 0);
        EXPECT_EQ(cpu->irq_pending, 0);
        // Native entry pushes the bank, two bytes of program counter and P; emulation leaves out
        // the bank. From $01F0 the stack pointer ends at $01EC or $01ED.
        const uint16_t frame = c.emulation ? 3 : 4;
        EXPECT_EQ(cpu->stack, 0x01F0 - frame);
        if (!c.emulation) {
            EXPECT_EQ(mem.bytes[0x01F0], 0x05) << "PB";
        }
        // Address of the saved program counter's low byte. In native mode the bank takes $01F0, so
        // the counter is at $01EE and $01EF with P at $01ED; in emulation each of these lies one
        // byte higher.
        uint16_t pc_at = static_cast<uint16_t>(c.emulation ? 0x01EF : 0x01EE);
        EXPECT_EQ(peek16(pc_at), c.return_pc);
        uint8_t pushed_p = mem.bytes[pc_at - 1];
        EXPECT_EQ(pushed_p, p_before);
        if (c.emulation) {
            EXPECT_EQ(pushed_p & 0x30, 0x30);
        }
        // BRK and COP are fetched opcodes and count as instructions. An NMI or IRQ entry executes
        // no opcode, so the counter must stand still.
        bool counted = c.kind == Brk || c.kind == Cop;
        EXPECT_EQ(cpu_get_instruction_count() - instructions, counted ? 1u : 0u);

        // Executes the $40 planted at the vector target. In emulation the entry had set the bank
        // to 0 without saving it, so control returns to $00:8002 or $00:8000 although the code was
        // in bank 5.
        cpu_run_opcode(cpu);  // RTI
        EXPECT_EQ(cpu->stack, 0x01F0);
        EXPECT_EQ(cpu->pc, c.return_pc);
        EXPECT_EQ(cpu->program_bank, c.emulation ? 0 : 5) << "emulation-mode RTI leaves PB alone";
        EXPECT_EQ(cpu->decimal, 1);
        EXPECT_EQ(cpu->irq_disable, 0);
    }
}

TEST_F(Core, RtiUnpacksPWithTheWidthRules) {
    // Native: pulled X = 1 clears the index high bytes.
    native(false, false);
    // Pulling increments S before it reads, so the frame begins at $01F1: P there, the program
    // counter at $01F2 and $01F3, and the bank at $01F4.
    cpu->stack = 0x01F0;
    cpu->index_x = 0x1234;
    cpu->index_y = 0x5678;
    mem.bytes[0x01F1] = 0x10;  // P with X
    poke16(0x01F2, 0x8123);
    mem.bytes[0x01F4] = 0x07;
    load(0x008000, {0x40});
    cpu_run_opcode(cpu);
    EXPECT_EQ(cpu->index_x, 0x34);
    EXPECT_EQ(cpu->index_y, 0x78);
    EXPECT_EQ(cpu->acc8, 0);
    EXPECT_EQ(cpu->program_bank, 0x07);
    EXPECT_EQ(cpu->pc, 0x8123);

    // Emulation: M and X stay forced whatever was pulled.
    cpu_reset(cpu);
    cpu->stack = 0x01F0;
    // A zero P asks for 16-bit registers, which emulation must refuse. The final S of $01F3 shows
    // that three bytes were pulled and no bank byte.
    mem.bytes[0x01F1] = 0x00;
    poke16(0x01F2, 0x8456);
    load(0x008000, {0x40});
    cpu_run_opcode(cpu);
    EXPECT_EQ(cpu->acc8, 1);
    EXPECT_EQ(cpu->index8, 1);
    EXPECT_EQ(cpu->stack, 0x01F3);
    EXPECT_EQ(cpu->pc, 0x8456);
}

TEST_F(Core, PowerStatesAndInterruptPriority) {
    // Stopped: one cycle, nothing read or changed.
    load(0x008000, {0xDB, 0xEA});
    EXPECT_EQ(cpu_run_opcode(cpu), 3u);
    EXPECT_EQ(cpu->stopped, 1);
    Cpu65816 before = *cpu;
    mem.logging = true;
    cpu->nmi_pending = 1;
    // The same request is written into the snapshot, so the comparison after the step reports only
    // what the step itself changed. It also shows that an NMI neither wakes a stopped core nor is
    // used up by it.
    before.nmi_pending = 1;
    EXPECT_EQ(cpu_run_opcode(cpu), 1u);
    EXPECT_TRUE(mem.log.empty());
    EXPECT_EQ(std::memcmp(&before.acc, &cpu->acc, kCpuStateBlockSize), 0);
    mem.logging = false;

    // Waiting without a request: idle.
    cpu_reset(cpu);
    // WAI followed by INX. The INX makes it visible later whether the woken core really went on
    // with the next instruction, since X goes from 0 to 1.
    load(0x008000, {0xCB, 0xE8});
    cpu_run_opcode(cpu);
    EXPECT_EQ(cpu->waiting, 1);
    uint64_t instructions = cpu_get_instruction_count();
    EXPECT_EQ(cpu_run_opcode(cpu), 1u);
    EXPECT_EQ(cpu->pc, 0x8001);
    EXPECT_EQ(cpu_get_instruction_count(), instructions) << "idle steps are not instructions";

    // An IRQ with I = 1 wakes the core, which then runs the next instruction;
    // the request stays for the owner to withdraw.
    cpu->irq_pending = 1;
    cpu->irq_disable = 1;
    EXPECT_EQ(cpu_run_opcode(cpu), 2u);
    EXPECT_EQ(cpu->waiting, 0);
    EXPECT_EQ(cpu->index_x, 1) << "INX ran";
    EXPECT_EQ(cpu->irq_pending, 1);

    // An IRQ with I = 0 while waiting is taken at once.
    cpu_reset(cpu);
    load(0x008000, {0xCB});
    cpu_run_opcode(cpu);
    cpu->irq_disable = 0;
    cpu->irq_pending = 1;
    // Seven cycles is the cost of an emulation-mode entry alone. No idle step and no instruction
    // comes in between.
    EXPECT_EQ(cpu_run_opcode(cpu), 7u);
    EXPECT_EQ(cpu->pc, 0x900E);

    // NMI and IRQ together: NMI first, the IRQ stays requested.
    cpu_reset(cpu);
    load(0x008000, {0xEA});
    cpu->irq_disable = 0;
    cpu->nmi_pending = 1;
    cpu->irq_pending = 1;
    cpu_run_opcode(cpu);
    EXPECT_EQ(cpu->pc, 0x900A);
    EXPECT_EQ(cpu->irq_pending, 1);
    EXPECT_EQ(cpu->nmi_pending, 0);
}

TEST_F(Core, BrkReportIsBoundedPerProcess) {
    cpu_set_brk_report(cpu, true);
    testing::internal::CaptureStderr();
    // Nine BRKs against a limit of eight lines. The ninth must still go through its vector, so the
    // limit affects the printing and not the execution.
    for (int i = 0; i < 9; i++) {
        cpu_reset(cpu);
        native(true, false);
        cpu->stack = 0x01F0;
        load(0x038123, {0x00, 0x00});
        cpu_run_opcode(cpu);
        EXPECT_EQ(cpu->pc, 0x9006);
    }
    std::string text = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t at = text.find("[brk]"); at != std::string::npos; at = text.find("[brk]", at + 1)) lines++;
    EXPECT_EQ(lines, 8u);
    // The line shows the state before the frame is pushed: the address of the BRK itself, the
    // widths chosen by native(true, false) and S still at $01F0.
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "[brk] architectural BRK at $03:8123 (m=1 x=0 e=0 sp=$01F0) -- vectoring; a guest that reaches BRK "
              "is off the rails");
}

TEST_F(Core, EmulationStackStaysInPageOne) {
    struct Case {
        const char* what;
        std::vector<uint8_t> code;
        uint16_t s_before;
        uint16_t s_after;
        // Stack writes show where each byte really went, which the final S alone would not: a push
        // could leave the right S and still have stored outside page 1. A pull writes nothing,
        // hence the empty list for PLB.
        std::vector<uint32_t> written;  // addresses, in order
    };
    // For PHA at $0100 the byte goes to $0100 and S then steps down to $01FF instead of $00FF,
    // because the high byte is held at $01.
    const Case cases[] = {
        {"PHA at $0100", {0x48}, 0x0100, 0x01FF, {0x0100}},
        {"PHD at $0100", {0x0B}, 0x0100, 0x01FE, {0x0100, 0x01FF}},
        {"PEA at $0100", {0xF4, 0x34, 0x12}, 0x0100, 0x01FE, {0x0100, 0x01FF}},
        {"JSL at $0101", {0x22, 0x00, 0x90, 0x00}, 0x0101, 0x01FE, {0x0101, 0x0100, 0x01FF}},
        {"PLB at $01FF", {0xAB}, 0x01FF, 0x0100, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cpu_reset(cpu);
        cpu->stack = c.s_before;
        // The code comes from a vector, so load() is used only to set the bank and program
        // counter, and the copy follows.
        load(0x008000, {});
        std::memcpy(&mem.bytes[0x8000], c.code.data(), c.code.size());
        mem.log.clear();
        mem.logging = true;
        cpu_run_opcode(cpu);
        mem.logging = false;
        EXPECT_EQ(cpu->stack, c.s_after);
        std::vector<uint32_t> written;
        for (const Access& a : mem.log)
            if (a.kind == 'w') written.push_back(a.address);
        EXPECT_EQ(written, c.written);
    }
    // PLB at $01FF reads $0100, not $0200.
    mem.bytes[0x0100] = 0x42;
    // A decoy: a pull that carried out of page 1 would read $99 from here, and the data bank would
    // show it.
    mem.bytes[0x0200] = 0x99;
    cpu_reset(cpu);
    cpu->stack = 0x01FF;
    load(0x008000, {0xAB});
    cpu_run_opcode(cpu);
    EXPECT_EQ(cpu->data_bank, 0x42);

    // TXS and TCS keep the high byte at $01; native mode takes all 16 bits.
    cpu_reset(cpu);
    cpu->index_x = 0x00FF;
    load(0x008000, {0x9A});
    cpu_run_opcode(cpu);
    EXPECT_EQ(cpu->stack, 0x01FF);
    // Still in emulation, so TCS takes just the low byte $56 and S becomes $0156. The same
    // instruction after native() copies the full $3456.
    cpu->acc = 0x3456;
    load(0x008000, {0x1B});
    cpu_run_opcode(cpu);
    EXPECT_EQ(cpu->stack, 0x0156);
    native(true, true);
    load(0x008000, {0x1B});
    cpu_run_opcode(cpu);
    EXPECT_EQ(cpu->stack, 0x3456);
}

TEST_F(Core, ModeSwitchesKeepTheWidthRules) {
    native(false, false);
    cpu->index_x = 0x1234;
    cpu->index_y = 0x5678;
    cpu->stack = 0x1FF0;
    // XCE exchanges carry and the emulation flag, so carry 1 turns emulation on and the old flag,
    // 0, comes back in carry. The second XCE below goes the other way.
    cpu->carry = 1;
    load(0x008000, {0xFB});  // XCE into emulation
    cpu_run_opcode(cpu);
    EXPECT_EQ(cpu->emulation, 1);
    EXPECT_EQ(cpu->carry, 0);
    EXPECT_EQ(cpu->acc8, 1);
    EXPECT_EQ(cpu->index8, 1);
    EXPECT_EQ(cpu->index_x, 0x34);
    EXPECT_EQ(cpu->index_y, 0x78);
    EXPECT_EQ(cpu->stack, 0x01F0);

    load(0x008000, {0xC2, 0x30});  // REP #$30 cannot widen in emulation
    cpu_run_opcode(cpu);
    EXPECT_EQ(cpu->acc8, 1);
    EXPECT_EQ(cpu->index8, 1);

    cpu->carry = 0;
    // Four instructions in a row: XCE, REP #$30, LDX #$ABCD, SEP #$10. LDX takes its two-byte
    // operand only if REP has widened X; otherwise $AB would be executed as an opcode and the
    // later steps would go astray.
    load(0x008000, {0xFB, 0xC2, 0x30, 0xA2, 0xCD, 0xAB, 0xE2, 0x10});
    cpu_run_opcode(cpu);  // XCE to native keeps the widths
    EXPECT_EQ(cpu->emulation, 0);
    EXPECT_EQ(cpu->carry, 1);
    EXPECT_EQ(cpu->acc8, 1);
    cpu_run_opcode(cpu);  // REP #$30
    cpu_run_opcode(cpu);  // LDX #$ABCD
    EXPECT_EQ(cpu->index_x, 0xABCD);
    cpu_run_opcode(cpu);  // SEP #$10 drops the high byte
    EXPECT_EQ(cpu->index_x, 0xCD);
}

// P as the datasheet lays it out: N V M X D I Z C, bit 7 to bit 0. The core
// keeps each flag in a byte of its own; every one of them must hold 0 or 1.
void set_p_fields(Cpu65816* c, uint8_t p) {
    // Writes the flag fields directly, without the side effects PLP or REP have. Setting X this
    // way leaves the index high bytes alone, so callers have to choose register values and widths
    // that fit together.
    c->negative = (p >> 7) & 1;
    c->overflow = (p >> 6) & 1;
    c->acc8 = (p >> 5) & 1;
    c->index8 = (p >> 4) & 1;
    c->decimal = (p >> 3) & 1;
    c->irq_disable = (p >> 2) & 1;
    c->zero = (p >> 1) & 1;
    c->carry = p & 1;
}

::testing::AssertionResult p_fields_are(const Cpu65816* c, uint8_t p) {
    // Listed from bit 0 upwards so that one index serves the field, its letter in names and its
    // bit in p. The fields are compared as whole values: a flag stored as $80 fails, even though
    // it would count as true in a condition.
    const uint8_t fields[8] = {c->carry, c->zero,  c->irq_disable, c->decimal,
                               c->index8, c->acc8, c->overflow,    c->negative};
    const char* names = "CZIDXMVN";
    for (int bit = 0; bit < 8; ++bit)
        if (fields[bit] != ((p >> bit) & 1))
            return ::testing::AssertionFailure() << names[bit] << " is " << int(fields[bit]) << ", P should be $"
                                                 << std::hex << int(p);
    return ::testing::AssertionSuccess();
}

// PLP then PHP for every value of P: each bit lands in its own flag and comes
// back in place; in emulation M and X read as 1 whatever was pulled; a set X
// drops the index registers' high bytes.
TEST_F(Core, PullAndPushMoveEveryBitOfP) {
    for (bool emulation : {false, true}) {
        for (int p = 0; p < 256; ++p) {
            SCOPED_TRACE(::testing::Message() << (emulation ? "emulation" : "native") << " P=$" << std::hex << p);
            cpu_reset(cpu);
            if (!emulation) native(false, false);
            // Starts from the complement of the value to be pulled, so a flag that PLP fails to
            // update is sure to hold the wrong value.
            set_p_fields(cpu, static_cast<uint8_t>(~p));
            // The complement may have cleared M or X, a state emulation mode does not permit, so
            // both are set again before the step.
            if (emulation) cpu->acc8 = cpu->index8 = 1;
            cpu->index_x = emulation ? 0x0034 : 0x1234;
            cpu->index_y = emulation ? 0x0078 : 0x5678;
            cpu->stack = 0x01F0;
            mem.bytes[0x01F1] = static_cast<uint8_t>(p);
            load(0x008000, {0x28, 0x08});  // PLP, PHP
            EXPECT_EQ(cpu_run_opcode(cpu), 4u);
            const uint8_t seen = static_cast<uint8_t>(emulation ? (p | 0x30) : p);
            EXPECT_TRUE(p_fields_are(cpu, seen));
            const bool narrow = (seen & 0x10) != 0;
            EXPECT_EQ(cpu->index_x, narrow ? 0x34 : 0x1234);
            EXPECT_EQ(cpu->index_y, narrow ? 0x78 : 0x5678);
            EXPECT_EQ(cpu->stack, 0x01F1);
            EXPECT_EQ(cpu->emulation, emulation ? 1 : 0);
            EXPECT_EQ(cpu_run_opcode(cpu), 3u);
            // PHP stores on the very byte PLP read, because the pull left S at $01F1. In emulation
            // a pulled $00 therefore reads back as $30.
            EXPECT_EQ(mem.bytes[0x01F1], seen);
            EXPECT_EQ(cpu->stack, 0x01F0);
        }
    }
}

// REP and SEP with every operand from a few starting values: exactly the
// named bits change, with the width rules on top; nothing else moves.
TEST_F(Core, RepAndSepChangeOnlyTheNamedBits) {
    for (bool emulation : {false, true}) {
        for (uint8_t start : {0x00, 0xFF, 0x5A, 0xA5, 0x30, 0xCF}) {
            for (int operand = 0; operand < 256; ++operand) {
                for (uint8_t opcode : {0xC2, 0xE2}) {
                    SCOPED_TRACE(::testing::Message() << (emulation ? "emulation" : "native") << std::hex << " op $"
                                                      << int(opcode) << " #$" << operand << " from P=$" << int(start));
                    cpu_reset(cpu);
                    if (!emulation) native(false, false);
                    uint8_t begin = emulation ? static_cast<uint8_t>(start | 0x30) : start;
                    set_p_fields(cpu, begin);
                    // The starting index values must fit the starting width. A nonzero high byte
                    // together with X = 1 would break the core's own rule before the instruction
                    // has run.
                    const bool wide_index = (begin & 0x10) == 0;
                    cpu->index_x = wide_index ? 0x1234 : 0x0034;
                    cpu->index_y = wide_index ? 0x5678 : 0x0078;
                    cpu->acc = 0x9ABC;
                    cpu->stack = emulation ? 0x01E0 : 0x1FE0;
                    cpu->direct_page = 0x0300;
                    cpu->data_bank = 0x7E;
                    load(0x038000, {opcode, static_cast<uint8_t>(operand)});
                    EXPECT_EQ(cpu_run_opcode(cpu), 3u);
                    // REP clears the bits named by the operand and SEP sets them. From $5A with
                    // operand $30, REP gives $4A and SEP gives $7A. Emulation then forces M and X
                    // back on.
                    uint8_t expected = static_cast<uint8_t>(opcode == 0xC2 ? (begin & ~operand) : (begin | operand));
                    if (emulation) expected |= 0x30;
                    EXPECT_TRUE(p_fields_are(cpu, expected));
                    const bool narrow = (expected & 0x10) != 0;
                    // The high byte is lost for good once X has been 1: if REP widens an index
                    // that started narrow, it stays $0034 and does not become $1234.
                    EXPECT_EQ(cpu->index_x, narrow ? 0x34 : (wide_index ? 0x1234 : 0x0034));
                    EXPECT_EQ(cpu->index_y, narrow ? 0x78 : (wide_index ? 0x5678 : 0x0078));
                    EXPECT_EQ(cpu->acc, 0x9ABC);
                    EXPECT_EQ(cpu->stack, emulation ? 0x01E0 : 0x1FE0);
                    EXPECT_EQ(cpu->direct_page, 0x0300);
                    EXPECT_EQ(cpu->data_bank, 0x7E);
                    EXPECT_EQ(cpu->program_bank, 0x03);
                    EXPECT_EQ(cpu->pc, 0x8002);
                    EXPECT_EQ(cpu->emulation, emulation ? 1 : 0);
                    // Stops at the first bad combination. The loops cover 6144 of them, and one
                    // fault would otherwise repeat through much of the output.
                    if (HasFailure()) return;
                }
            }
        }
    }
}

TEST_F(Core, BlockMoves) {
    struct Case {
        const char* what;
        uint8_t opcode;
        // The accumulator holds the number of bytes less one, so A=$0000 still moves one byte and
        // A=$0002 moves three.
        uint16_t a, x, y;
        bool index8;
        // One execution moves a single byte. As long as bytes remain the program counter stays on
        // the opcode, so each further byte is a step of its own and costs 7 cycles again.
        int executions;
        uint16_t x_after, y_after;
    };
    // MVN counts the indexes up and MVP counts them down, so MVP from X=$1002 ends at $0FFF after
    // three bytes. In the 8-bit case X goes $FF, $00, $01 and Y goes $FE, $FF, $00, with no carry
    // into the high byte.
    const Case cases[] = {
        {"MVN one byte", 0x54, 0x0000, 0x1000, 0x2000, false, 1, 0x1001, 0x2001},
        {"MVN three bytes", 0x54, 0x0002, 0x1000, 0x2000, false, 3, 0x1003, 0x2003},
        {"MVP three bytes", 0x44, 0x0002, 0x1002, 0x2002, false, 3, 0x0FFF, 0x1FFF},
        {"MVN 8-bit index wraps in page 0", 0x54, 0x0001, 0x00FF, 0x00FE, true, 2, 0x0001, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 0x300; i++) {
            mem.bytes[0x120000 + i] = 0;
            mem.bytes[0x340000 + i] = 0;
            mem.bytes[0x341000 + i] = static_cast<uint8_t>(i + 1);
        }
        // Has to follow the loop, which clears this range as well. These two bytes are the ones
        // the 8-bit case copies, on either side of its source wrap.
        mem.bytes[0x3400FF] = 0xAA;
        mem.bytes[0x340000] = 0xBB;
        cpu_reset(cpu);
        native(true, c.index8);
        cpu->acc = c.a;
        cpu->index_x = c.x;
        cpu->index_y = c.y;
        load(0x008000, {c.opcode, 0x12, 0x34});  // destination $12, source $34
        int runs = 0;
        // The limit of ten keeps a move that never finishes from hanging the test; the count check
        // below then reports it.
        while (cpu->pc == 0x8000 && runs < 10) {
            EXPECT_EQ(cpu_run_opcode(cpu), 7u);
            runs++;
        }
        EXPECT_EQ(runs, c.executions);
        EXPECT_EQ(cpu->pc, 0x8003);
        // The count runs over the full 16 bits even though M is 1 here, and it ends one below
        // zero. The instruction also leaves the data bank at the destination bank.
        EXPECT_EQ(cpu->acc, 0xFFFF);
        EXPECT_EQ(cpu->data_bank, 0x12);
        EXPECT_EQ(cpu->index_x, c.x_after);
        EXPECT_EQ(cpu->index_y, c.y_after);
    }
    // The copies of the last case: $34:00FF -> $12:00FE, then $34:0000 -> $12:00FF.
    EXPECT_EQ(mem.bytes[0x1200FE], 0xAA);
    EXPECT_EQ(mem.bytes[0x1200FF], 0xBB);
}

TEST_F(Core, MvnCopiesInOrder) {
    // Distinct values, so a byte that is skipped, repeated or copied to the wrong place is
    // noticed.
    for (int i = 0; i < 3; i++) mem.bytes[0x341000 + i] = static_cast<uint8_t>(0x51 + i);
    native(true, false);
    cpu->acc = 2;
    cpu->index_x = 0x1000;
    cpu->index_y = 0x2000;
    load(0x008000, {0x54, 0x12, 0x34});
    for (int i = 0; i < 3; i++) cpu_run_opcode(cpu);
    EXPECT_EQ(mem.bytes[0x122000], 0x51);
    EXPECT_EQ(mem.bytes[0x122001], 0x52);
    EXPECT_EQ(mem.bytes[0x122002], 0x53);
}

// Which bytes a 16-bit access touches, and in which order, with and without
// the owner's word callbacks.
TEST_F(Core, WordAccessesAndTheirAddresses) {
    struct Case {
        const char* what;
        std::vector<uint8_t> code;
        uint16_t d;
        uint8_t db;
        bool words;
        std::vector<Access> data;  // expected data accesses (stack and fetches excluded)
    };
    // Addresses follow from the setup below. D=$FF00 plus $FF is $FFFF, and the next byte wraps to
    // $0000 because direct-page data stays in bank 0. S=$FFDF plus $20 lands there too. For
    // long,X, $12FFFE plus 2 is $130000, so the carry does reach the bank. The INC rows show a
    // read-modify-write reading low then high but writing high first, while a plain STA writes low
    // first.
    const Case cases[] = {
        {"INC abs at the end of a bank, bytes",
         {0xEE, 0xFF, 0xFF}, 0, 0x12, false,
         {{'r', 0x12FFFF, 0, 0, 0}, {'r', 0x130000, 0, 0, 0}, {'w', 0x130000, 0, 0, 0}, {'w', 0x12FFFF, 0, 0, 0}}},
        {"INC abs at the end of a bank, words",
         {0xEE, 0xFF, 0xFF}, 0, 0x12, true,
         {{'R', 0x12FFFF, 0x130000, 0, 0}, {'W', 0x12FFFF, 0x130000, 0, 1}}},
        {"STA abs, words", {0x8D, 0x00, 0x21}, 0, 0x7E, true, {{'W', 0x7E2100, 0x7E2101, 0, 0}}},
        {"STA abs, bytes low first",
         {0x8D, 0x00, 0x21}, 0, 0x7E, false, {{'w', 0x7E2100, 0, 0, 0}, {'w', 0x7E2101, 0, 0, 0}}},
        {"LDA dp wraps in bank 0", {0xA5, 0xFF}, 0xFF00, 0x7E, true, {{'R', 0x00FFFF, 0x000000, 0, 0}}},
        {"LDA sr,S wraps in bank 0", {0xA3, 0x20}, 0, 0x7E, true, {{'R', 0x00FFFF, 0x000000, 0, 0}}},
        {"LDA long,X carries into the next bank",
         {0xBF, 0xFE, 0xFF, 0x12}, 0, 0, true, {{'R', 0x130000, 0x130001, 0, 0}}},
        {"LDA (dp) pointer in bank 0, data in DB",
         {0xB2, 0xFF}, 0xFF00, 0x12, true, {{'R', 0x00FFFF, 0x000000, 0, 0}, {'R', 0x12ABCD, 0x12ABCE, 0, 0}}},
        {"PEI reads its word, pushes bytes", {0xD4, 0x10}, 0, 0, true, {{'R', 0x000010, 0x000011, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cpu_reset(cpu);
        native(false, false);
        // Installed in the byte cases as well. There the callbacks decline, so those cases test
        // the fallback and not merely a core without word callbacks.
        cpu->read_word = memory_read_word;
        cpu->write_word = memory_write_word;
        mem.accept_words = c.words;
        cpu->direct_page = c.d;
        cpu->data_bank = c.db;
        cpu->index_x = 2;
        cpu->stack = 0xFFDF;  // sr,S $20 lands on $FFFF
        // This byte and the next form the wrapped pointer: $CD at $FFFF and $AB at $0000 give
        // $ABCD, which with data bank $12 leads to the expected $12ABCD.
        mem.bytes[0x00FFFF] = 0xCD;
        mem.bytes[0x000000] = 0xAB;
        load(0x008000, {});
        std::memcpy(&mem.bytes[0x8000], c.code.data(), c.code.size());
        mem.log.clear();
        mem.logging = true;
        cpu_run_opcode(cpu);
        mem.logging = false;
        std::vector<Access> data;
        for (const Access& a : mem.log) {
            // Keeps instruction bytes out of the comparison. Code is always fetched byte by byte
            // from $8000, so the address range is enough to recognise it.
            bool fetch = a.kind == 'r' && a.address >= 0x8000 && a.address < 0x8000 + c.code.size();
            // Pushes start at S itself, so the range includes $FFDF. It stops short of $FFFF,
            // where several cases have their data.
            bool stack = (a.kind == 'w' || a.kind == 'r') && a.address >= 0xFFD0 && a.address <= 0xFFDF;
            if (!fetch && !stack) data.push_back(a);
        }
        // Fatal on purpose: the loop below indexes both lists with the same counter.
        ASSERT_EQ(data.size(), c.data.size());
        for (size_t i = 0; i < data.size(); i++) {
            EXPECT_EQ(data[i].kind, c.data[i].kind) << i;
            EXPECT_EQ(data[i].address, c.data[i].address) << i;
            if (c.data[i].kind == 'R' || c.data[i].kind == 'W') {
                EXPECT_EQ(data[i].high_address, c.data[i].high_address);
            }
            if (c.data[i].kind == 'W') {
                EXPECT_EQ(data[i].high_first, c.data[i].high_first);
            }
        }
        mem.bytes[0x00FFFF] = 0;
        mem.bytes[0x000000] = 0;
    }
}

TEST_F(Core, StackNeverUsesWordCallbacks) {
    native(false, false);
    cpu->read_word = memory_read_word;
    cpu->write_word = memory_write_word;
    // The callbacks would accept a word, so a stack access that tried to use them would succeed
    // and appear in the log as 'R' or 'W'.
    mem.accept_words = true;
    cpu->stack = 0x01F0;
    cpu->acc = 0xBEEF;
    load(0x008000, {0x48, 0x68, 0x0B, 0x2B, 0x22, 0x00, 0x90, 0x00});
    mem.bytes[0x9000] = 0x6B;  // RTL
    mem.logging = true;
    // Six steps: PHA, PLA, PHD, PLD, JSL to $009000 and the RTL there. Each push is undone, so A
    // and S end as they began, and RTL returns just behind the eight bytes of code.
    for (int i = 0; i < 6; i++) cpu_run_opcode(cpu);
    mem.logging = false;
    for (const Access& a : mem.log) EXPECT_TRUE(a.kind == 'r' || a.kind == 'w') << a.kind << std::hex << a.address;
    EXPECT_EQ(cpu->acc, 0xBEEF);
    EXPECT_EQ(cpu->pc, 0x8008);
    EXPECT_EQ(cpu->stack, 0x01F0);
}

TEST_F(Core, DecimalArithmetic) {
    struct Case {
        const char* what;
        uint8_t opcode;  // ADC # or SBC #
        bool acc8;
        uint16_t a, operand;
        // For SBC a carry of 1 means no borrow, so the plain subtractions start with 1.
        uint8_t carry_in;
        uint16_t result;
        uint8_t carry_out;
    };
    // For $58 + $46 + 1 the low digits give 15, adjusted to 21: digit 5, carry 1. The high digits
    // give 10, adjusted to 16: digit 0, carry 1, so the result is $05 with carry set. The invalid
    // digit in $0F + $01 gives 16, adjusted to 22, and so $16.
    const Case cases[] = {
        {"$09 + $01", 0x69, true, 0x09, 0x01, 0, 0x10, 0},
        {"$99 + $01", 0x69, true, 0x99, 0x01, 0, 0x00, 1},
        {"$58 + $46 + 1", 0x69, true, 0x58, 0x46, 1, 0x05, 1},
        {"$0F + $01, invalid digit", 0x69, true, 0x0F, 0x01, 0, 0x16, 0},
        {"$9999 + $0001", 0x69, false, 0x9999, 0x0001, 0, 0x0000, 1},
        {"$1234 + $4321 + 1", 0x69, false, 0x1234, 0x4321, 1, 0x5556, 0},
        {"$00 - $01", 0xE9, true, 0x00, 0x01, 1, 0x99, 0},
        {"$46 - $12", 0xE9, true, 0x46, 0x12, 1, 0x34, 1},
        {"$40 - $13", 0xE9, true, 0x40, 0x13, 1, 0x27, 1},
        {"$1000 - $0001", 0xE9, false, 0x1000, 0x0001, 1, 0x0999, 1},
        {"$0000 - $0001", 0xE9, false, 0x0000, 0x0001, 1, 0x9999, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cpu_reset(cpu);
        native(c.acc8, true);
        cpu->decimal = 1;
        cpu->carry = c.carry_in;
        cpu->acc = c.a;
        // The immediate operand is as long as the accumulator is wide, so the code has two or
        // three bytes.
        if (c.acc8)
            load(0x008000, {c.opcode, static_cast<uint8_t>(c.operand)});
        else
            load(0x008000, {c.opcode, static_cast<uint8_t>(c.operand), static_cast<uint8_t>(c.operand >> 8)});
        cpu_run_opcode(cpu);
        EXPECT_EQ(cpu->acc & (c.acc8 ? 0xFF : 0xFFFF), c.result);
        EXPECT_EQ(cpu->carry, c.carry_out);
        EXPECT_EQ(cpu->zero, c.result == 0);
    }
}

// The decimal rules as the 65816 data sheet gives them: nibble by nibble
// from the lowest, each sum adjusted (ADC: above 9 adds 6; SBC, which adds
// the operand's complement: no carry takes 6 off), the adjusted sum's carry
// going on to the next nibble. V is the sign rule on the top nibble's sum
// before its adjustment. Digits $A-$F go through the same rules.
struct DecimalResult {
    uint16_t value;
    uint8_t carry;
    uint8_t overflow;
};

// A second, deliberately simple calculation to hold the core against. For $00 - $01 with carry 1
// the complement's digits are $E and $F: 0 + 14 + 1 = 15 gives no carry and becomes 9, then 0 + 15
// + 0 = 15 becomes 9 again, so the result is $99 with carry 0.
DecimalResult decimal_by_nibbles(bool subtract, bool wide, uint16_t a, uint16_t operand, uint8_t carry) {
    const int nibbles = wide ? 4 : 2;
    // The cast cuts the complement back to 16 bits, since the operator works on a wider int.
    const uint32_t b = subtract ? static_cast<uint16_t>(~operand) : operand;
    uint32_t value = 0;
    int c = carry;
    uint8_t overflow = 0;
    for (int n = 0; n < nibbles; ++n) {
        const int an = (a >> (4 * n)) & 15;
        const int bn = (b >> (4 * n)) & 15;
        int sum = an + bn + c;
        if (n == nibbles - 1) {
            // Bit 3 of the top digit is the sign of the whole number. Overflow means both inputs
            // have the same sign and the unadjusted sum has the other: $58 + $46 + 1 adds 5 + 4 +
            // 1 = 10, whose bit 3 is set, so V is 1.
            const int sign = sum & 8;
            overflow = ((an & 8) == (bn & 8)) && (sign != (an & 8));
        }
        if (subtract) {
            // The sum may drop below zero, as when both digits and the carry are 0. It is a signed
            // int for that reason: -6 masked with 15 leaves digit $A, and the carry test still
            // yields 0.
            if (sum <= 15) sum -= 6;
        } else if (sum > 9) {
            sum += 6;
        }
        c = sum > 15;
        value |= static_cast<uint32_t>(sum & 15) << (4 * n);
    }
    return {static_cast<uint16_t>(value), static_cast<uint8_t>(c), overflow};
}

// Every 8-bit pair, and 16-bit values made of the digits that matter (0, 1,
// 8, 9 and the non-decimal $A and $F), with the carry both ways, through
// the owner's callbacks and through a page table (the two take different
// bodies).
TEST_F(Core, DecimalArithmeticFollowsTheNibbleRules) {
    std::vector<CpuPage> pages(kCpuPageCount);
    // Maps each page straight onto its place in the flat memory, so both routes see the same
    // bytes. Read permission is sufficient because the instructions under test take immediate
    // operands and write nothing.
    for (uint32_t i = 0; i < kCpuPageCount; ++i) pages[i] = {mem.bytes.data() + (i << 12), kCpuPageRead, 8};
    uint8_t open_bus = 0;
    uint32_t bus_address = 0;
    cpu->page_open_bus = &open_bus;
    cpu->page_bus_address = &bus_address;
    std::vector<uint16_t> wide_values;
    const uint16_t digits[] = {0x0, 0x1, 0x8, 0x9, 0xA, 0xF};
    for (uint16_t d3 : digits)
        for (uint16_t d2 : digits)
            for (uint16_t d1 : digits)
                for (uint16_t d0 : digits)
                    wide_values.push_back(static_cast<uint16_t>(d3 << 12 | d2 << 8 | d1 << 4 | d0));
    int failures = 0;
    auto check = [&](bool paged, bool wide, uint8_t opcode, uint16_t a, uint16_t operand, uint8_t carry) {
        cpu->pages = paged ? pages.data() : nullptr;
        cpu->pc = 0x8000;
        cpu->program_bank = 0;
        cpu->acc8 = !wide;
        cpu->decimal = 1;
        cpu->carry = carry;
        // The $AB in the high byte is a marker: 8-bit arithmetic must leave it alone, which the
        // last part of the comparison checks.
        cpu->acc = static_cast<uint16_t>(wide ? a : (0xAB00 | a));
        mem.bytes[0x8000] = opcode;
        mem.bytes[0x8001] = static_cast<uint8_t>(operand);
        mem.bytes[0x8002] = static_cast<uint8_t>(operand >> 8);
        cpu_run_opcode(cpu);
        const DecimalResult want = decimal_by_nibbles(opcode == 0xE9, wide, a, operand, carry);
        const uint16_t got = wide ? cpu->acc : static_cast<uint16_t>(cpu->acc & 0xFF);
        const bool negative = wide ? (want.value & 0x8000) != 0 : (want.value & 0x80) != 0;
        const bool ok = got == want.value && cpu->carry == want.carry && cpu->overflow == want.overflow &&
                        cpu->zero == (want.value == 0) && cpu->negative == negative &&
                        (wide || (cpu->acc >> 8) == 0xAB);
        // The counter goes up for each mismatch, but only the first eight are printed, so a broken
        // rule does not flood the output and the total is still checked at the end.
        if (!ok && ++failures <= 8)
            ADD_FAILURE() << (opcode == 0xE9 ? "SBC" : "ADC") << (wide ? " 16-bit" : " 8-bit")
                          << (paged ? ", paged" : ", callbacks") << std::hex << ": A=$" << a << " operand=$"
                          << operand << " C=" << int(carry) << " gave $" << got << " C=" << int(cpu->carry)
                          << " V=" << int(cpu->overflow) << ", want $" << want.value << " C=" << int(want.carry)
                          << " V=" << int(want.overflow);
    };
    native(true, true);
    for (bool paged : {false, true})
        for (uint8_t opcode : {uint8_t{0x69}, uint8_t{0xE9}})
            for (uint8_t carry = 0; carry < 2; ++carry) {
                for (uint32_t a = 0; a < 256; ++a)
                    for (uint32_t v = 0; v < 256; ++v) check(paged, false, opcode, uint16_t(a), uint16_t(v), carry);
                // There are 6^4 = 1296 wide values. The first operand takes each of them, while
                // the second takes every seventh to limit the run time; seven shares no factor
                // with six, so the lowest digit still goes through its full set.
                for (uint16_t a : wide_values)
                    for (size_t k = 0; k < wide_values.size(); k += 7)
                        check(paged, true, opcode, a, wide_values[k], carry);
            }
    EXPECT_EQ(failures, 0);
    // The table is local to this function, but the fixture's core lives on until teardown, so it
    // must not keep pointing at it.
    cpu->pages = nullptr;
}

TEST_F(Core, PeaOperandClearsYOnlyWhenTheGameSetsIt) {
    struct Case {
        bool rule_on;
        uint16_t operand;
        uint16_t y_after;
    };
    // One matching operand, one that is off by one, and the matching one with the rule switched
    // off. Only the first may clear Y; the pushed word and S must come out the same way in each
    // case.
    for (Case c : {Case{true, 0xC2AE, 0x0000}, Case{true, 0xC2AF, 0x1234}, Case{false, 0xC2AE, 0x1234}}) {
        cpu_set_pea_clears_y(c.rule_on, 0xC2AE);
        cpu_reset(cpu);
        // The index registers are 16 bits wide here, so a Y that is kept can hold its full $1234.
        native(true, false);
        cpu->index_y = 0x1234;
        cpu->stack = 0x01F0;
        load(0x008000, {0xF4, static_cast<uint8_t>(c.operand), static_cast<uint8_t>(c.operand >> 8)});
        cpu_run_opcode(cpu);
        EXPECT_EQ(cpu->index_y, c.y_after);
        EXPECT_EQ(mem.bytes[0x01F0], c.operand >> 8) << "high byte pushed first";
        EXPECT_EQ(mem.bytes[0x01EF], c.operand & 0xFF);
        EXPECT_EQ(cpu->stack, 0x01EE);
    }
    // The setting takes no core argument and so outlives the fixture; switching it off keeps it
    // from reaching other tests.
    cpu_set_pea_clears_y(false, 0);
}

TEST_F(Core, CountersFollowExecutedInstructions) {
    uint64_t instructions = cpu_get_instruction_count();
    uint64_t cycles = cpu_get_cycle_count();
    native(false, true);
    cpu->irq_disable = 0;
    load(0x028000, {0xA9, 0x34, 0x12, 0xEA, 0xCB});
    uint32_t spent = cpu_run_opcode(cpu);  // LDA #$1234: 3
    EXPECT_EQ(cpu_get_last_opcode_address(), 0x028000u);
    spent += cpu_run_opcode(cpu);  // NOP: 2
    EXPECT_EQ(cpu_get_last_opcode_address(), 0x028003u);
    spent += cpu_run_opcode(cpu);  // WAI: 3
    // Neither this idle step nor the IRQ entry below is added to spent, and the counters must
    // leave them out as well: they end at 3 instructions and 8 cycles.
    cpu_run_opcode(cpu);           // idle
    cpu->irq_pending = 1;
    cpu_run_opcode(cpu);  // IRQ entry
    EXPECT_EQ(cpu_get_last_opcode_address(), 0x028004u) << "interrupt entries fetch no opcode";
    EXPECT_EQ(spent, 8u);
    EXPECT_EQ(cpu_get_instruction_count() - instructions, 3u);
    EXPECT_EQ(cpu_get_cycle_count() - cycles, 8u);
}

TEST_F(Core, SerializeMovesTheRegisterBlock) {
    native(false, true);
    cpu->acc = 0x1122;
    cpu->index_x = 0x0033;
    cpu->index_y = 0x0044;
    cpu->stack = 0x1FFE;
    cpu->pc = 0xABCD;
    cpu->direct_page = 0x0200;
    cpu->program_bank = 0x7E;
    cpu->data_bank = 0x80;
    cpu->carry = 1;
    cpu->negative = 1;
    cpu->irq_pending = 1;
    cpu->waiting = 1;
    cpu->brk_report = 0;
    // Not part of the saved block: the image expected below has no 9 in it.
    cpu->step_cycles = 9;

    uint8_t image[64] = {};
    StateStream out = state_stream_memory_writer(image, sizeof image);
    cpu_serialize(cpu, &out);
    ASSERT_EQ(out.position, kCpuStateBlockSize);
    // Words are stored low byte first, so $1122 appears as 22 11, and each flag takes one byte of
    // value 0 or 1. This fixes the layout byte for byte; reordering the core's fields would break
    // saved states and fail here.
    const uint8_t expected[kCpuStateBlockSize] = {0x22, 0x11, 0x33, 0x00, 0x44, 0x00, 0xFE, 0x1F, 0xCD, 0xAB,
                                                  0x00, 0x02, 0x7E, 0x80, 1,    0,    0,    1,    1,    0,
                                                  1,    0,    0,    1,    0,    1,    0,    0};
    EXPECT_EQ(std::memcmp(image, expected, sizeof expected), 0);

    Cpu65816* other = cpu_create(&mem, memory_read, memory_write);
    ASSERT_NE(other, nullptr);
    StateStream in = state_stream_memory_reader(image, kCpuStateBlockSize);
    // The same function saves and loads, with the stream deciding the direction.
    cpu_serialize(other, &in);
    EXPECT_EQ(std::memcmp(&other->acc, &cpu->acc, kCpuStateBlockSize), 0);
    EXPECT_EQ(other->memory, &mem) << "callbacks are not part of the state";

    // A short image changes nothing.
    Cpu65816 before = *other;
    StateStream short_in = state_stream_memory_reader(image, 10);
    cpu_serialize(other, &short_in);
    EXPECT_TRUE(short_in.failed);
    EXPECT_EQ(std::memcmp(&other->acc, &before.acc, kCpuStateBlockSize), 0);

    // A damaged image: flag bytes other than 0/1 and index high bytes that
    // 8-bit index registers cannot hold.
    uint8_t damaged[kCpuStateBlockSize];
    std::memcpy(damaged, expected, sizeof damaged);
    damaged[14] = 0x80;  // C
    damaged[20] = 2;     // X flag
    damaged[22] = 0;     // native
    StateStream damaged_in = state_stream_memory_reader(damaged, sizeof damaged);
    // Kept so the good registers can be put back after the damaged loads; the skipper check at the
    // end compares against the earlier snapshot and needs them unchanged.
    Cpu65816 held = *other;
    cpu_serialize(other, &damaged_in);
    // A nonzero flag byte loads as 1, whatever its value, which keeps flags usable as single bits
    // when P is put together.
    EXPECT_EQ(other->carry, 1);
    EXPECT_EQ(other->index8, 1);
    EXPECT_EQ(other->index_x, 0x0033);
    damaged[20] = 1;
    damaged[2] = 0x33;
    damaged[3] = 0x12;  // X = $1233 with 8-bit index registers
    damaged[22] = 1;    // emulation with S = $1FFE
    damaged_in = state_stream_memory_reader(damaged, sizeof damaged);
    cpu_serialize(other, &damaged_in);
    // The load brings registers into line with the mode instead of rejecting the image: $1233 is
    // cut to $0033, S moves from $1FFE to $01FE, and M becomes 1 although the image holds 0 for
    // it.
    EXPECT_EQ(other->index_x, 0x0033);
    EXPECT_EQ(other->stack, 0x01FE);
    EXPECT_EQ(other->acc8, 1);
    *other = held;

    // A skipper moves past the block and leaves the registers as they were.
    StateStream skip = state_stream_skipper(kCpuStateBlockSize);
    cpu_serialize(other, &skip);
    EXPECT_FALSE(skip.failed);
    EXPECT_EQ(skip.position, kCpuStateBlockSize);
    EXPECT_EQ(std::memcmp(&other->acc, &before.acc, kCpuStateBlockSize), 0);
    cpu_destroy(other);
}

TEST_F(Core, RegisterShell) {
    CpuShell* shell = cpu_shell_create();
    ASSERT_NE(shell, nullptr);
    uint8_t zero[kCpuShellSize] = {};
    // A new shell is plain zeroes; like the core it needs a separate reset before it holds
    // power-on values.
    EXPECT_EQ(std::memcmp(shell, zero, kCpuShellSize), 0);
    shell->acc = 0x5555;
    shell->spare = 0;
    cpu_shell_reset(shell);
    EXPECT_EQ(shell->acc, 0);
    EXPECT_EQ(shell->stack, 0x0100);
    EXPECT_EQ(shell->irq_disable, 1);
    EXPECT_EQ(shell->index8, 1);
    EXPECT_EQ(shell->acc8, 1);
    EXPECT_EQ(shell->emulation, 1);
    // The fields are unsigned, so a sum of zero means that each of the five flags is clear.
    EXPECT_EQ(shell->carry + shell->zero + shell->overflow + shell->negative + shell->decimal, 0);

    shell->pc = 0x8123;
    shell->program_bank = 0xC0;
    uint8_t image[kCpuShellSize] = {};
    StateStream out = state_stream_memory_writer(image, sizeof image);
    cpu_serialize_shell(shell, &out);
    EXPECT_EQ(out.position, kCpuShellSize);
    // S, the program counter, the program bank and the emulation flag lie at the same offsets as
    // in the core's own block: 6, 8, 12 and 22, again with the low byte first.
    EXPECT_EQ(image[6], 0x00);
    EXPECT_EQ(image[7], 0x01);
    EXPECT_EQ(image[8], 0x23);
    EXPECT_EQ(image[9], 0x81);
    EXPECT_EQ(image[12], 0xC0);
    EXPECT_EQ(image[22], 1);

    CpuShell* copy = cpu_shell_create();
    ASSERT_NE(copy, nullptr);
    StateStream in = state_stream_memory_reader(image, sizeof image);
    cpu_serialize_shell(copy, &in);
    EXPECT_EQ(std::memcmp(copy, shell, kCpuShellSize), 0);
    // The copy already equals the original, so the second comparison would catch a skipper that
    // wrote into the shell instead of just moving on.
    StateStream skip = state_stream_skipper(kCpuShellSize);
    cpu_serialize_shell(copy, &skip);
    EXPECT_EQ(std::memcmp(copy, shell, kCpuShellSize), 0);
    cpu_shell_destroy(copy);
    cpu_shell_destroy(shell);
}

TEST(CpuClock, MonotonicNanoseconds) {
    uint64_t first = cpu_monotonic_ns();
    uint64_t second = cpu_monotonic_ns();
    EXPECT_GT(first, 0u);
    // Equality is allowed because two calls in quick succession can fall within one tick of the
    // clock.
    EXPECT_GE(second, first);
}

}  // namespace
