// Font atlas build of the launcher at display scales 1 and 2 (no renderer):
// time per build, and the atlas size as counters; with the Japanese face
// whole (the system's NotoSansCJK-Regular.ttc, face 0) and cut down to the
// atlas's ranges (the build's assets/fonts/NotoSansJP-Subset.ttf).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <filesystem>
#include <string>

#include "launcher/core/theme.h"
#include "platform/process.h"

namespace {

// The build's subset lies in assets/fonts/ of the build folder, one level
// above this program.
std::string subset_path() {
    char exe[4096];
    if (!platform_exe_path(exe, sizeof exe)) return "";
    const std::filesystem::path p =
        std::filesystem::path(exe).parent_path().parent_path() / "assets/fonts/NotoSansJP-Subset.ttf";
    return std::filesystem::exists(p) ? p.string() : "";
}

void BM_ThemeBuildFonts(benchmark::State& state) {
    const float scale = static_cast<float>(state.range(0));
    const bool subset = state.range(1) != 0;
    LauncherFontPaths fonts = theme_find_fonts();
    const std::string cut = subset_path();
    if (subset) {
        if (cut.empty()) {
            state.SkipWithError("no assets/fonts/NotoSansJP-Subset.ttf in the build folder");
            return;
        }
        fonts.merge = cut;
    } else {
        fonts.merge = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
    }
    ImGuiContext* ctx = ImGui::CreateContext();
    const LauncherTheme theme = theme_default();
    // One build first: the colour-emoji back end is probed once per process.
    theme_build_fonts(theme, scale, fonts.main.c_str(), fonts.merge.c_str(), fonts.symbols.c_str(),
                      fonts.emoji.c_str());
    for (auto _ : state) {
        theme_build_fonts(theme, scale, fonts.main.c_str(), fonts.merge.c_str(), fonts.symbols.c_str(),
                          fonts.emoji.c_str());
        benchmark::ClobberMemory();
    }
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    state.counters["atlas_w"] = atlas->TexWidth;
    state.counters["atlas_h"] = atlas->TexHeight;
    state.counters["subset"] = subset ? 1 : 0;
    ImGui::DestroyContext(ctx);
}
BENCHMARK(BM_ThemeBuildFonts)
    ->ArgNames({"scale", "subset"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 0})
    ->Args({2, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
