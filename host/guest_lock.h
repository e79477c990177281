// The guest lock: one re-entrant mutex shared by the main thread (guest
// frames) and SDL's audio thread (the audio pull), with a back-pressure
// wait that keeps the guest from running far ahead of the sound card; and
// the lookup of the host's own environment switches.
#pragma once

#include <cstdint>

bool host_guest_lock_create();
void host_guest_lock_destroy();
void host_guest_lock();
void host_guest_unlock();
int host_guest_lock_depth();  // this thread's nesting depth
// The mutex alone, without the nesting depth or the release hook: the audio
// callback's way in.
void host_guest_lock_raw();
void host_guest_unlock_raw();

// Set by the frame loop around the frame step when pacing is on and audio
// is open; the wait runs only inside that window, on that thread.
void host_set_backpressure(bool on);
// Registered as the runtime's lock-release hook once audio is open.
void host_audio_backpressure();
// Clears the audio refill gate and the rest of the current block. The
// audio side registers what to clear (`host_set_audio_flush_hook`).
void host_audio_flush();
void host_set_audio_flush_hook(void (*discard_block)(), void (*clear_stream)());

// Optional game prefix of the host's environment switches.
void host_env_set_prefix(const char* prefix);
// "SKARROW_<name>", else "<prefix>_<name>", when set and not empty; null
// otherwise.
const char* host_env(const char* name);
// Sets both forms of a switch to empty (main thread only: SDL reads the
// environment from other threads only at its own start-up).
void host_env_clear(const char* name);

// Test seams: the ring level the wait reads and its clock.
void host_backpressure_set_probe(bool (*probe)(uint32_t* fill, uint32_t* write_count), uint32_t (*ticks_ms)(),
                                 void (*sleep_ms)(uint32_t));
