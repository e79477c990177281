// One second of console sound: the SPC700 running a busy driver loop, the
// S-DSP with all eight voices keyed (BRR, gaussian interpolation, ADSR,
// noise on one voice, echo with FIR and feedback) and the resampler to
// 48 kHz, for 60 frames of 17088 APU cycles. "x_realtime" is how many times
// faster than real time that second of sound is made.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "console/snes.h"
#include "runtime/apu_timing.h"
#include "runtime/entry.h"
#include "sound/apu.h"
#include "sound/dsp.h"
#include "sound/spc700.h"

namespace {

// A driver-like loop: read the timer, bump voice 0's pitch through the
// register window, spin a counter, repeat.
const uint8_t kLoop[] = {
    0xE4, 0xFD,        // $0200 MOV A,$FD
    0x8F, 0x02, 0xF2,  // MOV $F2,#$02
    0xE4, 0xF3,        // MOV A,$F3
    0xBC,              // INC A
    0xC4, 0xF3,        // MOV $F3,A
    0xCD, 0x10,        // MOV X,#$10
    0x1D,              // DEC X
    0xD0, 0xFD,        // BNE -3
    0x5F, 0x00, 0x02,  // JMP $0200
};

Apu* setup() {
    Console* console = SnesInit(nullptr, 0);
    Apu* apu = console->apu;
    apu_reset(apu);
    uint8_t* ram = apu->ram;
    std::memcpy(ram + 0x0200, kLoop, sizeof(kLoop));
    // Directory at $0300: source 0 at $0400, looping. A 4-block BRR ramp
    // using all four filters.
    ram[0x0300] = 0x00;
    ram[0x0301] = 0x04;
    ram[0x0302] = 0x00;
    ram[0x0303] = 0x04;
    for (int b = 0; b < 4; ++b) {
        uint8_t* block = ram + 0x0400 + 9 * b;
        block[0] = static_cast<uint8_t>(0x80 | (b << 2) | (b == 3 ? 3 : 0));
        for (int k = 1; k < 9; ++k) block[k] = static_cast<uint8_t>(0x17 * (k + b));
    }
    SDsp* dsp = apu->dsp;
    auto reg = [&](uint8_t r, uint8_t v) { sdsp_write_register(dsp, r, v); };
    reg(0x6C, 0x00);  // running, echo writes on
    reg(0x0C, 0x60);
    reg(0x1C, 0x60);
    reg(0x2C, 0x30);
    reg(0x3C, 0x30);
    reg(0x0D, 0x40);
    reg(0x5D, 0x03);
    reg(0x6D, 0x80);
    reg(0x7D, 0x02);
    const int8_t fir[8] = {0x7F, 0, 0, 0, 0, 0, 0, 0};
    for (int k = 0; k < 8; ++k) reg(static_cast<uint8_t>(k * 16 + 15), static_cast<uint8_t>(fir[k]));
    for (int v = 0; v < 8; ++v) {
        uint8_t base = static_cast<uint8_t>(v * 16);
        reg(base + 0, 0x30);
        reg(base + 1, 0x30);
        reg(base + 2, static_cast<uint8_t>(0x40 * v));
        reg(base + 3, static_cast<uint8_t>(0x08 + v));
        reg(base + 4, 0x00);
        reg(base + 5, 0x8F);
        reg(base + 6, 0xE0);
    }
    reg(0x3D, 0x80);  // noise on voice 7
    reg(0x4D, 0xFF);  // every voice into the echo
    reg(0x2D, 0x04);  // pitch modulation on voice 2
    reg(0x4C, 0xFF);
    apu->ipl_visible = 0;
    apu->spc->pc = 0x0200;
    recomp_set_host_sample_rate(48000);
    return apu;
}

void BM_OneSecondOfSound(benchmark::State& state) {
    Apu* apu = setup();
    const int block = (48000 * 534 + 16020) / 32040;
    std::vector<int16_t> out(static_cast<size_t>(block) * 2);
    for (auto _ : state) {
        for (int frame = 0; frame < 60; ++frame) {
            apu_run_cycles(apu, 17088);
            recomp_render_audio(out.data(), block, 2);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
    state.counters["apu_cycles/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * 60 * 17088,
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OneSecondOfSound)->Unit(benchmark::kMillisecond);

// The S-DSP alone: 32040 samples.
void BM_DspOneSecond(benchmark::State& state) {
    Apu* apu = setup();
    for (auto _ : state) {
        for (int k = 0; k < 32040; ++k) sdsp_tick(apu->dsp);
        sdsp_consume_samples(apu->dsp, sdsp_samples_available(apu->dsp));
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DspOneSecond)->Unit(benchmark::kMillisecond);

// The S-DSP with every voice keyed off and released to silence while its
// pitch and BRR keep running (a driver between notes), echo still on.
void BM_DspReleasedOneSecond(benchmark::State& state) {
    Apu* apu = setup();
    for (int k = 0; k < 64; ++k) sdsp_tick(apu->dsp);
    sdsp_write_register(apu->dsp, 0x5C, 0xFF);
    for (int k = 0; k < 1024; ++k) sdsp_tick(apu->dsp);
    sdsp_consume_samples(apu->dsp, sdsp_samples_available(apu->dsp));
    for (auto _ : state) {
        for (int k = 0; k < 32040; ++k) sdsp_tick(apu->dsp);
        sdsp_consume_samples(apu->dsp, sdsp_samples_available(apu->dsp));
    }
    state.counters["x_realtime"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DspReleasedOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
