#include "console/ppu_render.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/ppu.h"
#include "console/ppu_journal.h"
#include "console/ppu_planes.h"
#include "console/ppu_sprites.h"
#include "console/world_tiles.h"

namespace {

uint8_t g_layer_mask = 0xFF;
bool g_layer_mask_read = false;
bool g_line_has_sprites = false;

constexpr int kN = kPpuLineEntries;
constexpr int kO = kPpuLineOrigin;

// Layer numbers as colour math and the windows count them.
constexpr int kLayerObj = 4;
constexpr int kLayerBackdrop = 5;
constexpr int kLayerObjNoMath = 6;

// One background layer of one line, decoded: CGRAM index (0 = transparent),
// the tile's priority bit and, for direct colour, the tile's palette bits.
struct BgLine {
    uint8_t colour[kN];
    uint8_t priority[kN];
    uint8_t palette[kN];
};

BgLine g_bg[4];
BgLine g_bg_sub[2];  // modes 5 and 6: the sub screen sees the even half-pixels

// Per-column window results of one line, by layer 0-5.
uint8_t g_window[6][kN];

void read_layer_mask() {
    g_layer_mask_read = true;
    const char* text = std::getenv("SKARROW_LAYER_MASK");
    if (!text || !*text) return;
    g_layer_mask = uint8_t(std::strtoul(text, nullptr, 0));
}

// Lines are drawn here and then copied out, at most one pitch wide, so a
// host buffer narrower than the widescreen row is never written past.
uint32_t g_row[kN];

void flush_row(Ppu* ppu, int32_t line, int32_t width) {
    if (!ppu->output_buffer) return;
    int32_t fit = int32_t(ppu->output_pitch / 4);
    if (width > fit) width = fit;
    std::memcpy(ppu->output_buffer + size_t(line - 1) * ppu->output_pitch, g_row, size_t(width) * 4);
}

int32_t row_width(const Ppu* ppu) { return 256 + 2 * int32_t(ppu->ws_limit); }

void build_brightness(Ppu* ppu) {
    uint8_t b = ppu->regs.inidisp & 15;
    if (ppu->brightness_built == b + 1) return;
    for (int i = 0; i < 32; ++i) ppu->brightness_table[i] = uint8_t(b * ((i << 3) | (i >> 2)) / 15);
    for (int i = 32; i < 63; ++i) ppu->brightness_table[i] = ppu->brightness_table[31];
    for (int i = 0; i < 32; ++i) ppu->half_table[2 * i] = ppu->half_table[2 * i + 1] = ppu->brightness_table[i];
    ppu->brightness_built = uint8_t(b + 1);
}

void build_mosaic(Ppu* ppu) {
    uint8_t size = ppu->regs.mosaic >> 4;
    if (ppu->mosaic_built == size + 1) return;
    for (int x = 0; x < 256; ++x) ppu->mosaic_table[x] = uint8_t(x - x % (size + 1));
    ppu->mosaic_built = uint8_t(size + 1);
}

inline uint32_t pack(uint8_t r, uint8_t g, uint8_t b) { return uint32_t(b) | (uint32_t(g) << 8) | (uint32_t(r) << 16); }

// A 15-bit colour with red, green and blue in bytes 0, 1 and 2.
inline uint32_t spread_colour(uint16_t c) {
    return uint32_t(c & 31) | (uint32_t((c >> 5) & 31) << 8) | (uint32_t((c >> 10) & 31) << 16);
}

// Direct colour: the 8-bit pixel and the tile's palette bits make BGR.
inline uint16_t direct_colour(uint8_t pixel, uint8_t palette) {
    uint32_t p = pixel | (uint32_t(palette) << 8);
    uint32_t r = ((p & 7) << 2) | ((p >> 7) & 2);
    uint32_t g = (((p >> 7) & 4) | (p & 0x38)) >> 1;
    uint32_t b = (((p >> 5) & 0x20) | (p & 0xC0)) >> 3;
    return uint16_t(r | (g << 5) | (b << 10));
}

int mode_bpp(int mode, int layer) {
    static const uint8_t kBpp[8][4] = {
        {2, 2, 2, 2}, {4, 4, 2, 0}, {4, 4, 0, 0}, {8, 4, 0, 0}, {8, 2, 0, 0}, {4, 2, 0, 0}, {4, 0, 0, 0}, {8, 7, 0, 0},
    };
    return kBpp[mode & 7][layer & 3];
}

inline int sign_extend13(int v) { return (v & 0x1000) ? (v | ~0x1FFF) : (v & 0x1FFF); }
inline int clip10(int v) { return (v & 0x2000) ? (v | ~0x3FF) : (v & 0x3FF); }

// Tilemap word of layer n at tilemap pixel position (h, v), both 10 bits.
inline uint16_t map_word(const Ppu* ppu, int n, int h, int v, int shift_x, int shift_y) {
    uint8_t sc = ppu->regs.bgsc[n];
    int tx = (h >> shift_x) & 63, ty = (v >> shift_y) & 63;
    uint32_t address = uint32_t(sc & 0xFC) << 8;
    address += uint32_t((ty & 31) * 32 + (tx & 31));
    if ((tx & 32) && (sc & 1)) address += 0x400;
    if ((ty & 32) && (sc & 2)) address += (sc & 1) ? 0x800 : 0x400;
    return ppu->mem.vram[address & 0x7FFF];
}

inline uint16_t tile_base(const Ppu* ppu, int n) { return uint16_t(((ppu->regs.bg_nba >> (4 * n)) & 15) << 12); }

// Eight pixels of one character row, left to right.
inline void char_row(const Ppu* ppu, uint32_t base, int character, int bpp, int py, uint8_t out[8]) {
    uint32_t address = base + uint32_t(character) * uint32_t(bpp * 4) + uint32_t(py);
    uint64_t pixels = 0;
    for (int plane = 0; plane < bpp; plane += 2) {
        uint16_t w = ppu->mem.vram[(address + uint32_t(plane) * 4) & 0x7FFF];
        pixels |= (kSpread.v[w & 0xFF] << plane) | (kSpread.v[w >> 8] << (plane + 1));
    }
    std::memcpy(out, &pixels, 8);
}

// The fast renderer's depth words for a layer: decoded straight into
// `words` (bits 8-15 from `high` or `low` by the tile's priority, bits 0-7
// the CGRAM index, 0 where transparent).
struct WordsOut {
    uint16_t* words;
    uint16_t high, low;
};

// What a line of plain tiles (no mosaic, no offset-per-tile, no hires)
// needs, worked out once for the line.
struct PlainRow {
    const uint16_t* vram;
    uint32_t base;          // character base
    uint32_t map_row;       // tilemap word address of the line's row, left screen
    uint32_t map_right;     // added for the right screen
    int shift_x;
    int column_mask;        // tile width - 1
    uint32_t row_offset[2]; // character offset of the line's row, plain / flipped
    uint32_t py[2];         // row within the character, plain / flipped
    int hofs;
    int region;
    bool world;
    int layer;
    uint32_t world_line;
};

// The eight colour numbers of one character row, byte i for pixel i (left
// to right): each plane byte spreads to eight bytes through one lookup.
template <int Bpp>
inline uint64_t plain_char_row(const uint16_t* vram, uint32_t address) {
    uint64_t pixels = 0;
#pragma GCC unroll 4
    for (int plane = 0; plane < Bpp; plane += 2) {
        const uint16_t w = vram[(address + uint32_t(plane) * 4) & 0x7FFF];
        pixels |= (kSpread.v[w & 0xFF] << plane) | (kSpread.v[w >> 8] << (plane + 1));
    }
    return pixels;
}

typedef uint8_t V8u8 __attribute__((vector_size(8)));
typedef uint16_t V8u16 __attribute__((vector_size(16)));

// One tile's map word, character row and flags at column x of a plain line.
struct PlainTile {
    uint16_t word;
    uint64_t packed;  // mirrored when flipped: byte i is pixel i from the tile's left edge on screen
};

template <int Bpp, bool World>
inline PlainTile plain_tile(const PlainRow& row, int x, uint32_t h) {
    const uint32_t tx = (h >> row.shift_x) & 63;
    uint16_t word = row.vram[(row.map_row + (tx & 31) + ((tx & 32) ? row.map_right : 0)) & 0x7FFF];
    if (World) word = ws_world_fetch(row.layer, x, row.world_line, uint16_t(row.hofs), 0, word);
    const int vflip = word >> 15;
    // A flipped 16-pixel tile takes its other character.
    const uint32_t column8 = ((h & uint32_t(row.column_mask)) >> 3) ^ ((word & 0x4000) ? uint32_t(row.column_mask >> 3) : 0);
    const uint32_t ch = ((word & 0x3FF) + column8 + row.row_offset[vflip]) & 0x3FF;
    uint64_t packed = plain_char_row<Bpp>(row.vram, row.base + ch * uint32_t(Bpp * 4) + row.py[vflip]);
    if (word & 0x4000) packed = __builtin_bswap64(packed);
    return PlainTile{word, packed};
}

// The colour numbers of one character row at `address` (already within
// VRAM; the planes lie in the same 32-word block), byte i for pixel i.
template <int Bpp>
inline uint64_t plain_row_pixels(const uint16_t* vram, uint32_t address) {
    // The plane bytes one by one: byte 0 of a word is its low plane on
    // every host this builds for (VRAM words are host-endian).
    const uint8_t* p = reinterpret_cast<const uint8_t*>(vram + address);
    constexpr int kLow = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 1;
    uint64_t pixels = kPlaneSpread.v[0][p[kLow]] | kPlaneSpread.v[1][p[1 - kLow]];
    if (Bpp >= 4) pixels |= kPlaneSpread.v[2][p[16 + kLow]] | kPlaneSpread.v[3][p[17 - kLow]];
    if (Bpp == 8) {
        pixels |= (kPlaneSpread.v[0][p[32 + kLow]] | kPlaneSpread.v[1][p[33 - kLow]] | kPlaneSpread.v[2][p[48 + kLow]] |
                   kPlaneSpread.v[3][p[49 - kLow]])
                  << 4;
    }
    return pixels;
}

// A plain line into depth words, one tilemap word at a time: each of its
// character rows is decoded whole and its eight words stored at once into
// a scratch row aligned to the tiles, and the span [x0, x1) is copied out,
// so nothing outside the span is written. A run of the same map word
// reuses the rows before.
template <int Bpp, bool World, bool Wide>
__attribute__((noinline)) void decode_plain_words(const PlainRow& row, int x0, int x1, BgLine* out,
                                                  const WordsOut& words_in) {
    constexpr int kPaletteShift = Bpp == 2 ? 2 : 4;
    constexpr int kTile = Wide ? 16 : 8;
    constexpr int kChars = kTile / 8;
    alignas(16) static uint16_t scratch[kN + 2 * kTile];
    alignas(16) static uint8_t scratch_palette[kN + 2 * kTile];
    const uint16_t* vram = row.vram;
    // Tilemap row of the line: the word addresses of a row never cross a
    // 32-word block, so each screen's row is one pointer.
    const uint16_t* map_screen[2] = {vram + (row.map_row & 0x7FFF), vram + ((row.map_row + row.map_right) & 0x7FFF)};
    // What goes on a tile's colour numbers, by map word bits 10-13
    // (palette, priority).
#if defined(__SSE2__)
    __m128i add_by_bits[16];
#else
    uint16_t add_by_bits[16];
#endif
    for (int bits = 0; bits < 16; ++bits) {
        const int pal = bits & 7;
        const uint16_t add = uint16_t(((bits & 8) ? words_in.high : words_in.low) |
                                      (row.region + (Bpp == 8 ? 0 : (pal << kPaletteShift))));
#if defined(__SSE2__)
        add_by_bits[bits] = _mm_set1_epi16(int16_t(add));
#else
        add_by_bits[bits] = add;
#endif
    }
    // Character-row address parts by the map word's vertical flip.
    const uint32_t row_offset[2] = {row.row_offset[0], row.row_offset[1]};
    const uint32_t row_py[2] = {row.py[0], row.py[1]};
    const uint32_t base = row.base;
    const int hofs = row.hofs;

    const int start = x0 - int(uint32_t(x0 + hofs) & (kTile - 1));
    uint32_t tx = ((uint32_t(start + hofs) & 0x3FF) >> (Wide ? 4 : 3)) & 63;
    uint16_t* dst = scratch;
    uint8_t* dst_palette = scratch_palette;
    uint32_t last_word = 0x10000;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    __m128i tile_words[kChars] = {};
#else
    V8u16 tile_words[kChars] = {};
#endif
    uint8_t pal = 0;
    for (int xs = start; xs < x1; xs += kTile, tx = (tx + 1) & 63, dst += kTile, dst_palette += kTile) {
        uint16_t word = map_screen[tx >> 5][tx & 31];
        // The world tiles look at the first column of the span, as the
        // rest of the line does.
        if (World) word = ws_world_fetch(row.layer, xs < x0 ? x0 : xs, row.world_line, uint16_t(hofs), 0, word);
        if (word != last_word) {
            last_word = word;
            const int vflip = word >> 15;
            const bool hflip = (word & 0x4000) != 0;
            const uint32_t first = (word & 0x3FF) + row_offset[vflip];
            const uint32_t py = base + row_py[vflip];
            const auto add = add_by_bits[(word >> 10) & 15];
            pal = uint8_t((word >> 10) & 7);
            for (int k = 0; k < kChars; ++k) {
                // A flipped wide tile takes its other character first.
                const uint32_t ch = (first + uint32_t(hflip ? kChars - 1 - k : k)) & 0x3FF;
                uint64_t packed = plain_row_pixels<Bpp>(vram, (ch * uint32_t(Bpp * 4) + py) & 0x7FFF);
                if (hflip) packed = __builtin_bswap64(packed);
#if defined(__SSE2__)
                const __m128i colours = _mm_unpacklo_epi8(_mm_cvtsi64_si128(int64_t(packed)), zero);
                // Index + palette base never carries past 255; the depth sits above.
                tile_words[k] = _mm_andnot_si128(_mm_cmpeq_epi16(colours, zero), _mm_add_epi16(colours, add));
#else
                V8u8 bytes;
                std::memcpy(&bytes, &packed, 8);
                const V8u16 wide = __builtin_convertvector(bytes, V8u16);
                tile_words[k] = (wide + add) & V8u16(wide != 0);
#endif
            }
        }
        std::memcpy(dst, &tile_words[0], 16);
        if (Wide) std::memcpy(dst + 8, &tile_words[kChars - 1], 16);
        // Direct colour (8-bit BG1) needs the palette bits too.
        if (Bpp == 8) std::memset(dst_palette, pal, kTile);
    }
    std::memcpy(words_in.words + x0 + kO, scratch + (x0 - start), size_t(x1 - x0) * 2);
    if (Bpp == 8) std::memcpy(out->palette + x0 + kO, scratch_palette + (x0 - start), size_t(x1 - x0));
}

// A plain line into colour, priority and palette bytes.
template <int Bpp>
void decode_plain(const PlainRow& row, int x0, int x1, BgLine* out) {
    constexpr int kPaletteShift = Bpp == 2 ? 2 : 4;
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    int x = x0;
    while (x < x1) {
        const uint32_t h = uint32_t(x + row.hofs) & 0x3FF;
        const int fine = int(h & 7);
        int run = 8 - fine;
        if (x + run > x1) run = x1 - x;
        const PlainTile t = row.world ? plain_tile<Bpp, true>(row, x, h) : plain_tile<Bpp, false>(row, x, h);
        uint64_t packed = t.packed;
        const uint8_t pal = uint8_t((t.word >> 10) & 7);
        const uint8_t prio = uint8_t((t.word >> 13) & 1);
        const uint32_t pal_base = uint32_t(row.region + (Bpp == 8 ? 0 : (pal << kPaletteShift)));
        const int idx = x + kO;
        if (run == 8) {
            // A whole character row at once: every byte that is not 0 gets
            // the palette base, the others stay 0.
            const uint64_t nonzero = (((packed & kLow7) + kLow7) | packed) & kHigh;
            const uint64_t keep = (nonzero >> 7) * 0xFF;
            const uint64_t colours = (packed + uint64_t(pal_base) * 0x0101010101010101ull) & keep;
            std::memcpy(out->colour + idx, &colours, 8);
            std::memset(out->priority + idx, prio, 8);
            std::memset(out->palette + idx, pal, 8);
            x += 8;
            continue;
        }
        packed >>= 8 * fine;
        for (int i = 0; i < run; ++i, packed >>= 8) {
            const uint32_t c = uint32_t(packed & 0xFF);
            out->colour[idx + i] = c ? uint8_t(pal_base + c) : 0;
            out->priority[idx + i] = prio;
            out->palette[idx + i] = pal;
        }
        x += run;
    }
}

template <int Bpp>
void decode_plain_any(const PlainRow& row, int x0, int x1, BgLine* out, const WordsOut* words) {
    if (!words) {
        decode_plain<Bpp>(row, x0, x1, out);
    } else if (row.world) {
        // World tiles come with 8-pixel tiles only (wide ones take the
        // general path).
        decode_plain_words<Bpp, true, false>(row, x0, x1, out, *words);
    } else if (row.column_mask == 15) {
        decode_plain_words<Bpp, false, true>(row, x0, x1, out, *words);
    } else {
        decode_plain_words<Bpp, false, false>(row, x0, x1, out, *words);
    }
}

struct DecodeOptions {
    bool fast;               // the fast renderer's mosaic table and world-tile rules
    bool reference = false;  // the per-pixel renderer: every layer decoded pixel by pixel
};

// Offset-per-tile: the BG3 tilemap words that shift BG1/BG2 at screen tile k.
struct TileOffset {
    bool has_h, has_v;
    int h, v;
};

TileOffset offset_for_tile(const Ppu* ppu, int mode, int layer, int k) {
    TileOffset t = {false, false, 0, 0};
    if (k <= 0) return t;
    const int big = (ppu->regs.bgmode >> 6) & 1;  // BG3 tile size
    const int shift = 3 + big;
    int h = (ppu->regs.bg_hofs[2] + 8 * (k - 1)) & 0x3FF;
    int v0 = ppu->regs.bg_vofs[2] & 0x3FF;
    uint16_t apply = uint16_t(layer == 0 ? 0x2000 : 0x4000);
    uint16_t w0 = map_word(ppu, 2, h, v0, shift, shift);
    if (mode == 4) {
        if (w0 & apply) {
            if (w0 & 0x8000) {
                t.has_v = true;
                t.v = w0;
            } else {
                t.has_h = true;
                t.h = w0;
            }
        }
        return t;
    }
    uint16_t w1 = map_word(ppu, 2, h, (v0 + 8) & 0x3FF, shift, shift);
    if (w0 & apply) {
        t.has_h = true;
        t.h = w0;
    }
    if (w1 & apply) {
        t.has_v = true;
        t.v = w1;
    }
    return t;
}

// ---------------------------------------------------------------------------
// Column decode: the fast renderer's layers that the plain row decode does
// not take (offset-per-tile, mosaic, hires), one character row at a time,
// straight into depth words. Every result is the per-pixel decode's, pixel
// for pixel.

// What a layer's line needs for the column decode, worked out once.
struct ColumnRow {
    const Ppu* ppu;
    const uint16_t* vram;
    uint32_t base;
    int n, mode;
    int shift_x, shift_y, size_x, size_y;
    int hofs;     // the layer's H scroll
    int y;        // the layer's line (mosaic and interlace applied)
    int v_plain;  // tilemap row position without offset-per-tile
    int region;
    bool opt_layer;
};

// The map word at tilemap position (h, v) and the eight pixels of the
// character row that holds h, mirrored when flipped: byte i is the pixel
// i columns right of h's 8-column boundary.
template <int Bpp>
inline PlainTile column_char_row(const ColumnRow& c, int h, int v) {
    const uint16_t word = map_word(c.ppu, c.n, h, v, c.shift_x, c.shift_y);
    int column = h & (c.size_x - 1);
    int row = v & (c.size_y - 1);
    if (word & 0x8000) row = c.size_y - 1 - row;
    if (word & 0x4000) column = c.size_x - 1 - column;
    const uint32_t ch = uint32_t((word & 0x3FF) + (column >> 3) + (row >> 3) * 16) & 0x3FF;
    uint64_t packed = plain_char_row<Bpp>(c.vram, c.base + ch * uint32_t(Bpp * 4) + uint32_t(row & 7));
    if (word & 0x4000) packed = __builtin_bswap64(packed);
    return PlainTile{word, packed};
}

// The two tilemap rows (left and right screen) of layer n that hold
// tilemap row position v.
inline void map_rows(const Ppu* ppu, int n, int v, int shift_y, const uint16_t* out[2]) {
    const uint8_t sc = ppu->regs.bgsc[n];
    const int ty = (v >> shift_y) & 63;
    uint32_t row = (uint32_t(sc & 0xFC) << 8) + uint32_t((ty & 31) * 32);
    if ((ty & 32) && (sc & 2)) row += (sc & 1) ? 0x800 : 0x400;
    // A row is 32 words and never crosses the end of VRAM.
    out[0] = ppu->mem.vram + (row & 0x7FFF);
    out[1] = ppu->mem.vram + ((row + ((sc & 1) ? 0x400 : 0)) & 0x7FFF);
}

// Offset-per-tile of a line: the BG3 rows that give the offsets, found
// once, so a column's offsets are two reads.
struct OffsetLine {
    const uint16_t* rows[2][2];  // [H word row, V word row][screen]
    uint16_t apply = 0;          // the bit that selects the layer
    int hofs3 = 0, shift3 = 3;
    bool one_word = false;       // mode 4: one word, bit 15 tells H from V

