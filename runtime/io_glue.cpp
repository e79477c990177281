#include "runtime/io_glue.h"

#include <cstdio>
#include <cstdlib>

#include "console/cart.h"
#include "console/dma.h"
#include "console/input.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "console/world_tiles.h"
#include "coproc/cx4.h"
#include "coproc/sa1.h"
#include "mods/runtime_c.h"
#include "runtime/apu_stats.h"
#include "runtime/apu_timing.h"
#include "runtime/bridge.h"
#include "runtime/cpu_state.h"
#include "runtime/entry.h"
#include "sound/apu.h"
#include "sound/dsp.h"
#include "sound/msu1.h"
#include "sound/sound_hooks.h"

namespace {

uint8_t g_fastrom = 0;
void (*g_lock_release_hook)() = nullptr;
thread_local uint8_t t_in_release_hook = 0;

// Unmapped addresses hand translated code a page of zeros it can read a
// whole bank's worth from, rather than null or a wrong ROM byte.
const uint8_t kOpenBusPage[0x10000] = {};
bool g_offrails_reported = false;
int g_offrails_enabled = -1;

// Queued APU port writes wait for room by running the APU; a queue that
// stays full this long is stuck, and the write goes to the port at once.
constexpr uint32_t kQueueWaitCycles = 1u << 20;
bool g_queue_stuck_reported = false;

inline uint8_t cart_kind(const Console* console) {
    return (console && console->cart) ? console->cart->kind : uint8_t(kCartUnknown);
}

inline uint64_t guest_master() {
    CpuState* cpu = recomp_cpu();
    return cpu ? cpu->master : 0;
}

void catch_up_coprocessors(Console* console) {
    if (console->cart) cart_catch_up_coprocessors(console->cart, guest_master());
}

bool sa1_window(uint16_t offset) { return (offset >= 0x2200 && offset <= 0x23FF) || (offset >= 0x3000 && offset <= 0x37FF); }

bool apu_port(uint16_t offset) { return offset >= 0x2140 && offset <= 0x217F; }

bool offrails_enabled() {
    if (g_offrails_enabled < 0) {
        const char* v = std::getenv("SKARROW_OFFRAILS_STDERR");
        g_offrails_enabled = (v != nullptr && v[0] != '0') ? 1 : 0;
    }
    return g_offrails_enabled == 1;
}

}  // namespace

uint8_t recomp_io_read8(uint16_t offset, uint8_t open_bus) {
    Console* console = recomp_console();
    if (console == nullptr) return open_bus;
    uint8_t kind = cart_kind(console);

    if (kind == kCartSa1 && sa1_window(offset)) {
        catch_up_coprocessors(console);
        return console->cart->sa1 != nullptr ? sa1_cpu_read(console->cart->sa1, 0x00, offset, open_bus) : open_bus;
    }
    if (offset >= 0x2000 && offset <= 0x2007) return msu1_is_active() ? msu1_read_register(offset) : open_bus;
    if (offset == 0x2137) {
        // Latching the counters needs the beam where the CPU is.
        snes_run_to(console, guest_master());
        return console->ppu ? ppu_read_register(console->ppu, 0x37) : open_bus;
    }
    if (kind == kCartSuperFx && offset >= 0x3000 && offset <= 0x32FF) {
        catch_up_coprocessors(console);
        return cart_read(console->cart, 0x00, offset);
    }
    if (offset >= 0x2100 && offset <= 0x213F)
        return console->ppu ? ppu_read_register(console->ppu, uint8_t(offset)) : open_bus;
    if (apu_port(offset)) return snes_read(console, offset);
    if (offset == 0x2180) return snes_read_bbus(console, 0x80);
    if (offset == 0x4016 || offset == 0x4017) return snes_read_cpu_register(console, offset);
    if (offset >= 0x4200 && offset <= 0x421F) return recomp_read_cpu_register(offset);
    if (offset >= 0x4300 && offset <= 0x437F) return dma_read_register(console->dma, offset);
    if (kind == kCartSdd1 && offset >= 0x4800 && offset <= 0x4807) {
        catch_up_coprocessors(console);
        return cart_read(console->cart, 0x00, offset);
    }
    return open_bus;
}

