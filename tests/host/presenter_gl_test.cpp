// The OpenGL presenter and shader presets on a real context: a private
// Xvfb server with Mesa's software rasteriser. Pictures are compared pixel
// by pixel through glReadPixels and the presenter's BMP screenshots.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "host/config.h"
#include "host/config_text.h"
#include "host/gl_api.h"
#include "host/presenter_gl.h"
#include "host/shader_preset.h"

namespace fs = std::filesystem;
extern char** environ;

// The X and Mesa client libraries keep allocations past exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

pid_t g_xvfb = -1;
SDL_Window* g_window = nullptr;
bool g_ready = false;
std::string g_skip;
const int kWindowW = 640, kWindowH = 448;

// Starts Xvfb on a display of its own: a number from the process id, and
// the next one while the server finds its display taken (parallel runs).
// Ready once its socket exists.
bool start_xvfb(std::string* display) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) return false;
    for (int attempt = 0; attempt < 20; ++attempt) {
        int number = 100 + (getpid() + attempt * 37) % 800;
        std::string name = ":" + std::to_string(number);
        const char* argv[] = {"/usr/bin/Xvfb", name.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawn(&g_xvfb, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return false;
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        for (int i = 0; i < 100; ++i) {
            if (waitpid(g_xvfb, nullptr, WNOHANG) == g_xvfb) {
                g_xvfb = -1;  // the display was taken: try another
                break;
            }
            if (fs::exists(socket)) {
                *display = name;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        if (g_xvfb > 0) {
            kill(g_xvfb, SIGTERM);
            waitpid(g_xvfb, nullptr, 0);
            g_xvfb = -1;
        }
    }
    return false;
}

class GlEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        std::string display;
        if (!start_xvfb(&display)) {
            g_skip = "Xvfb is not installed or did not start";
            return;
        }
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        // The server names its display a moment before it takes clients.
        bool up = false;
        for (int i = 0; i < 60 && !up; ++i) {
            up = SDL_Init(SDL_INIT_VIDEO) == 0;
            if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!up) {
            g_skip = std::string("SDL: ") + SDL_GetError() + " on " + display +
                     (waitpid(g_xvfb, nullptr, WNOHANG) == 0 ? " (server running)" : " (server gone)");
            return;
        }
        Presenter table = {};
        presenter_gl_fill_table(&table);
        g_window = SDL_CreateWindow("gl", 0, 0, kWindowW, kWindowH, SDL_WINDOW_OPENGL);
        if (g_window == nullptr || !table.init(g_window)) {
            g_skip = std::string("no OpenGL 3.3 context: ") + SDL_GetError();
            return;
        }
        g_ready = true;
    }
    void TearDown() override {
        if (g_window) SDL_DestroyWindow(g_window);
        SDL_Quit();
        if (g_xvfb > 0) {
            kill(g_xvfb, SIGTERM);
            waitpid(g_xvfb, nullptr, 0);
        }
    }
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new GlEnvironment);

#define REQUIRE_GL()                          \
    do {                                      \
        if (!g_ready) GTEST_SKIP() << g_skip; \
    } while (0)

std::string presets_dir() { return std::string(SKARROW_SOURCE_DIR) + "/tests/host/presets/"; }

uint32_t pattern(int x, int y) { return 0xFF000000u | (uint32_t)(x * 7 & 0xFF) << 16 | (uint32_t)(y * 5 & 0xFF) << 8 | (uint32_t)((x ^ y) & 0xFF); }

// An offscreen target that a preset renders into.
struct Target {
    GLuint fbo = 0, tex = 0;
    int w, h;
    Target(int width, int height) : w(width), h(height) {
        gl.GenTextures(1, &tex);
        gl.BindTexture(GL_TEXTURE_2D, tex);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gl.GenFramebuffers(1, &fbo);
        gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    }
    ~Target() {
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.DeleteFramebuffers(1, &fbo);
        gl.DeleteTextures(1, &tex);
    }
    // Rows from the top, as 0xAARRGGBB.
    std::vector<uint32_t> read() {
        std::vector<uint32_t> px((size_t)w * h), out((size_t)w * h);
        gl.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        gl.ReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px.data());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) out[(size_t)y * w + x] = px[(size_t)(h - 1 - y) * w + x];
        return out;
    }
};

