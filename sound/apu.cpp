#include "sound/apu.h"

#include <cstdlib>
#include <cstring>

#include "console/state_stream.h"
#include "sound/dsp.h"
#include "sound/sound_hooks.h"
#include "sound/spc700.h"

// The S-SMP boot ROM: clears page 0, signals $BBAA on ports 0-1, then runs
// the block upload protocol driven from the S-CPU over the ports.
const uint8_t kApuIplRom[64] = {
    0xCD, 0xEF, 0xBD, 0xE8, 0x00, 0xC6, 0x1D, 0xD0, 0xFC, 0x8F, 0xAA, 0xF4, 0x8F, 0xBB, 0xF5, 0x78,
    0xCC, 0xF4, 0xD0, 0xFB, 0x2F, 0x19, 0xEB, 0xF4, 0xD0, 0xFC, 0x7E, 0xF4, 0xD0, 0x0B, 0xE4, 0xF5,
    0xCB, 0xF4, 0xD7, 0x00, 0xFC, 0xD0, 0xF3, 0xAB, 0x01, 0x10, 0xEF, 0x7E, 0xF4, 0x10, 0xEB, 0xBA,
    0xF6, 0xDA, 0x00, 0xBA, 0xF4, 0xC4, 0xF4, 0xDD, 0x5D, 0xD0, 0xDB, 0x1F, 0x00, 0x00, 0xC0, 0xFF,
};

namespace {

constexpr uint64_t kNever = ~uint64_t{0};

// k cycles of one timer at once: what k passes of the per-cycle step in
// apu_run_one_cycle do (a stage-2 tick on every cycle that starts with the
// divider at 0, which then reloads; each tick counts toward the target, and
// a count reaching it restarts at 0 and bumps the 4-bit output).
template <uint32_t kReload>
inline void timer_advance(ApuTimer& t, uint64_t k) {
    uint32_t d = t.divider;
    if (k <= d) {
        t.divider = static_cast<uint8_t>(d - k);
        return;
    }
    uint64_t ticks = (k - 1 - d) / kReload + 1;
    uint64_t last = d + kReload * (ticks - 1);
    t.divider = static_cast<uint8_t>(kReload - 1 - (k - 1 - last));
    if (!t.enable) return;
    // Ticks until the count meets the target: the count is 8 bits, so one
    // above the target goes round through 0 (a target of 0 means 256).
    uint32_t first = static_cast<uint8_t>(t.target - t.counter);
    if (first == 0) first = 256;
    if (ticks < first) {
        t.counter = static_cast<uint8_t>(t.counter + ticks);
        return;
    }
    uint64_t rest = ticks - first;
    uint32_t period = t.target ? t.target : 256;
    t.counter = static_cast<uint8_t>(rest % period);
    t.output = static_cast<uint8_t>((t.output + 1 + rest / period) & 15);
}

// Brings the timers up to the cycle the APU is at.
inline void timers_sync(Apu* apu) {
    if (apu->apu_cycle <= apu->timer_cycle) return;
    uint64_t k = apu->apu_cycle - apu->timer_cycle;
    apu->timer_cycle = apu->apu_cycle;
    timer_advance<128>(apu->timers[0], k);
    timer_advance<128>(apu->timers[1], k);
    timer_advance<16>(apu->timers[2], k);
}

inline void deliver_due(Apu* apu) {
    while (apu->queue_write != apu->queue_read) {
        ApuQueueEntry& e = apu->queue[apu->queue_read % kApuQueueCapacity];
        if (e.apply_cycle > apu->apu_cycle) break;
        apu->in_ports[e.port & 3] = e.value;
        sound_note_port_delivered(e.port & 3, e.value);
        apu->queue_read++;
    }
}

inline uint64_t next_due(const Apu* apu) {
    if (apu->queue_write == apu->queue_read) return kNever;
    return apu->queue[apu->queue_read % kApuQueueCapacity].apply_cycle;
}

}  // namespace

Apu* apu_create() {
    Apu* apu = static_cast<Apu*>(std::calloc(1, sizeof(Apu)));
    if (!apu) return nullptr;
    apu->spc = spc700_create(apu);
    apu->dsp = sdsp_create(apu->ram);
    if (!apu->spc || !apu->dsp) {
        apu_destroy(apu);
        return nullptr;
    }
    return apu;
}

void apu_destroy(Apu* apu) {
    if (!apu) return;
    spc700_destroy(apu->spc);
    sdsp_destroy(apu->dsp);
    std::free(apu);
}

