#include "host/rebuild.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/cli.h"
#include "host/toolchain.h"
#include "launcher/core/launcher.h"
#include "platform/process.h"

namespace {

constexpr size_t kPathFit = 1100;
constexpr size_t kErrorLines = 6;
constexpr size_t kErrorLineMax = 199;
constexpr size_t kHintMax = 239;
constexpr size_t kLineMax = 1023;
constexpr const char* kLogName = "skarrow_rebuild.log";
constexpr const char* kHelperName = "rebuild_helper";

struct RebuildState {
    std::string display_name = "Game";
    std::string project_root_var = "SKARROW_PROJECT_ROOT";
    std::string build_dir_var = "SKARROW_BUILD_DIR";
    std::string force_setup_var = "SKARROW_FORCE_SETUP";
    std::string generator_script = "skarrow/skarrow_cli.py";
    std::string bank_config = "recomp/project.cfg";
    std::string config_folder = "recomp";
    std::string output_folder = "src/gen";
    std::string functions_header = "recomp/funcs.h";
    std::string dispatch_source = "src/gen/dispatch.c";
    std::string build_folder_name = "build";
    std::string target;
    std::string executable_name;
    std::string expected_crc32;
    std::string expected_sha256;
    bool config_roots = false;
    std::string rebuild_help;
    std::string generate_only_help;

    std::string root;
    std::string script;
    std::string build;
    std::string exe;
    std::string helper;
    std::string exe_dir;
    bool project_tree = false;
    bool scheduled = false;

    std::FILE* log = nullptr;
    std::string log_path;
    std::deque<std::string> errors;
    std::string hint;

    std::vector<std::string> helper_args;
    std::vector<const char*> helper_argv;
};

RebuildState& rs() {
    static RebuildState s;
    return s;
}

// The log and the error ring are written from the job worker and read by
// the failure text on the same thread; the lock keeps a test's reset safe.
std::mutex g_log_mutex;

void set_error(char* error, size_t size, const char* format, ...) {
    if (error == nullptr || size == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(error, size, format, args);
    va_end(args);
}

bool is_file(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_root(const std::string& folder, const RebuildState& s) {
    return is_file(folder + "/" + s.generator_script) && is_file(folder + "/" + s.bank_config);
}

std::string parent_of(const std::string& folder) {
    if (folder == "/") return folder;
    size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos) return folder;
    if (slash == 0) return "/";
    return folder.substr(0, slash);
}

std::string exe_path() {
    char exe[4096];
    return platform_exe_path(exe, sizeof exe) ? std::string(exe) : std::string();
}

void take(std::string& field, const char* value) {
    if (value && *value) field = value;
}

void progress_to(LauncherProgressFn progress, void* job, float fraction, const char* text) {
    if (progress) progress(job, fraction, text);
}

void open_log(RebuildState& s) {
    if (s.log || s.build.empty()) return;
    make_dirs(s.build.c_str());
    s.log_path = s.build + "/" + kLogName;
    s.log = std::fopen(s.log_path.c_str(), "ae");
    if (s.log == nullptr) {
        std::fprintf(stderr, "skarrow-codegen: cannot open %s: %s\n", s.log_path.c_str(), std::strerror(errno));
        s.log_path.clear();
    }
}

bool contains_error_word(const char* line) {
    static const char* const kWords[] = {"error", "Error", "ERROR", "FAILED", "undefined reference",
                                         "fatal", "No such file", "ninja: build stopped"};
    for (const char* w : kWords) {
        if (std::strstr(line, w)) return true;
    }
    return false;
}

// Appends `part` when it fits whole; false (and nothing appended) when not.
bool append_part(char* out, size_t size, const std::string& part) {
    size_t used = std::strlen(out);
    if (used + part.size() + 1 > size) return false;
    std::memcpy(out + used, part.c_str(), part.size() + 1);
    return true;
}

}  // namespace

bool project_root_find(char* out, size_t size) {
    RebuildState& s = rs();
    const char* named = std::getenv(s.project_root_var.c_str());
    std::string found;
    if (named && *named && is_root(named, s)) found = named;
    if (found.empty()) {
        std::vector<std::string> starts;
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) starts.emplace_back(cwd);
        std::string exe = exe_path();
        if (!exe.empty()) starts.push_back(parent_of(exe));
        for (const std::string& start : starts) {
            std::string folder = start;
            for (int i = 0; i < 8 && found.empty(); ++i) {
                if (is_root(folder, s)) found = folder;
                std::string up = parent_of(folder);
                if (up == folder) break;
                folder = up;
            }
            if (!found.empty()) break;
        }
    }
    if (found.empty() || out == nullptr || found.size() >= size) return false;
    std::memcpy(out, found.c_str(), found.size() + 1);
    return true;
}

