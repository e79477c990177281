// The launcher's real window under a private Xvfb with Mesa's llvmpipe:
//   - a steady dashboard frame at 1280 x 720, from the start of the frame to
//     the end of the swap (the frame loop's own steps: back-end frames, the
//     launcher frame, render, swap), median of 300 timed passes;
//   - run_window from its entry to the first swap ("lkt:first_swap" of the
//     boot marks), each opening in a fresh process, median of 5.
// Without Xvfb or OpenGL 3.3 the benchmarks report an error and skip.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_xvfb.h"
#include "launcher/core/frame.h"
#include "launcher/core/frame_layers.h"
#include "launcher/core/hooks.h"
#include "launcher/core/host_desc.h"
#include "launcher/core/launcher.h"
#include "launcher/core/platform.h"
#include "launcher/core/script.h"
#include "launcher/core/state.h"
#include "launcher/core/theme.h"
#include "launcher/core/widgets.h"
#include "launcher/pages/install.h"

namespace {


LauncherHostDesc bench_host(const std::string& config) {
    LauncherHostDesc h{};
    h.title = "Lantern Bench \xE3\x81\x8B\xE3\x81\xAA \xE2\x98\x85";
    h.console_name = "SUPER NINTENDO";
    h.console_id = "snes";
    h.media_noun = "ROM";
    h.player_count = 2;
    h.config_path = config.c_str();
    h.credits_text = "Bench.";
    return h;
}

void BM_DashboardFrame(benchmark::State& state) {
    if (!start_xvfb()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("lkt-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string config = (dir / "config.ini").string();
    std::ofstream(config) << "[General]\n";
    LauncherHostDesc host = bench_host(config);
    launcher_pages_install(lkt_hooks());
    LauncherPlatform p{};
    if (!platform_open(&p, "bench", 1280, 720)) {
        state.SkipWithError("no OpenGL 3.3 window");
        return;
    }
    SDL_GL_SetSwapInterval(0);  // time the drawing, not the display's refresh
    auto s = std::make_unique<LauncherState>();
    model_init(s.get(), nullptr, &host, nullptr);
    const LauncherTheme theme = theme_for_family("snes");
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    theme_set_current(&theme);
    ImGui_ImplSDL2_InitForOpenGL(p.window, p.context);
    ImGui_ImplOpenGL3_Init("#version 330");
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    // Arg 2 draws the background layers as ImGui primitives (the frame's
    // fallback), for comparison in the same run.
    if (state.range(0) != 2) frame_layers_init();
    const LauncherFontPaths fonts = theme_find_fonts();
    theme_build_fonts(theme, p.display_scale, fonts.main.c_str(), fonts.merge.c_str(), fonts.symbols.c_str(),
                      fonts.emoji.c_str());
    const LauncherGl* gl = platform_gl();
    std::chrono::steady_clock::time_point split_a, split_b;
    std::vector<double> cpu_ms, render_ms;
    const bool bare = state.range(0) == 0;
    const char* shot_path = nullptr;
    auto pass = [&] {
        SDL_Event e;
        while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
        platform_refresh_metrics(&p);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        if (!bare)
            launcher_draw_frame(s.get(), &theme, static_cast<float>(p.logical_width),
                                static_cast<float>(p.logical_height));
        ImGui::Render();
        if (getenv("LKT_BENCH_SPLIT")) split_a = std::chrono::steady_clock::now();
        gl->Viewport(0, 0, p.pixel_width, p.pixel_height);
        gl->ClearColor(theme.bg.r, theme.bg.g, theme.bg.b, 1);
        gl->Clear(0x00004000);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        if (getenv("LKT_BENCH_SPLIT")) split_b = std::chrono::steady_clock::now();
        if (shot_path) {
            script_shot(shot_path, p.pixel_width, p.pixel_height);
            shot_path = nullptr;
        }
        platform_swap(&p);
    };
    for (int i = 0; i < 30; ++i) pass();  // settle: children take their heights, caches fill
    // LKT_BENCH_SHOT=file.png: a picture of the frame that is timed.
    shot_path = bare ? nullptr : getenv("LKT_BENCH_SHOT");
    if (shot_path) pass();
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        pass();
        const auto t1 = std::chrono::steady_clock::now();
        const double secs = std::chrono::duration<double>(t1 - t0).count();
        ms.push_back(secs * 1000.0);
        cpu_ms.push_back(std::chrono::duration<double>(split_a - t0).count() * 1000.0);
        render_ms.push_back(std::chrono::duration<double>(split_b - split_a).count() * 1000.0);
        state.SetIterationTime(secs);
    }
    state.counters["median_ms"] = median(ms);
    if (getenv("LKT_BENCH_SPLIT")) {
        state.counters["frame_ms"] = median(cpu_ms);
        state.counters["render_ms"] = median(render_ms);
    }
    // What the last pass handed to the GL back end.
    const ImDrawData* dd = ImGui::GetDrawData();
    int draws = 0;
    for (int i = 0; dd && i < dd->CmdListsCount; ++i) draws += dd->CmdLists[i]->CmdBuffer.Size;
    state.counters["draw_calls"] = draws;
    state.counters["vertices"] = dd ? dd->TotalVtxCount : 0;
    state.counters["indices"] = dd ? dd->TotalIdxCount : 0;
    state.counters["logical_w"] = p.logical_width;
    state.counters["logical_h"] = p.logical_height;
    frame_layers_release();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    theme_set_current(nullptr);
    platform_close(&p);
    std::filesystem::remove_all(dir);
}

// One opening in a child process; the milliseconds from "lkt:run_window:enter"
// (the first mark, so its total is 0) to "lkt:first_swap", or -1.
double opening_to_first_swap(const std::filesystem::path& dir, int scale) {
    const std::string log = (dir / "marks.txt").string();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) dup2(fd, 2);
        if (chdir(dir.c_str()) != 0) _exit(97);
        setenv("KVL_BOOT_TIMING", "1", 1);
        setenv("KVL_SMOKE_FRAMES", "1", 1);
        if (scale > 1) setenv("KVL_FORCE_SCALE", std::to_string(scale).c_str(), 1);
        const std::string config = (dir / "config.ini").string();
        std::ofstream(config) << "[General]\n";
        static LauncherSettings settings;
        static LauncherHostDesc host;
        host = bench_host(config);
        launcher_pages_install(lkt_hooks());
        char out[512];
        const int r = run_window("bench", &settings, &host, ".", nullptr, out, sizeof out);
        std::fflush(nullptr);
        _exit(r);
    }
    int status = 0;
    waitpid(child, &status, 0);
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find("lkt:first_swap");
    if (at == std::string::npos) return -1;
    const size_t line = text.rfind("[boot-timing]", at);
    const size_t total = text.find("total", line);
    return total == std::string::npos ? -1 : std::atof(text.c_str() + total + 5);
}