void apu_reset(Apu* apu) {
    apu->ipl_visible = 1;
    std::memset(apu->ram, 0, sizeof(apu->ram));
    apu->dsp_address = 0;
    apu->cycle_phase = 0;
    std::memset(apu->in_ports, 0, sizeof(apu->in_ports));
    std::memset(apu->aux, 0, sizeof(apu->aux));
    std::memset(apu->out_ports, 0, sizeof(apu->out_ports));
    std::memset(apu->timers, 0, sizeof(apu->timers));
    std::memset(apu->reserved1, 0, sizeof(apu->reserved1));
    apu->spc_cycles_left = 7;
    // The whole queue timeline goes: a stale last_guest or last_apply would
    // hold every write after the reset back to the old timeline and break
    // the boot handshake.
    std::memset(apu->queue, 0, sizeof(apu->queue));
    apu->queue_read = 0;
    apu->queue_write = 0;
    apu->apu_cycle = 0;
    apu->timer_cycle = 0;
    apu->anchor_guest = 0;
    apu->anchor_apu = 0;
    apu->last_guest = 0;
    apu->last_apply = 0;
    apu->anchored = 0;
    // RAM is clear, so the reset vector comes from the IPL ROM.
    spc700_reset(apu->spc);
    sdsp_reset(apu->dsp);
}

uint8_t apu_bus_read(Apu* apu, uint16_t address) {
    if (address >= 0x00F0 && address <= 0x00FF) {
        switch (address) {
            case 0xF0:
            case 0xF1:
            case 0xFA:
            case 0xFB:
            case 0xFC:
                return 0;
            case 0xF2:
                return apu->dsp_address;
            case 0xF3:
                return sdsp_read_register(apu->dsp, apu->dsp_address & 0x7F);
            case 0xF4:
            case 0xF5:
            case 0xF6:
            case 0xF7: {
                int n = address - 0xF4;
                uint8_t value = apu->in_ports[n];
                sound_note_spc_port_read(n, value);
                return value;
            }
            case 0xF8:
            case 0xF9:
                return apu->aux[address - 0xF8];
            default: {  // $FD-$FF: read clears the 4-bit count
                timers_sync(apu);
                ApuTimer& t = apu->timers[address - 0xFD];
                uint8_t value = t.output;
                t.output = 0;
                return value;
            }
        }
    }
    if (address >= 0xFFC0 && apu->ipl_visible) return kApuIplRom[address - 0xFFC0];
    return apu->ram[address];
}

void apu_bus_write(Apu* apu, uint16_t address, uint8_t value) {
    if (address >= 0x00F0 && address <= 0x00FF) {
        switch (address) {
            case 0xF1:
                timers_sync(apu);
                for (int i = 0; i < 3; ++i) {
                    uint8_t bit = (value >> i) & 1;
                    if (!apu->timers[i].enable && bit) {
                        apu->timers[i].counter = 0;
                        apu->timers[i].output = 0;
                    }
                    apu->timers[i].enable = bit;
                }
                if (value & 0x10) apu->in_ports[0] = apu->in_ports[1] = 0;
                if (value & 0x20) apu->in_ports[2] = apu->in_ports[3] = 0;
                apu->ipl_visible = (value >> 7) & 1;
                break;
            case 0xF2:
                apu->dsp_address = value;
                break;
            case 0xF3:
                if (apu->dsp_address < 0x80) sdsp_write_register(apu->dsp, apu->dsp_address, value);
                break;
            case 0xF4:
            case 0xF5:
            case 0xF6:
            case 0xF7:
                apu->out_ports[address - 0xF4] = value;
                sound_diag()->spc_port_write(address - 0xF4, value);
                break;
            case 0xF8:
            case 0xF9:
                apu->aux[address - 0xF8] = value;
                break;
            case 0xFA:
            case 0xFB:
            case 0xFC:
                timers_sync(apu);
                apu->timers[address - 0xFA].target = value;
                break;
            default:
                break;
        }
    }
    apu->ram[address] = value;
}

uint64_t apu_timer_count_seen_at(const Apu* apu, int n) {
    static const uint32_t kReload[3] = {128, 128, 16};
    const ApuTimer& t = apu->timers[n];
    if (!t.enable) return kNever;
    // The first stage-2 tick comes on the cycle the divider is found at 0,
    // then one every reload; the count steps on the tick that meets the
    // target, and a read sees it from the next cycle.
    uint32_t ticks = static_cast<uint8_t>(t.target - t.counter);
    if (ticks == 0) ticks = 256;
    return apu->timer_cycle + t.divider + static_cast<uint64_t>(kReload[n]) * (ticks - 1) + 1;
}

