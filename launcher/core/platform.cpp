/*
 * Opens and closes the launcher's SDL window and GL context, derives its sizes and scales, and
 * decodes images. platform_open records the GL state that was current, sets its own attributes,
 * creates the window and context, loads the entry points, then measures and fits the window.
 * platform_close destroys both and runs restore_gl then release_sdl, as do the failure exits once
 * SDL has started. The saved state, entry points and quit flag are file-wide, so the code serves
 * one open window at a time. platform_compute_metrics and platform_fit_to_display_in hold the
 * arithmetic and depend only on their arguments.
 */
#include "launcher/core/platform.h"

#include <SDL.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/core/launcher.h"

namespace {
// Equal to 4096 x 4096; at four bytes per pixel an accepted image decodes to at most 64 MiB.
constexpr long long kMaxImagePixels = 16777216;

// Read when SDL is released, not when the window opens, so the last value set before that moment
// decides.
bool g_quit_on_close = true;

// What was current before the window opened (the game's GL window and
// context in-game) and the context attributes this window overrides.
struct SavedGl {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    // Parallel to kAttrs: index i here holds the value of kAttrs[i], so both arrays must keep the
    // same order and length.
    int attrs[5] = {};
    // Without this flag restore_gl could write the array's initial zeros over the attributes.
    bool attrs_saved = false;
};
SavedGl g_saved;
constexpr SDL_GLattr kAttrs[5] = {SDL_GL_CONTEXT_MAJOR_VERSION, SDL_GL_CONTEXT_MINOR_VERSION,
                                  SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_DOUBLEBUFFER, SDL_GL_DEPTH_SIZE};
// SDL counts starts per subsystem, so the start and the release must use this same mask to leave
// the game's own subsystems running.
constexpr Uint32 kSubsystems = SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR;

LauncherGl g_gl{};
bool g_gl_loaded = false;

// Needs a current context, so platform_open calls it after SDL_GL_MakeCurrent.
void load_gl() {
    auto get = [](const char* name) { return SDL_GL_GetProcAddress(name); };
    g_gl.Viewport = reinterpret_cast<decltype(g_gl.Viewport)>(get("glViewport"));
    g_gl.ClearColor = reinterpret_cast<decltype(g_gl.ClearColor)>(get("glClearColor"));
    g_gl.Clear = reinterpret_cast<decltype(g_gl.Clear)>(get("glClear"));
    g_gl.ReadPixels = reinterpret_cast<decltype(g_gl.ReadPixels)>(get("glReadPixels"));
    g_gl.PixelStorei = reinterpret_cast<decltype(g_gl.PixelStorei)>(get("glPixelStorei"));
    g_gl.GetIntegerv = reinterpret_cast<decltype(g_gl.GetIntegerv)>(get("glGetIntegerv"));
    g_gl.ReadBuffer = reinterpret_cast<decltype(g_gl.ReadBuffer)>(get("glReadBuffer"));
    // ReadBuffer is not part of the test: platform_gl can return the table with that pointer null,
    // and its users must check it.
    g_gl_loaded = g_gl.Viewport && g_gl.ClearColor && g_gl.Clear && g_gl.ReadPixels && g_gl.PixelStorei &&
                  g_gl.GetIntegerv;
}

// The usable area: KVL_FORCE_USABLE_BOUNDS (placed at 0, 0) or the display's.
bool usable_area(int display, SDL_Rect* out) {
    int w = 0, h = 0;
    // The override is tried before the display index is looked at, so it works even when no
    // display can be queried.
    if (platform_parse_size(SDL_getenv("KVL_FORCE_USABLE_BOUNDS"), &w, &h)) {
        *out = SDL_Rect{0, 0, w, h};
        return true;
    }
    if (display < 0 || SDL_GetDisplayUsableBounds(display, out) != 0) return false;
    return out->w > 0 && out->h > 0;
}

// SDL_Quit ends every subsystem whoever started it; the other branch gives back just the one start
// made by platform_open.
void release_sdl() {
    if (g_quit_on_close) SDL_Quit();
    else SDL_QuitSubSystem(kSubsystems);
}

// Must run while SDL video is still up, hence before release_sdl. Clearing g_saved at the end
// makes a second call do nothing.
void restore_gl() {
    if (g_saved.attrs_saved)
        for (int i = 0; i < 5; ++i) SDL_GL_SetAttribute(kAttrs[i], g_saved.attrs[i]);
    if (g_saved.window && g_saved.context) SDL_GL_MakeCurrent(g_saved.window, g_saved.context);
    g_saved = SavedGl{};
}

}  // namespace

