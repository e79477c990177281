// Our nearest scaler against SDL's own: for every stretch the presenter can
// hand it (enlarging by whole and fractional factors, the 2x overlay,
// widescreen, shrinking), the bytes it writes are the ones SDL's software
// renderer writes into a window of the same format.
#include "host/present_scale.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// SDL's nearest stretch of `picture` over a whole `format` surface.
std::vector<uint32_t> sdl_stretch(uint32_t format, const std::vector<uint32_t>& picture, int width, int height,
                                  int out_width, int out_height) {
    std::vector<uint32_t> shown;
    SDL_Surface* window = SDL_CreateRGBSurfaceWithFormat(0, out_width, out_height, 32, format);
    if (window == nullptr) return shown;
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(window);
    SDL_Texture* texture =
        renderer ? SDL_CreateTexture(renderer, format, SDL_TEXTUREACCESS_STREAMING, width, height) : nullptr;
    if (texture != nullptr) {
        SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
        SDL_UpdateTexture(texture, nullptr, picture.data(), width * 4);
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
        shown.resize((size_t)out_width * out_height);
        for (int y = 0; y < out_height; ++y)
            std::memcpy(&shown[(size_t)y * out_width], static_cast<const uint8_t*>(window->pixels) + y * window->pitch,
                        (size_t)out_width * 4);
        SDL_DestroyTexture(texture);
    }
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(window);
    return shown;
}

struct Size {
    int width, height, out_width, out_height;
};

TEST(PresentScale, WritesWhatSdlsNearestStretchWrites) {
    std::vector<Size> sizes = {
        {256, 224, 256, 224},   {256, 224, 512, 448},  {256, 224, 768, 672},  {256, 224, 1024, 896},
        {256, 224, 1280, 672},  {256, 224, 960, 720},  {256, 224, 640, 480},  {256, 224, 1707, 1440},
        {256, 239, 1920, 1080}, {512, 448, 640, 480},  {512, 448, 1024, 896}, {800, 224, 1920, 1080},
        {320, 224, 1000, 700},  {512, 224, 1024, 896}, {256, 224, 533, 467},  {256, 224, 100, 90},
        {256, 224, 257, 225},   {1, 1, 13, 7},         {7, 3, 1, 1},          {1600, 480, 1601, 479},
        // Rows of about eight pixels, where a gathered load meets the row's end.
        {8, 2, 64, 5},          {9, 4, 17, 9},         {12, 1, 1000, 3},      {7, 5, 63, 11},
        {10, 3, 9, 4},
    };
    std::mt19937 random(11);
    for (int i = 0; i < 40; ++i)
        sizes.push_back({1 + (int)(random() % 900), 1 + (int)(random() % 480), 1 + (int)(random() % 2400),
                         1 + (int)(random() % 1400)});
    for (const Size& s : sizes) {
        std::vector<uint32_t> picture((size_t)s.width * s.height);
        for (uint32_t& pixel : picture) pixel = random();
        // The output has a wider pitch than its rows, and a border the
        // scaler must leave alone. Both of the scaler's paths are checked.
        const int pitch_words = s.out_width + 5;
        for (bool gather : {true, false}) {
            present_scale_allow_gather(gather);
            std::vector<uint32_t> ours((size_t)pitch_words * (s.out_height + 1), 0xA5A5A5A5u);
            ASSERT_TRUE(present_scale_nearest(picture.data(), s.width * 4, s.width, s.height, ours.data(),
                                              pitch_words * 4, s.out_width, s.out_height));
            for (uint32_t format : {SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_ARGB8888}) {
                std::vector<uint32_t> theirs =
                    sdl_stretch(format, picture, s.width, s.height, s.out_width, s.out_height);
                ASSERT_FALSE(theirs.empty()) << SDL_GetError();
                int wrong_rows = 0;
                for (int y = 0; y < s.out_height; ++y)
                    wrong_rows += std::memcmp(&ours[(size_t)y * pitch_words], &theirs[(size_t)y * s.out_width],
                                              (size_t)s.out_width * 4) != 0;
                EXPECT_EQ(wrong_rows, 0) << s.width << "x" << s.height << " -> " << s.out_width << "x"
                                         << s.out_height << " in " << SDL_GetPixelFormatName(format)
                                         << (gather ? " gathering" : " portable");
            }
            bool border_kept = true;
            for (int y = 0; y <= s.out_height; ++y)
                for (int x = y < s.out_height ? s.out_width : 0; x < pitch_words; ++x)
                    border_kept &= ours[(size_t)y * pitch_words + x] == 0xA5A5A5A5u;
            EXPECT_TRUE(border_kept) << s.width << "x" << s.height << " -> " << s.out_width << "x" << s.out_height;
        }
    }
    present_scale_allow_gather(true);
}

TEST(PresentScale, RefusesSizesItCannotScale) {
    std::vector<uint32_t> picture(16, 1), out(64, 0);
    const Size refused[] = {{0, 4, 8, 8}, {4, 0, 8, 8}, {4, 4, 0, 8}, {4, 4, 8, 0}, {4, 4, -8, 8},
                            {kPresentScaleMaxSource + 1, 4, 8, 8}, {4, 4, kPresentScaleMaxOutput + 1, 8}};
    for (const Size& s : refused)
        EXPECT_FALSE(present_scale_nearest(picture.data(), 1 << 20, s.width, s.height, out.data(), 1 << 20,
                                           s.out_width, s.out_height))
            << s.width << "x" << s.height << " -> " << s.out_width << "x" << s.out_height;
    // A pitch shorter than a row.
    EXPECT_FALSE(present_scale_nearest(picture.data(), 8, 4, 4, out.data(), 32, 8, 8));
    EXPECT_FALSE(present_scale_nearest(picture.data(), 16, 4, 4, out.data(), 16, 8, 8));
    EXPECT_FALSE(present_scale_nearest(nullptr, 16, 4, 4, out.data(), 32, 8, 8));
    for (uint32_t word : out) EXPECT_EQ(word, 0u);
}

}  // namespace
