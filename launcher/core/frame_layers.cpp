#include "launcher/core/frame_layers.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

struct LayersGl {
    void(APIENTRY* GenTextures)(GLsizei, GLuint*);
    void(APIENTRY* DeleteTextures)(GLsizei, const GLuint*);
    void(APIENTRY* BindTexture)(GLenum, GLuint);
    void(APIENTRY* TexParameteri)(GLenum, GLenum, GLint);
    void(APIENTRY* PixelStorei)(GLenum, GLint);
    void(APIENTRY* TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    void(APIENTRY* GetIntegerv)(GLenum, GLint*);
    void(APIENTRY* Disable)(GLenum);
};

template <typename T>
bool gl_proc(T* out, const char* name) {
    *out = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
    return *out != nullptr;
}

bool load_gl(LayersGl* g) {
    return gl_proc(&g->GenTextures, "glGenTextures") && gl_proc(&g->DeleteTextures, "glDeleteTextures") &&
           gl_proc(&g->BindTexture, "glBindTexture") && gl_proc(&g->TexParameteri, "glTexParameteri") &&
           gl_proc(&g->PixelStorei, "glPixelStorei") && gl_proc(&g->TexImage2D, "glTexImage2D") &&
           gl_proc(&g->GetIntegerv, "glGetIntegerv") && gl_proc(&g->Disable, "glDisable");
}

// What a strip was made for; a new one is made when any of it changes
// (window size, UI scale, theme colours).
struct StripKey {
    int mode = -1;
    float pos_y = 0, height = 0, scale = 0, mid_y = 0, band_h = 0, step = 0;
    ImU32 a = 0, b = 0, c = 0;
    bool operator==(const StripKey&) const = default;
};

// One pixel column, one texel per framebuffer row of the layer.
struct Strip {
    GLuint texture = 0;
    int rows = 0;
    StripKey key;
};

struct Layers {
    LayersGl gl{};
    bool loaded = false;
    SDL_GLContext context = nullptr;
    Strip background, scanlines;
    bool enabled = true;
};

Layers g;

struct Rgba {
    float r, g, b, a;
};

Rgba rgba(ImU32 c) {
    const ImVec4 v = ImGui::ColorConvertU32ToFloat4(c);
    return {v.x, v.y, v.z, v.w};
}

uint8_t unorm(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

// Rows of the background at their pixel centres: the two gradient halves
// as ImGui interpolates vertex colours, written to 8 bits, then the band
// blended over them as the framebuffer would.
void fill_background(const StripKey& k, std::vector<uint8_t>* out) {
    const int rows = static_cast<int>(out->size() / 4);
    const Rgba bg = rgba(k.a), glow = rgba(k.b), band = rgba(k.c);
    for (int r = 0; r < rows; ++r) {
        const float y = k.pos_y + (r + 0.5f) / k.scale;
        float t;
        Rgba from, to;
        if (y < k.mid_y) {
            t = (y - k.pos_y) / (k.mid_y - k.pos_y);
            from = bg;
            to = glow;
        } else {
            const float bottom = k.pos_y + k.height;
            t = bottom > k.mid_y ? (y - k.mid_y) / (bottom - k.mid_y) : 0.0f;
            from = glow;
            to = bg;
        }
        t = std::clamp(t, 0.0f, 1.0f);
        float c[3] = {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t};
        const float a = band.a * std::clamp(1.0f - (y - k.pos_y) / k.band_h, 0.0f, 1.0f);
        const float b[3] = {band.r, band.g, band.b};
        uint8_t* px = &(*out)[static_cast<size_t>(r) * 4];
        for (int i = 0; i < 3; ++i) {
            const float stored = unorm(c[i]) / 255.0f;
            px[i] = unorm(b[i] * a + stored * (1.0f - a));
        }
        px[3] = 255;
    }
}

// Rows of the scan-line overlay. ImGui draws a one-unit anti-aliased line
// as a quad three units tall sampling its line texture (clear, solid,
// clear) with linear filtering: the weight is 1 across the line's own unit
// at pixel centres and falls to 0 half a unit outside it.
void fill_scanlines(const StripKey& k, std::vector<uint8_t>* out) {
    const int rows = static_cast<int>(out->size() / 4);
    const Rgba line = rgba(k.a);
    int lines = 0;  // as ImGui's loop: a line at every step that starts inside
    for (float y = 0; y < k.height; y += k.step) ++lines;
    for (int r = 0; r < rows; ++r) {
        const float o = (r + 0.5f) / k.scale;
        float w = 0;
        const int nearest = static_cast<int>(std::floor((o + 0.5f) / k.step));
        for (int i = nearest - 1; i <= nearest + 1; ++i) {
            if (i < 0 || i >= lines) continue;
            const float d = o - i * k.step;
            w = std::max(w, std::clamp(std::min(d + 0.5f, 1.5f - d), 0.0f, 1.0f));
        }
        uint8_t* px = &(*out)[static_cast<size_t>(r) * 4];
        px[0] = unorm(line.r);
        px[1] = unorm(line.g);
        px[2] = unorm(line.b);
        px[3] = unorm(line.a * w);
    }
}

// The strip for `key`, made again when the key changed; 0 when no texture
// can be made.
GLuint strip_for(Strip* s, const StripKey& key) {
    if (s->texture && s->key == key) return s->texture;
    const float rows_f = std::ceil(key.height * key.scale);
    GLint max_side = 0;
    g.gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    if (!(rows_f >= 1) || rows_f > static_cast<float>(max_side > 0 ? max_side : 16384)) return 0;
    const int rows = static_cast<int>(rows_f);
    std::vector<uint8_t> pixels(static_cast<size_t>(rows) * 4);
    if (key.mode == 0) fill_background(key, &pixels);
    else fill_scanlines(key, &pixels);
    if (!s->texture) g.gl.GenTextures(1, &s->texture);
    if (!s->texture) return 0;
    GLint bound = 0;
    g.gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    g.gl.BindTexture(GL_TEXTURE_2D, s->texture);
    // Nearest: one texel per row, stretched across the width.
    g.gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    g.gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    g.gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    g.gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    g.gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    g.gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, rows, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    g.gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
    s->rows = rows;
    s->key = key;
    return s->texture;
}

void add_strip(ImDrawList* list, Strip* s, const StripKey& key, ImVec2 pos, ImVec2 size) {
    const GLuint texture = strip_for(s, key);
    if (!texture) return;
    // Rows past the layer's own height (a fractional framebuffer size) are
    // left out of the texture coordinates.
    const float v1 = key.height * key.scale / static_cast<float>(s->rows);
    list->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)), pos,
                   ImVec2(pos.x + size.x, pos.y + size.y), ImVec2(0, 0), ImVec2(1, v1));
}

