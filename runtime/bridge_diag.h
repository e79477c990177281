// What the interpreter bridge did, kept in three rings for developers: the
// resume-PC writes (why each slice ended and where the guest went on), the
// control transfers (edges, merged when the same one repeats), and the last
// 8192 interpreted instructions. The bridge fills them on every step; the
// printers show them at the step cap, at a trap, and on demand (the write
// log's halt). Printers write to the given file, or stderr when it is null.
#pragma once

#include <cstdint>
#include <cstdio>

// Edge kinds.
enum RecompEdgeKind : uint8_t {
    kEdgeBranch = 1,
    kEdgeJump = 2,
    kEdgeCall = 3,
    kEdgeReturn = 4,
    kEdgeVector = 5,
    kEdgeExternal = 6,
    kEdgeAotCall = 7,
    kEdgeEntry = 8,
};

// Resume-ring actions.
enum RecompResumeAction : uint8_t {
    kResumeSet = 0,
    kResumeUnwindArm = 1,
    kResumeUnwindConsume = 2,
    kResumeRestore = 3,
};

constexpr uint32_t kResumeRingSize = 1024;
constexpr uint32_t kEdgeRingSize = 16384;
constexpr uint32_t kRecentRingSize = 8192;

struct RecompResumeEntry {
    uint32_t from;
    uint32_t to;
    uint32_t frame;
    uint16_t stack;
    uint8_t reason;
    uint8_t action;
    uint8_t owner_depth;
    uint8_t sched_depth;
};

struct RecompEdge {
    uint32_t from;
    uint32_t to;
    uint32_t first_frame;
    uint32_t last_frame;
    uint32_t count;
    uint16_t stack;
    uint8_t kind;
    uint8_t opcode;
};

struct RecompRecentEntry {
    uint32_t pc;
    uint32_t frame;
    uint16_t stack;
    uint8_t opcode;
    uint8_t zero;
};

// One step of a run's entry path or trace ring.
struct RecompTraceStep {
    uint32_t pc;
    uint8_t opcode;
};

// The same (from, to, kind) among the last 8 records counts once more;
// anything else is a new record.
void recomp_note_edge(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t stack);
// A resume-ring entry from the current yield PC to pc (action "set"); the
// yield PC itself is left alone.
void recomp_note_resume_event(uint32_t pc, uint8_t reason, uint16_t stack);
// The bridge's own form: every field given.
void recomp_note_resume(uint32_t from, uint32_t to, uint8_t reason, uint8_t action, uint16_t stack,
                        int owner_depth, int sched_depth);

void recomp_print_recent(int n, FILE* file);
void recomp_print_edges(int n, FILE* file);
void recomp_print_resume(int n, FILE* file);
void recomp_print_interp_trace(uint32_t entry, const RecompTraceStep* path, int path_length,
                               const RecompTraceStep* steps, long step_count, long total, FILE* file = nullptr);

// Name of an edge kind ("?" out of range), a resume reason, an action.
const char* recomp_edge_kind_name(uint8_t kind);
const char* recomp_resume_reason_name(uint8_t reason);
const char* recomp_resume_action_name(uint8_t action);

// Records counted so far (the rings keep the newest of them).
uint64_t recomp_recent_count();
uint64_t recomp_edge_count();
uint64_t recomp_resume_count();
// The k-th newest edge (0 = newest); null when fewer were recorded.
const RecompEdge* recomp_edge_newest(uint32_t k);
const RecompResumeEntry* recomp_resume_newest(uint32_t k);

// Empties the three rings (tests).
void recomp_diag_clear();

// ---- The bridge's hot path ---------------------------------------------------

namespace recomp_diag_detail {
extern RecompRecentEntry g_recent[kRecentRingSize];
extern uint64_t g_recent_count;
// Per opcode: length with 8-bit registers in bits 0-2, bit 7 one more byte
// when m = 0, bit 6 one more when x = 0.
extern const uint8_t kOpcodeLength[256];
extern const uint8_t kOpcodeEdgeKind[256];
extern RecompEdge g_edges[kEdgeRingSize];
extern uint64_t g_edge_count;
// Where the edge counted last sits (its place in the whole count).
extern uint64_t g_edge_last;
// A repeated edge is counted on the newest of the last this many entries.
constexpr uint64_t kEdgeMergeWindow = 8;
}  // namespace recomp_diag_detail

