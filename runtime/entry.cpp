/*
 * Owns the process-wide guest state (CPU record, WRAM, console), boots a ROM into it and runs the
 * game frame by frame. SnesInit creates and loads the console, installs the dispatch tables and
 * resets the guest; recomp_run_frame then latches the pads, anchors the APU clock, runs the game's
 * frame callback and finishes with traces, the frame count and the APU catch-up. g_cpu.master is
 * the common time base: DMA and DRAM refresh add to it, and the frame's APU target is normally
 * derived from it. WatchdogCheck can leave a frame by longjmp, so the call-name stack, the pending
 * return and the bridge are repaired where recomp_run_frame called setjmp.
 */
#include "runtime/entry.h"

#include <chrono>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "console/cart.h"
#include "console/cpu65816.h"
#include "console/dma.h"
#include "console/input.h"
#include "console/ppu.h"
#include "console/ppu_journal.h"
#include "console/snes.h"
#include "coproc/coproc.h"
#include "host/digest.h"
#include "mods/runtime_c.h"
#include "runtime/apu_stats.h"
#include "runtime/apu_timing.h"
#include "runtime/bridge.h"
#include "runtime/coverage.h"
#include "runtime/frame_runner.h"
#include "runtime/io_glue.h"
#include "runtime/registry.h"
#include "runtime/write_log.h"
#include "sound/apu.h"
#include "sound/dsp.h"
#include "sound/msu1.h"
#include "sound/sound_hooks.h"

