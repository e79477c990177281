// On a software renderer over an xRGB window the presenter streams the frame
// in the window's own format, where SDL stretches without converting each
// pixel. The player must see the same picture as through the ARGB texture
// of the other renderers, at every scale and in both filtering modes: only
// the window's unused top byte may differ. With nearest filtering the
// presenter scales the frame itself: the window must hold, byte for byte,
// what SDL's stretch of the composed picture (OSD included) gave, bars and
// all.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "host/config.h"
#include "host/host.h"
#include "host/osd.h"
#include "host/presenter.h"
#include "host/video.h"
#include "runtime/game_descriptor.h"

namespace {

std::vector<uint8_t> stretch(uint32_t texture_format, int width, int height, int out_width, int out_height,
                             const std::vector<uint32_t>& picture, SDL_ScaleMode mode) {
    SDL_Surface* window = SDL_CreateRGBSurfaceWithFormat(0, out_width + 40, out_height + 30, 32, SDL_PIXELFORMAT_RGB888);
    if (window == nullptr) return {};
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(window);
    SDL_Texture* texture =
        renderer ? SDL_CreateTexture(renderer, texture_format, SDL_TEXTUREACCESS_STREAMING, width, height) : nullptr;
    std::vector<uint8_t> shown;
    if (texture != nullptr) {
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(texture, mode);
        SDL_Rect source = {0, 0, width, height};
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(texture, &source, &pixels, &pitch) == 0) {
            for (int y = 0; y < height; ++y)
                std::memcpy(static_cast<uint8_t*>(pixels) + y * pitch, &picture[y * width], width * 4);
            SDL_UnlockTexture(texture);
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
            SDL_RenderClear(renderer);
            SDL_Rect dest = {17, 9, out_width, out_height};
            SDL_RenderCopy(renderer, texture, &source, &dest);
            SDL_RenderPresent(renderer);
            const uint8_t* bytes = static_cast<const uint8_t*>(window->pixels);
            for (int y = 0; y < window->h; ++y)
                for (int x = 0; x < window->w; ++x) {
                    const uint8_t* p = bytes + y * window->pitch + x * 4;
                    uint32_t rgb = (p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24) & 0xFFFFFFu;
                    shown.push_back(static_cast<uint8_t>(rgb));
                    shown.push_back(static_cast<uint8_t>(rgb >> 8));
                    shown.push_back(static_cast<uint8_t>(rgb >> 16));
                }
        }
        SDL_DestroyTexture(texture);
    }
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(window);
    return shown;
}

TEST(PresenterSoftware, WindowFormatTextureShowsTheSamePicture) {
    struct Case {
        int width, height, out_width, out_height;
    };
    const Case cases[] = {{256, 224, 640, 480}, {256, 224, 1280, 960}, {256, 224, 533, 467}, {512, 448, 640, 480},
                          {256, 224, 256, 224}, {320, 224, 1000, 700}, {512, 224, 1024, 896}};
    std::mt19937 random(7);
    for (const Case& c : cases) {
        std::vector<uint32_t> picture(static_cast<size_t>(c.width) * c.height);
        for (uint32_t& pixel : picture) pixel = 0xFF000000u | (random() & 0xFFFFFFu);
        for (SDL_ScaleMode mode : {SDL_ScaleModeNearest, SDL_ScaleModeLinear}) {
            std::vector<uint8_t> argb =
                stretch(SDL_PIXELFORMAT_ARGB8888, c.width, c.height, c.out_width, c.out_height, picture, mode);
            std::vector<uint8_t> xrgb =
                stretch(SDL_PIXELFORMAT_RGB888, c.width, c.height, c.out_width, c.out_height, picture, mode);
            ASSERT_FALSE(argb.empty());
            EXPECT_TRUE(argb == xrgb) << c.width << "x" << c.height << " -> " << c.out_width << "x" << c.out_height
                                      << " mode " << static_cast<int>(mode);
        }
    }
}

// The window as the presenter used to fill it: cleared, then SDL's stretch
// of the picture into the destination rectangle.
std::vector<uint8_t> stretched_window(int window_width, int window_height, const std::vector<uint32_t>& picture,
                                      int width, int height, const PresentRect& dest, bool linear, bool dimmed) {
    SDL_Surface* window = SDL_CreateRGBSurfaceWithFormat(0, window_width, window_height, 32, SDL_PIXELFORMAT_RGB888);
    SDL_Renderer* renderer = window ? SDL_CreateSoftwareRenderer(window) : nullptr;
    SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                                        width, height)
                                    : nullptr;
    std::vector<uint8_t> shown;
    if (texture != nullptr) {
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(texture, linear ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
        SDL_UpdateTexture(texture, nullptr, picture.data(), width * 4);
        SDL_RenderClear(renderer);
        SDL_Rect source = {0, 0, width, height}, target = {dest.x, dest.y, dest.w, dest.h};
        SDL_RenderCopy(renderer, texture, &source, &target);
        if (dimmed) {
            SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
            SDL_SetRenderDrawColor(renderer, 0, 0, 0, 159);
            SDL_RenderFillRect(renderer, nullptr);
        }
        SDL_RenderPresent(renderer);
        const auto* bytes = static_cast<const uint8_t*>(window->pixels);
        for (int y = 0; y < window_height; ++y)
            shown.insert(shown.end(), bytes + y * window->pitch, bytes + y * window->pitch + window_width * 4);
        SDL_DestroyTexture(texture);
    }
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    if (window != nullptr) SDL_FreeSurface(window);
    return shown;
}

