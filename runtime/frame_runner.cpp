#include "runtime/frame_runner.h"

#include "console/cart.h"
#include "console/dma.h"
#include "console/ppu.h"
#include "console/ppu_journal.h"
#include "console/snes.h"
#include "runtime/bridge.h"
#include "runtime/cpu_state.h"
#include "runtime/entry.h"

namespace {

constexpr uint64_t kMasterPerFrame = 357368;
constexpr uint64_t kMasterPerLine = 1364;
constexpr int kMaxSlices = 1024;
constexpr int kMaxConsoleSteps = 1200;
constexpr uint16_t kVectorReset = 0xFFFC;
constexpr uint16_t kVectorNmi = 0xFFEA;
constexpr uint16_t kVectorIrq = 0xFFEE;

uint32_t g_resume_pc = 0;
bool g_resume_valid = false;
bool g_waiting = false;

uint16_t read_vector(Console* console, uint16_t address) {
    uint8_t low = snes_read(console, address);
    uint8_t high = snes_read(console, static_cast<uint16_t>(address + 1));
    return static_cast<uint16_t>(low | high << 8);
}

void run_console_to(Console* console, uint64_t master) {
    snes_run_to(console, master);
    cart_catch_up_coprocessors(console->cart, master);
}

// Byte push as the CPU does it: in emulation mode the stack stays in page 1.
void push8(CpuState* state, uint8_t value) {
    recomp_write8(state, 0, state->S, value);
    if (state->e) {
        state->S = static_cast<uint16_t>(0x0100 | ((state->S - 1) & 0xFF));
    } else {
        state->S = static_cast<uint16_t>(state->S - 1);
    }
}

void take_bridge_pc() {
    if (recomp_yield_pc_valid()) {
        g_resume_pc = recomp_yield_pc();
        g_resume_valid = true;
    }
}

}  // namespace

bool recomp_irq_asserted() {
    Console* console = recomp_console();
    // The timer flag or the board coprocessor's line (SuperFX, CX4, SA-1); a
    // board without one counts as clear.
    return snes_irq_asserted(console);
}

uint32_t recomp_frame_resume_pc() { return g_resume_pc; }
bool recomp_frame_resume_valid() { return g_resume_valid; }
bool recomp_frame_waiting() { return g_waiting; }
void recomp_frame_set_resume(uint32_t pc, bool valid, bool waiting) {
    g_resume_pc = pc & 0xFFFFFF;
    g_resume_valid = valid;
    g_waiting = waiting;
}

void recomp_reset_interp_frame() {
    g_resume_pc = 0;
    g_resume_valid = false;
    g_waiting = false;
    recomp_clear_yield_pc();
}

void recomp_vector_entry(uint16_t vector, uint64_t deadline) {
    CpuState* state = recomp_cpu();
    recomp_cpu_pack_p(state);
    // The frame is the one RTI pulls: P, PC, and the bank only in native mode.
    if (!state->e) push8(state, static_cast<uint8_t>(g_resume_pc >> 16));
    push8(state, static_cast<uint8_t>(g_resume_pc >> 8));
    push8(state, static_cast<uint8_t>(g_resume_pc));
    push8(state, state->P);
    // As the CPU does on an interrupt: IRQs masked, decimal mode off.
    state->i = 1;
    state->d = 0;
    recomp_cpu_pack_p(state);

    recomp_set_deadline(deadline);
    recomp_bridge_plain(state, vector);
    recomp_set_deadline(0);
    // The handler's RTI (or the step cap) says where the guest continues.
    take_bridge_pc();
}

void recomp_run_interp_frame() {
    Console* console = recomp_console();
    CpuState* state = recomp_cpu();
    if (console == nullptr) return;

    uint64_t length = snes_cycles_to_line(console, 225);
    if (length == 0) length = kMasterPerFrame;
    uint64_t target = console->master_clock + length;

    // A snapshot load restores the bridge's yield PC; it is the truth.
    if (g_resume_valid) take_bridge_pc();

    if (!g_resume_valid) {
        g_resume_pc = read_vector(console, kVectorReset);
        g_resume_valid = true;
        snes_set_hdma_enabled(console, true);
        snes_set_irq_checks(true);
        ppu_journal_arm(console->ppu);
    } else {
        ppu_latch_frame_start(console->ppu);
        ppu_handle_vblank(console->ppu);
        snes_set_hdma_enabled(console, true);
        snes_set_irq_checks(true);
        ppu_journal_arm(console->ppu);
        if (console->timing.nmi_enable && !recomp_cpu_stopped()) {
            console->timing.nmi_read_flag = 1;
            g_waiting = false;
            recomp_vector_entry(read_vector(console, kVectorNmi), target);
            console->timing.nmi_read_flag = 0;
        }
    }

    // A stopped CPU runs nothing: the frame is only time passing.
    for (int pass = 0; pass < kMaxSlices && state->master < target && !recomp_cpu_stopped(); ++pass) {
        if (g_waiting && recomp_irq_asserted()) g_waiting = false;
        if (!g_waiting && !(state->i == 0 && recomp_irq_asserted())) {
            recomp_set_deadline(target);
            recomp_bridge_schedule(state, g_resume_pc);
            recomp_set_deadline(0);
            take_bridge_pc();
            if (recomp_take_waiting()) g_waiting = true;
        }
        if (state->master >= target) break;
        if (state->i == 0 && recomp_irq_asserted()) {
            g_waiting = false;
            recomp_vector_entry(read_vector(console, kVectorIrq), target);
            continue;
        }
        // Nothing to run: move time on, at most a line, up to the next
        // timer IRQ.
        if (static_cast<int64_t>(state->master - console->master_clock) <= 0) {
            uint32_t n = snes_cycles_to_irq(console);
            uint64_t step = n == 0 ? kMasterPerLine : (n + 1 < kMasterPerLine ? n + 1 : kMasterPerLine);
            state->master = state->master + step < target ? state->master + step : target;
            recomp_dram_refresh_rebase();
        }
        run_console_to(console, state->master);
    }

    if (state->master < target) {
        state->master = target;
        recomp_dram_refresh_rebase();
        run_console_to(console, state->master);
    }
    for (int k = 0; k < kMaxConsoleSteps; ++k) {
        int64_t remaining = static_cast<int64_t>(target - console->master_clock);
        if (remaining <= 0) break;
        uint64_t before = console->master_clock;
        snes_step_cycles(console, remaining > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(remaining));
        if (console->master_clock == before) break;
    }
    cart_catch_up_coprocessors(console->cart, state->master);
}

void recomp_draw_from_journal() {
    Console* console = recomp_console();
    if (console == nullptr || console->ppu == nullptr) return;
    // HDMA ran in the live frame at its lines: its PPU writes are in the
    // journal as the frame made them, and every other target (WRAM, the APU
    // ports) was written once, then. The replay only re-applies the journal,
    // and a frame whose every input is the last one's keeps its picture.
    ppu_journal_redraw_frame(console->ppu);
}
