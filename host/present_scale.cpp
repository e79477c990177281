#include "host/present_scale.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PRESENT_SCALE_GATHER 1
#endif

namespace {

// Which source column each output column shows, for the last pair of widths
// asked for (the window rarely changes size, so it is built once).
struct ColumnPlan {
    int source = 0;
    int output = 0;
    // Enlarging: source column s covers output columns start[s] to
    // start[s + 1] - 1 (a trailing column may cover none).
    bool enlarging = false;
    // Every run is written with `stores` stores of four pixels from its
    // start (enough for the longest run). The leading `wide_columns` source
    // columns are written that way without passing the row's end; the rest
    // of the row goes pixel by pixel.
    int stores = 0;
    int wide_columns = 0;
    uint32_t start[kPresentScaleMaxSource + 1];
    uint16_t index[kPresentScaleMaxOutput];
    // Gathering eight output columns at a time: group g writes output
    // columns 8g to 8g + 7 from the eight source pixels that start at its
    // `base`, in the order its `lanes` give. The last group ends at the
    // row's end (column last_at) and may overlap the one before (both write
    // the same pixels). 0 groups when some group's columns do not fit in
    // eight source pixels (shrinking) or a row is narrower than eight.
    int groups = 0;
    uint32_t last_at = 0;
    struct alignas(64) Group {
        int32_t lanes[8];
        uint32_t base;
    } group[kPresentScaleMaxOutput / 8 + 1];
};

ColumnPlan g_plan;

bool g_gather_allowed = true;

bool gather_supported() {
#ifdef PRESENT_SCALE_GATHER
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported;
#else
    return false;
#endif
}

void plan_groups(ColumnPlan& p) {
    p.groups = 0;
    if (p.source < 8 || p.output < 8) return;
    const int count = (p.output + 7) / 8;
    for (int g = 0; g < count; ++g) {
        const int at = g * 8 + 8 <= p.output ? g * 8 : p.output - 8;
        // The load never starts past the row's last eight pixels.
        uint32_t base = p.index[at] + 8u <= (uint32_t)p.source ? p.index[at] : (uint32_t)p.source - 8u;
        for (int i = 0; i < 8; ++i) {
            uint32_t lane = p.index[at + i] - base;
            if (lane > 7) return;
            p.group[g].lanes[i] = (int32_t)lane;
        }
        p.group[g].base = base;
        p.last_at = (uint32_t)at;
    }
    p.groups = count;
}

uint32_t step_of(int source, int output) { return ((uint32_t)source << 16) / (uint32_t)output; }

const ColumnPlan& plan_for(int source, int output) {
    ColumnPlan& p = g_plan;
    if (p.source == source && p.output == output) return p;
    uint32_t step = step_of(source, output);
    uint32_t position = step / 2;
    for (int x = 0; x < output; ++x, position += step) p.index[x] = (uint16_t)(position >> 16);
    // A step of at most one source pixel never skips a column.
    p.enlarging = step <= 0x10000u;
    p.wide_columns = 0;
    if (p.enlarging) {
        int next = 0;
        for (int x = 0; x < output; ++x)
            while (next <= p.index[x]) p.start[next++] = (uint32_t)x;
        while (next <= source) p.start[next++] = (uint32_t)output;
        uint32_t longest = 0;
        for (int s = 0; s < source; ++s)
            if (p.start[s + 1] - p.start[s] > longest) longest = p.start[s + 1] - p.start[s];
        p.stores = (int)((longest + 3) / 4);
        while (p.wide_columns < source && p.start[p.wide_columns] + 4u * (uint32_t)p.stores <= (uint32_t)output)
            ++p.wide_columns;
    }
    p.source = source;
    p.output = output;
    plan_groups(p);
    return p;
}

inline void store_four(uint32_t* at, uint32_t pixel) {
    const uint32_t four[4] = {pixel, pixel, pixel, pixel};
    std::memcpy(at, four, sizeof four);
}

void scale_row(const ColumnPlan& p, const uint32_t* src, uint32_t* dst) {
    if (p.source == p.output) {
        std::memcpy(dst, src, (size_t)p.output * 4);
        return;
    }
    int x = 0;
    if (p.enlarging) {
        // Each column's stores write copies from its run's start on; what
        // they write past the run the next column's stores overwrite.
        const uint32_t* start = p.start;
        const int columns = p.wide_columns;
        if (p.stores == 1) {
            for (int s = 0; s < columns; ++s) store_four(dst + start[s], src[s]);
        } else if (p.stores == 2) {
            for (int s = 0; s < columns; ++s) {
                store_four(dst + start[s], src[s]);
                store_four(dst + start[s] + 4, src[s]);
            }
        } else {
            const uint32_t span = 4u * (uint32_t)p.stores;
            for (int s = 0; s < columns; ++s)
                for (uint32_t at = start[s], end = at + span; at < end; at += 4) store_four(dst + at, src[s]);
        }
        x = (int)start[columns];
    }
    const uint16_t* index = p.index;
    for (const int end = p.output; x < end; ++x) dst[x] = src[index[x]];
}

#ifdef PRESENT_SCALE_GATHER
// A group's eight output pixels.
__attribute__((target("avx2"), always_inline)) inline __m256i gather_group(const ColumnPlan::Group& group,
                                                                           const uint32_t* src) {
    const __m256i order = _mm256_load_si256(reinterpret_cast<const __m256i*>(group.lanes));
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + group.base));
    return _mm256_permutevar8x32_epi32(pixels, order);
}

