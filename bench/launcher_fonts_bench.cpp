// Font atlas build of the launcher at display scales 1 and 2 (no renderer):
// time per build, and the atlas size as counters.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <SDL.h>

#include <string>

#include "launcher/core/theme.h"

namespace {
// The build's subset of the Japanese face, beside the program (one folder
// above the benchmarks), or "".
std::string subset_face() {
    char* base = SDL_GetBasePath();
    std::string p = std::string(base ? base : "") + "../assets/fonts/NotoSansJP-Subset.ttf";
    SDL_free(base);
    std::FILE* f = std::fopen(p.c_str(), "rb");
    if (!f) return std::string();
    std::fclose(f);
    return p;
}
}  // namespace

static void BM_ThemeBuildFonts(benchmark::State& state) {
    const float scale = static_cast<float>(state.range(0));
    ImGuiContext* ctx = ImGui::CreateContext();
    const LauncherTheme theme = theme_default();
    LauncherFontPaths fonts = theme_find_fonts();
    if (state.range(1)) {
        fonts.merge = subset_face();
        if (fonts.merge.empty()) {
            state.SkipWithError("no subset face built");
            ImGui::DestroyContext(ctx);
            return;
        }
    }
    for (auto _ : state) {
        theme_build_fonts(theme, scale, fonts.main.c_str(), fonts.merge.c_str(), fonts.symbols.c_str(),
                          fonts.emoji.c_str());
        benchmark::ClobberMemory();
    }
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    state.counters["atlas_w"] = atlas->TexWidth;
    state.counters["atlas_h"] = atlas->TexHeight;
    state.counters["japanese_face"] = fonts.merge.empty() ? 0 : 1;
    ImGui::DestroyContext(ctx);
}
// Args: scale, and 1 for the build's subset of the Japanese face instead of
// the system's whole collection.
BENCHMARK(BM_ThemeBuildFonts)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

BENCHMARK_MAIN();
