// The cover gallery of disc consoles: the scans in the artwork folder's
// subfolder for the disc identifier (front, back, disc), one at a time with
// arrows, enlarged in a modal on click. Textures live until the identifier
// changes or the launcher window closes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LauncherState;

struct GalleryTexture {
    uint64_t id;  // renderer texture, 0 none
    int32_t width;
    int32_t height;
};

// How images become textures: the window's texture loader, unless a test
// puts its own in (a null load restores the window's).
struct GalleryLoader {
    GalleryTexture (*load)(const char* path);
    void (*free)(GalleryTexture* texture);
};
void page_gallery_set_loader(GalleryLoader loader);

constexpr uint64_t kGalleryFileLimit = 33554432;   // bytes per file
constexpr uint64_t kGalleryPixelBudget = 33554432; // pixels of all loaded images

void page_draw_cover_gallery(LauncherState* state, float height, float width);
void page_gallery_clear(LauncherState* state = nullptr);
std::vector<std::string> page_list_cover_images(const std::string& folder, const std::string& key);
int cover_image_rank(const std::string& path);
bool cover_image_before(const std::string& a, const std::string& b);

// Loads the listed paths within the pixel budget; an image whose header
// says it would not fit is skipped without being decoded.
std::vector<GalleryTexture> page_gallery_load(const std::vector<std::string>& paths);
// What the cache holds (tests).
const std::vector<GalleryTexture>& page_gallery_textures();
unsigned page_gallery_index();