namespace {

constexpr uint64_t kMasterPerLine = 1364;
// 262 lines of 1364 clocks. With kApuPerFrame it forms the ratio that frame_apu_sync uses to turn
// elapsed master clocks into APU cycles.
constexpr uint64_t kMasterPerFrame = 357368;
constexpr uint64_t kApuPerFrame = 17088;
constexpr uint64_t kDramRefreshPerLine = 40;
// About 15.6 frames of 262 lines. A longer jump between two accounts is taken as a discontinuity
// and charged nothing.
constexpr uint64_t kDramRefreshMaxLines = 4096;
constexpr int kStackCapacity = 64;
// WatchdogCheck reads the host clock on one call in 10000, so a frame that makes fewer calls than
// that is never timed.
constexpr int kWatchdogCheckInterval = 10000;

// Passed to both recomp_cpu_reset and snes_create, so translated code and the console work on the
// same bytes and nothing needs copying between them.
alignas(64) uint8_t g_wram[kWramSize];
CpuState g_cpu;
Console* g_console = nullptr;
CpuShell* g_shell = nullptr;
const uint8_t* g_rom = nullptr;
const GameInfo* g_game_info = nullptr;
int32_t g_frame_counter = 0;
char g_rom_sha256_hex[65] = "";
RecompFrameDumpHook g_frame_dump_hook = nullptr;
bool g_exit_hook_registered = false;

// Recompiled call stack.
const char* g_stack[kStackCapacity];
// Entries of g_stack in use, 0 to 64, with the newest at depth - 1. The stack stores bare
// pointers, so a name must outlive its entry.
int32_t g_stack_depth = 0;
const char* g_stack_current = "(none)";
// Index of the stack entry whose call opened the write log, or -1. Only one logged call is open at
// a time.
int32_t g_wlog_frame = -1;

// Pending return record.
bool g_pending_return_valid = false;
uint16_t g_pending_return_sp = 0;
uint8_t g_pending_return_kind = 0;

// Frame watchdog. Wall time from a monotonic clock: a frame that spins in
// a host wait would never use CPU time, and CPU time is not what the player
// waits for.
std::chrono::steady_clock::time_point g_watchdog_start;
int g_watchdog_checks = 0;
uint64_t g_watchdog_checks_this_frame = 0;
bool g_watchdog_armed = false;
double g_watchdog_limit = 5.0;
// Filled by setjmp in recomp_run_frame and usable only while that call is still running;
// g_watchdog_armed is cleared after the frame so that no later check jumps through a dead buffer.
std::jmp_buf g_watchdog_jump;

// DRAM refresh accounting.
uint64_t g_refresh_remainder = 0;
// Value of g_cpu.master at the last account. 0 means no starting point yet, so the next account
// only records one.
uint64_t g_refresh_base = 0;

// Per-frame diagnostics, each switch read once.
enum class Switch : uint8_t { Unread, Off, On };

// A change log of one memory block, one JSON object per line. The shadow holds the bytes as last
// written to the file and must be at least as large as the size given to run_memory_trace.
struct MemoryTrace {
    const char* variable;
    Switch state;
    FILE* file;
    uint32_t frame_index;
    bool primed;
    uint8_t* shadow;
};
uint8_t g_wram_shadow[0x2000];
uint8_t g_apuram_shadow[0x10000];
uint8_t g_dspreg_shadow[128];
MemoryTrace g_wram_trace = {"SKARROW_WRAM_TRACE_FILE", Switch::Unread, nullptr, 0, false, g_wram_shadow};
MemoryTrace g_apuram_trace = {"SKARROW_APURAM_TRACE_FILE", Switch::Unread, nullptr, 0, false, g_apuram_shadow};
MemoryTrace g_dspreg_trace = {"SKARROW_DSPREG_TRACE_FILE", Switch::Unread, nullptr, 0, false, g_dspreg_shadow};

Switch g_dspout_state = Switch::Unread;
FILE* g_dspout_file = nullptr;
bool g_dspout_primed = false;
// Value of the DSP's produced counter up to which stereo frames have been written out.
uint32_t g_dspout_position = 0;

bool g_multitap_read = false;
Switch g_fps_state = Switch::Unread;
int g_fps_count = 0;
std::time_t g_fps_second = 0;
bool g_fps_started = false;
Switch g_phase_state = Switch::Unread;
uint64_t g_phase_total_ns = 0;
uint64_t g_phase_count = 0;

// Indexed directly by the cartridge's kind, so the order must follow those values.
const char* kBoardNames[] = {"unknown", "lorom", "hirom", "superfx", "cx4", "dsp1", "dsp1_hirom", "sa1", "sdd1"};

// A trace's file is opened when its variable is first read; a variable that
// is unset or empty, or a file that cannot be opened, switches it off for
// the rest of the run.
FILE* open_trace_file(const char* variable, const char* mode, Switch* state) {
    const char* path = std::getenv(variable);
    FILE* file = path != nullptr && path[0] != '\0' ? std::fopen(path, mode) : nullptr;
    *state = file != nullptr ? Switch::On : Switch::Off;
    return file;
}

bool open_trace(MemoryTrace* trace, const char* mode) {
    if (trace->state == Switch::Unread) trace->file = open_trace_file(trace->variable, mode, &trace->state);
    return trace->state == Switch::On;
}

void run_memory_trace(MemoryTrace* trace, const uint8_t* memory, uint32_t size) {
    // Append mode keeps the output of earlier runs; each run starts again with a full dump at f =
    // 1, because frame_index counts calls of this trace rather than guest frames.
    if (memory == nullptr || !open_trace(trace, "a")) return;
    ++trace->frame_index;
    // The first call writes every byte, zeros included, with old given as 0x00. That is the
    // baseline to which the later change lines apply.
    if (!trace->primed) {
        for (uint32_t a = 0; a < size; ++a) {
            std::fprintf(trace->file, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x00\",\"val\":\"0x%02x\"}\n",
                         trace->frame_index, a, memory[a]);
            trace->shadow[a] = memory[a];
        }
        trace->primed = true;
        return;
    }
    for (uint32_t a = 0; a < size; ++a) {
        if (memory[a] == trace->shadow[a]) continue;
        std::fprintf(trace->file, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n",
                     trace->frame_index, a, trace->shadow[a], memory[a]);
        trace->shadow[a] = memory[a];
    }
    // Flushing on every 30th call keeps the cost down, but a run that dies abruptly can lose the
    // latest lines.
    if (trace->frame_index % 30 == 0) std::fflush(trace->file);
}

SDsp* console_dsp() {
    Apu* apu = g_console != nullptr ? g_console->apu : nullptr;
    return apu != nullptr ? apu->dsp : nullptr;
}

void run_dspout_trace() {
    if (g_dspout_state == Switch::Unread) g_dspout_file = open_trace_file("SKARROW_DSPOUT", "wb", &g_dspout_state);
    if (g_dspout_state != Switch::On) return;
    SDsp* dsp = console_dsp();
    if (dsp == nullptr) return;
    uint32_t now = dsp->state.produced;
    // The first call only notes the position, so sound produced before the trace began is not
    // written.
    if (!g_dspout_primed) {
        g_dspout_primed = true;
        g_dspout_position = now;
        return;
    }
    // The ring holds the last 8192 stereo frames; anything older is gone.
    uint32_t pending = now - g_dspout_position;
    // The unsigned difference survives a wrap of the counter: from 0xFFFFFFF0 to 0x10 gives 32. If
    // more was produced than the ring holds, the oldest part is skipped: position 10000 and now
    // 20000 leave 8192 frames, starting at 11808.
    if (pending > kSDspRingSamples) {
        g_dspout_position = now - kSDspRingSamples;
        pending = kSDspRingSamples;
    }
    const int16_t* ring = dsp->state.ring;
    for (uint32_t k = 0; k < pending; ++k) {
        // The sum may wrap at 32 bits without breaking the index, because the ring's 8192 frames
        // divide 2^32 evenly.
        uint32_t index = (g_dspout_position + k) % kSDspRingSamples;
        std::fwrite(&ring[index * 2], sizeof(int16_t), 2, g_dspout_file);
    }
    g_dspout_position = now;
}

void run_frame_traces() {
    run_memory_trace(&g_wram_trace, g_wram, 0x2000);
    Apu* apu = g_console != nullptr ? g_console->apu : nullptr;
    // The size must match g_apuram_shadow; the same pairing holds for the WRAM call (0x2000) and
    // the DSP registers (128).
    if (apu != nullptr) run_memory_trace(&g_apuram_trace, apu->ram, 0x10000);
    SDsp* dsp = console_dsp();
    if (dsp != nullptr) run_memory_trace(&g_dspreg_trace, dsp->state.regs, 128);
    run_dspout_trace();
}

void apply_multitap_setting() {
    if (g_multitap_read) return;
    // Set before parsing, so a value that is not understood is reported once and not on every
    // frame.
    g_multitap_read = true;
    const char* value = std::getenv("SNES_MULTITAP");
    if (value == nullptr || value[0] == '\0') return;
    bool port1 = false;
    bool port2 = false;
    // Nothing to do here: both flags stay false and are applied below, which turns the multitaps
    // off. An unset variable returns earlier and leaves the current setting alone.
    if (std::strcmp(value, "off") == 0 || std::strcmp(value, "none") == 0 || std::strcmp(value, "0") == 0) {
    } else if (std::strcmp(value, "port1") == 0 || std::strcmp(value, "1") == 0) {
        port1 = true;
    } else if (std::strcmp(value, "port2") == 0 || std::strcmp(value, "2") == 0) {
        port2 = true;
    } else if (std::strcmp(value, "both") == 0 || std::strcmp(value, "8") == 0) {
        port1 = port2 = true;
    } else {
        std::fprintf(stderr, "SNES_MULTITAP=%s not understood (expected port1, port2, both, or off) — ignoring\n",
                     value);
        return;
    }
    input_set_multitap(0, port1);
    input_set_multitap(1, port2);
    std::fprintf(stderr, "skarrow: multitap port1=%d port2=%d (%d seats)\n", input_multitap_enabled(0) ? 1 : 0,
                 input_multitap_enabled(1) ? 1 : 0, input_seat_count());
}

// Up with Down and Left with Right cancel, for each pad of the word.
uint32_t cancel_opposites(uint32_t word) {
    // Two opposing pairs per pad; the second pad's masks are the first's shifted left by 12. A
    // pair is cleared only when both of its bits are set: 0x70 contains all of 0x30 and becomes
    // 0x40, while 0x10 passes unchanged.
    static const uint32_t kPairs[] = {0x30, 0xC0, 0x30000, 0xC0000};
    for (uint32_t pair : kPairs) {
        if ((word & pair) == pair) word &= ~pair;
    }
    return word;
}

void frame_apu_sync() {
    // A muted APU leaves here, which also skips the mod runtime's frame tick at the end.
    if (recomp_apu_muted()) return;
    if (g_phase_state == Switch::Unread) g_phase_state = std::getenv("SKARROW_PHASE_MS") ? Switch::On : Switch::Off;
    uint64_t phase_start = g_phase_state == Switch::On ? cpu_monotonic_ns() : 0;

    ApuTiming* timing = recomp_apu_timing();
    // Held from before the target is worked out until the catch-up has been counted, so other
    // holders of this lock cannot interleave with the frame's APU run.
    sound_guest_lock();
    apudiag_set_producer(1);
    uint64_t target;
    if (timing->guest_clock) {
        uint64_t base_master = timing->base_master;
        uint64_t base_apu = timing->base_apu;
        // Signed: a state load or reset can leave the clock behind its anchor.
        int64_t elapsed = static_cast<int64_t>(g_cpu.master - base_master);
        // Scales master clocks to APU cycles, rounding down: 714736 clocks, two frames, give
        // 34176. A clock at or behind its anchor gives 0, which the next line raises.
        uint64_t step = elapsed > 0 ? static_cast<uint64_t>(elapsed) * kApuPerFrame / kMasterPerFrame : 0;
        // A frame advances the target by at least 17088 cycles. 300000 elapsed clocks would give
        // only 14344, so the full frame is used instead.
        if (step < kApuPerFrame) step = kApuPerFrame;
        target = base_apu + step;
        // recomp_run_frame takes this as the next frame's base_apu, so targets chain from one to
        // the next rather than from wherever the APU actually stopped.
        timing->last_frame_target = target;
        timing->last_frame_cycles = step;
    } else {
        // Without the guest clock the target is a fixed schedule. recomp_run_frame has already
        // counted the frame, so the first one aims at 17088 and not at 0.
        target = static_cast<uint64_t>(static_cast<int64_t>(g_frame_counter)) * kApuPerFrame;
    }
    Apu* apu = g_console != nullptr ? g_console->apu : nullptr;
    uint64_t before = apu != nullptr ? apu->apu_cycle : 0;
    bool ok = recomp_apu_catch_up_to(target);
    apudiag_note_apu_cycles(1, apu != nullptr ? apu->apu_cycle - before : 0);  // kind 1: the frame boundary
    apudiag_set_producer(0);
    if (!ok) std::fprintf(stderr, "[apu] frame-boundary guest-clock sync timed out\n");
    sound_guest_unlock();

    if (g_phase_state == Switch::On) {
        g_phase_total_ns += cpu_monotonic_ns() - phase_start;
        ++g_phase_count;
    }
    // Called after the sound lock is released, so the mod runtime's tick does not run under this
    // function's hold on it.
    snes_mod_runtime_frame_tick_c();
}

void count_fps() {
    if (g_fps_state == Switch::Unread) g_fps_state = std::getenv("SKARROW_FPS") != nullptr ? Switch::On : Switch::Off;
    if (g_fps_state != Switch::On) return;
    ++g_fps_count;
    std::time_t now = std::time(nullptr);
    if (!g_fps_started) {
        g_fps_started = true;
        g_fps_second = now;
        return;
    }
    // The first frame to see a new second prints the count, itself included, and starts again from
    // 0. A stall of several seconds gives one line that covers the whole gap.
    if (now != g_fps_second) {
        std::fprintf(stderr, "[fps] %d fps (frame=%d)\n", g_fps_count, g_frame_counter);
        g_fps_count = 0;
        g_fps_second = now;
    }
}

bool stack_cap_abort() {
    // Only the variable's presence counts; an empty value turns this on too.
    static const bool on = std::getenv("SKARROW_STACK_CAP_ABORT") != nullptr;
    return on;
}

void stack_push(const char* name) {
    if (g_stack_depth < kStackCapacity) {
        g_stack[g_stack_depth++] = name;
        // A matching call made while a log is already open does not start a second one; it belongs
        // to the outer call's log.
        if (g_wlog_frame < 0 && name != nullptr && wlog_wants_call()) {
            static const char* prefix = nullptr;
            if (prefix == nullptr) {
                const char* value = std::getenv("SKARROW_WLOG_FUNC_PREFIX");
                prefix = value != nullptr && value[0] != '\0' ? value : "logged_routine_M";
            }
            // Compares only the prefix's length, so every name that begins with it matches.
            if (std::strncmp(name, prefix, std::strlen(prefix)) == 0) {
                // Remembers the entry just pushed, so that recomp_stack_pop ends the log when this
                // same entry leaves the stack.
                g_wlog_frame = g_stack_depth - 1;
                wlog_begin_call(name);
            }
        }
    } else if (stack_cap_abort()) {
        std::fprintf(stderr, "\n[recomp-stack-cap] next=%s depth=%d\n", name != nullptr ? name : "(null)",
                     g_stack_depth);
        recomp_stack_print();
        std::fflush(stderr);
        std::abort();
    }
    // On a full stack the name is not stored, and this is the only place it is kept.
    g_stack_current = name;
}

// The bus's upward calls, bound to the runtime, the sound glue and the
// statistics.
int hook_interpreter_active() { return recomp_interpreter_active(); }
void hook_apu_catch_up_mark(int on) { apudiag_set_producer(on ? 1 : 0); }
bool hook_msu_read(uint16_t offset, uint8_t* value) {
    // False leaves *value untouched and tells the bus that no MSU-1 answered the read.
    if (!msu1_is_active()) return false;
    *value = msu1_read_register(offset);
    return true;
}
bool hook_msu_write(uint16_t offset, uint8_t value) {
    if (!msu1_is_active()) return false;
    msu1_write_register(offset, value);
    return true;
}
uint32_t ring_frame_source() { return static_cast<uint32_t>(g_frame_counter); }

void install_console_hooks() {
    // Zero-initialised, so a hook that is not assigned below is null rather than garbage.
    SnesHostHooks hooks = {};
    hooks.guest_lock = sound_guest_lock;
    hooks.guest_unlock = sound_guest_unlock;
    hooks.sync_apu_for_port = recomp_sync_apu_for_port;
    hooks.filter_apu_port_read = recomp_filter_apu_port_read;
    hooks.note_apu_port_read = apudiag_note_cpu_port_read;
    hooks.write_apu_port = recomp_write_apu_port;
    hooks.interpreter_active = hook_interpreter_active;
    hooks.apu_catch_up_mark = hook_apu_catch_up_mark;
    hooks.msu_read = hook_msu_read;
    hooks.msu_write = hook_msu_write;
    snes_set_host_hooks(&hooks);
    snes_set_dma_hook(recomp_dma_cost_hook);
    snes_set_write_hook(wlog_addr_console_hook);
    ppu_ring_set_frame_source(ring_frame_source);
}

}  // namespace