// One cycle as the hardware orders it: queued port writes due by now land,
// the SPC700 starts an instruction if its last one is over, the S-DSP makes
// a sample every 32nd cycle, and the timers count. apu_run_cycles must do
// exactly what n of these do.
void apu_run_one_cycle(Apu* apu) {
    apu->timer_cycle = apu->apu_cycle;
    deliver_due(apu);
    if (apu->spc_cycles_left == 0) {
        uint8_t n = spc700_step(apu->spc);
        apu->spc_cycles_left = n ? static_cast<uint8_t>(n - 1) : 0;
    } else {
        apu->spc_cycles_left--;
    }
    if ((apu->cycle_phase & 31) == 0) sdsp_tick(apu->dsp);
    static const uint8_t kReload[3] = {128, 128, 16};
    for (int i = 0; i < 3; ++i) {
        ApuTimer& t = apu->timers[i];
        if (t.divider == 0) {
            t.divider = kReload[i];
            if (t.enable) {
                t.counter++;
                if (t.counter == t.target) {
                    t.counter = 0;
                    t.output = (t.output + 1) & 15;
                }
            }
        }
        t.divider--;
    }
    apu->apu_cycle++;
    apu->cycle_phase++;
    apu->timer_cycle = apu->apu_cycle;
}

void apu_run_cycles(Apu* apu, int n) {
    // Event to event: the SPC700 runs instruction after instruction up to
    // the next S-DSP sample or queued port delivery, and the timers are
    // counted only when the SPC700 touches them and at the end. Within one
    // cycle the order stays apu_run_one_cycle's: delivery, instruction,
    // sample. apu_cycle holds the cycle of whatever runs, so the bus sees
    // the time of the instruction reading it.
    if (n <= 0) return;
    Spc700* spc = apu->spc;
    const uint64_t start = apu->apu_cycle;
    const uint64_t end = start + static_cast<uint64_t>(n);
    apu->timer_cycle = start;
    uint64_t spc_next = start + apu->spc_cycles_left;
    uint64_t dsp_next = start + ((32 - (apu->cycle_phase & 31)) & 31);
    uint64_t due = next_due(apu);
    if (due < start) due = start;
    for (;;) {
        const uint64_t stop = due < end ? due : end;
        const uint64_t limit = stop > dsp_next ? dsp_next + 1 : stop;
        // Samples change APU RAM only through echo writes, so an idle
        // loop's rounds may run past samples to the next delivery where
        // those cannot reach it (it touches nothing a sample uses).
        if (spc_next < limit) spc700_run(spc, &spc_next, limit, stop);
        if (due <= dsp_next) {
            if (due >= end) break;
            apu->apu_cycle = due;
            deliver_due(apu);
            due = next_due(apu);
        } else {
            if (dsp_next >= end) break;
            apu->apu_cycle = dsp_next;
            sdsp_tick(apu->dsp);
            dsp_next += 32;
        }
    }
    apu->apu_cycle = end;
    apu->cycle_phase += static_cast<uint32_t>(n);
    apu->spc_cycles_left = static_cast<uint8_t>(spc_next - end);
    timers_sync(apu);
}

bool apu_queue_port_write(Apu* apu, int port, uint8_t value, uint64_t time) {
    if (apu->queue_write - apu->queue_read > kApuQueueCapacity - 1) return false;
    if (!apu->anchored || time < apu->last_guest) {
        apu->anchor_apu = apu->apu_cycle;
        apu->anchor_guest = time;
        apu->anchored = 1;
    }
    uint64_t e = apu->anchor_apu + (time - apu->anchor_guest);
    if (e < apu->apu_cycle) {
        apu->anchor_guest = time;
        apu->anchor_apu = apu->apu_cycle;
        e = apu->apu_cycle;
    }
    if (e < apu->last_apply) e = apu->last_apply;
    ApuQueueEntry& entry = apu->queue[apu->queue_write % kApuQueueCapacity];
    entry.apply_cycle = e;
    entry.port = static_cast<uint8_t>(port & 3);
    entry.value = value;
    std::memset(entry.reserved, 0, sizeof(entry.reserved));
    apu->queue_write++;
    apu->last_apply = e;
    apu->last_guest = time;
    return true;
}

void apu_write_port_now(Apu* apu, int port, uint8_t value) {
    apu->in_ports[port & 3] = value;
    sound_note_port_delivered(port & 3, value);
}