    void init(const ColumnRow& c) {
        if (!c.opt_layer) return;
        const Ppu* ppu = c.ppu;
        shift3 = 3 + ((ppu->regs.bgmode >> 6) & 1);
        hofs3 = ppu->regs.bg_hofs[2];
        const int v0 = ppu->regs.bg_vofs[2] & 0x3FF;
        apply = uint16_t(c.n == 0 ? 0x2000 : 0x4000);
        one_word = c.mode == 4;
        map_rows(ppu, 2, v0, shift3, rows[0]);
        map_rows(ppu, 2, (v0 + 8) & 0x3FF, shift3, rows[1]);
    }

    // Screen tile column k (the first one, 0, never moves).
    TileOffset get(int k) const {
        TileOffset t = {false, false, 0, 0};
        if (k <= 0) return t;
        const uint32_t tx = ((uint32_t(hofs3 + 8 * (k - 1)) & 0x3FF) >> shift3) & 63;
        const uint16_t w0 = rows[0][tx >> 5][tx & 31];
        if (one_word) {
            if (w0 & apply) {
                if (w0 & 0x8000) {
                    t.has_v = true;
                    t.v = w0;
                } else {
                    t.has_h = true;
                    t.h = w0;
                }
            }
            return t;
        }
        const uint16_t w1 = rows[1][tx >> 5][tx & 31];
        if (w0 & apply) {
            t.has_h = true;
            t.h = w0;
        }
        if (w1 & apply) {
            t.has_v = true;
            t.v = w1;
        }
        return t;
    }
};

// The tilemap position of the pixel at scroll position h (half-pixels in
// hires) once its column's offset-per-tile is applied. Column k counts
// from the layer's fine scroll, so a column is one tile.
template <bool Hires>
inline void column_position(const ColumnRow& c, const OffsetLine& offsets, int* h, int* v) {
    if (!c.opt_layer) return;
    const int k = (*h >> (Hires ? 4 : 3)) - (c.hofs >> 3);
    const TileOffset t = offsets.get(k);
    if (t.has_h) {
        if (Hires) {
            *h = ((8 * k + (t.h & 0x3F8)) * 2 + (*h & 15)) & 0x7FF;
        } else {
            *h = (8 * k + (t.h & 0x3F8) + (*h & 7)) & 0x3FF;
        }
    }
    if (t.has_v) *v = (c.y + t.v) & 0x3FF;
}

// Where decoded pixels go: depth words (and, for 8-bit BG1, the palette
// bits direct colour needs). Columns are written left to right, so a store
// may run past the pixels it was given (never past `x_end`): the next ones
// overwrite the rest.
template <int Bpp>
struct ColumnSink {
    uint16_t* words;
    uint8_t* palette;
    uint16_t depth[2];
    int region;
    int x_end;

    // `count` (at most 8) pixels from `packed` (byte 0 first) at column x.
    void run(int x, int count, uint64_t packed, uint16_t word) const {
        constexpr int kPaletteShift = Bpp == 2 ? 2 : 4;
        const int idx = x + kO;
        const uint8_t pal = uint8_t((word >> 10) & 7);
        // Index + palette base never carries past 255; the depth sits above.
        const uint16_t add = uint16_t(depth[(word >> 13) & 1] | (region + (Bpp == 8 ? 0 : (pal << kPaletteShift))));
        if (x + 8 <= x_end) {
            V8u8 bytes;
            std::memcpy(&bytes, &packed, 8);
            const V8u16 wide = __builtin_convertvector(bytes, V8u16);
            const V8u16 w = (wide + add) & V8u16(wide != 0);
            std::memcpy(words + idx, &w, 16);
            if (Bpp == 8) std::memset(palette + idx, pal, 8);
            return;
        }
        for (int i = 0; i < count; ++i, packed >>= 8) {
            const uint32_t c = uint32_t(packed & 0xFF);
            words[idx + i] = c ? uint16_t(add + c) : 0;
            if (Bpp == 8) palette[idx + i] = pal;
        }
    }
};

// Offset-per-tile (or none), no hires: each column's scroll is resolved
// once, then its character row goes out in one piece.
template <int Bpp>
void decode_offset_columns(const ColumnRow& c, int x0, int x1, const ColumnSink<Bpp>& sink) {
    OffsetLine offsets;
    offsets.init(c);
    int x = x0;
    while (x < x1) {
        int h = (x + c.hofs) & 0x3FF, v = c.v_plain;
        const int fine = h & 7;
        int count = 8 - fine;
        if (x + count > x1) count = x1 - x;
        column_position<false>(c, offsets, &h, &v);
        const PlainTile t = column_char_row<Bpp>(c, h, v);
        sink.run(x, count, t.packed >> (8 * fine), t.word);
        x += count;
    }
}

// What goes on a tile's colour numbers, by map word bits 10-13 (palette,
// priority): the depth word with the palette base.
template <int Bpp>
struct TileAdds {
#if defined(__SSE2__)
    __m128i v[16];
#else
    V8u16 v[16];
#endif
    void build(const uint16_t depth[2], int region) {
        constexpr int kPaletteShift = Bpp == 2 ? 2 : 4;
        for (int bits = 0; bits < 16; ++bits) {
            const int pal = bits & 7;
            const uint16_t add = uint16_t(depth[(bits >> 3) & 1] | (region + (Bpp == 8 ? 0 : (pal << kPaletteShift))));
#if defined(__SSE2__)
            v[bits] = _mm_set1_epi16(int16_t(add));
#else
            v[bits] = V8u16{} + add;
#endif
        }
    }
};

// Eight depth words (0 where transparent) into dst[i] for the i of
// [from, to) (0 <= from < to <= 8).
#if defined(__SSE2__)
inline void store_tile_words(uint16_t* dst, __m128i w, int from, int to) {
    if (from == 0 && to == 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), w);
        return;
    }
    alignas(16) uint16_t tmp[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(tmp), w);
    for (int i = from; i < to; ++i) dst[i] = tmp[i];
}
#else
inline void store_tile_words(uint16_t* dst, V8u16 w, int from, int to) {
    uint16_t tmp[8];
    std::memcpy(tmp, &w, 16);
    for (int i = from; i < to; ++i) dst[i] = tmp[i];
}
#endif

// A hires tile's map word and its 16 half-pixels in screen order (`left`
// holds 0-7), mirrored when flipped.
struct HiresTile {
    uint16_t word;
    uint64_t left, right;
};

// Where a hires line's tiles come from: the tilemap rows of its row
// position, the character-row parts by vertical flip, and its
// offset-per-tile.
template <int Bpp>
struct HiresLine {
    const ColumnRow& c;
    OffsetLine offsets;
    const uint16_t* rows[2];
    uint32_t row_offset[2], py[2];

    explicit HiresLine(const ColumnRow& row) : c(row) {
        offsets.init(c);
        place(c.v_plain, rows, row_offset, py);
    }

    void place(int v, const uint16_t* out_rows[2], uint32_t out_offset[2], uint32_t out_py[2]) const {
        map_rows(c.ppu, c.n, v, c.shift_y, out_rows);
        const int r = v & (c.size_y - 1), rf = c.size_y - 1 - r;
        out_offset[0] = uint32_t((r >> 3) * 16);
        out_offset[1] = uint32_t((rf >> 3) * 16);
        out_py[0] = c.base + uint32_t(r & 7);
        out_py[1] = c.base + uint32_t(rf & 7);
    }

