// Present path costs: blending each new game frame with the previous one
// (FrameBlend) at the plain and the widest widescreen picture, and scaling
// the picture into the window: SDL's software stretch against our nearest
// scaler into a window-sized texture plus SDL's 1:1 copy of it.
#include <benchmark/benchmark.h>

#include <SDL2/SDL.h>

#include <cstdint>
#include <vector>

#include "host/frame_blend.h"
#include "host/present_scale.h"

namespace {

void BM_FrameBlendPush(benchmark::State& state) {
    const int width = (int)state.range(0), height = 224;
    std::vector<uint32_t> frames[2];
    for (int f = 0; f < 2; ++f) {
        frames[f].resize((size_t)width * height);
        for (size_t i = 0; i < frames[f].size(); ++i) frames[f][i] = (uint32_t)(i * 2654435761u) ^ (f ? 0xFFFFFFFF : 0);
    }
    std::vector<uint32_t> picture = frames[0];
    FrameBlendHistory* h = frame_blend_create();
    frame_blend_push(h, frames[1].data(), width, height, width * 4);
    // The picture is blended again each time (its contents do not change
    // the cost); as in the present, it was just drawn and sits in cache.
    for (auto _ : state) {
        benchmark::DoNotOptimize(frame_blend_push(h, picture.data(), width, height, width * 4));
        benchmark::ClobberMemory();
    }
    frame_blend_destroy(h);
    state.SetItemsProcessed(state.iterations() * (int64_t)width * height);
}
BENCHMARK(BM_FrameBlendPush)->Arg(256)->Arg(800)->Unit(benchmark::kMicrosecond);

void BM_FrameBlendRepeat(benchmark::State& state) {
    const int width = (int)state.range(0), height = 224;
    std::vector<uint32_t> picture((size_t)width * height, 0x80808080u);
    FrameBlendHistory* h = frame_blend_create();
    // Two frames, so that a repeat has a frame before to blend with.
    frame_blend_push(h, picture.data(), width, height, width * 4);
    frame_blend_push(h, picture.data(), width, height, width * 4);
    for (auto _ : state) {
        benchmark::DoNotOptimize(frame_blend_repeat(h, picture.data(), width, height, width * 4));
        benchmark::ClobberMemory();
    }
    frame_blend_destroy(h);
}
BENCHMARK(BM_FrameBlendRepeat)->Arg(256)->Arg(800)->Unit(benchmark::kMicrosecond);

// A software renderer over an xRGB window of width x height, as the
// presenter has it.
struct SoftwareWindow {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* picture = nullptr;
    SDL_Texture* scaled = nullptr;
    SoftwareWindow(int width, int height) {
        surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGB888);
        renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
        if (renderer == nullptr) return;
        picture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, 256, 224);
        scaled = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
        for (SDL_Texture* t : {picture, scaled}) {
            SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
            SDL_SetTextureScaleMode(t, SDL_ScaleModeNearest);
        }
    }
    ~SoftwareWindow() {
        if (picture) SDL_DestroyTexture(picture);
        if (scaled) SDL_DestroyTexture(scaled);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (surface) SDL_FreeSurface(surface);
    }
};

std::vector<uint32_t> test_picture() {
    std::vector<uint32_t> picture(256 * 224);
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = (uint32_t)(i * 2654435761u);
    return picture;
}

// The 256x224 picture into windows of 640x480 and 960x720 (4:3, fractional
// factors) and 768x672 (3x).
void BM_PresentSdlStretch(benchmark::State& state) {
    SoftwareWindow w((int)state.range(0), (int)state.range(1));
    std::vector<uint32_t> picture = test_picture();
    SDL_UpdateTexture(w.picture, nullptr, picture.data(), 256 * 4);
    for (auto _ : state) {
        SDL_RenderCopy(w.renderer, w.picture, nullptr, nullptr);
        SDL_RenderPresent(w.renderer);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PresentSdlStretch)->Args({640, 480})->Args({960, 720})->Args({768, 672})->Unit(benchmark::kMicrosecond);

void BM_PresentOwnScale(benchmark::State& state) {
    const int width = (int)state.range(0), height = (int)state.range(1);
    SoftwareWindow w(width, height);
    std::vector<uint32_t> picture = test_picture();
    SDL_Rect all = {0, 0, width, height};
    for (auto _ : state) {
        void* pixels = nullptr;
        int pitch = 0;
        SDL_LockTexture(w.scaled, &all, &pixels, &pitch);
        present_scale_nearest(picture.data(), 256 * 4, 256, 224, static_cast<uint32_t*>(pixels), pitch, width, height);
        SDL_UnlockTexture(w.scaled);
        SDL_RenderCopy(w.renderer, w.scaled, &all, &all);
        SDL_RenderPresent(w.renderer);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PresentOwnScale)->Args({640, 480})->Args({960, 720})->Args({768, 672})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
