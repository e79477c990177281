#include "runtime/apu_timing.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/cart.h"
#include "console/input.h"
#include "console/ppu.h"
#include "console/snes.h"
#include "runtime/apu_stats.h"
#include "runtime/bridge.h"
#include "runtime/cpu_state.h"
#include "runtime/entry.h"
#include "runtime/game_descriptor.h"
#include "sound/apu.h"
#include "sound/dsp.h"
#include "sound/msu1.h"
#include "sound/sample_mixer.h"
#include "sound/sound_hooks.h"

namespace {

constexpr uint32_t kCatchUpSlice = kApuCatchUpSlice;
constexpr uint32_t kCatchUpReserve = kApuCatchUpReserve;
constexpr int kFadeFrames = 64;

ApuTiming make_start_state() {
    ApuTiming t{};
    t.touch_scale = -1;
    t.host_rate = 32040;
    t.priming = true;
    t.occupancy_avg = -1;
    t.fade_in = true;
    t.fade_in_step = 0;
    t.fade_out_left = 0;
    return t;
}

ApuTiming g = make_start_state();
GameSoundPlayer* g_spc_player = nullptr;

uint64_t master_now() {
    CpuState* cpu = recomp_cpu();
    return cpu ? cpu->master : 0;
}

Apu* current_apu() {
    Console* console = recomp_console();
    return console ? console->apu : nullptr;
}

SDsp* current_dsp() {
    Apu* apu = current_apu();
    return apu ? apu->dsp : nullptr;
}

void reset_frame_anchors(uint64_t master) {
    recomp_set_frame_counter(0);
    g.queue_mode = false;
    g.base_master = 0;
    g.base_apu = 0;
    g.last_frame_target = 0;
    g.last_frame_cycles = 0;
    g.frame_start_master = master;
    g.last_sync_master = master;
    // Touches counted before the reset are not owed to the new APU.
    g.touch_count = recomp_apu_port_access_count();
    g.touch_count_seen = g.touch_count;
}

void reset_audio_output_unlocked() {
    g.read_pos = 0;
    g.occupancy_avg = -1;
    g.priming = true;
    g.fade_in = true;
    g.fade_in_step = 0;
    g.fade_out_left = kFadeFrames;
    g.last_frame[0] = g.last_frame[1] = 0;
}

inline int16_t to_s16(double v) {
    long t = static_cast<long>(v);  // toward zero
    return static_cast<int16_t>(t < -32768 ? -32768 : (t > 32767 ? 32767 : t));
}

}  // namespace

namespace recomp_apu_detail {
uint64_t g_owed_budget = 0;
uint64_t g_owed_catch_up = 0;
}  // namespace recomp_apu_detail

using recomp_apu_detail::g_owed_budget;
using recomp_apu_detail::g_owed_catch_up;

ApuTiming* recomp_apu_timing() { return &g; }

uint64_t recomp_apu_target_cycle() { return recomp_apu_target_cycle_at(g, master_now(), recomp_frame_counter()); }

bool recomp_apu_catch_up_to(uint64_t target) {
    Apu* apu = current_apu();
    if (!apu) return true;
    bool done = apu_catch_up(apu, target, kCatchUpSlice);
    uint32_t remaining = kCatchUpReserve;
    while (!done) {
        if (remaining == 0) return false;
        // Let the audio thread in between slices.
        sound_guest_unlock();
        sound_guest_lock();
        uint32_t slice = remaining < kCatchUpSlice ? remaining : kCatchUpSlice;
        remaining -= slice;
        done = apu_catch_up(apu, target, slice);
    }
    return true;
}

void recomp_apu_run_owed() {
    if (g_owed_budget == 0 && g_owed_catch_up == 0) return;
    uint64_t catch_up = g_owed_catch_up;
    uint64_t left = g_owed_budget + catch_up;
    g_owed_budget = 0;
    g_owed_catch_up = 0;
    Apu* apu = current_apu();
    if (apu == nullptr) return;
    // The runs these cycles stand for were all marked as catch-up runs;
    // only the catch-ups' own count in the statistics, as they did.
    sound_guest_lock();
    apudiag_set_producer(1);
    while (left > 0) {
        uint64_t n = left < (1u << 30) ? left : (1u << 30);
        apu_run_cycles(apu, static_cast<int>(n));
        left -= n;
    }
    apudiag_note_apu_cycles(0, catch_up);
    apudiag_set_producer(0);
    sound_guest_unlock();
}