void platform_set_quit_on_close(bool quit) { g_quit_on_close = quit; }
bool platform_quit_on_close() { return g_quit_on_close; }

bool platform_parse_size(const char* text, int* width, int* height) {
    int w = 0, h = 0;
    // Every test comes before the writes, so a caller's values survive a failure: "1280x720"
    // stores 1280 and 720, while "1280" and "0x720" store nothing.
    if (!text || std::sscanf(text, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0) return false;
    if (width) *width = w;
    if (height) *height = h;
    return true;
}

const LauncherGl* platform_gl() { return g_gl_loaded ? &g_gl : nullptr; }

// Asks display 0 because platform_open calls this before it has a window whose display could be
// looked up.
void platform_fit_to_display(int* width, int* height) {
    SDL_Rect area;
    if (!usable_area(0, &area)) return;
    platform_fit_to_display_in(area.w, area.h, width, height);
}

bool platform_open(LauncherPlatform* p, const char* title, int logical_width, int logical_height) {
    if (!p) return false;
    *p = LauncherPlatform{};
    lkt_boot_mark("lkt:platform_open:begin");
    // In-game the game's window has its context current: remember both so
    // the game draws again into its own window once the launcher closes.
    g_saved = SavedGl{};
    g_saved.window = SDL_GL_GetCurrentWindow();
    g_saved.context = SDL_GL_GetCurrentContext();
    SDL_SetMainReady();
    // Set ahead of SDL_InitSubSystem so that the controller start-up already sees it.
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI_PS5, "1");
    if (SDL_InitSubSystem(kSubsystems) != 0) {
        std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        g_saved = SavedGl{};
        return false;
    }
    SDL_version v;
    SDL_GetVersion(&v);
    std::fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", v.major, v.minor, v.patch, SDL_GetRevision());

    // Read before the overrides below; afterwards the loop would save this window's settings
    // instead of the earlier ones.
    for (int i = 0; i < 5; ++i) SDL_GL_GetAttribute(kAttrs[i], &g_saved.attrs[i]);
    g_saved.attrs_saved = true;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (SDL_getenv("KVL_SCRIPT") && SDL_getenv("KVL_TEST_HIDDEN")) flags |= SDL_WINDOW_HIDDEN;
    int w = logical_width > 0 ? logical_width : 1100, h = logical_height > 0 ? logical_height : 880;
    // A first estimate in logical units; platform_fit_window corrects it once the scale is known.
    platform_fit_to_display(&w, &h);
    p->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                 flags);
    if (!p->window) {
        std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        restore_gl();
        release_sdl();
        return false;
    }
    p->context = SDL_GL_CreateContext(p->window);
    if (!p->context) {
        std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
        restore_gl();
        release_sdl();
        return false;
    }
    SDL_GL_MakeCurrent(p->window, p->context);
    SDL_GL_SetSwapInterval(1);
    load_gl();
    // Must precede platform_fit_window, which multiplies by ui_scale; that field is still 0 here
    // and would be taken as 1.
    platform_refresh_metrics(p);
    platform_fit_window(p, logical_width, logical_height);
    lkt_boot_mark("lkt:platform_open:window+gl_ready");
    return true;
}

void platform_close(LauncherPlatform* p) {
    if (!p) return;
    if (p->context) SDL_GL_DeleteContext(p->context);
    if (p->window) SDL_DestroyWindow(p->window);
    // Taken before the pointer is cleared. A struct that is already closed, or whose open failed,
    // stops at the test below, so one open never releases SDL twice.
    const bool was_open = p->window != nullptr;
    p->context = nullptr;
    p->window = nullptr;
    g_gl_loaded = false;
    if (!was_open) return;
    restore_gl();
    release_sdl();
}

