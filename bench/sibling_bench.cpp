// The sibling consoles' launcher pieces: a cover-gallery scan of 200 scans,
// the work of the frame in which the gallery loads them (decoding stands in
// for the upload, which needs the window's GL context), and a pad-store
// load of 16 devices.
#include <benchmark/benchmark.h>

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/bindings/pad_store.h"
#include "launcher/pages/gallery.h"

namespace {

std::string temp_folder() {
    char dir[] = "/tmp/skarrow-bench-XXXXXX";
    return mkdtemp(dir) ? std::string(dir) : std::string();
}

// 200 covers of 256 x 256 in artwork/<id>/, made once.
const std::string& covers() {
    static std::string root;
    if (!root.empty()) return root;
    root = temp_folder();
    std::filesystem::create_directories(root + "/SLUS-00001");
    std::vector<unsigned char> rgb(256 * 256 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = (unsigned char)(i * 7);
    static const char* const kinds[] = {"front", "back", "disc", "inlay"};
    for (int i = 0; i < 200; ++i) {
        char name[256];
        std::snprintf(name, sizeof name, "%s/SLUS-00001/cover_%03d_%s.png", root.c_str(), i, kinds[i % 4]);
        stbi_write_png(name, 256, 256, 3, rgb.data(), 256 * 3);
    }
    return root;
}

GalleryTexture decode(const char* path) {
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(path, &w, &h, &n, 4);
    if (!px) return {0, 0, 0};
    stbi_image_free(px);
    return {1, w, h};
}
void release(GalleryTexture* t) { t->id = 0; }

void BM_GalleryScan200(benchmark::State& st) {
    const std::string& root = covers();
    for (auto _ : st) {
        auto paths = page_list_cover_images(root, "SLUS-00001");
        benchmark::DoNotOptimize(paths.data());
        if (paths.size() != 200) st.SkipWithError("scan missed covers");
    }
}
BENCHMARK(BM_GalleryScan200)->Unit(benchmark::kMillisecond);

void BM_GalleryLoadingFrame200(benchmark::State& st) {
    const std::string& root = covers();
    page_gallery_set_loader({decode, release});
    for (auto _ : st) {
        auto textures = page_gallery_load(page_list_cover_images(root, "SLUS-00001"));
        benchmark::DoNotOptimize(textures.data());
        if (textures.size() != 200) st.SkipWithError("covers did not load");
    }
    page_gallery_set_loader({nullptr, nullptr});
}
BENCHMARK(BM_GalleryLoadingFrame200)->Unit(benchmark::kMillisecond);

void BM_PadStoreLoad16Devices(benchmark::State& st) {
    std::string dir = temp_folder();
    std::string path = dir + "/input.ini";
    std::string text = "[controller]\nenabled = true\n[gamepads]\n";
    for (int d = 0; d < 16; ++d) text += "guid" + std::to_string(d) + " = Pad " + std::to_string(d) + "\n";
    text += "[mapping]\nls_up = lefty-\n";
    for (int d = 0; d < 16; ++d) {
        text += "[mapping.guid" + std::to_string(d) + "]\ndeadzone = 12\nname_custom = 0\n";
        for (int i = 0; i < 24; ++i) text += std::string(kPadSpecPsx.input_names[i]) + " = " + kPadSpecPsx.default_sources[i] + "\n";
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    for (auto _ : st) {
        pad_store_reset_for_test();
        PadBindingStore* store = pad_store_open(&kPadSpecPsx, path.c_str());
        benchmark::DoNotOptimize(store);
        if (pad_store_device_count(&kPadSpecPsx, path.c_str()) != 16) st.SkipWithError("devices missing");
    }
    pad_store_reset_for_test();
}
BENCHMARK(BM_PadStoreLoad16Devices)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