GameDescriptor g_descriptor = [] {
    GameDescriptor d = {};
    d.display_name = "Test";
    return d;
}();

// A viewport hook that moves the picture off-centre and shrinks it.
void corner_viewport(int, int, int, int, GameViewport* v) {
    v->x = 3;
    v->y = 5;
    v->width = 515;
    v->height = 449;
}

TEST(PresenterSoftware, WindowShowsTheStretchOfTheComposedPicture) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    struct Case {
        int window_width, window_height;
        int aspect;  // 0 4:3, 1 8:7, 2 1:1
        bool ignore_aspect, linear, toast, corner;
        int resized_width = 0, resized_height = 0;
    };
    const Case cases[] = {
        {960, 720, 0, false, false, false, false, 640, 480}, {768, 672, 1, false, false, false, false, 1000, 1000},
        {1024, 1000, 1, false, false, false, false}, {700, 500, 0, true, false, false, false},
        {600, 500, 1, false, false, false, true},  {511, 447, 1, false, false, false, true},
        // The toast stays up from here on.
        {1280, 720, 0, false, false, true, false}, {640, 480, 2, false, false, true, false},
        {256, 224, 1, false, false, true, false},  {800, 600, 0, false, true, true, false},
    };
    std::mt19937 random(5);
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        config_load("/nonexistent/config.ini");
        ::testing::internal::GetCapturedStderr();
        g_config.output_method = 1;
        g_config.display_aspect = (uint8_t)c.aspect;
        g_config.ignore_aspect_ratio = c.ignore_aspect;
        g_config.linear_filtering = c.linear;
        g_descriptor.viewport = c.corner ? corner_viewport : nullptr;
        SDL_Window* window = SDL_CreateWindow("t", 0, 0, c.window_width, c.window_height, 0);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        g_host.window = window;
        g_host.descriptor = &g_descriptor;
        g_host.presenter = &kSdlRendererPresenter;
        ::testing::internal::CaptureStdout();
        ASSERT_TRUE(kSdlRendererPresenter.init(window));
        ::testing::internal::GetCapturedStdout();
        if (c.toast) osd_toast("SLOT 03 SAVED", 60000);
        auto present_and_check = [&](const char* when) {
            host_geometry_apply();
            const int width = g_host.game_width, height = g_host.game_height;
            for (int i = 0; i < width * height; ++i) g_host.scratch[i] = random();
            host_present();
            std::vector<uint32_t> picture(g_host.scratch, g_host.scratch + width * height);
            host_compose_osd(picture.data(), width * 4, width, height, 2);
            SDL_Surface* surface = SDL_GetWindowSurface(window);
            ASSERT_NE(surface, nullptr);
            ASSERT_EQ(surface->format->format, (uint32_t)SDL_PIXELFORMAT_RGB888);
            PresentRect dest = host_present_rect(width, height, surface->w, surface->h, c.aspect, c.ignore_aspect);
            if (c.corner) dest = {3, 5, 515, 449};
            // Then PauseDimmed shows the same picture under its veil.
            for (bool dimmed : {false, true}) {
                if (dimmed) host_dim_window();
                std::vector<uint8_t> shown;
                const auto* bytes = static_cast<const uint8_t*>(surface->pixels);
                for (int y = 0; y < surface->h; ++y)
                    shown.insert(shown.end(), bytes + y * surface->pitch, bytes + y * surface->pitch + surface->w * 4);
                std::vector<uint8_t> expected =
                    stretched_window(surface->w, surface->h, picture, width, height, dest, c.linear, dimmed);
                ASSERT_FALSE(expected.empty());
                EXPECT_TRUE(shown == expected) << surface->w << "x" << surface->h << " aspect " << c.aspect
                                               << (c.linear ? " linear" : "") << (c.toast ? " toast" : "")
                                               << (c.corner ? " corner" : "") << when << (dimmed ? " dimmed" : "");
            }
        };
        present_and_check("");
        if (c.resized_width > 0) {
            // The window makes a new surface of the new size.
            SDL_SetWindowSize(window, c.resized_width, c.resized_height);
            SDL_PumpEvents();
            present_and_check(" after a resize");
        }
        kSdlRendererPresenter.shutdown();
        SDL_DestroyWindow(window);
        g_host.window = nullptr;
        g_host.presenter = nullptr;
        g_host.descriptor = nullptr;
    }
    g_config.output_method = 0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

