// The interpreter bridge: runs guest code on the 65816 core over the
// runtime's view of the console, keeps the master clock and the APU in step
// with every instruction, bounces into translated bodies on calls, and is the
// scheduler that ends a slice at the deadline, on an interrupt, on WAI, on a
// spin without progress, or at its step cap.
#pragma once

#include <cstdint>

#include "runtime/cpu_state.h"

// Why a run ended (also the resume-ring reason index).
enum RecompExitReason : uint8_t {
    kExitIrqPending = 0,
    kExitDeadline = 1,
    kExitD9Irq = 2,
    kExitD9Deadline = 3,
    kExitQuiescent = 4,
    kExitWai = 9,
    kExitDeadlineUnwind = 10,
    kExitYieldUnwind = 11,
    kExitYieldPrimitive = 12,
    kExitStepCap = 13,
    kExitRollback = 15,
    kExitRti = 16,  // a plain run's normal end
};

constexpr uint32_t kSrbiSize = 584;
constexpr uint32_t kSrbiMagic = 0x49425253u;  // "SRBI"

// Runs an interrupt handler from the 24-bit pc until it executes RTI.
RecompExitReason recomp_bridge_plain(CpuState* state, uint32_t pc);
// Runs one scheduler slice from pc until one of its exits. The PC where the
// guest continues is then recomp_yield_pc().
RecompExitReason recomp_bridge_schedule(CpuState* state, uint32_t pc);

void recomp_set_deadline(uint64_t master);
uint64_t recomp_deadline();
// Where the interrupted guest continues; valid only when recomp_yield_pc_valid.
uint32_t recomp_yield_pc();
bool recomp_yield_pc_valid();
// Forgets the yield PC (the next frame then starts at the reset vector).
void recomp_clear_yield_pc();
// 1 after a slice ended on WAI; cleared by the call.
uint32_t recomp_take_waiting();

// For translated code: 1 when a scheduler run owns the running body and its
// deadline has passed.
int recomp_deadline_passed(CpuState* state);
// For translated code: leave the guest at resume (24-bit) and return the
// yield status.
uint32_t recomp_yield(CpuState* state, uint32_t resume);

// A translated RTI body reached through a call hands the bridge the
// 24-bit return address it pulled; the bridge continues there instead of
// after the call instruction.
void recomp_set_body_return(uint32_t pc);

void recomp_bridge_save_srbi(uint8_t* block);
void recomp_bridge_load_srbi(const uint8_t* block);

// Gives the APU the guest time it is owed.
void recomp_apu_flush(CpuState* state);

// The owner depth (bridge depth that called the running translated body)
// and the number of scheduler runs in progress.
void recomp_bridge_depths(int* owner_depth, int* sched_depth);

// Read by the APU glue and snapshots: 1 while the bridge runs guest code.
uint8_t recomp_interpreter_active();
void recomp_set_interpreter_active(uint8_t active);
// 24-bit address of the instruction being interpreted; 0 outside a run.
uint32_t recomp_interp_pc();

// True once the guest executed STP: the CPU then runs nothing and takes no
// interrupt until a console reset.
bool recomp_cpu_stopped();

// Clears the scheduling state (yield PC, pending yield, waiting report, APU
// pending, volatile table, deadline, depths); part of a console reset.
void recomp_bridge_reset();
// The interpreter's shortcuts between steps (plain pages served by the core,
// APU flushes only worked out until something looks, the beam left behind
// in quiet stretches) on, as they are by default, or off: every step then
// takes the callbacks, flushes and advances the beam at once. Both give the
// same results; tests compare the two.
void recomp_bridge_set_shortcuts(bool on);

// Puts the scheduler's bookkeeping straight after the frame watchdog
// abandoned a frame in the middle of a run: depths, owner depth, the
// interpreter-active flag, the deadline and any pending yield.
void recomp_bridge_abandon();

// The game's idle loop that the scheduler runs without the core: a
// load-and-branch-back pair `lda dp; beq load` at bank:load_pc that waits
// for a V-IRQ at vtime. The code bytes are checked once before the loop is
// trusted. A pc of 0 (the default) turns the fast-forward off.
struct RecompWaitLoop {
    uint32_t pc;          // 24-bit address of the LDA dp
    uint8_t direct;       // its direct-page operand
    uint16_t vtime;       // the V-IRQ line the game waits for
};
void recomp_bridge_set_wait_loop(const RecompWaitLoop* loop);

// Bus callbacks of the bridge's core (context: CpuState).
uint8_t recomp_bus_read(void* context, uint32_t address);
void recomp_bus_write(void* context, uint32_t address, uint8_t value);
bool recomp_bus_read_word(void* context, uint32_t low, uint32_t high, uint16_t* out);
bool recomp_bus_write_word(void* context, uint32_t low, uint32_t high, uint16_t value, int high_first);
