/*
 * Checks how shader files in the preset folder become a named list, and how the shader row shows,
 * stores and clears a choice. The fixture points the presets at a folder in a temporary directory
 * without creating it, and replaces the URL opener with record_open, so nothing is opened for
 * real. Tests lay out files with touch(), then scan directly or draw the row and click in it. The
 * results are read from the preset list, the stored shader_path or g_opened.
 */
#include "launcher/pages/shader_presets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/core/model.h"
#include "launcher/pages/file_url.h"
#include "launcher/pages/links.h"
#include "tests/launcher/pages/pages_fixture.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Makes the parent folders first, because ofstream does not create them. The stream is a temporary
// that closes at the end of its statement, so the file is complete before a scan.
void touch(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << "// shader\n";
}

// The harness settles a text's item when the next text passes, so the last
// entry of a list is reached from the one above it: `rows` rows below the
// open list's `first` entry.
void click_list_item(LauncherHarness& h, const std::string& first, int rows) {
    const LauncherHarness::Shown* item = nullptr;
    for (const auto& s : h.shown())
        if (s.text == first && s.has_rect) item = &s;  // the list's entry comes after the preview
    ASSERT_NE(item, nullptr);
    // Entries are taken to be equally high with the style's spacing between them, so `rows` = 1
    // lands in the centre of the entry right below `first`.
    const float step = item->rect.GetHeight() + ImGui::GetStyle().ItemSpacing.y;
    h.click_at(ImVec2(item->rect.GetCenter().x, item->rect.GetCenter().y + step * rows));
}

std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const ShaderPresetEntry& p : shader_presets()) out.push_back(p.name);
    return out;
}

std::vector<std::string> g_opened;
int record_open(const char* url) {
    g_opened.push_back(url);
    return 0;
}

class ShaderPresets : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the path is set here. A test that needs the folder makes it through touch(), and
        // the last test relies on it being absent.
        folder_ = dir_.file("assets/shaders");
        shader_presets_set_folder(folder_.c_str());
        g_opened.clear();
        lkt_set_url_opener_for_test(record_open);
    }
    void TearDown() override { lkt_set_url_opener_for_test(nullptr); }

    void draw(LauncherHarness& h, LauncherState& s, int frames = 3) {
        for (int i = 0; i < frames; ++i)
            h.frame([&] { page_window(ImVec2(900, 200), [&] { page_draw_shader_row(&s, &h.theme(), 0); }); });
    }

    TempDir dir_;
    std::string folder_;
};

// Files and folders whose names begin with "." or "_" are left out together with what they hold.
// The ending is matched without regard to case and must come last, so LOUD.GLSLP counts and
// old.glsl.bak does not. Names join the subfolder and the file, turn "-" and "_" into spaces and
// capitalise words: crt/crt-easy.glslp becomes "Crt Crt Easy".
TEST_F(ShaderPresets, ScanListsVisibleShadersByName) {
    touch(folder_ + "/crt/crt-easy.glslp");
    touch(folder_ + "/crt/_internal/pass0.glsl");
    touch(folder_ + "/.hidden/x.glsl");
    touch(folder_ + "/_skip.glsl");
    touch(folder_ + "/LOUD.GLSLP");
    touch(folder_ + "/old.glsl.bak");
    touch(folder_ + "/notes.txt");
    touch(folder_ + "/sharp_bilinear.glsl");
    shader_presets_scan();
    EXPECT_EQ(names(), (std::vector<std::string>{"Crt Crt Easy", "LOUD", "Sharp Bilinear"}));
    ASSERT_EQ(shader_presets().size(), 3u);
    EXPECT_EQ(shader_presets()[0].path, folder_ + "/crt/crt-easy.glslp");

    fs::remove_all(folder_);
    // A new scan replaces the list, so presets whose files are gone do not linger.
    shader_presets_scan();
    EXPECT_TRUE(shader_presets().empty()) << "no folder, no presets";
}

