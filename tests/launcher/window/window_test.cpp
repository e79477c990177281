// The launcher's real window under a private Xvfb with Mesa's software
// rasteriser: each case opens run_window in a child process with a test
// host and a UI script, then checks the result, the files and the pictures.
#include "tests/launcher/window/window_support.h"

#include <SDL.h>

#include <thread>

#include "launcher/core/mod_worker.h"

// The X and Mesa client libraries keep allocations past exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

const std::vector<std::string> kOpeningMarks = {
    "lkt:run_window:enter", "lkt:platform_open:begin", "lkt:platform_open:window+gl_ready", "lkt:model+binds_ready",
    "lkt:backend_run:begin", "lkt:imgui_gl_ready", "lkt:textures_loaded", "lkt:fonts_built", "lkt:first_swap",
    "lkt:action_requested", "lkt:input_closed", "lkt:backend_closed", "lkt:platform_closed"};

void write_window_ini(const WindowRun& run, int w, int h) {
    write_text_file(run.path("launcher-window.ini"), "# Launcher dimensions in logical UI units.\nlogical_width=" +
                                                         std::to_string(w) + "\nlogical_height=" + std::to_string(h) +
                                                         "\n");
}

std::string shot(const WindowRun& run, const char* name) { return "shot:" + run.path(name); }

// Footer positions of a 960 x 600 window (24 padding, 92 footer, 46 row).
const char* kClickSkipBox = "click:41,539";
const char* kClickPlay = "click:831,539";

int png_count(const WindowRun& run) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(run.dir.path()))
        if (e.path().extension() == ".png") ++n;
    return n;
}

}  // namespace

TEST(LauncherWindow, DashboardCreditsAndSkipConfirmationThenClose) {
    REQUIRE_XVFB();
    WindowRun run;
    write_window_ini(run, 960, 600);
    run.script = "wait:3;" + shot(run, "dashboard.png") + ";view:credits;wait:3;" + shot(run, "credits.png") +
                 ";view:dashboard;wait:2;" + kClickSkipBox + ";wait:15;" + shot(run, "skip.png") + ";quit";
    const WindowResult r = launcher_window_run(run);
    ASSERT_EQ(r.result, 1) << r.log;
    EXPECT_EQ(r.rom_out, "") << "a close hands no game back";
    EXPECT_EQ(window_boot_marks(r.log), kOpeningMarks) << r.log;
    EXPECT_EQ(read_text_file(run.path("launcher-window.ini")),
              "# Launcher dimensions in logical UI units.\nlogical_width=960\nlogical_height=600\n");
    EXPECT_EQ(read_text_file(run.path("config.ini")), window_config_text()) << "nothing was changed";
    EXPECT_FALSE(file_exists(run.path("bin/zenity.args"))) << "no dialog was asked for";
    expect_matches_golden(run.path("dashboard.png"), "dashboard");
    expect_matches_golden(run.path("credits.png"), "credits");
    expect_matches_golden(run.path("skip.png"), "skip_confirm");
}