uint32_t g_osd_now = 0;
uint32_t osd_now() { return g_osd_now; }

std::vector<uint32_t> last_frame() {
    int width = 0, height = 0;
    const uint32_t* last = host_last_frame(&width, &height);
    return last ? std::vector<uint32_t>(last, last + width * height) : std::vector<uint32_t>();
}

// The overlays draw over the last picture without the OSD. Drawn into the
// presenter's own memory it is copied only when asked for, so it must
// survive that memory being reused by the next acquire, or freed when the
// presenter shuts down.
TEST(PresenterSoftware, LastFrameIsThePictureWithoutTheOsd) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    ::testing::internal::CaptureStderr();
    config_load("/nonexistent/config.ini");
    ::testing::internal::GetCapturedStderr();
    g_config.output_method = 1;
    g_descriptor.viewport = nullptr;
    // Any toast from before has expired.
    g_osd_now = 0x40000000u;
    osd_set_clocks(osd_now, nullptr, nullptr);
    SDL_Window* window = SDL_CreateWindow("t", 0, 0, 960, 720, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    g_host.window = window;
    g_host.descriptor = &g_descriptor;
    g_host.presenter = &kSdlRendererPresenter;
    auto start = [&] {
        ::testing::internal::CaptureStdout();
        bool ok = kSdlRendererPresenter.init(window);
        ::testing::internal::GetCapturedStdout();
        return ok;
    };
    ASSERT_TRUE(start());
    host_geometry_apply();
    const int pixels = g_host.game_width * g_host.game_height;
    std::mt19937 random(9);
    auto new_frame = [&] {
        for (int i = 0; i < pixels; ++i) g_host.scratch[i] = random();
        host_present();
        return std::vector<uint32_t>(g_host.scratch, g_host.scratch + pixels);
    };

    std::vector<uint32_t> first = new_frame();
    // An overlay's acquire (twice the size) writes over the presenter's memory.
    uint32_t* surface = nullptr;
    int pitch = 0;
    kSdlRendererPresenter.acquire(2 * g_host.game_width, 2 * g_host.game_height, &surface, &pitch);
    ASSERT_NE(surface, nullptr);
    for (int y = 0; y < 2 * g_host.game_height; ++y)
        std::memset(reinterpret_cast<uint8_t*>(surface) + y * pitch, 0x5A, 8 * g_host.game_width);
    kSdlRendererPresenter.present();
    EXPECT_TRUE(last_frame() == first);

    std::vector<uint32_t> second = new_frame();
    EXPECT_TRUE(last_frame() == second);

    // The picture is scaled where the PPU drew it. A frame drawn over it that
    // may go unpresented (display pacing) leaves the last picture, and the
    // dimmed window, as they were.
    std::vector<uint32_t> shown_last = new_frame();
    host_present_next_draw(false);
    host_picture_before_draw();
    for (int i = 0; i < pixels; ++i) g_host.scratch[i] = random();
    EXPECT_TRUE(last_frame() == shown_last) << "after an unpresented frame";
    host_dim_window();
    {
        SDL_Surface* shown = SDL_GetWindowSurface(window);
        ASSERT_NE(shown, nullptr);
        PresentRect dest = host_present_rect(g_host.game_width, g_host.game_height, shown->w, shown->h,
                                             g_config.display_aspect, g_config.ignore_aspect_ratio);
        std::vector<uint8_t> expected = stretched_window(shown->w, shown->h, shown_last, g_host.game_width,
                                                         g_host.game_height, dest, false, true);
        std::vector<uint8_t> bytes;
        const auto* at = static_cast<const uint8_t*>(shown->pixels);
        for (int y = 0; y < shown->h; ++y)
            bytes.insert(bytes.end(), at + y * shown->pitch, at + y * shown->pitch + shown->w * 4);
        EXPECT_TRUE(bytes == expected) << "dimmed after an unpresented frame";
    }
    std::vector<uint32_t> third = new_frame();
    kSdlRendererPresenter.shutdown();
    EXPECT_TRUE(last_frame() == third) << "after the presenter shut down";

    ASSERT_TRUE(start());
    osd_toast("SLOT 01 SAVED", 1000);
    std::vector<uint32_t> under_toast = new_frame();
    EXPECT_TRUE(last_frame() == under_toast);
    kSdlRendererPresenter.shutdown();

    osd_set_clocks(nullptr, nullptr, nullptr);
    SDL_DestroyWindow(window);
    g_host.window = nullptr;
    g_host.presenter = nullptr;
    g_host.descriptor = nullptr;
    g_config.output_method = 0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
