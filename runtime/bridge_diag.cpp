/*
 * Keeps fixed-size rings of recent interpreter activity, prints them, and carries out the step
 * traces that environment variables switch on. Each ring has a running 64-bit total, and a
 * record's slot is its place in that total masked with the ring size less one, so the sizes must
 * stay powers of two. Part of the filling happens in inline functions in the header, which share
 * the same arrays and totals. The switches have to be read into g_recomp_diag before the step
 * hooks can act on them. Those hooks use a caller-owned RecompDiagRun, whose small trace ring
 * feeds the "prior" lists and the full trace printout.
 */
#include "runtime/bridge_diag.h"

#include <cstdlib>
#include <cstring>

#include "console/cart.h"
#include "console/cpu65816.h"
#include "console/snes.h"
#include "coproc/sdd1.h"
#include "runtime/bridge.h"
#include "runtime/cpu_state.h"
#include "runtime/entry.h"

namespace recomp_diag_detail {

// Slots are handed out by recomp_recent_slot before the instruction has run, so the newest entry
// can still lack its opcode when something prints or traps in the middle of a step.
RecompRecentEntry g_recent[kRecentRingSize];
uint64_t g_recent_count = 0;

// Instruction lengths, row = high nibble, column = low nibble. M: 2 bytes,
// 3 when m = 0 (the eight accumulator immediates ORA AND EOR ADC BIT LDA CMP
// SBC #); X: 2 bytes, 3 when x = 0 (LDY LDX CPY CPX #). Every other $x9 is
// absolute,Y and keeps its three bytes.
constexpr uint8_t M = 0x82;
// The low three bits hold the length with 8-bit registers: 0x42 & 7 is 2. Bit 6 makes
// recomp_opcode_length add one when x is 0, so LDX # ($A2) is 2 or 3 bytes long. M works the same
// way through bit 7 and the m flag.
constexpr uint8_t X = 0x42;
// A const at namespace scope is private to its source file by default; the extern declaration in
// bridge_diag.h gives this array and kOpcodeEdgeKind external linkage, which the inline lookups
// there rely on.
const uint8_t kOpcodeLength[256] = {
    //   0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    /*0*/ 2, 2, 2, 2, 2, 2, 2, 2, 1, M, 1, 1, 3, 3, 3, 4,
    /*1*/ 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    /*2*/ 3, 2, 4, 2, 2, 2, 2, 2, 1, M, 1, 1, 3, 3, 3, 4,
    /*3*/ 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    /*4*/ 1, 2, 2, 2, 3, 2, 2, 2, 1, M, 1, 1, 3, 3, 3, 4,
    /*5*/ 2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 4, 3, 3, 4,
    /*6*/ 1, 2, 3, 2, 2, 2, 2, 2, 1, M, 1, 1, 3, 3, 3, 4,
    /*7*/ 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    /*8*/ 2, 2, 3, 2, 2, 2, 2, 2, 1, M, 1, 1, 3, 3, 3, 4,
    /*9*/ 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    /*A*/ X, 2, X, 2, 2, 2, 2, 2, 1, M, 1, 1, 3, 3, 3, 4,
    /*B*/ 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    /*C*/ X, 2, 2, 2, 2, 2, 2, 2, 1, M, 1, 1, 3, 3, 3, 4,
    /*D*/ 2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
    /*E*/ X, 2, 2, 2, 2, 2, 2, 2, 1, M, 1, 1, 3, 3, 3, 4,
    /*F*/ 2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,
};

// Classifies by opcode alone, without checking whether a transfer took place: a conditional branch
// is kEdgeBranch whether taken or not. The default also covers opcodes that do not normally change
// the flow, so a jump in the PC after one of those is labelled external.
constexpr uint8_t edge_kind(int op) {
    switch (op) {
        case 0x00: case 0x02:
            return kEdgeVector;
        case 0x10: case 0x30: case 0x50: case 0x70: case 0x80: case 0x82: case 0x90: case 0xB0: case 0xD0:
        case 0xF0:
            return kEdgeBranch;
        case 0x20: case 0x22: case 0xFC:
            return kEdgeCall;
        case 0x40: case 0x60: case 0x6B:
            return kEdgeReturn;
        case 0x4C: case 0x5C: case 0x6C: case 0x7C: case 0xDC:
            return kEdgeJump;
        default:
            return kEdgeExternal;
    }
}

// Works out all 256 kinds at compile time. The kinds() initialiser zeroes the array first, because
// before C++20 a constexpr constructor may not leave a member uninitialised.
struct EdgeKindTable {
    uint8_t kinds[256];
    constexpr EdgeKindTable() : kinds() {
        for (int op = 0; op < 256; ++op) kinds[op] = edge_kind(op);
    }
};
constexpr EdgeKindTable kEdgeKinds;
// The macros spell out one element per opcode, since a plain array cannot be initialised from
// another array. ROW(0x20), for instance, expands to kinds[0x20 + 0] up to kinds[0x20 + 15]. Every
// element is a constant, so the table is ready before any run-time initialisation.
const uint8_t kOpcodeEdgeKind[256] = {
#define K(n) kEdgeKinds.kinds[n]
#define ROW(r) K(r + 0), K(r + 1), K(r + 2), K(r + 3), K(r + 4), K(r + 5), K(r + 6), K(r + 7), K(r + 8), \
               K(r + 9), K(r + 10), K(r + 11), K(r + 12), K(r + 13), K(r + 14), K(r + 15)
    ROW(0x00), ROW(0x10), ROW(0x20), ROW(0x30), ROW(0x40), ROW(0x50), ROW(0x60), ROW(0x70),
    ROW(0x80), ROW(0x90), ROW(0xA0), ROW(0xB0), ROW(0xC0), ROW(0xD0), ROW(0xE0), ROW(0xF0),
#undef ROW
#undef K
};

RecompEdge g_edges[kEdgeRingSize];
uint64_t g_edge_count = 0;
// A place in the running total, not a ring index. That lets recomp_note_edge_in_frame tell by
// subtraction whether the edge is still within the merge window; it masks the value just when it
// reads the slot.
uint64_t g_edge_last = 0;

}  // namespace recomp_diag_detail