    // The tile at screen column xs, the first column of a tile.
    template <bool Opt>
    inline HiresTile tile(int xs) const {
        int h = ((xs + c.hofs) * 2) & 0x7FF;
        const uint16_t* const* map = rows;
        const uint32_t* offset = row_offset;
        const uint32_t* row_py = py;
        const uint16_t* moved_rows[2];
        uint32_t moved_offset[2], moved_py[2];
        if (Opt) {
            const int k = (h >> 4) - (c.hofs >> 3);
            const TileOffset t = offsets.get(k);
            if (t.has_h) h = ((8 * k + (t.h & 0x3F8)) * 2) & 0x7FF;
            if (t.has_v) {
                place((c.y + t.v) & 0x3FF, moved_rows, moved_offset, moved_py);
                map = moved_rows;
                offset = moved_offset;
                row_py = moved_py;
            }
        }
        const uint32_t tx = uint32_t(h >> 4) & 63;
        HiresTile t;
        t.word = map[tx >> 5][tx & 31];
        const int vflip = t.word >> 15;
        const uint32_t ch = (t.word & 0x3FF) + offset[vflip];
        const uint32_t at = row_py[vflip];
        constexpr uint32_t kCharWords = Bpp * 4;
        t.left = plain_row_pixels<Bpp>(c.vram, ((ch & 0x3FF) * kCharWords + at) & 0x7FFF);
        t.right = plain_row_pixels<Bpp>(c.vram, (((ch + 1) & 0x3FF) * kCharWords + at) & 0x7FFF);
        if (t.word & 0x4000) {
            const uint64_t swap = __builtin_bswap64(t.left);
            t.left = __builtin_bswap64(t.right);
            t.right = swap;
        }
        return t;
    }
};

// Hires, modes 5 and 6: a tile is 16 half-pixels, eight screen columns;
// screen column x shows half-pixel 2x + 1 on the main screen and 2x on the
// sub screen. The line goes tile by tile from the tile that holds x0: each
// takes its offset and map word once, and its two character rows, as
// 16-bit lanes, give the sub screen the low bytes and the main screen the
// high ones. Only [x0, x1) is written.
template <int Bpp, bool Main, bool Sub, bool Opt>
void decode_hires_tiles(const ColumnRow& c, int x0, int x1, const ColumnSink<Bpp>* main_sink,
                        const ColumnSink<Bpp>* sub_sink) {
    const HiresLine<Bpp> line(c);
    TileAdds<Bpp> main_adds, sub_adds;
    if (Main) main_adds.build(main_sink->depth, main_sink->region);
    if (Sub) sub_adds.build(sub_sink->depth, sub_sink->region);
    uint16_t* main_words = Main ? main_sink->words + kO : nullptr;
    uint16_t* sub_words = Sub ? sub_sink->words + kO : nullptr;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), low_bytes = _mm_set1_epi16(0xFF);
#endif
    // Columns [from, to) of the tile at xs.
    auto emit = [&](int xs, int from, int to) __attribute__((always_inline)) {
        const HiresTile t = line.template tile<Opt>(xs);
        const int bits = (t.word >> 10) & 15;
#if defined(__SSE2__)
        const __m128i lanes = _mm_unpacklo_epi64(_mm_cvtsi64_si128(int64_t(t.left)), _mm_cvtsi64_si128(int64_t(t.right)));
        if (Sub) {
            const __m128i colours = _mm_and_si128(lanes, low_bytes);
            const __m128i w = _mm_andnot_si128(_mm_cmpeq_epi16(colours, zero), _mm_add_epi16(colours, sub_adds.v[bits]));
            store_tile_words(sub_words + xs, w, from, to);
        }
        if (Main) {
            const __m128i colours = _mm_srli_epi16(lanes, 8);
            const __m128i w = _mm_andnot_si128(_mm_cmpeq_epi16(colours, zero), _mm_add_epi16(colours, main_adds.v[bits]));
            store_tile_words(main_words + xs, w, from, to);
        }
#else
        V8u16 lanes;
        std::memcpy(&lanes, &t.left, 8);
        std::memcpy(reinterpret_cast<uint8_t*>(&lanes) + 8, &t.right, 8);
        if (Sub) {
            const V8u16 colours = lanes & 0xFF;
            store_tile_words(sub_words + xs, (colours + sub_adds.v[bits]) & V8u16(colours != 0), from, to);
        }
        if (Main) {
            const V8u16 colours = lanes >> 8;
            store_tile_words(main_words + xs, (colours + main_adds.v[bits]) & V8u16(colours != 0), from, to);
        }
#endif
    };
    int xs = x0 - ((x0 + c.hofs) & 7);
    if (xs < x0) {
        emit(xs, x0 - xs, xs + 8 > x1 ? x1 - xs : 8);
        xs += 8;
    }
    for (; xs + 8 <= x1; xs += 8) emit(xs, 0, 8);
    if (xs < x1) emit(xs, 0, x1 - xs);
}

// Either screen's sink may be left out.
template <int Bpp, bool Opt>
void decode_hires_screens(const ColumnRow& c, int x0, int x1, const ColumnSink<Bpp>* main_sink,
                          const ColumnSink<Bpp>* sub_sink) {
    if (main_sink && sub_sink) {
        decode_hires_tiles<Bpp, true, true, Opt>(c, x0, x1, main_sink, sub_sink);
    } else if (main_sink) {
        decode_hires_tiles<Bpp, true, false, Opt>(c, x0, x1, main_sink, nullptr);
    } else if (sub_sink) {
        decode_hires_tiles<Bpp, false, true, Opt>(c, x0, x1, nullptr, sub_sink);
    }
}

template <int Bpp>
void decode_hires_columns(const ColumnRow& c, int x0, int x1, const ColumnSink<Bpp>* main_sink,
                          const ColumnSink<Bpp>* sub_sink) {
    if (x0 >= x1) return;
    if (c.opt_layer) {
        decode_hires_screens<Bpp, true>(c, x0, x1, main_sink, sub_sink);
    } else {
        decode_hires_screens<Bpp, false>(c, x0, x1, main_sink, sub_sink);
    }
}

// The mosaic block that column x lies in: the column whose pixel it shows
// and the first column past the block. `fast` follows the fast renderer's
// table (columns left of 0 and right of 255 repeat its ends), otherwise
// x - x % size as the per-pixel decode counts (blocks left of 0 too).
inline void mosaic_block(int x, int size, bool fast, int* shown, int* end) {
    constexpr int kOpen = 0x10000;
    if (fast) {
        if (x < 0) {
            *shown = 0;
            *end = size > 255 ? kOpen : size;
        } else if (x > 255) {
            *shown = 255 - 255 % size;
            *end = kOpen;
        } else {
            *shown = x - x % size;
            *end = *shown + size > 255 ? kOpen : *shown + size;
        }
        return;
    }
    *shown = x - x % size;
    if (x >= 0 || *shown == 0) {
        *end = *shown + size;
    } else {
        *end = *shown + 1;
    }
}

// For each column of [x0, x1), the column whose pixel mosaic shows there,
// kept while the block size and the columns stay the same.
struct MosaicColumns {
    int size = 0, x0 = 0, x1 = 0;
    bool fast = false;
    int16_t shown[kN];
    int first;  // the leftmost column shown

    void build(int block, bool table_rules, int from, int to) {
        if (block == size && table_rules == fast && from == x0 && to == x1) return;
        size = block;
        fast = table_rules;
        x0 = from;
        x1 = to;
        first = to;
        int x = from;
        while (x < to) {
            int s, end;
            mosaic_block(x, block, table_rules, &s, &end);
            if (s < first) first = s;
            for (; x < end && x < to; ++x) shown[x - from] = int16_t(s);
        }
    }
};
MosaicColumns g_mosaic_columns;

// The line without mosaic, decoded where blocks start, and its palette
// bits for 8-bit BG1.
uint16_t g_mosaic_words[kN];
uint8_t g_mosaic_palette[kN];

// Each column of [x0, x1) takes the word of the column its block shows
// (from g_mosaic_words) into `words` and, if given, `copy`. Inside the 256
// columns a block starts at a multiple of its size under either rule, so
// power-of-two sizes take eight columns a step.
void mosaic_gather(const MosaicColumns& m, int x0, int x1, uint16_t* __restrict words, uint16_t* __restrict copy) {
    const int16_t* __restrict shown = m.shown;
    int x = x0;
    auto one = [&](int at) {
        const uint16_t w = g_mosaic_words[shown[at - x0] + kO];
        words[at + kO] = w;
        if (copy) copy[at + kO] = w;
    };
#if defined(__SSE2__)
    const int size = m.size;
    if (size == 2 || size == 4 || size == 8 || size == 16) {
        const int end = x1 < 256 ? x1 : 256;
        for (; x < x1 && (x < 0 || (x & 7)); ++x) one(x);
        for (; x + 8 <= end; x += 8) {
            const __m128i* src = reinterpret_cast<const __m128i*>(g_mosaic_words + kO + (size == 16 ? (x & ~15) : x));
            const __m128i v = _mm_loadu_si128(src);
            __m128i w;
            if (size == 2) {
                w = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
            } else if (size == 4) {
                w = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0), 0);
            } else {
                const __m128i first = _mm_shufflelo_epi16(v, 0);
                w = _mm_unpacklo_epi64(first, first);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(words + x + kO), w);
            if (copy) _mm_storeu_si128(reinterpret_cast<__m128i*>(copy + x + kO), w);
        }
    }
#endif
    for (; x < x1; ++x) one(x);
}

// Mosaic in any mode: each block shows the pixel of the column it starts
// at, as that column decodes without mosaic (with its own offset-per-tile;
// in hires, the even half-pixel, on both screens). So the line is decoded
// once without mosaic and each column takes its block's pixel.
template <int Bpp, bool Hires>
void decode_mosaic_columns(const ColumnRow& c, int x0, int x1, int size, bool fast, const ColumnSink<Bpp>& sink,
                           uint16_t* copy = nullptr) {
    if (x0 >= x1) return;
    MosaicColumns& m = g_mosaic_columns;
    m.build(size, fast, x0, x1);
    const ColumnSink<Bpp> plain = {g_mosaic_words, g_mosaic_palette, {sink.depth[0], sink.depth[1]}, c.region, x1};
    const int from = m.first < x0 ? m.first : x0;
    if (Hires) {
        decode_hires_columns<Bpp>(c, from, x1, nullptr, &plain);
    } else {
        decode_offset_columns<Bpp>(c, from, x1, plain);
    }
    mosaic_gather(m, x0, x1, sink.words, copy);
    if (Bpp == 8) {
        uint8_t* __restrict palette = sink.palette + x0 + kO;
        for (int i = 0; i < x1 - x0; ++i) palette[i] = g_mosaic_palette[m.shown[i] + kO];
    }
}

// The column decode of one layer's line into depth words: `words` for
// `out` (BG1's palette bits) and, in hires, for the main screen where
// `main` is set, `words_sub` for the sub screen where `sub` is set.
template <int Bpp>
void decode_columns(const ColumnRow& c, int x0, int x1, bool hires, bool mosaic, int mosaic_size, bool fast,
                    BgLine* out, const WordsOut* words, bool main, const WordsOut* words_sub, bool sub) {
    const int size = mosaic_size + 1;
    const ColumnSink<Bpp> sink = {words->words, out->palette, {words->low, words->high}, c.region, x1};
    if (!hires) {
        if (mosaic) {
            decode_mosaic_columns<Bpp, false>(c, x0, x1, size, fast, sink);
        } else {
            decode_offset_columns<Bpp>(c, x0, x1, sink);
        }
        return;
    }
    const ColumnSink<Bpp> sub_sink = {words_sub->words, nullptr, {words_sub->low, words_sub->high}, c.region, x1};
    if (!mosaic) {
        decode_hires_columns<Bpp>(c, x0, x1, main ? &sink : nullptr, sub ? &sub_sink : nullptr);
        return;
    }
    // One screen gets the blocks, the other the same words.
    decode_mosaic_columns<Bpp, true>(c, x0, x1, size, false, main ? sink : sub_sink,
                                     main && sub ? words_sub->words : nullptr);
}

