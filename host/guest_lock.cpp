#include "host/guest_lock.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>

#include "console/snes.h"
#include "runtime/entry.h"
#include "runtime/io_glue.h"
#include "sound/apu.h"
#include "sound/dsp.h"

namespace {

SDL_mutex* g_mutex = nullptr;

struct ThreadRecord {
    int depth;
    uint8_t backpressure;
    uint8_t gave_up;
    uint32_t write_count_at_give_up;
};
thread_local ThreadRecord t_host;

const char* g_prefix = nullptr;

void (*g_discard_block)() = nullptr;
void (*g_clear_stream)() = nullptr;

bool ring_probe(uint32_t* fill, uint32_t* write_count) {
    Console* console = recomp_console();
    if (console == nullptr || console->apu == nullptr || console->apu->dsp == nullptr) return false;
    *fill = sdsp_samples_available(console->apu->dsp);
    *write_count = sdsp_get_produced_count(console->apu->dsp);
    return true;
}

uint32_t sdl_ticks() { return SDL_GetTicks(); }
void sdl_sleep(uint32_t ms) { SDL_Delay(ms); }

bool (*g_probe)(uint32_t*, uint32_t*) = ring_probe;
uint32_t (*g_ticks)() = sdl_ticks;
void (*g_sleep)(uint32_t) = sdl_sleep;

void raw_lock() {
    if (g_mutex) SDL_LockMutex(g_mutex);
}
void raw_unlock() {
    if (g_mutex) SDL_UnlockMutex(g_mutex);
}

void run_release_hook_if_due() {
    if (t_host.depth == 0 && t_host.backpressure) recomp_run_lock_release_hook();
}

}  // namespace

bool host_guest_lock_create() {
    if (g_mutex) return true;
    g_mutex = SDL_CreateMutex();
    if (g_mutex == nullptr) std::fprintf(stderr, "[host] cannot create the guest lock: %s\n", SDL_GetError());
    return g_mutex != nullptr;
}

void host_guest_lock_destroy() {
    if (g_mutex) SDL_DestroyMutex(g_mutex);
    g_mutex = nullptr;
}

void host_guest_lock() {
    raw_lock();
    ++t_host.depth;
}

void host_guest_unlock() {
    --t_host.depth;
    raw_unlock();
    run_release_hook_if_due();
}

int host_guest_lock_depth() { return t_host.depth; }

void host_guest_lock_raw() { raw_lock(); }

void host_guest_unlock_raw() { raw_unlock(); }

void host_set_backpressure(bool on) { t_host.backpressure = on ? 1 : 0; }

void host_audio_backpressure() {
    if (!t_host.backpressure) return;
    uint32_t start = g_ticks();
    for (;;) {
        uint32_t fill = 0, written = 0;
        raw_lock();
        ++t_host.depth;
        bool have = g_probe(&fill, &written);
        --t_host.depth;
        raw_unlock();
        if (!have) return;
        if (fill <= 4096) {
            t_host.gave_up = 0;
            return;
        }
        // A stalled device: after one give-up, do not wait again until the
        // ring moves.
        if (t_host.gave_up && written == t_host.write_count_at_give_up) return;
        t_host.gave_up = 0;
        if (g_ticks() - start >= 250) {
            t_host.gave_up = 1;
            t_host.write_count_at_give_up = written;
            return;
        }
        g_sleep(1);
    }
}

void host_set_audio_flush_hook(void (*discard_block)(), void (*clear_stream)()) {
    g_discard_block = discard_block;
    g_clear_stream = clear_stream;
}

void host_audio_flush() {
    raw_lock();
    if (g_discard_block) g_discard_block();
    raw_unlock();
    run_release_hook_if_due();
    if (g_clear_stream) g_clear_stream();
}

void host_env_set_prefix(const char* prefix) { g_prefix = prefix; }

const char* host_env(const char* name) {
    if (name == nullptr) return nullptr;
    char key[96];
    std::snprintf(key, sizeof key, "SKARROW_%s", name);
    const char* v = std::getenv(key);
    if (v && *v) return v;
    if (g_prefix && *g_prefix) {
        std::snprintf(key, sizeof key, "%s_%s", g_prefix, name);
        v = std::getenv(key);
        if (v && *v) return v;
    }
    return nullptr;
}

void host_env_clear(const char* name) {
    if (name == nullptr) return;
    char key[96];
    std::snprintf(key, sizeof key, "SKARROW_%s", name);
    setenv(key, "", 1);
    if (g_prefix && *g_prefix) {
        std::snprintf(key, sizeof key, "%s_%s", g_prefix, name);
        setenv(key, "", 1);
    }
}

void host_backpressure_set_probe(bool (*probe)(uint32_t*, uint32_t*), uint32_t (*ticks_ms)(),
                                 void (*sleep_ms)(uint32_t)) {
    g_probe = probe ? probe : ring_probe;
    g_ticks = ticks_ms ? ticks_ms : sdl_ticks;
    g_sleep = sleep_ms ? sleep_ms : sdl_sleep;
}
