#include "host/present_scale.h"

#include <cstring>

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
};

ColumnPlan g_plan;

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

}  // namespace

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
