#include "host/presenter.h"

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/snes.h"
#include "host/digest.h"
#include "host/frame_blend.h"
#include "host/guest_lock.h"
#include "host/input.h"
#include "host/keybinds.h"
#include "host/log.h"
#include "host/osd.h"
#include "host/present_scale.h"
#include "host/presenter_gl.h"
#include "host/profile.h"
#include "host/services.h"
#include "host/video.h"
#include "runtime/apu_timing.h"
#include "runtime/entry.h"
#include "runtime/frame_dump.h"
#include "runtime/game_descriptor.h"
#include "runtime/rewind.h"
#include "runtime/runahead.h"
#include "platform/process.h"

namespace {

// ---------------------------------------------------------------- the last picture

// The last presented picture without the OSD, for the overlays drawn over
// it. A picture drawn into memory that stays as it is until the next frame
// (our own buffers) is only pointed at, and copied here when it is asked
// for or before that memory is reused; any other is copied at once.
uint32_t g_last_frame[kHostPictureBytes / 4];
const uint32_t* g_last_source = nullptr;
int g_last_source_pitch = 0;
int g_last_width = 0;
int g_last_height = 0;
bool g_have_last = false;
bool g_frame_acquire = false;  // host_present is asking for the surface of a new frame
// The frame about to be drawn is presented before anything reads the last
// picture (set by the frame loop for one frame; a present clears it).
bool g_next_draw_shown = false;

// The picture the software presenter scales: its own copy of the frame,
// or the PPU's picture itself when nothing was drawn over it.
const uint32_t* g_scale_source = nullptr;
int g_scale_source_pitch = 0;

void keep_last_frame() {
    if (g_last_source == nullptr) return;
    const auto* from = reinterpret_cast<const uint8_t*>(g_last_source);
    for (int y = 0; y < g_last_height; ++y)
        std::memcpy(g_last_frame + (size_t)y * g_last_width, from + (size_t)y * g_last_source_pitch,
                    (size_t)g_last_width * 4);
    // A shown PPU picture is about to be drawn over: dimming shows the copy.
    if (g_scale_source == g_last_source && g_last_source == g_host.scratch) {
        g_scale_source = g_last_frame;
        g_scale_source_pitch = g_last_width * 4;
    }
    g_last_source = nullptr;
}

// ---------------------------------------------------------------- SDL renderer presenter

SDL_Renderer* g_renderer = nullptr;
SDL_Texture* g_texture = nullptr;
int g_texture_width = 0;
int g_texture_height = 0;
SDL_Rect g_source = {0, 0, 0, 0};
SDL_Rect g_dest = {0, 0, 0, 0};
bool g_software = false;
bool g_locked = false;  // the texture is locked by acquire, until present
// The streaming texture's format. A software renderer stretches a texture
// fast only when its format is the window's; both 32-bit xRGB layouts hold
// the same bytes, and the alpha byte is never shown (no blending).
uint32_t g_texture_format = SDL_PIXELFORMAT_ARGB8888;

// A software renderer stretches pixel by pixel. When the filter is nearest
// and the picture lies inside the window, the frame is drawn into our own
// memory instead and scaled here, the same pixels as SDL's stretch, into a
// streaming texture of the picture's window size, which SDL then only
// copies. Anything else (linear filtering, a picture past the window's
// edge, another window format) keeps SDL's stretch.
bool g_can_scale = false;         // a software renderer whose window format the texture has
bool g_scale_pending = false;     // g_picture holds a frame that present scales
uint32_t* g_picture = nullptr;    // the frame as drawn, before scaling
size_t g_picture_capacity = 0;    // in pixels
int g_picture_width = 0;
int g_picture_height = 0;
SDL_Texture* g_window_texture = nullptr;  // the scaled frame, at the size it is shown
int g_window_texture_width = 0;
int g_window_texture_height = 0;
// What the last present showed (dimming shows it again).
SDL_Texture* g_shown = nullptr;
SDL_Rect g_shown_source = {0, 0, 0, 0};

// A software renderer draws into the window's surface. Then the presenter
// owns that surface (SDL's window-surface calls, with a software renderer
// made for the surface), so that the scaled frame is written straight into
// it and nothing is copied after. The window makes a new surface when it
// is resized: the renderer and its textures are made again over it.
SDL_Window* g_window = nullptr;
bool g_surface_mode = false;
SDL_Surface* g_surface = nullptr;  // the surface g_renderer draws into
int g_surface_width = 0;
int g_surface_height = 0;
bool g_shown_direct = false;  // the last present wrote the frame into the surface

void set_scaling() {
    if (g_texture)
        SDL_SetTextureScaleMode(g_texture, g_config.linear_filtering ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
}

bool make_texture(int width, int height) {
    g_texture = SDL_CreateTexture(g_renderer, g_texture_format, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (g_texture == nullptr) return false;
    g_texture_width = width;
    g_texture_height = height;
    SDL_SetTextureBlendMode(g_texture, SDL_BLENDMODE_NONE);
    set_scaling();
    return true;
}

void drop_texture(SDL_Texture** texture);

// The renderer over the window's current surface; false without one.
bool surface_renderer() {
    SDL_Surface* surface = SDL_GetWindowSurface(g_window);
    if (surface == nullptr) return false;
    if (g_renderer != nullptr && surface == g_surface && surface->w == g_surface_width &&
        surface->h == g_surface_height)
        return true;
    drop_texture(&g_texture);
    drop_texture(&g_window_texture);
    g_locked = false;
    g_shown_direct = false;
    if (g_renderer != nullptr) SDL_DestroyRenderer(g_renderer);
    g_renderer = SDL_CreateSoftwareRenderer(surface);
    g_surface = g_renderer ? surface : nullptr;
    g_surface_width = g_renderer ? surface->w : 0;
    g_surface_height = g_renderer ? surface->h : 0;
    return g_renderer != nullptr;
}

// Follows a resized window; a no-op for a window's own renderer.
void sync_surface() {
    if (g_surface_mode && !surface_renderer()) std::printf("Failed to create renderer: %s\n", SDL_GetError());
}

void apply_vsync(int interval) {
    if (g_software || g_surface_mode) return;
    // SDL 2 has no adaptive mode for the 2D renderer: on means 1.
    (void)interval;
    SDL_RenderSetVSync(g_renderer, interval != 0 ? 1 : 0);
}

bool sdl_init(SDL_Window* window) {
    if (g_config.shader) std::printf("Warning: Shaders are supported only with the OpenGL backend\n");
    g_software = g_config.output_method == 1;
    uint32_t flags = g_software ? SDL_RENDERER_SOFTWARE : 0;
    int interval = host_swap_interval();
    if (!g_software && interval != 0) flags |= SDL_RENDERER_PRESENTVSYNC;
    g_renderer = SDL_CreateRenderer(window, -1, flags);
    if (g_renderer == nullptr) {
        std::printf("Failed to create renderer: %s\n", SDL_GetError());
        return false;
    }
    apply_vsync(interval);
    SDL_RendererInfo renderer_info;
    g_texture_format = SDL_PIXELFORMAT_ARGB8888;
    g_can_scale = false;
    g_window = window;
    g_surface_mode = false;
    if (SDL_GetRendererInfo(g_renderer, &renderer_info) == 0 && (renderer_info.flags & SDL_RENDERER_SOFTWARE) != 0) {
        uint32_t window_format = SDL_GetWindowPixelFormat(window);
        if (window_format == SDL_PIXELFORMAT_RGB888) g_texture_format = SDL_PIXELFORMAT_RGB888;
        g_can_scale = window_format == g_texture_format;
        if (g_can_scale) {
            // The same software renderer, made for the window's surface.
            SDL_DestroyRenderer(g_renderer);
            g_renderer = nullptr;
            g_surface_mode = true;
            if (!surface_renderer()) {
                std::printf("Failed to create renderer: %s\n", SDL_GetError());
                g_surface_mode = false;
                g_can_scale = false;
                return false;
            }
        }
    }
    if (host_env("HOST_PROFILE") || host_env("FRAME_TIMING")) {
        SDL_RendererInfo info;
        const char* name = SDL_GetRendererInfo(g_renderer, &info) == 0 && info.name ? info.name : "(unknown)";
        SDL_DisplayMode mode;
        int display = SDL_GetWindowDisplayIndex(window);
        double hz = (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
                        ? mode.refresh_rate
                        : 60.0;
        const GameDescriptor* d = g_host.descriptor;
        double sim = d && d->frame_rate > 0 ? d->frame_rate : 60.098811862;
        std::printf("Renderer: %s (vsync=%d display_hz=%.3f simulation_hz=%.6f)\n", name,
                    (info.flags & SDL_RENDERER_PRESENTVSYNC) ? 1 : 0, hz, sim);
    }
    if (!make_texture(g_host.game_width, g_host.game_height)) {
        std::printf("Failed to create texture: %s\n", SDL_GetError());
        return false;
    }
    return true;
}

void sdl_shutdown() {
    keep_last_frame();
    g_scale_source = nullptr;
    g_locked = false;
    g_scale_pending = false;
    g_can_scale = false;
    if (g_texture) SDL_DestroyTexture(g_texture);
    if (g_window_texture) SDL_DestroyTexture(g_window_texture);
    if (g_renderer) SDL_DestroyRenderer(g_renderer);
    g_texture = nullptr;
    g_window_texture = nullptr;
    g_shown = nullptr;
    g_renderer = nullptr;
    g_surface = nullptr;
    g_surface_width = g_surface_height = 0;
    g_surface_mode = false;
    g_shown_direct = false;
    g_window = nullptr;
    std::free(g_picture);
    g_picture = nullptr;
    g_picture_capacity = 0;
}

void sdl_output_size(int* width, int* height) {
    sync_surface();
    if (g_renderer == nullptr || SDL_GetRendererOutputSize(g_renderer, width, height) != 0) {
        *width = 0;
        *height = 0;
    }
}

// Our scaler takes the picture when the filter is nearest and the picture
// lies wholly inside the output (SDL clips a picture past the edge in its
// own way).
bool scale_here(int width, int height, int output_width, int output_height) {
    const SDL_Rect& d = g_dest;
    return g_can_scale && !g_config.linear_filtering && d.w > 0 && d.h > 0 && d.x >= 0 && d.y >= 0 &&
           d.x + d.w <= output_width && d.y + d.h <= output_height && width <= kPresentScaleMaxSource &&
           height <= kPresentScaleMaxSource && d.w <= kPresentScaleMaxOutput && d.h <= kPresentScaleMaxOutput;
}

bool picture_room(int width, int height) {
    // The last picture may live here. A frame about to be drawn over it
    // replaces it; anything else (an overlay, a larger buffer) keeps a copy.
    size_t need = (size_t)width * (size_t)height;
    if (g_last_source == g_picture && (!g_frame_acquire || need > g_picture_capacity)) keep_last_frame();
    if (need <= g_picture_capacity) return true;
    auto* grown = static_cast<uint32_t*>(std::malloc(need * 4));
    if (grown == nullptr) return false;
    std::free(g_picture);
    g_picture = grown;
    g_picture_capacity = need;
    return true;
}

void drop_texture(SDL_Texture** texture) {
    if (*texture == nullptr) return;
    if (g_shown == *texture) g_shown = nullptr;
    SDL_DestroyTexture(*texture);
    *texture = nullptr;
}

// The picture texture at `width` x `height`; false when SDL cannot make it.
bool picture_texture(int width, int height) {
    if (g_texture != nullptr && width == g_texture_width && height == g_texture_height) return true;
    drop_texture(&g_texture);
    g_locked = false;
    return make_texture(width, height);
}

void sdl_acquire(int width, int height, uint32_t** pixels, int* pitch) {
    *pixels = nullptr;
    *pitch = 0;
    g_scale_pending = false;
    sync_surface();
    if (g_renderer == nullptr) return;
    int ow = 0, oh = 0;
    sdl_output_size(&ow, &oh);
    PresentRect r = host_present_rect(width, height, ow, oh, g_config.display_aspect, g_config.ignore_aspect_ratio);
    g_dest = {r.x, r.y, r.w, r.h};
    const GameDescriptor* d = g_host.descriptor;
    if (d && d->viewport) {
        GameViewport v = {g_dest.x, g_dest.y, g_dest.w, g_dest.h};
        d->viewport(width, height, ow, oh, &v);
        g_dest = {v.x, v.y, v.width, v.height};
    }
    g_source = {0, 0, width, height};
    if (g_locked) {
        SDL_UnlockTexture(g_texture);
        g_locked = false;
    }
    if (scale_here(width, height, ow, oh) && picture_room(width, height)) {
        g_picture_width = width;
        g_picture_height = height;
        g_scale_pending = true;
        g_scale_source = g_picture;
        g_scale_source_pitch = width * 4;
        *pixels = g_picture;
        *pitch = width * 4;
        return;
    }
    if (!picture_texture(width, height)) host_fatal_error("SDL texture allocation failed");
    SDL_SetTextureBlendMode(g_texture, SDL_BLENDMODE_NONE);
    void* p = nullptr;
    if (SDL_LockTexture(g_texture, &g_source, &p, pitch) != 0) {
        std::printf("Failed to lock texture: %s\n", SDL_GetError());
        *pitch = 0;
        return;
    }
    g_locked = true;
    *pixels = static_cast<uint32_t*>(p);
}

// The frame in g_picture, scaled into the texture of its window size. When
// that texture cannot be made or locked, SDL stretches the picture instead:
// the same pixels, the old way.
void show_scaled() {
    const int w = g_dest.w, h = g_dest.h;
    if (g_surface_mode && g_surface != nullptr) {
        // acquire checked that the picture lies inside the surface.
        bool locked = !SDL_MUSTLOCK(g_surface) || SDL_LockSurface(g_surface) == 0;
        if (locked) {
            auto* at = static_cast<uint8_t*>(g_surface->pixels) + (size_t)g_dest.y * g_surface->pitch + (size_t)g_dest.x * 4;
            bool scaled = present_scale_nearest(g_scale_source, g_scale_source_pitch, g_picture_width,
                                                g_picture_height, reinterpret_cast<uint32_t*>(at), g_surface->pitch, w,
                                                h);
            if (SDL_MUSTLOCK(g_surface)) SDL_UnlockSurface(g_surface);
            if (scaled) {
                g_shown = nullptr;
                g_shown_direct = true;
                return;
            }
        }
    }
    if (g_window_texture == nullptr || w != g_window_texture_width || h != g_window_texture_height) {
        drop_texture(&g_window_texture);
        g_window_texture = SDL_CreateTexture(g_renderer, g_texture_format, SDL_TEXTUREACCESS_STREAMING, w, h);
        g_window_texture_width = g_window_texture ? w : 0;
        g_window_texture_height = g_window_texture ? h : 0;
        if (g_window_texture) SDL_SetTextureBlendMode(g_window_texture, SDL_BLENDMODE_NONE);
    }
    SDL_Rect all = {0, 0, w, h};
    void* p = nullptr;
    int pitch = 0;
    if (g_window_texture != nullptr && SDL_LockTexture(g_window_texture, &all, &p, &pitch) == 0) {
        bool scaled = present_scale_nearest(g_scale_source, g_scale_source_pitch, g_picture_width, g_picture_height,
                                            static_cast<uint32_t*>(p), pitch, w, h);
        SDL_UnlockTexture(g_window_texture);
        if (scaled) {
            g_shown = g_window_texture;
            g_shown_source = all;
            return;
        }
    }
    SDL_Rect picture = {0, 0, g_picture_width, g_picture_height};
    if (!picture_texture(g_picture_width, g_picture_height) ||
        SDL_UpdateTexture(g_texture, &picture, g_scale_source, g_scale_source_pitch) != 0) {
        std::printf("Failed to update texture: %s\n", SDL_GetError());
        return;
    }
    g_shown = g_texture;
    g_shown_source = picture;
}

// Clears what the picture will not cover: the bars beside and above it, or
// the whole output when the picture does not lie inside it. Same colour as
// a full clear (the renderer's draw colour), a fraction of the bytes.
void clear_outside_picture() {
    int ow = 0, oh = 0;
    sdl_output_size(&ow, &oh);
    const SDL_Rect& d = g_dest;
    if ((g_shown == nullptr && !g_shown_direct) || d.w <= 0 || d.h <= 0 || d.x < 0 || d.y < 0 || d.x + d.w > ow ||
        d.y + d.h > oh) {
        SDL_RenderClear(g_renderer);
        return;
    }
    SDL_Rect bars[4];
    int count = 0;
    if (d.y > 0) bars[count++] = {0, 0, ow, d.y};
    if (d.y + d.h < oh) bars[count++] = {0, d.y + d.h, ow, oh - d.y - d.h};
    if (d.x > 0) bars[count++] = {0, d.y, d.x, d.h};
    if (d.x + d.w < ow) bars[count++] = {d.x + d.w, d.y, ow - d.x - d.w, d.h};
    if (count == 0) return;
    SDL_BlendMode mode = SDL_BLENDMODE_NONE;
    SDL_GetRenderDrawBlendMode(g_renderer, &mode);
    SDL_SetRenderDrawBlendMode(g_renderer, SDL_BLENDMODE_NONE);
    SDL_RenderFillRects(g_renderer, bars, count);
    SDL_SetRenderDrawBlendMode(g_renderer, mode);
}

// The last picture to show: the frame acquire handed out, or the locked
// texture. Only a texture that acquire locked is unlocked: after a failed
// lock the last picture is shown again.
void take_picture() {
    if (g_scale_pending) {
        g_scale_pending = false;
        g_shown_direct = false;
        show_scaled();
    } else if (g_texture && g_locked) {
        SDL_UnlockTexture(g_texture);
        g_shown = g_texture;
        g_shown_source = g_source;
        g_shown_direct = false;
    }
    g_locked = false;
}

void show_renderer() {
    SDL_RenderPresent(g_renderer);
    if (g_surface_mode && SDL_UpdateWindowSurface(g_window) != 0)
        std::printf("Failed to update the window: %s\n", SDL_GetError());
}

void sdl_present() {
    if (g_renderer == nullptr) return;
    take_picture();
    clear_outside_picture();
    if (g_shown) SDL_RenderCopy(g_renderer, g_shown, &g_shown_source, &g_dest);
    show_renderer();
}

// PauseDimmed: the last picture under a black veil of alpha 159, shown once.
void sdl_dim() {
    sync_surface();
    if (g_renderer == nullptr) return;
    // A frame written into the surface is written again (the surface may
    // be new since), over a cleared window.
    bool direct = g_scale_pending || g_shown_direct;
    if (g_shown_direct) g_scale_pending = true;
    SDL_SetRenderDrawBlendMode(g_renderer, SDL_BLENDMODE_NONE);
    SDL_RenderClear(g_renderer);
    if (direct) {
        // The clear is drawn before the frame is written over it.
        SDL_RenderFlush(g_renderer);
        int ow = 0, oh = 0;
        sdl_output_size(&ow, &oh);
        if (!scale_here(g_picture_width, g_picture_height, ow, oh)) g_scale_pending = false;
    }
    take_picture();
    if (g_shown) SDL_RenderCopy(g_renderer, g_shown, &g_shown_source, &g_dest);
    SDL_SetRenderDrawBlendMode(g_renderer, SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 159);
    SDL_RenderFillRect(g_renderer, nullptr);
    SDL_SetRenderDrawColor(g_renderer, 0, 0, 0, 255);
    SDL_SetRenderDrawBlendMode(g_renderer, SDL_BLENDMODE_NONE);
    show_renderer();
}

void sdl_apply_settings(int interval) {
    apply_vsync(interval);
    set_scaling();
}

// ---------------------------------------------------------------- pipeline state

// Frame blending draws into cached memory first: the blend reads the
// picture back, which a locked texture may make slow.
constexpr size_t kBlendPictureBytes = 768000;
uint32_t g_staging[kBlendPictureBytes / 4];
FrameBlendHistory* g_blend = nullptr;
bool g_blend_pushed = false;  // g_blend_frame holds a frame number
uint32_t g_blend_frame = 0;
uint64_t g_blend_generation = 0;

struct PresentLog {
    bool read = false;
    const char* screenshot_path = nullptr;
    long screenshot_frame = 1;
    bool screenshot_done = false;
    const char* dir = nullptr;
    const char* log_path = nullptr;
    long from = 0;
    long to = 2147483647;
    FILE* file = nullptr;
    uint32_t count = 0;
};
PresentLog g_log;

void read_log_settings() {
    if (g_log.read) return;
    g_log.read = true;
    g_log.screenshot_path = host_env("SCREENSHOT");
    if (const char* f = host_env("SCREENSHOT_FRAME")) g_log.screenshot_frame = std::strtol(f, nullptr, 0);
    g_log.dir = host_env("SCREENSHOT_DIR");
    g_log.log_path = host_env("PRESENT_LOG");
    if (const char* a = host_env("SCREENSHOT_FROM")) g_log.from = std::strtol(a, nullptr, 10);
    if (const char* b = host_env("SCREENSHOT_TO")) g_log.to = std::strtol(b, nullptr, 10);
}

void present_log(const uint32_t* picture, int pitch, int width, int height, uint32_t frame) {
    if (!g_log.dir && !g_log.log_path) return;
    if ((long)frame < g_log.from || (long)frame > g_log.to) return;
    if (g_log.file == nullptr) {
        char path[1024];
        if (g_log.log_path)
            std::snprintf(path, sizeof path, "%s", g_log.log_path);
        else
            std::snprintf(path, sizeof path, "%s/presents.csv", g_log.dir);
        g_log.file = std::fopen(path, "w");
        if (g_log.file == nullptr) {
            std::fprintf(stderr, "[present] cannot open %s\n", path);
            g_log.dir = g_log.log_path = nullptr;
            return;
        }
        std::fputs("present,frame,alpha,crc32,luma\n", g_log.file);
    }
    uint32_t crc = 0;
    double luma = 0;
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(picture) + (size_t)y * pitch);
        crc = hash_crc32_update(crc, row, (uint64_t)width * 4);
        for (int x = 0; x < width; ++x)
            luma += ((row[x] >> 16) & 0xFF) + ((row[x] >> 8) & 0xFF) + (row[x] & 0xFF);
    }
    luma /= 3.0 * (double)width * (double)height;
    std::fprintf(g_log.file, "%u,%u,%.4f,%08x,%.3f\n", g_log.count, frame, g_host.blend_alpha, crc, luma);
    std::fflush(g_log.file);
    if (g_log.dir) {
        char path[1024];
        std::snprintf(path, sizeof path, "%s/present_%06u.ppm", g_log.dir, g_log.count);
        host_write_ppm(path, picture, pitch, width, height, frame, false);
    }
    ++g_log.count;
}

}  // namespace

const Presenter kSdlRendererPresenter = {
    "sdl", sdl_init, sdl_shutdown, sdl_output_size, sdl_acquire, sdl_present, sdl_apply_settings,
};

PresentRect host_present_rect(int pw, int ph, int ow, int oh, int aspect, bool ignore_aspect) {
    PresentRect r = {0, 0, ow > 0 ? ow : 1, oh > 0 ? oh : 1};
    if (ignore_aspect || pw <= 0 || ph <= 0 || ow <= 0 || oh <= 0) return r;
    double pixel_aspect = aspect == 1 ? 1.0 : aspect == 2 ? 7.0 / 8.0 : 7.0 / 6.0;
    double corrected = pw * pixel_aspect;
    double scale = std::fmin(ow / corrected, (double)oh / ph);
    int w = (int)(scale * corrected + 0.5);
    int h = (int)(scale * ph + 0.5);
    int gap_w = ow - w, gap_h = oh - h;
    if (gap_w > 0 && gap_w <= (ow + pw - 1) / pw) w = ow;
    if (gap_h > 0 && gap_h <= (oh + ph - 1) / ph) h = oh;
    if (w < 1) w = 1;
    if (h < 1) h = 1;
    r.w = w;
    r.h = h;
    r.x = (ow - w) / 2;
    r.y = (oh - h) / 2;
    return r;
}

namespace {

// Whether host_compose_osd draws anything now.
bool osd_drawn() {
    const uint32_t* px;
    int w, h;
    return osd_status_canvas(&px, &w, &h) != 0 || osd_volume_canvas(&px, &w, &h) != 0;
}

}  // namespace

void host_compose_osd(uint32_t* picture, int pitch, int width, int height, int d) {
    if (d < 1) d = 1;
    const uint32_t* px;
    int w, h;
    if (osd_status_canvas(&px, &w, &h))
        osd_blit_scaled(picture, pitch, width, height, px, w, h, 4 / d, 4 / d, w / d, h / d);
    if (osd_volume_canvas(&px, &w, &h))
        osd_blit_scaled(picture, pitch, width, height, px, w, h, width - 4 / d - w / d, (height - h / d) / 2, w / d,
                        h / d);
}

void host_present() {
    HostContext& hc = g_host;
    if (hc.presenter == nullptr) return;
    host_geometry_apply();
    int width = hc.game_width, height = hc.game_height;
    uint32_t* surface = nullptr;
    int surface_pitch = 0;
    uint32_t frame = (uint32_t)recomp_frame_counter();
    double t0 = host_now_seconds();
    g_frame_acquire = true;
    hc.presenter->acquire(width, height, &surface, &surface_pitch);
    g_frame_acquire = false;
    profile_add(kStageSurfaceAcquire, host_now_seconds() - t0, frame);
    if (surface == nullptr) {
        g_next_draw_shown = false;
        hc.presenter->present();
        return;
    }
    // The frame is drawn straight into the locked texture, unless it is
    // blended with the previous one.
    size_t bytes = (size_t)width * height * 4;
    bool blending = g_config.frame_blend && g_blend != nullptr && bytes <= kBlendPictureBytes;
    uint32_t* target = blending ? g_staging : surface;
    int pitch = blending ? width * 4 : surface_pitch;
    const GameDescriptor* d = hc.descriptor;
    // The software presenter scales the PPU's picture itself when nothing
    // is drawn over it (no render hook, no blend, no OSD): the copy into
    // its own memory is skipped. The PPU's picture has the widescreen width
    // (or 256) per row.
    bool direct = target == g_picture && g_scale_pending && !blending && !(d && d->render) && !osd_drawn();
    bool drawn = d && d->render && d->render(target, pitch, hc.scratch, width, height, (float)hc.blend_alpha) != 0;
    if (direct) {
        target = hc.scratch;
        pitch = width * 4;
        g_scale_source = target;
        g_scale_source_pitch = pitch;
        recomp_frame_shots(hc.scratch, width, height);
    } else if (!drawn) {
        recomp_copy_frame_to_surface(target, pitch, hc.scratch, width, height);
    }
    if (blending) {
        // A reset or a state load (a new generation) or a frame number that
        // went back starts the blend anew: never mix two timelines.
        uint64_t gen = recomp_get_state_generation();
        if (gen != g_blend_generation || (g_blend_pushed && frame < g_blend_frame)) {
            frame_blend_reset(g_blend);
            g_blend_pushed = false;
            g_blend_generation = gen;
        }
        if (g_blend_pushed && frame == g_blend_frame) {
            frame_blend_repeat(g_blend, target, width, height, pitch);
        } else {
            frame_blend_push(g_blend, target, width, height, pitch);
            g_blend_frame = frame;
            g_blend_pushed = true;
        }
    }
    if (framedump_active() && frame > 0) {
        // Named by the frame the one-frame step just ran, as its WRAM dump.
        framedump_write_bmp(frame - 1, target, pitch, width, height);
        Console* console = recomp_console();
        framedump_write_video(frame - 1, console != nullptr ? console->ppu : nullptr);
    }
    if (bytes <= sizeof g_last_frame) {
        g_last_source = target;
        g_last_source_pitch = pitch;
        g_last_width = width;
        g_last_height = height;
        g_have_last = true;
        // A locked texture is gone after the present, and the OSD is about
        // to be drawn over the picture: then the copy is taken now. The
        // PPU's picture stays until the next frame is drawn.
        bool kept = target == g_staging || (target == g_picture && g_scale_pending) || direct;
        if (!kept || (!direct && osd_drawn())) keep_last_frame();
    }
    double t1 = host_now_seconds();
    if (!direct) host_compose_osd(target, pitch, width, height, 2);
    read_log_settings();
    if (g_log.screenshot_path && !g_log.screenshot_done && (long)frame >= g_log.screenshot_frame) {
        g_log.screenshot_done = true;
        host_write_ppm(g_log.screenshot_path, target, pitch, width, height, frame, true);
    }
    present_log(target, pitch, width, height, frame);
    if (blending) {
        for (int y = 0; y < height; ++y)
            std::memcpy(reinterpret_cast<uint8_t*>(surface) + (size_t)y * surface_pitch, target + (size_t)y * width,
                        (size_t)width * 4);
    }
    double t2 = host_now_seconds();
    profile_add(kStageCompose, t2 - t1, frame);
    hc.presenter->present();
    double t3 = host_now_seconds();
    profile_add(kStageUploadPresent, t3 - t2, frame);
    profile_count_presentation();
    profile_row(frame, t3, recomp_get_apu_frame_ratio());
    g_next_draw_shown = false;
}

void host_present_next_draw(bool shown) { g_next_draw_shown = shown; }

void host_picture_before_draw() {
    // The last picture may be the PPU's own: unless the frame about to be
    // drawn over it is presented first, it is copied now.
    if (g_last_source == g_host.scratch && !g_next_draw_shown) keep_last_frame();
}

const uint32_t* host_last_frame(int* width, int* height) {
    keep_last_frame();
    if (width) *width = g_have_last ? g_last_width : 0;
    if (height) *height = g_have_last ? g_last_height : 0;
    return g_have_last ? g_last_frame : nullptr;
}

int host_thumbnail_render(uint32_t* buffer, int capacity, int* width, int* height) {
    const GameDescriptor* d = g_host.descriptor;
    int w = g_host.game_width, h = g_host.game_height;
    if (d == nullptr || d->render == nullptr || buffer == nullptr || capacity < w * h) return 0;
    if (!d->render(buffer, w * 4, g_host.scratch, w, h, 1.0f)) return 0;
    if (width) *width = w;
    if (height) *height = h;
    return 1;
}

void host_window_size_step(int delta) {
    SDL_Window* win = g_host.window;
    if (win == nullptr) return;
    uint32_t flags = SDL_GetWindowFlags(win);
    if (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)) return;
    const GameDescriptor* d = g_host.descriptor;
    int gw = g_host.game_width;
    int base_w = d && d->window_width ? d->window_width(gw) : (gw * 5 + 2) / 4;
    int base_h = d && d->window_height ? d->window_height() : 240;
    if (base_w < 1) base_w = 1;
    if (base_h < 1) base_h = 1;
    int largest = 10;
    SDL_Rect usable;
    int display = SDL_GetWindowDisplayIndex(win);
    bool have_bounds = display >= 0 && SDL_GetDisplayUsableBounds(display, &usable) == 0;
    int top = 31, left = 1, bottom = 1, right = 1;
    if (have_bounds) {
        if (SDL_GetWindowBordersSize(win, &top, &left, &bottom, &right) != 0) {
            top = 31;
            left = bottom = right = 1;
        }
        int by_w = (base_w / 4 + usable.w - left - right) / base_w;
        int by_h = (base_h / 4 + usable.h - top - bottom) / base_h;
        largest = by_w < by_h ? by_w : by_h;
    }
    int scale = g_config.window_scale ? g_config.window_scale : 2;
    int next = scale + delta;
    if (next > largest) next = largest;
    if (next < 1) next = 1;
    g_config.window_scale = (uint8_t)next;
    int w = base_w * next, h = base_h * next;
    SDL_SetWindowSize(win, w, h);
    if (have_bounds) {
        int mx = 0, my = 0;
        SDL_GetGlobalMouseState(&mx, &my);
        int x = mx - w / 2, y = my - h / 2;
        if (x + w + right > usable.x + usable.w) x = usable.x + usable.w - w - right;
        if (y + h + bottom > usable.y + usable.h) y = usable.y + usable.h - h - bottom;
        if (x - left < usable.x) x = usable.x + left;
        if (y - top < usable.y) y = usable.y + top;
        SDL_SetWindowPosition(win, x, y);
    } else {
        SDL_SetWindowPosition(win, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
}

void host_dim_window() {
    // The SDL renderer presenter dims; another presenter shows nothing new.
    if (g_host.presenter == &kSdlRendererPresenter) sdl_dim();
}

void host_frame_blend_apply() {
    if (g_config.frame_blend) {
        if (g_blend == nullptr) g_blend = frame_blend_create();
        if (g_blend == nullptr) {
            std::printf("[video] frame blending unavailable (out of memory)\n");
            g_config.frame_blend = 0;
            return;
        }
        frame_blend_reset(g_blend);
        g_blend_pushed = false;
        g_blend_generation = recomp_get_state_generation();
        host_log("frame blending on ([Graphics] FrameBlend)");
    } else if (g_blend != nullptr) {
        frame_blend_reset(g_blend);
        g_blend_pushed = false;
    }
}

void host_apply_settings_change(const HostConfig* previous) {
    if (previous == nullptr) return;
    SDL_Window* win = g_host.window;
    if (win && previous->fullscreen != g_config.fullscreen) {
        SDL_SetWindowFullscreen(win, g_config.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        SDL_ShowCursor(g_config.fullscreen ? SDL_DISABLE : SDL_ENABLE);
    }
    if (g_config.window_width == 0 && g_config.window_height == 0 && !g_config.fullscreen &&
        (previous->window_scale != g_config.window_scale || previous->display_aspect != g_config.display_aspect ||
         previous->fullscreen != g_config.fullscreen)) {
        if (g_config.window_scale > 10) g_config.window_scale = 10;
        host_window_size_step(0);
    }
    presenter_gl_set_swap_interval(host_swap_interval());
    if (g_host.presenter && g_host.presenter->apply_settings) g_host.presenter->apply_settings(host_swap_interval());
    if (previous->frame_blend != g_config.frame_blend) host_frame_blend_apply();
    if (previous->run_ahead != g_config.run_ahead) runahead_set_frames(g_config.run_ahead);
    const GameDescriptor* d = g_host.descriptor;
    if (d && d->rewind_settings &&
        (previous->rewind_enabled != g_config.rewind_enabled || previous->rewind_depth != g_config.rewind_depth ||
         previous->rewind_interval != g_config.rewind_interval)) {
        rewind_configure(g_config.rewind_enabled, g_config.rewind_depth, g_config.rewind_interval);
        rewind_shutdown();
        rewind_init();
    }
    // keybinds.ini beside the executable, the file the start-up read.
    char exe[1024];
    keybinds_load(platform_exe_path(exe, sizeof exe) ? exe : nullptr);
    bool pads_changed = false;
    for (int i = 0; i < kMaxPlayers; ++i)
        pads_changed |= previous->source[i] != g_config.source[i] ||
                        previous->enable_gamepad[i] != g_config.enable_gamepad[i];
    if (pads_changed) pads_rescan();
}
