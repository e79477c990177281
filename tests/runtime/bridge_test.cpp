// The interpreter bridge and scheduler on our own cartridges, with a test
// program module whose bodies stand in for translated routines.
#include "runtime/bridge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "console/cpu65816.h"
#include "console/snes.h"
#include "runtime/entry.h"
#include "runtime/registry.h"
#include "tests/support/test_rom.h"

namespace {

// ---- The test module -----------------------------------------------------

int g_near_calls = 0;
int g_long_calls = 0;
int g_repeat_calls = 0;
bool g_hang = false;
bool g_yield_unconditionally = false;
CpuState g_at_yield;

uint16_t wram16(uint16_t address) {
    const uint8_t* wram = recomp_wram();
    return static_cast<uint16_t>(wram[address] | wram[address + 1] << 8);
}

// near_target: A = $2222 and return as RTS would.
uint32_t near_body(CpuState* state) {
    ++g_near_calls;
    if (g_hang) {
        for (;;) WatchdogCheck();  // the watchdog ends this
    }
    state->A = 0x2222;
    state->S = static_cast<uint16_t>(state->S + 2);
    return kRecompBodyReturned;
}

// long_target: A = $5555, consumes its two inline bytes, returns as RTL.
uint32_t long_body(CpuState* state) {
    ++g_long_calls;
    state->A = 0x5555;
    state->S = static_cast<uint16_t>(state->S + 3);
    return kRecompBodyReturned;
}

// repeat_target: costs guest time; yields back to the scheduler at its own
// entry once the deadline has passed.
uint32_t repeat_body(CpuState* state) {
    ++g_repeat_calls;
    state->master += 20000;
    if (g_yield_unconditionally || recomp_deadline_passed(state)) {
        g_at_yield = *state;
        return recomp_yield(state, 0x008020);
    }
    state->S = static_cast<uint16_t>(state->S + 2);
    return kRecompBodyReturned;
}

const CompiledEntry kEntries[] = {
    {0x008000, {near_body, near_body, near_body, near_body}, 0},
    {0x008010, {long_body, long_body, long_body, long_body}, 2},
    {0x008020, {repeat_body, repeat_body, repeat_body, repeat_body}, 0},
};
const GuardRecord kGuards[] = {{0xFFFFFFFFu, 0, 0}};

ProgramModule make_module() {
    ProgramModule m = {};
    m.id = "main";
    m.variant = "";
    m.entries = kEntries;
    m.entry_count = 3;
    m.guards = kGuards;
    m.guard_count = 1;
    m.program_digest = "";
    m.generation_digest = "";
    return m;
}
const ProgramModule kModule = make_module();
const int kRegistered = recomp_register_module(&kModule);

// ---- Helpers ------------------------------------------------------------------

using test_support::read_rom;

class Bridge : public testing::Test {
protected:
    void boot(const char* name) {
        std::vector<uint8_t> rom = read_rom(name);
        ASSERT_FALSE(rom.empty()) << name;
        ASSERT_NE(SnesInit(rom.data(), rom.size()), nullptr);
        state = recomp_cpu();
        g_near_calls = g_long_calls = g_repeat_calls = 0;
        g_hang = false;
        g_yield_unconditionally = false;
    }
    // One scheduler slice from pc with a deadline `length` master clocks on.
    RecompExitReason slice(uint32_t pc, uint64_t length) {
        recomp_set_deadline(state->master + length);
        RecompExitReason reason = recomp_bridge_schedule(state, pc);
        recomp_set_deadline(0);
        return reason;
    }
    CpuState* state = nullptr;
};

TEST_F(Bridge, NearCallBouncesAndLeavesTheStackBalanced) {
    ASSERT_EQ(kRegistered, 1);
    boot("rt_calls.sfc");
    RecompExitReason reason = slice(0x008030, 200000);
    EXPECT_EQ(reason, kExitQuiescent) << "the test ends in a branch to itself";
    EXPECT_EQ(g_near_calls, 1);
    EXPECT_EQ(wram16(0x10), 0x2222) << "the body's A, and the code after the JSR ran";
    EXPECT_EQ(wram16(0x12), 0x1F00) << "S after the call is S before it";
    EXPECT_EQ(recomp_interpreter_active(), 0);
}

TEST_F(Bridge, LongCallSkipsTheInlineBytesItConsumes) {
    boot("rt_calls.sfc");
    slice(0x008033, 200000);
    EXPECT_EQ(g_long_calls, 1);
    EXPECT_EQ(wram16(0x14), 0x5555);
    EXPECT_EQ(wram16(0x16), 0x0000) << "the two INX after the JSL must not run";
    EXPECT_EQ(wram16(0x18), 0x1F00);
}

TEST_F(Bridge, WithoutABodyTheCallRunsOnTheInterpreter) {
    boot("rt_calls.sfc");
    recomp_set_dispatch_tables(nullptr, 0, nullptr, 0);
    slice(0x008030, 200000);
    EXPECT_EQ(g_near_calls, 0);
    EXPECT_EQ(wram16(0x10), 0x3333);
    EXPECT_EQ(wram16(0x12), 0x1F00);
}

TEST_F(Bridge, DeadlineYieldResumesWithIdenticalRegisters) {
    boot("rt_calls.sfc");
    RecompExitReason reason = slice(0x008036, 100000);
    EXPECT_EQ(reason, kExitDeadlineUnwind);
    ASSERT_TRUE(recomp_yield_pc_valid());
    EXPECT_EQ(recomp_yield_pc(), 0x008020u);
    EXPECT_GE(g_repeat_calls, 2);
    // Nothing moved between the yield and the end of the slice.
    EXPECT_EQ(state->A, g_at_yield.A);
    EXPECT_EQ(state->X, g_at_yield.X);
    EXPECT_EQ(state->Y, g_at_yield.Y);
    EXPECT_EQ(state->S, g_at_yield.S);
    EXPECT_EQ(state->P, g_at_yield.P);
    EXPECT_EQ(state->DB, g_at_yield.DB);
    EXPECT_EQ(state->D, g_at_yield.D);

    // The next slice starts where the body left off: the interpreted routine
    // sees the registers the call was made with, and returns to the loop.
    uint16_t s_at_yield = state->S;
    g_yield_unconditionally = false;
    recomp_wram()[0x26] = 0;
    recomp_wram()[0x27] = 0;
    reason = slice(recomp_yield_pc(), 100000);
    EXPECT_EQ(wram16(0x20), 0xABCD);
    EXPECT_EQ(wram16(0x22), 0x1234);
    EXPECT_EQ(wram16(0x24), 0x5678);
    EXPECT_EQ(wram16(0x26), 1) << "the routine ran once on the interpreter";
    EXPECT_EQ(s_at_yield, 0x1F00 - 2) << "the JSR's return address was on the stack at the yield";
    EXPECT_EQ(reason, kExitDeadlineUnwind);
    EXPECT_EQ(state->S, s_at_yield) << "each pass through the loop leaves S where it was";
}

TEST_F(Bridge, YieldInAPlainRunContinuesAtThePendingPc) {
    boot("rt_calls.sfc");
    g_yield_unconditionally = true;
    // The loop never executes RTI: the run ends at the step cap, after the
    // yields resumed at the routine's interpreted code each time.
    recomp_wram()[0x26] = 0;
    recomp_wram()[0x27] = 0;
    testing::internal::CaptureStderr();
    RecompExitReason reason = recomp_bridge_plain(state, 0x008036);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(reason, kExitStepCap);
    EXPECT_GT(g_repeat_calls, 1);
    EXPECT_EQ(wram16(0x26), static_cast<uint16_t>(g_repeat_calls)) << "every yield went on at $8020";
    EXPECT_TRUE(state->S == 0x1F00 || state->S == 0x1F00 - 2) << "no return address piled up: S=" << state->S;
}

TEST_F(Bridge, SchedulerExits) {
    boot("rt_loops.sfc");
    struct Case {
        uint32_t pc;
        RecompExitReason expect;
        const char* what;
    } cases[] = {
        {0x008000, kExitQuiescent, "a loop that reads only ROM and writes nothing"},
        {0x008003, kExitDeadline, "a loop polling $4212 is never quiescent"},
        {0x008006, kExitDeadline, "a loop whose state keeps changing"},
        {0x008009, kExitWai, "WAI"},
        {0x00800C, kExitDeadline, "a loop that writes every pass"},
    };
    for (const Case& c : cases) {
        uint64_t start = state->master;
        recomp_take_waiting();
        RecompExitReason reason = slice(c.pc, 30000);
        EXPECT_EQ(reason, c.expect) << c.what;
        if (c.expect == kExitDeadline) {
            EXPECT_GE(state->master, start + 30000) << c.what;
        }
        if (c.expect == kExitQuiescent) {
            EXPECT_LT(state->master, start + 200) << "quiescence is found at once";
        }
        if (c.expect == kExitWai) {
            EXPECT_EQ(recomp_take_waiting(), 1u);
            EXPECT_EQ(recomp_take_waiting(), 0u) << "the waiting report clears when taken";
            EXPECT_EQ(recomp_yield_pc(), 0x00801Au) << "the guest continues after the WAI";
        }
        ASSERT_TRUE(recomp_yield_pc_valid());
    }
}

TEST_F(Bridge, QuiescentOnTheThirdIdenticalState) {
    boot("rt_loops.sfc");
    // The state before the idle loop's third BRA is the third identical
    // one, and the run ends without executing it; a long stretch before
    // that changes nothing, whichever way the steps are taken.
    struct Case {
        uint32_t pc;
        uint64_t instructions;
        const char* what;
    } cases[] = {
        {0x008000, 3, "JMP, then BRA to itself twice"},
        {0x008020, 85, "SEP, LDX, 40 times DEX and BNE, BRA, then BRA to itself twice"},
    };
    for (const Case& c : cases) {
        for (bool shortcuts : {true, false}) {
            recomp_bridge_set_shortcuts(shortcuts);
            uint64_t before = cpu_get_instruction_count();
            EXPECT_EQ(slice(c.pc, 30000), kExitQuiescent) << c.what;
            EXPECT_EQ(cpu_get_instruction_count() - before, c.instructions) << c.what << (shortcuts ? "" : ", plain");
        }
    }
    recomp_bridge_set_shortcuts(true);
}

TEST_F(Bridge, AVolatileReadBetweenIdenticalStatesStartsTheCountAgain) {
    // The spin after the vblank wait at $802A first meets the vblank flag,
    // reads low WRAM once (a value already seen) and comes back with the same
    // registers: the state before that read must not be matched, whichever
    // way the steps are taken.
    uint64_t instructions[2] = {};
    uint32_t resume[2] = {};
    for (bool shortcuts : {false, true}) {
        boot("rt_loops.sfc");
        recomp_bridge_set_shortcuts(shortcuts);
        uint64_t before = cpu_get_instruction_count();
        EXPECT_EQ(slice(0x00802A, 2 * 357368), kExitQuiescent) << (shortcuts ? "lean" : "plain");
        instructions[shortcuts] = cpu_get_instruction_count() - before;
        resume[shortcuts] = recomp_yield_pc();
    }
    recomp_bridge_set_shortcuts(true);
    EXPECT_EQ(instructions[true], instructions[false]);
    EXPECT_EQ(resume[true], resume[false]);
    EXPECT_GT(instructions[false], 100u) << "the slice waited for vblank";
}

TEST_F(Bridge, SrbiRoundTripAndWrongMagic) {
    boot("rt_loops.sfc");
    slice(0x008009, 30000);  // WAI: leaves a yield PC and a waiting report
    recomp_set_deadline(123456789);
    uint8_t block[kSrbiSize];
    recomp_bridge_save_srbi(block);
    uint32_t magic;
    std::memcpy(&magic, block, 4);
    EXPECT_EQ(magic, kSrbiMagic);
    EXPECT_EQ(std::memcmp(block, "SRBI", 4), 0);

    uint32_t pc = recomp_yield_pc();
    recomp_clear_yield_pc();
    recomp_set_deadline(5);
    recomp_take_waiting();
    recomp_bridge_load_srbi(block);
    EXPECT_TRUE(recomp_yield_pc_valid());
    EXPECT_EQ(recomp_yield_pc(), pc);
    EXPECT_EQ(recomp_deadline(), 123456789u);
    EXPECT_EQ(recomp_take_waiting(), 1u);

    uint8_t bad[kSrbiSize];
    std::memcpy(bad, block, sizeof(bad));
    bad[0] = 'X';
    std::memset(bad + 56, 0x11, 4);
    recomp_set_deadline(77);
    recomp_bridge_load_srbi(bad);
    EXPECT_EQ(recomp_deadline(), 77u);
    EXPECT_EQ(recomp_yield_pc(), pc);
    recomp_set_deadline(0);
}

TEST_F(Bridge, ResetForgetsTheSchedulingState) {
    boot("rt_loops.sfc");
    slice(0x008009, 30000);
    ASSERT_TRUE(recomp_yield_pc_valid());
    recomp_bridge_reset();
    EXPECT_FALSE(recomp_yield_pc_valid());
    EXPECT_EQ(recomp_take_waiting(), 0u);
    EXPECT_EQ(recomp_deadline(), 0u);
}

TEST_F(Bridge, DeadlineTestOnlyFiresForABodyOfASchedulerRun) {
    boot("rt_loops.sfc");
    recomp_set_deadline(1);
    state->master = 1000;
    EXPECT_EQ(recomp_deadline_passed(state), 0) << "no scheduler run owns a body";
    recomp_set_deadline(0);
}

class WaitLoop : public Bridge {
protected:
    void SetUp() override {
        boot("rt_waitloop.sfc");
        RecompWaitLoop loop = {0x008000, 0xD9, 216};
        recomp_bridge_set_wait_loop(&loop);
        Console* console = recomp_console();
        snes_write(console, 0x004209, 216);
        snes_write(console, 0x00420A, 0);
        snes_write(console, 0x004200, 0x20);  // V-IRQ on
        state->e = 0;
        state->m = 1;
        state->x = 1;
        state->i = 0;
        state->D = 0;
    }
    void TearDown() override { recomp_bridge_set_wait_loop(nullptr); }
};

TEST_F(WaitLoop, RunsWithoutTheCoreUntilTheIrq) {
    uint64_t instructions = cpu_get_instruction_count();
    uint64_t start = state->master;
    RecompExitReason reason = slice(0x008000, 10 * 357368);
    EXPECT_EQ(reason, kExitD9Irq);
    EXPECT_EQ(cpu_get_instruction_count(), instructions) << "the core ran no instruction";
    EXPECT_EQ(recomp_console()->timing.irq_flag, 1);
    EXPECT_EQ(recomp_console()->timing.v, 216);
    EXPECT_EQ(recomp_yield_pc(), 0x008002u) << "the guest continues at the branch";
    // LDA and BEQ cost 18 master clocks each.
    EXPECT_EQ((state->master - start) % 18, 0u);
}

TEST_F(WaitLoop, EndsAtTheDeadline) {
    uint64_t start = state->master;
    RecompExitReason reason = slice(0x008000, 10000);
    EXPECT_EQ(reason, kExitD9Deadline);
    EXPECT_GE(state->master, start + 10000);
    EXPECT_LT(state->master, start + 10000 + 36);
}

TEST_F(WaitLoop, FallsThroughToTheCoreWhenTheFlagIsSet) {
    recomp_wram()[0xD9] = 1;
    RecompExitReason reason = slice(0x008000, 100000);
    EXPECT_EQ(reason, kExitQuiescent);
    EXPECT_EQ(recomp_wram()[0x40], 1) << "the code after the loop ran";
}

TEST_F(WaitLoop, NotTakenWhenTheGuestIsNotInTheExpectedState) {
    state->i = 1;  // IRQs masked: the loop could wait forever, the core runs it
    uint64_t instructions = cpu_get_instruction_count();
    RecompExitReason reason = slice(0x008000, 20000);
    EXPECT_EQ(reason, kExitDeadline);
    EXPECT_GT(cpu_get_instruction_count(), instructions);
}

// The frame step with a frame function that runs a slice into a body that
// never returns: the watchdog abandons it, and the scheduler is clean after.
void hanging_frame() {
    CpuState* state = recomp_cpu();
    recomp_set_deadline(state->master + 357368);
    recomp_bridge_schedule(state, 0x008030);
    recomp_set_deadline(0);
}
const GameInfo kHangingGame = [] {
    GameInfo info = {};
    info.game_key = "bridge-test";
    info.run_frame = hanging_frame;
    return info;
}();

TEST_F(Bridge, WatchdogLeavesTheSchedulerClean) {
    boot("rt_calls.sfc");
    recomp_bind_game_info(&kHangingGame);
    recomp_watchdog_set_limit(0.01);
    recomp_run_frame(0);  // frame 0 never fires the watchdog
    ASSERT_EQ(g_near_calls, 1);
    g_hang = true;
    testing::internal::CaptureStderr();
    recomp_run_frame(0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("=== WATCHDOG: Frame 1 exceeded"), std::string::npos) << err;
    EXPECT_EQ(g_near_calls, 2);
    EXPECT_EQ(recomp_frame_counter(), 2);
    EXPECT_EQ(recomp_interpreter_active(), 0);
    EXPECT_EQ(recomp_deadline(), 0u);
    EXPECT_EQ(recomp_stack_depth(), 0);
    // Depths are back at 0: a body outside any scheduler run sees no deadline.
    recomp_set_deadline(1);
    EXPECT_EQ(recomp_deadline_passed(state), 0);
    recomp_set_deadline(0);

    g_hang = false;
    recomp_run_frame(0);
    EXPECT_EQ(g_near_calls, 3);
    EXPECT_EQ(wram16(0x10), 0x2222);
    recomp_bind_game_info(nullptr);
    recomp_watchdog_set_limit(5.0);
}

}  // namespace
