// Finishes a rebuild the launcher scheduled: waits for the program that
// started it to end, configures the build folder when it has no cache yet,
// builds the program's target with cmake, and starts the new executable with
// --launcher. Every value arrives as an argument; nothing is run through a
// shell. A failed configure or build keeps the old executable and says why
// (standard error, which the program points at the rebuild log, and a
// message box when there is a display).
//
//   rebuild_helper --parent-pid PID --cmake PATH --root DIR --build-dir DIR
//                  --target NAME --exe PATH [--display NAME]
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "platform/dialog.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

struct HelperArgs {
    long parent = 0;
    std::string cmake, root, build, target, exe, display = "Game";
};

void usage() {
    std::fprintf(stderr,
                 "usage: rebuild_helper --parent-pid PID --cmake PATH --root DIR --build-dir DIR --target NAME "
                 "--exe PATH [--display NAME]\n");
}

bool parse(int argc, char** argv, HelperArgs* a) {
    for (int i = 1; i < argc; ++i) {
        std::string key = argv[i];
        if (i + 1 >= argc) return false;
        std::string value = argv[++i];
        if (key == "--parent-pid") {
            char* end = nullptr;
            a->parent = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || a->parent <= 1) return false;
        } else if (key == "--cmake") {
            a->cmake = value;
        } else if (key == "--root") {
            a->root = value;
        } else if (key == "--build-dir") {
            a->build = value;
        } else if (key == "--target") {
            a->target = value;
        } else if (key == "--exe") {
            a->exe = value;
        } else if (key == "--display") {
            a->display = value;
        } else {
            return false;
        }
    }
    return a->parent > 1 && !a->cmake.empty() && !a->root.empty() && !a->build.empty() && !a->target.empty() &&
           !a->exe.empty();
}

int fail(const HelperArgs& a, const char* text) {
    std::fprintf(stderr, "\n%s\n", text);
    std::fflush(stderr);
    std::string title = a.display + " - rebuilding";
    platform_message_box(kBoxError, title.c_str(), text);
    return 1;
}

void wait_for_parent(long parent) {
    // While the program is still our parent its end shows as a new parent;
    // otherwise its id stops naming a process.
    bool direct = (long)getppid() == parent;
    for (;;) {
        if (direct) {
            if ((long)getppid() != parent) return;
        } else if (kill((pid_t)parent, 0) != 0 && errno == ESRCH) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Files dated in the future (a tree unpacked from another time zone) keep
// make-style tools rebuilding forever; they get the present time.
void reset_future_times(const fs::path& root, const fs::path& build) {
    auto now = fs::file_time_type::clock::now();
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        if (e.is_symlink(ec)) {
            if (e.is_directory(ec)) it.disable_recursion_pending();
            continue;
        }
        if (e.is_directory(ec)) {
            std::error_code same;
            if (e.path().filename() == "build" || fs::equivalent(e.path(), build, same))
                it.disable_recursion_pending();
            continue;
        }
        if (!e.is_regular_file(ec)) continue;
        std::error_code t;
        if (fs::last_write_time(e.path(), t) > now && !t) fs::last_write_time(e.path(), now, t);
    }
}

int run(const char* const argv[]) {
    pid_t pid = 0;
    PlatformSpawnOptions options;
    if (!platform_spawn_process(argv, options, &pid)) return -1;
    int code = -1;
    if (!platform_wait_process(pid, &code)) return -1;
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    HelperArgs a;
    if (!parse(argc, argv, &a)) {
        usage();
        return 2;
    }
    // The helper is running: building it now would replace it mid-run.
    if (a.target == "rebuild_helper") return fail(a, "The rebuild helper does not rebuild itself.");

    std::printf("Waiting for %s to exit...\n", a.display.c_str());
    std::fflush(stdout);
    wait_for_parent(a.parent);

    if (chdir(a.root.c_str()) != 0) return fail(a, "The project folder cannot be opened; nothing was rebuilt.");

    std::error_code ec;
    if (!fs::is_regular_file(fs::path(a.build) / "CMakeCache.txt", ec)) {
        reset_future_times(a.root, a.build);
        std::printf("Configuring...\n");
        std::fflush(stdout);
        const char* configure[] = {a.cmake.c_str(), "-S", a.root.c_str(), "-B", a.build.c_str(), "-G", "Ninja",
                                   "-DCMAKE_BUILD_TYPE=Release", nullptr};
        if (run(configure) != 0) return fail(a, "Configure failed. Fix the errors above, then retry.");
    }

    // A failed link can leave no executable at all: the old one is kept
    // aside until the build has succeeded.
    std::string kept = a.exe + ".prev";
    bool have_old = fs::is_regular_file(a.exe, ec);
    if (have_old) {
        fs::copy_file(a.exe, kept, fs::copy_options::overwrite_existing, ec);
        if (ec) have_old = false;
    }
    std::printf("Building...\n");
    std::fflush(stdout);
    const char* build[] = {a.cmake.c_str(), "--build", a.build.c_str(), "--parallel", "--target", a.target.c_str(),
                           nullptr};
    int status = run(build);
    if (status != 0) {
        if (have_old && !fs::exists(a.exe, ec)) std::rename(kept.c_str(), a.exe.c_str());
        std::remove(kept.c_str());
        return fail(a, "Build failed. Fix the errors above, then rebuild manually.");
    }
    if (have_old) std::remove(kept.c_str());

    std::printf("Starting %s...\n", a.display.c_str());
    std::fflush(stdout);
    const char* start[] = {a.exe.c_str(), "--launcher", nullptr};
    pid_t pid = 0;
    PlatformSpawnOptions options;
    options.cwd = a.root.c_str();
    if (!platform_spawn_process(start, options, &pid)) return fail(a, "The rebuilt program could not be started.");
    return 0;
}
