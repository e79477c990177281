// The built-in file browser and colour emoji in the real window (private
// Xvfb, Mesa's software rasteriser), compared with their goldens.
#include "tests/launcher/window/window_support.h"

#include "launcher/core/picker.h"

// The X and Mesa client libraries keep allocations past exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

void write_window_ini(const WindowRun& run, int w, int h) {
    write_text_file(run.path("launcher-window.ini"), "# Launcher dimensions in logical UI units.\nlogical_width=" +
                                                         std::to_string(w) + "\nlogical_height=" + std::to_string(h) +
                                                         "\n");
}

// A folder of our own for the browser to show (the child runs in the run's
// folder, so the relative name stays the same from run to run).
void write_rom_folder(const WindowRun& run) {
    std::filesystem::create_directories(run.path("roms/Hacks"));
    std::filesystem::create_directories(run.path("roms/Saves"));
    write_text_file(run.path("roms/Aventura (ES).sfc"), "a");
    write_text_file(run.path("roms/bonus level.SMC"), "b");
    write_text_file(run.path("roms/zz_prototype.sfc"), "z");
    write_text_file(run.path("roms/notes.txt"), "not a game");
}

TEST(LauncherWindowExtras, BuiltInBrowser) {
    REQUIRE_XVFB();
    WindowRun run;
    write_window_ini(run, 960, 600);
    write_rom_folder(run);
    // The stub dialog program fails (exit 2), so the request falls back to
    // the built-in browser in the launcher's own window.
    run.before = [] {
        static std::string picked;
        FileRequest r;
        r.kind = kPickerOpen;
        r.title = "Select ROM";
        r.patterns = {"*.sfc", "*.smc"};
        r.description = "SNES ROM (.sfc .smc .fig .swc)";
        r.default_path = "roms";
        r.on_done = [](const char* path) { picked = path ? path : "(cancelled)"; };
        picker_open_builtin(nullptr, r);
        (void)picked;
    };
    run.after = [] { return std::string(picker_builtin_is_open() ? "open" : "closed"); };
    run.script = "wait:20;shot:" + run.path("browser.png") + ";quit";
    const WindowResult r = launcher_window_run(run);
    ASSERT_EQ(r.result, 1) << r.log;
    EXPECT_EQ(r.after, "open");
    EXPECT_FALSE(file_exists(run.path("bin/zenity.args"))) << "the browser was opened directly";
    expect_matches_golden(run.path("browser.png"), "builtin_browser");
}

TEST(LauncherWindowExtras, DialogFailureFallsBackToTheBrowser) {
    REQUIRE_XVFB();
    WindowRun run;
    write_window_ini(run, 960, 600);
    write_rom_folder(run);
    run.before = [] {
        // Replace the cancelling stub with one that fails.
        const std::string stub = "bin/zenity";
        write_text_file(stub, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$0.args\"\nexit 2\n");
        FileRequest r;
        r.kind = kPickerOpen;
        r.title = "Select ROM";
        r.patterns = {"*.sfc", "*.smc"};
        r.description = "SNES ROM (.sfc .smc .fig .swc)";
        r.default_path = "roms";
        picker_run_request(nullptr, r);
    };
    run.after = [] {
        return std::string(picker_builtin_is_open() ? "open" : "closed") + (picker_native_failed() ? " failed" : "");
    };
    run.script = "wait:20;shot:" + run.path("fallback.png") + ";quit";
    const WindowResult r = launcher_window_run(run);
    ASSERT_EQ(r.result, 1) << r.log;
    EXPECT_EQ(r.after, "open failed");
    EXPECT_NE(read_text_file(run.path("bin/zenity.args")).find("--title=Select ROM\n"), std::string::npos);
    expect_matches_golden(run.path("fallback.png"), "builtin_browser");
}

TEST(LauncherWindowExtras, ColourEmojiInTheTitle) {
    REQUIRE_XVFB();
    WindowRun run;
    write_window_ini(run, 960, 600);
    // The title's U+1F31F is met in the first pass and drawn as a sprite from
    // the pass after the next font build.
    run.script = "wait:6;shot:" + run.path("title.png") + ";quit";
    const WindowResult r = launcher_window_run(run);
    ASSERT_EQ(r.result, 1) << r.log;
    EXPECT_NE(r.log.find("[lkt] color emoji backend: freetype; flags: provider\n"), std::string::npos) << r.log;
    expect_matches_golden(run.path("title.png"), "title_emoji");
}

}  // namespace
