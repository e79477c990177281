// The sound half of the console: 64 KiB of APU RAM shared by the SPC700 and
// the S-DSP, the SPC700's I/O registers at $F0-$FF (three timers, the four
// ports each way, the S-DSP register window), and a queue of time-stamped
// port writes from the S-CPU. The S-CPU side brings the APU forward in
// bursts; inside, time is counted in APU cycles (the SPC700 clock). The
// S-DSP makes one stereo sample every 32 APU cycles; a console frame is
// worth 17088 APU cycles.
#pragma once

#include <cstdint>

struct StateStream;
struct Spc700;
struct SDsp;

constexpr int kApuQueueCapacity = 1024;
constexpr uint32_t kApuCyclesPerFrame = 17088;

struct ApuTimer {
    uint8_t divider;  // APU cycles until the next stage-2 tick
    uint8_t counter;  // stage-2 count
    uint8_t target;   // $FA-$FC; 0 means 256
    uint8_t output;   // 4-bit count read at $FD-$FF
    uint8_t enable;
};

struct ApuQueueEntry {
    uint64_t apply_cycle;
    uint8_t port;
    uint8_t value;
    uint8_t reserved[6];
};

struct Apu {
    Spc700* spc;  // owned
    SDsp* dsp;    // owned, bound to ram
    uint8_t ram[65536];
    uint8_t ipl_visible;  // 1: reads of $FFC0-$FFFF return the IPL ROM
    uint8_t dsp_address;  // $F2
    uint8_t reserved0[2];
    uint32_t cycle_phase;  // low 5 bits time the S-DSP
    uint8_t in_ports[4];   // written by the S-CPU, read by the SPC700
    uint8_t aux[2];        // $F8, $F9
    uint8_t out_ports[4];  // written by the SPC700, read by the S-CPU
    ApuTimer timers[3];
    uint8_t spc_cycles_left;  // cycles before the SPC700 starts its next instruction
    uint8_t reserved1[6];
    ApuQueueEntry queue[kApuQueueCapacity];
    uint32_t queue_read;   // free-running; slot = index % 1024
    uint32_t queue_write;
    uint64_t apu_cycle;  // APU cycles run since reset
    uint64_t anchor_guest;
    uint64_t anchor_apu;
    uint64_t last_guest;  // time stamp of the latest queued write
    uint64_t last_apply;  // apply cycle of the latest queued write
    uint8_t anchored;
    // The timers have counted every cycle before this one. A run brings
    // them forward only when the SPC700 touches a timer register and when
    // it returns, so outside a run this equals apu_cycle. Not saved.
    uint64_t timer_cycle;
};

// The queue and its timeline, as kept in the host-state trailer of
// in-memory snapshots.
struct ApuFifoState {
    ApuQueueEntry queue[kApuQueueCapacity];
    uint32_t queue_read;
    uint32_t queue_write;
    uint64_t apu_cycle;
    uint64_t anchor_guest;
    uint64_t anchor_apu;
    uint64_t last_guest;
    uint64_t last_apply;
    uint8_t anchored;
};

// Size of the APU state block moved by apu_serialize.
constexpr uint32_t kApuStateBlockSize = 99255;

// A zeroed Apu with its SPC700 and S-DSP; not reset. Null on allocation failure.
Apu* apu_create();
void apu_destroy(Apu* apu);
void apu_reset(Apu* apu);

uint8_t apu_bus_read(Apu* apu, uint16_t address);
void apu_bus_write(Apu* apu, uint16_t address, uint8_t value);

// The first cycle whose read of timer n's count ($FD + n) sees it step on
// from what it holds at timer_cycle; ~0 while the timer is stopped.
uint64_t apu_timer_count_seen_at(const Apu* apu, int n);

void apu_run_one_cycle(Apu* apu);
void apu_run_cycles(Apu* apu, int n);

// Queues an S-CPU write to port (port & 3) stamped with a guest time in APU
// cycles. False (nothing changed) when the queue is full.
bool apu_queue_port_write(Apu* apu, int port, uint8_t value, uint64_t time);
void apu_write_port_now(Apu* apu, int port, uint8_t value);
// Runs the APU to the cycle the time stamp maps to and until every queued
// write due by then is delivered, spending at most budget cycles. False when
// the budget ran out first.
bool apu_catch_up(Apu* apu, uint64_t time, uint32_t budget);
// The APU cycle apu_catch_up runs to for the time stamp; false when it runs
// nothing for it (the stamp lies before the queue's anchor).
bool apu_catch_up_target(const Apu* apu, uint64_t time, uint64_t* target);

void apu_serialize(Apu* apu, StateStream* stream);

void apu_get_fifo_state(Apu* apu, ApuFifoState* out);
void apu_set_fifo_state(Apu* apu, const ApuFifoState* in);

// The 64-byte IPL boot ROM mapped at $FFC0-$FFFF.
extern const uint8_t kApuIplRom[64];