namespace {

using recomp_diag_detail::g_edge_count;
using recomp_diag_detail::g_edge_last;
using recomp_diag_detail::g_edges;
using recomp_diag_detail::kEdgeMergeWindow;
using recomp_diag_detail::g_recent;
using recomp_diag_detail::g_recent_count;


RecompResumeEntry g_resume[kResumeRingSize];
uint64_t g_resume_count = 0;

// Indexed by the numeric reason, so the order must follow RecompExitReason, including the
// positions that enum leaves unused. The table ends at 15; kExitRti (16) therefore prints as "?".
const char* const kReasonNames[] = {
    "irq_pending", "deadline",        "d9_irq",         "d9_deadline",     "quiescent",  "stable_poll",
    "joypad_wait", "nested_handoff",  "yield_flag",     "wai",             "deadline_unwind",
    "yield_unwind", "yield_primitive", "step_cap",      "external",        "rollback",
};
const char* const kActionNames[] = {"set", "unwind_arm", "unwind_consume", "restore"};
// Indexed by RecompEdgeKind. Kinds start at 1, so slot 0 is a filler, and kEdgeEntry (8) has to
// stay the last one because recomp_edge_kind_name uses it as the bound.
const char* const kKindNames[] = {"?", "branch", "jump", "call", "return", "vector", "external", "aot_call", "entry"};

FILE* out_or_stderr(FILE* file) { return file != nullptr ? file : stderr; }

// How many of the newest records to print: n below 1 or beyond what was
// kept means all that were kept.
uint32_t shown(int n, uint64_t count, uint32_t capacity) {
    // With 20000 edges recorded and a capacity of 16384, kept is 16384: n = 50 gives 50, while n =
    // 0 or n = 30000 gives 16384. An empty ring gives 0, so the print loops do nothing.
    uint64_t kept = count < capacity ? count : capacity;
    if (n < 1 || static_cast<uint64_t>(n) > kept) return static_cast<uint32_t>(kept);
    return static_cast<uint32_t>(n);
}

}  // namespace

