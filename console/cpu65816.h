// 65816 interpreter core: one instruction (or one interrupt entry) per call.
// The core owns no memory; every access goes through the owner's callbacks,
// so the main CPU (built by the interpreter bridge) and the SA-1 share it.
#pragma once

#include <cstddef>
#include <cstdint>

struct StateStream;

// Byte read; also used for every opcode and operand fetch. Addresses are
// 24-bit, bank in bits 16-23.
using CpuReadFn = uint8_t (*)(void* memory, uint32_t address);
using CpuWriteFn = void (*)(void* memory, uint32_t address, uint8_t value);
// 16-bit data access done by the owner in one go. Returning false makes the
// core fall back to two byte accesses.
using CpuReadWordFn = bool (*)(void* memory, uint32_t low_address, uint32_t high_address, uint16_t* out);
// high_first is 0 for stores and 1 for read-modify-write instructions, which
// write the high byte before the low byte.
using CpuWriteWordFn = bool (*)(void* memory, uint32_t low_address, uint32_t high_address, uint16_t value,
                                int high_first);
// Called after every read of a page marked kCpuPageNote.
using CpuNoteReadFn = void (*)(void* memory, uint32_t address, uint8_t value);

// A 4 KiB page of plain memory (RAM or ROM with no side effect on access)
// that the core reads or writes itself, ahead of the owner's callbacks. The
// owner must leave every address that its word callbacks take out of the
// pages.
struct CpuPage {
    uint8_t* data;     // the page's first byte
    uint8_t flags;  // kCpuPageRead / kCpuPageWrite / kCpuPageNote; 0: the callbacks take the page
    uint8_t speed;  // master clocks of one access
};
constexpr uint8_t kCpuPageRead = 1;
constexpr uint8_t kCpuPageWrite = 2;
constexpr uint8_t kCpuPageNote = 4;
constexpr uint32_t kCpuPageCount = 4096;

struct Cpu65816 {
    void* memory;
    CpuReadFn read;
    CpuWriteFn write;
    CpuReadWordFn read_word;    // optional
    CpuWriteWordFn write_word;  // optional

    // Register state block: 28 bytes from `acc` to `brk_report`, saved as is.
    uint16_t acc;
    uint16_t index_x;
    uint16_t index_y;
    uint16_t stack;
    uint16_t pc;
    uint16_t direct_page;
    uint8_t program_bank;
    uint8_t data_bank;
    uint8_t carry;
    uint8_t zero;
    uint8_t overflow;
    uint8_t negative;
    uint8_t irq_disable;
    uint8_t decimal;
    uint8_t index8;  // X flag: 1 = 8-bit index registers
    uint8_t acc8;    // M flag: 1 = 8-bit accumulator and memory
    uint8_t emulation;
    uint8_t irq_pending;
    uint8_t nmi_pending;
    uint8_t waiting;
    uint8_t stopped;
    uint8_t brk_report;

    uint8_t step_cycles;  // cycles of the step in progress; not saved

    // Not saved either: the last opcode fetched, and 1 once the step in
    // progress fetched it (a stopped or waiting core fetches nothing).
    uint8_t opcode;
    uint8_t fetched;

    // Optional page table (kCpuPageCount pages by address >> 12; a null one
    // is replaced by the core's own empty table on the next step). With it,
    // every access through a page stores its byte in *page_open_bus and its
    // address in *page_bus_address (both required then) and is counted
    // below; the owner reads and clears the counters (before page_accesses
    // could wrap: the core adds it and page_master as one word).
    const CpuPage* pages;
    uint32_t page_accesses;
    uint32_t page_master;  // the pages' speeds, summed
    uint32_t page_writes;
    uint8_t* page_open_bus;
    uint32_t* page_bus_address;
    CpuNoteReadFn note_read;  // required when a page is marked kCpuPageNote
};

constexpr size_t kCpuStateBlockSize = 28;
static_assert(offsetof(Cpu65816, brk_report) - offsetof(Cpu65816, acc) == kCpuStateBlockSize - 1,
              "the register block must be contiguous");

// The console's register record. Nothing executes on it; the console resets
// and saves it. 24 bytes, also its state block.
struct CpuShell {
    uint16_t acc;
    uint16_t index_x;
    uint16_t index_y;
    uint16_t stack;
    uint16_t pc;
    uint16_t direct_page;
    uint8_t program_bank;
    uint8_t data_bank;
    uint8_t carry;
    uint8_t zero;
    uint8_t overflow;
    uint8_t negative;
    uint8_t irq_disable;
    uint8_t decimal;
    uint8_t index8;
    uint8_t acc8;
    uint8_t emulation;
    uint8_t spare;  // always 0
};

constexpr size_t kCpuShellSize = 24;
static_assert(sizeof(CpuShell) == kCpuShellSize, "CpuShell is a 24-byte record");

// Allocates a record with every register 0, no word callbacks and the BRK
// report on. Does not reset. Null when the allocation fails.
Cpu65816* cpu_create(void* memory, CpuReadFn read, CpuWriteFn write);
// Frees a record made by cpu_create; null is ignored.
void cpu_destroy(Cpu65816* cpu);

// Power-on state; PC from the reset vector at $00:FFFC (two byte reads).
void cpu_reset(Cpu65816* cpu);

// Runs one step and returns its cost in CPU cycles (never 0): an NMI or IRQ
// entry when one is requested (the core clears the request it takes), else
// one instruction. A step while stopped, or waiting with no request, costs 1.
// NMI and IRQ vector through $00:FFEA and $00:FFEE in both modes; interrupt,
// BRK and COP frames hold PB only in native mode, and RTI pulls it only there.
uint32_t cpu_run_opcode(Cpu65816* cpu);

// Saves or loads the 28-byte register block.
void cpu_serialize(Cpu65816* cpu, StateStream* stream);

void cpu_set_brk_report(Cpu65816* cpu, bool on);

// A game's own CPU rule, set once by its module: PEA with this operand
// clears Y before it pushes. Process-wide; off until a game sets it.
void cpu_set_pea_clears_y(bool enabled, uint16_t operand);

// Process-wide counters shared by every core instance.
uint64_t cpu_get_instruction_count();
uint64_t cpu_get_cycle_count();
// 24-bit address (PB << 16 | PC) of the last opcode fetched.
uint32_t cpu_get_last_opcode_address();

// Monotonic time in nanoseconds; 0 when no monotonic clock is available.
uint64_t cpu_monotonic_ns();

// Null when the allocation fails. cpu_shell_destroy accepts null.
CpuShell* cpu_shell_create();
void cpu_shell_destroy(CpuShell* shell);
// S = $0100, I = X = M = E = 1, everything else 0; the spare byte is kept.
void cpu_shell_reset(CpuShell* shell);
void cpu_serialize_shell(CpuShell* shell, StateStream* stream);