void blend_off(const ImDrawList*, const ImDrawCmd*) { g.gl.Disable(GL_BLEND); }

float framebuffer_scale() {
    const float s = ImGui::GetIO().DisplayFramebufferScale.y;
    return s > 0 ? s : 1.0f;
}

void free_strip(Strip* s) {
    if (s->texture) g.gl.DeleteTextures(1, &s->texture);
    *s = Strip{};
}

}  // namespace

bool frame_layers_init() {
    frame_layers_release();
    SDL_GLContext context = SDL_GL_GetCurrentContext();
    if (!context) return false;
    if (!g.loaded && !load_gl(&g.gl)) {
        std::fprintf(stderr, "[lkt] background layers: GL entry points missing\n");
        return false;
    }
    g.loaded = true;
    g.context = context;
    return true;
}

void frame_layers_release() {
    // Textures of a context that is no longer current (or gone) are left to
    // it; deleting them here would hit another context's names.
    if (g.context && g.context == SDL_GL_GetCurrentContext()) {
        free_strip(&g.background);
        free_strip(&g.scanlines);
    }
    g.background = Strip{};
    g.scanlines = Strip{};
    g.context = nullptr;
}

bool frame_layers_ready() { return g.enabled && g.context != nullptr && g.context == SDL_GL_GetCurrentContext(); }

void frame_layers_set_enabled(bool enabled) { g.enabled = enabled; }

bool frame_layers_add_background(ImDrawList* list, ImVec2 pos, ImVec2 size, float mid_y, ImU32 bg, ImU32 glow,
                                 ImU32 band, float band_h) {
    if (!list || !frame_layers_ready() || !(size.x > 0) || !(size.y > 0) || !(band_h > 0)) return false;
    StripKey key;
    key.mode = 0;
    key.pos_y = pos.y;
    key.height = size.y;
    key.scale = framebuffer_scale();
    key.mid_y = mid_y;
    key.band_h = band_h;
    key.a = bg;
    key.b = glow;
    key.c = band;
    if (!strip_for(&g.background, key)) return false;
    // Every texel is opaque: written without blending it is the same
    // picture for less work. ImGui's own state comes back after it.
    list->AddCallback(blend_off, nullptr);
    add_strip(list, &g.background, key, pos, size);
    list->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
    return true;
}

bool frame_layers_add_scanlines(ImDrawList* list, ImVec2 pos, ImVec2 size, float step, ImU32 colour) {
    if (!list || !frame_layers_ready() || !(size.x > 0) || !(size.y > 0) || !(step > 0)) return false;
    StripKey key;
    key.mode = 1;
    key.pos_y = pos.y;
    key.height = size.y;
    key.scale = framebuffer_scale();
    key.step = step;
    key.a = colour;
    if (!strip_for(&g.scanlines, key)) return false;
    // ImGui places a line's ends half a unit right of the points given (on
    // pixel centres at scale 1), so at larger scales the first column stays
    // clear and the lines run on past the right edge.
    add_strip(list, &g.scanlines, key, ImVec2(pos.x + 0.5f, pos.y), size);
    return true;
}