namespace {
// Busy until the picture of the busy window exists.
int busy_until_shot(void*, const char* shot_path, int, int) {
    for (int i = 0; i < 3000 && !file_exists(shot_path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 1;
}
std::string g_busy_shot;
void queue_slow_commit(LauncherState*) {
    ModWorker* w = mod_worker_current();
    if (!w) return;
    w->operation = busy_until_shot;
    w->path = g_busy_shot;
    w->launch_preparation.launch_when_done = 1;
    w->start_pending = 1;
}
}  // namespace

TEST(LauncherWindow, BusyModalWaitsForTheWorkerBeforeClosing) {
    REQUIRE_XVFB();
    WindowRun run;
    write_window_ini(run, 960, 600);
    g_busy_shot = run.path("busy.png");
    run.before = [] { lkt_hooks()->page_launch_commit = queue_slow_commit; };
    // The script ends while the worker runs: the window says it closes when
    // the preparation is done, and does so only then. (The modal's dimmed
    // backdrop fades in over a sixth of a second: the shot waits it out.)
    run.script = std::string("wait:2;") + kClickPlay + ";wait:15;" + shot(run, "busy.png");
    const WindowResult r = launcher_window_run(run);
    ASSERT_EQ(r.result, 1) << r.log;
    expect_matches_golden(run.path("busy.png"), "busy_modal");
}

TEST(LauncherWindow, InGameFrameQuitsOrResumesOnClose) {
    REQUIRE_XVFB();
    {
        WindowRun run;
        write_window_ini(run, 960, 600);
        run.in_game = true;
        // The game's own window and GL context are current before the
        // launcher opens and must be current again after it closed.
        static SDL_Window* game_window = nullptr;
        static SDL_GLContext game_context = nullptr;
        run.before = [] {
            SDL_Init(SDL_INIT_VIDEO);
            game_window = SDL_CreateWindow("game", 0, 0, 320, 240, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            game_context = game_window ? SDL_GL_CreateContext(game_window) : nullptr;
            if (game_context) SDL_GL_MakeCurrent(game_window, game_context);
        };
        run.after = [] {
            if (!game_context) return std::string("no game context: ") + SDL_GetError();
            if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return std::string("SDL was shut down under the game");
            const bool same = SDL_GL_GetCurrentContext() == game_context && SDL_GL_GetCurrentWindow() == game_window;
            return std::string(same ? "restored" : "not restored");
        };
        run.script = "wait:3;" + shot(run, "ingame.png") + ";quit";
        const WindowResult r = launcher_window_run(run);
        ASSERT_EQ(r.result, 1) << "QUIT through the script quits the game\n" << r.log;
        EXPECT_EQ(r.after, "restored");
        expect_matches_golden(run.path("ingame.png"), "ingame");
    }
    {
        // Closing the window over a running game resumes it with the file.
        WindowRun run;
        run.in_game = true;
        run.env = {{"KVL_SMOKE_FRAMES", "2"}};
        const WindowResult r = launcher_window_run(run);
        ASSERT_EQ(r.result, 0) << r.log;
        EXPECT_EQ(r.rom_out, run.path("game.sfc"));
    }
}

TEST(LauncherWindow, ForcedScaleTwoLaysOutInLogicalUnits) {
    REQUIRE_XVFB();
    WindowRun run;
    write_window_ini(run, 640, 400);
    run.env = {{"KVL_FORCE_SCALE", "2"}};
    run.script = "wait:3;" + shot(run, "scale2.png") + ";quit";
    const WindowResult r = launcher_window_run(run);
    ASSERT_EQ(r.result, 1) << r.log;
    EXPECT_NE(r.log.find("(1280x800)"), std::string::npos) << "pixels are twice the logical size\n" << r.log;
    EXPECT_NE(read_text_file(run.path("launcher-window.ini")).find("logical_width=640\n"), std::string::npos);
    expect_matches_golden(run.path("scale2.png"), "dashboard_scale2");
}

TEST(LauncherWindow, SmokeFramesEndTheScriptAfterThreeFrames) {
    REQUIRE_XVFB();
    WindowRun run;
    run.env = {{"KVL_SMOKE_FRAMES", "3"}};
    for (int i = 1; i <= 5; ++i) run.script += (i > 1 ? ";" : "") + shot(run, ("s" + std::to_string(i) + ".png").c_str());
    const WindowResult r = launcher_window_run(run);
    ASSERT_EQ(r.result, 1) << r.log;
    EXPECT_EQ(png_count(run), 3) << r.log;
    EXPECT_TRUE(file_exists(run.path("s3.png")));
    EXPECT_FALSE(file_exists(run.path("s4.png")));
}

TEST(LauncherWindow, NoVideoDriverMeansUnavailableAndNoFiles) {
    // Needs no server: the dummy driver has no OpenGL.
    WindowRun run;
    run.needs_display = false;
    run.env = {{"SDL_VIDEODRIVER", "dummy"}};
    const WindowResult r = launcher_window_run(run);
    EXPECT_EQ(r.result, 2) << r.log;
    EXPECT_FALSE(file_exists(run.path("launcher-window.ini")));
    EXPECT_EQ(read_text_file(run.path("config.ini")), window_config_text());
}
