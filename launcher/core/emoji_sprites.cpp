#include "launcher/core/emoji_sprites.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/core/emoji.h"
#include "launcher/core/helpers.h"

namespace {

// New sprites are drawn while the pixels held stay within this budget.
constexpr size_t kSpriteBytesBudget = 8 * 1024 * 1024;

struct Sprite {
    std::string text;
    int code_point = 0;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    bool ready = false;
    int rect = -1;
};

struct SpriteCache {
    std::vector<Sprite> sprites;
    std::unordered_map<std::string, int> index;
    int pixel_size = 0;
    size_t bytes = 0;
    ImFont* font = nullptr;
    bool rebuild = false;
};

SpriteCache& cache() {
    static SpriteCache c;
    return c;
}

bool draw_sprite(Sprite& s, int pixel_size) {
    EmojiImage img;
    if (!emoji_rasterize(s.text.data(), s.text.size(), pixel_size, &img)) return false;
    s.width = img.width;
    s.height = img.height;
    s.pixels = std::move(img.pixels);
    s.ready = true;
    return true;
}

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Bytes of `text` (at most n) that fit into `room` without splitting a
// character.
size_t fit_whole(const char* text, size_t n, size_t room) {
    if (n <= room) return n;
    size_t k = room;
    while (k > 0 && continuation(text[k])) --k;
    return k;
}

}  // namespace

int emoji_sprite_code_point(const char* cluster, size_t length) {
    SpriteCache& c = cache();
    if (c.pixel_size < 1 || !cluster || length == 0) return 0;
    const std::string key(cluster, length);
    auto it = c.index.find(key);
    if (it != c.index.end()) {
        const Sprite& s = c.sprites[static_cast<size_t>(it->second)];
        return s.ready ? s.code_point : 0;
    }
    if (c.sprites.size() >= static_cast<size_t>(kEmojiSpriteMax) || c.bytes >= kSpriteBytesBudget) return 0;
    Sprite s;
    s.text = key;
    s.code_point = kEmojiSpriteFirst + static_cast<int>(c.sprites.size());
    // A cluster that cannot be drawn keeps its entry and is not tried again
    // until the size changes.
    if (draw_sprite(s, c.pixel_size)) {
        c.bytes += s.pixels.size();
        c.rebuild = true;
    }
    const int cp = s.ready ? s.code_point : 0;
    c.index.emplace(key, static_cast<int>(c.sprites.size()));
    c.sprites.push_back(std::move(s));
    return cp;
}

int emoji_sprite_count() { return static_cast<int>(cache().sprites.size()); }

void emoji_register_glyphs(ImFontAtlas* atlas, ImFont* font, float size) {
    SpriteCache& c = cache();
    c.font = font;
    const int p = static_cast<int>(size + 0.5f);
    if (p != c.pixel_size) {
        c.pixel_size = p;
        c.bytes = 0;
        for (Sprite& s : c.sprites) {
            s.ready = false;
            s.pixels.clear();
            s.pixels.shrink_to_fit();
            s.width = s.height = 0;
            if (p >= 1 && c.bytes < kSpriteBytesBudget && draw_sprite(s, p)) c.bytes += s.pixels.size();
        }
    }
    for (Sprite& s : c.sprites) {
        s.rect = -1;
        if (!font || !atlas || !s.ready) continue;
        s.rect = atlas->AddCustomRectFontGlyph(font, static_cast<ImWchar>(s.code_point), s.width, s.height,
                                               static_cast<float>(s.width + 1),
                                               ImVec2(0, (size - static_cast<float>(s.height)) / 2));
    }
}

void emoji_copy_glyphs(ImFontAtlas* atlas) {
    SpriteCache& c = cache();
    c.rebuild = false;
    if (!atlas) return;
    bool any = false;
    for (const Sprite& s : c.sprites) any = any || (s.ready && s.rect >= 0 && atlas->GetCustomRectByIndex(s.rect)->IsPacked());
    if (!any) return;
    unsigned char* tex = nullptr;
    int tw = 0, th = 0;
    atlas->GetTexDataAsRGBA32(&tex, &tw, &th);
    if (!tex) return;
    for (const Sprite& s : c.sprites) {
        if (!s.ready || s.rect < 0) continue;
        const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(s.rect);
        if (!r->IsPacked()) continue;
        const int rows = std::min<int>(s.height, r->Height), cols = std::min<int>(s.width, r->Width);
        for (int y = 0; y < rows; ++y) {
            if (r->Y + y >= th || r->X + cols > tw) break;
            std::memcpy(tex + (static_cast<size_t>(r->Y + y) * tw + r->X) * 4,
                        s.pixels.data() + static_cast<size_t>(y) * s.width * 4, static_cast<size_t>(cols) * 4);
        }
        // Colour glyphs keep their own colours whatever the text colour.
        if (c.font)
            if (ImFontGlyph* g = const_cast<ImFontGlyph*>(c.font->FindGlyphNoFallback(static_cast<ImWchar>(s.code_point))))
                g->Colored = 1;
    }
}