uint16_t recomp_io_read16(uint16_t offset) {
    CpuState* cpu = recomp_cpu();
    Console* console = recomp_console();
    if (cpu == nullptr || console == nullptr) return 0;

    if (!apu_port(offset)) {
        uint8_t low = recomp_io_read8(offset, cpu->open_bus);
        cpu->open_bus = low;
        uint8_t high = recomp_io_read8(uint16_t(offset + 1), low);
        cpu->open_bus = high;
        return uint16_t(high << 8 | low);
    }

    // Both bytes from one APU instant: a driver that answers on two ports
    // must not be seen half-way through its reply.
    uint8_t low = 0, high = 0;
    sound_guest_lock();
    recomp_sync_apu_for_port();
    if (console->apu) {
        low = console->apu->out_ports[offset & 3];
        high = console->apu->out_ports[(offset + 1) & 3];
    }
    sound_guest_unlock();
    low = recomp_filter_apu_port_read(offset, low);
    high = recomp_filter_apu_port_read(uint16_t(offset + 1), high);
    cpu->open_bus = high;
    return uint16_t(high << 8 | low);
}

void recomp_io_write8(uint16_t offset, uint8_t value) {
    Console* console = recomp_console();
    if (console == nullptr) return;
    // The beam, the H/V latch and a timer IRQ must be current before the
    // write lands.
    snes_run_to(console, guest_master());
    uint8_t kind = cart_kind(console);

    if (kind == kCartSa1 && sa1_window(offset)) {
        catch_up_coprocessors(console);
        cart_write(console->cart, 0x00, offset, value);
        return;
    }
    if (offset >= 0x2000 && offset <= 0x2007) {
        if (msu1_is_active()) msu1_write_register(offset, value);
        return;
    }
    if (kind == kCartSuperFx && offset >= 0x3000 && offset <= 0x32FF) {
        catch_up_coprocessors(console);
        cart_write(console->cart, 0x00, offset, value);
        return;
    }
    if (offset >= 0x2100 && offset <= 0x213F) {
        if (console->ppu) ppu_write_register(console->ppu, uint8_t(offset), value);
        return;
    }
    if (apu_port(offset)) {
        if (snes_mod_runtime_filter_apu_write_c(offset, value) != 0) return;
        recomp_write_apu_port(offset, value);
        return;
    }
    if (offset >= 0x2180 && offset <= 0x2183) {
        snes_write_bbus(console, uint8_t(offset), value);
        return;
    }
    if (offset == 0x4016 || (offset >= 0x4200 && offset <= 0x421F)) {
        if (offset == 0x420C) snes_set_last_hdmaen(value);
        if (offset == 0x420D) g_fastrom = value & 1;
        recomp_write_cpu_register(offset, value);
        return;
    }
    if (offset >= 0x4300 && offset <= 0x437F) {
        dma_write_register(console->dma, offset, value);
        // The S-DD1 keeps its own copy of the DMA registers, as it does
        // for the console bus's writes.
        if (kind == kCartSdd1 && console->cart) cart_dma_register_write(console->cart, offset, value);
        return;
    }
    if (kind == kCartSdd1 && offset >= 0x4800 && offset <= 0x4807) {
        catch_up_coprocessors(console);
        cart_write(console->cart, 0x00, offset, value);
        return;
    }
}

void recomp_io_write16(uint16_t offset, uint16_t value) {
    Console* console = recomp_console();
    if (console == nullptr) return;
    if (offset == 0x2118 && console->ppu) {
        // A whole VRAM word in one go, as translated block copies do it.
        Ppu* ppu = console->ppu;
        uint16_t a = ppu->vram_address & 0x7FFF;
        ppu->mem.vram[a] = value;
        ws_world_record_vram_write(a, value);
        ppu->vram_address = uint16_t(ppu->vram_address + ppu->vram_step);
        return;
    }
    if (apu_port(offset)) {
        // The data port first: the audio CPU polls the low port and must
        // find the data already there when it changes.
        recomp_io_write8(uint16_t(offset + 1), uint8_t(value >> 8));
        recomp_io_write8(offset, uint8_t(value));
        return;
    }
    recomp_io_write8(offset, uint8_t(value));
    recomp_io_write8(uint16_t(offset + 1), uint8_t(value >> 8));
}

