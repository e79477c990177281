#include "launcher/core/texture.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <vector>

#include "launcher/core/platform.h"

namespace {

// The few GL 1.1 entry points a texture needs, taken from the current
// context through SDL so the launcher links no GL library of its own.
struct TextureGl {
    void(APIENTRY* GenTextures)(GLsizei, GLuint*);
    void(APIENTRY* DeleteTextures)(GLsizei, const GLuint*);
    void(APIENTRY* BindTexture)(GLenum, GLuint);
    void(APIENTRY* TexParameteri)(GLenum, GLenum, GLint);
    void(APIENTRY* PixelStorei)(GLenum, GLint);
    void(APIENTRY* TexImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    void(APIENTRY* GetIntegerv)(GLenum, GLint*);
};

template <typename T>
bool gl_proc(T* out, const char* name) {
    *out = reinterpret_cast<T>(SDL_GL_GetProcAddress(name));
    return *out != nullptr;
}

// Null when no GL context is current on this thread.
const TextureGl* texture_gl() {
    if (!SDL_WasInit(SDL_INIT_VIDEO) || SDL_GL_GetCurrentContext() == nullptr) return nullptr;
    static TextureGl gl;
    static bool ready = false;
    if (!ready) {
        ready = gl_proc(&gl.GenTextures, "glGenTextures") && gl_proc(&gl.DeleteTextures, "glDeleteTextures") &&
                gl_proc(&gl.BindTexture, "glBindTexture") && gl_proc(&gl.TexParameteri, "glTexParameteri") &&
                gl_proc(&gl.PixelStorei, "glPixelStorei") && gl_proc(&gl.TexImage2D, "glTexImage2D") &&
                gl_proc(&gl.GetIntegerv, "glGetIntegerv");
        if (!ready) return nullptr;
    }
    return &gl;
}

LauncherTexture texture_load_file(const char* path, int tolerance) {
    LauncherTexture t{0, 0, 0};
    const TextureGl* gl = texture_gl();
    if (!gl || !path || !*path) return t;
    GLint max_side = 0;
    gl->GetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    int w = 0, h = 0;
    std::vector<uint8_t> pixels = lkt_image_decode(path, tolerance, max_side > 0 ? max_side : 0, &w, &h);
    if (pixels.empty()) return t;
    GLuint id = 0;
    gl->GenTextures(1, &id);
    if (id == 0) return t;
    gl->BindTexture(GL_TEXTURE_2D, id);
    gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl->PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl->TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    t.id = id;
    t.width = w;
    t.height = h;
    return t;
}

}  // namespace

bool lkt_texture_usable(const LauncherTexture& texture) {
    return texture.id != 0 && texture.width > 0 && texture.height > 0;
}

LauncherTexture lkt_texture_load(const char* path) { return texture_load_file(path, -1); }

LauncherTexture lkt_texture_load_keyed(const char* path, int tolerance) {
    return texture_load_file(path, tolerance < 0 ? 0 : tolerance);
}

void lkt_texture_free(LauncherTexture* texture) {
    if (!texture) return;
    if (texture->id != 0) {
        if (const TextureGl* gl = texture_gl()) {
            GLuint id = texture->id;
            gl->DeleteTextures(1, &id);
        }
    }
    *texture = LauncherTexture{0, 0, 0};
}
