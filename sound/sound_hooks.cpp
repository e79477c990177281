#include "sound/sound_hooks.h"

namespace {

void no_port(int, uint8_t) {}
void no_sample(int16_t, int16_t, bool, uint32_t) {}
void no_dsp_write(uint8_t, uint8_t) {}
void no_consumed(uint32_t, uint32_t, uint32_t) {}

SoundDiagHooks g_diag = {no_port, no_port, no_port, no_sample, no_dsp_write, no_consumed};
SoundSpcReadRecord g_spc_reads = {{-1, -1, -1, -1}, {0, 0, 0, 0}};
void (*g_lock)() = nullptr;
void (*g_unlock)() = nullptr;

}  // namespace

void sound_set_diag_hooks(const SoundDiagHooks* hooks) {
    SoundDiagHooks next = {no_port, no_port, no_port, no_sample, no_dsp_write, no_consumed};
    if (hooks) {
        if (hooks->port_delivered) next.port_delivered = hooks->port_delivered;
        if (hooks->spc_port_read) next.spc_port_read = hooks->spc_port_read;
        if (hooks->spc_port_write) next.spc_port_write = hooks->spc_port_write;
        if (hooks->sample) next.sample = hooks->sample;
        if (hooks->dsp_write) next.dsp_write = hooks->dsp_write;
        if (hooks->samples_consumed) next.samples_consumed = hooks->samples_consumed;
    }
    g_diag = next;
}

const SoundDiagHooks* sound_diag() { return &g_diag; }

SoundSpcReadRecord* sound_spc_read_record() { return &g_spc_reads; }

void sound_set_guest_lock_hooks(void (*lock)(), void (*unlock)()) {
    g_lock = lock;
    g_unlock = unlock;
}

void sound_guest_lock() {
    if (g_lock) g_lock();
}

void sound_guest_unlock() {
    if (g_unlock) g_unlock();
}