// ---- Process-wide objects --------------------------------------------------

CpuState* recomp_cpu() { return &g_cpu; }
Console* recomp_console() { return g_console; }
uint8_t* recomp_wram() { return g_wram; }
int32_t recomp_frame_counter() { return g_frame_counter; }
void recomp_set_frame_counter(int32_t frames) { g_frame_counter = frames; }
const GameInfo* recomp_game_info() { return g_game_info; }
const char* recomp_rom_sha256_hex() { return g_rom_sha256_hex; }

const char* recomp_board_name(int kind) {
    return kind >= 0 && kind < static_cast<int>(sizeof(kBoardNames) / sizeof(kBoardNames[0])) ? kBoardNames[kind]
                                                                                              : "unknown";
}

void recomp_set_frame_dump_hook(RecompFrameDumpHook hook) { g_frame_dump_hook = hook; }

// ---- Start-up --------------------------------------------------------------

void recomp_bind_game_info(const GameInfo* info) {
    // Only the pointer is kept, so the record must outlive its use. Bind it before SnesInit if
    // after_rom_load is to run; null is accepted and disables the callbacks.
    g_game_info = info;
    tier2_set_default(info != nullptr && info->coverage_default != 0);
    msu1_init();
}

// Charges a DMA's time to the guest clock first and then runs the console up to the new time, so
// the console sees the transfer as having taken that long.
void recomp_dma_cost_hook(Console* console, uint64_t master_clocks) {
    g_cpu.master += master_clocks;
    if (console != nullptr) snes_run_to(console, g_cpu.master);
}

