#include "runtime/bridge.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/cart.h"
#include "console/cpu65816.h"
#include "console/snes.h"
#include "runtime/apu_timing.h"
#include "runtime/bridge_diag.h"
#include "runtime/coverage.h"
#include "runtime/entry.h"
#include "runtime/frame_runner.h"
#include "runtime/io_glue.h"
#include "sound/apu.h"
#include "sound/sound_hooks.h"

namespace {

constexpr uint64_t kMasterPerFrame = 357368;
constexpr uint64_t kApuPerFrame = 17088;
constexpr uint32_t kDefaultStepCap = 2000000;
constexpr uint32_t kMinimumStepCap = 1000;
constexpr int kSpinSlots = 64;
constexpr uint32_t kSpinWindow = 256;
constexpr int kNameSlots = 4096;
constexpr int kNameLength = 20;
constexpr int kVolatileSlots = 64;
constexpr int kApuPortReadLines = 256;
constexpr int kApuPortWriteLines = 131072;
constexpr int kDeadlineSuppressedLines = 8;
constexpr int kDeadlineFiredLines = 4;
// The APU cycles deferred flushes may owe before the interpreter runs them.
constexpr uint64_t kApuOwedLimit = 512;

// ---- Scheduler state ---------------------------------------------------------

uint64_t g_deadline = 0;
uint32_t g_yield_pc = 0;
bool g_yield_pc_valid = false;
uint32_t g_waiting = 0;
int32_t g_sched_depth = 0;
int32_t g_bridge_depth = 0;
int32_t g_owner_depth = 0;

struct PendingYield {
    bool set;
    uint32_t pc;
    int32_t owner_depth;
    bool by_deadline;
};
PendingYield g_pending_yield = {};
bool g_deadline_fired = false;

struct EntryStack {
    uint16_t s;
    bool valid;
    bool scheduler;
};
EntryStack g_entry_stack = {};

uint8_t g_interp_active = 0;
uint32_t g_interp_pc = 0;
uint64_t g_apu_pending = 0;

// Interpreted instructions recorded for coverage capture; the capture's
// checkpoint clock is ticked every 16384 of them.
uint64_t g_captured_instructions = 0;

// Set once the guest executed STP; only a reset clears it.
bool g_cpu_stopped = false;

// A translated RTI reached through a call leaves its return address here.
bool g_body_return_valid = false;
uint32_t g_body_return_pc = 0;

// ---- Bus bookkeeping ----------------------------------------------------------

uint64_t g_write_count = 0;
uint64_t g_volatile_read_count = 0;
uint64_t g_volatile_change_count = 0;
uint32_t g_bus_access_count = 0;
uint64_t g_bus_master_sum = 0;
uint32_t g_accounting = 0;

struct VolatileEntry {
    uint32_t address;
    uint8_t value;
    uint8_t valid;
};
VolatileEntry g_volatile[kVolatileSlots];

// ---- Settings, read once ---------------------------------------------------------

bool g_settings_read = false;
uint32_t g_step_cap = kDefaultStepCap;
int64_t g_flush_threshold = 1024;
bool g_no_apu = false;
bool g_bounce_off = false;
bool g_interp_target_set = false;
uint32_t g_interp_target = 0;
std::vector<uint32_t> g_interp_target_list;
bool g_no_wait_loop = false;
bool g_wlog_state = false;

// Diagnostic line budgets.
int g_apu_port_read_lines = 0;
int g_apu_port_write_lines = 0;
int g_apu_port_writew_lines = 0;
bool g_apu_port_last_valid = false;
uint16_t g_apu_port_last = 0;
int g_deadline_suppressed_lines = 0;
int g_deadline_fired_lines = 0;

// The game's idle loop (game data, installed by the game module).
RecompWaitLoop g_wait_loop = {};
enum class WaitLoopCheck : uint8_t { Unchecked, Good, Bad };
WaitLoopCheck g_wait_loop_check = WaitLoopCheck::Unchecked;

// Interpreter entry names.
struct NameSlot {
    uint32_t address;
    bool used;
    char name[kNameLength + 1];
};
NameSlot g_names[kNameSlots];
const char kNameTableFull[] = "interp@(table full)";

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

bool env_nonempty_not_zero(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' && value[0] != '0';
}

void read_settings_now() {
    g_settings_read = true;
    if (const char* cap = std::getenv("SKARROW_INTERP_STEP_CAP")) {
        long value = std::atol(cap);
        g_step_cap = value < static_cast<long>(kMinimumStepCap) ? kMinimumStepCap : static_cast<uint32_t>(value);
    }
    if (const char* thresh = std::getenv("SKARROW_LLE_APU_FLUSH_THRESH"); thresh != nullptr && thresh[0] != '\0') {
        long long value = std::strtoll(thresh, nullptr, 0);
        g_flush_threshold = value < 0 ? 0 : value;
    }
    g_no_apu = env_set("SKARROW_INTERP_NOAPU");
    if (const char* bounce = std::getenv("SKARROW_LLE_BOUNCE")) g_bounce_off = bounce[0] == '0';
    if (const char* target = std::getenv("SKARROW_LLE_INTERP_TARGET"); target != nullptr && target[0] != '\0') {
        g_interp_target_set = true;
        g_interp_target = static_cast<uint32_t>(std::strtoul(target, nullptr, 16)) & 0xFFFFFF;
    }
    if (const char* path = std::getenv("SKARROW_LLE_INTERP_TARGET_FILE"); path != nullptr && path[0] != '\0') {
        if (FILE* file = std::fopen(path, "r")) {
            char line[64];
            while (std::fgets(line, sizeof(line), file) != nullptr) {
                size_t length = std::strlen(line);
                bool whole_line = length > 0 && line[length - 1] == '\n';
                char* end = nullptr;
                unsigned long value = std::strtoul(line, &end, 16);
                if (end != line && std::strchr("0123456789abcdefABCDEF", line[0]) != nullptr) {
                    g_interp_target_list.push_back(static_cast<uint32_t>(value) & 0xFFFFFF);
                }
                // Only the first 63 characters of a line count; drop the rest.
                while (!whole_line && std::fgets(line, sizeof(line), file) != nullptr) {
                    length = std::strlen(line);
                    whole_line = length > 0 && line[length - 1] == '\n';
                }
            }
            std::fclose(file);
            std::sort(g_interp_target_list.begin(), g_interp_target_list.end());
        }
    }
    g_no_wait_loop = env_nonempty_not_zero("SKARROW_NO_D9FF");
    g_wlog_state = env_set("SKARROW_WLOG_STATE");
    recomp_diag_read_switches();
}

// Each switch is read once, on the first use of any of them.
inline void read_settings() {
    if (!g_settings_read) read_settings_now();
}

const char* interp_entry_name(uint32_t address) {
    address &= 0xFFFFFF;
    for (uint32_t i = 0; i < static_cast<uint32_t>(kNameSlots); ++i) {
        // Unsigned arithmetic: the probe sequence must stay inside the table
        // for every address.
        uint32_t slot = (i - address * 1615u) & (kNameSlots - 1);
        NameSlot& entry = g_names[slot];
        if (entry.used && entry.address == address) return entry.name;
        if (!entry.used) {
            entry.used = true;
            entry.address = address;
            std::snprintf(entry.name, sizeof(entry.name), "interp@$%06X", address);
            return entry.name;
        }
    }
    return kNameTableFull;
}

inline uint32_t core_pc(const Cpu65816& core) { return static_cast<uint32_t>(core.program_bank) << 16 | core.pc; }

void copy_to_state(const Cpu65816& core, CpuState* state) {
    state->A = core.acc;
    state->X = core.index_x;
    state->Y = core.index_y;
    state->S = core.stack;
    state->D = core.direct_page;
    state->DB = core.data_bank;
    state->PB = core.program_bank;
    state->c = core.carry;
    state->z = core.zero;
    state->v = core.overflow;
    state->n = core.negative;
    state->i = core.irq_disable;
    state->d = core.decimal;
    state->x = core.index8;
    state->m = core.acc8;
    state->e = core.emulation;
    recomp_cpu_pack_p(state);
}

void copy_from_state(const CpuState* state, Cpu65816* core) {
    core->acc = state->A;
    core->index_x = state->X;
    core->index_y = state->Y;
    core->stack = state->S;
    core->direct_page = state->D;
    core->data_bank = state->DB;
    core->program_bank = state->PB;
    core->carry = state->c;
    core->zero = state->z;
    core->overflow = state->v;
    core->negative = state->n;
    core->irq_disable = state->i;
    core->decimal = state->d;
    core->index8 = state->x;
    core->acc8 = state->m;
    core->emulation = state->e;
}

inline bool low_bank(uint32_t address) { return (address & 0x400000) == 0; }

// On an S-DD1 board every ROM byte of the upper banks may change under the
// CPU (decompression). Taken at each run's start.
bool g_sdd1_board = false;

inline bool is_volatile(uint32_t address) { return recomp_volatile_read(address, g_sdd1_board); }

inline bool is_apu_port(uint32_t address) {
    uint16_t offset = static_cast<uint16_t>(address);
    return low_bank(address) && offset >= 0x2140 && offset < 0x2180;
}

inline void note_volatile_value(uint32_t address, uint8_t value) {
    VolatileEntry& entry = g_volatile[((address >> 8) ^ (address >> 16) ^ address) & (kVolatileSlots - 1)];
    if (!entry.valid || entry.address != address || entry.value != value) {
        ++g_volatile_change_count;
        entry.address = address;
        entry.value = value;
        entry.valid = 1;
    }
}

// The recent-instruction entry of the step in progress.
RecompRecentEntry g_recent_spare = {};
RecompRecentEntry* g_recent_current = &g_recent_spare;

// The shortcuts between steps (recomp_bridge_set_shortcuts).
bool g_shortcuts = true;

// The FastROM setting, taken once per instruction.
bool g_fast = false;
// The opcode of a step that fetched none.
constexpr uint8_t kNoOpcode = 0xDB;  // STP: classifies as no call, jump or return
// RTI, JMP (a), JMP (a,X), JML [a], JSR a, JSL al and JSR (a,X).
constexpr auto kTransferOpcode = [] {
    std::array<bool, 256> table{};
    for (uint8_t opcode : {0x40, 0x6C, 0x7C, 0xDC, 0x20, 0x22, 0xFC}) table[opcode] = true;
    return table;
}();
// Instruction lengths by (m << 1 | x) and opcode, from recomp_opcode_length.
const auto kLengthByMode = [] {
    std::array<std::array<uint8_t, 256>, 4> table{};
    for (uint32_t mode = 0; mode < 4; ++mode)
        for (uint32_t opcode = 0; opcode < 256; ++opcode)
            table[mode][opcode] = static_cast<uint8_t>(
                recomp_opcode_length(static_cast<uint8_t>(opcode), (mode & 2) != 0, (mode & 1) != 0));
    return table;
}();
// Whether the recent-instruction entry of the step in progress has its
// opcode yet, and the core that runs the step.
bool g_opcode_captured = false;
Cpu65816* g_live_core = nullptr;

// A read the core made itself from a page marked for a note: low WRAM, or
// S-DD1 ROM above the system banks.
void note_volatile_read(void*, uint32_t address, uint8_t value) {
    ++g_volatile_read_count;
    note_volatile_value(address, value);
}

// Plain pages are read and written by the core itself while no write log
// wants to see them and the state's WRAM is the one they point into.
bool core_pages_usable(const CpuState* state) {
    if (!g_shortcuts) return false;
    const uint8_t* wram = recomp_core_pages_wram();
    return wram != nullptr && state->wram == wram && recomp_core_page_writes_ok();
}

// A step's accesses through the callbacks count with those the core served
// from its pages, in the core's own sums.
inline void account_access(uint32_t address) {
    if (g_accounting && g_live_core != nullptr) {
        ++g_live_core->page_accesses;
        g_live_core->page_master += static_cast<uint32_t>(recomp_access_speed_with(address, g_fast));
    }
}

void sync_port_under_lock() {
    Console* console = recomp_console();
    if (console == nullptr || console->apu == nullptr) return;
    sound_guest_lock();
    recomp_sync_apu_for_port();
    sound_guest_unlock();
}

// What a flush between two of the interpreter's steps owes the APU, once a
// console with an APU is known and no write waits in its queue: the budget
// arithmetic and the catch-up target, worked out and owed (or, for a
// catch-up longer than one may run, run at once). `RuntimeClock` says that
// `state` is the runtime's own, so its clock is the one the catch-up target
// is taken from.
template <bool RuntimeClock>
__attribute__((always_inline)) inline void owe_between_steps(CpuState* state, Console* console, Apu* apu,
                                                            ApuTiming* timing, bool sa1) {
    uint64_t budget_cycles = 0;
    if (!(timing->queue_mode && ((timing->guest_clock && apu->anchored) || sa1))) {
        console->timing.apu_budget +=
            static_cast<double>(g_apu_pending) * static_cast<double>(kApuPerFrame) / kMasterPerFrame;
        budget_cycles = static_cast<uint64_t>(snes_take_apu_budget(console));
    }
    timing->last_sync_master = state->master;
    g_apu_pending = 0;
    uint64_t catch_up = 0;
    if (!timing->queue_mode) {
        // The port sync outside queue mode: the budget again (the touch count
        // waits while the interpreter runs).
        budget_cycles += static_cast<uint64_t>(snes_take_apu_budget(console));
    } else {
        const uint64_t position = apu->apu_cycle + recomp_apu_owed() + budget_cycles;
        const uint64_t now = RuntimeClock
                                 ? recomp_apu_target_cycle_at(*timing, state->master, recomp_frame_counter())
                                 : recomp_apu_target_cycle();
        uint64_t target = 0;
        if (apu_catch_up_target(apu, now, &target) && target > position) {
            if (target - position > static_cast<uint64_t>(kApuCatchUpSlice) + kApuCatchUpReserve) {
                // A catch-up longer than one may run: the real one, from
                // where the APU then stands.
                recomp_apu_owe(budget_cycles, 0);
                recomp_apu_run_owed();
                sound_guest_lock();
                recomp_sync_apu_for_port();
                sound_guest_unlock();
                return;
            }
            catch_up = target - position;
        }
    }
    recomp_apu_owe(budget_cycles, catch_up);
}

// A flush between two of the interpreter's steps. Nothing looks at the APU
// there (every port access, DMA to the ports and every call out of the
// interpreter runs what is owed first), so unless a write waits in its
// queue the flush only works out what it would run, with the same budget
// arithmetic and catch-up target, and owes the APU those cycles.
void apu_flush_between_steps(CpuState* state) {
    if (!g_shortcuts) {
        recomp_apu_flush(state);
        return;
    }
    if (g_no_apu) {
        g_apu_pending = 0;
        return;
    }
    if (g_apu_pending == 0) return;
    Console* console = recomp_console();
    if (console == nullptr || console->apu == nullptr) {
        g_apu_pending = 0;
        return;
    }
    Apu* apu = console->apu;
    ApuTiming* timing = recomp_apu_timing();
    // A queued write is delivered on the way, and outside the interpreter a
    // flush also counts port touches: both take the flush itself.
    if (apu->queue_write != apu->queue_read || (!timing->queue_mode && g_interp_active == 0)) {
        recomp_apu_flush(state);
        return;
    }
    Cartridge* cart = console->cart;
    const bool sa1 = cart != nullptr && cart->kind == kCartSa1 && cart->sa1 != nullptr;
    owe_between_steps<false>(state, console, apu, timing, sa1);
}

// ---- The beam between steps ------------------------------------------------------

// On a board without a chip, nothing follows the console's clock between two
// of the interpreter's steps. While the steps stay short of the next event on
// the line (snes_quiet_until), the console's clock is left behind and the
// whole stretch is taken later in one advance, before anything reads or
// writes the console: a bus access through the callbacks, a translated call,
// the idle loop, the run's end.
Console* g_beam_console = nullptr;
CpuState* g_beam_state = nullptr;
bool g_beam_lags = false;
uint64_t g_beam_quiet_until = 0;  // 0: the next step's advance is taken at once

// Also forgets the quiet stretch: whatever comes next may change the
// console's timer settings.
inline void beam_catch_up() {
    g_beam_quiet_until = 0;
    if (!g_beam_lags) return;
    g_beam_lags = false;
    snes_run_to(g_beam_console, g_beam_state->master);
}

// The IRQ line as snes_irq_asserted gives it, with its timer flag read here.
inline bool irq_line(const Console* console, bool chip_board) {
    if (console == nullptr) return false;
    if (console->timing.irq_flag != 0) return true;
    return chip_board && snes_irq_asserted(console);
}

inline bool board_has_chip(const Cartridge* cart) {
    return cart != nullptr && (cart->superfx != nullptr || cart->cx4 != nullptr || cart->dsp1 != nullptr ||
                               cart->sa1 != nullptr || cart->sdd1 != nullptr);
}

// ---- The spin detector --------------------------------------------------------

struct SpinState {
    uint32_t pc;
    uint16_t a, x, y, s, d;
    uint8_t db;
    uint8_t flags;  // nine flags packed: n v m x d i z c, e in bit 8 of `e`
    uint8_t e;
    uint64_t writes;
    bool operator==(const SpinState& other) const {
        return pc == other.pc && a == other.a && x == other.x && y == other.y && s == other.s && d == other.d &&
               db == other.db && flags == other.flags && e == other.e && writes == other.writes;
    }
};

struct SpinSlot {
    SpinState state;
    uint64_t volatile_reads;
    uint32_t stamp;  // step counter + 1; 0 = empty
    uint32_t repeats;
};

// The core's registers as they lie in its record, from `acc` on: taken
// with one copy while a state only waits in the queue.
struct SpinRegisters {
    uint16_t acc, x, y, s, pc, d;
    uint8_t pb, db;
    uint8_t carry, zero, overflow, negative, irq_disable, decimal, index8, acc8, emulation;
    uint8_t next;  // the record's next byte, unused
};
static_assert(sizeof(SpinRegisters) == 24 && offsetof(Cpu65816, emulation) - offsetof(Cpu65816, acc) == 22 &&
                  offsetof(Cpu65816, pc) - offsetof(Cpu65816, acc) == 8 &&
                  offsetof(Cpu65816, carry) - offsetof(Cpu65816, acc) == 14,
              "SpinRegisters mirrors the core's register block");

// A state waiting to be entered, with the step it was seen at.
struct SpinPending {
    SpinRegisters registers;
    uint32_t step;
    uint32_t spare;  // 32 bytes: the queue is indexed by a shift
};

struct SpinHistory {
    SpinSlot slots[kSpinSlots];
    int16_t index[256];  // hash of a state -> the slot that last held it
    // States are matched only against states seen since the last write and
    // the last volatile read (both are part of the match), so those of an
    // earlier stretch can never match again. A stretch's states are only
    // queued while none of them can repeat (its PCs are all new); the first
    // possible repeat enters the queue in order and the rest of the stretch
    // goes through the table directly.
    uint64_t stretch_writes;
    uint64_t stretch_reads;
    bool stretch_open;
    bool stretch_live;
    int pending_count;  // at the capacity while live: a live stretch queues nothing
    uint64_t pcs_seen;  // one bit per PC hash of the queued states
    SpinPending pending[32];
};

inline uint32_t spin_hash(const SpinState& s) {
    uint32_t h = s.pc * 0x9E3779B1u;
    h ^= (static_cast<uint32_t>(s.a) << 16 | s.x) * 0x85EBCA77u;
    h ^= (static_cast<uint32_t>(s.y) << 16 | s.s) * 0xC2B2AE3Du;
    h ^= (static_cast<uint32_t>(s.d) << 16 | s.db << 8 | s.flags) * 0x27D4EB2Fu;
    h ^= static_cast<uint32_t>(s.writes) + s.e;
    return (h ^ (h >> 15) ^ (h >> 24)) & 255;
}

inline SpinState spin_state_of(const Cpu65816& core) {
    SpinState s;
    s.pc = core_pc(core);
    s.a = core.acc;
    s.x = core.index_x;
    s.y = core.index_y;
    s.s = core.stack;
    s.d = core.direct_page;
    s.db = core.data_bank;
    s.flags = static_cast<uint8_t>(core.negative << 7 | core.overflow << 6 | core.acc8 << 5 | core.index8 << 4 |
                                   core.decimal << 3 | core.irq_disable << 2 | core.zero << 1 | core.carry);
    s.e = core.emulation;
    s.writes = g_write_count;
    return s;
}

inline SpinState spin_state_of(const SpinRegisters& r) {
    SpinState s;
    s.pc = static_cast<uint32_t>(r.pb) << 16 | r.pc;
    s.a = r.acc;
    s.x = r.x;
    s.y = r.y;
    s.s = r.s;
    s.d = r.d;
    s.db = r.db;
    s.flags = static_cast<uint8_t>(r.negative << 7 | r.overflow << 6 | r.acc8 << 5 | r.index8 << 4 | r.decimal << 3 |
                                   r.irq_disable << 2 | r.zero << 1 | r.carry);
    s.e = r.emulation;
    s.writes = g_write_count;
    return s;
}

// True when the guest sits in a loop that cannot make progress: the same
// machine state came back twice within the window with no volatile read
// in between.
bool spin_enter(SpinHistory* history, const SpinState& now, uint32_t step) {
    uint32_t hash = spin_hash(now);
    uint32_t stamp = step + 1;
    uint32_t repeats = 0;
    int16_t at = history->index[hash];
    if (at >= 0) {
        const SpinSlot& slot = history->slots[at];
        if (slot.stamp != 0 && slot.stamp < stamp && stamp - slot.stamp <= kSpinWindow &&
            slot.volatile_reads == g_volatile_read_count && slot.state == now) {
            repeats = slot.repeats + 1;
            if (repeats >= 2) return true;
        }
    }
    int here = static_cast<int>(step % kSpinSlots);
    SpinSlot& slot = history->slots[here];
    slot.state = now;
    slot.volatile_reads = g_volatile_read_count;
    slot.stamp = stamp;
    slot.repeats = repeats;
    history->index[hash] = static_cast<int16_t>(here);
    return false;
}

// The first repeated PC of a stretch: the queued states enter the table in
// order, then this one.
__attribute__((noinline)) bool spin_go_live(SpinHistory* history, const Cpu65816& core, uint32_t step) {
    // The write count is the stretch's own, as it was when these were seen.
    for (int k = 0; k < history->pending_count; ++k) {
        spin_enter(history, spin_state_of(history->pending[k].registers), history->pending[k].step);
    }
    history->pending_count = static_cast<int>(sizeof(history->pending) / sizeof(history->pending[0]));
    history->stretch_live = true;
    return spin_enter(history, spin_state_of(core), step);
}

__attribute__((noinline)) bool spin_enter_core(SpinHistory* history, const Cpu65816& core, uint32_t step) {
    return spin_enter(history, spin_state_of(core), step);
}

// A stretch opens: spin_detect's first part, also taken by the lean loop.
__attribute__((noinline)) void spin_open_stretch(SpinHistory* history) {
    history->stretch_open = true;
    history->stretch_writes = g_write_count;
    history->stretch_reads = g_volatile_read_count;
    history->stretch_live = false;
    history->pending_count = 0;
    history->pcs_seen = 0;
}

inline __attribute__((always_inline)) bool spin_detect(SpinHistory* history, const Cpu65816& core, uint32_t step) {
    if (__builtin_expect(history->stretch_writes != g_write_count || history->stretch_reads != g_volatile_read_count ||
                             !history->stretch_open,
                         0))
        spin_open_stretch(history);
    if (history->stretch_live) return spin_enter_core(history, core, step);
    const uint32_t pc = core_pc(core);
    const uint64_t bit = uint64_t(1) << ((pc * 0x9E3779B1u) >> 26);
    const int capacity = static_cast<int>(sizeof(history->pending) / sizeof(history->pending[0]));
    if ((history->pcs_seen & bit) == 0 && history->pending_count < capacity) {
        // A PC not seen in this stretch: this state cannot match any.
        history->pcs_seen |= bit;
        SpinPending& pending = history->pending[history->pending_count++];
        std::memcpy(&pending.registers, &core.acc, sizeof pending.registers);
        pending.step = step;
        return false;
    }
    return spin_go_live(history, core, step);
}

// ---- The idle-loop fast-forward ---------------------------------------------------

bool wait_loop_code_ok(CpuState* state) {
    if (g_wait_loop_check == WaitLoopCheck::Unchecked) {
        uint32_t pc = g_wait_loop.pc;
        uint8_t bank = static_cast<uint8_t>(pc >> 16);
        uint16_t offset = static_cast<uint16_t>(pc);
        uint8_t expect[4] = {0xA5, g_wait_loop.direct, 0xF0, 0xFC};  // LDA dp; BEQ -4
        bool good = true;
        for (int k = 0; k < 4; ++k) {
            if (recomp_read8(state, bank, static_cast<uint16_t>(offset + k)) != expect[k]) good = false;
        }
        g_wait_loop_check = good ? WaitLoopCheck::Good : WaitLoopCheck::Bad;
    }
    return g_wait_loop_check == WaitLoopCheck::Good;
}

bool wait_loop_applies(CpuState* state, const Cpu65816& core, Console* console) {
    if (g_wait_loop.pc == 0 || g_no_wait_loop || console == nullptr) return false;
    uint32_t pc = core_pc(core);
    if (pc != g_wait_loop.pc && pc != g_wait_loop.pc + 2) return false;
    if (core.irq_disable || !core.acc8 || core.emulation || core.direct_page != 0) return false;
    if (!console->timing.virq_enable || console->timing.vtime != g_wait_loop.vtime) return false;
    return wait_loop_code_ok(state);
}

void wait_loop_tick(CpuState* state, Console* console, uint32_t cycles, uint32_t master) {
    state->cycles += cycles;
    state->master += master;
    snes_run_to(console, state->master);
    cart_catch_up_coprocessors(console->cart, state->master);
    state->insn_master = state->master;
}

// Runs the idle loop without the core. Returns true when the run must end
// (reason in *reason, the guest at the branch), false when the loop fell
// through and the core takes over.
bool wait_loop_run(CpuState* state, Cpu65816* core, Console* console, RecompExitReason* reason) {
    uint16_t load = static_cast<uint16_t>(g_wait_loop.pc);
    uint16_t branch = static_cast<uint16_t>(load + 2);
    uint64_t limit = state->master + 2 * kMasterPerFrame;  // never idle unbounded when no deadline is set
    for (;;) {
        bool irq = !core->irq_disable && snes_irq_asserted(console);
        if (irq || (g_deadline != 0 && state->master >= g_deadline) || state->master >= limit) {
            *reason = irq ? kExitD9Irq : kExitD9Deadline;
            return true;
        }
        if (core->pc == branch) {
            if (core->zero) {
                core->pc = load;
                wait_loop_tick(state, console, 3, 18);
            } else {
                // Not taken: on past the two-byte branch.
                core->pc = static_cast<uint16_t>(branch + 2);
                wait_loop_tick(state, console, 2, 12);
                return false;
            }
            continue;
        }
        // LDA dp (8-bit, D = 0).
        uint8_t value = state->wram[g_wait_loop.direct];
        core->acc = static_cast<uint16_t>((core->acc & 0xFF00) | value);
        core->zero = value == 0;
        core->negative = (value >> 7) & 1;
        core->pc = branch;
        wait_loop_tick(state, console, 3, 18);
        if (!core->irq_disable && snes_irq_asserted(console)) {
            *reason = kExitD9Irq;
            return true;
        }
        if (g_deadline != 0 && state->master >= g_deadline) {
            *reason = kExitD9Deadline;
            return true;
        }
    }
}

// ---- Running ----------------------------------------------------------------------

bool bounce_allowed(bool scheduler, uint32_t target) {
    if (scheduler && g_bounce_off) return false;
    if (g_interp_target_set && target == g_interp_target) return false;
    if (!g_interp_target_list.empty() &&
        std::binary_search(g_interp_target_list.begin(), g_interp_target_list.end(), target)) {
        return false;
    }
    return true;
}

void report_step_cap(const RecompDiagRun* run, const Cpu65816& core, uint8_t opcode, bool scheduler) {
    recomp_diag_step_cap_report(run, core, opcode, scheduler ? recomp_peek8(0x000000) : 0);
}

// Where a scheduler run's guest goes on, in the resume ring.
inline void note_resume(RecompExitReason reason, uint32_t to, uint16_t stack) {
    recomp_note_resume(g_yield_pc, to, reason, kResumeSet, stack, g_owner_depth, g_sched_depth);
}

void set_yield_pc(uint32_t pc) {
    g_yield_pc = pc & 0xFFFFFF;
    g_yield_pc_valid = true;
}

// What a run carries from one step to the next.
struct StepLoop {
    uint32_t step;  // steps since the guest last made progress
    uint64_t write_baseline;
    uint64_t change_baseline;
    uint32_t at;  // the step's PC
    uint8_t opcode;
    uint32_t previous_pc;
    uint8_t previous_opcode;
    uint32_t fall_through;  // where the step before would have gone on
    uint64_t previous_master;
    uint64_t refresh_due;  // see refresh_account in run_loop
    uint8_t fast_seen;     // the FastROM setting the core's page table is for
    bool use_pages;
};

enum class LeanEnd : uint8_t {
    Top,   // the next step needs the full loop from its start
    Tail,  // a step ran; its WAI, transfer and step-cap part remains
    Spin,  // the spin detector fired before the next step
};

// apu_flush_between_steps on a board without a chip, with the shortcuts on
// and `state` the runtime's own: the same operations in the same order,
// with what the board already settles (no SA-1, a console) left out.
inline void lean_flush(CpuState* state, Console* console, ApuTiming* timing) {
    if (g_no_apu) {
        g_apu_pending = 0;
        return;
    }
    if (g_apu_pending == 0) return;
    Apu* apu = console->apu;
    if (apu == nullptr) {
        g_apu_pending = 0;
        return;
    }
    if (apu->queue_write != apu->queue_read || (!timing->queue_mode && g_interp_active == 0)) {
        recomp_apu_flush(state);
        return;
    }
    owe_between_steps<true>(state, console, apu, timing, false);
}

// The steps of a run on a board without a chip, with no trace, capture or
// register log on: the full loop's work, step for step and in its order,
// without the checks that cannot apply. It hands back to the full loop
// before a step that may take an interrupt, meet the deadline or the idle
// loop, and after a step that stopped, transferred control or reached the
// step cap.
//
// Only the bus callbacks look at the accounting switch, and only the core
// calls them: the switch stays on from one lean step to the next and goes
// off, with the last step's access sums published, when the loop hands
// back; so do the loop's PC, opcode and step count. The step's start clock
// is in place from the end of the step before (nothing in between moves the
// clock). The spin detector's stretch is checked at the end of each step
// instead of at the start of the next: nothing in between changes the write
// or volatile-read count, so it opens on the same counts.
//
// Straight-line vectorising is off here, as in the core: it packs the
// clock and counter updates into vector shuffles that cost more than they
// save.
template <bool Scheduler>
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-slp-vectorize")))
#endif
LeanEnd lean_steps(StepLoop& loop, Cpu65816& core, Console* console, SpinHistory* spin, RecompDiagRun& diag,
                   uint32_t frame) {
    using namespace recomp_diag_detail;
    // The lean steps run on the runtime's own state only (see run_loop).
    CpuState* const state = recomp_cpu();
    // The idle loop is met at its load and at its branch; with none, a key
    // no 24-bit PC reaches.
    const uint32_t wait_key = g_wait_loop.pc != 0 ? g_wait_loop.pc : 0x80000000u;
    const uint32_t step_cap = g_step_cap;
    ApuTiming* const timing = recomp_apu_timing();
    constexpr int kPendingCapacity = static_cast<int>(sizeof(spin->pending) / sizeof(spin->pending[0]));

    if (Scheduler) {
        if (spin->stretch_writes != g_write_count || spin->stretch_reads != g_volatile_read_count ||
            !spin->stretch_open)
            spin_open_stretch(spin);
    }
    state->insn_master = state->master;
    // Every step takes one recent entry: the steps run are counted by them.
    const uint64_t recent_before = g_recent_count;
    LeanEnd end;
    for (;;) {
        const uint32_t pc = core_pc(core);
        if (Scheduler) {
            if (!core.irq_disable && console->timing.irq_flag != 0) {
                end = LeanEnd::Top;
                break;
            }
            if (state->master > g_deadline - 1) {
                end = LeanEnd::Top;
                break;
            }
            if (((pc - wait_key) & ~2u) == 0) {
                end = LeanEnd::Top;
                break;
            }
            // spin_detect, the stretch already open.
            const uint64_t bit = uint64_t(1) << ((pc * 0x9E3779B1u) >> 26);
            const int queued = spin->pending_count;
            if (__builtin_expect((spin->pcs_seen & bit) == 0 && queued < kPendingCapacity, 1)) {
                // A PC not seen in this stretch: this state cannot match any.
                spin->pcs_seen |= bit;
                spin->pending_count = queued + 1;
                SpinPending& pending = spin->pending[queued];
                std::memcpy(&pending.registers, &core.acc, sizeof pending.registers);
                pending.step = loop.step;
            } else if (spin->stretch_live ? spin_enter_core(spin, core, loop.step)
                                          : spin_go_live(spin, core, loop.step)) {
                end = LeanEnd::Spin;
                break;
            }
        }
        if (pc != loop.fall_through)
            recomp_note_edge_in_frame(loop.previous_pc, pc, recomp_edge_kind_of(loop.previous_opcode),
                                      loop.previous_opcode, core.stack, static_cast<uint32_t>(recomp_frame_counter()));
        const uint64_t slot_count = g_recent_count;
        RecompRecentEntry* recent = &g_recent[slot_count & (kRecentRingSize - 1)];
        g_recent_count = slot_count + 1;
        *recent = {pc, frame, core.stack, 0, 0};
        g_recent_current = recent;
        const uint32_t widths = static_cast<uint32_t>(core.acc8 != 0) << 1 | static_cast<uint32_t>(core.index8 != 0);
        g_opcode_captured = false;
        if (const uint8_t fast = recomp_fastrom_enabled(); __builtin_expect(fast != loop.fast_seen, 0)) {
            loop.fast_seen = fast;
            g_fast = (fast & 1) != 0;
            core.pages = loop.use_pages ? recomp_core_pages(g_fast) : nullptr;
        }
        core.page_accesses = 0;
        core.page_master = 0;
        g_accounting = 1;
        g_interp_pc = pc;

        uint32_t cycles = cpu_run_opcode(&core);
        if (cycles == 0) cycles = 1;
        const uint32_t accesses = core.page_accesses;
        const uint64_t bus_master = core.page_master;
        g_write_count += core.page_writes;
        core.page_writes = 0;
        uint8_t opcode = kNoOpcode;
        if (core.fetched) {
            opcode = core.opcode;
            g_recent_current->opcode = opcode;
        }
        loop.previous_pc = pc;
        loop.previous_opcode = opcode;
        loop.fall_through = (pc & 0xFF0000) | ((pc + kLengthByMode[widths][opcode]) & 0xFFFF);

        uint64_t master = bus_master;
        if (cycles > accesses) master += static_cast<uint64_t>(cycles - accesses) * 6;
        state->cycles += cycles;
        uint64_t now = state->master + master;
        state->master = now;
        if (__builtin_expect(now >= loop.refresh_due, 0)) {
            recomp_dram_refresh_account();
            loop.refresh_due = recomp_dram_refresh_due();
            now = state->master;
        }
        state->insn_master = now;
        if (now < g_beam_quiet_until && now >= console->master_clock) {
            g_beam_lags = true;
        } else {
            if (g_beam_lags) snes_run_to(console, loop.previous_master);
            g_beam_lags = false;
            snes_run_to(console, now);
            g_beam_quiet_until = snes_quiet_until(console);
        }
        loop.previous_master = now;

        const uint64_t apu_pending = g_apu_pending + master;
        g_apu_pending = apu_pending;
        if (__builtin_expect(static_cast<int64_t>(apu_pending) >= g_flush_threshold, 0))
            lean_flush(state, console, timing);
        if (Scheduler) {
            // The counts only grow: a write count equal to the baseline is
            // also the stretch's, opened on a count no lower.
            const uint64_t writes = g_write_count;
            if (__builtin_expect(writes != loop.write_baseline || g_volatile_change_count != loop.change_baseline ||
                                     g_volatile_read_count != spin->stretch_reads,
                                 0)) {
                if (writes != loop.write_baseline || g_volatile_change_count != loop.change_baseline) {
                    loop.write_baseline = writes;
                    loop.change_baseline = g_volatile_change_count;
                    lean_flush(state, console, timing);
                    loop.step = 0;
                }
                // The stretch for the next step's spin check.
                if (writes != spin->stretch_writes || g_volatile_read_count != spin->stretch_reads)
                    spin_open_stretch(spin);
            }
        }
        if (__builtin_expect(recomp_apu_owed() >= kApuOwedLimit, 0)) recomp_apu_run_owed();

        if (core.waiting || kTransferOpcode[opcode] || loop.step + 1 >= step_cap) {
            end = LeanEnd::Tail;
            break;
        }
        ++loop.step;
    }
    if (const uint64_t ran = g_recent_count - recent_before; ran != 0) {
        // The last step's: its PC and opcode, the accounting off and its sums.
        diag.steps += static_cast<long>(ran);
        loop.at = loop.previous_pc;
        loop.opcode = loop.previous_opcode;
        g_accounting = 0;
        g_bus_access_count = core.page_accesses;
        g_bus_master_sum = core.page_master;
    }
    return end;
}

LeanEnd run_lean(StepLoop& loop, Cpu65816& core, CpuState* state, Console* console, SpinHistory* spin,
                 RecompDiagRun& diag, uint32_t frame) {
    (void)state;  // the runtime's own
    return spin != nullptr ? lean_steps<true>(loop, core, console, spin, diag, frame)
                           : lean_steps<false>(loop, core, console, spin, diag, frame);
}

RecompExitReason run_loop(CpuState* state, uint32_t pc, bool scheduler) {
    read_settings();
    Console* console = recomp_console();
    Cartridge* cart = console != nullptr ? console->cart : nullptr;
    bool sa1_board = cart != nullptr && cart->kind == kCartSa1 && cart->sa1 != nullptr;
    g_sdd1_board = cart != nullptr && cart->kind == kCartSdd1;
    bool capture = tier2_is_capture_enabled() != 0;
    const ApuTiming* timing = recomp_apu_timing();

    const bool chip_board = board_has_chip(cart);
    const bool defer_beam = g_shortcuts && console != nullptr && !chip_board && !g_recomp_diag.per_step;
    Console* saved_beam_console = g_beam_console;
    CpuState* saved_beam_state = g_beam_state;
    beam_catch_up();
    g_beam_console = console;
    g_beam_state = state;
    g_beam_quiet_until = 0;
    StepLoop loop{};
    uint64_t& previous_master = loop.previous_master;
    previous_master = state->master;

    Cpu65816 core{};
    core.memory = state;
    core.read = recomp_bus_read;
    core.write = recomp_bus_write;
    core.read_word = recomp_bus_read_word;
    core.write_word = recomp_bus_write_word;
    copy_from_state(state, &core);
    core.pc = static_cast<uint16_t>(pc);
    core.program_bank = static_cast<uint8_t>(pc >> 16);
    core.brk_report = 1;
    // STP lasts until a reset: a stopped CPU stays stopped from run to run.
    core.stopped = g_cpu_stopped ? 1 : 0;
    uint32_t no_bus_address = 0;
    bool& use_pages = loop.use_pages;
    use_pages = core_pages_usable(state);
    core.page_open_bus = &state->open_bus;
    core.page_bus_address = g_recomp_pages.bus_address != nullptr ? g_recomp_pages.bus_address : &no_bus_address;
    core.note_read = note_volatile_read;
    Cpu65816* saved_live_core = g_live_core;
    g_live_core = &core;

    uint32_t& step = loop.step;
    uint64_t& write_baseline = loop.write_baseline;
    uint64_t& change_baseline = loop.change_baseline;
    write_baseline = g_write_count;
    change_baseline = g_volatile_change_count;
    SpinHistory* spin = nullptr;
    SpinHistory spin_storage;
    if (scheduler) {
        std::memset(spin_storage.slots, 0, sizeof(spin_storage.slots));
        std::fill(std::begin(spin_storage.index), std::end(spin_storage.index), static_cast<int16_t>(-1));
        spin_storage.stretch_open = false;
        spin_storage.stretch_live = false;
        spin_storage.pending_count = 0;
        spin_storage.pcs_seen = 0;
        spin = &spin_storage;
    }
    bool first = true;
    RecompExitReason reason = kExitRti;
    uint8_t& opcode = loop.opcode;
    uint32_t& at = loop.at;

    // The rings: the run's entry edge, then one recent-instruction entry per
    // step and an edge whenever the guest did not fall through.
    RecompDiagRun diag;
    diag.entry = pc;
    diag.frame = recomp_frame_counter();
    diag.path_length = 0;
    diag.trace_count = 0;
    diag.steps = 0;
    diag.watched = g_recomp_diag.watch && pc >= g_recomp_diag.watch_low && pc <= g_recomp_diag.watch_high &&
                   (g_recomp_diag.watch_frame < 0 || g_recomp_diag.watch_frame == diag.frame);
    if (diag.watched)
        std::fprintf(stderr, "[ibr] ENTER frame=%d pc=$%06X s_exit=$%04X cpu->S=$%04X\n", diag.frame, pc,
                     g_entry_stack.s, state->S);
    recomp_note_edge(0, pc, kEdgeEntry, 0, core.stack);
    uint32_t& previous_pc = loop.previous_pc;
    uint32_t& fall_through = loop.fall_through;
    uint8_t& previous_opcode = loop.previous_opcode;
    fall_through = pc;
    const uint32_t frame = static_cast<uint32_t>(diag.frame);

    // The core's registers are the live ones during a run; CpuState gets
    // them whenever anything else can look: before a translated body runs,
    // when the run ends, and before each instruction while the write log
    // records register state.
    // The DRAM refresh is charged once per line: below `refresh_due` an
    // account call only carries the time over, so on the runtime's own
    // state it is made only from there (and once at the run's end).
    const bool refresh_lean = state == recomp_cpu();
    uint64_t& refresh_due = loop.refresh_due;
    auto refresh_account = [&] {
        if (refresh_lean && state->master < refresh_due) return;
        recomp_dram_refresh_account();
        refresh_due = recomp_dram_refresh_due();
    };
    uint8_t& fast_seen = loop.fast_seen;
    fast_seen = 0xFF;
    // The lean steps take over once the entry path is recorded, when none
    // of the full loop's extra work applies.
    const bool lean = defer_beam && refresh_lean && !capture && !g_wlog_state;

    for (;;) {
        refresh_account();

        bool tail_only = false;
        if (lean && !first && diag.path_length >= 8) {
            LeanEnd end = run_lean(loop, core, state, console, spin, diag, frame);
            if (end == LeanEnd::Spin) {
                reason = kExitQuiescent;
                break;
            }
            tail_only = end == LeanEnd::Tail;
        }
        if (!tail_only) {
        if (scheduler) {
            if (!first && !core.irq_disable && irq_line(console, chip_board)) {
                reason = kExitIrqPending;
                break;
            }
            // A deadline of 0 is none: it wraps past every clock.
            if (state->master > g_deadline - 1) {
                reason = kExitDeadline;
                break;
            }
            if (wait_loop_applies(state, core, console)) {
                beam_catch_up();
                bool done = wait_loop_run(state, &core, console, &reason);
                previous_master = state->master;
                g_beam_quiet_until = 0;
                if (done) break;
            }
            if (spin_detect(spin, core, step)) {
                reason = kExitQuiescent;
                break;
            }
        }
        first = false;

        at = core_pc(core);
        if (at != fall_through)
            recomp_note_edge_in_frame(previous_pc, at, recomp_edge_kind_of(previous_opcode), previous_opcode, core.stack,
                                      static_cast<uint32_t>(recomp_frame_counter()));
        RecompRecentEntry* recent = recomp_recent_slot();
        *recent = {at, frame, core.stack, 0, 0};
        g_recent_current = recent;
        const uint32_t widths = static_cast<uint32_t>(core.acc8 != 0) << 1 | static_cast<uint32_t>(core.index8 != 0);
        uint16_t d_before = 0;
        uint16_t s_before = 0;
        if (g_recomp_diag.per_step) {
            d_before = core.direct_page;
            s_before = core.stack;
            recomp_diag_before_step(&diag, core, at);
        }
        g_opcode_captured = false;
        if (const uint8_t fast = recomp_fastrom_enabled(); fast != fast_seen) {
            fast_seen = fast;
            g_fast = (fast & 1) != 0;
            core.pages = use_pages ? recomp_core_pages(g_fast) : nullptr;
        }
        core.page_accesses = 0;
        core.page_master = 0;
        g_accounting = 1;
        g_interp_pc = at;
        state->insn_master = state->master;
        if (g_wlog_state) copy_to_state(core, state);

        uint32_t cycles = cpu_run_opcode(&core);
        if (cycles == 0) cycles = 1;
        g_accounting = 0;
        g_bus_access_count = core.page_accesses;
        g_bus_master_sum = core.page_master;
        g_write_count += core.page_writes;
        core.page_writes = 0;
        // A stopped or waiting core fetched nothing and ran no instruction.
        opcode = core.fetched ? core.opcode : kNoOpcode;
        if (core.fetched) recent->opcode = opcode;
        if (diag.path_length < 8) diag.path[diag.path_length++] = {at, opcode};
        previous_pc = at;
        previous_opcode = opcode;
        fall_through = (at & 0xFF0000) | ((at + kLengthByMode[widths][opcode]) & 0xFFFF);

        if (capture) {
            tier2_record_cpu_instruction_cost(at, static_cast<uint8_t>(core.acc8 << 1 | core.index8), core.emulation,
                                              cycles);
            if ((++g_captured_instructions & 16383) == 0) tier2_clock_tick(recomp_game_id());
        }

        uint64_t master = g_bus_master_sum;
        if (cycles > g_bus_access_count) master += static_cast<uint64_t>(cycles - g_bus_access_count) * 6;
        if (g_recomp_diag.per_step) {
            recomp_diag_after_step(&diag, core,
                                   {at, opcode, cycles, g_bus_access_count, g_bus_master_sum, master, d_before, s_before});
        }
        ++diag.steps;
        state->cycles += cycles;
        state->master += master;
        refresh_account();
        state->insn_master = state->master;
        if (defer_beam) {
            if (state->master < g_beam_quiet_until && state->master >= console->master_clock) {
                g_beam_lags = true;
            } else {
                // The stretch left behind, then this step's own advance, as
                // they would have come.
                if (g_beam_lags) snes_run_to(console, previous_master);
                g_beam_lags = false;
                snes_run_to(console, state->master);
                g_beam_quiet_until = snes_quiet_until(console);
            }
        } else if (console != nullptr) {
            snes_run_to(console, state->master);
            cart_catch_up_coprocessors(cart, state->master);
        }
        previous_master = state->master;

        if (!(!timing->guest_clock && timing->queue_mode && sa1_board)) {
            g_apu_pending += master;
            if (static_cast<int64_t>(g_apu_pending) >= g_flush_threshold) apu_flush_between_steps(state);
        }

        if (scheduler && (g_write_count != write_baseline || g_volatile_change_count != change_baseline)) {
            write_baseline = g_write_count;
            change_baseline = g_volatile_change_count;
            apu_flush_between_steps(state);
            step = 0;
        }
        if (recomp_apu_owed() >= kApuOwedLimit) recomp_apu_run_owed();
        }

        if (core.waiting) {
            core.waiting = 0;
            if (scheduler) {
                g_waiting = 1;
                reason = kExitWai;
                break;
            }
        }

        // RTI, the indirect jumps and the calls: the steps that may leave
        // the interpreter or feed the capture.
        if (kTransferOpcode[opcode]) {
            if (!scheduler && opcode == 0x40) {
                reason = kExitRti;
                break;
            }

            if ((opcode == 0x6C || opcode == 0x7C || opcode == 0xDC) && capture) {
                copy_to_state(core, state);
                uint32_t target = core_pc(core);
                if (!recomp_has_body(state, target)) {
                    uint8_t mode = static_cast<uint8_t>(core.emulation << 2 | core.acc8 << 1 | core.index8);
                    int record = tier2_note_site(at, target, mode, kTier2GotoGap, 1);
                    if (record >= 0) tier2_observe_site(record, at, target, mode);
                }
            }

            if (opcode == 0x20 || opcode == 0x22 || opcode == 0xFC) {
                copy_to_state(core, state);
                uint32_t target = core_pc(core);
                uint32_t return_length = opcode == 0x22 ? 4 : 3;
                bool allowed = bounce_allowed(scheduler, target);
                bool bounce = allowed && recomp_has_body(state, target);
                if (!bounce && !allowed && diag.watched && recomp_has_body(state, target)) {
                    std::fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X (interp into target) sp=$%04X\n", opcode, at,
                                 target, core.stack);
                }
                if (!bounce) {
                    if (capture && !recomp_has_body(state, target)) {
                        uint8_t mode = static_cast<uint8_t>(core.emulation << 2 | core.acc8 << 1 | core.index8);
                        int record = tier2_note_site(at, target, mode, kTier2CallGap, 1);
                        if (record >= 0) tier2_observe_site(record, at, target, mode);
                    }
                } else {
                    recomp_apu_run_owed();
                    beam_catch_up();
                    recomp_dram_refresh_account();
                    if (static_cast<int64_t>(g_apu_pending) >= g_flush_threshold) recomp_apu_flush(state);
                    recomp_note_edge(at, target, kEdgeAotCall, opcode, core.stack);
                    uint16_t stack_before = core.stack;
                    int32_t saved_owner = g_owner_depth;
                    uint8_t saved_active = g_interp_active;
                    g_owner_depth = g_bridge_depth;
                    g_interp_active = 0;
                    g_deadline_fired = false;
                    g_interp_pc = 0;
                    g_body_return_valid = false;
                    uint32_t status = kRecompBodyReturned;
                    recomp_call_body(state, target, opcode == 0x22 ? kCallKindLong : kCallKindNear, &status);
                    g_owner_depth = saved_owner;
                    g_interp_active = saved_active;
                    copy_from_state(state, &core);
                    use_pages = core_pages_usable(state);
                    fast_seen = 0xFF;
                    refresh_due = recomp_dram_refresh_due();
                    g_beam_console = console;
                    g_beam_state = state;
                    g_beam_quiet_until = 0;
                    previous_master = state->master;
                    if (diag.watched) {
                        std::fprintf(stderr, "[ibr] call op=$%02X pc=$%06X -> $%06X sp_pre=$%04X aot_ret=%d sp_post=$%04X\n",
                                     opcode, at, target, stack_before, static_cast<int>(status), core.stack);
                    }

                    if (status == kRecompBodyYielded && g_pending_yield.set) {
                        PendingYield taken = g_pending_yield;
                        g_pending_yield = {};
                        if (scheduler) {
                            reason = taken.by_deadline ? kExitDeadlineUnwind : kExitYieldUnwind;
                            note_resume(reason, taken.pc, core.stack);
                            set_yield_pc(taken.pc);
                            copy_to_state(core, state);
                            break;
                        }
                        // An interrupt handler has no slice to end: the guest
                        // goes on where the body left it.
                        core.program_bank = static_cast<uint8_t>(taken.pc >> 16);
                        core.pc = static_cast<uint16_t>(taken.pc);
                    } else if (g_body_return_valid) {
                        // The body ended in an RTI: continue where that RTI returns.
                        core.program_bank = static_cast<uint8_t>(g_body_return_pc >> 16);
                        core.pc = static_cast<uint16_t>(g_body_return_pc);
                    } else {
                        uint32_t skip = recomp_entry_return_skip(target);
                        core.program_bank = static_cast<uint8_t>(at >> 16);
                        core.pc = static_cast<uint16_t>((at & 0xFFFF) + return_length + skip);
                    }
                    g_body_return_valid = false;
                }
            }
        }

        if (++step >= g_step_cap) {
            reason = kExitStepCap;
            report_step_cap(&diag, core, opcode, scheduler);
            // The guest goes on from here in the next slice. For an
            // interrupt handler this keeps its stack frame meaningful: the
            // handler finishes later and its RTI pops what the entry pushed.
            break;
        }
    }