// Searches backwards from the newest record, so short loops made of a few alternating edges fold
// into a few records instead of flooding the ring. A merged record keeps the stack and opcode of
// its first occurrence; just the count and last_frame move on.
void recomp_note_edge(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t stack) {
    uint32_t frame = static_cast<uint32_t>(recomp_frame_counter());
    // Limits the search to records that exist. With 3 recorded, k stops at 3; going further would
    // make g_edge_count - k wrap below zero and match stale or zeroed slots.
    uint64_t window = g_edge_count < kEdgeMergeWindow ? g_edge_count : kEdgeMergeWindow;
    for (uint64_t k = 1; k <= window; ++k) {
        RecompEdge& edge = g_edges[(g_edge_count - k) & (kEdgeRingSize - 1)];
        if (edge.from == from && edge.to == to && edge.kind == kind) {
            ++edge.count;
            edge.last_frame = frame;
            g_edge_last = g_edge_count - k;
            return;
        }
    }
    // Must be taken before the increment below, while the total still equals the place the new
    // record is about to get.
    g_edge_last = g_edge_count;
    RecompEdge& edge = g_edges[g_edge_count++ & (kEdgeRingSize - 1)];
    edge = {from, to, frame, frame, 1, stack, kind, opcode};
}

// Addresses are cut to 24 bits and the depths to 8, so a depth above 255 shows modulo 256. The
// oldest entry is overwritten once 1024 have been written.
void recomp_note_resume(uint32_t from, uint32_t to, uint8_t reason, uint8_t action, uint16_t stack,
                        int owner_depth, int sched_depth) {
    RecompResumeEntry& entry = g_resume[g_resume_count++ & (kResumeRingSize - 1)];
    entry.from = from & 0xFFFFFF;
    entry.to = to & 0xFFFFFF;
    entry.frame = static_cast<uint32_t>(recomp_frame_counter());
    entry.stack = stack;
    entry.reason = reason;
    entry.action = action;
    entry.owner_depth = static_cast<uint8_t>(owner_depth);
    entry.sched_depth = static_cast<uint8_t>(sched_depth);
}

// For callers that do not track the depths themselves: it asks the bridge for them and takes the
// present yield PC as the origin. The yield PC is read without checking recomp_yield_pc_valid.
void recomp_note_resume_event(uint32_t pc, uint8_t reason, uint16_t stack) {
    int owner = 0;
    int sched = 0;
    recomp_bridge_depths(&owner, &sched);
    recomp_note_resume(recomp_yield_pc(), pc, reason, kResumeSet, stack, owner, sched);
}

const char* recomp_edge_kind_name(uint8_t kind) { return kind <= kEdgeEntry ? kKindNames[kind] : "?"; }
const char* recomp_resume_reason_name(uint8_t reason) {
    return reason < sizeof(kReasonNames) / sizeof(kReasonNames[0]) ? kReasonNames[reason] : "?";
}
const char* recomp_resume_action_name(uint8_t action) {
    return action < sizeof(kActionNames) / sizeof(kActionNames[0]) ? kActionNames[action] : "?";
}

uint64_t recomp_recent_count() { return g_recent_count; }
uint64_t recomp_edge_count() { return g_edge_count; }
uint64_t recomp_resume_count() { return g_resume_count; }

// Null covers both a k beyond what was recorded and one already overwritten. With 20000 recorded,
// k = 16383 is place 3616, the oldest still kept, and k = 16384 gives null. The pointer leads into
// the ring itself, so later edges can change or replace what it shows.
const RecompEdge* recomp_edge_newest(uint32_t k) {
    if (k >= g_edge_count || k >= kEdgeRingSize) return nullptr;
    return &g_edges[(g_edge_count - 1 - k) & (kEdgeRingSize - 1)];
}

const RecompResumeEntry* recomp_resume_newest(uint32_t k) {
    if (k >= g_resume_count || k >= kResumeRingSize) return nullptr;
    return &g_resume[(g_resume_count - 1 - k) & (kResumeRingSize - 1)];
}