TEST_F(ShaderPresets, ChoosingAPresetStoresAnAssetRelativePath) {
    touch(folder_ + "/crt/crt-easy.glslp");
    shader_presets_scan();
    TestSnesHost host;
    LauncherState s = host.state();
    ASSERT_FALSE(shader_presets().empty());
    // The entry holds the full path inside the temporary directory; the stored form keeps only the
    // part from "assets/" on.
    EXPECT_EQ(shader_presets_stored_path(&s, shader_presets()[0]), "assets/shaders/crt/crt-easy.glslp");

    // Picked from the open combo.
    LauncherHarness h;
    draw(h, s);
    ASSERT_TRUE(h.click("None"));  // the combo's preview opens the list
    draw(h, s);
    click_list_item(h, "None", 1);
    draw(h, s);
    EXPECT_STREQ(s.settings.shader_path, "assets/shaders/crt/crt-easy.glslp");
}

TEST_F(ShaderPresets, ShownTextFollowsTheStoredPath) {
    touch(folder_ + "/crt/crt-easy.glslp");
    touch(dir_.file("elsewhere/mine.glsl"));
    TestSnesHost host;
    LauncherState s = host.state();
    LauncherHarness h;
    // A path that matches a preset shows its name, and one outside the folder shows "Custom". The
    // files are created after the folder was set and no scan is called here, so the list has to be
    // filled on the way to drawing the row.
    struct Case {
        std::string path;
        const char* shown;
        bool clear_enabled;
    } cases[] = {
        {"", "None", false},
        {folder_ + "/crt/crt-easy.glslp", "Crt Crt Easy", true},
        {dir_.file("elsewhere/mine.glsl"), "Custom", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        lkt_copy(s.settings.shader_path, c.path.c_str());
        draw(h, s);
        EXPECT_TRUE(h.showed(c.shown));
        // The click hits "Clear" whether or not it is enabled; the stored path afterwards tells
        // the two apart.
        ASSERT_TRUE(h.click("Clear"));
        draw(h, s);
        EXPECT_STREQ(s.settings.shader_path, c.clear_enabled ? "" : c.path.c_str());
    }
    // A custom path ends the open list with the disabled "Custom" item.
    lkt_copy(s.settings.shader_path, dir_.file("elsewhere/mine.glsl").c_str());
    draw(h, s);
    ASSERT_TRUE(h.click("Custom"));
    draw(h, s);
    const auto texts = shown_texts(h);
    EXPECT_EQ(in_order(texts, {"None", "Crt Crt Easy", "Custom"}),
              (std::vector<std::string>{"Custom", "None", "Crt Crt Easy"}))
        << "preview, then the list in order";
}

TEST_F(ShaderPresets, PathsHoldingAHashAreRefused) {
    TestSnesHost host;
    LauncherState s = host.state();
    // A valid choice is stored first, so that a refused path can be told from one that clears the
    // setting.
    model_set_shader_preset(&s, "assets/shaders/crt.glslp");
    model_set_shader_preset(&s, "assets/shaders/c#rt.glslp");
    EXPECT_STREQ(s.settings.shader_path, "assets/shaders/crt.glslp") << "the previous choice stays";
    const std::string long_path(600, 'a');
    model_set_shader_preset(&s, long_path.c_str());
    EXPECT_STREQ(s.settings.shader_path, "assets/shaders/crt.glslp") << "a path that does not fit is not cut";
}

TEST_F(ShaderPresets, FolderCreatesThePresetFolderAndOpensIt) {
    TestSnesHost host;
    LauncherState s = host.state();
    LauncherHarness h;
    draw(h, s);
    // Drawing the row must not create the folder. This makes sure that the click is what does it.
    ASSERT_FALSE(fs::exists(folder_));
    ASSERT_TRUE(h.click("Folder"));
    draw(h, s);
    EXPECT_TRUE(fs::is_directory(folder_));
    ASSERT_EQ(g_opened.size(), 1u);
    // generic_string gives forward slashes on all platforms, as a file URL needs them.
    EXPECT_EQ(g_opened[0], lkt_path_to_file_url(fs::absolute(folder_).generic_string().c_str()));
}

}  // namespace
