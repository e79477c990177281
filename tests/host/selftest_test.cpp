// The program's self-test switches, the overlay frames they open, and the
// in-game launcher's restart, end to end. This executable is also the
// program under test: with SELFTEST_PROGRAM set it runs the desktop main
// on a test descriptor (optionally widescreen, optionally with a fake
// launcher window), copied into a private folder so that config.ini, the
// saves and a relaunched process all stay there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/desktop_main.h"
#include "host/digest.h"
#include "host/ingame_launcher.h"
#include "launcher/core/host_desc.h"
#include "runtime/entry.h"
#include "runtime/game_descriptor.h"
#include "tests/support/test_rom.h"

namespace fs = std::filesystem;
extern char** environ;

namespace {

// ---- The program side -------------------------------------------------

GameInfo g_info = test_support::plain_game("selftest_test");

// Every frame appends "pid frame counter" (the test cartridge's 16-bit
// frame counter at $0012) to SELFTEST_FRAMES_LOG.
void record_frame(const GameFrameStats* st, double) {
    const char* path = std::getenv("SELFTEST_FRAMES_LOG");
    const uint8_t* wram = recomp_wram();
    if (path == nullptr || wram == nullptr) return;
    char line[64];
    int n = std::snprintf(line, sizeof line, "%d %llu %u\n", (int)getpid(), (unsigned long long)st->frame,
                          (unsigned)(wram[0x12] | wram[0x13] << 8));
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (write(fd, line, (size_t)n) != n) {
        }
        close(fd);
    }
}

int wide_size(int, int, int* width, int* height) {
    *width = 400;
    *height = 224;
    return 1;
}

// The fake launcher window: "resume" changes nothing, "rate" the audio rate.
int fake_window(const char*, LauncherSettings* s, LauncherHostDesc*, const char*, const char*, char* out,
                unsigned long) {
    out[0] = '\0';
    const char* mode = std::getenv("SELFTEST_FAKE_WINDOW");
    std::printf("[fake launcher] %s\n", mode);
    if (std::strcmp(mode, "rate") == 0) {
        s->audio_rate = s->audio_rate == 48000 ? 44100 : 48000;
        // The relaunched process must not open the launcher again.
        setenv("SKARROW_INGAME_LAUNCHER_SELFTEST", "", 1);
    }
    return 0;
}

int program_main(int argc, char** argv) {
    static GameDescriptor d = {};
    d.display_name = "Selftest";
    d.game_info = &g_info;
    d.max_players = 2;
    d.sram_path = "saves/save.srm";
    d.rewind_settings = 1;
    d.in_game_launcher = 1;
    d.frame_stats = record_frame;
    if (std::getenv("SELFTEST_WIDESCREEN")) {
        d.widescreen = 1;
        d.render_size = wide_size;
    }
    if (std::getenv("SELFTEST_FAKE_WINDOW")) host_set_launcher_window(fake_window);
    return skarrow_desktop_main(&d, argc, argv);
}