// Decodes layer n of line `line` over screen columns [x0, x1) into `out`.
// Hires lines give the main screen's half-pixels to `out` and the sub
// screen's to `out_sub` (either may be null). With `words` (and in hires
// `words_sub`), the fast renderer's decode goes straight to depth words
// (and only BG1's palette bits to `out`); returns true when it did.
bool decode_bg(const Ppu* ppu, int n, int line, int x0, int x1, const DecodeOptions& opt, BgLine* out,
               BgLine* out_sub = nullptr, const WordsOut* words = nullptr, const WordsOut* words_sub = nullptr) {
    const int mode = ppu->regs.bgmode & 7;
    const int bpp = mode_bpp(mode, n);
    const bool hires = mode == 5 || mode == 6;
    const bool big = (ppu->regs.bgmode >> (4 + n)) & 1;
    const int shift_x = (big || hires) ? 4 : 3;
    const int shift_y = big ? 4 : 3;
    const int size_x = 1 << shift_x, size_y = 1 << shift_y;
    const uint32_t base = tile_base(ppu, n);
    const int mosaic_size = ppu->regs.mosaic >> 4;
    const bool mosaic = ((ppu->regs.mosaic >> n) & 1) && mosaic_size > 0;
    const bool opt_layer = (mode == 2 || mode == 4 || mode == 6) && n < 2;
    const bool interlace = hires && (ppu->regs.setini & 1);
    const uint16_t hofs = ppu->regs.bg_hofs[n];
    const uint16_t vofs = ppu->regs.bg_vofs[n];
    const int palette_shift = bpp == 2 ? 2 : 4;
    const int region = mode == 0 ? 32 * n : 0;

    int y = line;
    if (mosaic) y = line - ((line - ppu->mosaic_start_line) % (mosaic_size + 1));
    if (interlace) y = 2 * y + ((!ppu->odd_field && !mosaic) ? 1 : 0);

    // World-tile memory for the columns beside the 256 (fast renderer).
    const bool world = opt.fast && n < 2 && (bpp == 4 || big) && mode != 2 && bpp != 8 && ws_world_layer_ready(n);

    const bool simple = !mosaic && !opt_layer && !hires && !(world && big);
    if (simple) {
        PlainRow row;
        row.vram = ppu->mem.vram;
        row.base = base;
        const int v = (y + vofs) & 0x3FF;
        const uint8_t sc = ppu->regs.bgsc[n];
        const int ty = (v >> shift_y) & 63;
        row.map_row = (uint32_t(sc & 0xFC) << 8) + uint32_t((ty & 31) * 32);
        if ((ty & 32) && (sc & 2)) row.map_row += (sc & 1) ? 0x800 : 0x400;
        row.map_right = (sc & 1) ? 0x400 : 0;
        row.shift_x = shift_x;
        row.column_mask = size_x - 1;
        const int r = v & (size_y - 1), rf = size_y - 1 - r;
        row.row_offset[0] = uint32_t((r >> 3) * 16);
        row.row_offset[1] = uint32_t((rf >> 3) * 16);
        row.py[0] = uint32_t(r & 7);
        row.py[1] = uint32_t(rf & 7);
        row.hofs = hofs;
        row.region = region;
        row.world = world;
        row.layer = n;
        row.world_line = uint32_t(y + vofs);
        switch (bpp) {
        case 2: decode_plain_any<2>(row, x0, x1, out, words); break;
        case 4: decode_plain_any<4>(row, x0, x1, out, words); break;
        default: decode_plain_any<8>(row, x0, x1, out, words); break;
        }
        return words != nullptr;
    }

    // The fast renderer's column decode, where it has its words to write
    // (and, under mosaic, its table as built for the current size).
    const bool column_words = words && (!hires || words_sub) && (out || out_sub);
    const bool table_ready = !(mosaic && opt.fast) || ppu->mosaic_built == mosaic_size + 1;
    if (!opt.reference && !(world && big) && column_words && table_ready) {
        ColumnRow c;
        c.ppu = ppu;
        c.vram = ppu->mem.vram;
        c.base = base;
        c.n = n;
        c.mode = mode;
        c.shift_x = shift_x;
        c.shift_y = shift_y;
        c.size_x = size_x;
        c.size_y = size_y;
        c.hofs = hofs;
        c.y = y;
        c.v_plain = (y + vofs) & 0x3FF;
        c.region = region;
        c.opt_layer = opt_layer;
        const bool main = out != nullptr, sub = out_sub != nullptr;
        BgLine* palette = out ? out : out_sub;
        switch (bpp) {
        case 2: decode_columns<2>(c, x0, x1, hires, mosaic, mosaic_size, opt.fast, palette, words, main, words_sub, sub); break;
        case 4: decode_columns<4>(c, x0, x1, hires, mosaic, mosaic_size, opt.fast, palette, words, main, words_sub, sub); break;
        default: decode_columns<8>(c, x0, x1, hires, mosaic, mosaic_size, opt.fast, palette, words, main, words_sub, sub); break;
        }
        return true;
    }

    if (hires && !mosaic) {
        // Hires: screen pixel x shows half-pixel 2x + 1 on the main screen
        // and 2x on the sub screen. Both lie in the same character row, so
        // a row gives a run of up to four pixels to each screen: the even
        // bytes of the (mirrored, if flipped) row to the sub screen, the
        // odd ones to the main screen.
        const int v_plain = (y + vofs) & 0x3FF;
        int cached_k = -0x10000;
        TileOffset cached_offset = {false, false, 0, 0};
        int x = x0;
        while (x < x1) {
            int h = ((x + hofs) * 2) & 0x7FF;
            int v = v_plain;
            int run = (8 - (h & 7)) >> 1;
            if (x + run > x1) run = x1 - x;
            if (opt_layer) {
                // The tile index k is the same over the whole run.
                int k = (h - ((2 * hofs) & 0xFFF0) - (h & 15)) >> 4;
                if (k != cached_k) {
                    cached_offset = offset_for_tile(ppu, mode, n, k);
                    cached_k = k;
                }
                if (cached_offset.has_h) h = ((8 * k + (cached_offset.h & 0x3F8)) * 2 + (h & 15)) & 0x7FF;
                if (cached_offset.has_v) v = (y + cached_offset.v) & 0x3FF;
            }
            const uint16_t word = map_word(ppu, n, h, v, shift_x, shift_y);
            int column = h & (size_x - 1);
            int row = v & (size_y - 1);
            if (word & 0x8000) row = size_y - 1 - row;
            const bool flip = (word & 0x4000) != 0;
            if (flip) column = size_x - 1 - column;
            const int ch = ((word & 0x3FF) + (column >> 3) + (row >> 3) * 16) & 0x3FF;
            const uint32_t address = base + uint32_t(ch) * uint32_t(bpp * 4) + uint32_t(row & 7);
            uint64_t packed = bpp == 2 ? plain_char_row<2>(ppu->mem.vram, address)
                                       : (bpp == 4 ? plain_char_row<4>(ppu->mem.vram, address)
                                                   : plain_char_row<8>(ppu->mem.vram, address));
            if (flip) packed = __builtin_bswap64(packed);
            packed >>= 8 * (h & 7);
            const uint8_t pal = uint8_t((word >> 10) & 7);
            const uint8_t prio = uint8_t((word >> 13) & 1);
            const uint32_t pal_base = uint32_t(region + (bpp == 8 ? 0 : (pal << palette_shift)));
            const int idx = x + kO;
            if (run == 4) {
                // Even bytes to the sub screen, odd ones to the main screen,
                // four of each; the palette base goes on the opaque ones.
                constexpr uint32_t kLow7 = 0x7F7F7F7Fu, kHigh = 0x80808080u;
                auto halves = [](uint64_t v) {
                    v &= 0x00FF00FF00FF00FFull;
                    v = (v | (v >> 8)) & 0x0000FFFF0000FFFFull;
                    return uint32_t(v | (v >> 16));
                };
                auto colours = [&](uint32_t v) {
                    const uint32_t keep = (((((v & kLow7) + kLow7) | v) & kHigh) >> 7) * 0xFFu;
                    return (v + pal_base * 0x01010101u) & keep;
                };
                if (out_sub) {
                    const uint32_t c = colours(halves(packed));
                    std::memcpy(out_sub->colour + idx, &c, 4);
                    std::memset(out_sub->priority + idx, prio, 4);
                    std::memset(out_sub->palette + idx, pal, 4);
                }
                if (out) {
                    const uint32_t c = colours(halves(packed >> 8));
                    std::memcpy(out->colour + idx, &c, 4);
                    std::memset(out->priority + idx, prio, 4);
                    std::memset(out->palette + idx, pal, 4);
                }
                x += 4;
                continue;
            }
            for (int i = 0; i < run; ++i, packed >>= 16) {
                if (out_sub) {
                    const uint32_t c = uint32_t(packed & 0xFF);
                    out_sub->colour[idx + i] = c ? uint8_t(pal_base + c) : 0;
                    out_sub->priority[idx + i] = prio;
                    out_sub->palette[idx + i] = pal;
                }
                if (out) {
                    const uint32_t c = uint32_t((packed >> 8) & 0xFF);
                    out->colour[idx + i] = c ? uint8_t(pal_base + c) : 0;
                    out->priority[idx + i] = prio;
                    out->palette[idx + i] = pal;
                }
            }
            x += run;
        }
        return false;
    }

    // Under mosaic the main and the sub screen of a hires line see the same
    // half-pixel: decode one and copy it.
    BgLine* target = out ? out : out_sub;
    uint8_t* colour = target->colour;
    uint8_t* priority = target->priority;
    uint8_t* palette = target->palette;
    if (hires && out && out_sub) {
        decode_bg(ppu, n, line, x0, x1, opt, out);
        std::memcpy(out_sub->colour + x0 + kO, out->colour + x0 + kO, size_t(x1 - x0));
        std::memcpy(out_sub->priority + x0 + kO, out->priority + x0 + kO, size_t(x1 - x0));
        std::memcpy(out_sub->palette + x0 + kO, out->palette + x0 + kO, size_t(x1 - x0));
        return false;
    }

    // General path: one pixel at a time, but each tilemap word, each
    // offset-per-tile pair and each character row is fetched and decoded
    // once and reused while the next pixel lies in the same one.
    int cached_k = -0x10000;
    TileOffset cached_offset = {false, false, 0, 0};
    int cached_map = -1;
    uint16_t cached_word = 0;
    int cached_row_key = -1;
    uint8_t row_pixels[8] = {};
    // Under mosaic a pixel depends on its block's column alone (but for
    // world tiles, which look at the column itself): the block repeats.
    const bool repeat_blocks = mosaic && !(world && big);
    int last_sx = -0x10000;
    int last_idx = 0;
    int block_start = 0, block_end = 0;  // the current block of columns >= 0
    for (int x = x0; x < x1; ++x) {
        int sx = x;
        if (mosaic) {
            if (opt.fast) {
                sx = x < 0 ? ppu->mosaic_table[0] : (x > 255 ? ppu->mosaic_table[255] : ppu->mosaic_table[x]);
            } else if (x >= 0) {
                if (x >= block_end) {
                    block_start = x - (x % (mosaic_size + 1));
                    block_end = block_start + mosaic_size + 1;
                }
                sx = block_start;
            } else {
                sx = x - (x % (mosaic_size + 1));
            }
            if (repeat_blocks) {
                if (sx == last_sx) {
                    const int idx = x + kO;
                    colour[idx] = colour[last_idx];
                    priority[idx] = priority[last_idx];
                    palette[idx] = palette[last_idx];
                    continue;
                }
                last_sx = sx;
                last_idx = x + kO;
            }
        }
        int h, v;
        if (hires) {
            h = ((sx + hofs) * 2) & 0x7FF;  // under mosaic both screens see the even half-pixel
        } else {
            h = (sx + hofs) & 0x3FF;
        }
        v = (y + vofs) & 0x3FF;
        if (opt_layer) {
            int k;
            if (mode == 6) {
                k = (h - ((2 * hofs) & 0xFFF0) - (h & 15)) >> 4;
            } else {
                k = (h - (hofs & 0xFFF8)) >> 3;
            }
            if (k != cached_k) {
                cached_offset = offset_for_tile(ppu, mode, n, k);
                cached_k = k;
            }
            const TileOffset& t = cached_offset;
            if (t.has_h) {
                if (mode == 6) {
                    h = ((8 * k + (t.h & 0x3F8)) * 2 + (h & 15)) & 0x7FF;
                } else {
                    h = (8 * k + (t.h & 0x3F8) + (h & 7)) & 0x3FF;
                }
            }
            if (t.has_v) v = (y + t.v) & 0x3FF;
        }
        // In modes 5 and 6 h counts half-pixels and tiles are 16 of them wide.
        const int map_key = ((h >> shift_x) & 63) | ((v >> shift_y) & 63) << 6;
        if (map_key != cached_map) {
            cached_word = map_word(ppu, n, h, v, shift_x, shift_y);
            cached_map = map_key;
        }
        uint16_t word = cached_word;
        int column = h & (size_x - 1);
        int row = v & (size_y - 1);
        if (world && big && (x < 0 || x > 255)) {
            word = ws_world_fetch(n, x, uint32_t(y + vofs), hofs, 0, word);
            int wx = x + ws_world_origin_x(n);
            if (wx >= 0) column = wx & 15;
            int wy = ((y + vofs - ws_world_scroll_y(n)) & 0x3FF) + ws_world_origin_y(n);
            if (wy >= 0) row = wy & 15;
        }
        if (word & 0x8000) row = size_y - 1 - row;
        if (word & 0x4000) column = size_x - 1 - column;
        int ch = ((word & 0x3FF) + (column >> 3) + (row >> 3) * 16) & 0x3FF;
        const int row_key = ch << 3 | (row & 7);
        if (row_key != cached_row_key) {
            char_row(ppu, base, ch, bpp, row & 7, row_pixels);
            cached_row_key = row_key;
        }
        int c = row_pixels[column & 7];
        int idx = x + kO;
        uint8_t pal = uint8_t((word >> 10) & 7);
        colour[idx] = c ? uint8_t(region + (bpp == 8 ? 0 : (pal << palette_shift)) + c) : 0;
        priority[idx] = uint8_t((word >> 13) & 1);
        palette[idx] = pal;
    }
    return false;
}

#if defined(__SSE2__)
// Mode 7 over the repeating plane, eight pixels per step: the plane
// positions of the eight and their map and character-row addresses are
// worked out side by side, then the two VRAM bytes of each are read.
// Returns how many pixels of `count` it drew.
int mode7_repeat_wide(const uint16_t* vram, uint8_t* __restrict dst, int count, int32_t px, int32_t py, int32_t dx,
                      int32_t dy) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(vram);
    __m128i x_lo = _mm_add_epi32(_mm_set1_epi32(px), _mm_set_epi32(3 * dx, 2 * dx, dx, 0));
    __m128i y_lo = _mm_add_epi32(_mm_set1_epi32(py), _mm_set_epi32(3 * dy, 2 * dy, dy, 0));
    const __m128i four_x = _mm_set1_epi32(4 * dx), four_y = _mm_set1_epi32(4 * dy);
    const __m128i ten_bits = _mm_set1_epi32(0x3FF);
    const __m128i tile_bits = _mm_set1_epi16(0x3F8), fine_bits = _mm_set1_epi16(7), one = _mm_set1_epi16(1);
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i x_hi = _mm_add_epi32(x_lo, four_x), y_hi = _mm_add_epi32(y_lo, four_y);
        const __m128i ix = _mm_packs_epi32(_mm_and_si128(_mm_srai_epi32(x_lo, 8), ten_bits),
                                           _mm_and_si128(_mm_srai_epi32(x_hi, 8), ten_bits));
        const __m128i iy = _mm_packs_epi32(_mm_and_si128(_mm_srai_epi32(y_lo, 8), ten_bits),
                                           _mm_and_si128(_mm_srai_epi32(y_hi, 8), ten_bits));
        // Byte offsets: the map word's low byte (the character), and the
        // pixel's high byte within its character's 64 words.
        const __m128i map = _mm_slli_epi16(
            _mm_or_si128(_mm_slli_epi16(_mm_and_si128(iy, tile_bits), 4), _mm_srli_epi16(_mm_and_si128(ix, tile_bits), 3)), 1);
        const __m128i fine = _mm_or_si128(
            _mm_slli_epi16(_mm_or_si128(_mm_slli_epi16(_mm_and_si128(iy, fine_bits), 3), _mm_and_si128(ix, fine_bits)), 1),
            one);
        alignas(16) uint16_t map_at[8], fine_at[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(map_at), map);
        _mm_store_si128(reinterpret_cast<__m128i*>(fine_at), fine);
        uint64_t pixels = 0;
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            const uint32_t character = bytes[map_at[k]];
            pixels |= uint64_t(bytes[(character << 7) | fine_at[k]]) << (8 * k);
        }
        std::memcpy(dst + i, &pixels, 8);
        x_lo = _mm_add_epi32(x_hi, four_x);
        y_lo = _mm_add_epi32(y_hi, four_y);
    }
    return i;
}
#endif