void recomp_sync_apu_for_port() {
    recomp_apu_run_owed();
    Console* console = recomp_console();
    if (!console || !console->apu) return;
    if (!g.queue_mode) {
        recomp_apu_touch_sync();
        snes_catch_up_apu(console);
        return;
    }
    apudiag_set_producer(1);
    uint64_t before = console->apu->apu_cycle;
    bool ok = recomp_apu_catch_up_to(recomp_apu_target_cycle());
    apudiag_note_apu_cycles(0, console->apu->apu_cycle - before);
    apudiag_set_producer(0);
    if (!ok) std::fprintf(stderr, "[apu] CPU-port guest-clock sync timed out\n");
}

void recomp_apu_touch_sync() {
    // The interpreter keeps the APU in step with its own flush.
    if (recomp_interpreter_active()) return;
    Console* console = recomp_console();
    if (!console) return;
    if (g.touch_scale < 0) {
        const char* env = std::getenv("SKARROW_APU_TOUCH_CYCLES");
        double scale = 1.0;
        if (env && *env) {
            scale = std::strtod(env, nullptr) / 256.0;
            if (!(scale > 0)) scale = 1.0;
        }
        g.touch_scale = scale;
    }
    g.touch_count = recomp_apu_port_access_count();
    // A restored state can put the counter behind the last one seen: that
    // owes the APU nothing (the difference would wrap to an endless budget).
    uint64_t touches = g.touch_count >= g.touch_count_seen ? g.touch_count - g.touch_count_seen : 0;
    console->timing.apu_budget += static_cast<double>(touches) * g.touch_scale * 2.0 / 7.0;
    g.touch_count_seen = g.touch_count;
    g.last_sync_master = master_now();

    uint64_t now = apudiag_tick_ms();
    uint64_t rescue = 0;
    bool stalled = false;
    if (!g.runahead_on) {
        SDsp* dsp = console->apu ? console->apu->dsp : nullptr;
        uint32_t consumed = dsp ? dsp->state.consumed : 0;
        if (consumed != g.stall_consumed_seen) {
            g.stall_consumed_seen = consumed;
            g.stall_change_tick = now;
            g.stall_seen_change = true;
        }
        stalled = !g.stall_seen_change || now - g.stall_change_tick >= 250;
        if (stalled) {
            // About one APU millisecond per real millisecond, so the sound
            // driver keeps running while nothing is being played.
            uint64_t ms = now - g.last_touch_tick;
            if (ms > 32) ms = 32;
            rescue = ms * 1024;
            console->timing.apu_budget += static_cast<double>(rescue);
        }
    }
    g.last_touch_tick = now;
    apudiag_note_touch(stalled ? 0 : 1, rescue);
}

bool recomp_apu_guest_clock_on() { return g.guest_clock; }
bool recomp_apu_queue_mode_on() { return g.queue_mode; }
uint8_t recomp_filter_apu_port_read(uint16_t, uint8_t value) { return value; }

double recomp_get_apu_frame_ratio() {
    if (g.guest_clock && g.last_frame_cycles != 0)
        return static_cast<double>(g.last_frame_cycles) / static_cast<double>(kApuTargetCyclesPerFrame);
    return 1.0;
}

void recomp_reset_apu_timing() {
    apudiag_install();
    reset_frame_anchors(master_now());
    mixer_stop_all_voices();
    recomp_reset_frame_timing();
}

void recomp_set_host_sample_rate(int hz) {
    if (hz < 8000 || hz > 192000) return;
    g.host_rate = hz;
}

double recomp_apu_host_rate() { return g.host_rate; }

void recomp_fade_out_fill(int16_t* frames, int n) {
    for (int i = 0; i < n; ++i) {
        int k = g.fade_out_left - 1;
        if (k >= 0) g.fade_out_left = k;
        else k = 0;
        frames[2 * i] = static_cast<int16_t>(g.last_frame[0] * k / kFadeFrames);
        frames[2 * i + 1] = static_cast<int16_t>(g.last_frame[1] * k / kFadeFrames);
    }
    if (g.fade_out_left == 0) g.last_frame[0] = g.last_frame[1] = 0;
}

