#include "launcher/core/texture.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/support/temp_dir.h"

// Mesa's GL driver keeps allocations it never frees and is unloaded by
// SDL_Quit, so the leak report could name none of its frames; leak checking
// is off for this program only.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

// A hidden window with a GL context on SDL's offscreen driver (EGL with
// Mesa's software renderer): real uploads without a display.
class OffscreenGl : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        window_ = SDL_CreateWindow("t", 0, 0, 32, 32, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        context_ = SDL_GL_CreateContext(window_);
        ASSERT_NE(context_, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        if (context_) SDL_GL_DeleteContext(context_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }
    // The texture's pixels as the GL holds them.
    std::vector<uint8_t> read_back(const LauncherTexture& t) {
        auto bind = reinterpret_cast<void(APIENTRY*)(GLenum, GLuint)>(SDL_GL_GetProcAddress("glBindTexture"));
        auto get = reinterpret_cast<void(APIENTRY*)(GLenum, GLint, GLenum, GLenum, void*)>(
            SDL_GL_GetProcAddress("glGetTexImage"));
        auto store = reinterpret_cast<void(APIENTRY*)(GLenum, GLint)>(SDL_GL_GetProcAddress("glPixelStorei"));
        std::vector<uint8_t> px(static_cast<size_t>(t.width) * t.height * 4);
        bind(GL_TEXTURE_2D, t.id);
        store(GL_PACK_ALIGNMENT, 1);
        get(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
};

TEST_F(OffscreenGl, LoadsPlainAndKeyedPictures) {
    TempDir dir;
    // A magenta logo: the first pixel, a near-magenta one (within 24), a far
    // one (25 off in green) and a white one.
    const uint8_t rgb[] = {255, 0, 255, 240, 20, 235, 255, 25, 255, 255, 255, 255};
    ASSERT_NE(stbi_write_png(dir.file("logo.png").c_str(), 4, 1, 3, rgb, 12), 0);

    LauncherTexture plain = lkt_texture_load(dir.file("logo.png").c_str());
    ASSERT_TRUE(lkt_texture_usable(plain));
    EXPECT_EQ(plain.width, 4);
    EXPECT_EQ(plain.height, 1);
    std::vector<uint8_t> px = read_back(plain);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(px[i * 4 + 3], 255) << i;
    EXPECT_EQ(px[4], 240);

    struct Case {
        int tolerance;
        uint8_t alpha[4];
    } cases[] = {
        {24, {0, 0, 255, 255}},
        {-5, {0, 255, 255, 255}},  // counts as 0: only exact magenta
        {25, {0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        LauncherTexture keyed = lkt_texture_load_keyed(dir.file("logo.png").c_str(), c.tolerance);
        ASSERT_TRUE(lkt_texture_usable(keyed));
        px = read_back(keyed);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(px[i * 4 + 3], c.alpha[i]) << c.tolerance << " pixel " << i;
        lkt_texture_free(&keyed);
        EXPECT_EQ(keyed.id, 0u);
        EXPECT_EQ(keyed.width, 0);
    }
    lkt_texture_free(&plain);
    EXPECT_FALSE(lkt_texture_usable(plain));
    lkt_texture_free(&plain);  // a second free does nothing
    lkt_texture_free(nullptr);
}

TEST_F(OffscreenGl, UnusableFilesGiveEmptyTextures) {
    TempDir dir;
    write_text_file(dir.file("junk.png"), "not a picture");
    for (const char* path : std::vector<const char*>{"", "/no/such/file.png", nullptr}) {
        LauncherTexture t = lkt_texture_load(path);
        EXPECT_EQ(t.id, 0u);
    }
    LauncherTexture t = lkt_texture_load(dir.file("junk.png").c_str());
    EXPECT_EQ(t.id, 0u);
    EXPECT_EQ(t.width, 0);
}

TEST(Texture, NoContextGivesAnEmptyTexture) {
    TempDir dir;
    const uint8_t rgb[] = {1, 2, 3};
    ASSERT_NE(stbi_write_png(dir.file("a.png").c_str(), 1, 1, 3, rgb, 3), 0);
    LauncherTexture t = lkt_texture_load(dir.file("a.png").c_str());
    EXPECT_EQ(t.id, 0u);
    EXPECT_FALSE(lkt_texture_usable(t));
}

}  // namespace
