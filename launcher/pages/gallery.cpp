/*
 * Keeps the cover textures of one disc identifier and draws the current one with arrows, a counter
 * and an enlarged modal. Each draw compares the identifier with the cached one; on a change it
 * clears the cache, lists the image files, sorts them and loads them within the pixel budget.
 * Textures are created and freed through a replaceable loader pair. All cache state is file-level,
 * so there is one gallery for the whole program.
 */
#include "launcher/pages/gallery.h"

#include <imgui.h>
#include <stb_image.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "launcher/core/helpers.h"
#include "launcher/core/state.h"
#include "launcher/core/texture.h"
#include "launcher/core/theme.h"
#include "launcher/core/widgets.h"
#include "launcher/pages/sibling_ui.h"

using namespace sibling_ui;
namespace fs = std::filesystem;

namespace {

// The window's texture loader: covers are drawn on its GL context.
GalleryTexture window_load(const char* path) {
    LauncherTexture t = lkt_texture_load(path);
    if (!lkt_texture_usable(t)) return GalleryTexture{0, 0, 0};
    return GalleryTexture{t.id, t.width, t.height};
}

void window_free(GalleryTexture* texture) {
    LauncherTexture t = {(uint32_t)texture->id, texture->width, texture->height};
    lkt_texture_free(&t);
    texture->id = 0;
}

// A texture is freed by whichever loader is set at that moment, so the cache should be cleared
// before the pair is changed.
GalleryLoader g_loader = {window_load, window_free};
std::string g_key;
// Tells "nothing looked up yet" from an empty identifier. Without it, an empty key would match at
// once and the first lookup would be skipped.
bool g_have_key = false;
std::vector<std::string> g_paths;
std::vector<GalleryTexture> g_textures;
unsigned g_index = 0;
bool g_popup_open = false;

std::string lower(std::string s) {
    // The cast matters because std::tolower is undefined for negative char values.
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

bool image_extension(const fs::path& p) {
    std::string e = lower(p.extension().string());
    return e == ".png" || e == ".jpg" || e == ".jpeg" || e == ".tga";
}

// The image fitted into `box`, centred.
ImVec2 fit(const GalleryTexture& t, ImVec2 box) {
    // A texture without a size would otherwise divide by zero below.
    if (t.width <= 0 || t.height <= 0) return ImVec2(0, 0);
    // A 600 x 800 image in a 300 x 300 box gives min(0.5, 0.375) and comes out 225 x 300.
    float k = std::min(box.x / (float)t.width, box.y / (float)t.height);
    return ImVec2((float)t.width * k, (float)t.height * k);
}

// Zeroing the entry afterwards makes a second release harmless, since id 0 is skipped.
void release(GalleryTexture* t) {
    if (g_loader.free && t->id) g_loader.free(t);
    *t = GalleryTexture{0, 0, 0};
}

}  // namespace

void page_gallery_set_loader(GalleryLoader loader) {
    // A pair without `load` restores both window functions, not just the missing one.
    g_loader = loader.load ? loader : GalleryLoader{window_load, window_free};
}

// Looks at the file name only, ignoring case, and the first matching word wins: "Front_Back.png"
// ranks 0.
int cover_image_rank(const std::string& path) {
    std::string name = lower(fs::path(path).filename().string());
    if (name.find("front") != std::string::npos) return 0;
    if (name.find("back") != std::string::npos) return 1;
    if (name.find("disc") != std::string::npos) return 2;
    return 3;
}

// Equal ranks fall back to the full path, so the order does not depend on how the directory
// happens to be read.
bool cover_image_before(const std::string& a, const std::string& b) {
    int ra = cover_image_rank(a), rb = cover_image_rank(b);
    if (ra != rb) return ra < rb;
    return a < b;  // std::string compares bytes as unsigned char
}

std::vector<std::string> page_list_cover_images(const std::string& folder, const std::string& key) {
    std::vector<std::string> out;
    // The identifier comes from the disc: it names one folder, never a path.
    if (key.empty() || !lkt_is_safe_id(key.c_str())) return out;
    try {
        fs::path dir = (fs::path(folder) / key).lexically_normal();
        std::error_code ec;
        fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
        if (ec) return out;
        for (fs::directory_iterator end; it != end; it.increment(ec)) {
            // An error midway ends the scan, but the files found so far are still sorted and
            // returned.
            if (ec) break;
            const fs::directory_entry& e = *it;
            std::error_code sec;
            // is_regular_file follows links, so links have to be ruled out by the test before it.
            if (e.is_symlink(sec) || !e.is_regular_file(sec)) continue;
            if (!image_extension(e.path())) continue;
            uintmax_t size = e.file_size(sec);
            if (sec || size > kGalleryFileLimit) continue;
            out.push_back(e.path().string());
        }
        std::sort(out.begin(), out.end(), cover_image_before);
    } catch (...) {
        out.clear();
    }
    return out;
}

std::vector<GalleryTexture> page_gallery_load(const std::vector<std::string>& paths) {
    std::vector<GalleryTexture> out;
    uint64_t used = 0;
    for (const std::string& p : paths) {
        if (!g_loader.load) break;
        // The header first: a file can claim far more pixels than its size.
        int w = 0, h = 0, comp = 0;
        if (!stbi_info(p.c_str(), &w, &h, &comp) || w <= 0 || h <= 0) continue;
        // `used` never exceeds the budget, so the unsigned subtraction cannot wrap. With
        // 30,000,000 pixels used, 3,554,432 remain: a 2000 x 2000 image is skipped, yet a later
        // 1000 x 1000 one still fits.
        if ((uint64_t)w * (uint64_t)h > kGalleryPixelBudget - used) continue;
        GalleryTexture t = g_loader.load(p.c_str());
        if (t.id == 0 || t.width <= 0 || t.height <= 0) continue;
        uint64_t pixels = (uint64_t)t.width * (uint64_t)t.height;
        // The budget is tested again with the size the loader returned, which may differ from the
        // header; a texture that fails has to be released here because nothing else holds it.
        if (pixels > kGalleryPixelBudget - used) {
            release(&t);
            continue;
        }
        used += pixels;
        out.push_back(t);
    }
    return out;
}

void page_gallery_clear(LauncherState*) {
    for (GalleryTexture& t : g_textures) release(&t);
    g_textures.clear();
    g_paths.clear();
    g_key.clear();
    g_have_key = false;
    g_index = 0;
    g_popup_open = false;
}

const std::vector<GalleryTexture>& page_gallery_textures() { return g_textures; }

unsigned page_gallery_index() { return g_index; }

void page_draw_cover_gallery(LauncherState* s, float height, float width) {
    if (!s) return;
    char key_buf[16];
    // Takes at most 15 characters of the serial, which with the terminator fills the buffer.
    std::snprintf(key_buf, sizeof key_buf, "%.15s", s->disc_serial);
    std::string key = key_buf;
    if (!g_have_key || key != g_key) {
        page_gallery_clear(s);
        // Set after the clear, which empties the key. Recording it even when no images are found
        // keeps the folder from being scanned again on each draw.
        g_key = key;
        g_have_key = true;
        std::string folder = s->artwork_dir && *s->artwork_dir ? s->artwork_dir : lkt_asset_path("artwork");
        g_paths = page_list_cover_images(folder, key);
        g_textures = page_gallery_load(g_paths);
    }
    const LauncherTheme& theme = theme_current();
    if (g_textures.empty()) {
        ImVec2 a = ImGui::GetCursorScreenPos();
        float w = std::max(width, 1.0f), h = std::max(height, 1.0f);
        ImGui::GetWindowDrawList()->AddRect(a, ImVec2(a.x + w, a.y + h), ImGui::GetColorU32(col(theme.border)), 6.0f);
        ImGui::Dummy(ImVec2(w, h));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);
        text_in(theme.text_dim, "No readable cover images in this folder.");
        ImGui::PopTextWrapPos();
        return;
    }
    const unsigned count = (unsigned)g_textures.size();
    if (g_index >= count) g_index = 0;
    const bool arrows = count >= 2;
    const float column = arrows ? ImGui::GetFrameHeight() + 4 : 0.0f;
    const ImVec2 origin = ImGui::GetCursorPos();
    // Both arrow columns come off the width: 400 with columns of 24 leaves a box of 352.
    const ImVec2 box(std::max(1.0f, width - 2 * column), height);
    const GalleryTexture& t = g_textures[g_index];
    ImVec2 size = fit(t, box);
    ImGui::SetCursorPos(ImVec2(origin.x + column + (box.x - size.x) / 2, origin.y + (box.y - size.y) / 2));
    ImGui::PushID("cover");
    // Taken before the button moves the cursor, so the image is painted exactly over the clickable
    // area.
    ImVec2 img_at = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("##enlarge_cover", ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)))) {
        g_popup_open = true;
        // Opened under the "cover" ID, so BeginPopupModal below must run before PopID or the IDs
        // would not match.
        ImGui::OpenPopup("Cover gallery");
    }
    ImGui::GetWindowDrawList()->AddImage((ImTextureID)(intptr_t)t.id, img_at, ImVec2(img_at.x + size.x, img_at.y + size.y));
    tooltip("Click to enlarge");
    if (arrows) {
        ImGui::SetCursorPos(ImVec2(origin.x, origin.y + height / 2 - ImGui::GetFrameHeight() / 2));
        // Adding `count` first keeps the unsigned value from going below zero: index 0 of 3 gives
        // (0 + 2) % 3 = 2.
        if (ImGui::ArrowButton("##cover_previous", ImGuiDir_Left)) g_index = (g_index + count - 1) % count;
        ImGui::SetCursorPos(ImVec2(origin.x + width - ImGui::GetFrameHeight(),
                                   origin.y + height / 2 - ImGui::GetFrameHeight() / 2));
        if (ImGui::ArrowButton("##cover_next", ImGuiDir_Right)) g_index = (g_index + 1) % count;
    }
    // The arrows were placed by absolute position, so the cursor is moved below the image before
    // the layout goes on.
    ImGui::SetCursorPos(ImVec2(origin.x, origin.y + height));
    if (arrows) {
        char counter[32];
        std::snprintf(counter, sizeof counter, "%u / %u", g_index + 1, count);
        text(counter);
    }
    ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowSize(ImVec2(display.x * 0.8f, display.y * 0.85f), ImGuiCond_Appearing);
    if (ImGui::BeginPopupModal("Cover gallery", nullptr, ImGuiWindowFlags_NoSavedSettings)) {
        ImVec2 avail = ImGui::GetContentRegionAvail();
        // Two frame heights are held back so that the Close button fits under the image.
        ImVec2 large = fit(g_textures[g_index], ImVec2(avail.x, avail.y - 2 * ImGui::GetFrameHeight()));
        ImGui::Image((ImTextureID)(intptr_t)g_textures[g_index].id, large);
        if (button("Close")) {
            g_popup_open = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    ImGui::PopID();
}
