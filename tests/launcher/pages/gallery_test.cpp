#include <gtest/gtest.h>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/pages/gallery.h"
#include "tests/support/sibling_page.h"
#include "tests/support/temp_dir.h"

namespace {

int g_loads = 0;
int g_frees = 0;
std::vector<std::string> g_loaded;

// Stands in for the window's texture loader: reads the size from the
// header and counts what it was asked to decode.
GalleryTexture counting_load(const char* path) {
    ++g_loads;
    g_loaded.push_back(std::filesystem::path(path).filename().string());
    int w = 0, h = 0, comp = 0;
    if (!stbi_info(path, &w, &h, &comp)) return {0, 0, 0};
    return {(uint64_t)g_loads, w, h};
}
void counting_free(GalleryTexture* t) {
    ++g_frees;
    t->id = 0;
}

void tiny_png(const std::string& path, int w = 2, int h = 2) {
    std::vector<unsigned char> rgb((size_t)w * h * 3, 0x80);
    ASSERT_NE(stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3), 0);
}

// A PNG signature and header that claim w x h pixels, with no image data:
// only the header is ever read for the budget.
void huge_png_header(const std::string& path, uint32_t w, uint32_t h) {
    unsigned char b[33] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (int i = 0; i < 4; ++i) {
        b[16 + i] = (unsigned char)(w >> (24 - 8 * i));
        b[20 + i] = (unsigned char)(h >> (24 - 8 * i));
    }
    b[24] = 8;  // bit depth
    b[25] = 2;  // RGB
    write_text_file(path, std::string((const char*)b, sizeof b));
}

struct Gallery {
    TempDir dir;
    std::string folder = dir.file("SLUS-00001");
    Gallery() {
        std::filesystem::create_directory(folder);
        g_loads = g_frees = 0;
        g_loaded.clear();
        page_gallery_set_loader({counting_load, counting_free});
        page_gallery_clear();
    }
    ~Gallery() {
        page_gallery_clear();
        page_gallery_set_loader({nullptr, nullptr});
    }
};

std::vector<std::string> names(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const std::string& p : paths) out.push_back(std::filesystem::path(p).filename().string());
    return out;
}

}  // namespace

TEST(CoverGallery, OrderAndFilters) {
    Gallery g;
    tiny_png(g.folder + "/BACK_SCAN.PNG");
    tiny_png(g.folder + "/front.png");
    tiny_png(g.folder + "/disc.tga");
    tiny_png(g.folder + "/zz_other.jpeg");
    tiny_png(g.folder + "/notes.txt");
    tiny_png(g.folder + "/a_front.png.bak");
    std::filesystem::create_symlink(g.folder + "/front.png", g.folder + "/link_front.png");
    // 40 MiB: never listed (a sparse file, nothing written).
    const std::string big = g.folder + "/big_front.png";
    write_text_file(big, "");
    ASSERT_EQ(truncate(big.c_str(), 40 << 20), 0);
    EXPECT_EQ(names(page_list_cover_images(g.dir.path(), "SLUS-00001")),
              (std::vector<std::string>{"front.png", "BACK_SCAN.PNG", "disc.tga", "zz_other.jpeg"}));
    EXPECT_TRUE(page_list_cover_images(g.dir.path(), "").empty());
    EXPECT_TRUE(page_list_cover_images(g.dir.path(), "missing").empty());
    // The identifier names one folder; it cannot climb out of the artwork folder.
    EXPECT_TRUE(page_list_cover_images(g.folder, "..").empty());
    EXPECT_TRUE(page_list_cover_images(g.dir.path(), "../x").empty());
}

TEST(CoverGallery, PixelBudgetSkipsWithoutDecoding) {
    Gallery g;
    huge_png_header(g.folder + "/a_front.png", 5000, 5000);
    huge_png_header(g.folder + "/b_back.png", 5000, 5000);
    tiny_png(g.folder + "/c_disc.png", 4, 4);
    auto textures = page_gallery_load(page_list_cover_images(g.dir.path(), "SLUS-00001"));
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures[0].width, 5000);
    EXPECT_EQ(textures[1].width, 4);  // a later, smaller image still fits
    EXPECT_EQ(g_loaded, (std::vector<std::string>{"a_front.png", "c_disc.png"}));
    // A claim past 32 bits of pixels is still compared in 64 bits.
    Gallery h;
    huge_png_header(h.folder + "/front.png", 70000, 70000);
    EXPECT_TRUE(page_gallery_load(page_list_cover_images(h.dir.path(), "SLUS-00001")).empty());
    EXPECT_EQ(g_loads, 0);
}

TEST(CoverGallery, DrawingStepsAndWraps) {
    Gallery g;
    tiny_png(g.folder + "/front.png");
    tiny_png(g.folder + "/back.png");
    tiny_png(g.folder + "/disc.png");
    SiblingPage p("PLAYSTATION");
    p.init();
    p.s->artwork_dir = nullptr;
    std::string art = g.dir.path();
    p.s->artwork_dir = art.c_str();
    std::snprintf(p.s->disc_serial, sizeof p.s->disc_serial, "SLUS-00001");
    p.draw2([&] { page_draw_cover_gallery(p.s.get(), 200, 300); });
    EXPECT_EQ(page_gallery_textures().size(), 3u);
    EXPECT_TRUE(p.showed("1 / 3"));
    // Back from the first shows the last.
    ImGuiWindow* w = ImGui::FindWindowByName("page");
    ASSERT_NE(w, nullptr);
    p.draw([&] { page_draw_cover_gallery(p.s.get(), 200, 300); });
    // The arrows sit at the box's edges, half way down.
    p.h.click_at(ImVec2(w->Pos.x + w->WindowPadding.x + 5, w->Pos.y + w->WindowPadding.y + 100));
    p.draw2([&] { page_draw_cover_gallery(p.s.get(), 200, 300); });
    EXPECT_EQ(page_gallery_index(), 2u);
    EXPECT_TRUE(p.showed("3 / 3"));
    // A new identifier empties the cache and frees every texture.
    std::snprintf(p.s->disc_serial, sizeof p.s->disc_serial, "OTHER");
    p.draw2([&] { page_draw_cover_gallery(p.s.get(), 200, 300); });
    EXPECT_EQ(g_frees, 3);
    EXPECT_TRUE(p.showed("No readable cover images in this folder."));
}

TEST(CoverGallery, WithoutAWindowNothingLoads) {
    // The window's loader needs a GL context; headless it gives nothing, and
    // the gallery says so.
    Gallery g;
    tiny_png(g.folder + "/front.png");
    page_gallery_set_loader({nullptr, nullptr});
    EXPECT_TRUE(page_gallery_load(page_list_cover_images(g.dir.path(), "SLUS-00001")).empty());
}

TEST(CoverGallery, OneImageHasNoArrowsOrCounter) {
    Gallery g;
    tiny_png(g.folder + "/front.png");
    SiblingPage p("PLAYSTATION");
    p.init();
    std::string art = g.dir.path();
    p.s->artwork_dir = art.c_str();
    std::snprintf(p.s->disc_serial, sizeof p.s->disc_serial, "SLUS-00001");
    p.draw2([&] { page_draw_cover_gallery(p.s.get(), 200, 300); });
    EXPECT_EQ(page_gallery_textures().size(), 1u);
    EXPECT_FALSE(p.showed("1 / 1"));
}
