// The dashboard, the settings page and the controller page of a test SNES
// host in the real launcher window (private Xvfb, Mesa's software
// rasteriser), each compared with its golden.
#include "tests/launcher/window/window_support.h"

#include <cstdio>

#include "launcher/pages/install.h"
#include "launcher/pages/shader_presets.h"

// The X and Mesa client libraries keep allocations past exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

void write_window_ini(const WindowRun& run, int w, int h) {
    write_text_file(run.path("launcher-window.ini"), "# Launcher dimensions in logical UI units.\nlogical_width=" +
                                                         std::to_string(w) + "\nlogical_height=" + std::to_string(h) +
                                                         "\n");
}

std::string shot(const WindowRun& run, const char* name) { return "shot:" + run.path(name); }

// What this build's desktop host offers, with neutral texts.
void snes_host(LauncherHostDesc& h) {
    static const char* aspects[3] = {"Aspect A", "Aspect B", "Aspect C"};
    static const char* renderers[2] = {"Renderer One", "Renderer Two"};
    h.renderer_offered = 1;
    h.renderer_names = renderers;
    h.renderer_count = 2;
    h.aspect_names = aspects;
    h.aspect_count = 3;
    h.aspect_title = "Picture shape";
    h.aspect_note = "Three shapes.";
    h.vsync_offered = 1;
    h.shader_presets_offered = 1;
    h.frame_blend_offered = 1;
    h.run_ahead_offered = 1;
    h.gesture = 1;
}

void snes_settings(LauncherSettings& s) {
    s.window_scale = 2;
    s.audio_rate = 32040;
    s.volume = 80;
    s.vsync = 1;
    s.renderer = 1;
    s.input_source[0] = 1;
}

WindowRun& snes_run(WindowRun& run, int w, int h) {
    write_window_ini(run, w, h);
    run.host = snes_host;
    run.settings = snes_settings;
    run.before = [] { launcher_pages_install(lkt_hooks()); };
    return run;
}

}  // namespace

// DISPLAY in its extended layout beside AUDIO, the shader row with a preset
// chosen from the scanned folder, and the fourteen HOTKEYS rows.
TEST(PagesWindow, SettingsPage) {
    REQUIRE_XVFB();
    WindowRun run;
    snes_run(run, 1100, 1040);
    const std::string folder = run.path("assets/shaders");
    std::filesystem::create_directories(folder + "/crt");
    write_text_file(folder + "/crt/crt-easy.glslp", "shaders = 0\n");
    write_text_file(folder + "/sharp.glsl", "void main() {}\n");
    run.settings = [folder](LauncherSettings& s) {
        snes_settings(s);
        std::snprintf(s.shader_path, sizeof s.shader_path, "%s/crt/crt-easy.glslp", folder.c_str());
    };
    run.before = [folder] {
        launcher_pages_install(lkt_hooks());
        shader_presets_set_folder(folder.c_str());
    };
    run.script = "view:settings;wait:4;" + shot(run, "settings.png") + ";quit";
    const WindowResult r = launcher_window_run(run);
    ASSERT_EQ(r.result, 1) << r.log;
    expect_matches_golden(run.path("settings.png"), "settings");
}

// Player 1 on the keyboard: the profile buttons, the deadzone slider and the
// SNES grid; player 2 has no input source yet.
TEST(PagesWindow, ControllerPageForBothPlayers) {
    REQUIRE_XVFB();
    WindowRun run;
    snes_run(run, 960, 720);
    run.script = "view:controller;wait:4;" + shot(run, "player1.png") + ";player:1;wait:4;" +
                 shot(run, "player2.png") + ";quit";
    const WindowResult r = launcher_window_run(run);
    ASSERT_EQ(r.result, 1) << r.log;
    expect_matches_golden(run.path("player1.png"), "controller_player1");
    expect_matches_golden(run.path("player2.png"), "controller_player2");
}
