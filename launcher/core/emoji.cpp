#include "launcher/core/emoji.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/platform.h"
#include "launcher/core/theme.h"

namespace {

struct EmojiRange {
    uint32_t first;
    uint32_t last;
};

#include "emoji_tables.inc"

constexpr uint32_t kZwj = 0x200D;
constexpr uint32_t kVs16 = 0xFE0F;
constexpr uint32_t kKeycap = 0x20E3;
constexpr uint32_t kTagFirst = 0xE0020;
constexpr uint32_t kTagLast = 0xE007E;
constexpr uint32_t kTagEnd = 0xE007F;

// The generated tables follow the data file's order; lookups want them
// sorted.
struct RangeSet {
    std::vector<EmojiRange> ranges;
    template <size_t N>
    explicit RangeSet(const EmojiRange (&table)[N]) : ranges(table, table + N) {
        std::sort(ranges.begin(), ranges.end(),
                  [](const EmojiRange& a, const EmojiRange& b) { return a.first < b.first; });
    }
    bool has(uint32_t cp) const {
        auto it = std::upper_bound(ranges.begin(), ranges.end(), cp,
                                   [](uint32_t v, const EmojiRange& r) { return v < r.first; });
        return it != ranges.begin() && cp <= (it - 1)->last;
    }
};

const RangeSet& presentation_set() {
    static const RangeSet set(kEmojiPresentation);
    return set;
}
const RangeSet& pictographic_set() {
    static const RangeSet set(kExtendedPictographic);
    return set;
}
const RangeSet& modifier_base_set() {
    static const RangeSet set(kEmojiModifierBase);
    return set;
}

bool is_regional(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool is_modifier(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }
bool is_keycap_base(uint32_t cp) { return cp == '#' || cp == '*' || (cp >= '0' && cp <= '9'); }

// The code point at byte `pos` (0 bytes at the end).
int peek(const char* text, size_t length, size_t pos, uint32_t* cp) {
    if (pos >= length) {
        *cp = 0;
        return 0;
    }
    return lkt_utf8_decode(text + pos, length - pos, cp);
}

// --- flag sheet --------------------------------------------------------------

struct FlagSheet {
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    int cell_w = 0;
    int cell_h = 0;
    bool present[26][26] = {};
};
FlagSheet g_sheet;

// Premultiplied float RGBA, for filtering without dark fringes.
using Premul = std::vector<float>;

// Area-weighted downscale (or upscale) of premultiplied pixels.
Premul box_scale(const Premul& src, int sw, int sh, int dw, int dh) {
    Premul out(static_cast<size_t>(dw) * dh * 4, 0.0f);
    const double fx = static_cast<double>(sw) / dw, fy = static_cast<double>(sh) / dh;
    for (int y = 0; y < dh; ++y) {
        const double y0 = y * fy, y1 = (y + 1) * fy;
        for (int x = 0; x < dw; ++x) {
            const double x0 = x * fx, x1 = (x + 1) * fx;
            double acc[4] = {0, 0, 0, 0}, area = 0;
            for (int sy = static_cast<int>(y0); sy < sh && sy < y1; ++sy) {
                const double wy = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
                if (wy <= 0) continue;
                for (int sx = static_cast<int>(x0); sx < sw && sx < x1; ++sx) {
                    const double wx = std::min<double>(sx + 1, x1) - std::max<double>(sx, x0);
                    if (wx <= 0) continue;
                    const float* p = &src[(static_cast<size_t>(sy) * sw + sx) * 4];
                    for (int k = 0; k < 4; ++k) acc[k] += p[k] * wx * wy;
                    area += wx * wy;
                }
            }
            float* o = &out[(static_cast<size_t>(y) * dw + x) * 4];
            for (int k = 0; k < 4; ++k) o[k] = area > 0 ? static_cast<float>(acc[k] / area) : 0.0f;
        }
    }
    return out;
}

void to_straight(const Premul& src, int w, int h, EmojiImage* out) {
    out->width = w;
    out->height = h;
    out->pixels.assign(static_cast<size_t>(w) * h * 4, 0);
    for (size_t i = 0; i < out->pixels.size(); i += 4) {
        const float a = src[i + 3];
        if (a <= 0.0f) continue;
        for (int k = 0; k < 3; ++k)
            out->pixels[i + k] = static_cast<uint8_t>(std::clamp(src[i + k] / a * 255.0f + 0.5f, 0.0f, 255.0f));
        out->pixels[i + 3] = static_cast<uint8_t>(std::clamp(a * 255.0f + 0.5f, 0.0f, 255.0f));
    }
}

bool sheet_flag(int row, int col, int height, EmojiImage* out) {
    const int cw = g_sheet.cell_w, ch = g_sheet.cell_h;
    Premul cell(static_cast<size_t>(cw) * ch * 4);
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            const uint8_t* p =
                &g_sheet.pixels[((static_cast<size_t>(row) * ch + y) * g_sheet.width + static_cast<size_t>(col) * cw + x) *
                                4];
            float* q = &cell[(static_cast<size_t>(y) * cw + x) * 4];
            const float a = p[3] / 255.0f;
            for (int k = 0; k < 3; ++k) q[k] = p[k] / 255.0f * a;
            q[3] = a;
        }
    const int w = std::max(1, static_cast<int>(std::lround(static_cast<double>(height) * cw / ch)));
    to_straight(box_scale(cell, cw, ch, w, height), w, height, out);
    return true;
}

// --- colour font -----------------------------------------------------------

struct FontBackend {
    bool opened = false;
    bool probed = false;
    bool available = false;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_font_t* hb = nullptr;
};
FontBackend g_font;

bool readable_file(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool font_open() {
    if (g_font.opened) return g_font.face != nullptr;
    g_font.opened = true;
    const std::string paths[] = {lkt_asset_path("assets/fonts/NotoColorEmoji.ttf"),
                                 "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"};
    if (FT_Init_FreeType(&g_font.library) != 0) return false;
    for (const std::string& p : paths) {
        if (!readable_file(p)) continue;
        FT_Face face = nullptr;
        if (FT_New_Face(g_font.library, p.c_str(), 0, &face) != 0) continue;
        bool sized = false;
        if (face->num_fixed_sizes > 0) {
            // Bitmap strikes: the largest one filters down best.
            int best = 0;
            for (int i = 1; i < face->num_fixed_sizes; ++i)
                if (face->available_sizes[i].y_ppem > face->available_sizes[best].y_ppem) best = i;
            sized = FT_Select_Size(face, best) == 0;
        } else if (FT_IS_SCALABLE(face)) {
            sized = FT_Set_Pixel_Sizes(face, 0, 128) == 0;
        }
        if (!sized || !FT_HAS_COLOR(face)) {
            FT_Done_Face(face);
            continue;
        }
        g_font.face = face;
        g_font.hb = hb_ft_font_create_referenced(face);
        return true;
    }
    return false;
}

struct Piece {
    int x, y, w, h;
    std::vector<uint8_t> bgra;  // premultiplied, as FreeType gives colour bitmaps
};

bool font_rasterize(const char* text, size_t length, int height, EmojiImage* out) {
    if (!font_open()) return false;
    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, text, static_cast<int>(length), 0, static_cast<int>(length));
    hb_buffer_guess_segment_properties(buf);
    hb_shape(g_font.hb, buf, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
    std::vector<Piece> pieces;
    long pen = 0;
    bool ok = count > 0;
    for (unsigned i = 0; ok && i < count; ++i) {
        if (info[i].codepoint == 0) {  // the font has no glyph for part of it
            ok = false;
            break;
        }
        if (FT_Load_Glyph(g_font.face, info[i].codepoint, FT_LOAD_COLOR | FT_LOAD_RENDER) != 0) {
            ok = false;
            break;
        }
        const FT_GlyphSlot slot = g_font.face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        if (bm.width > 0 && bm.rows > 0 &&
            (bm.pixel_mode == FT_PIXEL_MODE_BGRA || bm.pixel_mode == FT_PIXEL_MODE_GRAY)) {
            Piece p;
            p.x = static_cast<int>((pen + pos[i].x_offset) / 64) + slot->bitmap_left;
            p.y = -static_cast<int>(pos[i].y_offset / 64) - slot->bitmap_top;
            p.w = static_cast<int>(bm.width);
            p.h = static_cast<int>(bm.rows);
            p.bgra.resize(static_cast<size_t>(p.w) * p.h * 4);
            for (int y = 0; y < p.h; ++y) {
                const unsigned char* row = bm.buffer + static_cast<long>(y) * bm.pitch;
                for (int x = 0; x < p.w; ++x) {
                    uint8_t* q = &p.bgra[(static_cast<size_t>(y) * p.w + x) * 4];
                    if (bm.pixel_mode == FT_PIXEL_MODE_BGRA) {
                        std::memcpy(q, row + x * 4, 4);
                    } else {
                        q[0] = q[1] = q[2] = q[3] = row[x];
                    }
                }
            }
            pieces.push_back(std::move(p));
        }
        pen += pos[i].x_advance;
    }
    hb_buffer_destroy(buf);
    if (!ok || pieces.empty()) return false;

    int x0 = pieces[0].x, y0 = pieces[0].y, x1 = x0 + pieces[0].w, y1 = y0 + pieces[0].h;
    for (const Piece& p : pieces) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x + p.w);
        y1 = std::max(y1, p.y + p.h);
    }
    const int cw = x1 - x0, ch = y1 - y0;
    if (cw <= 0 || ch <= 0 || static_cast<long long>(cw) * ch > 4096LL * 4096) return false;
    Premul canvas(static_cast<size_t>(cw) * ch * 4, 0.0f);
    for (const Piece& p : pieces)
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                const uint8_t* s = &p.bgra[(static_cast<size_t>(y) * p.w + x) * 4];
                float* d = &canvas[(static_cast<size_t>(p.y - y0 + y) * cw + (p.x - x0 + x)) * 4];
                const float a = s[3] / 255.0f;
                const float src[4] = {s[2] / 255.0f, s[1] / 255.0f, s[0] / 255.0f, a};
                for (int k = 0; k < 4; ++k) d[k] = src[k] + d[k] * (1.0f - a);
            }
    const int w = std::max(1, static_cast<int>(std::lround(static_cast<double>(cw) * height / ch)));
    to_straight(box_scale(canvas, cw, ch, w, height), w, height, out);
    return true;
}

}  // namespace