// Zeroing g_edge_last together with the count matters: the inline shortcut tests g_edge_last <
// g_edge_count, which is then false, so the next edge takes the full path and is entered anew. The
// report budgets further down are not reset here.
void recomp_diag_clear() {
    g_recent_count = 0;
    g_edge_count = 0;
    g_edge_last = 0;
    g_resume_count = 0;
    std::memset(g_recent, 0, sizeof(g_recent));
    std::memset(g_edges, 0, sizeof(g_edges));
    std::memset(g_resume, 0, sizeof(g_resume));
}

void recomp_print_recent(int n, FILE* file) {
    FILE* out = out_or_stderr(file);
    uint32_t count = shown(n, g_recent_count, kRecentRingSize);
    std::fprintf(out, "[interp_recent] last %d interp steps (of %llu total):\n", static_cast<int>(count),
                 static_cast<unsigned long long>(g_recent_count));
    // Counting k down to 1 prints oldest first, ending with the newest record at place total - 1.
    for (uint32_t k = count; k > 0; --k) {
        const RecompRecentEntry& e = g_recent[(g_recent_count - k) & (kRecentRingSize - 1)];
        std::fprintf(out, "  f%-6d $%06X op=%02X sp=%04X\n", static_cast<int>(e.frame), e.pc, e.opcode, e.stack);
    }
    // A quarter as many edges as steps: n = 512 prints up to 128 edges. For n = 1 to 3 the
    // division gives 0, which would mean "all", so n itself is passed instead. An n of 0 or less
    // stays so and prints all that are kept.
    int edges = n / 4;
    recomp_print_edges(edges < 1 ? n : edges, file);
    recomp_print_resume(64, file);
}

void recomp_print_edges(int n, FILE* file) {
    FILE* out = out_or_stderr(file);
    uint32_t count = shown(n, g_edge_count, kEdgeRingSize);
    std::fprintf(out, "[interp_edges] last %d control transfers (of %llu recorded):\n", static_cast<int>(count),
                 static_cast<unsigned long long>(g_edge_count));
    for (uint32_t k = count; k > 0; --k) {
        const RecompEdge& e = g_edges[(g_edge_count - k) & (kEdgeRingSize - 1)];
        std::fprintf(out, "  f%-6d..%-6d %-8s $%06X -> $%06X op=%02X sp=%04X x%u\n", static_cast<int>(e.first_frame),
                     static_cast<int>(e.last_frame), recomp_edge_kind_name(e.kind), e.from, e.to, e.opcode, e.stack,
                     e.count);
    }
}

// The "from" shown is the yield PC before the write and "to" the one after it, as passed in by
// whoever noted the entry; consecutive lines can thus be read as a chain of slices.
void recomp_print_resume(int n, FILE* file) {
    FILE* out = out_or_stderr(file);
    uint32_t count = shown(n, g_resume_count, kResumeRingSize);
    std::fprintf(out, "[interp_resume] last %d resume-PC writes (of %llu total):\n", static_cast<int>(count),
                 static_cast<unsigned long long>(g_resume_count));
    for (uint32_t k = count; k > 0; --k) {
        const RecompResumeEntry& e = g_resume[(g_resume_count - k) & (kResumeRingSize - 1)];
        std::fprintf(out, "  f%-6d %-15s %-14s $%06X -> $%06X sp=%04X depth=%d sched=%d\n",
                     static_cast<int>(e.frame), recomp_resume_reason_name(e.reason),
                     recomp_resume_action_name(e.action), e.from, e.to, e.stack, e.owner_depth, e.sched_depth);
    }
}