    beam_catch_up();
    recomp_dram_refresh_account();
    g_beam_console = saved_beam_console;
    g_beam_state = saved_beam_state;
    g_beam_quiet_until = 0;
    g_live_core = saved_live_core;
    copy_to_state(core, state);
    g_cpu_stopped = core.stopped != 0;
    recomp_apu_flush(state);
    // Where the guest continues: the slice's end, or for an interrupt
    // handler the address its RTI returned to (a handler may rewrite its
    // return frame).
    if (reason != kExitDeadlineUnwind && reason != kExitYieldUnwind) {
        if (scheduler) note_resume(reason, core_pc(core), core.stack);
        set_yield_pc(core_pc(core));
    }
    if (reason == kExitStepCap) recomp_diag_cap_registers(core);
    return reason;
}

RecompExitReason run(CpuState* state, uint32_t pc, bool scheduler) {
    pc &= 0xFFFFFF;
    uint8_t saved_active = g_interp_active;
    g_interp_active = 1;
    if (scheduler) ++g_sched_depth;
    EntryStack saved_entry = g_entry_stack;
    ++g_bridge_depth;
    g_entry_stack = {state->S, true, scheduler};

    const char* saved_name = recomp_stack_current_name();
    recomp_stack_push_interp(interp_entry_name(pc));

    RecompExitReason reason = run_loop(state, pc, scheduler);

    g_interp_pc = 0;
    recomp_stack_pop();
    --g_bridge_depth;
    recomp_stack_set_current_name(saved_name);
    g_entry_stack = saved_entry;
    if (scheduler) {
        --g_sched_depth;
        if (g_pending_yield.set) {
            std::fprintf(stderr, "[interp_bridge] stale LLE yield unwind cleared at scheduler exit (pc=$%06X)\n",
                         g_pending_yield.pc);
            g_pending_yield = {};
        }
    }
    g_interp_active = saved_active;
    return reason;
}

}  // namespace

