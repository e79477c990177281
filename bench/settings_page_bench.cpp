// One settings-screen frame (DISPLAY, AUDIO, HOTKEYS) of the SNES host with
// 500 shader presets in the preset folder: the shader row keeps its list
// fresh while the screen is open. Headless: an ImGui context with the
// launcher's fonts and no renderer.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/core/hooks.h"
#include "launcher/core/profile.h"
#include "launcher/core/state.h"
#include "launcher/core/theme.h"
#include "launcher/pages/install.h"
#include "launcher/pages/shader_presets.h"

namespace fs = std::filesystem;

namespace {

struct Fixture {
    fs::path folder;
    LauncherHostDesc host{};
    LauncherSettings settings{};
    LauncherState state;
    LauncherTheme theme = theme_default();
    const char* aspects[3] = {"Aspect A", "Aspect B", "Aspect C"};
    const char* renderers[2] = {"Renderer One", "Renderer Two"};

    explicit Fixture(int presets) {
        folder = fs::temp_directory_path() / ("skarrow-bench-shaders-" + std::to_string(presets));
        fs::remove_all(folder);
        for (int i = 0; i < presets; ++i) {
            const fs::path file = folder / ("family" + std::to_string(i % 10)) / ("preset-" + std::to_string(i) + ".glslp");
            fs::create_directories(file.parent_path());
            std::ofstream(file) << "shaders = 1\n";
        }
        shader_presets_set_folder(folder.string().c_str());
        host.console_name = "SUPER NINTENDO";
        host.player_count = 2;
        host.renderer_offered = 1;
        host.renderer_names = renderers;
        host.renderer_count = 2;
        host.aspect_names = aspects;
        host.aspect_count = 3;
        host.vsync_offered = 1;
        host.shader_presets_offered = 1;
        host.frame_blend_offered = 1;
        host.run_ahead_offered = 1;
        settings.window_scale = 2;
        settings.audio_rate = 32040;
        settings.volume = 80;
        settings.renderer = 1;
        settings.vsync = 1;
        model_init(&state, &settings, &host, nullptr);

        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        const LauncherFontPaths fonts = theme_find_fonts();
        theme_build_fonts(theme, 1.0f, fonts.main.c_str(), fonts.merge.c_str(), fonts.symbols.c_str(),
                          fonts.emoji.c_str());
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        lkt_hooks_reset();
        launcher_pages_install(lkt_hooks());
    }
    ~Fixture() {
        ImGui::DestroyContext();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    void frame() {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280, 720);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 720));
        ImGui::Begin("settings", nullptr, ImGuiWindowFlags_NoDecoration);
        for (const char* const* id = state.profile->settings_sections; *id; ++id)
            if (const SettingsSection* row = settings_section_find(state.profile->settings_sections, *id, &state))
                row->draw(&state, &theme);
        ImGui::End();
        ImGui::Render();
    }
};

void BM_SettingsFrame(benchmark::State& st) {
    Fixture f(static_cast<int>(st.range(0)));
    f.frame();
    for (auto _ : st) f.frame();
    st.counters["presets"] = static_cast<double>(shader_presets().size());
}
BENCHMARK(BM_SettingsFrame)->Arg(0)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
