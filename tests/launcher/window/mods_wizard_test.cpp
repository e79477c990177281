// Shots of the Mods screen and the setup wizard in the real launcher window.
#include "tests/launcher/window/window_support.h"

#include "launcher/core/game_file.h"
#include "launcher/pages/install.h"
#include "launcher/pages/setup_wizard.h"
#include "tests/support/fake_mods.h"

// The X and Mesa client libraries keep allocations past exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

void write_window_ini(const WindowRun& run, int w, int h) {
    write_text_file(run.path("launcher-window.ini"), "# Launcher dimensions in logical UI units.\nlogical_width=" +
                                                         std::to_string(w) + "\nlogical_height=" + std::to_string(h) +
                                                         "\n");
}

std::string shot(const WindowRun& run, const char* name) { return "shot:" + run.path(name); }

// The header's "Mods" button of a 960-wide window.
const char* kClickMods = "click:764,47";

// A small catalogue: two groups, one experimental feature with an option.
FakeModsCatalog& catalogue() {
    static FakeModsCatalog cat;
    static bool filled = false;
    if (filled) return cat;
    filled = true;
    cat.features = {fake_feature("visual", "hud", "Bigger HUD", "Look", 1),
                    fake_feature("visual", "tint", "Warm tint", "Look"),
                    fake_feature("sound", "music", "Orchestral music", "")};
    std::snprintf(cat.features[0].author, sizeof cat.features[0].author, "Test Team");
    std::snprintf(cat.features[0].description, sizeof cat.features[0].description,
                  "Draws the status bar at twice its size.");
    std::snprintf(cat.features[0].status, sizeof cat.features[0].status, "Enabled");
    cat.features[0].maturity = 1;
    cat.features[0].option_count = 1;
    FakeModsOption scale;
    std::snprintf(scale.record.option_id, sizeof scale.record.option_id, "scale");
    std::snprintf(scale.record.label, sizeof scale.record.label, "Scale");
    std::snprintf(scale.record.value, sizeof scale.record.value, "2");
    scale.record.type = kProviderOptionInteger;
    scale.record.min = 1;
    scale.record.max = 4;
    scale.record.step = 1;
    cat.options["visual/hud"] = {scale};
    cat.packages = {fake_package("visual", "Visual pack", "1.2"), fake_package("sound", "Sound pack", "0.3")};
    return cat;
}

const LauncherProviderTable& catalogue_table() {
    static LauncherProviderTable t = fake_mods_table(&catalogue());
    return t;
}

// The game file named relative to the run's folder (the binding load runs
// right after the state is built), so the shot does not show the temporary
// folder's random name.
void (*g_load_all)(LauncherState*, const char*, const char*) = nullptr;
void load_with_relative_game(LauncherState* s, const char* config, const char* keybinds) {
    if (g_load_all) g_load_all(s, config, keybinds);
    model_set_game_file(s, "game.sfc");
}

}  // namespace

TEST(PagesWindow, ModsScreen) {
    REQUIRE_XVFB();
    WindowRun run;
    write_window_ini(run, 960, 720);
    run.host = [](LauncherHostDesc& h) {
        h.mods_provider = &catalogue_table();
        h.rom_patch_offered = 1;
    };
    run.before = [] { launcher_pages_install(lkt_hooks()); };
    run.script = std::string(kClickMods) + ";wait:4;" + shot(run, "mods.png") + ";quit";
    const WindowResult r = launcher_window_run(run);
    ASSERT_EQ(r.result, 1) << r.log;
    expect_matches_golden(run.path("mods.png"), "mods_screen");
}

TEST(PagesWindow, SetupWizardFirstPage) {
    REQUIRE_XVFB();
    WindowRun run;
    write_window_ini(run, 960, 720);
    run.host = [](LauncherHostDesc& h) {
        h.rebuild_workflow = 1;
        h.setup_required = 1;
        h.toolchain_step = 1;
        h.remember_via_host = 1;
        h.toolchain_ensure_fn = [](int, const char*, char*, int, LauncherProgressFn, void*) { return 0; };
    };
    run.before = [] {
        launcher_pages_install(lkt_hooks());
        page_setup_set_toolchain_repository("https://example.org/owner/toolchain");
    };
    run.script = "wait:20;" + shot(run, "wizard.png") + ";quit";
    const WindowResult r = launcher_window_run(run);
    ASSERT_EQ(r.result, 1) << r.log;
    expect_matches_golden(run.path("wizard.png"), "setup_wizard");
}

// The installed-packages view of the same catalogue, reached by its switch.
TEST(PagesWindow, ModsInstalledPackages) {
    REQUIRE_XVFB();
    WindowRun run;
    write_window_ini(run, 960, 720);
    run.host = [](LauncherHostDesc& h) {
        h.mods_provider = &catalogue_table();
        h.rom_patch_offered = 1;
    };
    run.before = [] { launcher_pages_install(lkt_hooks()); };
    // "Installed packages" sits under the ROM PATCH panel.
    run.script = std::string(kClickMods) + ";wait:4;click:152,342;wait:4;" + shot(run, "packages.png") + ";quit";
    const WindowResult r = launcher_window_run(run);
    ASSERT_EQ(r.result, 1) << r.log;
    expect_matches_golden(run.path("packages.png"), "mods_packages");
}

// Without a toolchain step the wizard opens on the content step: the ROM
// row and the buttons that wait for a ROM.
TEST(PagesWindow, SetupWizardContentStep) {
    REQUIRE_XVFB();
    WindowRun run;
    write_window_ini(run, 960, 720);
    run.host = [](LauncherHostDesc& h) {
        h.rebuild_workflow = 1;
        h.setup_required = 1;
        h.remember_via_host = 1;
    };
    run.before = [] {
        launcher_pages_install(lkt_hooks());
        g_load_all = lkt_hooks()->bind_load_all;
        lkt_hooks()->bind_load_all = load_with_relative_game;
    };
    run.script = "wait:20;" + shot(run, "content.png") + ";quit";
    const WindowResult r = launcher_window_run(run);
    ASSERT_EQ(r.result, 1) << r.log;
    expect_matches_golden(run.path("content.png"), "setup_wizard_content");
}
