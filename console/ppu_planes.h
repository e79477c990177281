#pragma once
// Look-up tables that turn the bit planes of a character row into colour
// numbers, one byte per pixel. Shared by the layer and the sprite decoders.

#include <cstdint>

// Byte b spread to eight bytes, bit 7 (the leftmost pixel) in byte 0.
struct PpuSpreadTable {
    uint64_t v[256];
    constexpr PpuSpreadTable() : v() {
        for (int b = 0; b < 256; ++b) {
            uint64_t r = 0;
            for (int i = 0; i < 8; ++i) r |= uint64_t((b >> (7 - i)) & 1) << (8 * i);
            v[b] = r;
        }
    }
};
inline constexpr PpuSpreadTable kSpread;

// The same moved up by k bits, for plane k of a pair of planes, so a
// character row is four look-ups and no shifts.
struct PpuPlaneSpreadTable {
    uint64_t v[4][256];
    constexpr PpuPlaneSpreadTable() : v() {
        for (int k = 0; k < 4; ++k) {
            for (int b = 0; b < 256; ++b) v[k][b] = kSpread.v[b] << k;
        }
    }
};
inline constexpr PpuPlaneSpreadTable kPlaneSpread;