void upload(ShaderSourceTexture* src, const std::vector<uint32_t>& px, int w, int h) {
    gl.BindTexture(GL_TEXTURE_2D, src->texture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px.data());
    src->width = w;
    src->height = h;
}

struct Scene {
    ShaderPreset* preset = nullptr;
    ShaderSourceTexture src = {0, 0, 0};
    explicit Scene(const std::string& name) {
        preset = shader_preset_load((presets_dir() + name).c_str());
        gl.GenTextures(1, &src.texture);
    }
    ~Scene() {
        shader_preset_free(preset);
        gl.DeleteTextures(1, &src.texture);
    }
    std::vector<uint32_t> render(const std::vector<uint32_t>& px, int w, int h, Target* t) {
        upload(&src, px, w, h);
        gl.BindFramebuffer(GL_FRAMEBUFFER, t->fbo);
        shader_preset_render(preset, &src, 0, 0, t->w, t->h);
        return t->read();
    }
};

std::vector<uint32_t> picture(int w, int h) {
    std::vector<uint32_t> px((size_t)w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) px[(size_t)y * w + x] = pattern(x, y);
    return px;
}

int red(uint32_t p) { return (int)(p >> 16 & 0xFF); }
int green(uint32_t p) { return (int)(p >> 8 & 0xFF); }
int blue(uint32_t p) { return (int)(p & 0xFF); }
int alpha(uint32_t p) { return (int)(p >> 24); }

// A window screenshot: the BMP header, bottom-up rows of BGRA bytes, black
// bars and exactly the pattern at 2x in the middle (no white veil from the
// flash).
void check_screenshot(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t at) {
        return (uint32_t)(uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 | (uint32_t)(uint8_t)b[at + 2] << 16 |
               (uint32_t)(uint8_t)b[at + 3] << 24;
    };
    const uint32_t bytes = kWindowW * kWindowH * 4;
    ASSERT_EQ(b.size(), 54u + bytes);
    EXPECT_EQ(b.substr(0, 2), "BM");
    EXPECT_EQ(u32(2), 54 + bytes);
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), (uint32_t)kWindowW);
    EXPECT_EQ(u32(22), (uint32_t)kWindowH);
    EXPECT_EQ(u32(26), 1u | 32u << 16);  // one plane, 32 bits
    EXPECT_EQ(u32(30), 0u);
    EXPECT_EQ(u32(34), bytes);
    // Bottom-up rows of BGRA bytes: the bars are black, the picture is
    // exactly the pattern at 2x (no white veil from the flash).
    int bad = 0;
    for (int wy = 0; wy < kWindowH; ++wy) {
        for (int wx = 0; wx < kWindowW; ++wx) {
            uint32_t got = u32(54 + ((size_t)(kWindowH - 1 - wy) * kWindowW + wx) * 4) | 0xFF000000u;
            bool bar = wx < 64 || wx >= 64 + 512;
            uint32_t want = bar ? 0xFF000000u : pattern((wx - 64) / 2, wy / 2);
            bad += got != want;
        }
    }
    EXPECT_EQ(bad, 0);
}

void fill_and_shoot() {
    uint32_t* pixels = nullptr;
    int pitch = 0;
    presenter_gl_acquire(256, 224, &pixels, &pitch);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(pitch, 256 * 4);
    for (int y = 0; y < 224; ++y)
        for (int x = 0; x < 256; ++x) pixels[y * 256 + x] = pattern(x, y);
    presenter_gl_request_screenshot();
    testing::internal::CaptureStdout();
    presenter_gl_present();
    std::string said = testing::internal::GetCapturedStdout();
    ASSERT_NE(said.find("Screenshot saved: screenshots/screenshot_"), std::string::npos) << said;
}