RecompExitReason recomp_bridge_plain(CpuState* state, uint32_t pc) { return run(state, pc, false); }

RecompExitReason recomp_bridge_schedule(CpuState* state, uint32_t pc) { return run(state, pc, true); }

void recomp_set_deadline(uint64_t master) { g_deadline = master; }
uint64_t recomp_deadline() { return g_deadline; }
uint32_t recomp_yield_pc() { return g_yield_pc; }
bool recomp_yield_pc_valid() { return g_yield_pc_valid; }
void recomp_clear_yield_pc() {
    g_yield_pc = 0;
    g_yield_pc_valid = false;
}

uint32_t recomp_take_waiting() {
    uint32_t waiting = g_waiting;
    g_waiting = 0;
    return waiting;
}

namespace {

void deadline_diag(const CpuState* state, bool fired) {
    if (!fired) {
        if (g_deadline == 0 || state->master < g_deadline) return;
        if (g_deadline_suppressed_lines >= kDeadlineSuppressedLines) return;
        ++g_deadline_suppressed_lines;
        std::fprintf(stderr,
                     "[deadline_diag] past deadline but suppressed: sched_depth=%d bounce_owner_depth=%d master=%llu "
                     "deadline=%llu\n",
                     g_sched_depth, g_owner_depth, static_cast<unsigned long long>(state->master),
                     static_cast<unsigned long long>(g_deadline));
        return;
    }
    if (g_deadline_fired_lines >= kDeadlineFiredLines) return;
    ++g_deadline_fired_lines;
    std::fprintf(stderr,
                 "[deadline_diag] FIRED master=%llu deadline=%llu sched=%d bounce=%d S=%04X X=%04X Y=%04X DB=%02X "
                 "D=%04X PB=%02X m=%u x=%u\n",
                 static_cast<unsigned long long>(state->master), static_cast<unsigned long long>(g_deadline),
                 g_sched_depth, g_owner_depth, state->S, state->X, state->Y, state->DB, state->D, state->PB, state->m,
                 state->x);
}

}  // namespace