void recomp_beam_position(int* scanline, int* hclock) {
    int line = 0;
    int dot = 0;
    if (g_console != nullptr) {
        line = g_console->timing.v;
        dot = g_console->timing.h;
    }
    if (scanline != nullptr) *scanline = line;
    if (hclock != nullptr) *hclock = dot;
}

void recomp_coverage_at_exit() { tier2_write_checkpoint(recomp_game_id()); }

// Sets the console's own shell and not g_cpu. The two differ on purpose of use: the shell gets
// emulation and both width flags 0, while recomp_cpu_reset gives g_cpu 1 for all three.
void recomp_reset_cpu_shell() {
    if (g_shell == nullptr) return;
    g_shell->stack = 0x01FF;
    g_shell->direct_page = 0;
    g_shell->irq_disable = 1;
    g_shell->decimal = 0;
    g_shell->index8 = 0;
    g_shell->acc8 = 0;
    g_shell->emulation = 0;
}

Console* SnesInit(const uint8_t* rom, size_t size) {
    coproc_set_cost_hook(tier2_is_capture_enabled, tier2_record_instruction_cost);
    coproc_register_all();
    // The console and its hooks are created once; a later call loads the new ROM into the same
    // console.
    if (g_console == nullptr) {
        g_console = snes_create(g_wram);
        if (g_console == nullptr) {
            std::fprintf(stderr, "[snes_init] cannot create the console\n");
            return nullptr;
        }
        install_console_hooks();
    }
    recomp_cpu_reset(&g_cpu, g_wram);
    // The cartridge keeps this address and follows the clock through it. g_cpu is static, so the
    // address stays valid for the whole run.
    cart_set_clock_source(g_console->cart, &g_cpu.insn_master);
    g_shell = g_console->cpu_shell;
    apudiag_set_beam_callback(recomp_beam_position);

    // A size of 0 takes the other branch and sets up a console without a cartridge ROM.
    if (size != 0) {
        if (!snes_load(g_console, rom, size)) return nullptr;
        g_rom = g_console->cart->rom;
        tier2_set_fallback_reason_provider(recomp_dispatch_policy);
        tier2_set_disable_hook(recomp_coverage_at_exit);
        // atexit would run the handler once per registration, so reloading a ROM must not register
        // it again.
        if (!g_exit_hook_registered) {
            g_exit_hook_registered = true;
            std::atexit(recomp_coverage_at_exit);
        }
        tier2_reset_for_new_rom();

        uint8_t digest[32];
        // Hashes the image as the cartridge holds it, not the buffer the caller passed.
        hash_sha256(g_console->cart->rom, g_console->cart->rom_size, digest);
        // Each step writes two digits and a terminator that the next step overwrites; the last
        // terminator lands at index 64, the end of the 65-byte buffer.
        for (int i = 0; i < 32; ++i) std::snprintf(&g_rom_sha256_hex[i * 2], 3, "%02x", digest[i]);

        const ProgramModule* module = recomp_find_module("main");
        if (module != nullptr) {
            recomp_set_dispatch_tables(module->entries, module->entry_count, module->guards, module->guard_count);
        } else {
            // Clears the tables of a previously loaded program, so its bodies can no longer be
            // found.
            recomp_set_dispatch_tables(nullptr, 0, nullptr, 0);
        }
        tier2_set_identity(g_rom_sha256_hex, module != nullptr ? module->id : "main",
                           module != nullptr && module->program_digest != nullptr ? module->program_digest : "",
                           recomp_board_name(g_console->cart->kind));
        tier2_set_generation_digest(module != nullptr && module->generation_digest != nullptr
                                        ? module->generation_digest
                                        : "");
        // Bound before the callback, so that after_rom_load can already use the guest bus
        // accessors.
        recomp_memory_bind(g_console);
        if (g_game_info != nullptr && g_game_info->after_rom_load != nullptr) g_game_info->after_rom_load();

        snes_reset(g_console, true);
        recomp_reset_apu_timing();
        // Brings the console to the CPU's clock after its reset. recomp_reset_guest below keeps
        // g_cpu.master, so the two stay equal.
        g_console->master_clock = g_cpu.master;
        recomp_reset_cpu_shell();
        recomp_reset_guest();
    } else {
        cart_load(g_console->cart, 0, nullptr, 0, 2048);
        g_rom = nullptr;
        recomp_memory_bind(g_console);
        if (g_game_info != nullptr && g_game_info->after_rom_load != nullptr) g_game_info->after_rom_load();
        ppu_reset(g_console->ppu);
        dma_reset(g_console->dma);
    }
    // Binds again so that the page table reflects any mapping changed by the callback or the reset
    // since the earlier bind.
    recomp_memory_bind(g_console);
    return g_console;
}