void rebuild_attach(LauncherHostDesc* desc, const RebuildDescription* d) {
    RebuildState& s = rs();
    {
        // The log stays open once per process, across attaches.
        std::lock_guard<std::mutex> lock(g_log_mutex);
        std::FILE* log = s.log;
        std::string log_path = s.log_path;
        s = RebuildState{};
        s.log = log;
        s.log_path = log_path;
    }
    if (desc == nullptr || d == nullptr) return;
    take(s.display_name, d->display_name);
    if (s.display_name.size() > 127) s.display_name.resize(127);
    take(s.project_root_var, d->project_root_var);
    take(s.build_dir_var, d->build_dir_var);
    take(s.force_setup_var, d->force_setup_var);
    take(s.generator_script, d->generator_script);
    take(s.bank_config, d->bank_config);
    take(s.config_folder, d->config_folder);
    take(s.output_folder, d->output_folder);
    if (d->functions_header) s.functions_header = d->functions_header;
    take(s.dispatch_source, d->dispatch_source);
    take(s.build_folder_name, d->build_folder_name);
    take(s.target, d->target);
    take(s.executable_name, d->executable_name);
    take(s.expected_crc32, d->expected_crc32);
    take(s.expected_sha256, d->expected_sha256);
    s.config_roots = d->config_roots != 0;
    take(s.rebuild_help, d->rebuild_help);
    take(s.generate_only_help, d->generate_only_help);
    std::string exe = exe_path();
    s.exe_dir = exe.empty() ? std::string() : parent_of(exe);
    if (s.target.empty() || s.executable_name.empty()) return;

    char root[4096];
    if (!project_root_find(root, sizeof root)) return;
    s.root = root;
    s.script = s.root + "/" + s.generator_script;
    if (!is_file(s.script)) return;
    toolchain_set_project_root(s.root.c_str());
    toolchain_check(nullptr, 0);

    desc->rebuild_workflow = 1;
    desc->generate_enabled = 1;
    desc->generate_step_label = "Generate C sources & rebuild";
    desc->generate_busy_text = "Generating sources…";
    desc->prepare_progress_fn = codegen_generate_hook;
    desc->toolchain_step = 1;
    desc->toolchain_ready = toolchain_ready_hook;
    desc->toolchain_ensure_fn = toolchain_install;
    desc->toolchain_versions = toolchain_update_available;
    desc->toolchain_hint = toolchain_hint_hook;
    s.project_tree = true;

    const char* build_var = std::getenv(s.build_dir_var.c_str());
    s.build = build_var && *build_var ? std::string(build_var) : s.root + "/" + s.build_folder_name;
    s.exe = s.build + "/" + s.executable_name;
    if (s.build.size() < kPathFit && s.exe.size() < kPathFit) {
        desc->generate_label = "Generate & rebuild…";
        desc->generate_text = s.rebuild_help.empty()
                                  ? "Regenerates sources with the local skarrow SDK, then quits and rebuilds via a "
                                    "helper so the running executable is not replaced under it. You must legally own "
                                    "this ROM."
                                  : s.rebuild_help.c_str();
        desc->generate_done_text = "Sources ready — building…";
        desc->rebuild_fn = codegen_rebuild_hook;
        desc->generate_uses_rebuild = 1;
        desc->restart_after_build = 1;
        desc->rebuild_busy_text = "Scheduling rebuild…";
        desc->rebuild_done_text = "Exiting for rebuild — a helper will finish the build…";
    } else {
        s.build.clear();
        s.exe.clear();
        desc->generate_label = "Generate sources…";
        desc->generate_text = s.generate_only_help.empty()
                                  ? "Regenerates sources with the local skarrow SDK. CMake/build dir not found — "
                                    "rebuild manually with cmake --build, then relaunch."
                                  : s.generate_only_help.c_str();
        desc->generate_done_text = "Sources generated. Rebuild manually, then relaunch.";
    }
    const char* force = std::getenv(s.force_setup_var.c_str());
    bool forced = force && *force && *force != '0';
    if (!is_file(s.root + "/" + s.dispatch_source) || forced) {
        desc->setup_required = 1;
        desc->sources_missing = 1;
    }
}