void platform_refresh_metrics(LauncherPlatform* p) {
    if (!p || !p->window) return;
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(p->window, &w, &h);
    SDL_GL_GetDrawableSize(p->window, &pw, &ph);
    // SDL 2 has no per-window display scale: the drawable's width over the
    // window's is the scale the system applies.
    const float sdl_scale = w > 0 && pw > 0 ? static_cast<float>(pw) / static_cast<float>(w) : 1.0f;
    const LauncherPlatformMetrics m =
        platform_compute_metrics(w, h, pw, ph, sdl_scale, platform_forced_scale(SDL_getenv("KVL_FORCE_SCALE")));
    p->logical_width = m.logical_width;
    p->logical_height = m.logical_height;
    p->pixel_width = m.pixel_width;
    p->pixel_height = m.pixel_height;
    p->display_scale = m.display_scale;
    p->ui_scale = m.ui_scale;
}

void platform_swap(LauncherPlatform* p) {
    if (p && p->window) SDL_GL_SwapWindow(p->window);
}

void platform_fit_window(LauncherPlatform* p, int logical_width, int logical_height) {
    if (!p || !p->window || logical_width <= 0 || logical_height <= 0) return;
    const float x = p->ui_scale > 0 ? p->ui_scale : 1.0f;
    const int want_w = static_cast<int>(logical_width * x), want_h = static_cast<int>(logical_height * x);
    SDL_Rect area;
    if (!usable_area(SDL_GetWindowDisplayIndex(p->window), &area)) {
        // With no known area and a scale of 1 the window simply keeps the size it was created
        // with.
        if (x != 1.0f) {
            SDL_SetWindowSize(p->window, want_w, want_h);
            SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
        platform_refresh_metrics(p);
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    const int margin = 2 * static_cast<int>(16 * x);
    const int room_w = area.w - margin - (left + right), room_h = area.h - margin - (top + bottom);
    // Room below 1 on either axis counts as fitting, which keeps the clamp from producing a zero
    // or negative size. For 1100 x 880 at scale 1 in a 1920 x 1040 area with a 30 pixel title bar,
    // the room is 1888 x 978, so it fits.
    const bool fits = room_w < 1 || room_h < 1 || (want_w <= room_w && want_h <= room_h);
    const int w = fits ? want_w : std::min(want_w, room_w), h = fits ? want_h : std::min(want_h, room_h);
    SDL_SetWindowSize(p->window, w, h);
    // SDL places the client area, not the frame, so the frame is centred and the left and top
    // borders are added back. In the same example x is 410 and y is (1040 - 910) / 2 + 30 = 95.
    SDL_SetWindowPosition(p->window, area.x + (area.w - (w + left + right)) / 2 + left,
                          area.y + (area.h - (h + top + bottom)) / 2 + top);
    // The clamped size set above remains the size to return to when the user leaves the maximised
    // state.
    if (!fits) SDL_MaximizeWindow(p->window);
    platform_refresh_metrics(p);
}

void platform_set_icon(LauncherPlatform* p, const char* path) {
    if (!p || !p->window || !path || !path[0]) return;
    int w = 0, h = 0;
    // Tolerance -1 turns the colour key off and 0 sets no side limit.
    std::vector<uint8_t> pixels = lkt_image_decode(path, -1, 0, &w, &h);
    if (pixels.empty()) return;
    // The surface borrows the vector's memory without copying it, so pixels must outlive icon.
    // SDL_SetWindowIcon keeps its own copy, so both can go afterwards.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
    if (!icon) return;
    SDL_SetWindowIcon(p->window, icon);
    SDL_FreeSurface(icon);
}

float platform_forced_scale(const char* text) {
    if (!text || !text[0]) return 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    // 0 means "no override" to platform_compute_metrics. "1.5" gives 1.5; "1" and "5" give 0.
    if (end == text || !std::isfinite(v) || v <= 1.0 || v > 4.0) return 0;
    return static_cast<float>(v);
}

LauncherPlatformMetrics platform_compute_metrics(int w, int h, int pw, int ph, float sdl_scale, float forced) {
    LauncherPlatformMetrics m{};
    m.pixel_width = pw;
    m.pixel_height = ph;
    m.display_scale = sdl_scale > 0 ? sdl_scale : 1.0f;
    if (forced > 0) m.display_scale = forced;
    m.logical_width = w;
    m.logical_height = h;
    m.ui_scale = 1.0f;
    // Equal widths mean the system did not scale the drawable, so the launcher must scale the
    // layout itself. A 1100 wide window and drawable forced to 2 gives logical width 550 and
    // ui_scale 2; a 2200 wide drawable keeps logical width 1100 and ui_scale 1.
    if (m.display_scale > 1.0f && w == pw) {
        m.logical_width = static_cast<int32_t>(pw / m.display_scale);
        m.logical_height = static_cast<int32_t>(ph / m.display_scale);
        // Divides by the truncated width so that logical width times ui_scale still covers the
        // window: 1000 at 1.5 gives 666 and about 1.5015.
        if (m.logical_width > 0) m.ui_scale = static_cast<float>(w) / static_cast<float>(m.logical_width);
    }
    return m;
}

void platform_fit_to_display_in(int uw, int uh, int* w, int* h) {
    if (!w || !h || uw < 65 || uh < 65 || *w <= 0 || *h <= 0) return;
    const int room_w = uw - 64, room_h = uh - 64;
    if (*w <= room_w && *h <= room_h) return;
    const double s = std::min(static_cast<double>(room_w) / *w, static_cast<double>(room_h) / *h);
    if (!(s > 0 && s < 1)) return;
    int nh = static_cast<int>(*h * s);
    // 664 and 884 are the floors plus the 64 pixel margin, so a floor applies just where the room
    // can hold it. 1100 x 880 in 1024 x 640 scales to a width of about 720, raised to 820; the
    // height stays near 576 because 640 is below 664.
    if (nh < 600 && uh >= 664) nh = 600;
    int nw = static_cast<int>(*w * s);
    if (nw < 820 && uw >= 884) nw = 820;
    *w = std::min(nw, room_w);
    *h = std::min(nh, room_h);
}

std::vector<uint8_t> lkt_image_decode(const char* path, int tolerance, int max_side, int* width, int* height) {
    std::vector<uint8_t> out;
    if (width) *width = 0;
    if (height) *height = 0;
    if (!path || !path[0]) return out;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return out;
    int w = 0, h = 0, comp = 0;
    const bool header = stbi_info_from_file(f, &w, &h, &comp) != 0;
    // The product is taken in long long, since two large int sides could overflow before the
    // comparison.
    if (!header || w <= 0 || h <= 0 || static_cast<long long>(w) * h > kMaxImagePixels ||
        (max_side > 0 && (w > max_side || h > max_side))) {
        std::fclose(f);
        return out;
    }
    // stbi_info_from_file puts the file position back, so decoding starts at the header again. The
    // final 4 forces four channels whatever comp reports.
    stbi_uc* pixels = stbi_load_from_file(f, &w, &h, &comp, 4);
    std::fclose(f);
    if (!pixels) return out;
    out.assign(pixels, pixels + static_cast<size_t>(w) * h * 4);
    stbi_image_free(pixels);
    if (tolerance >= 0) {
        // Copied out first as the key colour. The first pixel matches itself, so it becomes
        // transparent at any tolerance from 0 up; colour bytes are kept and just alpha changes.
        const int r0 = out[0], g0 = out[1], b0 = out[2];
        for (size_t i = 0; i < out.size(); i += 4) {
            if (std::abs(out[i] - r0) <= tolerance && std::abs(out[i + 1] - g0) <= tolerance &&
                std::abs(out[i + 2] - b0) <= tolerance)
                out[i + 3] = 0;
        }
    }
    if (width) *width = w;
    if (height) *height = h;
    return out;
}