// The entry path is printed first and tolerates a null pointer. A null or empty steps array then
// ends the report without the spin section. The steps must be in order, oldest first, as
// trace_tail delivers them.
void recomp_print_interp_trace(uint32_t entry, const RecompTraceStep* path, int path_length,
                               const RecompTraceStep* steps, long step_count, long total, FILE* file) {
    FILE* out = out_or_stderr(file);
    std::fprintf(out, "[interp_trace] BAIL entry=$%06X total_steps=%ld\n", entry, total);
    std::fprintf(out, "[interp_trace] entry path:\n");
    for (int k = 0; path != nullptr && k < path_length; ++k)
        std::fprintf(out, "    [%d] $%06X op=$%02X\n", k, path[k].pc, path[k].opcode);
    if (steps == nullptr || step_count <= 0) return;
    // Only the tail is of use for a spin: with 256 steps passed in, the loop starts at index 208
    // and prints the last 48.
    long count = step_count < 48 ? step_count : 48;
    std::fprintf(out, "[interp_trace] last %ld steps (the spin):\n", count);
    for (long k = step_count - count; k < step_count; ++k)
        std::fprintf(out, "    $%06X op=$%02X\n", steps[k].pc, steps[k].opcode);
}

// ---- Switches and step traces -------------------------------------------------

RecompDiagSwitches g_recomp_diag = {};

namespace {

// Output budgets for the whole process, shared by all runs, so that a guest stuck in a loop cannot
// flood stderr. The counters below only go up.
constexpr int kLowExecReports = 8;
constexpr int kCopReports = 8;
constexpr int kC2WatchLines = 3000;
constexpr int kCapReports = 32;

int g_low_exec_reports = 0;
int g_cop_reports = 0;
int g_c2w_lines = 0;
int g_cap_reports = 0;
// Tells "nothing printed yet" apart from a real PC of 0, which is a legal value for g_diag_pc.
bool g_diag_pc_valid = false;
uint32_t g_diag_pc = 0;

// "%lx-%lx": two hex numbers; false leaves the switch off.
bool parse_range(const char* text, uint32_t* low, uint32_t* high) {
    if (text == nullptr) return false;
    unsigned long a = 0;
    unsigned long b = 0;
    // Both numbers must parse before either output is written. The high end is inclusive where the
    // range is compared, and a low above the high matches no address.
    if (std::sscanf(text, "%lx-%lx", &a, &b) != 2) return false;
    *low = static_cast<uint32_t>(a);
    *high = static_cast<uint32_t>(b);
    return true;
}

inline uint32_t pc_of(const Cpu65816& core) { return static_cast<uint32_t>(core.program_bank) << 16 | core.pc; }

// A byte of guest code for a trace, read without touching the bus.
inline uint8_t code_byte(uint32_t pc, uint32_t k) {
    // The offset wraps within the bank, as the 65816 fetches code: for pc $80FFFF and k = 1 the
    // byte comes from $800000, not $810000.
    return recomp_peek8((pc & 0xFF0000) | ((pc + k) & 0xFFFF));
}

// The trace ring oldest first (at most the last `count`).
int trace_tail(const RecompDiagRun* run, int count, RecompTraceStep* out) {
    // The caller's array must have room for count entries. When fewer steps were traced, count
    // shrinks first; otherwise trace_count - count would wrap. With trace_count = 300 and count =
    // 16, places 284 to 299 are copied, from slots 28 to 43.
    uint64_t kept = run->trace_count < 256 ? run->trace_count : 256;
    if (static_cast<uint64_t>(count) > kept) count = static_cast<int>(kept);
    for (int k = 0; k < count; ++k) out[k] = run->trace[(run->trace_count - count + k) & 255];
    return count;
}

void print_prior(const RecompDiagRun* run, int count) {
    // Holds 64 steps, so count must not exceed 64; the callers ask for 16 and 64. The ring fills
    // only with SKARROW_INTERP_TRACE on.
    RecompTraceStep prior[64];
    int n = trace_tail(run, count, prior);
    for (int k = 0; k < n; ++k) std::fprintf(stderr, " $%06X/%02X", prior[k].pc, prior[k].opcode);
    std::fputc('\n', stderr);
}

void print_full_trace(const RecompDiagRun* run, bool with_ring) {
    RecompTraceStep steps[256];
    // Without the ring n stays 0 and a null goes to the printer, which then shows the entry path
    // alone.
    int n = with_ring ? trace_tail(run, 256, steps) : 0;
    recomp_print_interp_trace(run->entry, run->path, run->path_length, n > 0 ? steps : nullptr, n, run->steps);
}

}  // namespace

