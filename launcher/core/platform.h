// The launcher's window: one SDL window with an OpenGL 3.3 core context,
// its size and scale figures, the fit to the display, the icon, and image
// decoding for the launcher's textures.
#pragma once

#include <cstdint>
#include <vector>

struct SDL_Window;

struct LauncherPlatform {
    SDL_Window* window;     // null when closed
    void* context;          // SDL_GLContext; null when closed
    int32_t logical_width;  // what the pages lay out in
    int32_t logical_height;
    int32_t pixel_width;    // drawable size
    int32_t pixel_height;
    float display_scale;    // drawable / window width, or KVL_FORCE_SCALE; fonts are built at it
    float ui_scale;         // window coordinates per logical unit
    uint8_t close_requested;
};

// Opens the window (title null gives "Launcher") at the logical size fitted
// to the display. The GL window and context current before the call (the
// game's, in-game) are remembered and made current again by platform_close.
bool platform_open(LauncherPlatform* platform, const char* title, int logical_width, int logical_height);
// Destroys the context and the window; shuts SDL down unless the launcher
// runs inside the game (then only the subsystems this window started are
// released and the game's GL context is current again).
void platform_close(LauncherPlatform* platform);
void platform_refresh_metrics(LauncherPlatform* platform);
void platform_swap(LauncherPlatform* platform);
// Sizes and centres the window for a logical size on its display (maximised
// when it does not fit), then refreshes the metrics.
void platform_fit_window(LauncherPlatform* platform, int logical_width, int logical_height);
// Fits a size to the usable area of the primary display (or
// KVL_FORCE_USABLE_BOUNDS).
void platform_fit_to_display(int* width, int* height);
// Loads an image as RGBA and makes it the window's icon; nothing for an
// empty path or an image that cannot be used.
void platform_set_icon(LauncherPlatform* platform, const char* path);
// Whether closing the window shuts SDL down (cleared in-game).
void platform_set_quit_on_close(bool quit);
bool platform_quit_on_close();
// "WxH" with both sides positive; false otherwise.
bool platform_parse_size(const char* text, int* width, int* height);

// The few GL entry points the window itself uses, loaded through SDL once a
// context exists (null before).
struct LauncherGl {
    void (*Viewport)(int x, int y, int w, int h);
    void (*ClearColor)(float r, float g, float b, float a);
    void (*Clear)(unsigned mask);
    void (*ReadPixels)(int x, int y, int w, int h, unsigned format, unsigned type, void* pixels);
    void (*PixelStorei)(unsigned name, int value);
    void (*GetIntegerv)(unsigned name, int* value);
    void (*ReadBuffer)(unsigned mode);
};
const LauncherGl* platform_gl();

struct LauncherPlatformMetrics {
    int32_t logical_width;
    int32_t logical_height;
    int32_t pixel_width;
    int32_t pixel_height;
    float display_scale;
    float ui_scale;
};

// KVL_FORCE_SCALE when it parses as a number with 1 < value <= 4, else 0.
float platform_forced_scale(const char* text);

// Sizes and scales from the window size, the drawable size and the display
// scale SDL reports (1 when not positive; `forced` replaces it when above 0).
LauncherPlatformMetrics platform_compute_metrics(int window_w, int window_h, int pixel_w, int pixel_h,
                                                 float sdl_scale, float forced);

// Fits a requested window size into a usable area (sides below 65, or no
// area, keep the request): a request larger than the area less 64 px per
// axis is scaled down, with 820 x 600 floors where the area allows them.
void platform_fit_to_display_in(int usable_w, int usable_h, int* w, int* h);

// Reads only the header first: refuses a side not above 0, more than
// 16,777,216 pixels, or a side above max_side (when max_side > 0). Decodes
// to 8-bit RGBA; with tolerance >= 0, pixels whose red, green and blue each
// lie within the tolerance of the first pixel's become transparent. Empty
// on any failure.
std::vector<uint8_t> lkt_image_decode(const char* path, int tolerance, int max_side, int* width, int* height);
