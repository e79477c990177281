// OpenGL textures of the launcher's pictures (box art, pad pictures, marks,
// covers), made from image files on the window's GL context.
#pragma once

#include <cstdint>

struct LauncherTexture {
    uint32_t id;  // GL texture name, 0 = none
    int32_t width;
    int32_t height;
};

// Usable: a texture name and both sides above 0.
bool lkt_texture_usable(const LauncherTexture& texture);

// Decodes the file as RGBA (the header is checked first: sides above 0, at
// most 16,777,216 pixels, no side above the GL limit) and uploads it with
// linear filtering and clamped edges. An unusable file, or no current GL
// context, gives an empty texture.
LauncherTexture lkt_texture_load(const char* path);
// The same with a colour key: pixels whose red, green and blue each lie
// within `tolerance` of the first pixel's become transparent (a negative
// tolerance counts as 0).
LauncherTexture lkt_texture_load_keyed(const char* path, int tolerance);
// Deletes the GL texture and empties the record; nothing for null or an
// empty record.
void lkt_texture_free(LauncherTexture* texture);
