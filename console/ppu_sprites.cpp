#include "console/ppu_sprites.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/ppu.h"
#include "console/ppu_planes.h"

namespace {

// Small and large sprite sizes by $2101 bits 5-7.
const uint8_t kSizes[8][2] = {{8, 16}, {8, 32}, {8, 64}, {16, 32}, {16, 64}, {32, 64}, {16, 32}, {16, 32}};

int sprite_size(const Ppu* ppu, int n) {
    bool large = (ppu->mem.oam_high[n >> 2] >> ((n & 3) * 2 + 1)) & 1;
    return kSizes[(ppu->regs.obsel >> 5) & 7][large ? 1 : 0];
}

uint32_t sprite_identity(const Ppu* ppu, int n) {
    uint32_t size_bit = (ppu->mem.oam_high[n >> 2] >> ((n & 3) * 2 + 1)) & 1;
    uint16_t attr = ppu->mem.oam[n * 2 + 1];
    uint8_t y = uint8_t(ppu->mem.oam[n * 2] >> 8);
    return (size_bit << 24) | (uint32_t(attr) << 8) | y;
}

typedef uint8_t V8u8 __attribute__((vector_size(8)));
typedef uint16_t V8u16 __attribute__((vector_size(16)));

// Which sprites lie on each line (by Y, height and the left edge), as
// 128-bit sets, worked out once for the OAM, sizes and margins they come
// from and again whenever one of those changed.
struct SpriteLines {
    const Ppu* ppu;
    uint16_t oam[256];
    uint8_t oam_high[32];
    uint8_t size_select;
    uint8_t interlace;
    uint16_t ws_left, ws_right;
    uint64_t on_line[256][2];
};
SpriteLines g_lines;

bool sprite_lines_current(const Ppu* ppu, uint8_t size_select, uint8_t interlace) {
    return g_lines.ppu == ppu && g_lines.size_select == size_select && g_lines.interlace == interlace &&
           g_lines.ws_left == ppu->ws_left && g_lines.ws_right == ppu->ws_right &&
           std::memcmp(g_lines.oam, ppu->mem.oam, sizeof(g_lines.oam)) == 0 &&
           std::memcmp(g_lines.oam_high, ppu->mem.oam_high, sizeof(g_lines.oam_high)) == 0;
}

void sprite_lines_build(const Ppu* ppu, uint8_t size_select, uint8_t interlace) {
    g_lines.ppu = ppu;
    std::memcpy(g_lines.oam, ppu->mem.oam, sizeof(g_lines.oam));
    std::memcpy(g_lines.oam_high, ppu->mem.oam_high, sizeof(g_lines.oam_high));
    g_lines.size_select = size_select;
    g_lines.interlace = interlace;
    g_lines.ws_left = ppu->ws_left;
    g_lines.ws_right = ppu->ws_right;
    std::memset(g_lines.on_line, 0, sizeof(g_lines.on_line));
    for (int n = 0; n < 128; ++n) {
        const int size = sprite_size(ppu, n);
        if (ppu_sprites_signed_x(ppu, n) + size <= -int32_t(ppu->ws_left)) continue;
        const int height = interlace ? size / 2 : size;
        const uint8_t sy = uint8_t(ppu->mem.oam[n * 2] >> 8);
        for (int r = 0; r < height; ++r) g_lines.on_line[uint8_t(sy + r)][n >> 6] |= uint64_t(1) << (n & 63);
    }
}

}  // namespace

int32_t ppu_sprites_signed_x(const Ppu* ppu, int n) {
    int32_t x9 = (ppu->mem.oam[n * 2] & 0xFF) | (((ppu->mem.oam_high[n >> 2] >> ((n & 3) * 2)) & 1) << 8);
    if (x9 < 256) return x9;
    // A sprite that reaches into column 0 from the left is where the game
    // put it, however wide the right margin is.
    if (x9 - 512 + sprite_size(ppu, n) > 0) return x9 - 512;
    return x9 < 256 + int32_t(ppu->ws_right) ? x9 : x9 - 512;
}