void BM_RunWindowToFirstSwap(benchmark::State& state) {
    if (!start_xvfb()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("lkt-bench-open-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // Arg 1 of the pair: the program's assets (the subset Japanese face)
    // beside the benchmark, as beside the program.
    const std::filesystem::path assets = std::filesystem::path(SKARROW_BINARY_DIR) / "assets";
    const std::filesystem::path link = std::filesystem::path(SKARROW_BINARY_DIR) / "bench" / "assets";
    std::error_code ec;
    std::filesystem::remove(link, ec);
    if (state.range(1)) {
        if (!std::filesystem::exists(assets)) {
            state.SkipWithError("no assets built");
            return;
        }
        std::filesystem::create_directory_symlink(assets, link, ec);
    }
    std::vector<double> ms;
    for (auto _ : state) {
        const double v = opening_to_first_swap(dir, static_cast<int>(state.range(0)));
        if (v < 0) {
            std::ifstream in(dir / "marks.txt");
            std::fprintf(stderr, "%s\n", std::string(std::istreambuf_iterator<char>(in), {}).c_str());
            state.SkipWithError("no first swap mark");
            break;
        }
        ms.push_back(v);
        state.SetIterationTime(v / 1000.0);
    }
    state.counters["median_ms"] = median(ms);
    std::filesystem::remove_all(dir);
    std::filesystem::remove(link, ec);
}
// The openings run first: each forks a fresh process, before this one has
// opened a window of its own.
// Args: scale; 0 the system's whole Japanese face, 1 the build's subset.
BENCHMARK(BM_RunWindowToFirstSwap)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
// Arg 1: the dashboard; arg 2: the same with the background layers as
// primitives; arg 0: the same pass drawing nothing (the cost of clearing and
// presenting a 1280 x 720 frame through llvmpipe and Xvfb).
BENCHMARK(BM_DashboardFrame)->Arg(1)->Arg(2)->Arg(0)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