// ---- One frame ---------------------------------------------------------------

void recomp_run_frame(uint32_t input) {
    // A filter that returns false cancels the whole frame: no game code, no traces, no frame count
    // and no APU catch-up.
    if (g_game_info != nullptr && g_game_info->input_filter != nullptr && !g_game_info->input_filter(&input)) return;
    // Runs after the filter, so opposing directions that the filter itself puts in are cancelled
    // too.
    input = cancel_opposites(input);
    apply_multitap_setting();

    // Each pad takes 12 bits, the first in the low ones: 0xA005 gives pad1 = 0x005 and pad2 =
    // 0x00A.
    uint16_t pad1 = static_cast<uint16_t>(input & 0xFFF);
    uint16_t pad2 = static_cast<uint16_t>((input >> 12) & 0xFFF);
    if (g_console != nullptr) {
        g_console->pad1 = pad1;
        g_console->pad2 = pad2;
    }
    input_set_pad(0, pad1);
    input_set_pad(1, pad2);

    ApuTiming* timing = recomp_apu_timing();
    timing->frame_start_master = g_cpu.master;
    timing->base_master = g_cpu.master;
    // Starts from the previous frame's target and not from the APU's present cycle, so an
    // overshoot or shortfall does not shift the schedule.
    timing->base_apu = timing->last_frame_target;
    timing->queue_mode = true;
    // This arms the watchdog before setjmp has filled the jump buffer, so nothing between the two
    // may call WatchdogCheck.
    recomp_watchdog_arm();

    // Returns 0 on the direct call and 1 when WatchdogCheck jumps back. Either way the frame is
    // then finished, counted and synced as usual.
    if (setjmp(g_watchdog_jump) == 0) {
        if (g_game_info != nullptr && g_game_info->run_frame != nullptr) g_game_info->run_frame();
    } else {
        // The frame was abandoned inside a translated body: nothing above it
        // unwound, so the scheduler's bookkeeping is put straight here.
        recomp_bridge_abandon();
        g_stack_depth = 0;
        g_wlog_frame = -1;
        g_pending_return_valid = false;
    }
    g_watchdog_armed = false;

    // Runs before the count goes up, so the hook gets the number of the frame that just ran,
    // starting at 0.
    if (g_frame_dump_hook != nullptr) g_frame_dump_hook(g_frame_counter, g_wram);
    run_frame_traces();
    ++g_frame_counter;
    tier2_poll();
    frame_apu_sync();
    count_fps();
    if (g_game_info != nullptr && g_game_info->end_of_frame != nullptr) g_game_info->end_of_frame();
}