// Most switches test for presence, not value: SKARROW_INTERP_TRACE=0 still turns the trace on. The
// whole struct is cleared first, so calling this again picks up variables that were removed.
void recomp_diag_read_switches() {
    RecompDiagSwitches& s = g_recomp_diag;
    s = {};
    // Has to follow the clearing above, because a 0 left there would mean frame 0 instead of any
    // frame.
    s.watch_frame = -1;
    s.watch = parse_range(std::getenv("SKARROW_IBRWATCH"), &s.watch_low, &s.watch_high);
    if (const char* frame = std::getenv("SKARROW_IBRWATCH_FRAME"); frame != nullptr && frame[0] != '\0')
        s.watch_frame = std::strtol(frame, nullptr, 0);
    s.trace = std::getenv("SKARROW_INTERP_TRACE") != nullptr;
    s.dtrace = std::getenv("SKARROW_INTERP_DTRACE") != nullptr;
    if (const char* every = std::getenv("SKARROW_INTERP_PCTRACE")) {
        char* end = nullptr;
        long n = std::strtol(every, &end, 10);
        // "1000" gives 1000, while "abc" (nothing parsed), "0" and "-5" all give 0, which is off.
        // This keeps the modulo in recomp_diag_after_step from dividing by zero.
        s.pctrace = end != every && n > 0 ? n : 0;
    }
    s.xce = std::getenv("SKARROW_XCE_TRACE") != nullptr;
    s.c2watch = std::getenv("SKARROW_C2WATCH") != nullptr;
    s.trap_badpb = std::getenv("SKARROW_TRAP_BADPB") != nullptr;
    s.cyc_watch = parse_range(std::getenv("SKARROW_CYC_WATCH"), &s.cyc_low, &s.cyc_high);
    s.regwrite = std::getenv("SKARROW_REGWRITE_DIAG") != nullptr;
    s.apu_port = std::getenv("SKARROW_APU_PORT_DIAG") != nullptr;
    s.deadline = std::getenv("SKARROW_DEADLINE_DIAG") != nullptr;
    s.trap_yield = parse_range(std::getenv("SKARROW_TRAP_YIELD"), &s.yield_low, &s.yield_high);
    // Computed last from the fields above. A new switch used in the step hooks must be added here
    // too, or the bridge will not call them for it. The other switches (watch, regwrite, apu_port,
    // deadline, trap_yield) are left out because neither hook looks at them.
    s.per_step = s.trace || s.dtrace || s.pctrace > 0 || s.xce || s.c2watch || s.trap_badpb || s.cyc_watch;
}