bool emoji_fonts_need_rebuild() { return cache().rebuild; }

size_t emoji_encode_text(const char* src, char* dst, size_t size) {
    if (!dst || size == 0) return 0;
    dst[0] = '\0';
    if (!src) return 0;
    const size_t len = std::strlen(src);
    const size_t room = size - 1;
    size_t out = 0, pos = 0;
    while (pos < len) {
        size_t start = len, clen = 0;
        const bool found = emoji_find_cluster(src, len, pos, &start, &clen);
        if (!found) start = len;
        const size_t plain = start - pos;
        const size_t fit = fit_whole(src + pos, plain, room - out);
        std::memcpy(dst + out, src + pos, fit);
        out += fit;
        if (fit < plain || !found) break;
        const int cp = emoji_sprite_code_point(src + start, clen);
        if (cp != 0) {
            char enc[4];
            const int n = lkt_utf8_encode(static_cast<unsigned>(cp), enc);
            if (out + static_cast<size_t>(n) > room) break;
            std::memcpy(dst + out, enc, static_cast<size_t>(n));
            out += static_cast<size_t>(n);
        } else {
            const size_t cfit = fit_whole(src + start, clen, room - out);
            std::memcpy(dst + out, src + start, cfit);
            out += cfit;
            if (cfit < clen) break;
        }
        pos = start + clen;
    }
    dst[out] = '\0';
    return out;
}

size_t emoji_decode_text(const char* src, char* dst, size_t size) {
    if (!dst || size == 0) return 0;
    dst[0] = '\0';
    if (!src) return 0;
    const SpriteCache& c = cache();
    const size_t len = std::strlen(src);
    const size_t room = size - 1;
    size_t out = 0, pos = 0;
    while (pos < len) {
        uint32_t cp = 0;
        const size_t n = static_cast<size_t>(lkt_utf8_decode(src + pos, len - pos, &cp));
        const char* piece = src + pos;
        size_t piece_len = n;
        if (n > 1 && cp >= static_cast<uint32_t>(kEmojiSpriteFirst) &&
            cp < static_cast<uint32_t>(kEmojiSpriteFirst) + c.sprites.size()) {
            const std::string& text = c.sprites[cp - kEmojiSpriteFirst].text;
            piece = text.data();
            piece_len = text.size();
        }
        if (out + piece_len > room) break;
        std::memcpy(dst + out, piece, piece_len);
        out += piece_len;
        pos += n;
    }
    dst[out] = '\0';
    return out;
}

int emoji_input_callback(ImGuiInputTextCallbackData* data) {
    if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit || !data->Buf || data->BufSize <= 0) return 0;
    // Scratch as large as the field's own buffer, so no text is cut here.
    const size_t size = static_cast<size_t>(data->BufSize);
    std::vector<char> plain(size), encoded(size);
    emoji_decode_text(data->Buf, plain.data(), size);
    const size_t enc_len = emoji_encode_text(plain.data(), encoded.data(), size);
    if (std::strcmp(encoded.data(), data->Buf) == 0 || enc_len >= size) return 0;

    const int text_len = data->BufTextLen;
    const int head = std::clamp(std::min(data->CursorPos, text_len), 0, data->BufSize - 1);
    std::vector<char> head_src(static_cast<size_t>(head) + 1), head_plain(size), head_enc(size);
    std::memcpy(head_src.data(), data->Buf, static_cast<size_t>(head));
    head_src[static_cast<size_t>(head)] = '\0';
    emoji_decode_text(head_src.data(), head_plain.data(), size);
    const int cursor = static_cast<int>(emoji_encode_text(head_plain.data(), head_enc.data(), size));

    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, encoded.data());
    data->CursorPos = data->SelectionStart = data->SelectionEnd = std::min(cursor, data->BufTextLen);
    return 0;
}
