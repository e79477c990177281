#include "console/ppu_sprites.h"

#include <cstddef>
#include <cstring>
#include <vector>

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

// The plane tables mirrored: a horizontally flipped row is the same four
// look-ups with its bytes the other way round.
struct SpriteMirrorTable {
    uint64_t v[4][256];
    constexpr SpriteMirrorTable() : v() {
        for (int k = 0; k < 4; ++k) {
            for (int b = 0; b < 256; ++b) v[k][b] = __builtin_bswap64(kPlaneSpread.v[k][b]);
        }
    }
};
constexpr SpriteMirrorTable kMirrorSpread;

// What drawing a sprite needs that does not depend on the line: its tiles
// that lie in the drawn columns, left to right, each with the buffer index
// of its first pixel and the word offset of its character in a row.
struct SpriteDraw {
    uint8_t y;
    uint8_t size;
    uint8_t tiles;       // tiles in the drawn columns
    uint8_t flags;       // kFlipH, kFlipV, kEdge
    uint16_t name;       // first word of the sprite's top character row
    uint16_t entry;      // layer code, depth and palette of its entries
    int16_t start[8];    // buffer index of each tile's first pixel
    uint16_t column[8];  // word offset of each tile's character
};
constexpr uint8_t kFlipH = 1, kFlipV = 2, kEdge = 4;

// Which sprites lie on each line (by Y, height and the left edge), as
// 128-bit sets, and how each is drawn, worked out once for the OAM, sizes,
// character bases and margins they come from and again whenever one of
// those changed. A new build takes a new generation.
struct SpriteLines {
    const Ppu* ppu;
    uint32_t generation;
    uint16_t oam[256];
    uint8_t oam_high[32];
    uint8_t obsel;
    uint8_t interlace;
    uint16_t ws_left, ws_right;
    uint64_t on_line[256][2];
    SpriteDraw draw[128];
};
static_assert(offsetof(PpuMemories, oam_high) == offsetof(PpuMemories, oam) + 512, "OAM tables are adjacent");
SpriteLines g_lines;

// One 8-pixel row of a sprite tile, in the order a line draws them. The
// pointers lie in the Ppu the sprite table was built for.
struct alignas(16) SpriteJob {
    uint16_t entry[8];         // the sprite's entry base in every lane
    const uint64_t* table;     // kPlaneSpread or kMirrorSpread
    const uint8_t* planes[2];  // planes 0-1 of the row in VRAM, by field row
    uint16_t* at;              // the row's first pixel in the sprite buffer, or
                               // null for a row past an end of it
    int32_t start;             // buffer index of the first pixel
};

// What a line draws for the generation, first sprite and limits it was
// worked out with: its tile rows (a run of g_jobs) and the flags it sets.
struct SpriteLineJobs {
    uint32_t generation;  // 0: never worked out
    uint8_t first;
    uint8_t unlimited;
    uint8_t range_over;
    uint8_t time_over;
    uint8_t drawn;
    uint8_t edge;         // a row reaches past an end of the buffer
    uint32_t begin, count;
};
SpriteLineJobs g_line_jobs[256];
std::vector<SpriteJob> g_jobs;
// Lines worked out again (another first sprite or limit) append; past this
// the runs start over with a new generation.
constexpr size_t kMaxJobs = 1 << 16;

bool sprite_lines_current(const Ppu* ppu, uint8_t obsel, uint8_t interlace) {
    return g_lines.generation != 0 && g_lines.ppu == ppu && g_lines.obsel == obsel &&
           g_lines.interlace == interlace && g_lines.ws_left == ppu->ws_left && g_lines.ws_right == ppu->ws_right &&
           std::memcmp(g_lines.oam, ppu->mem.oam, sizeof(g_lines.oam) + sizeof(g_lines.oam_high)) == 0;
}

void sprite_lines_new_generation() {
    g_jobs.clear();
    if (++g_lines.generation == 0) {
        for (SpriteLineJobs& l : g_line_jobs) l.generation = 0;
        g_lines.generation = 1;
    }
}