void recomp_resample_dsp_output(int16_t* frames, int count) {
    if (count <= 0) return;
    SDsp* dsp = current_dsp();
    if (!dsp) {
        recomp_fade_out_fill(frames, count);
        return;
    }
    uint32_t c = sdsp_samples_available(dsp);
    if (g.priming) {
        if (c < kResampleTargetFill || g.fade_out_left > 0) {
            recomp_fade_out_fill(frames, count);
            apudiag_note_priming(c);
            return;
        }
        g.priming = false;
        g.fade_in = true;
        g.fade_in_step = 0;
        g.occupancy_avg = c;
    }
    g.occupancy_avg += 0.05 * (static_cast<double>(c) - g.occupancy_avg);
    double trim = 1.0 + 0.05 * (g.occupancy_avg - kResampleTargetFill) / kResampleTargetFill;
    if (trim < 0.995) trim = 0.995;
    if (trim > 1.005) trim = 1.005;
    double step = trim * 32040.0 / g.host_rate;

    int h = count;
    if (static_cast<double>(c) < std::floor((count - 1) * step + g.read_pos) + 2) {
        double room = static_cast<double>(c) - 2 - g.read_pos;
        if (c < 2 || room <= 0) {
            h = 0;
        } else {
            double fit = std::floor(room / step) + 1;
            h = fit < count ? static_cast<int>(fit) : count;
        }
    }
    for (int i = 0; i < h; ++i) {
        double x = i * step + g.read_pos;
        double m = std::floor(x);
        double f = x - m;
        int16_t l0, r0, l1, r1;
        sdsp_peek_sample(dsp, static_cast<uint32_t>(m), &l0, &r0);
        sdsp_peek_sample(dsp, static_cast<uint32_t>(m) + 1, &l1, &r1);
        int left = to_s16(l0 + (l1 - l0) * f);
        int right = to_s16(r0 + (r1 - r0) * f);
        if (g.fade_in) {
            left = left * g.fade_in_step / kFadeFrames;
            right = right * g.fade_in_step / kFadeFrames;
            if (++g.fade_in_step >= kFadeFrames) g.fade_in = false;
        }
        frames[2 * i] = static_cast<int16_t>(left);
        frames[2 * i + 1] = static_cast<int16_t>(right);
    }
    if (h > 0) {
        g.last_frame[0] = frames[2 * (h - 1)];
        g.last_frame[1] = frames[2 * (h - 1) + 1];
        double end = h * step + g.read_pos;
        double used = std::floor(end);
        sdsp_consume_samples(dsp, static_cast<uint32_t>(used));
        g.read_pos = end - used;
    }
    if (h < count) {
        g.read_pos = 0;
        g.fade_in = true;
        g.fade_in_step = 0;
        g.priming = true;
        g.fade_out_left = kFadeFrames;
        apudiag_note_underflow(c, static_cast<uint32_t>(count - h));
        recomp_fade_out_fill(frames + 2 * h, count - h);
    }
}

void recomp_render_audio(int16_t* frames, int count, int channels) {
    if (!frames || count <= 0) return;
    sound_guest_lock();
    recomp_resample_dsp_output(frames, count);
    msu1_set_output_rate(g.host_rate);
    msu1_mix(frames, count);
    mixer_render_voices(frames, count, static_cast<int>(std::lround(g.host_rate)), channels);
    sound_guest_unlock();
}

void recomp_reset_audio_output() {
    sound_guest_lock();
    reset_audio_output_unlocked();
    sound_guest_unlock();
}

void recomp_reset_console(int flags) {
    g.state_generation++;
    reset_frame_anchors(master_now());
    mixer_stop_all_voices();
    recomp_reset_frame_timing();
    Console* console = recomp_console();
    if (console) {
        snes_reset(console, true);
        console->master_clock = master_now();
        recomp_reset_cpu_shell();
        recomp_reset_guest();
        if (console->ppu) ppu_reset(console->ppu);
        Cartridge* cart = console->cart;
        if (!(flags & 1) && cart && cart->sram && cart->sram_size) std::memset(cart->sram, 0, cart->sram_size);
    }
    sound_guest_lock();
    reset_audio_output_unlocked();
    if (g_spc_player && g_spc_player->reset) g_spc_player->reset(g_spc_player->context, -1.0);
    sound_guest_unlock();
    const GameInfo* info = recomp_game_info();
    if (info && info->after_reset) info->after_reset();
}

int recomp_clean_pad_word(int buttons) {
    if ((buttons & 0x30) == 0x30) buttons &= ~0x30;
    if ((buttons & 0xC0) == 0xC0) buttons &= ~0xC0;
    return buttons & 0xFFF;
}

void recomp_set_pad_input(int seat, int buttons) {
    uint16_t word = static_cast<uint16_t>(recomp_clean_pad_word(buttons));
    input_set_pad(seat, word);
    Console* console = recomp_console();
    if (!console) return;
    if (seat == 0) console->pad1 = word;
    else if (seat == 1) console->pad2 = word;
}

void recomp_set_apu_mute(bool on) {
    Console* console = recomp_console();
    if (!console || !console->apu) {
        g.apu_muted = on;
        return;
    }
    sound_guest_lock();
    g.apu_muted = on;
    if (console->apu->dsp) console->apu->dsp->output_suppressed = on ? 1 : 0;
    sound_guest_unlock();
}

bool recomp_apu_muted() { return g.apu_muted; }
uint64_t recomp_get_state_generation() { return g.state_generation; }
void recomp_bump_state_generation() { g.state_generation++; }
void recomp_set_spc_player(GameSoundPlayer* player) { g_spc_player = player; }
