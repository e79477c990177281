// Real launcher windows for tests: a private Xvfb server (Mesa's software
// rasteriser), a child process per launcher opening that calls run_window
// with a test host and a UI script, and the golden-picture rule.
//
// Adding a shot of your own page:
//   WindowRun run;                       // a test host, fresh folder
//   run.script = "wait:3;shot:" + run.path("mine.png") + ";quit";
//   run.before = [] { lkt_hooks()->page_draw_mods = my_draw; };  // in the child
//   WindowResult r = launcher_window_run(run);
//   EXPECT_EQ(r.result, 1) << r.log;
//   expect_matches_golden(run.path("mine.png"), "mine");  // tests/launcher/window/golden/mine.png
// Run once with SKARROW_UPDATE_GOLDENS=1 to write the golden, then look at it.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <stb/stb_image.h>

#include "launcher/core/host_desc.h"
#include "launcher/core/hooks.h"
#include "launcher/core/launcher.h"
#include "tests/support/temp_dir.h"

extern char** environ;

// One Xvfb for the test process; it picks a free display itself and says
// which once it takes clients (-displayfd), so parallel runs never collide.
class XvfbServer {
public:
    static XvfbServer& get() {
        static XvfbServer server;
        return server;
    }
    bool ready() const { return !display_.empty(); }
    const std::string& display() const { return display_; }
    const std::string& why_not() const { return why_not_; }
    ~XvfbServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    XvfbServer() {
        if (access("/usr/bin/Xvfb", X_OK) != 0) {
            why_not_ = "Xvfb is not installed";
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) return;
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        // The server gets the pipe as descriptor 3 and nothing else of ours:
        // a descriptor it inherited (a lock the test runs under) would stay
        // held for as long as the server lives.
        const char* argv[] = {"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24",
                              "-nolisten", "tcp", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        posix_spawn_file_actions_addclosefrom_np(&actions, 4);
        const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            pid_ = -1;
            close(fds[0]);
            why_not_ = "Xvfb did not start";
            return;
        }
        std::string number;
        pollfd wait_for = {fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&wait_for, 1, 30000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) why_not_ = "Xvfb did not report a display";
        else display_ = ":" + number;
    }
    pid_t pid_ = -1;
    std::string display_;
    std::string why_not_;
};

#define REQUIRE_XVFB()                                                                        \
    do {                                                                                      \
        if (!XvfbServer::get().ready()) GTEST_SKIP() << XvfbServer::get().why_not();          \
    } while (0)

// The test host: a title in Latin text, kana, a symbol and an emoji.
inline const char* window_test_title() { return "Lantern Test \xE3\x81\x8B\xE3\x81\xAA \xE2\x98\x85 \xF0\x9F\x8C\x9F"; }

struct WindowRun {
    TempDir dir;
    std::string script;
    std::vector<std::pair<std::string, std::string>> env;
    bool in_game = false;
    std::function<void()> before;  // runs in the child before run_window (hooks)
    std::function<void(LauncherHostDesc&)> host;
    std::function<void(LauncherSettings&)> settings;  // the settings the host hands run_window
    std::function<std::string()> after;  // runs in the child after run_window; its text lands in WindowResult
    bool needs_display = true;           // false: no Xvfb is started for this run

    std::string path(const std::string& name) const { return dir.file(name); }
};

struct WindowResult {
    int result = -1;
    std::string log;  // the child's standard error
    std::string rom_out;
    std::string after;
};

inline std::string window_config_text() { return "[General]\nSkipLauncher = 0\n\n[Sound]\nVolume = 80\n"; }

// A stub dialog program first on PATH: it records its arguments and cancels.
inline void window_write_stub_dialogs(const std::string& dir) {
    std::filesystem::create_directories(dir);
    for (const char* name : {"zenity", "kdialog"}) {
        const std::string p = dir + "/" + name;
        write_text_file(p, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$0.args\"\nexit 1\n");
        chmod(p.c_str(), 0755);
    }
}