int recomp_deadline_passed(CpuState* state) {
    read_settings();
    if (g_sched_depth > 0 && g_owner_depth > 0 && g_deadline != 0 && state->master >= g_deadline) {
        g_deadline_fired = true;
        if (g_recomp_diag.deadline) deadline_diag(state, true);
        return 1;
    }
    if (g_recomp_diag.deadline) deadline_diag(state, false);
    return 0;
}

uint32_t recomp_yield(CpuState* state, uint32_t resume) {
    read_settings();
    recomp_take_pending_return(nullptr, nullptr);
    resume &= 0xFFFFFF;
    recomp_note_resume(g_yield_pc, resume, kExitYieldPrimitive, kResumeUnwindArm, state != nullptr ? state->S : 0,
                       g_owner_depth, g_sched_depth);
    if (g_recomp_diag.trap_yield && resume >= g_recomp_diag.yield_low && resume <= g_recomp_diag.yield_high) {
        const char* name = recomp_stack_current_name();
        std::fprintf(stderr, "[trap-yield] f%d resume=$%06X S=$%04X func=%s deadline=%d depth=%d\n",
                     recomp_frame_counter(), resume, state != nullptr ? state->S : 0, name != nullptr ? name : "?",
                     g_deadline_fired ? 1 : 0, g_owner_depth);
        std::fflush(stderr);
    }
    g_pending_yield.set = true;
    g_pending_yield.pc = resume & 0xFFFFFF;
    g_pending_yield.owner_depth = g_owner_depth;
    g_pending_yield.by_deadline = g_deadline_fired;
    g_deadline_fired = false;
    return kRecompBodyYielded;
}