// Mode 7: BG1 (and the EXTBG BG2) of one line over [x0, x1), as the
// per-pixel renderer draws it.
void decode_mode7_reference(Ppu* ppu, int line, int x0, int x1, bool extbg) {
    const PpuRegisters& r = ppu->regs;
    const int a = r.m7_matrix[0], b = r.m7_matrix[1], c = r.m7_matrix[2], d = r.m7_matrix[3];
    const int cx = sign_extend13(r.m7_center[0] & 0x1FFF);
    const int cy = sign_extend13(r.m7_center[1] & 0x1FFF);
    const int hx = clip10(sign_extend13(r.m7_hofs) - cx);
    const int vy = clip10(sign_extend13(r.m7_vofs) - cy);
    const int mosaic_size = r.mosaic >> 4;
    int y = line;
    if ((r.mosaic & 1) && mosaic_size > 0) y = line - ((line - ppu->mosaic_start_line) % (mosaic_size + 1));
    if (r.m7sel & 2) y = 255 - y;
    ppu->mode7_start_x = ((a * hx) & ~63) + ((b * y) & ~63) + ((b * vy) & ~63) + (cx << 8);
    ppu->mode7_start_y = ((c * hx) & ~63) + ((d * y) & ~63) + ((d * vy) & ~63) + (cy << 8);
    const bool mosaic1 = (r.mosaic & 1) && mosaic_size > 0;
    const bool mosaic2 = (r.mosaic & 2) && mosaic_size > 0;
    const bool outside_clear = (r.m7sel & 0x80) != 0;
    const bool fill_char0 = (r.m7sel & 0x40) != 0;
    const bool flip_x = (r.m7sel & 1) != 0;
    const uint16_t* vram = ppu->mem.vram;
    auto pixel_at = [&](int32_t px, int32_t py) -> uint8_t {
        const uint32_t ix = uint32_t(px >> 8), iy = uint32_t(py >> 8);
        const uint32_t fine = ((iy & 7) << 3) | (ix & 7);
        // The plane is 1024 x 1024: a coordinate left of or above it is
        // outside as well as one past its far edge.
        const bool inside = ((uint32_t(px) | uint32_t(py)) >> 18) == 0;
        if (inside || !outside_clear) {
            const uint32_t character = vram[((iy & 0x3F8) << 4) | ((ix & 0x3F8) >> 3)] & 0xFF;
            return uint8_t(vram[(character << 6) | fine] >> 8);
        }
        if (fill_char0) return uint8_t(vram[fine] >> 8);
        return 0;
    };
    // Layer 0 (BG1) goes to g_bg[0].colour; EXTBG's BG2 reads the same
    // pixels unless only one of the two is under mosaic.
    static uint8_t pixels_bg2[kN];
    const bool own_bg2 = extbg && mosaic1 != mosaic2;
    for (int layer = 0; layer < (own_bg2 ? 2 : 1); ++layer) {
        uint8_t* __restrict dst = layer == 0 ? g_bg[0].colour : pixels_bg2;
        if (!(layer == 0 ? mosaic1 : mosaic2)) {
            // Along the line the plane position steps by the matrix's A and C.
            const int step = flip_x ? -1 : 1;
            const int xp0 = flip_x ? 255 - x0 : x0;
            int32_t px = a * xp0 + ppu->mode7_start_x, py = c * xp0 + ppu->mode7_start_y;
            const int32_t dx = a * step, dy = c * step;
            if (outside_clear) {
                for (int x = x0; x < x1; ++x, px += dx, py += dy) dst[x + kO] = pixel_at(px, py);
            } else {
                // The plane repeats: no test for its edges.
                int x = x0;
#if defined(__SSE2__)
                x += mode7_repeat_wide(vram, dst + x0 + kO, x1 - x0, px, py, dx, dy);
                px += dx * (x - x0);
                py += dy * (x - x0);
#endif
                for (; x < x1; ++x, px += dx, py += dy) {
                    const uint32_t ix = uint32_t(px >> 8), iy = uint32_t(py >> 8);
                    const uint32_t character = vram[((iy & 0x3F8) << 4) | ((ix & 0x3F8) >> 3)] & 0xFF;
                    dst[x + kO] = uint8_t(vram[(character << 6) | ((iy & 7) << 3) | (ix & 7)] >> 8);
                }
            }
        } else {
            for (int x = x0; x < x1; ++x) {
                const int sx = x - (x % (mosaic_size + 1));
                const int xp = flip_x ? 255 - sx : sx;
                dst[x + kO] = pixel_at(a * xp + ppu->mode7_start_x, c * xp + ppu->mode7_start_y);
            }
        }
    }
    const size_t span = size_t(x1 - x0);
    std::memset(g_bg[0].priority + x0 + kO, 0, span);
    std::memset(g_bg[0].palette + x0 + kO, 0, span);
    if (extbg) {
        const uint8_t* __restrict src = own_bg2 ? pixels_bg2 : g_bg[0].colour;
        uint8_t* __restrict colour = g_bg[1].colour;
        uint8_t* __restrict priority = g_bg[1].priority;
        for (int i = x0 + kO; i < x1 + kO; ++i) {
            colour[i] = src[i] & 0x7F;
            priority[i] = src[i] >> 7;
        }
        std::memset(g_bg[1].palette + x0 + kO, 0, span);
    }
}

// The columns i of [0, n) where p + i * d lies in [0, 1024 * 256): [*lo, *hi).
void mode7_inside(int32_t p, int32_t d, int n, int* lo, int* hi) {
    constexpr int64_t kEnd = int64_t(1024) << 8;
    auto floor_div = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    int64_t from, to;  // inclusive
    if (d == 0) {
        from = 0;
        to = (p >= 0 && p < kEnd) ? n - 1 : -1;
    } else if (d > 0) {
        from = -floor_div(int64_t(p), d);  // ceil(-p / d)
        to = floor_div(kEnd - 1 - p, d);
    } else {
        const int64_t e = -int64_t(d);
        from = -floor_div(kEnd - 1 - int64_t(p), e);  // ceil((p - kEnd + 1) / e)
        to = floor_div(int64_t(p), e);
    }
    if (from < 0) from = 0;
    if (from > n) from = n;
    if (to > n - 1) to = n - 1;
    *lo = int(from);
    *hi = to >= from ? int(to + 1) : int(from);
}

// Mode 7 pixels at plane positions (px + i * dx, py + i * dy) for i in
// [0, count) into dst, the plane repeating (or, with Char0, every tile
// character 0). In VRAM a word's low byte is the map, its high byte a
// character's pixel.
template <bool Char0>
void mode7_span(const uint16_t* vram, uint8_t* __restrict dst, int count, int32_t px, int32_t py, int32_t dx,
                int32_t dy) {
    int i = 0;
#if defined(__SSE2__)
    if (count >= 8) {
        // Eight pixels a step, their texel coordinates in 16-bit lanes:
        // the integer part (y times 16) and the fraction in the high byte,
        // biased so that a signed compare finds its carry.
        // Lane k starts at p + k * d: bits 8-23 (the integer part) and
        // bits 0-7 (the fraction, moved up a byte) of each, packed.
        auto start = [](int32_t p, int32_t d, __m128i* whole, __m128i* frac) {
            const __m128i lo = _mm_add_epi32(_mm_set1_epi32(p), _mm_set_epi32(3 * d, 2 * d, d, 0));
            const __m128i hi = _mm_add_epi32(lo, _mm_set1_epi32(4 * d));
            *whole = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 8), 16), _mm_srai_epi32(_mm_slli_epi32(hi, 8), 16));
            *frac = _mm_xor_si128(
                _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 24), 16), _mm_srai_epi32(_mm_slli_epi32(hi, 24), 16)),
                _mm_set1_epi16(int16_t(0x8000)));
        };
        __m128i int_x, int_y, frac_x, frac_y;
        start(px, dx, &int_x, &frac_x);
        start(py, dy, &int_y, &frac_y);
        int_y = _mm_slli_epi16(int_y, 4);
        const int32_t step_x = 8 * dx, step_y = 8 * dy;
        const __m128i whole_x = _mm_set1_epi16(int16_t(uint16_t(step_x >> 8)));
        const __m128i whole_y = _mm_set1_epi16(int16_t(uint16_t(uint32_t(step_y >> 8) << 4)));
        const __m128i part_x = _mm_set1_epi16(int16_t(uint16_t((step_x & 0xFF) << 8)));
        const __m128i part_y = _mm_set1_epi16(int16_t(uint16_t((step_y & 0xFF) << 8)));
        // A fraction carries where its sum comes out below the step
        // (unsigned; signed here, as both are biased).
        const __m128i fine_y_bits = _mm_set1_epi16(0x38), fine_x_bits = _mm_set1_epi16(7);
        const __m128i map_y_bits = _mm_set1_epi16(0x3F80), map_x_bits = _mm_set1_epi16(0x7F);
        const __m128i below_x = _mm_xor_si128(part_x, _mm_set1_epi16(int16_t(0x8000)));
        const __m128i below_y = _mm_xor_si128(part_y, _mm_set1_epi16(int16_t(0x8000)));
        for (; i + 8 <= count; i += 8) {
            // Word addresses: the pixel's within its character, the map's.
            const __m128i fine =
                _mm_or_si128(_mm_and_si128(_mm_srli_epi16(int_y, 1), fine_y_bits), _mm_and_si128(int_x, fine_x_bits));
            const __m128i map =
                _mm_or_si128(_mm_and_si128(int_y, map_y_bits), _mm_and_si128(_mm_srli_epi16(int_x, 3), map_x_bits));
            // Eight pixels on: the fraction's carry goes into the integer part.
            frac_x = _mm_add_epi16(frac_x, part_x);
            frac_y = _mm_add_epi16(frac_y, part_y);
            const __m128i carry_x = _mm_cmpgt_epi16(below_x, frac_x), carry_y = _mm_cmpgt_epi16(below_y, frac_y);
            int_x = _mm_sub_epi16(_mm_add_epi16(int_x, whole_x), carry_x);
            int_y = _mm_sub_epi16(_mm_add_epi16(int_y, whole_y), _mm_slli_epi16(carry_y, 4));
            __m128i at = fine;
            if (!Char0) {
                // Each map word straight into a lane; its low byte is the character.
                __m128i chars = carry_x;
#define SKARROW_M7_LANE(v, k, from) v = _mm_insert_epi16(v, vram[_mm_extract_epi16(from, k)], k);
                SKARROW_M7_LANE(chars, 0, map) SKARROW_M7_LANE(chars, 1, map) SKARROW_M7_LANE(chars, 2, map)
                SKARROW_M7_LANE(chars, 3, map) SKARROW_M7_LANE(chars, 4, map) SKARROW_M7_LANE(chars, 5, map)
                SKARROW_M7_LANE(chars, 6, map) SKARROW_M7_LANE(chars, 7, map)
                at = _mm_or_si128(_mm_srli_epi16(_mm_slli_epi16(chars, 8), 2), fine);
            }
            // The pixels' words; each pixel is the high byte.
            __m128i words = carry_y;
            SKARROW_M7_LANE(words, 0, at) SKARROW_M7_LANE(words, 1, at) SKARROW_M7_LANE(words, 2, at)
            SKARROW_M7_LANE(words, 3, at) SKARROW_M7_LANE(words, 4, at) SKARROW_M7_LANE(words, 5, at)
            SKARROW_M7_LANE(words, 6, at) SKARROW_M7_LANE(words, 7, at)
#undef SKARROW_M7_LANE
            const __m128i pixels = _mm_srli_epi16(words, 8);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(pixels, pixels));
        }
        px += i * dx;
        py += i * dy;
    }
#endif
    for (; i < count; ++i, px += dx, py += dy) {
        const uint32_t ix = uint32_t(px >> 8), iy = uint32_t(py >> 8);
        const uint32_t fine = ((iy & 7) << 3) | (ix & 7);
        const uint32_t character = Char0 ? 0 : vram[((iy & 0x3F8) << 4) | ((ix & 0x3F8) >> 3)] & 0xFF;
        dst[i] = uint8_t(vram[(character << 6) | fine] >> 8);
    }
}

// Mode 7 for the fast renderer, the same pixels as the reference: along a
// line the plane position is linear, so with the outside of the plane
// cleared the columns inside it are one span worked out up front, drawn
// without range checks, and the rest is filled.
void decode_mode7(Ppu* ppu, int line, int x0, int x1, bool extbg) {
    const PpuRegisters& r = ppu->regs;
    const int a = r.m7_matrix[0], b = r.m7_matrix[1], c = r.m7_matrix[2], d = r.m7_matrix[3];
    const int cx = sign_extend13(r.m7_center[0] & 0x1FFF);
    const int cy = sign_extend13(r.m7_center[1] & 0x1FFF);
    const int hx = clip10(sign_extend13(r.m7_hofs) - cx);
    const int vy = clip10(sign_extend13(r.m7_vofs) - cy);
    const int mosaic_size = r.mosaic >> 4;
    int y = line;
    if ((r.mosaic & 1) && mosaic_size > 0) y = line - ((line - ppu->mosaic_start_line) % (mosaic_size + 1));
    if (r.m7sel & 2) y = 255 - y;
    ppu->mode7_start_x = ((a * hx) & ~63) + ((b * y) & ~63) + ((b * vy) & ~63) + (cx << 8);
    ppu->mode7_start_y = ((c * hx) & ~63) + ((d * y) & ~63) + ((d * vy) & ~63) + (cy << 8);
    const bool mosaic1 = (r.mosaic & 1) && mosaic_size > 0;
    const bool mosaic2 = (r.mosaic & 2) && mosaic_size > 0;
    const bool outside_clear = (r.m7sel & 0x80) != 0;
    const bool fill_char0 = (r.m7sel & 0x40) != 0;
    const bool flip_x = (r.m7sel & 1) != 0;
    const uint16_t* vram = ppu->mem.vram;
    // Pixels of columns [from, to) of `out` (column 0 at plane position
    // (px, py), each one step (dx, dy) on).
    auto span = [&](uint8_t* out, int from, int to, int32_t px, int32_t py, int32_t dx, int32_t dy) {
        const int n = to - from;
        if (n <= 0) return;
        px += from * dx;
        py += from * dy;
        out += from;
        if (!outside_clear) {
            mode7_span<false>(vram, out, n, px, py, dx, dy);
            return;
        }
        int lo_x, hi_x, lo_y, hi_y;
        mode7_inside(px, dx, n, &lo_x, &hi_x);
        mode7_inside(py, dy, n, &lo_y, &hi_y);
        int lo = lo_x > lo_y ? lo_x : lo_y, hi = hi_x < hi_y ? hi_x : hi_y;
        if (hi < lo) hi = lo;
        auto outside = [&](int i0, int i1) {
            if (i0 >= i1) return;
            if (fill_char0) {
                mode7_span<true>(vram, out + i0, i1 - i0, px + i0 * dx, py + i0 * dy, dx, dy);
            } else {
                std::memset(out + i0, 0, size_t(i1 - i0));
            }
        };
        outside(0, lo);
        if (lo < hi) mode7_span<false>(vram, out + lo, hi - lo, px + lo * dx, py + lo * dy, dx, dy);
        outside(hi, n);
    };
    // Layer 0 (BG1) goes to g_bg[0].colour; EXTBG's BG2 reads the same
    // pixels unless only one of the two is under mosaic.
    static uint8_t pixels_bg2[kN];
    const bool own_bg2 = extbg && mosaic1 != mosaic2;
    for (int layer = 0; layer < (own_bg2 ? 2 : 1); ++layer) {
        uint8_t* __restrict dst = (layer == 0 ? g_bg[0].colour : pixels_bg2) + kO;
        if (!(layer == 0 ? mosaic1 : mosaic2)) {
            // Along the line the plane position steps by the matrix's A and C.
            const int step = flip_x ? -1 : 1;
            const int xp0 = flip_x ? 255 - x0 : x0;
            span(dst + x0, 0, x1 - x0, a * xp0 + ppu->mode7_start_x, c * xp0 + ppu->mode7_start_y, a * step,
                 c * step);
            continue;
        }
        // Mosaic: a block shows the pixel of the column it starts at
        // (x - x % size, as the reference counts columns left of 0 too).
        const int size = mosaic_size + 1;
        int shown = x0 - 1 - size;  // no block yet
        uint8_t pixel = 0;
        for (int x = x0; x < x1; ++x) {
            const int sx = x - (x % size);
            if (sx != shown) {
                shown = sx;
                const int xp = flip_x ? 255 - sx : sx;
                span(&pixel, 0, 1, a * xp + ppu->mode7_start_x, c * xp + ppu->mode7_start_y, 0, 0);
            }
            dst[x] = pixel;
        }
    }
    const size_t width = size_t(x1 - x0);
    std::memset(g_bg[0].priority + x0 + kO, 0, width);
    std::memset(g_bg[0].palette + x0 + kO, 0, width);
    if (extbg) {
        const uint8_t* __restrict src = own_bg2 ? pixels_bg2 : g_bg[0].colour;
        uint8_t* __restrict colour = g_bg[1].colour;
        uint8_t* __restrict priority = g_bg[1].priority;
        for (int i = x0 + kO; i < x1 + kO; ++i) {
            colour[i] = src[i] & 0x7F;
            priority[i] = src[i] >> 7;
        }
        std::memset(g_bg[1].palette + x0 + kO, 0, width);
    }
}

