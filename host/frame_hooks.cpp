#include "host/frame_hooks.h"

#include <cstring>

#include "host/host.h"
#include "host/log.h"
#include "host/presenter.h"
#include "host/video.h"
#include "runtime/apu_timing.h"
#include "runtime/entry.h"
#include "runtime/game_descriptor.h"

namespace {

const ForcedRamWrite* g_forced = nullptr;
int g_forced_count = 0;

void (*g_pacer_reset)() = nullptr;

}  // namespace

void host_set_forced_ram(const ForcedRamWrite* writes, int count) {
    g_forced = writes;
    g_forced_count = writes ? count : 0;
}

void host_apply_forced_ram() {
    uint8_t* wram = recomp_wram();
    if (wram == nullptr) return;
    constexpr uint32_t kWramSize = 131072;
    for (int i = 0; i < g_forced_count; ++i) {
        const ForcedRamWrite& w = g_forced[i];
        // offset < size and length <= size - offset: no sum that can wrap.
        if (w.bytes == nullptr || w.length == 0 || w.offset >= kWramSize || w.length > kWramSize - w.offset) continue;
        std::memcpy(wram + w.offset, w.bytes, w.length);
    }
}

void host_frame_hooks(uint32_t frame) {
    host_geometry_apply();
    const GameDescriptor* d = g_host.descriptor;
    if (d && d->per_frame) d->per_frame(frame);
    host_picture_before_draw();
    if (d && d->game_info && d->game_info->draw_frame) d->game_info->draw_frame();
    if (d && d->post_frame) d->post_frame(g_host.scratch, frame);
    if (d && d->frame_hook) d->frame_hook(g_host.scratch, frame);
}

void host_run_frame_capture(uint32_t frame_counter, int flag) {
    if (flag) {
        host_frame_hooks(frame_counter + 1);
        return;
    }
    const GameDescriptor* d = g_host.descriptor;
    host_picture_before_draw();
    if (d && d->game_info && d->game_info->draw_frame) d->game_info->draw_frame();
}

void host_set_pacer_reset_hook(void (*request_reset)()) { g_pacer_reset = request_reset; }

void host_console_reset() {
    host_log("console reset");
    recomp_reset_console(1);
    const GameDescriptor* d = g_host.descriptor;
    if (d && d->after_state_change) d->after_state_change();
    if (g_pacer_reset) g_pacer_reset();
}