void recomp_set_body_return(uint32_t pc) {
    g_body_return_pc = pc & 0xFFFFFF;
    g_body_return_valid = true;
}

void recomp_apu_flush(CpuState* state) {
    recomp_apu_run_owed();
    if (g_no_apu) {
        g_apu_pending = 0;
        return;
    }
    if (g_apu_pending == 0) return;
    Console* console = recomp_console();
    if (console != nullptr && console->apu != nullptr) {
        ApuTiming* timing = recomp_apu_timing();
        Cartridge* cart = console->cart;
        bool sa1 = cart != nullptr && cart->kind == kCartSa1 && cart->sa1 != nullptr;
        sound_guest_lock();
        if (timing->queue_mode && ((timing->guest_clock && console->apu->anchored) || sa1)) {
            timing->last_sync_master = state->master;
        } else {
            console->timing.apu_budget +=
                static_cast<double>(g_apu_pending) * static_cast<double>(kApuPerFrame) / kMasterPerFrame;
            timing->last_sync_master = state->master;
            snes_catch_up_apu(console);
        }
        recomp_sync_apu_for_port();
        sound_guest_unlock();
    }
    g_apu_pending = 0;
}

void recomp_bridge_save_srbi(uint8_t* block) {
    std::memset(block, 0, kSrbiSize);
    auto put32 = [&](int at, uint32_t v) { std::memcpy(block + at, &v, 4); };
    auto put64 = [&](int at, uint64_t v) { std::memcpy(block + at, &v, 8); };
    put32(0, kSrbiMagic);
    // Offset 4 is reserved; bit 0 marks a yield PC that is set, so that a
    // PC of $00:0000 survives the round trip, and bit 1 a stopped CPU.
    put32(4, (g_yield_pc_valid ? 1u : 0u) | (g_cpu_stopped ? 2u : 0u));
    put64(8, g_apu_pending);
    put64(16, g_write_count);
    put64(24, g_volatile_read_count);
    put64(32, g_volatile_change_count);
    put64(40, g_bus_master_sum);
    put32(48, g_bus_access_count);
    put32(52, g_accounting);
    put32(56, g_yield_pc);
    put32(60, g_waiting);
    put64(64, g_deadline);
    for (int k = 0; k < kVolatileSlots; ++k) {
        uint8_t* entry = block + 72 + k * 8;
        std::memcpy(entry, &g_volatile[k].address, 4);
        entry[4] = g_volatile[k].value;
        entry[5] = g_volatile[k].valid;
    }
}

