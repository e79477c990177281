// Sibling consoles' pieces in the real window (private Xvfb, Mesa's
// software rasteriser) with a PlayStation test host: the SYSTEM section, the
// PlayStation binding table, the cover gallery with real textures and the
// setup wizard's BIOS step, compared with their goldens.
#include "tests/launcher/window/window_support.h"

#include <stb/stb_image_write.h>

#include <vector>

#include "launcher/core/discs.h"
#include "launcher/core/game_file.h"
#include "launcher/core/state.h"
#include "launcher/core/widgets.h"
#include "launcher/pages/controller_others.h"
#include "launcher/pages/gallery.h"
#include "launcher/pages/install.h"
#include "launcher/pages/page_kit.h"
#include "launcher/pages/sections.h"
#include "launcher/pages/sibling_sections.h"

// The X and Mesa client libraries keep allocations past exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

void write_window_ini(const WindowRun& run, int w, int h) {
    write_text_file(run.path("launcher-window.ini"), "# Launcher dimensions in logical UI units.\nlogical_width=" +
                                                         std::to_string(w) + "\nlogical_height=" + std::to_string(h) +
                                                         "\n");
}

void psx_host(LauncherHostDesc& h) {
    h.console_name = "PLAYSTATION";
    h.console_id = "psx";
    h.media_noun = "Disc";
    h.bios_supported = 1;
}

// The section table with one row's body replaced, so the shot shows that
// row alone rather than the whole screen around it.
std::vector<SettingsSection> g_table;
void install_with(const char* id, LauncherDrawHook draw) {
    launcher_pages_install(lkt_hooks());
    g_table.clear();
    for (const SettingsSection* r = page_sections(); r && r->id && *r->id; ++r) {
        SettingsSection row = *r;
        if (std::strcmp(row.id, id) == 0) row.draw = draw;
        g_table.push_back(row);
    }
    g_table.push_back(SettingsSection{"", 0, 0, nullptr, nullptr});
    lkt_hooks()->sections = g_table.data();
}

void draw_system(LauncherState* s, const LauncherTheme* t) {
    if (theme_begin_child_auto("system", 0, true)) page_draw_system(s, t);
    theme_end_child_auto();
}

void draw_gallery(LauncherState* s, const LauncherTheme*) {
    std::snprintf(s->disc_serial, sizeof s->disc_serial, "SLUS-00001");
    s->artwork_dir = "artwork";
    if (theme_begin_child_auto("game", 0, true)) page_draw_cover_gallery(s, 220, 260);
    theme_end_child_auto();
}

// A retail BIOS the current build was not compiled with: valid, but the
// build needs a rebuild to use it.
int retail_bios_check(void*, const char* bios, const char*, BiosCheckResult* out) {
    *out = BiosCheckResult{};
    if (!bios || !*bios) {
        out->valid = out->builtin = 1;
        return 1;
    }
    out->valid = out->retail = out->needs_rebuild = 1;
    std::snprintf(out->message, sizeof out->message, "Retail BIOS found. It is not compiled into this build yet.");
    return 1;
}

void psx_rebuild_host(LauncherHostDesc& h) {
    psx_host(h);
    h.rebuild_workflow = 1;
    h.setup_required = 1;
    h.bios_check = retail_bios_check;
}

// The host hands over the BIOS the player picked in an earlier session: the
// bindings' load runs right after the state is built, so the pick goes in
// there, as the host's settings would bring it. The game file is named
// relative to the run's folder, so the shot does not show the temporary
// folder's random name.
void (*g_load_all)(LauncherState*, const char*, const char*) = nullptr;
void load_with_retail_bios(LauncherState* s, const char* config, const char* keybinds) {
    if (g_load_all) g_load_all(s, config, keybinds);
    std::snprintf(s->settings.bios_path, sizeof s->settings.bios_path, "%s", "/bios/SCPH1001.BIN");
    model_check_bios(s);
    model_set_game_file(s, "game.sfc");
}

}  // namespace

