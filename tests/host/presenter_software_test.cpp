// On a software renderer over an xRGB window the presenter streams the frame
// in the window's own format, where SDL stretches without converting each
// pixel. The player must see the same picture as through the ARGB texture
// of the other renderers, at every scale and in both filtering modes: only
// the window's unused top byte may differ.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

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

}  // namespace