void rebuild_attach_default(LauncherHostDesc* desc, const char* display_name) {
    std::string exe = exe_path();
    std::string base = exe.substr(exe.find_last_of('/') == std::string::npos ? 0 : exe.find_last_of('/') + 1);
    if (base.size() > 4 && strcasecmp(base.c_str() + base.size() - 4, ".exe") == 0) base.resize(base.size() - 4);
    if (base.empty()) return;
    RebuildDescription d = {};
    d.display_name = display_name;
    d.target = base.c_str();
    d.executable_name = base.c_str();
    d.config_roots = 1;
    rebuild_attach(desc, &d);
}

void codegen_log_line(const char* text) {
    if (text == nullptr) return;
    RebuildState& s = rs();
    std::lock_guard<std::mutex> lock(g_log_mutex);
    std::fprintf(stderr, "  %s\n", text);
    if (s.log) {
        std::fprintf(s.log, "%s\n", text);
        std::fflush(s.log);
    }
    if (std::strstr(text, "still dirty after 100 tries") && s.hint.empty()) {
        s.hint =
            "Files in this folder are dated in the future (zip from another time zone). In this folder run: find . "
            "-exec touch {} +";
        if (s.hint.size() > kHintMax) s.hint.resize(kHintMax);
    }
    if (contains_error_word(text)) {
        std::string line = text;
        if (line.size() > kErrorLineMax) line.resize(kErrorLineMax);
        if (s.errors.size() == kErrorLines) s.errors.pop_front();
        s.errors.push_back(line);
    }
}

void codegen_failure_text(char* out, size_t size, const char* tool, int exit_code) {
    RebuildState& s = rs();
    std::lock_guard<std::mutex> lock(g_log_mutex);
    if (out && size) {
        out[0] = '\0';
        char head[256];
        std::snprintf(head, sizeof head, "%s failed (exit %d).", tool, exit_code);
        std::vector<std::string> parts = {head};
        if (!s.hint.empty()) parts.push_back("\n" + s.hint);
        for (size_t i = 0; i < 2 && i < s.errors.size(); ++i) {
            std::string line = s.errors[s.errors.size() - 1 - i];
            if (line.size() > 120) line.resize(120);
            parts.push_back("\n" + line);
        }
        if (s.log) parts.push_back("\nLog: " + s.log_path);
        for (const std::string& p : parts) {
            if (!append_part(out, size, p)) break;
        }
    }
    std::fprintf(stderr, "skarrow-codegen: %s failed (exit %d)\n", tool, exit_code);
    if (!s.hint.empty()) std::fprintf(stderr, "skarrow-codegen: %s\n", s.hint.c_str());
    for (const std::string& e : s.errors) std::fprintf(stderr, "skarrow-codegen:   %s\n", e.c_str());
    if (s.log) std::fprintf(stderr, "skarrow-codegen: full log: %s\n", s.log_path.c_str());
}

void codegen_progress_line(const char* line, LauncherProgressFn progress, void* job) {
    if (line == nullptr || *line == '\0') return;
    if (line[0] != '{') {
        codegen_log_line(line);
        return;
    }
    if (progress == nullptr) return;
    char event[32];
    if (!json_string_field(line, "event", event, sizeof event)) return;
    char message[1024] = "";
    if (std::strcmp(event, "phase") == 0) {
        if (!json_string_field(line, "message", message, sizeof message))
            json_string_field(line, "phase", message, sizeof message);
        float pct = -1.0f;
        if (const char* at = std::strstr(line, "\"pct\":")) {
            const char* p = at + 6;
            while (*p == ' ' || *p == '\t') ++p;
            char* end = nullptr;
            double v = std::strtod(p, &end);
            if (end != p) pct = (float)v;
        }
        progress(job, pct, message[0] ? message : nullptr);
    } else if (std::strcmp(event, "log") == 0 || std::strcmp(event, "error") == 0) {
        json_string_field(line, "message", message, sizeof message);
        codegen_log_line(message);
        progress(job, -1.0f, message);
    }
}