// recomp_note_edge, with the same edge as the one counted last (a loop going
// round) counted here; frame is the present frame counter. An edge is only
// entered anew when it is not among the newest kEdgeMergeWindow, so that
// window holds it once at most: the one counted last is the one the full
// search would find.
inline void recomp_note_edge_in_frame(uint32_t from, uint32_t to, uint8_t kind, uint8_t opcode, uint16_t stack,
                                      uint32_t frame) {
    using namespace recomp_diag_detail;
    if (g_edge_last < g_edge_count && g_edge_count - g_edge_last <= kEdgeMergeWindow) {
        RecompEdge& last = g_edges[g_edge_last & (kEdgeRingSize - 1)];
        if (last.from == from && last.to == to && last.kind == kind) {
            ++last.count;
            last.last_frame = frame;
            return;
        }
    }
    recomp_note_edge(from, to, kind, opcode, stack);
}

// Appends a recent-instruction entry and returns it, so that the opcode can
// be filled in once the instruction fetched it.
inline RecompRecentEntry* recomp_recent_slot() {
    using namespace recomp_diag_detail;
    return &g_recent[g_recent_count++ & (kRecentRingSize - 1)];
}

// Length in bytes of the instruction with this opcode under the m and x in
// force (16-bit immediates are one byte longer).
inline uint32_t recomp_opcode_length(uint8_t opcode, bool m8, bool x8) {
    uint8_t entry = recomp_diag_detail::kOpcodeLength[opcode];
    return (entry & 7u) + ((entry & 0x80) && !m8 ? 1u : 0u) + ((entry & 0x40) && !x8 ? 1u : 0u);
}
// The edge kind a transfer made by this opcode gets.
inline uint8_t recomp_edge_kind_of(uint8_t opcode) { return recomp_diag_detail::kOpcodeEdgeKind[opcode]; }

// ---- Switches ------------------------------------------------------------------

// The bridge's trace switches, read once (by the bridge's settings reader).
struct RecompDiagSwitches {
    bool watch;  // SKARROW_IBRWATCH
    uint32_t watch_low, watch_high;
    long watch_frame;  // SKARROW_IBRWATCH_FRAME; -1 any frame
    bool trace;        // SKARROW_INTERP_TRACE
    bool dtrace;       // SKARROW_INTERP_DTRACE
    long pctrace;      // SKARROW_INTERP_PCTRACE; 0 off
    bool xce;          // SKARROW_XCE_TRACE
    bool c2watch;      // SKARROW_C2WATCH
    bool trap_badpb;   // SKARROW_TRAP_BADPB
    bool cyc_watch;    // SKARROW_CYC_WATCH
    uint32_t cyc_low, cyc_high;
    bool regwrite;   // SKARROW_REGWRITE_DIAG
    bool apu_port;   // SKARROW_APU_PORT_DIAG
    bool deadline;   // SKARROW_DEADLINE_DIAG
    bool trap_yield;  // SKARROW_TRAP_YIELD
    uint32_t yield_low, yield_high;
    // Any switch that looks at every interpreted step.
    bool per_step;
};
extern RecompDiagSwitches g_recomp_diag;
void recomp_diag_read_switches();

struct Cpu65816;

// What a run keeps for its traces: the first 8 steps, and with
// SKARROW_INTERP_TRACE the last 256.
struct RecompDiagRun {
    uint32_t entry;
    int32_t frame;
    bool watched;
    int path_length;
    RecompTraceStep path[8];
    uint64_t trace_count;
    RecompTraceStep trace[256];
    long steps;  // instructions run so far (never reset by progress)
};

// The per-step traces, called only when g_recomp_diag.per_step is set.
void recomp_diag_before_step(RecompDiagRun* run, const Cpu65816& core, uint32_t pc);
struct RecompStepFacts {
    uint32_t pc;
    uint8_t opcode;
    uint32_t cycles;
    uint32_t bus_accesses;
    uint64_t bus_master;
    uint64_t master_delta;
    uint16_t d_before, s_before;
};
void recomp_diag_after_step(RecompDiagRun* run, const Cpu65816& core, const RecompStepFacts& step);

// The step-cap report ("[interp_cap]" lines, the traces with
// SKARROW_INTERP_TRACE), at most 32 per process. flag is the byte shown as
// flag=.
void recomp_diag_step_cap_report(const RecompDiagRun* run, const Cpu65816& core, uint8_t opcode, uint8_t flag);
// The "[diag]" line after the registers were copied back (once per PC).
void recomp_diag_cap_registers(const Cpu65816& core);