// One source row into `Rows` output rows `pitch` bytes apart (0: `rows`
// rows): each group is one load, one lane permute and a store per row.
template <int Rows>
__attribute__((target("avx2"))) void gather_rows(const ColumnPlan& p, const uint32_t* src, uint8_t* dst, size_t pitch,
                                                 int rows) {
    const int count = Rows == 0 ? rows : Rows;
    const ColumnPlan::Group* group = p.group;
    const ColumnPlan::Group* const last = group + (p.groups - 1);
    uint8_t* at = dst;
#pragma GCC unroll 2
    for (; group != last; ++group, at += 32) {
        const __m256i out = gather_group(*group, src);
        for (int r = 0; r < count; ++r) _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + (size_t)r * pitch), out);
    }
    const __m256i out = gather_group(*last, src);
    at = dst + (size_t)p.last_at * 4;
    for (int r = 0; r < count; ++r) _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + (size_t)r * pitch), out);
}
#endif

}  // namespace

void present_scale_allow_gather(bool allowed) { g_gather_allowed = allowed; }

bool present_scale_nearest(const uint32_t* src, int src_pitch, int src_width, int src_height, uint32_t* dst,
                           int dst_pitch, int dst_width, int dst_height) {
    if (src == nullptr || dst == nullptr || src_width < 1 || src_height < 1 || src_width > kPresentScaleMaxSource ||
        src_height > kPresentScaleMaxSource || dst_width < 1 || dst_height < 1 || dst_width > kPresentScaleMaxOutput ||
        dst_height > kPresentScaleMaxOutput || src_pitch < src_width * 4 || dst_pitch < dst_width * 4)
        return false;
    const ColumnPlan& plan = plan_for(src_width, dst_width);
    uint32_t step = step_of(src_height, dst_height);
    uint32_t position = step / 2;
    const uint8_t* source_rows = reinterpret_cast<const uint8_t*>(src);
    uint8_t* output_rows = reinterpret_cast<uint8_t*>(dst);
#ifdef PRESENT_SCALE_GATHER
    if (plan.groups > 0 && plan.source != plan.output && g_gather_allowed && gather_supported()) {
        // Each source row is gathered once and stored into every output row
        // that shows it.
        for (int y = 0; y < dst_height;) {
            const int row = (int)(position >> 16);
            int rows = 0;
            do {
                ++rows;
                position += step;
            } while (y + rows < dst_height && (int)(position >> 16) == row);
            const auto* from = reinterpret_cast<const uint32_t*>(source_rows + (size_t)row * src_pitch);
            uint8_t* to = output_rows + (size_t)y * dst_pitch;
            switch (rows) {
                case 1: gather_rows<1>(plan, from, to, (size_t)dst_pitch, rows); break;
                case 2: gather_rows<2>(plan, from, to, (size_t)dst_pitch, rows); break;
                case 3: gather_rows<3>(plan, from, to, (size_t)dst_pitch, rows); break;
                case 4: gather_rows<4>(plan, from, to, (size_t)dst_pitch, rows); break;
                default: gather_rows<0>(plan, from, to, (size_t)dst_pitch, rows); break;
            }
            y += rows;
        }
        return true;
    }
#endif
    const uint32_t* previous = nullptr;
    int previous_row = -1;
    for (int y = 0; y < dst_height; ++y, position += step) {
        int row = (int)(position >> 16);
        auto* out = reinterpret_cast<uint32_t*>(output_rows + (size_t)y * dst_pitch);
        if (row == previous_row) {
            // A row shown again is a copy of the one just written.
            std::memcpy(out, previous, (size_t)dst_width * 4);
        } else {
            scale_row(plan, reinterpret_cast<const uint32_t*>(source_rows + (size_t)row * src_pitch), out);
            previous_row = row;
        }
        previous = out;
    }
    return true;
}