__attribute__((noinline)) void sprite_lines_build(const Ppu* ppu, uint8_t obsel, uint8_t interlace) {
    sprite_lines_new_generation();
    g_lines.ppu = ppu;
    std::memcpy(g_lines.oam, ppu->mem.oam, sizeof(g_lines.oam));
    std::memcpy(g_lines.oam_high, ppu->mem.oam_high, sizeof(g_lines.oam_high));
    g_lines.obsel = obsel;
    g_lines.interlace = interlace;
    g_lines.ws_left = ppu->ws_left;
    g_lines.ws_right = ppu->ws_right;
    std::memset(g_lines.on_line, 0, sizeof(g_lines.on_line));
    const int32_t ws_left = ppu->ws_left, ws_right = ppu->ws_right;
    const uint16_t base0 = uint16_t((obsel & 7) << 13);
    const uint16_t base1 = uint16_t(base0 + (((obsel & 0x18) + 8) << 9));
    for (int n = 0; n < 128; ++n) {
        const int size = sprite_size(ppu, n);
        const int32_t sx = ppu_sprites_signed_x(ppu, n);
        const uint16_t attr = ppu->mem.oam[n * 2 + 1];
        const uint8_t sy = uint8_t(ppu->mem.oam[n * 2] >> 8);
        SpriteDraw& d = g_lines.draw[n];
        d.y = sy;
        d.size = uint8_t(size);
        d.flags = uint8_t(((attr & 0x4000) ? kFlipH : 0) | ((attr & 0x8000) ? kFlipV : 0));
        const int tile = attr & 0xFF;
        d.name = uint16_t(((attr & 0x100) ? base1 : base0) + (tile & 0xF0) * 16);
        const int palette = (attr >> 9) & 7;
        d.entry =
            uint16_t(((((attr >> 12) & 3) * 4 + 2) << 12) | ((palette >= 4 ? 4 : 6) << 8) | (128 + 16 * palette));
        d.tiles = 0;
        for (int c = 0; c < size; c += 8) {
            const int32_t s = sx + c;
            if (!(-8 - ws_left < s && s < 256 + ws_right)) continue;
            const int k = ((attr & 0x4000) ? size - 1 - c : c) >> 3;
            const int32_t start = s + kPpuLineOrigin;
            if (!(start >= 0 && start + 8 <= kPpuLineEntries)) d.flags |= kEdge;
            d.start[d.tiles] = int16_t(start);
            d.column[d.tiles] = uint16_t(((tile + k) & 15) * 16);
            ++d.tiles;
        }
        if (sx + size <= -ws_left) continue;
        const int height = interlace ? size / 2 : size;
        for (int r = 0; r < height; ++r) g_lines.on_line[uint8_t(sy + r)][n >> 6] |= uint64_t(1) << (n & 63);
    }
}

// Works out line y for the current generation: the sprites on it in
// priority order, from the first sprite round to the one before it, at
// most 32 of them; then their tile rows from the last sprite to the first
// (so the first ends in front), at most 34 in the drawn columns.
__attribute__((noinline)) void sprite_line_build(Ppu* ppu, SpriteLineJobs& l, uint8_t y, int first,
                                                 bool unlimited) {
    if (g_jobs.size() + 128 * 8 > kMaxJobs) {
        // Keeps the sprite table; only the lines' runs start over.
        sprite_lines_new_generation();
    }
    l.generation = g_lines.generation;
    l.first = uint8_t(first);
    l.unlimited = unlimited ? 1 : 0;
    l.range_over = l.time_over = l.drawn = l.edge = 0;
    l.begin = uint32_t(g_jobs.size());
    l.count = 0;

    const uint64_t* on_line = g_lines.on_line[y];
    const int max_list = unlimited ? 128 : 32;
    uint8_t list[128];
    int count = 0;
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
                    l.range_over = 1;
                    full = true;
                    break;
                }
                list[count++] = uint8_t(n);
            }
        }
    }

    const uint8_t* vram = reinterpret_cast<const uint8_t*>(ppu->mem.vram);
    int tiles = 0;
    for (int i = count - 1; i >= 0; --i) {
        const SpriteDraw& d = g_lines.draw[list[i]];
        if (!d.tiles) continue;
        uint32_t row[2];
        for (int field_row = 0; field_row < 2; ++field_row) {
            int r = uint8_t(y - d.y);
            if (g_lines.interlace) r = 2 * r + field_row;
            if (d.flags & kFlipV) r = d.size - 1 - r;
            row[field_row] = uint32_t(d.name) + uint32_t(r >> 3) * 256 + uint32_t(r & 7);
        }
        int draw = d.tiles;
        const bool over = !unlimited && tiles + draw > 34;
        if (over) draw = 34 - tiles;
        tiles += draw;
        if (d.flags & kEdge) l.edge = 1;
        for (int j = 0; j < draw; ++j) {
            SpriteJob job;
            for (int k = 0; k < 8; ++k) job.entry[k] = d.entry;
            job.table = (d.flags & kFlipH) ? kMirrorSpread.v[0] : kPlaneSpread.v[0];
            // The row's planes lie in one 16-word block, so the second
            // pair (8 words on) never wraps.
            job.planes[0] = vram + ((row[0] + d.column[j]) & 0x7FFF) * 2;
            job.planes[1] = vram + ((row[1] + d.column[j]) & 0x7FFF) * 2;
            const int32_t start = d.start[j];
            job.start = start;
            job.at = (start >= 0 && start + 8 <= kPpuLineEntries) ? ppu->line_sprites + start : nullptr;
            g_jobs.push_back(job);
        }
        if (over) {
            l.time_over = 1;
            break;
        }
    }
    l.count = uint32_t(g_jobs.size()) - l.begin;
    l.drawn = (tiles > 0 || l.time_over) ? 1 : 0;
}