// ---- Watchdog and DRAM refresh -------------------------------------------------

void recomp_watchdog_arm() {
    g_watchdog_start = std::chrono::steady_clock::now();
    g_watchdog_checks = 0;
    g_watchdog_checks_this_frame = 0;
    g_stack_depth = 0;
    g_wlog_frame = -1;
    g_pending_return_valid = false;
    g_watchdog_armed = true;
}

// Zero, negative and NaN all fail the comparison and select the default of 5 seconds.
void recomp_watchdog_set_limit(double seconds) { g_watchdog_limit = seconds > 0 ? seconds : 5.0; }

void recomp_dram_refresh_account() {
    if (g_cpu.master == g_refresh_base) return;  // no time passed: nothing to charge
    // With no base yet, or a clock that moved backwards, nothing is charged and only the base is
    // set anew.
    if (g_refresh_base != 0 && g_cpu.master > g_refresh_base) {
        g_refresh_remainder += g_cpu.master - g_refresh_base;
        if (g_refresh_remainder < kMasterPerLine) {
            g_refresh_base = g_cpu.master;
            return;
        }
        // Charges whole lines and carries the rest: a remainder of 3000 is 2 lines, adds 80 clocks
        // to the master clock and keeps 272.
        uint64_t lines = g_refresh_remainder / kMasterPerLine;
        if (lines > kDramRefreshMaxLines) {
            // A jump this long is a reset or a state load, not guest time.
            g_refresh_remainder = 0;
        } else if (lines > 0) {
            g_refresh_remainder -= lines * kMasterPerLine;
            g_cpu.master += lines * kDramRefreshPerLine;
        }
    }
    // Taken after the charge, so the refresh clocks themselves are not counted as elapsed time in
    // the next account.
    g_refresh_base = g_cpu.master;
}

