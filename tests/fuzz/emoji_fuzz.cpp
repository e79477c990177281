// Input: arbitrary bytes taken as UTF-8 text (the first byte also picks the
// destination size). Checks that decoding, cluster finding and the sprite
// encode/decode stay inside their buffers and that plain text survives an
// encode/decode round trip.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/emoji.h"
#include "launcher/core/emoji_sprites.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Sprites are made from the first font build on; no atlas is needed.
    static bool ready = [] {
        emoji_register_glyphs(nullptr, nullptr, 12.0f);
        return true;
    }();
    (void)ready;
    const char* bytes = reinterpret_cast<const char*>(data);

    for (size_t pos = 0; pos < size;) {
        uint32_t cp = 0;
        const int n = lkt_utf8_decode(bytes + pos, size - pos, &cp);
        if (n < 1 || n > 4 || pos + static_cast<size_t>(n) > size || cp > 0x10FFFF) std::abort();
        if (cp >= 0xD800 && cp <= 0xDFFF) std::abort();
        pos += static_cast<size_t>(n);
    }
    for (size_t pos = 0; pos < size;) {
        size_t start = 0, len = 0;
        if (!emoji_find_cluster(bytes, size, pos, &start, &len)) break;
        if (start < pos || len == 0 || start + len > size) std::abort();
        if (emoji_cluster_length(bytes + start, size - start) > len) std::abort();
        pos = start + len;
    }

    const std::string text(bytes, strnlen(bytes, size));
    const size_t dst_size = size ? data[0] % 64 : 0;
    std::vector<char> small(dst_size + 1, '\x7f');
    const size_t n = emoji_encode_text(text.c_str(), small.data(), dst_size);
    if (dst_size > 0 && (n >= dst_size || small[n] != '\0' || std::strlen(small.data()) != n)) std::abort();
    if (small[dst_size] != '\x7f') std::abort();  // nothing past the given size

    std::vector<char> big(text.size() * 4 + 8), back(text.size() * 4 + 8);
    emoji_encode_text(text.c_str(), big.data(), big.size());
    const size_t m = emoji_decode_text(big.data(), back.data(), back.size());
    if (m >= back.size() || back[m] != '\0') std::abort();
    // Text without sprite characters of its own comes back unchanged.
    bool has_private = false;
    for (size_t pos = 0; pos < text.size();) {
        uint32_t cp = 0;
        pos += static_cast<size_t>(lkt_utf8_decode(text.data() + pos, text.size() - pos, &cp));
        has_private = has_private || (cp >= kEmojiSpriteFirst && cp < kEmojiSpriteFirst + kEmojiSpriteMax);
    }
    if (!has_private && text != back.data()) std::abort();
    return 0;
}
