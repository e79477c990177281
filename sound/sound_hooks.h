// Upward hooks of the sound library. The APU, the S-DSP and the host-side
// mixers report to the statistics and take the guest lock, both of which
// live in higher layers; those layers install the operations here. Every
// slot left null is a no-op, so the sound library runs on its own in tests.
#pragma once

#include <cstdint>

struct SoundDiagHooks {
    void (*port_delivered)(int port, uint8_t value);
    void (*spc_port_read)(int port, uint8_t value);
    void (*spc_port_write)(int port, uint8_t value);
    void (*sample)(int16_t left, int16_t right, bool dropped, uint32_t occupancy);
    void (*dsp_write)(uint8_t reg, uint8_t value);
    void (*samples_consumed)(uint32_t position, uint32_t count, uint32_t occupancy);
};

// Copies the table; null slots (or a null table) become no-ops.
void sound_set_diag_hooks(const SoundDiagHooks* hooks);
// Never null; every slot is callable.
const SoundDiagHooks* sound_diag();

// What the statistics know of the SPC700's side of each port: the value
// they last saw it read (-1: none yet) and whether the S-CPU delivered to
// the port since. They record a read only when it is new in one of those
// ways; a driver polling a port that does not change would otherwise call
// the hook on every loop. The statistics keep this record (and reset it);
// the APU only looks at it to leave out reads they would drop anyway, and
// skips the repeated rounds of a loop polling a port for the same reason.
struct SoundSpcReadRecord {
    int16_t last[4];
    uint8_t due[4];
};
SoundSpcReadRecord* sound_spc_read_record();

inline void sound_note_spc_port_read(int port, uint8_t value) {
    const SoundSpcReadRecord* r = sound_spc_read_record();
    if (r->last[port] != value || r->due[port]) sound_diag()->spc_port_read(port, value);
}
inline void sound_note_port_delivered(int port, uint8_t value) { sound_diag()->port_delivered(port, value); }

// The host's re-entrant guest lock. Null operations mean "no lock".
void sound_set_guest_lock_hooks(void (*lock)(), void (*unlock)());
void sound_guest_lock();
void sound_guest_unlock();