// Drops the time since the last account without charging it; the partial line in the remainder is
// kept.
void recomp_dram_refresh_rebase() { g_refresh_base = g_cpu.master; }

uint64_t recomp_dram_refresh_due() {
    // 0 means no due time can be given. Otherwise the result is the master clock at which the
    // current line fills: base 10000 with remainder 364 gives 11000.
    if (g_refresh_base == 0 || g_refresh_remainder >= kMasterPerLine) return 0;
    return g_refresh_base + (kMasterPerLine - g_refresh_remainder);
}

void recomp_dram_refresh_get(uint64_t* remainder, uint64_t* base) {
    if (remainder != nullptr) *remainder = g_refresh_remainder;
    if (base != nullptr) *base = g_refresh_base;
}

void recomp_dram_refresh_set(uint64_t remainder, uint64_t base) {
    // The remainder is only meaningful relative to its base, so the two are restored together and
    // taken as given.
    g_refresh_remainder = remainder;
    g_refresh_base = base;
}

void WatchdogCheck() {
    // Comes before the early returns, because guest time must be charged even when the watchdog is
    // unarmed or the clock is not due to be read.
    recomp_dram_refresh_account();
    // The limit does not apply while the frame counter is 0, so the first frame may run as long as
    // it needs.
    if (g_frame_counter == 0 || !g_watchdog_armed) return;
    ++g_watchdog_checks_this_frame;
    if (++g_watchdog_checks < kWatchdogCheckInterval) return;
    g_watchdog_checks = 0;
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - g_watchdog_start).count();
    if (elapsed <= g_watchdog_limit) return;
    std::fprintf(stderr,
                 "\n=== WATCHDOG: Frame %d exceeded %.1fs ===\nGame mode: %d | WatchdogCheck calls: %llu\n"
                 "Call stack (most recent first):\n",
                 g_frame_counter, elapsed, g_wram[0x0100], static_cast<unsigned long long>(g_watchdog_checks_this_frame));
    // Printed before the jump, since the recovery in recomp_run_frame empties the stack.
    if (g_stack_depth > 0) {
        for (int32_t k = 0; k < g_stack_depth; ++k) {
            std::fprintf(stderr, "  [%d] %s\n", k, g_stack[g_stack_depth - 1 - k]);
        }
    } else {
        std::fprintf(stderr, "  (empty — last was %s)\n", g_stack_current != nullptr ? g_stack_current : "(none)");
    }
    std::fprintf(stderr, "\n=== stack-balance auditor: disabled ===\n");
    std::fflush(stderr);
    g_watchdog_armed = false;
    // Does not return. The abandoned C++ frames are not unwound, so code running under a frame
    // must not hold a lock or resource that depends on a destructor for release.
    std::longjmp(g_watchdog_jump, 1);
}

// ---- Call stack and pending return -----------------------------------------------

