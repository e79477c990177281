// The regenerate-and-rebuild workflow: finding the project tree, what
// attaching gives the launcher, the generator's progress protocol (a Python
// stub generator), failure texts, the exit step, and the rebuild helper on a
// tiny CMake project with real cmake and ninja.
#include "host/rebuild.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/toolchain.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace {

void write_text(const fs::path& p, const std::string& text, bool exec = false) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
    if (exec) fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::string read_text(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

struct Event {
    float fraction;
    std::string text;
    bool has_text;
};

struct Recorder {
    std::vector<Event> events;
    static void record(void* job, float fraction, const char* text) {
        static_cast<Recorder*>(job)->events.push_back({fraction, text ? text : "", text != nullptr});
    }
};

// The stub generator: records its arguments and working folder, prints
// what the case's "stub_out" file holds (bytes as they stand), and exits
// with the code in "stub_exit".
constexpr const char* kStub = R"(import os, sys
root = os.getcwd()
with open(os.path.join(root, "stub_args"), "w") as f:
    f.write("\n".join(sys.argv[1:]))
with open(os.path.join(root, "stub_out"), "rb") as f:
    sys.stdout.buffer.write(f.read())
sys.stdout.flush()
with open(os.path.join(root, "stub_exit")) as f:
    sys.exit(int(f.read().strip() or "0"))
)";

class Rebuild : public ::testing::Test {
protected:
    fs::path dir;
    fs::path root;
    std::string old_cwd;

