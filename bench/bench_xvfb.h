// Window benchmarks' X server: one Xvfb per benchmark process, started on
// first use and stopped at exit, with software OpenGL; and the median the
// window rows report.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace bench_xvfb {

inline pid_t g_pid = -1;
inline std::string g_display;

struct Stop {
    ~Stop() {
        if (g_pid > 0) {
            kill(g_pid, SIGTERM);
            waitpid(g_pid, nullptr, 0);
        }
    }
};
inline Stop g_stop;

}  // namespace bench_xvfb

// Starts the server once and points SDL at it. False when there is none.
inline bool start_xvfb() {
    using namespace bench_xvfb;
    if (!g_display.empty()) return true;
    if (access("/usr/bin/Xvfb", X_OK) != 0) return false;
    int fds[2];
    if (pipe(fds) != 0) return false;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    // The pipe goes in as descriptor 3 and nothing else is inherited; its
    // output goes nowhere, so a benchmark piped into another program does
    // not keep that pipe open through the server.
    const char* argv[] = {"/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    const int rc = posix_spawn(&g_pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) return false;
    std::string number;
    pollfd wait_for = {fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&wait_for, 1, 30000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return false;
    g_display = ":" + number;
    setenv("DISPLAY", g_display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("KVL_FORCE_USABLE_BOUNDS", "1920x1080", 1);
    return true;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
