// The background layers drawn as strip textures must come out as the
// ImGui primitives they replace: same rows darkened by the scan lines, same
// gradient and band, at every UI scale, and again after the size or the
// colours change. Real GL on the test's own Xvfb (Mesa's llvmpipe).
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/core/frame.h"
#include "launcher/core/frame_layers.h"
#include "launcher/core/platform.h"
#include "launcher/core/theme.h"
#include "launcher/core/widgets.h"
#include "tests/launcher/window/window_support.h"
#include "tests/support/temp_dir.h"

namespace {

struct Shot {
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;
};

// One frame with only the launcher background (and a bright panel, so the
// overlay's darkening shows on more than the dark gradient), read back
// before the swap.
Shot draw_frame(LauncherPlatform* p, float scale, ImVec2 area, bool strips) {
    frame_layers_set_enabled(strips);
    ImGuiIO& io = ImGui::GetIO();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    io.DisplaySize = ImVec2(p->pixel_width / scale, p->pixel_height / scale);
    io.DisplayFramebufferScale = ImVec2(scale, scale);
    ImGui::NewFrame();
    launcher_draw_background(ImVec2(0, 0), area);
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(40, 40), ImVec2(200, 120), IM_COL32(230, 230, 230, 255));
    ImGui::Render();
    const LauncherGl* gl = platform_gl();
    gl->Viewport(0, 0, p->pixel_width, p->pixel_height);
    gl->ClearColor(0, 0, 0, 1);
    gl->Clear(0x00004000);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    Shot s;
    s.w = p->pixel_width;
    s.h = p->pixel_height;
    s.rgba.resize(static_cast<size_t>(s.w) * s.h * 4);
    gl->PixelStorei(0x0D05, 1);  // GL_PACK_ALIGNMENT
    if (gl->ReadBuffer) gl->ReadBuffer(0x0405);  // GL_BACK
    gl->ReadPixels(0, 0, s.w, s.h, 0x1908, 0x1401, s.rgba.data());
    platform_swap(p);
    frame_layers_set_enabled(true);
    return s;
}

// Whether the last frame's background list drew a texture of its own (the
// strip) rather than the font atlas the primitives use.
bool last_frame_used_strips() {
    const ImDrawData* dd = ImGui::GetDrawData();
    const ImTextureID atlas = ImGui::GetIO().Fonts->TexID;
    for (int i = 0; dd && i < dd->CmdListsCount; ++i)
        for (const ImDrawCmd& c : dd->CmdLists[i]->CmdBuffer)
            if (c.ElemCount && c.TextureId != atlas) return true;
    return false;
}

struct Case {
    const char* what;
    const char* family;
    float scale;
    float area_w, area_h;  // logical; 0 = the whole display
};
// In this order: each case after the first changes what the strips were
// made for, so a strip kept from the case before would show.
const Case kCases[] = {
    {"scale 1", "snes", 1.0f, 0, 0},
    {"scale 2", "snes", 2.0f, 0, 0},
    {"scale 1.5", "snes", 1.5f, 0, 0},
    {"smaller area", "snes", 1.0f, 500, 301},
    {"other colours", "psx", 1.0f, 0, 0},
};

// In a child process (SDL and the X libraries leave allocations behind that
// the leak checker would count): one line per case, "worst primitives-used-
// a-strip strips-used-a-strip", then the readiness checks.
std::string run_cases() {
    std::string report;
    LauncherPlatform p{};
    if (!platform_open(&p, "layers", 600, 360)) return "no window\n";
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL2_InitForOpenGL(p.window, p.context);
    ImGui_ImplOpenGL3_Init("#version 330");
    const bool init = frame_layers_init();
    report += std::string("init ") + (init && frame_layers_ready() ? "1" : "0") + "\n";
    for (const Case& c : kCases) {
        const LauncherTheme theme = theme_for_family(c.family);
        theme_set_current(&theme);
        const ImVec2 area = c.area_w > 0 ? ImVec2(c.area_w, c.area_h)
                                         : ImVec2(p.pixel_width / c.scale, p.pixel_height / c.scale);
        const Shot primitives = draw_frame(&p, c.scale, area, false);
        const bool prim_strips = last_frame_used_strips();
        const Shot strips = draw_frame(&p, c.scale, area, true);
        const bool strip_strips = last_frame_used_strips();
        int worst = strips.rgba.size() == primitives.rgba.size() ? 0 : 999;
        for (size_t i = 0; worst < 999 && i < strips.rgba.size(); ++i)
            if (i % 4 != 3) worst = std::max(worst, std::abs(strips.rgba[i] - primitives.rgba[i]));
        report += std::to_string(worst) + " " + (prim_strips ? "1" : "0") + " " + (strip_strips ? "1" : "0") + "\n";
    }
    // Without a current context the strips are not offered; released, not
    // either.
    SDL_GL_MakeCurrent(p.window, nullptr);
    report += std::string("lost ") + (frame_layers_ready() ? "1" : "0") + "\n";
    SDL_GL_MakeCurrent(p.window, p.context);
    report += std::string("back ") + (frame_layers_ready() ? "1" : "0") + "\n";
    frame_layers_release();
    report += std::string("released ") + (frame_layers_ready() ? "1" : "0") + "\n";
    theme_set_current(nullptr);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    platform_close(&p);
    return report;
}

TEST(FrameLayers, StripsMatchThePrimitivesAtEveryScaleAndAfterChanges) {
    REQUIRE_XVFB();
    TempDir dir;
    const std::string out = dir.file("report.txt");
    const std::string display = XvfbServer::get().display();
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(dir.file("stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) dup2(fd, 2);
        setenv("DISPLAY", display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        setenv("KVL_FORCE_USABLE_BOUNDS", "1920x1080", 1);
        write_text_file(out, run_cases());
        std::fflush(nullptr);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_text_file(dir.file("stderr.txt"));
    std::istringstream report(read_text_file(out));
    std::string word;
    int value = -1;
    report >> word >> value;
    ASSERT_EQ(word + " " + std::to_string(value), "init 1") << read_text_file(dir.file("stderr.txt"));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        int worst = -1, prim_strips = -1, strip_strips = -1;
        report >> worst >> prim_strips >> strip_strips;
        // Rounding of the gradient may differ by a level; anything more is a
        // row in the wrong place or a wrong colour.
        EXPECT_LE(worst, 2);
        EXPECT_GE(worst, 0);
        EXPECT_EQ(prim_strips, 0);
        EXPECT_EQ(strip_strips, 1);
    }
    for (const char* want : {"lost 0", "back 1", "released 0"}) {
        report >> word >> value;
        EXPECT_EQ(word + " " + std::to_string(value), want);
    }
}

}  // namespace