    void SetUp() override {
        char tmpl[] = "/tmp/rebuild_test_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        root = dir / "project root";
        for (const char* v : {"SKARROW_PROJECT_ROOT", "SKARROW_BUILD_DIR", "SKARROW_FORCE_SETUP",
                              "MOSSGATE_TOOLCHAIN_DIR", "MOSSGATE_TOOLCHAIN_CACHE"})
            unsetenv(v);
        setenv("HOME", (dir / "home").c_str(), 1);
        char cwd[4096];
        old_cwd = getcwd(cwd, sizeof cwd) ? cwd : "/";
        rebuild_reset_for_tests();
    }
    void TearDown() override {
        if (chdir(old_cwd.c_str()) != 0) {
        }
        rebuild_reset_for_tests();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    void make_tree(const fs::path& r, bool dispatch = true) {
        write_text(r / "skarrow/skarrow_cli.py", kStub);
        write_text(r / "recomp/project.cfg", "");
        if (dispatch) write_text(r / "src/gen/dispatch.c", "");
        write_text(r / "stub_out", "");
        write_text(r / "stub_exit", "0");
    }
    LauncherHostDesc attach(const char* target = "veldmarch") {
        static LauncherHostDesc desc;
        desc = LauncherHostDesc{};
        RebuildDescription d = {};
        d.display_name = "Test Game";
        d.target = target;
        d.executable_name = target;
        d.expected_crc32 = "1234abcd";
        d.config_roots = 1;
        rebuild_attach(&desc, &d);
        return desc;
    }
};

TEST_F(Rebuild, ProjectRootSearch) {
    char out[4096];
    // The script alone does not make a root; the search goes on upwards.
    make_tree(root);
    write_text(root / "a/skarrow/skarrow_cli.py", "");
    fs::create_directories(root / "a/b/c/d");
    ASSERT_EQ(chdir((root / "a/b/c/d").c_str()), 0);
    ASSERT_TRUE(project_root_find(out, sizeof out));
    EXPECT_EQ(std::string(out), root.string());
    // More than seven parents up is too far.
    fs::create_directories(root / "1/2/3/4/5/6/7/8");
    ASSERT_EQ(chdir((root / "1/2/3/4/5/6/7").c_str()), 0);
    ASSERT_TRUE(project_root_find(out, sizeof out));
    ASSERT_EQ(chdir((root / "1/2/3/4/5/6/7/8").c_str()), 0);
    EXPECT_FALSE(project_root_find(out, sizeof out));
    // The variable names a root anywhere; one that is not a root is passed over.
    make_tree(dir / "other");
    setenv("SKARROW_PROJECT_ROOT", (dir / "other").c_str(), 1);
    ASSERT_TRUE(project_root_find(out, sizeof out));
    EXPECT_EQ(std::string(out), (dir / "other").string());
    setenv("SKARROW_PROJECT_ROOT", (dir / "home").c_str(), 1);
    EXPECT_FALSE(project_root_find(out, sizeof out));
}

TEST_F(Rebuild, AttachFillsTheLauncherWorkflow) {
    // No tree: nothing filled.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    LauncherHostDesc none = attach();
    EXPECT_EQ(none.rebuild_workflow, 0);
    EXPECT_EQ(none.prepare_progress_fn, nullptr);
    EXPECT_FALSE(rebuild_attached());

    make_tree(root);
    ASSERT_EQ(chdir(root.c_str()), 0);
    LauncherHostDesc d = attach();
    EXPECT_TRUE(rebuild_attached());
    EXPECT_EQ(d.rebuild_workflow, 1);
    EXPECT_EQ(d.toolchain_step, 1);
    EXPECT_EQ(d.generate_enabled, 1);
    EXPECT_EQ(d.prepare_progress_fn, codegen_generate_hook);
    EXPECT_EQ(d.rebuild_fn, codegen_rebuild_hook);
    EXPECT_EQ(d.toolchain_ready, toolchain_ready_hook);
    EXPECT_EQ(d.toolchain_ensure_fn, toolchain_install);
    EXPECT_EQ(d.toolchain_versions, toolchain_update_available);
    EXPECT_EQ(d.generate_uses_rebuild, 1);
    EXPECT_EQ(d.restart_after_build, 1);
    EXPECT_STREQ(d.generate_label, "Generate & rebuild…");
    EXPECT_STREQ(d.generate_step_label, "Generate C sources & rebuild");
    EXPECT_STREQ(d.generate_done_text, "Sources ready — building…");
    EXPECT_STREQ(d.rebuild_busy_text, "Scheduling rebuild…");
    EXPECT_EQ(std::strstr(d.rebuild_done_text, "Windows"), nullptr);
    EXPECT_EQ(std::string(rebuild_build_folder()), (root / "build").string());
    EXPECT_EQ(d.setup_required, 0);

    // A build folder too long to use leaves generate only.
    setenv("SKARROW_BUILD_DIR", ("/tmp/" + std::string(1200, 'b')).c_str(), 1);
    LauncherHostDesc g = attach();
    EXPECT_STREQ(g.generate_label, "Generate sources…");
    EXPECT_STREQ(g.generate_done_text, "Sources generated. Rebuild manually, then relaunch.");
    EXPECT_EQ(g.rebuild_fn, nullptr);
    EXPECT_EQ(g.generate_uses_rebuild, 0);
    char out[512], error[512];
    EXPECT_EQ(codegen_rebuild_hook(nullptr, out, sizeof out, error, sizeof error, nullptr, nullptr), 0);
    EXPECT_STREQ(error, "Project tree is not available.");
    unsetenv("SKARROW_BUILD_DIR");

    // Setup is needed without the dispatch source, or when forced.
    struct Case {
        bool dispatch;
        const char* force;
        int setup;
    };
    const Case cases[] = {
        {true, nullptr, 0}, {true, "0", 0}, {true, "", 0}, {true, "yes", 1}, {false, nullptr, 1}, {false, "0", 1},
    };
    for (const Case& c : cases) {
        if (c.dispatch)
            write_text(root / "src/gen/dispatch.c", "");
        else
            fs::remove(root / "src/gen/dispatch.c");
        if (c.force)
            setenv("SKARROW_FORCE_SETUP", c.force, 1);
        else
            unsetenv("SKARROW_FORCE_SETUP");
        LauncherHostDesc s = attach();
        EXPECT_EQ(s.setup_required, c.setup) << c.dispatch << " " << (c.force ? c.force : "unset");
        EXPECT_EQ(s.sources_missing, c.setup);
    }
    // No target: nothing filled.
    LauncherHostDesc t = attach("");
    EXPECT_EQ(t.rebuild_workflow, 0);
}

TEST_F(Rebuild, GeneratorProgressProtocol) {
    make_tree(root);
    ASSERT_EQ(chdir(root.c_str()), 0);
    attach();
    // Phases with and without message and number, log and error events,
    // CR LF line ends, an unknown event, a long line, and a last line
    // without its line feed.
    std::string out;
    out += "{\"event\":\"phase\",\"phase\":\"scan\",\"message\":\"Scanning banks\",\"pct\": 12.5}\r\n";
    out += "{\"event\":\"phase\",\"phase\":\"emit\"}\n";
    out += "{\"event\":\"log\",\"message\":\"wrote 12 files\"}\n";
    out += "{\"event\":\"other\",\"message\":\"ignored\"}\n";
    out += "plain line\r\n";
    out += "\n";
    out += std::string(3000, 'x') + "\n";
    out += "{\"event\":\"error\",\"message\":\"fatal: bank 3 missing\"}\n";
    out += "last words";
    write_text(root / "stub_out", out);
    write_text(root / "stub_exit", "0");
    Recorder r;
    char text[512] = "", error[1024] = "";
    ASSERT_EQ(codegen_generate_hook("/roms/game.sfc", text, sizeof text, error, sizeof error, Recorder::record, &r),
              1)
        << error;
    EXPECT_STREQ(text, "/roms/game.sfc");
    ASSERT_EQ(r.events.size(), 6u);
    EXPECT_EQ(r.events[0].text, "Starting skarrow generate…");
    EXPECT_FLOAT_EQ(r.events[1].fraction, 12.5f);
    EXPECT_EQ(r.events[1].text, "Scanning banks");
    EXPECT_FLOAT_EQ(r.events[2].fraction, -1.0f);
    EXPECT_EQ(r.events[2].text, "emit");
    EXPECT_EQ(r.events[3].text, "wrote 12 files");
    EXPECT_EQ(r.events[4].text, "fatal: bank 3 missing");
    EXPECT_EQ(r.events[5].text, "Generate complete");

    // The command line, in its order, with the root as working folder.
    std::string args = read_text(root / "stub_args");
    std::string want = "generate\n--project-root\n" + root.string() +
                       "\n--rom\n/roms/game.sfc\n--cfg-dir\nrecomp\n--out-dir\nsrc/gen\n--funcs-h\nrecomp/funcs.h\n"
                       "--cfg-roots\n--expected-crc32\n1234abcd\n--json-progress";
    EXPECT_EQ(args, want);

    // The log has the header and the lines (the long one cut to 1023).
    std::string log = read_text(root / "build/skarrow_rebuild.log");
    EXPECT_NE(log.find("\n==== skarrow generate ====\n"), std::string::npos);
    EXPECT_NE(log.find("plain line\n"), std::string::npos);
    EXPECT_NE(log.find("\n" + std::string(1023, 'x') + "\n"), std::string::npos);
    EXPECT_EQ(log.find(std::string(1024, 'x')), std::string::npos);
    EXPECT_NE(log.find("last words\n"), std::string::npos);
    EXPECT_EQ(log.find("ignored"), std::string::npos);
}

TEST_F(Rebuild, GeneratorFailures) {
    make_tree(root);
    ASSERT_EQ(chdir(root.c_str()), 0);
    attach();
    char text[512], error[1024];
    // Early refusals.
    EXPECT_EQ(codegen_generate_hook("", text, sizeof text, error, sizeof error, nullptr, nullptr), 0);
    EXPECT_STREQ(error, "No ROM selected.");

    write_text(root / "stub_exit", "3");
    EXPECT_EQ(codegen_generate_hook("g.sfc", text, sizeof text, error, sizeof error, nullptr, nullptr), 0);
    EXPECT_STREQ(error, "ROM verification failed (wrong dump).");

    // Seven error lines: the ring keeps six, the text shows the newest two.
    std::string out;
    for (int i = 1; i <= 7; ++i) out += "error " + std::to_string(i) + "\n";
    out += "warning: not an error word? no: this has error in it\n";
    out += "ninja: build stopped: subcommand failed.\n";
    out += "ok line\n";
    write_text(root / "stub_out", out);
    write_text(root / "stub_exit", "1");
    EXPECT_EQ(codegen_generate_hook("g.sfc", text, sizeof text, error, sizeof error, nullptr, nullptr), 0);
    std::string want = "skarrow generate failed (exit 1).\nninja: build stopped: subcommand failed.\nwarning: not an "
                       "error word? no: this has error in it\nLog: " +
                       (root / "build/skarrow_rebuild.log").string();
    EXPECT_EQ(std::string(error), want);

    // The hint comes first when a line names files dated in the future.
    write_text(root / "stub_out", "ninja: warning: still dirty after 100 tries\nfatal: stop\n");
    EXPECT_EQ(codegen_generate_hook("g.sfc", text, sizeof text, error, sizeof error, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(error).rfind("skarrow generate failed (exit 1).\nFiles in this folder are dated in the "
                                       "future",
                                       0),
              0u)
        << error;
    // A small buffer takes only the parts that fit whole.
    char small[40];
    codegen_failure_text(small, sizeof small, "skarrow generate", 1);
    EXPECT_STREQ(small, "skarrow generate failed (exit 1).");
    // Without the tree.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    attach();
    EXPECT_EQ(codegen_generate_hook("g.sfc", text, sizeof text, error, sizeof error, nullptr, nullptr), 0);
    EXPECT_STREQ(error, "Local codegen tools are not available.");
}

TEST_F(Rebuild, ErrorRingKeepsTheNewestSix) {
    for (int i = 1; i <= 7; ++i) codegen_log_line(("ERROR " + std::to_string(i)).c_str());
    codegen_log_line(std::string(500, 'E').insert(0, "FAILED ").c_str());
    codegen_log_line("all fine");
    char text[512];
    codegen_failure_text(text, sizeof text, "tool", 2);
    std::string want = "tool failed (exit 2).\nFAILED " + std::string(113, 'E') + "\nERROR 7";
    EXPECT_EQ(std::string(text), want);
}

TEST_F(Rebuild, RebuildHookNeedsTheHelper) {
    make_tree(root);
    ASSERT_EQ(chdir(root.c_str()), 0);
    attach();
    char out[512] = "", error[512] = "";
    Recorder r;
    // This test's folder has no rebuild_helper beside it.
    EXPECT_EQ(codegen_rebuild_hook(nullptr, out, sizeof out, error, sizeof error, Recorder::record, &r), 0);
    EXPECT_NE(std::string(error).find("rebuild helper"), std::string::npos) << error;
    EXPECT_FALSE(rebuild_scheduled());
}

TEST_F(Rebuild, ExitStepWithoutARelaunchPath) {
    EXPECT_EXIT(rebuild_exit_step(nullptr), ::testing::ExitedWithCode(1), "relaunch requested but no path");
}

TEST_F(Rebuild, ExitStepRelaunchesTheProgram) {
    write_text(dir / "prog", "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.ran\"\n", true);
    EXPECT_EXIT(rebuild_hand_over((dir / "prog").c_str(), nullptr), ::testing::ExitedWithCode(0), "relaunching");
    for (int i = 0; i < 100 && !fs::exists(dir / "prog.ran"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_text(dir / "prog.ran"), "--launcher");
    EXPECT_EXIT(rebuild_hand_over((dir / "missing").c_str(), nullptr), ::testing::ExitedWithCode(1),
                "could not start");
}

// The helper on a tiny project whose folder name has blanks, a quote, '$'
// and '%': it waits for its parent, configures, builds, starts the program;
// a broken source then fails the build and starts nothing.
TEST_F(Rebuild, HelperBuildsAndStartsTheProgram) {
    std::string cmake, ninja, cc;
    if (!platform_find_program("cmake", &cmake) || !platform_find_program("ninja", &ninja) ||
        !platform_find_program("cc", &cc))
        GTEST_SKIP() << "cmake, ninja or cc missing";
    std::string helper = std::string(SKARROW_BINARY_DIR) + "/rebuild_helper";
    ASSERT_TRUE(fs::exists(helper));
    fs::path proj = dir / "my 'game' $HOME %PATH%";
    write_text(proj / "CMakeLists.txt", "cmake_minimum_required(VERSION 3.16)\nproject(tiny C)\n"
                                        "add_executable(tinyprog main.c)\nadd_executable(other other.c)\n");
    write_text(proj / "main.c", "#include <stdio.h>\nint main(int c, char** v) {\n"
                                "  FILE* f = fopen(\"marker\", \"w\");\n"
                                "  fprintf(f, \"%s\", c > 1 ? v[1] : \"\");\n  fclose(f);\n  return 0;\n}\n");
    write_text(proj / "other.c", "this does not compile\n");
    fs::path build = proj / "build";
    fs::path exe = build / "tinyprog";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");

    auto run_helper = [&](int* code, bool fresh) {
        pid_t parent = 0;
        const char* sleeper[] = {"sleep", "0.6", nullptr};
        ASSERT_TRUE(platform_spawn_process(sleeper, PlatformSpawnOptions{}, &parent));
        std::string pid = std::to_string(parent);
        const char* argv[] = {helper.c_str(), "--parent-pid", pid.c_str(), "--cmake", cmake.c_str(), "--root",
                              proj.c_str(), "--build-dir", build.c_str(), "--target", "tinyprog", "--exe",
                              exe.c_str(), "--display", "Tiny", nullptr};
        int log = open((dir / "helper.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        PlatformSpawnOptions options;
        options.stdout_fd = log;
        options.stderr_fd = log;
        options.new_session = true;
        pid_t child = 0;
        ASSERT_TRUE(platform_spawn_process(argv, options, &child));
        close(log);
        // While the parent lives, nothing is built.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, WNOHANG), 0);
        if (fresh) {
            EXPECT_FALSE(fs::exists(build));
        }
        int ignored = 0;
        platform_wait_process(parent, &ignored);
        ASSERT_TRUE(platform_wait_process(child, code));
    };

    int code = -1;
    run_helper(&code, true);
    ASSERT_EQ(code, 0) << read_text(dir / "helper.log");
    for (int i = 0; i < 100 && !fs::exists(proj / "marker"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(read_text(proj / "marker"), "--launcher");
    EXPECT_FALSE(fs::exists(build / "other")) << "only the target is built";
    std::string log = read_text(dir / "helper.log");
    EXPECT_NE(log.find("Waiting for Tiny to exit..."), std::string::npos);
    EXPECT_NE(log.find("Configuring..."), std::string::npos);

    // A broken source: the build fails, the old executable stays, nothing starts.
    fs::remove(proj / "marker");
    write_text(proj / "main.c", "int main( {\n");
    run_helper(&code, false);
    EXPECT_EQ(code, 1);
    log = read_text(dir / "helper.log");
    EXPECT_NE(log.find("Build failed. Fix the errors above, then rebuild manually."), std::string::npos);
    EXPECT_TRUE(fs::exists(exe));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(proj / "marker"));

    // The helper never builds itself.
    const char* self[] = {helper.c_str(), "--parent-pid", "999999999", "--cmake", cmake.c_str(), "--root",
                          proj.c_str(), "--build-dir", build.c_str(), "--target", "rebuild_helper", "--exe",
                          exe.c_str(), nullptr};
    pid_t child = 0;
    ASSERT_TRUE(platform_spawn_process(self, PlatformSpawnOptions{}, &child));
    ASSERT_TRUE(platform_wait_process(child, &code));
    EXPECT_EQ(code, 1);
}

}  // namespace
