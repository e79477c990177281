// Nearest-neighbour scaling of 32-bit pictures into a window-sized buffer.
// Every output pixel takes the source pixel SDL's software renderer takes
// for a nearest stretch (16.16 steps, starting half a step in), so a picture
// scaled here and copied 1:1 shows exactly what SDL's stretch would show.
// Where the processor has 256-bit lane permutes, eight output pixels are
// gathered from one load of source pixels and stored into every output row
// that repeats them; otherwise repeated rows are copied whole and repeated
// pixels are written four at a time. Either way the bytes are the same.
#pragma once

#include <cstdint>

constexpr int kPresentScaleMaxSource = 4096;
constexpr int kPresentScaleMaxOutput = 16384;

// Scales `src` (src_width x src_height, `src_pitch` bytes a row) into `dst`
// (dst_width x dst_height). False, with nothing written, when a size is
// outside 1..kPresentScaleMaxSource (source) or 1..kPresentScaleMaxOutput.
bool present_scale_nearest(const uint32_t* src, int src_pitch, int src_width, int src_height, uint32_t* dst,
                           int dst_pitch, int dst_width, int dst_height);

// false keeps the scaler on its portable path (for comparing the two).
void present_scale_allow_gather(bool allowed);
