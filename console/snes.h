// The console object: work RAM, the A-bus and B-bus memory map, the CPU-side
// registers ($4016/$4017, $42xx), the beam position and master clock, the
// H/V timer IRQ, the multiply/divide unit and the WRAM data port. It owns the
// CPU register shell, the APU, the PPU, the DMA unit and the cartridge.
//
// Time is counted in master clocks: 1364 per line, 262 lines, 357368 per
// frame. The bus itself adds no time; the owner of the CPU moves the console
// forward with snes_step_cycles or snes_run_to.
#pragma once

#include <cstddef>
#include <cstdint>

struct StateStream;
struct CpuShell;
struct Apu;
struct Ppu;
struct DmaUnit;
struct Cartridge;

constexpr uint32_t kSnesWramSize = 131072;
constexpr uint32_t kSnesWramMask = kSnesWramSize - 1;
constexpr uint32_t kSnesClocksPerLine = 1364;
constexpr uint32_t kSnesLinesPerFrame = 262;
constexpr uint32_t kSnesClocksPerFrame = kSnesClocksPerLine * kSnesLinesPerFrame;  // 357368
constexpr uint32_t kSnesStateVersion = 10;

// Timing block: saved as one 96-byte little-endian image.
struct SnesTiming {
    uint16_t h;  // dot position in master clocks (0-1363)
    uint16_t v;  // line (0-261)
    uint8_t unused_4[4];
    double apu_budget;  // APU cycles owed to the APU
    uint8_t hirq_enable;  // $4200 bit 4
    uint8_t virq_enable;  // $4200 bit 5
    uint8_t nmi_enable;   // $4200 bit 7
    uint8_t unused_19;
    uint16_t htime;  // 9 bits
    uint16_t vtime;  // 9 bits
    uint8_t nmi_read_flag;  // set by the frame runner while it delivers an NMI
    uint8_t irq_flag;       // TIMEUP bit 7
    uint8_t unused_26[2];
    // Diagnostics: kept up to date and saved; nothing depends on them.
    uint32_t irqs_fired;
    uint32_t frames_irq_missed;  // frames that ended with an IRQ enable set and none fired
    uint16_t missed_vtime;       // VTIME at the last such frame end
    uint8_t irq_fired_this_frame;
    uint8_t unused_39;
    uint32_t points_behind;       // IRQ points found already behind the beam
    uint32_t last_point_behind;   // dot | line << 16
    uint16_t last_point_line;
    uint16_t last_point_distance;  // master clocks behind the beam
    uint32_t late_vtime_writes;    // $4209 writes setting VTIME above the current visible line
    uint16_t late_vtime_value;
    uint16_t late_vtime_line;
    uint8_t unused_60[20];
    uint8_t in_vblank;  // v > 224
    uint8_t hdma_disabled;
    uint8_t auto_joypad_enable;  // $4200 bit 0
    uint8_t unused_83;
    uint16_t auto_joypad_busy;  // master clocks left of the automatic read
    uint8_t wrio_bit7;
    uint8_t wrmpya;
    uint16_t rdmpy;  // product or remainder
    uint16_t wrdiv;  // dividend
    uint16_t rddiv;  // quotient
    uint8_t unused_94[2];
};
static_assert(sizeof(SnesTiming) == 96, "the timing block is a 96-byte image");
static_assert(offsetof(SnesTiming, apu_budget) == 8 && offsetof(SnesTiming, htime) == 20 &&
                  offsetof(SnesTiming, irqs_fired) == 28 && offsetof(SnesTiming, points_behind) == 40 &&
                  offsetof(SnesTiming, late_vtime_writes) == 52 && offsetof(SnesTiming, in_vblank) == 80 &&
                  offsetof(SnesTiming, auto_joypad_busy) == 84 && offsetof(SnesTiming, rdmpy) == 88,
              "timing block offsets");

struct Console {
    CpuShell* cpu_shell;
    Apu* apu;
    Ppu* ppu;
    DmaUnit* dma;
    Cartridge* cart;
    uint16_t pad1;  // 12-bit live button words of ports 1 and 2
    uint16_t pad2;
    uint8_t strobe;  // last bit 0 written to $4016
    uint8_t serial_count1;
    uint8_t serial_count2;
    uint16_t latched_pad1;
    uint16_t latched_pad2;
    uint32_t wram_port_address;  // 17-bit address of the $2180 data port
    uint8_t* wram;               // 131072 bytes, owned by the creator
    uint8_t vblank_flag;  // set when line 224 ends; cleared at frame end and by $4210
    uint64_t master_clock;  // master clocks since creation; not reset by a console reset
    SnesTiming timing;
};