inline WindowResult launcher_window_run(WindowRun& run) {
    WindowResult out;
    const std::string log = run.path("stderr.txt");
    const std::string rom_file = run.path("out_rom.txt");
    write_text_file(run.path("config.ini"), window_config_text());
    write_text_file(run.path("game.sfc"), std::string(4096, '\x5a'));
    window_write_stub_dialogs(run.path("bin"));
    // The server belongs to this process: a child that started one would
    // leave it running after _exit.
    const std::string display = run.needs_display ? XvfbServer::get().display() : std::string();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 2);
            close(fd);
        }
        if (chdir(run.dir.path().c_str()) != 0) _exit(97);
        if (display.empty()) unsetenv("DISPLAY");
        else setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("KVL_BOOT_TIMING", "1", 1);
        setenv("KVL_FORCE_USABLE_BOUNDS", "1920x1080", 1);
        const std::string path = run.path("bin") + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
        setenv("PATH", path.c_str(), 1);
        if (!run.script.empty()) setenv("KVL_SCRIPT", run.script.c_str(), 1);
        for (const auto& [k, v] : run.env) setenv(k.c_str(), v.c_str(), 1);
        static LauncherSettings settings;
        static LauncherHostDesc host;
        settings = LauncherSettings{};
        host = LauncherHostDesc{};
        const std::string config = run.path("config.ini"), keybinds = run.path("keybinds.ini");
        host.title = window_test_title();
        host.console_name = "SUPER NINTENDO";
        host.console_id = "snes";
        host.media_noun = "ROM";
        host.player_count = 2;
        host.config_path = config.c_str();
        host.keybinds_path = keybinds.c_str();
        host.credits_text = "Code and pictures: the test team.\nThanks to everyone who played along.";
        host.in_game = run.in_game ? 1 : 0;
        // The chosen game is remembered in the run's own folder: a rom.cfg
        // beside the test executable would be read by every other launcher
        // test running at the same time, while this run's game file exists.
        static std::string remembered;
        remembered = run.path("rom.cfg");
        host.game_cfg_name = remembered.c_str();
        if (run.host) run.host(host);
        if (run.settings) run.settings(settings);
        lkt_hooks_reset();
        if (run.before) run.before();
        if (run.in_game) lkt_set_in_game(1);
        char rom[1024] = "";
        const std::string game = run.path("game.sfc");
        const int result = run_window(window_test_title(), &settings, &host, ".", game.c_str(), rom, sizeof rom);
        write_text_file(rom_file, rom);
        if (run.after) write_text_file(run.path("after.txt"), run.after());
        std::fflush(nullptr);
        _exit(result);
    }
    if (child < 0) return out;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    for (;;) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            out.log = "launcher child timed out\n";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    out.log += read_text_file(log);
    out.rom_out = read_text_file(rom_file);
    out.after = read_text_file(run.path("after.txt"));
    if (WIFEXITED(status)) out.result = WEXITSTATUS(status);
    return out;
}

// The boot marks in the order they were printed.
inline std::vector<std::string> window_boot_marks(const std::string& log) {
    std::vector<std::string> marks;
    size_t at = 0;
    while ((at = log.find("[boot-timing]", at)) != std::string::npos) {
        const size_t end = log.find('\n', at);
        const std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const size_t label = line.rfind("  ");
        if (label != std::string::npos) marks.push_back(line.substr(label + 2));
        at = end == std::string::npos ? log.size() : end;
    }
    return marks;
}

// A shot matches its golden when at most 0.5 % of its pixels differ by more
// than 24 in any channel. SKARROW_UPDATE_GOLDENS=1 writes the shot as the
// golden instead.
inline void expect_matches_golden(const std::string& shot, const std::string& name) {
    const std::string golden = std::string(SKARROW_SOURCE_DIR) + "/tests/launcher/window/golden/" + name + ".png";
    const char* update = std::getenv("SKARROW_UPDATE_GOLDENS");
    if (update && update[0] == '1') {
        std::filesystem::create_directories(std::filesystem::path(golden).parent_path());
        std::filesystem::copy_file(shot, golden, std::filesystem::copy_options::overwrite_existing);
        return;
    }
    int sw = 0, sh = 0, gw = 0, gh = 0, n = 0;
    unsigned char* a = stbi_load(shot.c_str(), &sw, &sh, &n, 3);
    unsigned char* b = stbi_load(golden.c_str(), &gw, &gh, &n, 3);
    if (!a || !b) {
        ADD_FAILURE() << "cannot read " << (a ? golden : shot);
    } else if (sw != gw || sh != gh) {
        ADD_FAILURE() << name << ": shot is " << sw << "x" << sh << ", golden " << gw << "x" << gh;
    } else {
        size_t differ = 0, worst = 0;
        const size_t pixels = static_cast<size_t>(sw) * sh;
        for (size_t i = 0; i < pixels; ++i) {
            size_t d = 0;
            for (int c = 0; c < 3; ++c) d = std::max<size_t>(d, std::abs(a[i * 3 + c] - b[i * 3 + c]));
            worst = std::max(worst, d);
            if (d > 24) ++differ;
        }
        const double share = 100.0 * static_cast<double>(differ) / static_cast<double>(pixels);
        std::printf("[golden] %s: %.3f%% of pixels differ by more than 24 (largest difference %zu)\n", name.c_str(),
                    share, worst);
        EXPECT_LE(share, 0.5) << name << " differs from its golden";
    }
    stbi_image_free(a);
    stbi_image_free(b);
}