// ---- The test side ----------------------------------------------------

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class SelfTest : public ::testing::Test {
protected:
    fs::path dir;
    std::string exe;

    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("selftest_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        ASSERT_GT(n, 0);
        self[n] = '\0';
        exe = (dir / "selftest_program").string();
        std::error_code ec;
        fs::create_hard_link(self, exe, ec);
        if (ec) fs::copy_file(self, exe);
    }
    void TearDown() override {
        if (std::getenv("KEEP_SELFTEST_DIRS") == nullptr) fs::remove_all(dir);
    }
    void write_config(const std::string& extra = "") {
        std::ofstream(dir / "config.ini") << "[General]\nDisableFrameDelay = 1\n" << extra;
    }
    // Runs the program on a test cartridge; its output (and a relaunched
    // process's) goes to out.txt. Returns the exit code.
    int run(const char* rom, const std::vector<std::string>& env) {
        std::vector<std::string> envs;
        for (char** e = environ; *e; ++e) {
            std::string kv = *e;
            if (kv.rfind("SKARROW_", 0) == 0 || kv.rfind("SDL_", 0) == 0) continue;
            envs.push_back(kv);
        }
        envs.push_back("SELFTEST_PROGRAM=1");
        envs.push_back("SDL_VIDEODRIVER=dummy");
        envs.push_back("SDL_AUDIODRIVER=dummy");
        envs.push_back("SELFTEST_FRAMES_LOG=" + (dir / "frames.log").string());
        envs.insert(envs.end(), env.begin(), env.end());
        std::string rom_path = std::string(SKARROW_ROM_DIR) + "/" + rom;
        std::vector<std::string> args = {exe, "--no-launcher", "--rom", rom_path};
        std::vector<char*> a, e;
        for (auto& s : args) a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : envs) e.push_back(s.data());
        e.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        std::string out = (dir / "out.txt").string();
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
        pid_t pid = -1;
        int rc = posix_spawn(&pid, exe.c_str(), &actions, nullptr, a.data(), e.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Waits until out.txt says `what` `times` times (a relaunched process
    // is not this test's child).
    bool wait_for(const std::string& what, size_t times, int seconds = 30) {
        for (int i = 0; i < seconds * 20; ++i) {
            if (count(slurp(dir / "out.txt"), what) >= times) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // pid -> (frame -> counter) from the frames log.
    std::map<int, std::map<int, int>> frames() {
        std::map<int, std::map<int, int>> out;
        std::istringstream in(slurp(dir / "frames.log"));
        int pid, frame, counter;
        while (in >> pid >> frame >> counter) out[pid][frame] = counter;
        return out;
    }
};

TEST_F(SelfTest, EverySwitchPrintsItsOkLine) {
    write_config();
    int code = run("host_picture.sfc", {"SKARROW_RUN_FRAMES=260", "SKARROW_VOLUME_DEMO=10",
                                        "SKARROW_OVERLAY_SELFTEST_PAD=30", "SKARROW_OVERLAY_SELFTEST=200",
                                        "SKARROW_OVERLAY_SELFTEST_SAVELOAD=1", "SKARROW_OVERLAY_SELFTEST_LOADAT=220",
                                        "SKARROW_INGAME_LAUNCHER_SELFTEST=240"});
    std::string out = slurp(dir / "out.txt");
    EXPECT_EQ(code, 0) << out;
    const char* lines[] = {
        "[overlay_selftest_pad] virtual gamepad attached",
        "[overlay_selftest_pad] frame 30: holding Select+R on the pad",
        "[overlay_selftest_pad] frame 90: holding Select+R3 on the pad",
        "[overlay_selftest_pad] ok: browser and rewind both opened and closed from the pad",
        "[overlay_selftest] opening save-state browser at frame 200",
        "[overlay_selftest] pad X (save)...",
        "[overlay_selftest] pad A (load)...",
        "[overlay_selftest] after load, menu is ",
        "[overlay_selftest] pumped 30 present passes, closed: ok",
        "[overlay_selftest] loading the state saved earlier, at frame 220",
        "[overlay_selftest] load issued",
        "[ingame_launcher_selftest] opening the launcher at frame 240",
        "in-game launcher: action=",
        "save-state browser OPEN",
        "rewind filmstrip OPEN",
    };
    for (const char* l : lines) EXPECT_NE(out.find(l), std::string::npos) << l << "\n" << out;
    EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
    // The volume demo lowered the volume by 5 and the change was kept.
    EXPECT_NE(slurp(dir / "config.ini").find("Volume = 95"), std::string::npos) << slurp(dir / "config.ini");
    // Save then load wrote and read slot 1's state.
    EXPECT_TRUE(fs::exists(dir / "saves"));
}

TEST_F(SelfTest, PadTestFailsWhenNoOverlayOpens) {
    // Rewind off: the pad's second gesture opens nothing, and it says so.
    write_config("[Rewind]\nEnabled = 0\n");
    run("host_picture.sfc", {"SKARROW_RUN_FRAMES=200", "SKARROW_OVERLAY_SELFTEST_PAD=30"});
    std::string out = slurp(dir / "out.txt");
    EXPECT_NE(out.find("[overlay_selftest_pad] FAIL: rewind never opened from the pad gesture"), std::string::npos)
        << out;
    EXPECT_NE(out.find("[overlay_selftest_pad] FAIL\n"), std::string::npos) << out;
}

TEST_F(SelfTest, InGameLauncherWithTheRealAndAFakeWindow) {
    struct Case {
        const char* fake;
        const char* says;
    };
    // Under the dummy video driver the real window cannot open (result 2:
    // nothing changes); the fake one resumes with the settings applied.
    const Case cases[] = {{nullptr, "in-game launcher: action=2"},
                          {"resume", "in-game launcher CLOSED - settings applied, guest resuming"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fake ? c.fake : "real window");
        fs::remove(dir / "out.txt");
        write_config();
        std::vector<std::string> env = {"SKARROW_RUN_FRAMES=40", "SKARROW_INGAME_LAUNCHER_SELFTEST=20"};
        if (c.fake) env.push_back(std::string("SELFTEST_FAKE_WINDOW=") + c.fake);
        EXPECT_EQ(run("script_pad.sfc", env), 0);
        std::string out = slurp(dir / "out.txt");
        EXPECT_NE(out.find("[ingame_launcher_selftest] opening the launcher at frame 20"), std::string::npos) << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        EXPECT_NE(out.find("exit: RUN_FRAMES reached after 40 frames"), std::string::npos) << out;
        EXPECT_EQ(out.find("restarting"), std::string::npos) << out;
    }
}

// The fake launcher changes the audio rate (or, with the restart self-test,
// nothing): the program saves the moment, relaunches itself with
// --resume-state, and the new process goes on from the saved frame,
// deletes the state and does not run the launcher test again.
TEST_F(SelfTest, RestartContinuesFromTheSavedFrame) {
    struct Case {
        const char* fake;
        const char* extra_env;
        const char* change;
        const char* freq_after;
    };
    const Case cases[] = {
        {"rate", nullptr, "the audio rate", "AudioFreq = 48000"},
        {"resume", "SKARROW_INGAME_LAUNCHER_SELFTEST_RESTART=1", "the self-test", "AudioFreq = 44100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        fs::remove(dir / "out.txt");
        fs::remove(dir / "frames.log");
        write_config("[Sound]\nAudioFreq = 44100\n");
        std::vector<std::string> env = {"SKARROW_RUN_FRAMES=50", "SKARROW_INGAME_LAUNCHER_SELFTEST=30",
                                        std::string("SELFTEST_FAKE_WINDOW=") + c.fake};
        if (c.extra_env) env.push_back(c.extra_env);
        EXPECT_EQ(run("script_pad.sfc", env), 0);
        ASSERT_TRUE(wait_for("RUN_FRAMES reached after 50 frames", 1)) << slurp(dir / "out.txt");
        // The relaunched process has ended too (its last line).
        ASSERT_TRUE(wait_for("exit: ", 2)) << slurp(dir / "out.txt");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::string out = slurp(dir / "out.txt");
        EXPECT_NE(out.find(std::string(c.change) +
                           " changed, which a running game cannot take; restarting from this moment"),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("/saves/resume.sav: loaded"), std::string::npos) << out;
        EXPECT_EQ(count(out, "[ingame_launcher_selftest] opening the launcher"), 1u) << out;
        auto f = frames();
        ASSERT_EQ(f.size(), 2u) << slurp(dir / "frames.log");
        // Processes in the order they ran: the first one has frame 30 last.
        const std::map<int, int>* first = nullptr;
        const std::map<int, int>* second = nullptr;
        for (const auto& [pid, seen] : f) (seen.rbegin()->first == 30 ? first : second) = &seen;
        ASSERT_TRUE(first && second) << slurp(dir / "frames.log");
        EXPECT_EQ(second->rbegin()->first, 50);
        EXPECT_EQ(second->begin()->second, first->rbegin()->second + 1)
            << "the relaunched game starts where it stopped";
        EXPECT_FALSE(fs::exists(dir / "saves/resume.sav"));
        EXPECT_NE(slurp(dir / "config.ini").find(c.freq_after), std::string::npos) << slurp(dir / "config.ini");
    }
}

// The first browser and filmstrip frames over the scrolling test picture,
// at 256 wide and widescreen, opened on fixed frames by the self-tests and
// written by the dump switches; their pixels are pinned by CRC-32.
TEST_F(SelfTest, OverlayDumpsMatchTheirGoldens) {
    struct Case {
        bool widescreen;
        const char* size;
        uint32_t browser_crc;
        uint32_t rewind_crc;
    };
    const Case cases[] = {
        {false, "512 448", 0xe81e794bu, 0xc1b3e99bu},
        {true, "800 448", 0x62783e6cu, 0xa6b9c5b0u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.widescreen ? "widescreen" : "256 wide");
        fs::remove(dir / "out.txt");
        fs::remove_all(dir / "saves");
        write_config();
        std::vector<std::string> env = {"SKARROW_RUN_FRAMES=100", "SKARROW_OVERLAY_SELFTEST=20",
                                        "SKARROW_OVERLAY_SELFTEST_PAD=25",
                                        "SKARROW_OVERLAY_DUMP=" + (dir / "browser.ppm").string(),
                                        "SKARROW_REWIND_DUMP=" + (dir / "rewind.ppm").string()};
        if (c.widescreen) env.push_back("SELFTEST_WIDESCREEN=1");
        EXPECT_EQ(run("host_picture.sfc", env), 0);
        std::string out = slurp(dir / "out.txt");
        EXPECT_EQ(count(out, "[overlay_dump] wrote"), 2u) << out;
        for (const char* name : {"browser.ppm", "rewind.ppm"}) {
            std::string ppm = slurp(dir / name);
            std::string header = std::string("P6\n") + c.size + "\n255\n";
            ASSERT_EQ(ppm.compare(0, header.size(), header), 0) << name;
            uint32_t crc = hash_crc32(ppm.data() + header.size(), ppm.size() - header.size());
            uint32_t want = std::strcmp(name, "browser.ppm") == 0 ? c.browser_crc : c.rewind_crc;
            EXPECT_EQ(crc, want) << name << std::hex << " crc 0x" << crc;
            if (std::getenv("KEEP_OVERLAY_DUMPS"))
                fs::copy_file(dir / name, fs::path(std::getenv("KEEP_OVERLAY_DUMPS")) /
                                              ((c.widescreen ? "wide_" : "narrow_") + std::string(name)),
                              fs::copy_options::overwrite_existing);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("SELFTEST_PROGRAM")) return program_main(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