// Runs before the core executes the step, so the registers shown are those the instruction will
// see. The bridge must already have appended this step's recent entry, since the trap below writes
// to the newest slot.
void recomp_diag_before_step(RecompDiagRun* run, const Cpu65816& core, uint32_t pc) {
    const RecompDiagSwitches& s = g_recomp_diag;
    uint8_t bank = static_cast<uint8_t>(pc >> 16);
    // Catches code running in banks $40-$7D or $C0-$FF. It ends the process with exit code 43
    // after dumping the traces, so nothing below is reached.
    if (s.trap_badpb && ((bank >= 0x40 && bank <= 0x7D) || bank >= 0xC0)) {
        std::fprintf(stderr,
                     "[trap-badpb] interp entered PB=$%02X at pc=$%06X op=$%02X frame=%d sp=$%04X \xE2\x80\x94 "
                     "corrupted control transfer\n",
                     bank, pc, code_byte(pc, 0), run->frame, core.stack);
        // This step never fetched: its recent entry gets the opcode here.
        recomp_diag_detail::g_recent[(recomp_diag_detail::g_recent_count - 1) & (kRecentRingSize - 1)].opcode =
            code_byte(pc, 0);
        print_full_trace(run, s.trace);
        recomp_print_recent(512, nullptr);
        std::fflush(nullptr);
        std::exit(43);
    }
    if (s.pctrace > 0 && run->steps < 4)
        std::fprintf(stderr, "[pctrace] step=%ld pre-runOpcode pc=%06X\n", run->steps, pc);
    // Peeked only when a switch needs it. The 0 left otherwise is harmless, as each use below is
    // guarded by one of these three switches.
    uint8_t opcode = 0;
    if (s.xce || s.trace || s.c2watch) opcode = code_byte(pc, 0);
    // XCE swaps the carry with the emulation flag, so before the step the carry is already the new
    // value of e.
    if (s.xce && opcode == 0xFB)
        std::fprintf(stderr, "[xce] f=%d pc=$%06X e=%d->%d sp=$%04X\n", run->frame, pc, core.emulation, core.carry,
                     core.stack);
    // The current step is not in the "prior" list, because the ring gets its entry in
    // recomp_diag_after_step.
    if (s.trace && opcode == 0x02 && g_cop_reports < kCopReports) {
        ++g_cop_reports;
        std::fprintf(stderr, "[interp_cop] pc=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:", pc, core.acc8,
                     core.index8, core.data_bank, core.stack, core.acc);
        print_prior(run, 16);
    }
    // Bank $C2 also trips SKARROW_TRAP_BADPB, so with both switches on the trap ends the process
    // before a line is printed here.
    if (s.c2watch && pc >= 0xC2FC40 && pc <= 0xC2FF00 && g_c2w_lines < kC2WatchLines) {
        ++g_c2w_lines;
        // The S-DD1's bank registers, $FF on a board without one.
        Console* console = recomp_console();
        const Sdd1* sdd1 = console != nullptr && console->cart != nullptr ? console->cart->sdd1 : nullptr;
        uint8_t banks[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        for (int i = 0; sdd1 != nullptr && i < 4; i++) banks[i] = sdd1_read_register(sdd1, uint16_t(0x4804 + i));
        std::fprintf(stderr,
                     "[c2w] f=%d pc=$%06X m=%u x=%u e=%u db=$%02X sp=$%04X a=$%04X b=%02X %02X %02X %02X "
                     "r4804=%02X r4805=%02X r4806=%02X r4807=%02X\n",
                     run->frame, pc, core.acc8, core.index8, core.emulation, core.data_bank, core.stack, core.acc,
                     opcode, code_byte(pc, 1), code_byte(pc, 2), code_byte(pc, 3), banks[0], banks[1], banks[2],
                     banks[3]);
    }
}

void recomp_diag_after_step(RecompDiagRun* run, const Cpu65816& core, const RecompStepFacts& step) {
    const RecompDiagSwitches& s = g_recomp_diag;
    uint32_t now = pc_of(core);
    if (s.trace) {
        // Reports a step that went from the upper half of a bank to the lower half, for instance
        // from $008123 to $001F00. The banks are not compared.
        if ((step.pc & 0xFFFF) >= 0x8000 && (now & 0xFFFF) < 0x8000 && g_low_exec_reports < kLowExecReports) {
            ++g_low_exec_reports;
            std::fprintf(stderr,
                         "[interp_low_exec] from=$%06X/%02X to=$%06X m=%u x=%u db=$%02X sp=$%04X a=$%04X prior:",
                         step.pc, step.opcode, now, core.acc8, core.index8, core.data_bank, core.stack, core.acc);
            print_prior(run, 64);
        }
        // Pushed after the report above, so the step that made the transfer appears there as
        // "from" and not again under "prior".
        run->trace[run->trace_count++ & 255] = {step.pc, step.opcode};
    }
    if (s.dtrace && core.direct_page != step.d_before)
        std::fprintf(stderr, "[interp_d] f=%d pc=$%06X op=$%02X D=$%04X->$%04X S=$%04X->$%04X\n", run->frame, step.pc,
                     step.opcode, step.d_before, core.direct_page, step.s_before, core.stack);
    if (s.pctrace > 0) {
        if (run->steps < 4)
            std::fprintf(stderr, "[pctrace] step=%ld post-runOpcode cyc=%d pc=%02X:%04X\n", run->steps,
                         static_cast<int>(step.cycles), core.program_bank, core.pc);
        if (run->steps % s.pctrace == 0)
            std::fprintf(stderr, "[pctrace] step=%ld pc=%06X op=%02X\n", run->steps, step.pc, step.opcode);
    }
    if (s.cyc_watch && step.pc >= s.cyc_low && step.pc <= s.cyc_high) {
        // Cycles that were not bus accesses: 7 cycles with 4 accesses leave 3. The comparison
        // keeps the unsigned subtraction from wrapping when the accesses outnumber the cycles.
        uint32_t internal = step.cycles > step.bus_accesses ? step.cycles - step.bus_accesses : 0;
        std::fprintf(stderr,
                     "[cyc] f=%d pc=$%06X op=$%02X cyc=%d bus_xfers=%u bus_master=%llu internal=%u "
                     "master_delta=%llu\n",
                     run->frame, step.pc, step.opcode, static_cast<int>(step.cycles), step.bus_accesses,
                     static_cast<unsigned long long>(step.bus_master), internal,
                     static_cast<unsigned long long>(step.master_delta));
    }
}

// The budget is spent on entry, so after 32 reports the long traces stop as well as the summary
// lines.
void recomp_diag_step_cap_report(const RecompDiagRun* run, const Cpu65816& core, uint8_t opcode, uint8_t flag) {
    if (g_cap_reports >= kCapReports) return;
    ++g_cap_reports;
    std::fprintf(stderr,
                 "[interp_cap] entry=$%06X last=$%06X op=$%02X m=%u x=%u db=$%02X sp=$%04X a=$%04X flag=$%02X\n",
                 run->entry, pc_of(core), opcode, core.acc8, core.index8, core.data_bank, core.stack, core.acc, flag);
    std::fprintf(stderr, "[interp_cap] head:");
    for (int k = 0; k < run->path_length; ++k)
        std::fprintf(stderr, " $%06X/%02X", run->path[k].pc, run->path[k].opcode);
    std::fputc('\n', stderr);
    std::fprintf(stderr, "[interp_cap] edges:");
    // Asks for the newest edges 7 down to 0, which prints them oldest first. With only 3 recorded,
    // the first five lookups return null and are skipped.
    for (uint32_t k = 8; k > 0; --k) {
        const RecompEdge* e = recomp_edge_newest(k - 1);
        if (e == nullptr) continue;
        std::fprintf(stderr, " $%06X>$%06X(%s x%u)", e->from, e->to, recomp_edge_kind_name(e->kind), e->count);
    }
    std::fputc('\n', stderr);
    if (g_recomp_diag.trace) {
        print_full_trace(run, true);
        recomp_print_edges(64, nullptr);
        recomp_print_resume(32, nullptr);
    }
}

void recomp_diag_cap_registers(const Cpu65816& core) {
    uint32_t pc = pc_of(core);
    // Compares with the last printed PC only: a guest stuck at one address gives one line, while
    // stops alternating between two addresses print each time.
    if (g_diag_pc_valid && pc == g_diag_pc) return;
    g_diag_pc_valid = true;
    g_diag_pc = pc;
    uint8_t opcode = code_byte(pc, 0);
    std::fprintf(stderr, "[diag] PC=$%06X op=$%02X m=%u x=%u db=$%02X a=$%04X x16=$%04X y16=$%04X sp=$%04X\n", pc,
                 opcode, core.acc8, core.index8, core.data_bank, core.acc, core.index_x, core.index_y, core.stack);
    // $CD is CMP absolute, typical of a loop polling a memory location, so the compared byte is
    // shown too. The operand is little-endian and lies in the data bank: bytes 34 12 with db = $7E
    // read $7E1234.
    if (opcode == 0xCD) {
        uint16_t operand = static_cast<uint16_t>(code_byte(pc, 1) | code_byte(pc, 2) << 8);
        std::fprintf(stderr, "  -> CMP $%04X mem=$%02X\n", operand,
                     recomp_peek8(static_cast<uint32_t>(core.data_bank) << 16 | operand));
    }
}