// Window test for every column of [x0, x1) of layer n (0-5), into
// g_window[n] (0 or 1) and g_window_lanes[n] (0 or 0xFFFF). `ext_left` and
// `ext_right` move edges 0 and 255 outward (fast renderer); with
// `outside_never` columns outside 0-255 are never inside (per-pixel one).
uint16_t g_window_lanes[6][kN];

// The window registers and span the fast renderer's rows were last
// computed from; the per-pixel renderer's rows drop it.
struct WindowLineKey {
    uint64_t registers, span;
    bool valid;
};
WindowLineKey g_window_line = {0, 0, false};

void compute_window(const Ppu* ppu, int n, int x0, int x1, int ext_left, int ext_right, bool outside_never) {
    const int sel = (ppu->regs.window_select >> (4 * n)) & 15;
    const int logic = (ppu->regs.window_logic >> (2 * n)) & 3;
    const bool en1 = sel & 2, inv1 = sel & 1, en2 = sel & 8, inv2 = sel & 4;
    uint8_t* out = g_window[n];
    uint16_t* lanes = g_window_lanes[n];
    if (!en1 && !en2) {
        std::memset(out + x0 + kO, 0, size_t(x1 - x0));
        std::memset(lanes + x0 + kO, 0, size_t(x1 - x0) * 2);
        return;
    }
    int l1 = ppu->regs.window_pos[0], r1 = ppu->regs.window_pos[1];
    int l2 = ppu->regs.window_pos[2], r2 = ppu->regs.window_pos[3];
    if (ext_left || ext_right) {
        if (l1 == 0) l1 = -ext_left;
        if (r1 == 255) r1 = 255 + ext_right;
        if (l2 == 0) l2 = -ext_left;
        if (r2 == 255) r2 = 255 + ext_right;
    }
    auto inside = [&](int x) {
        if (outside_never && (x < 0 || x > 255)) return false;
        bool w1 = (l1 <= x && x <= r1) != inv1;
        bool w2 = (l2 <= x && x <= r2) != inv2;
        if (en1 && en2) {
            switch (logic) {
            case 0: return w1 || w2;
            case 1: return w1 && w2;
            case 2: return w1 != w2;
            default: return w1 == w2;
            }
        }
        return en1 ? w1 : w2;
    };
    // The result only changes where a window edge or the 256 columns'
    // edge lies: fill the stretches between those points.
    int cuts[8] = {x0, x1, l1, r1 + 1, l2, r2 + 1, 0, 256};
    const int count = outside_never ? 8 : 6;
    for (int i = 0; i < count; ++i) cuts[i] = cuts[i] < x0 ? x0 : (cuts[i] > x1 ? x1 : cuts[i]);
    for (int i = 1; i < count; ++i) {
        for (int j = i; j > 0 && cuts[j - 1] > cuts[j]; --j) {
            int swap = cuts[j - 1];
            cuts[j - 1] = cuts[j];
            cuts[j] = swap;
        }
    }
    for (int i = 0; i + 1 < count; ++i) {
        const int a = cuts[i], b = cuts[i + 1];
        if (a >= b) continue;
        const bool in = inside(a);
        std::memset(out + a + kO, in ? 1 : 0, size_t(b - a));
        std::memset(lanes + a + kO, in ? 0xFF : 0, size_t(b - a) * 2);
    }
}

inline bool math_clip(int mode, bool w) { return mode == 3 || (mode == 1 && !w) || (mode == 2 && w); }

// Colour math of one pixel into 5-bit components, then brightness.
inline uint32_t blend(const Ppu* ppu, uint16_t main_colour, bool math, bool operand_backdrop, uint16_t operand) {
    int r = main_colour & 31, g = (main_colour >> 5) & 31, b = (main_colour >> 10) & 31;
    const uint8_t* bright = ppu->brightness_table;
    if (!math) return pack(bright[r], bright[g], bright[b]);
    int orr = operand & 31, og = (operand >> 5) & 31, ob = (operand >> 10) & 31;
    const bool half = (ppu->regs.cgadsub & 0x40) && !(operand_backdrop && (ppu->regs.cgwsel & 2));
    if (ppu->regs.cgadsub & 0x80) {
        r = r - orr < 0 ? 0 : r - orr;
        g = g - og < 0 ? 0 : g - og;
        b = b - ob < 0 ? 0 : b - ob;
    } else {
        r += orr;
        g += og;
        b += ob;
    }
    if (half) {
        const uint8_t* h = ppu->half_table;
        return pack(h[r], h[g], h[b]);
    }
    return pack(bright[r], bright[g], bright[b]);
}

// ---------------------------------------------------------------------------
// Per-pixel renderer.

struct ListEntry {
    int8_t layer;     // 0-3 BG, 4 sprites
    int8_t priority;
};

struct PriorityList {
    int count;
    ListEntry e[12];
};

PriorityList priority_list(int mode, bool bg3_high, bool extbg) {
    auto O = [](int p) { return ListEntry{4, int8_t(p)}; };
    auto B = [](int n, int p) { return ListEntry{int8_t(n), int8_t(p)}; };
    switch (mode) {
    case 0:
        return {12, {O(3), B(0, 1), B(1, 1), O(2), B(0, 0), B(1, 0), O(1), B(2, 1), B(3, 1), O(0), B(2, 0), B(3, 0)}};
    case 1:
        if (bg3_high) return {10, {B(2, 1), O(3), B(0, 1), B(1, 1), O(2), B(0, 0), B(1, 0), O(1), O(0), B(2, 0)}};
        return {10, {O(3), B(0, 1), B(1, 1), O(2), B(0, 0), B(1, 0), O(1), B(2, 1), O(0), B(2, 0)}};
    case 2: case 3: case 4: case 5:
        return {8, {O(3), B(0, 1), O(2), B(1, 1), O(1), B(0, 0), O(0), B(1, 0)}};
    case 6: return {6, {O(3), B(0, 1), O(2), O(1), B(0, 0), O(0)}};
    default:
        if (extbg) return {7, {O(3), O(2), B(1, 1), O(1), B(0, 0), O(0), B(1, 0)}};
        return {5, {O(3), O(2), O(1), B(0, 0), O(0)}};
    }
}

struct Pick {
    int layer;      // 0-3 BG, 4 or 6 sprites, 5 backdrop
    uint16_t colour;
};

// The list entries of the layers a screen shows.
PriorityList enabled_entries(const PriorityList& list, uint8_t enable) {
    PriorityList out = {0, {}};
    for (int i = 0; i < list.count; ++i) {
        if ((enable >> list.e[i].layer) & 1) out.e[out.count++] = list.e[i];
    }
    return out;
}

inline Pick pick_pixel(const Ppu* ppu, const PriorityList& list, int x, uint8_t window_mask, const BgLine* bg,
                       bool direct_bg1) {
    const int idx = x + kO;
    for (int i = 0; i < list.count; ++i) {
        const ListEntry& e = list.e[i];
        if (((window_mask >> e.layer) & 1) && g_window[e.layer][idx]) continue;
        if (e.layer == 4) {
            uint16_t s = ppu->line_sprites[idx];
            if ((s >> 12) != 4 * e.priority + 2) continue;
            uint8_t index = uint8_t(s);
            return Pick{index < 192 ? kLayerObjNoMath : kLayerObj, uint16_t(ppu->mem.cgram[index] & 0x7FFF)};
        }
        const BgLine& l = bg[e.layer];
        uint8_t c = l.colour[idx];
        if (!c || l.priority[idx] != e.priority) continue;
        if (direct_bg1 && e.layer == 0) return Pick{0, direct_colour(c, l.palette[idx])};
        return Pick{e.layer, uint16_t(ppu->mem.cgram[c] & 0x7FFF)};
    }
    return Pick{kLayerBackdrop, uint16_t(ppu->mem.cgram[0] & 0x7FFF)};
}

// ---------------------------------------------------------------------------
// Fast renderer: depth words. Bits 11-15 order the layers (sprites use
// 4, 12, 20 and 28 for priorities 0-3, as their entries carry depth 2, 6,
// 10, 14 in bits 12-15), bits 8-10 are the layer for colour math, bits 0-7
// the CGRAM index.

inline uint16_t depth_word(int depth, int layer, int region) { return uint16_t((depth << 11) | (layer << 8) | region); }

struct FastLayer {
    uint16_t high, low;
};

bool fast_layers(int mode, bool bg3_high, bool extbg, FastLayer out[4]) {
    switch (mode) {
    case 0:
        out[0] = {depth_word(27, 0, 0), depth_word(19, 0, 0)};
        out[1] = {depth_word(26, 1, 0x20), depth_word(18, 1, 0x20)};
        out[2] = {depth_word(11, 2, 0x40), depth_word(3, 2, 0x40)};
        out[3] = {depth_word(10, 3, 0x60), depth_word(2, 3, 0x60)};
        return true;
    case 1:
        out[0] = {depth_word(27, 0, 0), depth_word(19, 0, 0)};
        out[1] = {depth_word(26, 1, 0), depth_word(18, 1, 0)};
        out[2] = {depth_word(bg3_high ? 30 : 11, 2, 0), depth_word(3, 2, 0)};
        return true;
    case 2: case 3: case 4: case 5:
        out[0] = {depth_word(27, 0, 0), depth_word(11, 0, 0)};
        out[1] = {depth_word(19, 1, 0), depth_word(3, 1, 0)};
        return true;
    case 6:
        out[0] = {depth_word(27, 0, 0), depth_word(11, 0, 0)};
        return true;
    case 7:
        // BG1 has no priority bit: between sprites of priority 1 and 0.
        // EXTBG's BG2 takes bit 7 of its pixel as priority.
        out[0] = {depth_word(11, 0, 0), depth_word(11, 0, 0)};
        if (extbg) out[1] = {depth_word(19, 1, 0), depth_word(3, 1, 0)};
        return true;
    default: return false;
    }
}

int layer_count(int mode, bool extbg) {
    static const uint8_t kCount[8] = {4, 3, 2, 2, 2, 2, 1, 1};
    return mode == 7 && extbg ? 2 : kCount[mode & 7];
}

// The fast renderer's colour table and what it was built from.
uint32_t g_lut[256];
// For colour math: each CGRAM colour with its components in bytes 0-2
// (red, green, blue), and the output bits of a component sum (0-62) at
// this brightness, full and halved, by component.
uint32_t g_spread[256];
uint32_t g_component[2][3][64];
uint16_t g_lut_cgram[256];
uint8_t g_lut_brightness = 0;
const Ppu* g_lut_ppu = nullptr;

// Depth words of each layer of the line (0 where transparent), shared by
// the main and the sub screen.
uint16_t g_words[4][kN];
uint16_t g_words_sub[2][kN];  // modes 5 and 6: the sub screen's half-pixels

void fast_build_words(const FastLayer* layers, int n, int xl, int xr, const BgLine* bg = g_bg,
                      uint16_t (*out)[kN] = g_words) {
    const uint8_t* __restrict colour = bg[n].colour;
    const uint8_t* __restrict priority = bg[n].priority;
    uint16_t* __restrict words = out[n];
    const uint16_t high = layers[n].high & 0xFF00, low = layers[n].low & 0xFF00;
    int i = xl + kO;
#if defined(__SSE2__)
    // Sixteen columns at a time.
    const __m128i zero = _mm_setzero_si128();
    const __m128i depth_high = _mm_set1_epi16(int16_t(high)), depth_low = _mm_set1_epi16(int16_t(low));
    for (; i + 16 <= xr + kO; i += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(colour + i));
        const __m128i low_priority = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(priority + i)), zero);
        const __m128i clear = _mm_cmpeq_epi8(c, zero);
        for (int half = 0; half < 2; ++half) {
            const __m128i c16 = half ? _mm_unpackhi_epi8(c, zero) : _mm_unpacklo_epi8(c, zero);
            const __m128i p16 = half ? _mm_unpackhi_epi8(low_priority, low_priority)
                                     : _mm_unpacklo_epi8(low_priority, low_priority);
            const __m128i z16 = half ? _mm_unpackhi_epi8(clear, clear) : _mm_unpacklo_epi8(clear, clear);
            const __m128i depth = _mm_or_si128(_mm_and_si128(p16, depth_low), _mm_andnot_si128(p16, depth_high));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(words + i + 8 * half),
                             _mm_andnot_si128(z16, _mm_or_si128(depth, c16)));
        }
    }