void recomp_bridge_load_srbi(const uint8_t* block) {
    auto get32 = [&](int at) {
        uint32_t v;
        std::memcpy(&v, block + at, 4);
        return v;
    };
    auto get64 = [&](int at) {
        uint64_t v;
        std::memcpy(&v, block + at, 8);
        return v;
    };
    if (get32(0) != kSrbiMagic) return;
    uint32_t pc = get32(56) & 0xFFFFFF;
    if (pc != g_yield_pc) {
        CpuState* state = recomp_cpu();
        recomp_note_resume(g_yield_pc, pc, kExitRollback, kResumeRestore, state != nullptr ? state->S : 0,
                           g_owner_depth, g_sched_depth);
    }
    g_yield_pc_valid = (get32(4) & 1) != 0 || pc != 0;
    g_cpu_stopped = (get32(4) & 2) != 0;
    g_yield_pc = pc;
    g_apu_pending = get64(8);
    g_write_count = get64(16);
    g_volatile_read_count = get64(24);
    g_volatile_change_count = get64(32);
    g_bus_master_sum = get64(40);
    g_bus_access_count = get32(48);
    g_accounting = get32(52) != 0 ? 1 : 0;
    g_waiting = get32(60) != 0 ? 1 : 0;
    g_deadline = get64(64);
    for (int k = 0; k < kVolatileSlots; ++k) {
        const uint8_t* entry = block + 72 + k * 8;
        std::memcpy(&g_volatile[k].address, entry, 4);
        g_volatile[k].value = entry[4];
        g_volatile[k].valid = entry[5] != 0 ? 1 : 0;
    }
}