bool codegen_run(const char* rom_path, LauncherProgressFn progress, void* job, char* error, size_t error_size) {
    RebuildState& s = rs();
    std::vector<std::string> args = {toolchain_python_path(), s.script, "generate", "--project-root", s.root,
                                     "--rom", rom_path ? rom_path : "", "--cfg-dir", s.config_folder,
                                     "--out-dir", s.output_folder};
    if (!s.functions_header.empty()) {
        args.push_back("--funcs-h");
        args.push_back(s.functions_header);
    }
    if (s.config_roots) args.push_back("--cfg-roots");
    if (!s.expected_crc32.empty()) {
        args.push_back("--expected-crc32");
        args.push_back(s.expected_crc32);
    }
    if (!s.expected_sha256.empty()) {
        args.push_back("--expected-sha256");
        args.push_back(s.expected_sha256);
    }
    args.push_back("--json-progress");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        set_error(error, error_size, "Pipe creation failed.");
        return false;
    }
    PlatformSpawnOptions options;
    options.envp = toolchain_child_env();
    options.cwd = s.root.c_str();
    options.stdout_fd = fds[1];
    pid_t pid = 0;
    bool started = argv[0][0] != '\0' && platform_spawn_process(argv.data(), options, &pid);
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        set_error(error, error_size, "Failed to spawn skarrow generate.");
        return false;
    }
    std::string line;
    bool overlong = false;
    char buffer[512];
    for (;;) {
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            char c = buffer[i];
            if (c == '\r') continue;
            if (c == '\n') {
                codegen_progress_line(line.c_str(), progress, job);
                line.clear();
                overlong = false;
                continue;
            }
            if (line.size() < kLineMax) {
                line += c;
            } else {
                overlong = true;
            }
        }
    }
    (void)overlong;
    if (!line.empty()) codegen_progress_line(line.c_str(), progress, job);
    close(fds[0]);
    int code = -1;
    if (!platform_wait_process(pid, &code)) code = -1;
    if (code == 0) return true;
    if (code == 3) {
        set_error(error, error_size, "ROM verification failed (wrong dump).");
        return false;
    }
    codegen_failure_text(error, error_size, "skarrow generate", code);
    return false;
}

int codegen_generate_hook(const char* rom_path, char* out, int out_size, char* error, int error_size,
                          LauncherProgressFn progress, void* job) {
    RebuildState& s = rs();
    size_t esize = error_size > 0 ? (size_t)error_size : 0;
    if (!s.project_tree) {
        set_error(error, esize, "Local codegen tools are not available.");
        return 0;
    }
    if (rom_path == nullptr || *rom_path == '\0') {
        set_error(error, esize, "No ROM selected.");
        return 0;
    }
    if (!toolchain_check(error, esize)) return 0;
    {
        std::lock_guard<std::mutex> lock(g_log_mutex);
        s.errors.clear();
        s.hint.clear();
        if (s.build.empty()) {
            // Generate-only: the log goes to the default build folder.
            std::string saved = s.build;
            s.build = s.root + "/" + s.build_folder_name;
            open_log(s);
            s.build = saved;
        } else {
            open_log(s);
        }
        if (s.log) {
            std::fprintf(s.log, "\n==== %s ====\n", "skarrow generate");
            std::fflush(s.log);
        }
        std::fprintf(stderr, "skarrow-codegen: ==== %s ====\n", "skarrow generate");
    }
    progress_to(progress, job, 0.02f, "Starting skarrow generate…");
    if (!codegen_run(rom_path, progress, job, error, esize)) return 0;
    if (out && out_size > 0) std::snprintf(out, (size_t)out_size, "%s", rom_path);
    progress_to(progress, job, 1.0f, "Generate complete");
    return 1;
}

bool rebuild_write_helper(char* error, size_t size) {
    RebuildState& s = rs();
    if (s.exe_dir.empty() || s.exe_dir.size() + std::strlen(kHelperName) + 2 > 512) {
        set_error(error, size, "Failed to form helper path.");
        return false;
    }
    s.helper = s.exe_dir + "/" + kHelperName;
    if (!is_file(s.helper) || access(s.helper.c_str(), X_OK) != 0) {
        set_error(error, size, "Failed to find the rebuild helper: %s", s.helper.c_str());
        return false;
    }
    if (s.log_path.empty()) s.log_path = s.build + "/" + kLogName;
    s.helper_args = {s.helper,
                     "--parent-pid", std::to_string((long)getpid()),
                     "--cmake", toolchain_cmake_path(),
                     "--root", s.root,
                     "--build-dir", s.build,
                     "--target", s.target,
                     "--exe", s.exe,
                     "--display", s.display_name};
    s.helper_argv.clear();
    for (const std::string& a : s.helper_args) s.helper_argv.push_back(a.c_str());
    s.helper_argv.push_back(nullptr);
    return true;
}