const uint8_t* recomp_rom_pointer(uint32_t address) {
    address &= 0xFFFFFF;
    uint8_t bank = uint8_t(address >> 16);
    uint16_t offset = uint16_t(address);
    Console* console = recomp_console();
    const uint8_t* pointer = nullptr;
    Cartridge* cart = console ? console->cart : nullptr;
    if (cart && cart->kind == kCartCx4 && cart->cx4 && (bank & 0x40) == 0 && offset >= 0x6000 && offset < 0x8000)
        pointer = cx4_data_ram_pointer(cart->cx4, offset);
    if (pointer == nullptr && cart && bank != 0x7E && bank != 0x7F) pointer = cart_get_rom_pointer(cart, bank, offset);
    if (pointer != nullptr) return pointer;

    if (!g_offrails_reported && offrails_enabled()) {
        g_offrails_reported = true;
        CpuState* cpu = recomp_cpu();
        const char* name = recomp_stack_current_name();
        std::fprintf(stderr, "[off-rails-romptr] addr=$%06X PB=$%02X DB=$%02X S=$%04X func=%s interp=$%06X\n", address,
                     cpu ? cpu->PB : 0, cpu ? cpu->DB : 0, cpu ? cpu->S : 0, (name && name[0]) ? name : "<none>",
                     recomp_interp_pc());
    }
    if ((bank == 0x7E || bank == 0x7F) && console && console->wram)
        return console->wram + ((uint32_t(bank & 1) << 16) | offset);
    return kOpenBusPage;
}

void recomp_write_apu_port(uint16_t offset, uint8_t value) {
    recomp_apu_run_owed();
    // No write filters are registered in this build: every write goes on.
    Console* console = recomp_console();
    if (console == nullptr || console->apu == nullptr) return;
    Apu* apu = console->apu;
    int port = offset & 3;

    sound_guest_lock();
    bool queued = recomp_apu_queue_mode_on();
    if (!queued) {
        recomp_apu_touch_sync();
        snes_catch_up_apu(console);
    }
    apudiag_note_cpu_port_write(port, value);
    if (queued) {
        uint64_t stamp = recomp_apu_target_cycle();
        uint32_t waited = 0;
        while (!apu_queue_port_write(apu, port, value, stamp)) {
            if (waited >= kQueueWaitCycles) {
                if (!g_queue_stuck_reported) {
                    g_queue_stuck_reported = true;
                    std::fprintf(stderr, "[apu] port queue stayed full for %u APU cycles; writing $%04X at once\n",
                                 waited, offset);
                }
                apu_write_port_now(apu, port, value);
                break;
            }
            apu_run_one_cycle(apu);
            waited++;
        }
    } else {
        apu_write_port_now(apu, port, value);
    }
    sound_guest_unlock();
}

uint8_t recomp_read_cpu_register(uint16_t offset) {
    Console* console = recomp_console();
    return console ? snes_read_cpu_register(console, offset) : 0;
}

void recomp_write_cpu_register(uint16_t offset, uint8_t value) {
    Console* console = recomp_console();
    if (console) snes_write_cpu_register(console, offset, value);
}

int recomp_get_seat_count() { return input_seat_count(); }

double recomp_get_host_sample_rate() { return recomp_apu_host_rate(); }

int recomp_get_dsp_output_count() {
    Console* console = recomp_console();
    if (console == nullptr || console->apu == nullptr || console->apu->dsp == nullptr) return 0;
    sound_guest_lock();
    int count = int(sdsp_get_produced_count(console->apu->dsp));
    sound_guest_unlock();
    return count;
}

void recomp_set_dsp_output_count(int count) {
    Console* console = recomp_console();
    if (console == nullptr || console->apu == nullptr || console->apu->dsp == nullptr) return;
    sound_guest_lock();
    sdsp_set_produced_count(console->apu->dsp, uint32_t(count));
    sound_guest_unlock();
}

void recomp_set_lock_release_hook(void (*hook)()) { g_lock_release_hook = hook; }

void recomp_run_lock_release_hook() {
    // Hidden run-ahead frames run with the APU muted; their lock releases
    // must not wait for audio that is not being produced.
    if (g_lock_release_hook == nullptr || t_in_release_hook || recomp_apu_muted()) return;
    t_in_release_hook = 1;
    g_lock_release_hook();
    t_in_release_hook = 0;
}

void recomp_enable_guest_clock_apu() { recomp_apu_timing()->guest_clock = true; }

uint8_t recomp_fastrom_enabled() { return g_fastrom; }

void recomp_set_fastrom_enabled(uint8_t on) { g_fastrom = on & 1; }
