// Interpreter core throughput over small guest loops.
//
// The guest runs from a 32 KiB LoROM image with 128 KiB of work RAM behind
// the usual bank decode, served the way the interpreter bridge serves plain
// memory: the core's page table first, the callbacks for the rest. Master
// clocks are estimated the way the bridge counts them: 8 per bus access
// (slow ROM and WRAM) and 6 per internal cycle. Reported: instructions per
// second ("insn/s") and master clocks per second ("master/s").

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "console/cpu65816.h"

namespace {

struct BenchBus {
    uint8_t wram[0x20000];
    uint8_t rom[0x8000];
    uint64_t accesses;
    CpuPage pages[kCpuPageCount];
    uint8_t open_bus;
    uint32_t bus_address;
};

inline uint8_t* bench_map(BenchBus* bus, uint32_t address) {
    uint32_t bank = address >> 16;
    uint32_t offset = address & 0xFFFF;
    if (offset >= 0x8000) return &bus->rom[offset & 0x7FFF];
    if ((bank & 0xFE) == 0x7E) return &bus->wram[((bank & 1) << 16) | offset];
    if ((bank & 0x40) == 0 && offset < 0x2000) return &bus->wram[offset];
    return nullptr;
}

uint8_t bench_read(void* context, uint32_t address) {
    BenchBus* bus = static_cast<BenchBus*>(context);
    bus->accesses++;
    uint8_t* p = bench_map(bus, address);
    return p ? *p : 0;
}

void bench_write(void* context, uint32_t address, uint8_t value) {
    BenchBus* bus = static_cast<BenchBus*>(context);
    bus->accesses++;
    uint8_t* p = bench_map(bus, address);
    if (p && (address & 0xFFFF) < 0x8000) *p = value;
}

// The same decode as bench_map, a 4 KiB page at a time: ROM read-only,
// WRAM read and write, the rest left to the callbacks.
void bench_build_pages(BenchBus* bus) {
    for (uint32_t index = 0; index < kCpuPageCount; ++index) {
        CpuPage& page = bus->pages[index];
        page = {};
        uint32_t address = index << 12;
        uint8_t* at = bench_map(bus, address);
        if (at == nullptr) continue;
        page.data = at;
        page.flags = (address & 0xFFFF) >= 0x8000 ? kCpuPageRead : kCpuPageRead | kCpuPageWrite;
        page.speed = 8;
    }
}

// Each program starts at $00:8000 in native mode and loops forever.
void run_program(benchmark::State& state, std::initializer_list<uint8_t> code) {
    static BenchBus bus;
    std::memset(&bus, 0, sizeof bus);
    std::memcpy(bus.rom, code.begin(), code.size());
    bus.rom[0x7FFC] = 0x00;
    bus.rom[0x7FFD] = 0x80;
    Cpu65816* cpu = cpu_create(&bus, bench_read, bench_write);
    if (cpu == nullptr) {
        state.SkipWithError("no core");
        return;
    }
    bench_build_pages(&bus);
    cpu->pages = bus.pages;
    cpu->page_open_bus = &bus.open_bus;
    cpu->page_bus_address = &bus.bus_address;
    cpu_reset(cpu);
    cpu->emulation = 0;
    cpu->stack = 0x1FFF;

    constexpr int kStepsPerIteration = 1 << 20;
    uint64_t instructions = 0;
    uint64_t cycles = 0;
    uint64_t accesses_before = bus.accesses;
    cpu->page_accesses = 0;
    uint64_t page_accesses = 0;
    for (auto _ : state) {
        for (int i = 0; i < kStepsPerIteration; i++) cycles += cpu_run_opcode(cpu);
        instructions += kStepsPerIteration;
        page_accesses += cpu->page_accesses;
        cpu->page_accesses = 0;
        cpu->page_master = 0;
        cpu->page_writes = 0;
    }
    uint64_t accesses = bus.accesses - accesses_before + page_accesses;
    uint64_t master = accesses * 8 + (cycles > accesses ? (cycles - accesses) * 6 : 0);
    state.counters["insn/s"] = benchmark::Counter(static_cast<double>(instructions), benchmark::Counter::kIsRate);
    state.counters["master/s"] = benchmark::Counter(static_cast<double>(master), benchmark::Counter::kIsRate);
    state.counters["cycles/insn"] = static_cast<double>(cycles) / static_cast<double>(instructions ? instructions : 1);
    cpu_destroy(cpu);
}

void BM_RegisterArithmetic(benchmark::State& state) {
    run_program(state, {
                           0xE2, 0x30,  // SEP #$30
                           0xE8,        // loop: INX
                           0xC8,        // INY
                           0x8A,        // TXA
                           0x18,        // CLC
                           0x69, 0x03,  // ADC #$03
                           0x49, 0x55,  // EOR #$55
                           0x0A,        // ASL A
                           0x29, 0x7F,  // AND #$7F
                           0xA8,        // TAY
                           0x80, 0xF2,  // BRA loop
                       });
}

void BM_WramLoadsAndStores(benchmark::State& state) {
    run_program(state, {
                           0xE2, 0x20,              // SEP #$20
                           0xC2, 0x10,              // REP #$10
                           0xA2, 0x00, 0x00,        // LDX #$0000
                           0xA5, 0x10,              // loop: LDA $10
                           0x9D, 0x00, 0x02,        // STA $0200,X
                           0xBF, 0x00, 0x10, 0x7E,  // LDA $7E1000,X
                           0x85, 0x12,              // STA $12
                           0xE6, 0x10,              // INC $10
                           0xE8,                    // INX
                           0x8A,                    // TXA (low byte)
                           0x29, 0x0F,              // AND #$0F
                           0xAA,                    // TAX
                           0x80, 0xEC,              // BRA loop
                       });
}

void BM_Branches(benchmark::State& state) {
    run_program(state, {
                           0xE2, 0x30,  // SEP #$30
                           0xE8,        // loop: INX
                           0xE0, 0x80,  // CPX #$80
                           0x90, 0x02,  // BCC +2
                           0xA2, 0x00,  // LDX #$00
                           0x8A,        // TXA
                           0x29, 0x01,  // AND #$01
                           0xF0, 0x01,  // BEQ +1
                           0xEA,        // NOP
                           0x30, 0x00,  // BMI +0 (not taken)
                           0xD0, 0xEF,  // BNE loop (odd X)
                           0x80, 0xED,  // BRA loop
                       });
}

void BM_Arithmetic16(benchmark::State& state) {
    run_program(state, {
                           0xC2, 0x30,        // REP #$30
                           0xA2, 0x00, 0x00,  // LDX #$0000
                           0xA5, 0x10,        // loop: LDA $10
                           0x18,              // CLC
                           0x69, 0x34, 0x12,  // ADC #$1234
                           0x85, 0x10,        // STA $10
                           0x38,              // SEC
                           0xF5, 0x20,        // SBC $20,X
                           0x95, 0x20,        // STA $20,X
                           0xE8,              // INX
                           0xE8,              // INX
                           0xE0, 0x40, 0x00,  // CPX #$0040
                           0xD0, 0xEC,        // BNE loop
                           0xA2, 0x00, 0x00,  // LDX #$0000
                           0x80, 0xE7,        // BRA loop
                       });
}

void BM_Decimal(benchmark::State& state) {
    run_program(state, {
                           0xF8,              // SED
                           0xE2, 0x20,        // SEP #$20
                           0x18,              // loop: CLC
                           0x69, 0x01,        // ADC #$01 (8-bit BCD)
                           0x38,              // SEC
                           0xE9, 0x07,        // SBC #$07
                           0xC2, 0x20,        // REP #$20
                           0x18,              // CLC
                           0x69, 0x99, 0x09,  // ADC #$0999 (16-bit BCD)
                           0xE2, 0x20,        // SEP #$20
                           0x80, 0xF0,        // BRA loop
                       });
}

// Ten different one-byte instructions in a row: mostly the cost of telling
// opcodes apart.
void BM_ImpliedMix(benchmark::State& state) {
    run_program(state, {
                           0xE2, 0x30,  // SEP #$30
                           0xE8,        // loop: INX
                           0xC8,        // INY
                           0xCA,        // DEX
                           0x88,        // DEY
                           0x18,        // CLC
                           0x38,        // SEC
                           0xB8,        // CLV
                           0xAA,        // TAX
                           0xA8,        // TAY
                           0x80, 0xF5,  // BRA loop
                       });
}

BENCHMARK(BM_RegisterArithmetic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WramLoadsAndStores)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Branches)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Arithmetic16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decimal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImpliedMix)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
