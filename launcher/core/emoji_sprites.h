// Colour emoji as glyphs of the main font. Each emoji cluster met in text is
// drawn once in colour into a sprite, the sprite becomes a custom glyph of
// the font under a private-use code point (U+E000 + its index: ImGui's
// characters are 16-bit here), and text is rewritten before drawing so each
// cluster is that one character. Text fields using emoji_input_callback keep
// their buffer in this form while the player types; emoji_decode_text turns
// such text back into plain UTF-8.
#pragma once

#include <cstddef>

struct ImFont;
struct ImFontAtlas;
struct ImGuiInputTextCallbackData;

constexpr int kEmojiSpriteFirst = 0xE000;
constexpr int kEmojiSpriteMax = 1024;

// The sprite's code point for the cluster, made (and drawn) on first sight;
// 0 before the first font build, when drawing failed, or with the cache full.
int emoji_sprite_code_point(const char* cluster, size_t length);
int emoji_sprite_count();

// Font build, before the atlas is built: every drawn sprite becomes a glyph
// of `font` at `size` pixels (sprites are drawn again when the size changed).
void emoji_register_glyphs(ImFontAtlas* atlas, ImFont* font, float size);
// Font build, after the atlas is built: copies the sprites' pixels into
// their rectangles of the atlas's RGBA texture and marks their glyphs as
// coloured (drawn untinted). Clears the rebuild request.
void emoji_copy_glyphs(ImFontAtlas* atlas);
// New sprites were drawn since the last build: the fonts want rebuilding.
bool emoji_fonts_need_rebuild();

// Copies text for display, each emoji cluster with a sprite turned into the
// sprite's character. The destination is always terminated (nothing for a
// null destination or size 0); returns the bytes written.
size_t emoji_encode_text(const char* src, char* dst, size_t size);
// The reverse: sprite characters back into their clusters' UTF-8.
size_t emoji_decode_text(const char* src, char* dst, size_t size);

// ImGui text-field callback (with ImGuiInputTextFlags_CallbackEdit) keeping
// the field's buffer encoded as the player types. Always returns 0.
int emoji_input_callback(ImGuiInputTextCallbackData* data);