#endif
    for (; i < xr + kO; ++i) {
        // The depth word's low byte (mode 0's region) is in the decoded
        // index already.
        uint16_t w = uint16_t((priority[i] ? high : low) | colour[i]);
        words[i] = colour[i] ? w : 0;
    }
}

#if defined(__SSE2__)
inline __m128i max_u16(__m128i a, __m128i b) { return _mm_add_epi16(_mm_subs_epu16(a, b), b); }
#endif

// What one screen merges at a column: a layer's (or the sprites') words
// and the lanes that hide them there (kNotHidden where no window can).
struct MergeSource {
    const uint16_t* words;
    const uint16_t* hidden;
};

alignas(16) const uint16_t kNotHidden[kN] = {};

// A greater word lies in front, so a screen's column is the maximum of the
// empty entry and every source's word where its window leaves it shown.
template <int Count>
void merge_sources(uint16_t* __restrict screen, const MergeSource* src, int i, int end) {
#if defined(__SSE2__)
    const __m128i empty = _mm_set1_epi16(int16_t(kPpuEmptyEntry));
    for (; i + 8 <= end; i += 8) {
        __m128i front = empty;
#pragma GCC unroll 5
        for (int k = 0; k < Count; ++k) {
            const __m128i hidden = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[k].hidden + i));
            const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src[k].words + i));
            front = max_u16(front, _mm_andnot_si128(hidden, e));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(screen + i), front);
    }
#endif
    for (; i < end; ++i) {
        uint16_t front = kPpuEmptyEntry;
        for (int k = 0; k < Count; ++k) {
            const uint16_t e = uint16_t(src[k].words[i] & ~src[k].hidden[i]);
            front = e > front ? e : front;
        }
        screen[i] = front;
    }
}

// Fills one screen buffer of the fast renderer over [lo, hi): the shown
// columns [x_left, x_right) merged, the rest empty.
void fast_draw_screen(const Ppu* ppu, uint16_t* __restrict screen, uint8_t enable, uint8_t window_mask, int count,
                      int lo, int hi, int x_left, int x_right, const uint16_t (*layer_words)[kN] = g_words) {
    MergeSource src[5];
    int n_src = 0;
    auto hidden = [&](int layer) { return ((window_mask >> layer) & 1) ? g_window_lanes[layer] : kNotHidden; };
    // Every sprite entry is in front of the empty one, so the sprites
    // merge as any layer does.
    if (g_line_has_sprites && (enable & 0x10)) src[n_src++] = {ppu->line_sprites, hidden(4)};
    for (int n = 0; n < count; ++n) {
        if ((enable >> n) & 1) src[n_src++] = {layer_words[n], hidden(n)};
    }
    const int i = x_left + kO, end = x_right + kO;
    for (int k = lo; k < i; ++k) screen[k] = kPpuEmptyEntry;
    for (int k = end; k < hi; ++k) screen[k] = kPpuEmptyEntry;
    switch (n_src) {
    case 0: merge_sources<0>(screen, src, i, end); break;
    case 1: merge_sources<1>(screen, src, i, end); break;
    case 2: merge_sources<2>(screen, src, i, end); break;
    case 3: merge_sources<3>(screen, src, i, end); break;
    case 4: merge_sources<4>(screen, src, i, end); break;
    default: merge_sources<5>(screen, src, i, end); break;
    }
}

}  // namespace

uint8_t ppu_layer_mask() { return g_layer_mask; }
void ppu_set_layer_mask(uint8_t mask) {
    g_layer_mask_read = true;
    g_layer_mask = mask;
}

void ppu_set_output_buffer(Ppu* ppu, void* buffer, int32_t pitch, uint32_t render_flags) {
    if (!g_layer_mask_read) read_layer_mask();
    if (!ppu) return;
    ppu->output_buffer = static_cast<uint8_t*>(buffer);
    ppu->output_pitch = pitch > 0 ? uint32_t(pitch) : 0;
    ppu->render_flags = render_flags;
}

void ppu_render_frame_start(Ppu* ppu) {
    build_mosaic(ppu);
    ppu->mosaic_start_line = 1;
    ppu->time_over = 0;
    ppu->range_over = 0;
    ppu->odd_field ^= 1;
}

namespace {

void draw_pixel_row(Ppu* ppu, int32_t line, uint32_t* row) {
    const int32_t width = row_width(ppu);
    const int32_t limit = ppu->ws_limit;
    if (ppu->regs.inidisp & 0x80) {
        std::memset(row, 0, size_t(width) * 4);
        return;
    }
    const PpuRegisters& r = ppu->regs;
    const int mode = r.bgmode & 7;
    const bool hires = mode == 5 || mode == 6;
    const bool extbg = mode == 7 && (r.setini & 0x40);
    int x0 = -int32_t(ppu->ws_left), x1 = 256 + int32_t(ppu->ws_right);
    if (hires) {
        x0 = 0;
        x1 = 256;
    }
    const uint8_t mask = g_layer_mask;
    const int count = layer_count(mode, extbg);
    const uint8_t used = uint8_t((r.tm | r.ts) & mask);

    if (mode == 7) {
        if (used & (extbg ? 3 : 1)) decode_mode7_reference(ppu, line, x0, x1, extbg);
    } else {
        for (int n = 0; n < count; ++n) {
            if (!((used >> n) & 1)) continue;
            decode_bg(ppu, n, line, x0, x1, DecodeOptions{false, true}, &g_bg[n], hires ? &g_bg_sub[n] : nullptr);
        }
    }
    g_window_line.valid = false;
    for (int n = 0; n < 6; ++n) compute_window(ppu, n, x0, x1, 0, 0, true);

    const PriorityList list = priority_list(mode, (r.bgmode & 8) != 0, extbg);
    const PriorityList main_list = enabled_entries(list, uint8_t(r.tm & mask & 0x1F));
    const PriorityList sub_list = enabled_entries(list, uint8_t(r.ts & mask & 0x1F));
    const bool direct = (r.cgwsel & 1) && (mode == 3 || mode == 4 || mode == 7);
    const int clip_mode = (r.cgwsel >> 6) & 3;
    const int prevent_mode = (r.cgwsel >> 4) & 3;
    const bool use_sub = (r.cgwsel & 2) != 0;
    const bool always_sub = hires || (r.setini & 8);
    const uint16_t fixed = r.fixed_colour & 0x7FFF;
    const BgLine* sub_bg = hires ? g_bg_sub : g_bg;

    for (int32_t i = 0; i < width; ++i) row[i] = 0;
    for (int x = x0; x < x1; ++x) {
        const bool w = g_window[kLayerBackdrop][x + kO] != 0;
        Pick main = pick_pixel(ppu, main_list, x, r.tmw, g_bg, direct);
        uint16_t main_colour = math_clip(clip_mode, w) ? 0 : main.colour;
        bool math = main.layer <= 5 && ((r.cgadsub >> main.layer) & 1) && !math_clip(prevent_mode, w);
        bool operand_backdrop = true;
        uint16_t operand = fixed;
        if ((math && use_sub) || always_sub) {
            Pick sub = pick_pixel(ppu, sub_list, x, r.tsw, sub_bg, direct);
            if (use_sub && sub.layer != kLayerBackdrop) {
                operand = sub.colour;
                operand_backdrop = false;
            }
        }
        row[limit + x] = blend(ppu, main_colour, math, operand_backdrop, operand);
    }
}

// What the compose loop needs of a line. flags[8 * w + layer]: what a
// main-screen pixel of that layer gets inside (w = 1) or outside the colour
// window.
constexpr uint8_t kComposeMath = 1;
constexpr uint8_t kComposeClip = 2;

struct ComposeLine {
    const uint16_t* main;
    const uint16_t* sub;
    const uint8_t* window;
    const uint8_t* palette;   // BG1's palette bits, for direct colour
    const uint8_t* bright;
    uint32_t fixed_spread;
    const uint32_t (*sub_table)[64];       // output bits with a sub-screen operand
    const uint32_t (*backdrop_table)[64];  // ... with the fixed colour
    uint8_t flags[16];
    // The same rules for eight pixels at a time.
    const uint16_t* cgram;
    uint16_t fixed;
    uint8_t brightness;    // 0-15, as the brightness table was built
    uint8_t math_layers;   // layers that take math where the window allows it
    bool math_by_window[2];
    bool clip_by_window[2];
    bool half_sub, half_backdrop;
};

template <bool Direct>
inline uint32_t compose_spread(const ComposeLine& c, uint16_t e, int idx) {
    if (Direct && ((e >> 8) & 7) == 0) return spread_colour(direct_colour(uint8_t(e), c.palette[idx]));
    return g_spread[uint8_t(e)];
}

#if defined(__SSE2__)
// The CGRAM colours of eight depth words' indices.
inline __m128i compose_gather(const uint16_t* cgram, const uint16_t* words) {
    __m128i v = _mm_cvtsi32_si128(cgram[uint8_t(words[0])]);
    v = _mm_insert_epi16(v, cgram[uint8_t(words[1])], 1);
    v = _mm_insert_epi16(v, cgram[uint8_t(words[2])], 2);
    v = _mm_insert_epi16(v, cgram[uint8_t(words[3])], 3);
    v = _mm_insert_epi16(v, cgram[uint8_t(words[4])], 4);
    v = _mm_insert_epi16(v, cgram[uint8_t(words[5])], 5);
    v = _mm_insert_epi16(v, cgram[uint8_t(words[6])], 6);
    v = _mm_insert_epi16(v, cgram[uint8_t(words[7])], 7);
    return v;
}

// One component of eight pixels: the sum or difference (0-62), halved
// where `half`, capped at 31, then scaled to 8 bits at the brightness
// (b * (v << 3 | v >> 2) / 15; the division is a multiply by 34953 / 2^19,
// exact over this range).
template <bool Subtract, bool FullBright>
inline __m128i compose_component(__m128i a, __m128i b, __m128i half, __m128i brightness) {
    __m128i v = Subtract ? _mm_subs_epu16(a, b) : _mm_add_epi16(a, b);
    v = _mm_srli_epi16(_mm_add_epi16(v, _mm_andnot_si128(half, v)), 1);
    v = _mm_min_epi16(v, _mm_set1_epi16(31));
    v = _mm_or_si128(_mm_slli_epi16(v, 3), _mm_srli_epi16(v, 2));
    if (FullBright) return v;
    v = _mm_mullo_epi16(v, brightness);
    return _mm_srli_epi16(_mm_mulhi_epu16(v, _mm_set1_epi16(int16_t(34953))), 3);
}

// Eight pixels per step. A pixel without math is the same sum with a zero
// operand and no halving; a clipped one has a black main colour.
template <bool Subtract, bool SubNeeded, bool FullBright>
int compose_row_wide(const ComposeLine& c, int x_left, int x_right, uint32_t* __restrict out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low5 = _mm_set1_epi16(31);
    const __m128i layer_bits = _mm_set1_epi16(0x0700);
    const __m128i index_bits = _mm_set1_epi16(0x00FF);
    const __m128i brightness = _mm_set1_epi16(c.brightness);
    const __m128i fixed = _mm_set1_epi16(int16_t(c.fixed));
    const __m128i all = _mm_set1_epi16(-1);
    const __m128i math_in = c.math_by_window[1] ? all : zero, math_out = c.math_by_window[0] ? all : zero;
    const __m128i clip_in = c.clip_by_window[1] ? all : zero, clip_out = c.clip_by_window[0] ? all : zero;
    const __m128i half_sub = c.half_sub ? all : zero, half_backdrop = c.half_backdrop ? all : zero;
    // Layer numbers (as bits 8-10 of the depth word) that take math.
    __m128i math_layer[8];
    int math_count = 0;
    for (int layer = 0; layer < 8; ++layer) {
        if ((c.math_layers >> layer) & 1) math_layer[math_count++] = _mm_set1_epi16(int16_t(layer << 8));
    }
    int x = x_left;
    for (; x + 8 <= x_right; x += 8) {
        const int idx = x + kO;
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.main + idx));
        const __m128i w = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c.window + idx)), zero);
        const __m128i inside = _mm_cmpgt_epi16(w, zero);
        const __m128i layer = _mm_and_si128(e, layer_bits);
        __m128i math = zero;
        for (int i = 0; i < math_count; ++i) math = _mm_or_si128(math, _mm_cmpeq_epi16(layer, math_layer[i]));
        math = _mm_and_si128(math, _mm_or_si128(_mm_and_si128(inside, math_in), _mm_andnot_si128(inside, math_out)));
        const __m128i clip = _mm_or_si128(_mm_and_si128(inside, clip_in), _mm_andnot_si128(inside, clip_out));
        const __m128i colour = _mm_andnot_si128(clip, compose_gather(c.cgram, c.main + idx));
        __m128i operand = fixed, half = half_backdrop;
        if (SubNeeded) {
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.sub + idx));
            const __m128i backdrop = _mm_cmpeq_epi16(_mm_and_si128(s, index_bits), zero);
            const __m128i sub_colour = compose_gather(c.cgram, c.sub + idx);
            operand = _mm_or_si128(_mm_and_si128(backdrop, fixed), _mm_andnot_si128(backdrop, sub_colour));
            half = _mm_or_si128(_mm_and_si128(backdrop, half_backdrop), _mm_andnot_si128(backdrop, half_sub));
        }
        operand = _mm_and_si128(operand, math);
        half = _mm_and_si128(half, math);
        const __m128i r = compose_component<Subtract, FullBright>(_mm_and_si128(colour, low5), _mm_and_si128(operand, low5), half,
                                                      brightness);
        const __m128i g = compose_component<Subtract, FullBright>(_mm_and_si128(_mm_srli_epi16(colour, 5), low5),
                                                      _mm_and_si128(_mm_srli_epi16(operand, 5), low5), half, brightness);
        const __m128i b = compose_component<Subtract, FullBright>(_mm_and_si128(_mm_srli_epi16(colour, 10), low5),
                                                      _mm_and_si128(_mm_srli_epi16(operand, 10), low5), half, brightness);
        // Blue in byte 0, green in byte 1, red in byte 2.
        const __m128i low = _mm_or_si128(b, _mm_slli_epi16(g, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_unpacklo_epi16(low, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4), _mm_unpackhi_epi16(low, r));
    }
    return x;
}
#endif