bool apu_catch_up_target(const Apu* apu, uint64_t time, uint64_t* target) {
    if (!apu->anchored) {
        // Nothing queued yet: the APU's clock is the guest's own, and it
        // still runs to the reading instant (a driver waiting on the boot
        // ROM's ready signal on the ports needs the boot ROM to run).
        *target = time;
        return true;
    }
    if (time < apu->anchor_guest) return false;
    *target = apu->anchor_apu + (time - apu->anchor_guest);
    if (*target < apu->last_apply) *target = apu->last_apply;
    return true;
}

bool apu_catch_up(Apu* apu, uint64_t time, uint32_t budget) {
    uint64_t target;
    if (!apu_catch_up_target(apu, time, &target)) return true;
    for (;;) {
        bool due = apu->queue_write != apu->queue_read &&
                   apu->queue[apu->queue_read % kApuQueueCapacity].apply_cycle <= target;
        if (apu->apu_cycle >= target && !due) return true;
        if (budget == 0) return false;
        uint64_t n = 1;
        if (target > apu->apu_cycle) n = target - apu->apu_cycle;
        if (n > budget) n = budget;
        if (n > (1u << 30)) n = 1u << 30;  // apu_run_cycles counts in int
        apu_run_cycles(apu, static_cast<int>(n));
        budget -= static_cast<uint32_t>(n);
    }
}

void apu_serialize(Apu* apu, StateStream* stream) {
    stream->transfer(stream, apu->ram, sizeof(apu->ram));
    state_transfer(stream, apu->ipl_visible);
    state_transfer(stream, apu->dsp_address);
    uint8_t reserved[6] = {0, 0, 0, 0, 0, 0};
    stream->transfer(stream, reserved, 2);
    uint8_t phase[4] = {static_cast<uint8_t>(apu->cycle_phase), static_cast<uint8_t>(apu->cycle_phase >> 8),
                        static_cast<uint8_t>(apu->cycle_phase >> 16), static_cast<uint8_t>(apu->cycle_phase >> 24)};
    stream->transfer(stream, phase, 4);
    // Only a real load changes anything: saving and the loader's dry run
    // leave the live APU as it is.
    const bool apply = state_stream_applies(stream);
    if (apply)
        apu->cycle_phase = phase[0] | (phase[1] << 8) | (phase[2] << 16) | (static_cast<uint32_t>(phase[3]) << 24);
    stream->transfer(stream, apu->in_ports, 4);
    stream->transfer(stream, apu->aux, 2);
    stream->transfer(stream, apu->out_ports, 4);
    for (ApuTimer& t : apu->timers) {
        uint8_t bytes[5] = {t.divider, t.counter, t.target, t.output, t.enable};
        stream->transfer(stream, bytes, 5);
        if (!apply) continue;
        t.divider = bytes[0];
        t.counter = bytes[1];
        t.target = bytes[2];
        // A loaded count is 4 bits and a loaded enable one bit, as the
        // hardware can hold them.
        t.output = bytes[3] & 15;
        t.enable = bytes[4] & 1;
    }
    state_transfer(stream, apu->spc_cycles_left);
    std::memset(reserved, 0, sizeof(reserved));
    stream->transfer(stream, reserved, 6);
    if (apply) apu->ipl_visible &= 1;
    sdsp_serialize(apu->dsp, stream);
    spc700_serialize(apu->spc, stream);
}

void apu_get_fifo_state(Apu* apu, ApuFifoState* out) {
    if (!apu || !out) return;
    std::memcpy(out->queue, apu->queue, sizeof(out->queue));
    out->queue_read = apu->queue_read;
    out->queue_write = apu->queue_write;
    out->apu_cycle = apu->apu_cycle;
    out->anchor_guest = apu->anchor_guest;
    out->anchor_apu = apu->anchor_apu;
    out->last_guest = apu->last_guest;
    out->last_apply = apu->last_apply;
    out->anchored = apu->anchored;
}

void apu_set_fifo_state(Apu* apu, const ApuFifoState* in) {
    if (!apu || !in) return;
    std::memcpy(apu->queue, in->queue, sizeof(apu->queue));
    apu->queue_read = in->queue_read;
    apu->queue_write = in->queue_write;
    // Indices from outside must describe at most a full queue.
    if (apu->queue_write - apu->queue_read > kApuQueueCapacity) apu->queue_read = apu->queue_write;
    apu->apu_cycle = in->apu_cycle;
    apu->timer_cycle = in->apu_cycle;
    apu->anchor_guest = in->anchor_guest;
    apu->anchor_apu = in->anchor_apu;
    apu->last_guest = in->last_guest;
    apu->last_apply = in->last_apply;
    apu->anchored = in->anchored ? 1 : 0;
}
