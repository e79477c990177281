#include "platform/process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

bool executable_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return -1;
}

bool wait_for(pid_t pid, int* exit_code) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    if (exit_code) *exit_code = exit_code_of(status);
    return true;
}

}  // namespace

bool platform_exe_path(char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return false;
    ssize_t n = readlink("/proc/self/exe", buffer, size);
    if (n <= 0 || (size_t)n >= size) {
        buffer[0] = '\0';
        return false;
    }
    buffer[n] = '\0';
    return true;
}

bool platform_find_program(const char* name, std::string* full_path) {
    if (name == nullptr || *name == '\0') return false;
    if (std::strchr(name, '/')) {
        if (!executable_file(name)) return false;
        if (full_path) *full_path = name;
        return true;
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            std::string candidate = dir + "/" + name;
            if (executable_file(candidate)) {
                if (full_path) *full_path = candidate;
                return true;
            }
        }
        start = end + 1;
    }
    return false;
}

bool platform_spawn(const char* const argv[], bool wait, int* exit_code) {
    if (argv == nullptr || argv[0] == nullptr) return false;
    std::string program;
    if (!platform_find_program(argv[0], &program)) {
        std::fprintf(stderr, "[platform] program not found: %s\n", argv[0]);
        return false;
    }
    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char* const*>(argv), environ);
    if (rc != 0) {
        std::fprintf(stderr, "[platform] cannot start %s: %s\n", program.c_str(), std::strerror(rc));
        return false;
    }
    if (!wait) return true;
    return wait_for(pid, exit_code);
}

bool platform_run_capture(const char* const argv[], std::string* output, int* exit_code) {
    if (argv == nullptr || argv[0] == nullptr) return false;
    std::string program;
    if (!platform_find_program(argv[0], &program)) return false;
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) {
            out.append(buf, (size_t)n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    close(fds[0]);
    if (output) *output = out;
    return wait_for(pid, exit_code);
}

bool platform_find_in_path(const char* name, const char* path_value, std::string* full_path) {
    if (name == nullptr || *name == '\0') return false;
    if (std::strchr(name, '/')) {
        if (!executable_file(name)) return false;
        if (full_path) *full_path = name;
        return true;
    }
    std::string dirs = path_value ? path_value : "";
    size_t start = 0;
    while (start < dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
            if (executable_file(candidate)) {
                if (full_path) *full_path = candidate;
                return true;
            }
        }
        start = end + 1;
    }
    return false;
}

bool platform_spawn_process(const char* const argv[], const PlatformSpawnOptions& options, pid_t* pid) {
    if (argv == nullptr || argv[0] == nullptr || *argv[0] == '\0') return false;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    if (options.stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stdout_fd, STDOUT_FILENO);
    if (options.stderr_fd >= 0) posix_spawn_file_actions_adddup2(&actions, options.stderr_fd, STDERR_FILENO);
    if (options.cwd && *options.cwd) posix_spawn_file_actions_addchdir_np(&actions, options.cwd);
    if (options.new_session) posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    char* const* env = options.envp ? const_cast<char* const*>(options.envp) : environ;
    pid_t child = 0;
    int rc = posix_spawnp(&child, argv[0], &actions, &attr, const_cast<char* const*>(argv), env);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        std::fprintf(stderr, "[platform] cannot start %s: %s\n", argv[0], std::strerror(rc));
        return false;
    }
    if (pid) *pid = child;
    return true;
}

bool platform_wait_process(pid_t pid, int* exit_code) { return wait_for(pid, exit_code); }
