// Joins the S-CPU's time to the APU's and the APU's output to the host's
// audio device. Timing: anchors that turn the master clock (357368 per
// frame) into an APU cycle target (17088 per frame) and the catch-up
// operations the I/O glue, the bridge and the frame step call. Output: the
// resampler from the S-DSP ring (nominally 32040 Hz) to the host rate, with
// a rate trim that holds the ring near 2136 samples and fades around
// underruns, then the MSU-1 track and the sample voices. Also the console
// reset, the host rate, pad input, the APU mute and the state generation.
#pragma once

#include <cstdint>

constexpr uint64_t kMasterClocksPerFrame = 357368;
constexpr uint64_t kApuTargetCyclesPerFrame = 17088;
constexpr uint32_t kResampleTargetFill = 2136;
// One catch-up runs at most this many APU cycles in its first slice, and
// this many more in the slices after it.
constexpr uint32_t kApuCatchUpSlice = 17088;
constexpr uint32_t kApuCatchUpReserve = 1031488;  // 1 MiB of APU cycles in all

// Process-wide state. The frame step and the snapshot trailer read and set
// the frame bookkeeping fields directly.
struct ApuTiming {
    bool guest_clock;  // APU targets follow the master clock
    bool queue_mode;   // S-CPU port writes are queued with time stamps
    uint64_t frame_start_master;
    uint64_t base_master;
    uint64_t base_apu;
    uint64_t last_frame_target;
    uint64_t last_frame_cycles;
    uint64_t touch_count;  // APU-port touches of translated code, 256 per access
    uint64_t touch_count_seen;
    uint64_t last_sync_master;
    double touch_scale;  // -1: not read yet
    uint32_t stall_consumed_seen;
    uint64_t stall_change_tick;
    uint64_t last_touch_tick;
    bool stall_seen_change;
    double host_rate;
    bool priming;
    double occupancy_avg;  // -1: unset
    double read_pos;
    bool fade_in;
    int fade_in_step;
    int fade_out_left;
    int16_t last_frame[2];
    bool apu_muted;
    uint64_t state_generation;
    bool runahead_on;  // set by run-ahead: the stall rescue stays off meanwhile
};

struct Apu;
struct GameSoundPlayer;

ApuTiming* recomp_apu_timing();

uint64_t recomp_apu_target_cycle();
bool recomp_apu_catch_up_to(uint64_t target);
void recomp_sync_apu_for_port();
// Cycles owed to the APU by flushes that only worked out how far it must
// run (the budget's runs, then the catch-ups'); the owed cycles run, in one
// go, before anything looks at the APU. Every path to the APU (port reads
// and writes, recomp_sync_apu_for_port, a flush) runs them first. Owing and
// the count owed (recomp_apu_owe, recomp_apu_owed) are inline below.
void recomp_apu_run_owed();
void recomp_apu_touch_sync();
bool recomp_apu_guest_clock_on();
bool recomp_apu_queue_mode_on();
uint8_t recomp_filter_apu_port_read(uint16_t address, uint8_t value);
double recomp_get_apu_frame_ratio();
void recomp_reset_apu_timing();

void recomp_set_host_sample_rate(int hz);
double recomp_apu_host_rate();

// Audio thread: count interleaved stereo frames at the host rate.
void recomp_render_audio(int16_t* frames, int count, int channels);
// The resampler stage alone (no MSU-1, no voices).
void recomp_resample_dsp_output(int16_t* frames, int count);
void recomp_fade_out_fill(int16_t* frames, int n);
// Resampler back to its start values (priming, fade-in armed, fade-out 64).
// The console reset and every state load from a file or slot call it.
void recomp_reset_audio_output();

// Console reset; flags bit 0 keeps the cartridge SRAM.
void recomp_reset_console(int flags);
void recomp_set_pad_input(int seat, int buttons);
// The pad word after opposite directions cancel, masked to 12 bits.
int recomp_clean_pad_word(int buttons);

void recomp_set_apu_mute(bool on);
bool recomp_apu_muted();

uint64_t recomp_get_state_generation();
void recomp_bump_state_generation();

// The game's sound-player object (from its descriptor), reset with the
// console; null when the game has none.
void recomp_set_spc_player(GameSoundPlayer* player);

// ---- The interpreter's hot path ----------------------------------------------

namespace recomp_apu_detail {
extern uint64_t g_owed_budget;
extern uint64_t g_owed_catch_up;

// elapsed * 17088 / 357368 without overflowing for any u64 elapsed.
inline uint64_t master_to_apu(uint64_t elapsed) {
    return elapsed / kMasterClocksPerFrame * kApuTargetCyclesPerFrame +
           elapsed % kMasterClocksPerFrame * kApuTargetCyclesPerFrame / kMasterClocksPerFrame;
}
}  // namespace recomp_apu_detail

inline void recomp_apu_owe(uint64_t budget_cycles, uint64_t catch_up_cycles) {
    recomp_apu_detail::g_owed_budget += budget_cycles;
    recomp_apu_detail::g_owed_catch_up += catch_up_cycles;
}

inline uint64_t recomp_apu_owed() { return recomp_apu_detail::g_owed_budget + recomp_apu_detail::g_owed_catch_up; }

// recomp_apu_target_cycle with the guest's master clock and the frame
// counter given.
inline uint64_t recomp_apu_target_cycle_at(const ApuTiming& t, uint64_t master, int32_t frames) {
    if (t.guest_clock) {
        uint64_t elapsed = master > t.base_master ? master - t.base_master : 0;
        return recomp_apu_detail::master_to_apu(elapsed) + t.base_apu;
    }
    uint64_t in_frame = master > t.frame_start_master ? master - t.frame_start_master : 0;
    if (in_frame > kMasterClocksPerFrame - 1) in_frame = kMasterClocksPerFrame - 1;
    uint64_t base = frames > 0 ? static_cast<uint64_t>(frames) * kApuTargetCyclesPerFrame : 0;
    return base + in_frame * kApuTargetCyclesPerFrame / kMasterClocksPerFrame;
}