// The eight colours of a job's row, byte px for screen pixel px.
inline uint64_t sprite_row_colours(const SpriteJob& job, int field_row) {
    const uint8_t* planes = job.planes[field_row];
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const uint8_t p0 = planes[0], p1 = planes[1], p2 = planes[16], p3 = planes[17];
#else
    const uint8_t p0 = planes[1], p1 = planes[0], p2 = planes[17], p3 = planes[16];
#endif
    const uint64_t* t = job.table;
    return t[p0] | t[256 + p1] | t[512 + p2] | t[768 + p3];
}

// The opaque pixels of a row over what is there; the row lies wholly in
// the buffer.
inline void sprite_merge_row(uint16_t* at, uint64_t colours, const SpriteJob& job) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i wide = _mm_unpacklo_epi8(_mm_cvtsi64_si128(int64_t(colours)), zero);
    const __m128i clear = _mm_cmpeq_epi16(wide, zero);
    const __m128i entries =
        _mm_add_epi16(wide, _mm_load_si128(reinterpret_cast<const __m128i*>(job.entry)));
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i merged = _mm_or_si128(_mm_and_si128(clear, old), _mm_andnot_si128(clear, entries));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), merged);
#else
    V8u8 bytes;
    std::memcpy(&bytes, &colours, 8);
    const V8u16 wide = __builtin_convertvector(bytes, V8u16);
    const V8u16 opaque = V8u16(wide != 0);
    V8u16 old;
    std::memcpy(&old, at, 16);
    const V8u16 merged = ((wide + job.entry[0]) & opaque) | (old & ~opaque);
    std::memcpy(at, &merged, 16);
#endif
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
    const uint8_t interlace = (ppu->regs.setini & 2) ? 1 : 0;
    if (!sprite_lines_current(ppu, ppu->regs.obsel, interlace)) sprite_lines_build(ppu, ppu->regs.obsel, interlace);
    const uint8_t line = uint8_t(y);
    const uint64_t* on_line = g_lines.on_line[line];
    if (!(on_line[0] | on_line[1])) return false;

    const bool unlimited = (ppu->render_flags & kPpuRenderNoSpriteLimits) != 0;
    const int first = (ppu->regs.oamaddh & 0x80) ? (ppu->regs.oamaddl >> 1) : 0;
    SpriteLineJobs& l = g_line_jobs[line];
    if (l.generation != g_lines.generation || l.first != first || l.unlimited != (unlimited ? 1 : 0))
        sprite_line_build(ppu, l, line, first, unlimited);
    if (l.range_over) ppu->range_over = 1;
    if (l.time_over) ppu->time_over = 1;

    const int field_row = interlace ? 1 - ppu->odd_field : 0;
    const SpriteJob* job = g_jobs.data() + l.begin;
    const SpriteJob* const end = job + l.count;
    if (!l.edge) {
        for (; job != end; ++job) {
            const uint64_t colours = sprite_row_colours(*job, field_row);
            if (colours) sprite_merge_row(job->at, colours, *job);
        }
        return l.drawn != 0;
    }
    for (; job != end; ++job) {
        uint64_t colours = sprite_row_colours(*job, field_row);
        if (!colours) continue;
        if (job->at) {
            sprite_merge_row(job->at, colours, *job);
            continue;
        }
        const int32_t start = job->start;
        for (int px = 0; px < 8; ++px, colours >>= 8) {
            const int colour = int(colours & 0xFF);
            const int32_t index = start + px;
            if (!colour || index < 0 || index >= kPpuLineEntries) continue;
            ppu->line_sprites[index] = uint16_t(job->entry[0] + colour);
        }
    }
    return l.drawn != 0;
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