// Upward calls of the bus, installed by the runtime. Every slot is optional.
struct SnesHostHooks {
    // Guest lock around APU-facing accesses (the audio thread reads APU output).
    void (*guest_lock)();
    void (*guest_unlock)();
    // Brings the APU up to the current guest time before a port read.
    void (*sync_apu_for_port)();
    // Read filter of the APU output ports; gets the address $2140-$217F.
    uint8_t (*filter_apu_port_read)(uint16_t address, uint8_t value);
    // Port statistics of an S-CPU read (port 0-3, value).
    void (*note_apu_port_read)(int port, uint8_t value);
    // The S-CPU's write to an APU port ($2140-$217F). Without it the value
    // goes straight into the APU's input port.
    void (*write_apu_port)(uint16_t address, uint8_t value);
    // 1 while the interpreter runs guest code, 0 while a translated routine
    // runs. Without it the interpreter is taken to be running.
    int (*interpreter_active)();
    // Marks an APU catch-up run in the APU statistics: 1 before, 0 after.
    void (*apu_catch_up_mark)(int on);
    // MSU-1 registers at $2000-$2007 of the system banks. Return false to
    // leave the access to the cartridge.
    bool (*msu_read)(uint16_t offset, uint8_t* value);
    bool (*msu_write)(uint16_t offset, uint8_t value);
};

using SnesWriteHook = void (*)(uint32_t wram_index, uint8_t value, const char* label);
using SnesDmaHook = void (*)(Console* console, uint64_t master_clocks);

// Allocates a zeroed console over the caller's 128 KiB WRAM buffer and its
// components. Does not reset. Null when an allocation fails.
Console* snes_create(uint8_t* wram);
// Frees the console and its components (not the WRAM buffer); null is ignored.
void snes_destroy(Console* console);

void snes_reset(Console* console, bool hard);

uint8_t snes_read(Console* console, uint32_t address);
void snes_write(Console* console, uint32_t address, uint8_t value);
uint8_t snes_read_bbus(Console* console, uint8_t reg);
void snes_write_bbus(Console* console, uint8_t reg, uint8_t value);
uint8_t snes_read_cpu_register(Console* console, uint16_t address);
void snes_write_cpu_register(Console* console, uint16_t address, uint8_t value);

// Runs the line stepper for n master clocks and adds what it ran to the
// master clock. Stops early (returns fewer) when a timer IRQ fires.
uint32_t snes_step_cycles(Console* console, uint32_t n);
// Brings the console to an absolute master-clock count.
void snes_run_to(Console* console, uint64_t target);
uint32_t snes_cycles_to_irq(const Console* console);
// The S-CPU's IRQ input: the H/V timer flag or the board coprocessor's line.
bool snes_irq_asserted(const Console* console);
// The master clock below which snes_run_to only moves the beam on inside
// the current piece of the line: no line end, no dot 1024, no timer IRQ
// point and no auto-joypad start on the way. Advances that stay below it may
// be taken together in one later call with the same result, as long as
// nothing reads or writes the console in between.
uint64_t snes_quiet_until(const Console* console);
uint32_t snes_cycles_to_line(const Console* console, uint32_t line);
void snes_catch_up_apu(Console* console);
// The whole APU cycles the budget holds, taken out of it: what
// snes_catch_up_apu runs, without running them.
int snes_take_apu_budget(Console* console);

void snes_serialize(Console* console, StateStream* stream);
uint32_t snes_get_state_version();
void snes_set_state_version(uint32_t version);

void snes_set_hdma_enabled(Console* console, bool on);
void snes_set_irq_checks(bool on);
void snes_set_dma_hook(SnesDmaHook hook);
void snes_set_write_hook(SnesWriteHook hook);
// Copies the table; null removes every hook.
void snes_set_host_hooks(const SnesHostHooks* hooks);

// The last value written to $420C, process-wide (kept in snapshots).
uint8_t snes_get_last_hdmaen();
void snes_set_last_hdmaen(uint8_t value);
