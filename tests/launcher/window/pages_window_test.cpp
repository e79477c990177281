// The dashboard, the settings page and the controller page of a test SNES
// host in the real launcher window (private Xvfb, Mesa's software
// rasteriser), each compared with its golden.
#include "tests/launcher/window/window_support.h"

#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/core/backend.h"
#include "launcher/core/texture.h"
#include "launcher/pages/install.h"
#include "launcher/pages/sections.h"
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

// A picture of our own: `shade` decides each pixel's colour and alpha.
template <typename Shade>
bool write_picture(const std::string& path, int w, int h, Shade shade) {
    std::vector<unsigned char> rgba(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) shade(x, y, &rgba[(static_cast<size_t>(y) * w + x) * 4]);
    return stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4) != 0;
}

// The pad picture the test shows on the player card. The back end looks for
// pad pictures beside the program only, so the test loads its own once the
// window's GL context is current and hands it to the pages.
std::string g_pad_path;
LauncherTextures g_pictures;
std::vector<SettingsSection> g_table;
LauncherDrawHook g_controller_draw = nullptr;

void draw_controller_with_pad(LauncherState* s, const LauncherTheme* t) {
    if (!g_pictures.pad.id) {
        g_pictures = *backend_textures();
        g_pictures.pad = lkt_texture_load(g_pad_path.c_str());
        backend_set_textures(&g_pictures);
    }
    g_controller_draw(s, t);
}

void install_with_pad_picture() {
    launcher_pages_install(lkt_hooks());
    g_table.clear();
    for (const SettingsSection* r = page_sections(); r && r->id && *r->id; ++r) {
        SettingsSection row = *r;
        if (row.screen == 0 && std::strcmp(row.id, "controller") == 0) {
            g_controller_draw = row.draw;
            row.draw = draw_controller_with_pad;
        }
        g_table.push_back(row);
    }
    g_table.push_back(SettingsSection{"", 0, 0, nullptr, nullptr});
    lkt_hooks()->sections = g_table.data();
}

}  // namespace

// The game card's box art from the host's cover picture (loaded by the back
// end) and the pad picture on the player card, with the two player tabs.
TEST(PagesWindow, DashboardPictures) {
    REQUIRE_XVFB();
    WindowRun run;
    snes_run(run, 960, 720);
    const std::string cover = run.path("cover.png"), pad = run.path("pad.png");
    // A cover 200 x 280: a blue field with a pale band; a grey pad 240 x 150
    // on a clear background with four coloured buttons.
    ASSERT_TRUE(write_picture(cover, 200, 280, [](int x, int y, unsigned char* p) {
        const bool band = y > 170 && y < 210;
        p[0] = band ? 230 : static_cast<unsigned char>(30 + x / 4);
        p[1] = band ? 220 : 60;
        p[2] = band ? 180 : static_cast<unsigned char>(140 + y / 4);
        p[3] = 255;
    }));
    ASSERT_TRUE(write_picture(pad, 240, 150, [](int x, int y, unsigned char* p) {
        const float dx = (x - 120) / 110.0f, dy = (y - 75) / 60.0f;
        const bool body = dx * dx * dx * dx + dy * dy * dy * dy <= 1.0f;
        const int button = (x - 180) * (x - 180) + (y - 75) * (y - 75) < 120 ? 1 : 0;
        p[0] = button ? 220 : 150;
        p[1] = button ? 60 : 150;
        p[2] = button ? 80 : 160;
        p[3] = body ? 255 : 0;
    }));
    run.host = [cover](LauncherHostDesc& h) {
        snes_host(h);
        static std::string path;
        path = cover;
        h.cover_image_path = path.c_str();
    };
    run.before = [pad] {
        g_pad_path = pad;
        install_with_pad_picture();
    };
    run.script = "wait:4;" + shot(run, "dashboard.png") + ";quit";
    const WindowResult r = launcher_window_run(run);
    ASSERT_EQ(r.result, 1) << r.log;
    expect_matches_golden(run.path("dashboard.png"), "dashboard_pictures");
}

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