const char* const* rebuild_helper_argv() { return rs().helper_argv.empty() ? nullptr : rs().helper_argv.data(); }
const char* rebuild_helper_path() { return rs().helper.c_str(); }

int codegen_rebuild_hook(const char*, char* out, int out_size, char* error, int error_size,
                         LauncherProgressFn progress, void* job) {
    RebuildState& s = rs();
    size_t esize = error_size > 0 ? (size_t)error_size : 0;
    s.scheduled = false;
    if (!s.project_tree || s.build.empty()) {
        set_error(error, esize, "Project tree is not available.");
        return 0;
    }
    if (!toolchain_check(nullptr, 0)) {
        progress_to(progress, job, 0.02f, "Toolchain missing — fetching…");
        if (!toolchain_install(1, nullptr, error, error_size, progress, job)) return 0;
    }
    if (*toolchain_cmake_path() == '\0') {
        set_error(error, esize, "CMake build environment is not available.");
        return 0;
    }
    progress_to(progress, job, 0.4f, "Scheduling rebuild after exit…");
    if (!rebuild_write_helper(error, esize)) return 0;
    s.scheduled = true;
    if (out && out_size > 0) std::snprintf(out, (size_t)out_size, "%s", s.helper.c_str());
    progress_to(progress, job, 1.0f, "Exiting so the rebuild can run safely…");
    return 1;
}

void rebuild_hand_over(const char* relaunch_path, const char* rom_path) {
    RebuildState& s = rs();
    if (rom_path && *rom_path) rom_cfg_write(rom_path);
    pid_t pid = 0;
    bool started = false;
    PlatformSpawnOptions options;
    options.cwd = s.root.empty() ? nullptr : s.root.c_str();
    options.envp = toolchain_child_env();
    int log_fd = -1;
    if (s.scheduled && rebuild_helper_argv()) {
        std::fprintf(stderr, "skarrow-codegen: starting deferred rebuild helper\n");
        // The helper outlives this process: its own session, its output in
        // the rebuild log.
        if (!s.log_path.empty()) {
            make_dirs(s.build.c_str());
            log_fd = open(s.log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        }
        if (log_fd < 0) log_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        options.stdout_fd = log_fd;
        options.stderr_fd = log_fd;
        options.new_session = true;
        started = platform_spawn_process(rebuild_helper_argv(), options, &pid);
    } else {
        std::fprintf(stderr, "skarrow-codegen: relaunching %s\n", relaunch_path);
        const char* argv[] = {relaunch_path, "--launcher", nullptr};
        started = platform_spawn_process(argv, options, &pid);
    }
    if (log_fd >= 0) close(log_fd);
    if (!started) std::fprintf(stderr, "skarrow-codegen: could not start the %s\n", s.scheduled ? "rebuild helper" : "program");
    std::fflush(stdout);
    std::fflush(stderr);
    if (s.log) std::fflush(s.log);
    _exit(started ? 0 : 1);
}

void rebuild_exit_step(const char* rom_path) {
    char relaunch[512];
    if (!lkt_get_relaunch_path(relaunch, sizeof relaunch) || relaunch[0] == '\0') {
        std::fprintf(stderr, "skarrow-codegen: relaunch requested but no path\n");
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(1);
    }
    rebuild_hand_over(relaunch, rom_path);
}

bool rebuild_attached() { return rs().project_tree; }
bool rebuild_scheduled() { return rs().scheduled; }
const char* rebuild_project_root() { return rs().root.c_str(); }
const char* rebuild_build_folder() { return rs().build.c_str(); }
const char* rebuild_log_path() { return rs().log_path.c_str(); }

void rebuild_reset_for_tests() {
    RebuildState& s = rs();
    std::lock_guard<std::mutex> lock(g_log_mutex);
    s.errors.clear();
    s.hint.clear();
    if (s.log) std::fclose(s.log);
    s.log = nullptr;
    s.log_path.clear();
}