int lkt_utf8_decode(const char* bytes, size_t length, uint32_t* code_point) {
    uint32_t dummy;
    uint32_t* cp = code_point ? code_point : &dummy;
    if (!bytes || length == 0) {
        *cp = 0;
        return 0;
    }
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char c = b[0];
    int n;
    uint32_t v, min;
    if (c < 0x80) {
        *cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        n = 2, v = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, v = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, v = c & 0x07, min = 0x10000;
    } else {
        *cp = 0xFFFD;
        return 1;
    }
    if (length < static_cast<size_t>(n)) {
        *cp = 0xFFFD;
        return 1;
    }
    for (int i = 1; i < n; ++i) {
        if ((b[i] & 0xC0) != 0x80) {
            *cp = 0xFFFD;
            return 1;
        }
        v = (v << 6) | (b[i] & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
        *cp = 0xFFFD;
        return 1;
    }
    *cp = v;
    return n;
}

size_t emoji_cluster_length(const char* text, size_t length) {
    if (!text || length == 0) return 0;
    uint32_t cp, next;
    const int n0 = peek(text, length, 0, &cp);
    size_t pos = static_cast<size_t>(n0);
    int n;

    if (is_keycap_base(cp)) {
        n = peek(text, length, pos, &next);
        if (n > 0 && next == kVs16) {
            pos += n;
            n = peek(text, length, pos, &next);
        }
        return n > 0 && next == kKeycap ? pos + n : 0;
    }
    if (is_regional(cp)) {
        n = peek(text, length, pos, &next);
        return n > 0 && is_regional(next) ? pos + n : pos;
    }
    const bool presentation = presentation_set().has(cp) || is_modifier(cp);
    if (presentation) {
        n = peek(text, length, pos, &next);
        if (n > 0 && next == kVs16) {
            pos += n;
            n = peek(text, length, pos, &next);
        }
        if (n > 0 && is_modifier(next) && !is_modifier(cp)) {
            pos += n;
            n = peek(text, length, pos, &next);
        }
        // Tags count only with their terminator.
        size_t tags = pos;
        while (n > 0 && next >= kTagFirst && next <= kTagLast) {
            tags += n;
            n = peek(text, length, tags, &next);
        }
        if (tags > pos && n > 0 && next == kTagEnd) pos = tags + n;
        return pos;
    }
    if (pictographic_set().has(cp)) {
        n = peek(text, length, pos, &next);
        if (n > 0 && next == kVs16) {
            pos += n;
            n = peek(text, length, pos, &next);
            if (n > 0 && is_modifier(next)) pos += n;
            return pos;
        }
        // A text-default base with a skin tone is shown as emoji too.
        if (n > 0 && is_modifier(next) && modifier_base_set().has(cp)) return pos + n;
    }
    return 0;
}

bool emoji_find_cluster(const char* text, size_t length, size_t start, size_t* out_start, size_t* out_length) {
    if (!text) return false;
    size_t pos = start;
    while (pos < length) {
        size_t len = emoji_cluster_length(text + pos, length - pos);
        if (len == 0) {
            uint32_t cp;
            pos += static_cast<size_t>(std::max(1, lkt_utf8_decode(text + pos, length - pos, &cp)));
            continue;
        }
        for (;;) {
            uint32_t cp;
            const int n = peek(text, length, pos + len, &cp);
            if (n == 0 || cp != kZwj) break;
            const size_t more = emoji_cluster_length(text + pos + len + n, length - pos - len - n);
            if (more == 0) break;
            len += n + more;
        }
        if (out_start) *out_start = pos;
        if (out_length) *out_length = len;
        return true;
    }
    return false;
}

bool emoji_rasterize(const char* text, size_t length, int pixel_height, EmojiImage* out) {
    if (!text || length == 0 || pixel_height < 1 || !out) return false;
    if (pixel_height > 1024) return false;
    emoji_image_free(out);
    if (length == 8) {
        uint32_t a, b;
        if (lkt_utf8_decode(text, 4, &a) == 4 && lkt_utf8_decode(text + 4, 4, &b) == 4 && is_regional(a) &&
            is_regional(b) && emoji_flag_sheet_loaded()) {
            const int row = static_cast<int>(a - 0x1F1E6), col = static_cast<int>(b - 0x1F1E6);
            if (g_sheet.present[row][col]) return sheet_flag(row, col, pixel_height, out);
        }
    }
    if (!emoji_backend_available()) return false;
    return font_rasterize(text, length, pixel_height, out);
}

void emoji_image_free(EmojiImage* image) {
    if (!image) return;
    image->width = 0;
    image->height = 0;
    image->pixels.clear();
    image->pixels.shrink_to_fit();
}

bool emoji_backend_available() {
    if (!g_font.probed) {
        g_font.probed = true;
        EmojiImage probe;
        g_font.available = font_rasterize("\xF0\x9F\x98\x80", 4, 16, &probe);  // 😀
    }
    return g_font.available;
}

const char* emoji_backend_name() { return emoji_backend_available() ? "freetype" : "none"; }

bool emoji_flag_sheet_load(const char* path) {
    g_sheet = FlagSheet();
    int w = 0, h = 0;
    std::vector<uint8_t> px = lkt_image_decode(path, -1, 0, &w, &h);
    if (px.empty() || w < 26 || h < 26 || w % 26 != 0 || h % 26 != 0) return false;
    g_sheet.pixels = std::move(px);
    g_sheet.width = w;
    g_sheet.height = h;
    g_sheet.cell_w = w / 26;
    g_sheet.cell_h = h / 26;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (g_sheet.pixels[(static_cast<size_t>(y) * w + x) * 4 + 3] > 0)
                g_sheet.present[y / g_sheet.cell_h][x / g_sheet.cell_w] = true;
    return true;
}

bool emoji_flag_sheet_loaded() { return !g_sheet.pixels.empty(); }

bool emoji_flag_in_sheet(char first, char second) {
    if (!emoji_flag_sheet_loaded()) return false;
    const int a = std::toupper(static_cast<unsigned char>(first)) - 'A';
    const int b = std::toupper(static_cast<unsigned char>(second)) - 'A';
    if (a < 0 || a >= 26 || b < 0 || b >= 26) return false;
    return g_sheet.present[a][b];
}