bool ppu_sprites_draw_line(Ppu* ppu, int32_t y) {
    const bool unlimited = (ppu->render_flags & kPpuRenderNoSpriteLimits) != 0;
    const int max_list = unlimited ? 128 : 32;
    const bool obj_interlace = (ppu->regs.setini & 2) != 0;
    const int32_t ws_left = ppu->ws_left;
    const int32_t ws_right = ppu->ws_right;

    const uint8_t size_select = uint8_t((ppu->regs.obsel >> 5) & 7);
    if (!sprite_lines_current(ppu, size_select, obj_interlace ? 1 : 0))
        sprite_lines_build(ppu, size_select, obj_interlace ? 1 : 0);
    const uint64_t* on_line = g_lines.on_line[uint8_t(y)];

    // The sprites on the line in priority order: from the first sprite
    // ($2102/$2103 with priority rotation) round to the one before it.
    uint8_t list[128];
    int count = 0;
    const int first = (ppu->regs.oamaddh & 0x80) ? (ppu->regs.oamaddl >> 1) : 0;
    bool full = false;
    for (int part = 0; part < 2 && !full; ++part) {
        const int from = part == 0 ? first : 0, to = part == 0 ? 128 : first;
        for (int half = from >> 6; half < 2 && half * 64 < to && !full; ++half) {
            uint64_t bits = on_line[half];
            if (from > half * 64) bits &= ~uint64_t(0) << (from - half * 64);
            if (to < half * 64 + 64) bits &= (uint64_t(1) << (to - half * 64)) - 1;
            while (bits) {
                const int n = half * 64 + __builtin_ctzll(bits);
                bits &= bits - 1;
                if (count == max_list) {
                    ppu->range_over = 1;
                    full = true;
                    break;
                }
                list[count++] = uint8_t(n);
            }
        }
    }

    const uint16_t base0 = uint16_t((ppu->regs.obsel & 7) << 13);
    const uint16_t base1 = uint16_t(base0 + (((ppu->regs.obsel & 0x18) + 8) << 9));
    int tiles = 0;
    uint16_t* buffer = ppu->line_sprites;
    for (int i = count - 1; i >= 0; --i) {
        int n = list[i];
        int size = sprite_size(ppu, n);
        uint16_t attr = ppu->mem.oam[n * 2 + 1];
        int32_t sx = ppu_sprites_signed_x(ppu, n);
        int r = uint8_t(y - uint8_t(ppu->mem.oam[n * 2] >> 8));
        if (obj_interlace) r = 2 * r + (1 - ppu->odd_field);
        if (attr & 0x8000) r = size - 1 - r;
        const bool hflip = (attr & 0x4000) != 0;
        const int tile = attr & 0xFF;
        const uint16_t base = (attr & 0x100) ? base1 : base0;
        const int palette = (attr >> 9) & 7;
        const uint16_t entry_base =
            uint16_t(((((attr >> 12) & 3) * 4 + 2) << 12) | ((palette >= 4 ? 4 : 6) << 8) | (128 + 16 * palette));
#if defined(__SSE2__)
        const __m128i entry_add = _mm_set1_epi16(int16_t(entry_base));
#endif
        for (int c = 0; c < size; c += 8) {
            int32_t s = sx + c;
            if (!(-8 - ws_left < s && s < 256 + ws_right)) continue;
            if (++tiles > 34 && !unlimited) {
                ppu->time_over = 1;
                return true;
            }
            int k = (hflip ? size - 1 - c : c) >> 3;
            uint32_t address =
                (base + ((((tile & 0xF0) + (r >> 3) * 16) | ((tile + k) & 15)) * 16) + (r & 7)) & 0x7FFF;
            // The row's planes lie in one 16-word block, so the second
            // pair never wraps.
            const uint16_t p01 = ppu->mem.vram[address];
            const uint16_t p23 = ppu->mem.vram[address + 8];
            // The eight colours at once, byte px for screen pixel px.
            uint64_t colours = kPlaneSpread.v[0][p01 & 0xFF] | kPlaneSpread.v[1][p01 >> 8] |
                               kPlaneSpread.v[2][p23 & 0xFF] | kPlaneSpread.v[3][p23 >> 8];
            if (colours == 0) continue;
            if (hflip) colours = __builtin_bswap64(colours);
            const int32_t start = s + kPpuLineOrigin;
            const bool inside = start >= 0 && start + 8 <= kPpuLineEntries;
            if (inside) {
                // The opaque pixels of the row over what is there.
#if defined(__SSE2__)
                const __m128i zero = _mm_setzero_si128();
                const __m128i wide = _mm_unpacklo_epi8(_mm_cvtsi64_si128(int64_t(colours)), zero);
                const __m128i clear = _mm_cmpeq_epi16(wide, zero);
                const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + start));
                const __m128i merged = _mm_or_si128(_mm_and_si128(clear, old),
                                                    _mm_andnot_si128(clear, _mm_add_epi16(wide, entry_add)));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(buffer + start), merged);
                continue;
#else
                V8u8 bytes;
                std::memcpy(&bytes, &colours, 8);
                const V8u16 wide = __builtin_convertvector(bytes, V8u16);
                const V8u16 opaque = V8u16(wide != 0);
                V8u16 old;
                std::memcpy(&old, buffer + start, 16);
                const V8u16 merged = ((wide + entry_base) & opaque) | (old & ~opaque);
                std::memcpy(buffer + start, &merged, 16);
                continue;
#endif
            }
            for (int px = 0; px < 8; ++px, colours >>= 8) {
                int colour = int(colours & 0xFF);
                if (!colour) continue;
                int32_t index = start + px;
                if (!inside && (index < 0 || index >= kPpuLineEntries)) continue;
                buffer[index] = uint16_t(entry_base + colour);
            }
        }
    }
    return tiles > 0;
}

void ppu_sprites_update_tracking(Ppu* ppu, int32_t line) {
    PpuSpriteTracking& t = ppu->sprite_tracking;
    if (t.last_line >= 0 && line >= t.last_line && (line != 0 || t.last_line == 0)) {
        t.last_line = int16_t(line);
        return;
    }
    t.last_line = int16_t(line);
    t.restart = 0;
    for (int n = 0; n < 128; ++n) {
        int32_t x = ppu_sprites_signed_x(ppu, n);
        uint32_t id = sprite_identity(ppu, n);
        bool seen = (t.seen[n >> 3] >> (n & 7)) & 1;
        if (seen && id == t.identity[n]) {
            int32_t d = x - t.last_x[n];
            if (d != 0 && d >= -31 && d <= 31) {
                t.motion[n] = 4;
            } else if (t.motion[n]) {
                t.motion[n]--;
            }
        } else {
            t.motion[n] = 0;
            t.seen[n >> 3] |= uint8_t(1u << (n & 7));
        }
        t.last_x[n] = int16_t(x);
        t.identity[n] = id;
    }
}