void recomp_stack_push(const char* name) { stack_push(name); }
void recomp_stack_push_interp(const char* name) { stack_push(name); }

void recomp_stack_pop() {
    if (g_stack_depth > 0) {
        // Compared before the depth drops, so the log closes exactly with the entry that opened
        // it.
        if (g_wlog_frame == g_stack_depth - 1) {
            wlog_end_call();
            g_wlog_frame = -1;
        }
        --g_stack_depth;
        g_stack_current = g_stack_depth > 0 ? g_stack[g_stack_depth - 1] : "(none)";
    } else {
        // A pop on an empty stack changes no depth, which matters because recomp_watchdog_arm
        // empties the stack at each frame start.
        g_stack_current = "(none)";
    }
}

void recomp_stack_print() {
    std::fprintf(stderr, "Recomp call stack (%d deep):\n", g_stack_depth);
    int32_t shown = g_stack_depth < kStackCapacity ? g_stack_depth : kStackCapacity;
    for (int32_t k = 0; k < shown; ++k) {
        const char* name = g_stack[g_stack_depth - 1 - k];
        std::fprintf(stderr, "  [%d] %s\n", k, name != nullptr ? name : "(null)");
    }
}

int32_t recomp_stack_depth() { return g_stack_depth; }
const char* recomp_stack_current_name() { return g_stack_current; }
const char* recomp_stack_at(int32_t index) {
    // Index 0 is the oldest call, the reverse of the numbering in the printed stack; an index out
    // of range gives null.
    return index >= 0 && index < g_stack_depth && index < kStackCapacity ? g_stack[index] : nullptr;
}
// Replaces only the current name. The stored entries stay as they are, and the next push or pop
// overwrites it.
void recomp_stack_set_current_name(const char* name) { g_stack_current = name; }

void recomp_set_pending_return(uint16_t stack_pointer, uint8_t call_kind) {
    // There is a single slot: a second call before the record is taken replaces the first.
    g_pending_return_valid = true;
    g_pending_return_sp = stack_pointer;
    g_pending_return_kind = call_kind;
}

int recomp_take_pending_return(uint16_t* stack_pointer, uint8_t* call_kind) {
    // With nothing pending the outputs are left untouched. A record can be taken once, and either
    // output may be null.
    if (!g_pending_return_valid) return 0;
    if (stack_pointer != nullptr) *stack_pointer = g_pending_return_sp;
    if (call_kind != nullptr) *call_kind = g_pending_return_kind;
    g_pending_return_valid = false;
    return 1;
}

const char* recomp_game_id() {
    return g_game_info != nullptr && g_game_info->game_key != nullptr && g_game_info->game_key[0] != '\0'
               ? g_game_info->game_key
               : "unknown";
}

// ---- Console reset -----------------------------------------------------------------

void recomp_reset_frame_timing() {
    // Also exempts the next frame from the watchdog limit, which is skipped while the counter is
    // 0.
    g_frame_counter = 0;
    g_refresh_remainder = 0;
    g_refresh_base = 0;
    g_watchdog_armed = false;
    g_pending_return_valid = false;
}

void recomp_reset_guest() {
    // Saved because recomp_cpu_reset zeroes the counters along with the registers.
    uint64_t master = g_cpu.master;
    uint64_t cycles = g_cpu.cycles;
    recomp_cpu_reset(&g_cpu, g_wram);
    // Everything downstream (console, APU anchors, coprocessors) follows
    // the master clock; it must never run backwards.
    g_cpu.master = master;
    // The cartridge reads its clock from this field, so it has to be carried over together with
    // master.
    g_cpu.insn_master = master;
    g_cpu.cycles = cycles;
    recomp_reset_interp_frame();
    recomp_bridge_reset();
    g_pending_return_valid = false;
    g_stack_depth = 0;
    g_stack_current = "(none)";
    g_refresh_remainder = 0;
    // A base of 0 makes the next account only record the clock, so no refresh is charged across
    // the reset.
    g_refresh_base = 0;
}

// ---- Report sections -------------------------------------------------------------------

void recomp_report_abandons(FILE* file) {
    // Writes a constant, empty section. It ends with a comma, so the caller must write another
    // member after it, as also after the stack balance section below.
    std::fprintf(file,
                 "  \"unresolved_abandons\": {\n    \"total_hits\": %llu,\n    \"distinct_sites\": %d,\n    "
                 "\"overflowed_hits\": %llu,\n    \"sites\": [",
                 0ULL, 0, 0ULL);
    std::fprintf(file, "\n    ]\n  },\n");
}

void recomp_report_stack_balance(FILE* file) {
    std::fprintf(file, "  \"stack_balance\": [],\n");
    std::fprintf(file, "  \"stack_balance_disabled\": true,\n");
}