void recomp_bridge_depths(int* owner_depth, int* sched_depth) {
    if (owner_depth != nullptr) *owner_depth = g_owner_depth;
    if (sched_depth != nullptr) *sched_depth = g_sched_depth;
}

uint8_t recomp_interpreter_active() { return g_interp_active; }
void recomp_set_interpreter_active(uint8_t active) { g_interp_active = active; }
uint32_t recomp_interp_pc() { return g_interp_pc; }

void recomp_bridge_abandon() {
    beam_catch_up();
    g_beam_console = nullptr;
    g_beam_state = nullptr;
    recomp_apu_run_owed();
    g_sched_depth = 0;
    g_bridge_depth = 0;
    g_owner_depth = 0;
    g_interp_active = 0;
    g_interp_pc = 0;
    g_deadline = 0;
    g_deadline_fired = false;
    g_pending_yield = {};
    g_entry_stack = {};
    g_accounting = 0;
    g_body_return_valid = false;
}

bool recomp_cpu_stopped() { return g_cpu_stopped; }

void recomp_bridge_reset() {
    recomp_bridge_abandon();
    g_cpu_stopped = false;
    recomp_clear_yield_pc();
    g_waiting = 0;
    g_apu_pending = 0;
    std::memset(g_volatile, 0, sizeof(g_volatile));
    g_wait_loop_check = WaitLoopCheck::Unchecked;
}