struct TempCwd {
    fs::path dir, cwd;
    explicit TempCwd(const char* tag) {
        dir = fs::temp_directory_path() / (std::string(tag) + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        cwd = fs::current_path();
        fs::current_path(dir);
    }
    ~TempCwd() {
        fs::current_path(cwd);
        fs::remove_all(dir);
    }
};

}  // namespace

TEST(GlPreset, PassthroughAndViewportScaledPassesKeepEveryPixel) {
    REQUIRE_GL();
    const int w = 16, h = 8;
    auto px = picture(w, h);
    for (const char* name : {"passthrough.glslp", "two_pass.glslp"}) {
        SCOPED_TRACE(name);
        Scene s(name);
        ASSERT_NE(s.preset, nullptr);
        Target t(64, 32);  // 4x: nearest sampling through every pass
        auto out = s.render(px, w, h, &t);
        int bad = 0;
        for (int y = 0; y < t.h; ++y)
            for (int x = 0; x < t.w; ++x) bad += out[(size_t)y * t.w + x] != px[(size_t)(y / 4) * w + x / 4];
        EXPECT_EQ(bad, 0);
        if (s.preset->pass_count == 2) {
            // Half the rectangle for the viewport-scaled pass; the last pass
            // without a scale type fills the rectangle.
            EXPECT_EQ(s.preset->passes[1].width, 32);
            EXPECT_EQ(s.preset->passes[1].height, 16);
            EXPECT_EQ(s.preset->passes[2].width, 64);
            EXPECT_EQ(s.preset->passes[2].height, 32);
        }
    }
}

TEST(GlPreset, FloatAndSrgbFramebuffers) {
    REQUIRE_GL();
    struct Case {
        const char* name;
        int want_red, tolerance;
    } cases[] = {
        {"float.glslp", 255, 0},     // 2.0 survives RGBA32F, halved to 1.0
        {"float_off.glslp", 128, 1},  // RGBA8 clamps it to 1.0 first
        {"srgb.glslp", 64, 2},        // 0.01 kept near 0.01 by sRGB encoding, x25
        {"srgb_off.glslp", 75, 1},    // RGBA8 rounds 0.01 up to 3/255, x25
    };
    auto px = picture(4, 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scene s(c.name);
        ASSERT_NE(s.preset, nullptr);
        Target t(8, 8);
        auto out = s.render(px, 4, 4, &t);
        EXPECT_NEAR(red(out[9]), c.want_red, c.tolerance) << std::hex << out[9];
    }
}

TEST(GlPreset, GreyPngLutIsDecodedToRgba) {
    REQUIRE_GL();
    Scene s("lut.glslp");
    ASSERT_NE(s.preset, nullptr);
    ASSERT_EQ(s.preset->texture_count, 1);
    Target t(4, 4);
    auto out = s.render(picture(4, 4), 4, 4, &t);
    // Grey 64 and 200: R = G = B = grey, alpha opaque.
    EXPECT_EQ(red(out[5]), 64);
    EXPECT_EQ(green(out[5]), 200);
    EXPECT_EQ(blue(out[5]), 64);
    EXPECT_EQ(alpha(out[5]), 255);
}

