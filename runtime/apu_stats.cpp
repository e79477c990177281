#include "runtime/apu_stats.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/entry.h"
#include "sound/sound_hooks.h"

namespace {

constexpr uint64_t kDropRunSpan = 16384;  // audio events before a drop run counts as new

// The SPC700's reads are tracked in the sound library's record
// (sound_spc_read_record), which the APU consults before reporting one.
struct PortTrack {
    int last_cpu_read;
    int last_spc_write;
    bool cpu_due;
};

struct Stats {
    ApuDiagCounters counters;
    uint64_t audio_seq;
    bool run_open;
    uint64_t run_start;
    int producer;
    PortTrack ports[4];
    uint64_t cycles_by_kind[4];
    uint64_t touches;
    uint64_t last_report_ms;
    bool report_clock_started;
    int output_state;  // -1 undecided, 0 off, 1 on
    FILE* output;
    bool output_owned;
    bool header_written;
};

ApuPortEvent g_events[kApuDiagEventCapacity];
Stats g_stats;
void (*g_beam)(int* scanline, int* hclock) = nullptr;

void reset_ports() {
    for (PortTrack& p : g_stats.ports) p = {-1, -1, false};
    SoundSpcReadRecord* reads = sound_spc_read_record();
    for (int n = 0; n < 4; ++n) {
        reads->last[n] = -1;
        reads->due[n] = 0;
    }
}

struct Init {
    Init() {
        std::memset(&g_stats, 0, sizeof(g_stats));
        g_stats.output_state = -1;
        reset_ports();
    }
} g_init;

void push_event(uint8_t kind, int port, uint8_t value) {
    ApuPortEvent& e = g_events[g_stats.counters.total_events % kApuDiagEventCapacity];
    e.sample = g_stats.counters.produced;
    e.frame = static_cast<uint32_t>(recomp_frame_counter());
    e.scanline = 0;
    e.hclock = 0;
    if (g_beam) {
        int line = 0, h = 0;
        g_beam(&line, &h);
        e.scanline = static_cast<uint16_t>(line);
        e.hclock = static_cast<uint16_t>(h);
    }
    e.kind = kind;
    e.port = static_cast<uint8_t>(port & 3);
    e.value = value;
    g_stats.audio_seq++;
    g_stats.counters.total_events++;
}

void decide_output() {
    g_stats.output_state = 0;
    const char* env = std::getenv("SKARROW_AUDIO_STATS");
    if (!env || !*env || std::strcmp(env, "0") == 0) return;
    if (std::strcmp(env, "1") == 0) {
        g_stats.output = stderr;
        g_stats.output_owned = false;
    } else {
        g_stats.output = std::fopen(env, "a");
        if (!g_stats.output) {
            std::fprintf(stderr, "[audio_stats] cannot open %s\n", env);
            return;
        }
        g_stats.output_owned = true;
    }
    g_stats.output_state = 1;
}

void maybe_report() {
    // The clock is read every 256 samples (8 ms of sound), not per sample.
    if ((g_stats.counters.produced & 255) != 1 && g_stats.report_clock_started) return;
    uint64_t now = apudiag_tick_ms();
    if (!g_stats.report_clock_started) {
        g_stats.report_clock_started = true;
        g_stats.last_report_ms = now;
        return;
    }
    if (now - g_stats.last_report_ms < 1000) return;
    g_stats.last_report_ms = now;
    if (g_stats.output_state < 0) decide_output();
    if (g_stats.output_state != 1) return;
    const ApuDiagCounters& c = g_stats.counters;
    if (!g_stats.header_written) {
        std::fputs("# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls occupancy "
                   "hiwater prod_cpu prod_audio missing_frames priming\n",
                   g_stats.output);
        g_stats.header_written = true;
    }
    std::fprintf(g_stats.output, "%llu %llu %llu %llu %llu %llu %llu %llu %u %u %llu %llu %llu %llu\n",
                 static_cast<unsigned long long>(now), static_cast<unsigned long long>(c.produced),
                 static_cast<unsigned long long>(c.consumed), static_cast<unsigned long long>(c.dropped),
                 static_cast<unsigned long long>(c.dropped_audible), static_cast<unsigned long long>(c.drop_runs),
                 static_cast<unsigned long long>(c.underflows), static_cast<unsigned long long>(c.consume_calls),
                 c.occupancy, c.hiwater, static_cast<unsigned long long>(c.prod_cpu),
                 static_cast<unsigned long long>(c.prod_audio), static_cast<unsigned long long>(c.missing_frames),
                 static_cast<unsigned long long>(c.priming));
    std::fflush(g_stats.output);
}

void set_occupancy(uint32_t occupancy) {
    g_stats.counters.occupancy = occupancy;
    if (occupancy > g_stats.counters.hiwater) g_stats.counters.hiwater = occupancy;
}

}  // namespace