void recomp_bridge_set_shortcuts(bool on) { g_shortcuts = on; }

void recomp_bridge_set_wait_loop(const RecompWaitLoop* loop) {
    g_wait_loop = loop != nullptr ? *loop : RecompWaitLoop{};
    g_wait_loop_check = WaitLoopCheck::Unchecked;
}

// ---- Bus callbacks ----------------------------------------------------------------

uint8_t recomp_bus_read(void* context, uint32_t address) {
    CpuState* state = static_cast<CpuState*>(context);
    beam_catch_up();
    address &= 0xFFFFFF;
    account_access(address);
    bool vol = is_volatile(address);
    if (vol) ++g_volatile_read_count;
    if (is_apu_port(address)) recomp_apu_flush(state);
    uint8_t value;
    if (!recomp_read8_plain(state, address, &value))
        value = recomp_read8(state, static_cast<uint8_t>(address >> 16), static_cast<uint16_t>(address));
    if (vol) note_volatile_value(address, value);
    if (g_accounting && !g_opcode_captured) {
        g_opcode_captured = true;
        // The recent-instruction ring has the opcode even when the
        // instruction never finishes (a trap or halt inside it). A step's
        // first read through here is its opcode fetch, unless the core
        // fetched it from a page.
        bool fetched = g_live_core != nullptr && g_live_core->fetched;
        g_recent_current->opcode = fetched ? g_live_core->opcode : value;
    }
    return value;
}

namespace {

inline bool register_window(uint32_t address) {
    uint16_t offset = static_cast<uint16_t>(address);
    return low_bank(address) && offset >= 0x2100 && offset <= 0x43FF;
}

void apu_port_write_line(uint16_t offset, uint16_t value, bool word, uint64_t master) {
    int& lines = word ? g_apu_port_writew_lines : g_apu_port_write_lines;
    if (lines >= kApuPortWriteLines) return;
    ++lines;
    std::fprintf(stderr, word ? "[apu_port] writew $%04X=%04X master=%llu\n" : "[apu_port] write $%04X=%02X master=%llu\n",
                 offset, value, static_cast<unsigned long long>(master));
}

}  // namespace

void recomp_bus_write(void* context, uint32_t address, uint8_t value) {
    CpuState* state = static_cast<CpuState*>(context);
    beam_catch_up();
    address &= 0xFFFFFF;
    account_access(address);
    ++g_write_count;
    uint8_t bank = static_cast<uint8_t>(address >> 16);
    uint16_t offset = static_cast<uint16_t>(address);
    bool regwrite = g_recomp_diag.regwrite && register_window(address);
    if (regwrite) std::fprintf(stderr, "[regwrite] -> $%04X = %02X\n", offset, value);
    if (is_apu_port(address)) {
        if (g_recomp_diag.apu_port) apu_port_write_line(offset, value, false, state->master);
        recomp_apu_flush(state);
        recomp_write8(state, bank, offset, value);
        sync_port_under_lock();
    } else {
        recomp_write8(state, bank, offset, value);
    }
    if (regwrite) std::fprintf(stderr, "[regwrite]    $%04X done\n", offset);
}

namespace {

inline bool word_handled_here(uint32_t low, uint32_t high) {
    uint16_t offset = static_cast<uint16_t>(low);
    return high == low + 1 && low_bank(low) && offset >= 0x2000 && offset <= 0x5FFE;
}

}  // namespace

bool recomp_bus_read_word(void* context, uint32_t low, uint32_t high, uint16_t* out) {
    low &= 0xFFFFFF;
    high &= 0xFFFFFF;
    if (!word_handled_here(low, high)) return false;
    beam_catch_up();
    CpuState* state = static_cast<CpuState*>(context);
    account_access(low);
    account_access(high);
    bool vol = is_volatile(low) || is_volatile(high);
    if (vol) ++g_volatile_read_count;
    if (is_apu_port(low) || is_apu_port(high)) recomp_apu_flush(state);
    uint16_t value = recomp_read16(state, static_cast<uint8_t>(low >> 16), static_cast<uint16_t>(low));
    if (g_recomp_diag.apu_port && static_cast<uint16_t>(low) == 0x2140 &&
        (!g_apu_port_last_valid || g_apu_port_last != value) && g_apu_port_read_lines < kApuPortReadLines) {
        ++g_apu_port_read_lines;
        g_apu_port_last_valid = true;
        g_apu_port_last = value;
        std::fprintf(stderr, "[apu_port] read $2140=%04X pc-master=%llu pending=%llu\n", value,
                     static_cast<unsigned long long>(state->insn_master),
                     static_cast<unsigned long long>(g_apu_pending));
    }
    if (vol) {
        note_volatile_value(low, static_cast<uint8_t>(value));
        note_volatile_value(high, static_cast<uint8_t>(value >> 8));
    }
    *out = value;
    return true;
}

bool recomp_bus_write_word(void* context, uint32_t low, uint32_t high, uint16_t value, int high_first) {
    low &= 0xFFFFFF;
    high &= 0xFFFFFF;
    if (high_first != 0 || !word_handled_here(low, high)) return false;
    beam_catch_up();
    CpuState* state = static_cast<CpuState*>(context);
    account_access(low);
    account_access(high);
    ++g_write_count;
    uint8_t bank = static_cast<uint8_t>(low >> 16);
    uint16_t offset = static_cast<uint16_t>(low);
    if (is_apu_port(low) || is_apu_port(high)) {
        if (g_recomp_diag.apu_port) apu_port_write_line(offset, value, true, state->master);
        recomp_apu_flush(state);
        recomp_write16(state, bank, offset, value);
        sync_port_under_lock();
        return true;
    }
    recomp_write16(state, bank, offset, value);
    return true;
}
