// The SDL 2D renderer presenter and the present pipeline shared by every
// presenter: draw the picture, overlay the on-screen canvases, feed the
// screenshot and present-log switches, and show it.
#pragma once

#include <cstdint>

#include "host/config.h"
#include "host/host.h"

extern const Presenter kSdlRendererPresenter;

// The destination rectangle of a picture in an output, keeping the pixel
// aspect of `display_aspect` (0 4:3, 1 8:7, 2 1:1) unless `ignore_aspect`.
struct PresentRect {
    int x, y, w, h;
};
PresentRect host_present_rect(int picture_width, int picture_height, int output_width, int output_height,
                              int display_aspect, bool ignore_aspect);

void host_present();
void host_window_size_step(int delta);
void host_apply_settings_change(const HostConfig* previous);
void host_frame_blend_apply();
// PauseDimmed: dims the window once when the SDL renderer presents.
void host_dim_window();
void host_compose_osd(uint32_t* picture, int pitch, int width, int height, int divisor);

// The last presented picture (for screenshots and thumbnails); null before
// the first present.
const uint32_t* host_last_frame(int* width, int* height);
// The frame loop's word, before a guest frame, on whether the frame it
// draws is presented before anything else reads the last picture (true
// without display pacing); the next present forgets it.
void host_present_next_draw(bool shown);
// Called before a frame is drawn into g_host.scratch: keeps the last
// picture when it lives there and could be needed before the next present.
void host_picture_before_draw();
// Renders the current picture into `buffer` (at least width x height
// words) through the game's render hook; 0 without one.
int host_thumbnail_render(uint32_t* buffer, int capacity_words, int* width, int* height);