void apudiag_install() {
    SoundDiagHooks hooks = {apudiag_note_port_delivered, apudiag_note_spc_port_read, apudiag_note_spc_port_write,
                            apudiag_note_sample,         apudiag_note_dsp_write,     apudiag_note_samples_consumed};
    sound_set_diag_hooks(&hooks);
}

void apudiag_set_beam_callback(void (*beam)(int* scanline, int* hclock)) { g_beam = beam; }
void apudiag_set_producer(int producer) { g_stats.producer = producer; }

void apudiag_note_sample(int16_t left, int16_t right, bool dropped, uint32_t occupancy) {
    ApuDiagCounters& c = g_stats.counters;
    if (dropped) {
        if (!g_stats.run_open || g_stats.audio_seq - g_stats.run_start > kDropRunSpan) {
            c.drop_runs++;
            g_stats.run_open = true;
            g_stats.run_start = g_stats.audio_seq;
            g_stats.audio_seq++;
        }
        c.dropped++;
        if (left < -256 || left > 256 || right < -256 || right > 256) c.dropped_audible++;
    } else {
        g_stats.run_open = false;
    }
    c.produced++;
    if (g_stats.producer == 1) c.prod_cpu++;
    else if (g_stats.producer == 2) c.prod_audio++;
    set_occupancy(occupancy);
    maybe_report();
}

void apudiag_note_samples_consumed(uint32_t, uint32_t count, uint32_t occupancy) {
    g_stats.counters.consumed += count;
    g_stats.counters.consume_calls++;
    set_occupancy(occupancy);
    g_stats.run_open = false;
    g_stats.audio_seq++;
}

void apudiag_note_underflow(uint32_t occupancy, uint32_t missing_frames) {
    g_stats.counters.underflows++;
    g_stats.counters.missing_frames += missing_frames;
    set_occupancy(occupancy);
}

void apudiag_note_priming(uint32_t occupancy) {
    g_stats.counters.priming++;
    set_occupancy(occupancy);
}

void apudiag_note_dsp_write(uint8_t, uint8_t) {
    g_stats.run_open = false;
    g_stats.audio_seq++;
}

void apudiag_note_cpu_port_write(int port, uint8_t value) { push_event(kPortEventCpuWrite, port, value); }

void apudiag_note_cpu_port_read(int port, uint8_t value) {
    PortTrack& p = g_stats.ports[port & 3];
    if (p.last_cpu_read != value || p.cpu_due) push_event(kPortEventCpuRead, port, value);
    p.last_cpu_read = value;
    p.cpu_due = false;
}

void apudiag_note_spc_port_read(int port, uint8_t value) {
    SoundSpcReadRecord* reads = sound_spc_read_record();
    int n = port & 3;
    if (reads->last[n] != value || reads->due[n]) push_event(kPortEventSpcRead, port, value);
    reads->last[n] = value;
    reads->due[n] = 0;
}

void apudiag_note_spc_port_write(int port, uint8_t value) {
    PortTrack& p = g_stats.ports[port & 3];
    p.cpu_due = true;
    if (p.last_spc_write != value) push_event(kPortEventSpcWrite, port, value);
    p.last_spc_write = value;
}

void apudiag_note_port_delivered(int port, uint8_t value) {
    sound_spc_read_record()->due[port & 3] = 1;
    push_event(kPortEventCpuApplied, port, value);
}

void apudiag_note_apu_cycles(int flag, uint64_t cycles) { g_stats.cycles_by_kind[flag & 3] += cycles; }

void apudiag_note_touch(int, uint64_t cycles) { g_stats.touches += cycles; }

uint32_t apudiag_copy_events(uint64_t start, uint32_t max_count, ApuPortEvent* out, uint64_t* oldest,
                             uint64_t* total) {
    sound_guest_lock();
    uint64_t all = g_stats.counters.total_events;
    uint64_t first = all > kApuDiagEventCapacity ? all - kApuDiagEventCapacity : 0;
    if (oldest) *oldest = first;
    if (total) *total = all;
    uint64_t from = start > first ? start : first;
    uint32_t n = 0;
    if (out) {
        while (n < max_count && from + n < all) {
            out[n] = g_events[(from + n) % kApuDiagEventCapacity];
            n++;
        }
    }
    sound_guest_unlock();
    return n;
}

uint64_t apudiag_tick_ms() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void apudiag_get_counters(ApuDiagCounters* out) {
    if (out) *out = g_stats.counters;
}

void apudiag_reset() {
    if (g_stats.output_owned && g_stats.output) std::fclose(g_stats.output);
    std::memset(&g_stats, 0, sizeof(g_stats));
    g_stats.output_state = -1;
    reset_ports();
}
