// One pass of the built-in file browser over a folder of 10,000 entries
// (the listing is read, filtered and sorted every pass), with and without a
// pattern; and the per-frame emoji encoding of a line with known clusters.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/core/emoji_sprites.h"
#include "launcher/core/picker.h"
#include "launcher/core/theme.h"

namespace {

struct BigFolder {
    std::string path;
    BigFolder() {
        char tmpl[] = "/tmp/skarrow-bench-XXXXXX";
        path = mkdtemp(tmpl);
        for (int i = 0; i < 100; ++i) std::filesystem::create_directory(path + "/folder" + std::to_string(i));
        for (int i = 0; i < 9900; ++i) {
            const char* ext = i % 3 == 0 ? ".sfc" : i % 3 == 1 ? ".SMC" : ".txt";
            std::ofstream(path + "/Game " + std::to_string(i * 7919 % 10007) + ext);
        }
    }
    ~BigFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

struct Ui {
    ImGuiContext* ctx;
    LauncherTheme theme = theme_default();
    Ui() {
        ctx = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        const LauncherFontPaths f = theme_find_fonts();
        theme_build_fonts(theme, 1.0f, f.main.c_str(), f.merge.c_str(), f.symbols.c_str(), f.emoji.c_str());
        unsigned char* px;
        int w, h;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    }
    ~Ui() { ImGui::DestroyContext(ctx); }
    template <typename F>
    void frame(F body) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280, 720);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        body();
        ImGui::Render();
    }
};

void BM_BuiltinBrowserFrame(benchmark::State& state) {
    static BigFolder folder;
    Ui ui;
    FileRequest r;
    r.kind = kPickerOpen;
    if (state.range(0)) r.patterns = {"*.sfc", "*.smc"};
    r.default_path = folder.path;
    r.on_done = [](const char*) {};
    picker_open_builtin(nullptr, r);
    for (auto _ : state) {
        ui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(280, 60));
            ImGui::SetNextWindowSize(ImVec2(720, 0));
            ImGui::Begin("##builtin_picker_modal", nullptr, ImGuiWindowFlags_NoDecoration);
            picker_builtin_draw(nullptr, ui.theme, false);
            ImGui::End();
        });
    }
    picker_builtin_finish(nullptr);
    state.counters["entries"] = 10000;
}
BENCHMARK(BM_BuiltinBrowserFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_EmojiEncodeKnownLine(benchmark::State& state) {
    Ui ui;  // the font build sets the sprite size
    const std::string line = "Sala de \xF0\x9F\x98\x80 y \xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D"
                             "\xF0\x9F\x91\xA7 con \xF0\x9F\x87\xAF\xF0\x9F\x87\xB5, jugadores: 4/4";
    char out[256];
    emoji_encode_text(line.c_str(), out, sizeof out);  // draws the sprites once
    for (auto _ : state) {
        benchmark::DoNotOptimize(emoji_encode_text(line.c_str(), out, sizeof out));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_EmojiEncodeKnownLine)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
