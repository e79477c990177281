// The desktop frame loop: events, pause, input, one guest frame, the
// per-frame services and the present, paced to the game's frame rate.
#pragma once

#include <cstdint>

struct FrameLoopSettings {
    double frame_rate;           // the game's
    double display_rate;         // pacing display rate at start
    uint32_t run_frames;         // 0: no limit
    const char* state_trace;     // path or null
    uint32_t state_trace_start;  // first traced frame
};

struct FrameLoopResult {
    const char* reason;
    uint32_t frames;
    uint64_t presentations;
};

FrameLoopResult host_frame_loop(const FrameLoopSettings* settings);
// Asks for a pacer reset before the next frame (state loads, resets).
void host_request_pacer_reset();
// Presents one overlay frame: the last picture at twice its size under the
// save-state browser's canvas, else the rewind filmstrip's, else none.
void host_overlay_present();