TEST(GlPreset, HistoryBindsPreviousFramesAsTheyArrive) {
    REQUIRE_GL();
    Scene s("history.glslp");
    ASSERT_NE(s.preset, nullptr);
    EXPECT_EQ(s.preset->history, 3);
    Target t(4, 4);
    // Frame n is all red 10 * (n + 1). A sampler with no history texture
    // bound reads unit 0, the current frame.
    const int want[6][4] = {
        {10, 10, 10, 10}, {20, 10, 20, 20}, {30, 20, 10, 30}, {40, 30, 20, 10}, {50, 40, 30, 20}, {60, 50, 40, 30},
    };
    std::vector<GLuint> seen;
    for (int n = 0; n < 6; ++n) {
        SCOPED_TRACE(n);
        std::vector<uint32_t> px(16, 0xFF000000u | (uint32_t)(10 * (n + 1)) << 16);
        auto out = s.render(px, 4, 4, &t);
        uint32_t p = out[5];
        EXPECT_EQ(red(p), want[n][0]);
        EXPECT_EQ(green(p), want[n][1]);
        EXPECT_EQ(blue(p), want[n][2]);
        EXPECT_EQ(alpha(p), want[n][3]);
        // The texture handed back for the next upload is a real one, never
        // one the ring still shows.
        EXPECT_NE(s.src.texture, 0u);
        for (const auto& e : s.preset->ring) EXPECT_TRUE(e.texture != s.src.texture || e.width == 0);
    }
}

// The presenter itself: a letterboxed picture, BMP screenshots by request
// (the hotkey's path), drawn without the flash, two in a row as two files.
TEST(GlPresenter, ScreenshotsAreBottomUpBmpsWithBarsAndNoFlash) {
    REQUIRE_GL();
    TempCwd cwd("gl_shot_");
    g_config.display_aspect = 1;  // 8:7, square pixels: 512 x 448 at x = 64
    g_config.ignore_aspect_ratio = 0;
    g_config.linear_filtering = 0;
    // Names already taken for this and the next minute (a loaded machine
    // can take seconds between the shots): the new pictures get numbered
    // names instead of replacing them.
    fs::create_directories("screenshots");
    for (int d = 0; d < 60; ++d) {
        std::time_t now = std::time(nullptr) + d;
        std::tm tm = {};
        localtime_r(&now, &tm);
        char name[96];
        std::snprintf(name, sizeof name, "screenshots/screenshot_%04d%02d%02d_%02d%02d%02d.bmp", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
        std::ofstream(name) << "keep";
    }
    for (int shot = 0; shot < 2; ++shot) fill_and_shoot();
    std::vector<fs::path> shots;
    size_t kept = 0;
    for (const auto& e : fs::directory_iterator("screenshots")) {
        if (fs::file_size(e.path()) > 4) shots.push_back(e.path());
        else ++kept;
    }
    EXPECT_EQ(kept, 60u) << "a taken name was replaced";
    ASSERT_EQ(shots.size(), 2u);
    for (const auto& path : shots) {
        SCOPED_TRACE(path.string());
        std::string name = path.filename().string();
        EXPECT_TRUE(name.find("_2.bmp") != std::string::npos || name.find("_3.bmp") != std::string::npos) << name;
        check_screenshot(path);
    }
}

// The configured preset is picked up by apply settings and draws into the
// same letterboxed rectangle, the right way up; clearing it goes back to
// the plain path.
TEST(GlPresenter, ShaderSettingTakesEffectOnApply) {
    REQUIRE_GL();
    TempCwd cwd("gl_preset_");
    g_config.display_aspect = 1;
    g_config.ignore_aspect_ratio = 0;
    g_config.linear_filtering = 0;
    std::string preset = presets_dir() + "two_pass.glslp";
    for (const char* shader : {preset.c_str(), static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(shader ? shader : "(none)");
        text_assign(&g_config.shader, shader);
        testing::internal::CaptureStdout();
        presenter_gl_apply_settings(0);
        std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(said.find("Unable"), std::string::npos) << said;
        fill_and_shoot();
        std::vector<fs::path> shots;
        for (const auto& e : fs::directory_iterator("screenshots")) shots.push_back(e.path());
        ASSERT_EQ(shots.size(), 1u);
        check_screenshot(shots[0]);
        fs::remove_all("screenshots");
    }
}