TEST(SiblingWindow, PsxControllerBindings) {
    REQUIRE_XVFB();
    WindowRun run;
    write_window_ini(run, 1180, 860);
    // Circle shares cross's X: both show it in the warning colour.
    write_text_file(run.path("keybinds.ini"), "[player1]\ncross = X\ncircle = X, Mouse2\n");
    run.host = psx_host;
    // The controller page itself: the PlayStation row and key table.
    run.before = [] { launcher_pages_install(lkt_hooks()); };
    run.script = "view:controller;wait:12;shot:" + run.path("psx_binds.png") + ";quit";
    const WindowResult r = launcher_window_run(run);
    ASSERT_EQ(r.result, 1) << r.log;
    expect_matches_golden(run.path("psx_binds.png"), "sibling_psx_binds");
}

TEST(SiblingWindow, SystemSection) {
    REQUIRE_XVFB();
    WindowRun run;
    write_window_ini(run, 960, 760);
    run.host = psx_host;
    run.before = [] { install_with("system", draw_system); };
    run.script = "view:settings;wait:12;shot:" + run.path("system.png") + ";quit";
    const WindowResult r = launcher_window_run(run);
    ASSERT_EQ(r.result, 1) << r.log;
    expect_matches_golden(run.path("system.png"), "sibling_system_psx");
}

TEST(SiblingWindow, CoverGalleryLoadsRealTextures) {
    REQUIRE_XVFB();
    WindowRun run;
    write_window_ini(run, 960, 600);
    std::filesystem::create_directories(run.path("artwork/SLUS-00001"));
    // Three scans of our own: a blue front, a green back, a red disc.
    const struct {
        const char* name;
        unsigned char r, g, b;
    } scans[] = {{"front.png", 40, 80, 220}, {"BACK.PNG", 40, 180, 60}, {"disc.png", 200, 40, 40}};
    for (const auto& sc : scans) {
        std::vector<unsigned char> rgb(64 * 80 * 3);
        for (size_t i = 0; i < rgb.size(); i += 3) {
            rgb[i] = sc.r;
            rgb[i + 1] = sc.g;
            rgb[i + 2] = sc.b;
        }
        ASSERT_NE(stbi_write_png(run.path(std::string("artwork/SLUS-00001/") + sc.name).c_str(), 64, 80, 3, rgb.data(),
                                 64 * 3),
                  0);
    }
    run.host = psx_host;
    run.before = [] { install_with("game", draw_gallery); };
    run.after = [] {
        const auto& t = page_gallery_textures();
        return std::to_string(t.size()) + (t.empty() ? "" : " " + std::to_string(t[0].width) + "x" + std::to_string(t[0].height));
    };
    run.script = "wait:12;shot:" + run.path("gallery.png") + ";quit";
    const WindowResult r = launcher_window_run(run);
    ASSERT_EQ(r.result, 1) << r.log;
    // The window's close emptied the cache: no texture outlives its context.
    EXPECT_EQ(r.after, "0");
    expect_matches_golden(run.path("gallery.png"), "sibling_gallery");
}

TEST(SiblingWindow, WizardBiosStepAsksForARebuild) {
    REQUIRE_XVFB();
    WindowRun run;
    write_window_ini(run, 960, 720);
    run.host = psx_rebuild_host;
    run.before = [] {
        launcher_pages_install(lkt_hooks());
        g_load_all = lkt_hooks()->bind_load_all;
        lkt_hooks()->bind_load_all = load_with_retail_bios;
    };
    run.script = "wait:20;shot:" + run.path("wizard_bios.png") + ";quit";
    const WindowResult r = launcher_window_run(run);
    ASSERT_EQ(r.result, 1) << r.log;
    expect_matches_golden(run.path("wizard_bios.png"), "sibling_wizard_bios");
}