// Colour math on all three components at once, one per byte, then the
// output bits at the line's brightness, full or halved.
template <bool Subtract, bool SubNeeded, bool Direct>
void compose_row(const ComposeLine& c, int x_left, int x_right, uint32_t* __restrict out) {
    const uint8_t* bright = c.bright;
#if defined(__SSE2__)
    if (!Direct) {
        x_left = c.brightness == 15 ? compose_row_wide<Subtract, SubNeeded, true>(c, x_left, x_right, out)
                                    : compose_row_wide<Subtract, SubNeeded, false>(c, x_left, x_right, out);
    }
#endif
    for (int x = x_left; x < x_right; ++x) {
        const int idx = x + kO;
        const uint16_t e = c.main[idx];
        const uint8_t f = c.flags[(c.window[idx] << 3) | ((e >> 8) & 7)];
        if (!(f & kComposeMath)) {
            if (f & kComposeClip) {
                out[x] = 0;
            } else if (Direct && ((e >> 8) & 7) == 0) {
                const uint16_t colour = direct_colour(uint8_t(e), c.palette[idx]);
                out[x] = pack(bright[colour & 31], bright[(colour >> 5) & 31], bright[(colour >> 10) & 31]);
            } else {
                out[x] = g_lut[uint8_t(e)];
            }
            continue;
        }
        const uint32_t colour = (f & kComposeClip) ? 0 : compose_spread<Direct>(c, e, idx);
        uint32_t operand = c.fixed_spread;
        const uint32_t(*table)[64] = c.backdrop_table;
        if (SubNeeded) {
            const uint16_t s = c.sub[idx];
            if (uint8_t(s) != 0) {
                operand = compose_spread<Direct>(c, s, idx);
                table = c.sub_table;
            }
        }
        uint32_t sum;
        if (Subtract) {
            // Each byte 0x80 + a - b: bit 7 stays set where a >= b; the
            // others clamp to 0.
            const uint32_t d = (colour | 0x808080u) - operand;
            const uint32_t keep = ((d & 0x808080u) >> 7) * 0xFFu;
            sum = d & 0x7F7F7Fu & keep;
        } else {
            sum = colour + operand;
        }
        out[x] = table[0][sum & 0xFF] | table[1][(sum >> 8) & 0xFF] | table[2][sum >> 16];
    }
}

void draw_fast_row(Ppu* ppu, int32_t line, uint32_t* row) {
    const int32_t width = row_width(ppu);
    const int32_t limit = ppu->ws_limit;
    if (ppu->regs.inidisp & 0x80) {
        std::memset(row, 0, size_t(width) * 4);
        return;
    }
    const PpuRegisters& r = ppu->regs;
    const int mode = r.bgmode & 7;
    const bool extbg = mode == 7 && (r.setini & 0x40);
    FastLayer layers[4];
    if (!fast_layers(mode, (r.bgmode & 8) != 0, extbg, layers)) {
        draw_pixel_row(ppu, line, row);
        return;
    }
    const bool hires = mode == 5 || mode == 6;
    // Hires lines keep to the 256 columns, as in the per-pixel renderer.
    const int ext_left = hires ? 0 : ppu->ws_left, ext_right = hires ? 0 : ppu->ws_right;
    const int x_left = -ext_left, x_right = 256 + ext_right;
    const uint8_t mask = g_layer_mask;
    const int count = layer_count(mode, extbg);
    // Modes 4-7 keep the per-pixel renderer's rules beside the 256 columns
    // too (windows never inside there, no world tiles), so the two draw
    // the same picture at every width.
    const bool pixel_rules = mode >= 4;

    const bool sub_needed = ((r.cgwsel & 0x30) != 0x30) && (r.cgwsel & 2) && (r.cgadsub & 0x3F);
    const uint8_t main_enable = uint8_t(r.tm & mask & 0x1F);
    const uint8_t sub_enable = sub_needed ? uint8_t(r.ts & mask & 0x1F) : 0;
    const uint8_t used = uint8_t(main_enable | sub_enable);

    // Layers whose depth words came straight out of the decode.
    uint8_t have_words = 0;
    if (mode == 7) {
        if (used & (extbg ? 3 : 1)) decode_mode7(ppu, line, x_left, x_right, extbg);
    } else {
        for (int n = 0; n < count; ++n) {
            if (!((used >> n) & 1)) continue;
            const WordsOut words = {g_words[n], uint16_t(layers[n].high & 0xFF00), uint16_t(layers[n].low & 0xFF00)};
            if (hires) {
                const WordsOut words_sub = {g_words_sub[n], words.high, words.low};
                if (decode_bg(ppu, n, line, x_left, x_right, DecodeOptions{false},
                              ((main_enable >> n) & 1) ? &g_bg[n] : nullptr,
                              ((sub_enable >> n) & 1) ? &g_bg_sub[n] : nullptr, &words, &words_sub))
                    have_words |= uint8_t(1u << n);
                continue;
            }
            const bool bg3 = mode <= 1 && n == 2;
            if (decode_bg(ppu, n, line, bg3 ? 0 : x_left, bg3 ? 256 : x_right, DecodeOptions{bg3 || !pixel_rules},
                          &g_bg[n], nullptr, &words))
                have_words |= uint8_t(1u << n);
        }
    }
    // The windows of a line whose window registers and span are those of
    // the line before are the rows it left.
    const WindowLineKey window_key = {
        uint64_t(r.window_select & 0xFFFFFF) | (uint64_t(r.window_logic & 0xFFF) << 24) |
            (uint64_t(pixel_rules) << 36) | (uint64_t(mode <= 1) << 37),
        uint64_t(r.window_pos[0]) | (uint64_t(r.window_pos[1]) << 8) | (uint64_t(r.window_pos[2]) << 16) |
            (uint64_t(r.window_pos[3]) << 24) | (uint64_t(uint16_t(x_left)) << 32) | (uint64_t(uint16_t(x_right)) << 48),
        true};
    if (!g_window_line.valid || g_window_line.registers != window_key.registers ||
        g_window_line.span != window_key.span) {
        for (int n = 0; n < 6; ++n) {
            if (pixel_rules) {
                compute_window(ppu, n, x_left, x_right, 0, 0, true);
                continue;
            }
            const bool bg3 = n == 2 && mode <= 1;
            compute_window(ppu, n, x_left, x_right, bg3 ? 0 : ext_left, bg3 ? 0 : ext_right, false);
        }
        g_window_line = window_key;
    }

    int lo = (kO - limit) & ~3;
    int hi = limit > kPpuMaxWidescreen ? kN : ((limit + 531) & ~3);
    if (lo < 0) lo = 0;
    if (hi > kN) hi = kN;

    for (int n = 0; n < count; ++n) {
        if (!((used >> n) & 1) || ((have_words >> n) & 1)) continue;
        if (mode <= 1 && n == 2) {
            fast_build_words(layers, n, 0, 256);
        } else if (hires) {
            if ((main_enable >> n) & 1) fast_build_words(layers, n, x_left, x_right);
            if ((sub_enable >> n) & 1) fast_build_words(layers, n, x_left, x_right, g_bg_sub, g_words_sub);
        } else {
            fast_build_words(layers, n, x_left, x_right);
        }
    }
    // BG3 of modes 0 and 1 shows over the 256 columns only.
    if (mode <= 1 && ((used >> 2) & 1)) {
        if (x_left < 0) std::memset(g_words[2] + x_left + kO, 0, size_t(-x_left) * 2);
        if (x_right > 256) std::memset(g_words[2] + 256 + kO, 0, size_t(x_right - 256) * 2);
    }
    fast_draw_screen(ppu, ppu->line_main, main_enable, r.tmw, count, lo, hi, x_left, x_right);
    if (sub_needed) {
        if (sub_enable) {
            fast_draw_screen(ppu, ppu->line_sub, sub_enable, r.tsw, count, lo, hi, x_left, x_right,
                             hires ? g_words_sub : g_words);
        } else {
            for (int i = lo; i < hi; ++i) ppu->line_sub[i] = kPpuEmptyEntry;
        }
    }

    const bool direct = (r.cgwsel & 1) && (mode == 3 || mode == 4 || mode == 7);
    const int clip_mode = (r.cgwsel >> 6) & 3;
    const int prevent_mode = (r.cgwsel >> 4) & 3;
    const uint16_t fixed = r.fixed_colour & 0x7FFF;
    const uint8_t* bright = ppu->brightness_table;
    const uint8_t math_layers = r.cgadsub & 0x3F;
    const bool plain_math = fixed == 0 && !(r.cgadsub & 0x40) && !sub_needed;

    // Output colours of the 256 CGRAM entries at this brightness, for the
    // pixels that take no math; built again only when CGRAM or the
    // brightness changed since the line that built it.
    if (g_lut_ppu != ppu || g_lut_brightness != ppu->brightness_built ||
        std::memcmp(g_lut_cgram, ppu->mem.cgram, sizeof(g_lut_cgram)) != 0) {
        for (int i = 0; i < 256; ++i) {
            uint16_t c = ppu->mem.cgram[i];
            g_lut[i] = pack(bright[c & 31], bright[(c >> 5) & 31], bright[(c >> 10) & 31]);
        }
        for (int i = 0; i < 256; ++i) g_spread[i] = spread_colour(ppu->mem.cgram[i]);
        for (int v = 0; v < 64; ++v) {
            const uint8_t full = v < 63 ? bright[v] : bright[62];
            const uint8_t half = ppu->half_table[v];
            g_component[0][0][v] = uint32_t(full) << 16;
            g_component[0][1][v] = uint32_t(full) << 8;
            g_component[0][2][v] = full;
            g_component[1][0][v] = uint32_t(half) << 16;
            g_component[1][1][v] = uint32_t(half) << 8;
            g_component[1][2][v] = half;
        }
        std::memcpy(g_lut_cgram, ppu->mem.cgram, sizeof(g_lut_cgram));
        g_lut_brightness = ppu->brightness_built;
        g_lut_ppu = ppu;
    }
    const bool subtract = (r.cgadsub & 0x80) != 0;
    const bool half_sub = (r.cgadsub & 0x40) != 0;
    const bool half_backdrop = half_sub && !(r.cgwsel & 2);
    const bool clip_by_window[2] = {math_clip(clip_mode, false), math_clip(clip_mode, true)};
    const bool math_by_window[2] = {!plain_math && !math_clip(prevent_mode, false),
                                    !plain_math && !math_clip(prevent_mode, true)};

    ComposeLine c;
    c.main = ppu->line_main;
    c.sub = ppu->line_sub;
    c.window = g_window[kLayerBackdrop];
    c.palette = g_bg[0].palette;
    c.bright = bright;
    c.fixed_spread = spread_colour(fixed);
    c.sub_table = g_component[half_sub ? 1 : 0];
    c.backdrop_table = g_component[half_backdrop ? 1 : 0];
    c.cgram = ppu->mem.cgram;
    c.fixed = fixed;
    // The table holds b * 17 for 31: that b, whatever line built it.
    c.brightness = uint8_t(bright[31] / 17);
    c.math_layers = math_layers;
    c.math_by_window[0] = math_by_window[0];
    c.math_by_window[1] = math_by_window[1];
    c.clip_by_window[0] = clip_by_window[0];
    c.clip_by_window[1] = clip_by_window[1];
    c.half_sub = half_sub;
    c.half_backdrop = half_backdrop;
    bool any_flag = false;
    for (int w = 0; w < 2; ++w) {
        for (int layer = 0; layer < 8; ++layer) {
            const bool math = math_by_window[w] && ((math_layers >> layer) & 1);
            c.flags[w * 8 + layer] = uint8_t((math ? kComposeMath : 0) | (clip_by_window[w] ? kComposeClip : 0));
            any_flag |= c.flags[w * 8 + layer] != 0;
        }
    }
    // Only the columns the picture leaves out are cleared here.
    const int32_t pad_left = limit + x_left, pad_right = limit + x_right;
    if (pad_left > 0) std::memset(row, 0, size_t(pad_left < width ? pad_left : width) * 4);
    if (pad_right < width) std::memset(row + (pad_right > 0 ? pad_right : 0), 0, size_t(width - (pad_right > 0 ? pad_right : 0)) * 4);
    uint32_t* out = row + limit;
    if (!any_flag && !direct) {
        // No math and no clipping anywhere on the line: a plain look-up.
        const uint16_t* __restrict main = ppu->line_main;
#pragma GCC unroll 8
        for (int x = x_left; x < x_right; ++x) out[x] = g_lut[uint8_t(main[x + kO])];
        return;
    }
    if (direct) {
        if (sub_needed) {
            subtract ? compose_row<true, true, true>(c, x_left, x_right, out)
                     : compose_row<false, true, true>(c, x_left, x_right, out);
        } else {
            subtract ? compose_row<true, false, true>(c, x_left, x_right, out)
                     : compose_row<false, false, true>(c, x_left, x_right, out);
        }
    } else if (sub_needed) {
        subtract ? compose_row<true, true, false>(c, x_left, x_right, out)
                 : compose_row<false, true, false>(c, x_left, x_right, out);
    } else {
        subtract ? compose_row<true, false, false>(c, x_left, x_right, out)
                 : compose_row<false, false, false>(c, x_left, x_right, out);
    }
}

}  // namespace

void ppu_render_line_pixel(Ppu* ppu, int32_t line) {
    if (!ppu->output_buffer || line < 1 || line > 224) return;
    draw_pixel_row(ppu, line, g_row);
    flush_row(ppu, line, row_width(ppu));
}

void ppu_render_line_fast(Ppu* ppu, int32_t line) {
    if (!ppu->output_buffer || line < 1 || line > 224) return;
    draw_fast_row(ppu, line, g_row);
    flush_row(ppu, line, row_width(ppu));
}

void ppu_render_line(Ppu* ppu, int32_t line) {
    if (ppu->render_flags & kPpuRenderFast) {
        ppu_render_line_fast(ppu, line);
    } else {
        ppu_render_line_pixel(ppu, line);
    }
}

void ppu_run_line(Ppu* ppu, int32_t line) {
    if (!ppu) return;
    ppu_ring_note_line(line);
    ppu_sprites_update_tracking(ppu, line);
    if (line == 0) {
        ppu_render_frame_start(ppu);
        return;
    }
    if (line < 1 || line > 224) return;
    build_brightness(ppu);
    // A $2106 write inside the frame changes the size the fast renderer's
    // table must follow.
    build_mosaic(ppu);
    int32_t lo = (kO - int32_t(ppu->ws_limit)) & ~3;
    int32_t hi = ppu->ws_limit > kPpuMaxWidescreen ? kN : ((int32_t(ppu->ws_limit) + 531) & ~3);
    if (lo < 0) lo = 0;
    if (hi > kN) hi = kN;
    for (int32_t i = lo; i < hi; ++i) ppu->line_sprites[i] = kPpuEmptyEntry;
    g_line_has_sprites = !(ppu->regs.inidisp & 0x80) && ppu_sprites_draw_line(ppu, line - 1);
    ppu_render_line(ppu, line);
}
