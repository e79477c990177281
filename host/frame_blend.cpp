#include "host/frame_blend.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Pictures above this many pixels (512 KiB per buffer) use streaming stores.
constexpr size_t kStreamPixels = 131072;

bool args_ok(const FrameBlendHistory* h, const uint32_t* pixels, int width, int height, int pitch) {
    return h != nullptr && pixels != nullptr && width >= 1 && height >= 1 && (int64_t)pitch >= (int64_t)width * 4;
}

bool grow(FrameBlendHistory* h, int width, int height) {
    size_t need = (size_t)width * (size_t)height;
    if (need > h->capacity) {
        auto* a = static_cast<uint32_t*>(std::malloc(need * sizeof(uint32_t)));
        auto* b = static_cast<uint32_t*>(std::malloc(need * sizeof(uint32_t)));
        if (a == nullptr || b == nullptr) {
            std::free(a);
            std::free(b);
            return false;
        }
        std::free(h->pixels);
        std::free(h->previous);
        h->pixels = a;
        h->previous = b;
        h->capacity = need;
    }
    h->width = width;
    h->height = height;
    return true;
}

uint32_t* row_of(uint32_t* pixels, int pitch, int y) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(pixels) + (size_t)y * (size_t)pitch);
}

// Four pixels at a time with SSE2 (every x86-64 has it), else two in a
// 64-bit word. The picture row and the history never overlap. `older`
// receives the picture as drawn. Written as one loop by hand: the compiler
// otherwise splits it into a copy and a blend, reading the row twice.
// With `stream`, `older` (not read again before the next frame) is written
// with streaming stores on aligned rows: for a wide picture the three
// buffers do not fit the cache, and an ordinary store would first read each
// line of it. A small picture stays in cache and is better off without.
void blend_row_push(uint32_t* __restrict pic, const uint32_t* __restrict hist, uint32_t* __restrict older, int width,
                    bool stream) {
    int x = 0;
#if !defined(__SSE2__)
    (void)stream;
#endif
#if defined(__SSE2__)
    const __m128i mask = _mm_set1_epi8(0x7F);
    if (stream && (reinterpret_cast<uintptr_t>(older) & 15) == 0) {
        for (; x + 4 <= width; x += 4) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pic + x));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hist + x));
            __m128i m =
                _mm_add_epi32(_mm_and_si128(a, b), _mm_and_si128(_mm_srli_epi32(_mm_xor_si128(a, b), 1), mask));
            _mm_stream_si128(reinterpret_cast<__m128i*>(older + x), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pic + x), m);
        }
    }
    for (; x + 4 <= width; x += 4) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pic + x));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hist + x));
        __m128i m = _mm_add_epi32(_mm_and_si128(a, b), _mm_and_si128(_mm_srli_epi32(_mm_xor_si128(a, b), 1), mask));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(older + x), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pic + x), m);
    }
#endif
    for (; x + 2 <= width; x += 2) {
        uint64_t a, b;
        std::memcpy(&a, pic + x, 8);
        std::memcpy(&b, hist + x, 8);
        uint64_t m = (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7F7F7F7F7Full);
        std::memcpy(older + x, &a, 8);
        std::memcpy(pic + x, &m, 8);
    }
    for (; x < width; ++x) {
        uint32_t a = pic[x];
        pic[x] = frame_blend_pixel(a, hist[x]);
        older[x] = a;
    }
}

void blend_row_repeat(uint32_t* __restrict pic, const uint32_t* __restrict hist, int width) {
    int x = 0;
    for (; x + 2 <= width; x += 2) {
        uint64_t a, b;
        std::memcpy(&a, pic + x, 8);
        std::memcpy(&b, hist + x, 8);
        uint64_t m = (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7F7F7F7F7Full);
        std::memcpy(pic + x, &m, 8);
    }
    for (; x < width; ++x) pic[x] = frame_blend_pixel(pic[x], hist[x]);
}

}  // namespace

FrameBlendHistory* frame_blend_create() {
    auto* h = static_cast<FrameBlendHistory*>(std::calloc(1, sizeof(FrameBlendHistory)));
    return h;
}

void frame_blend_destroy(FrameBlendHistory* h) {
    if (h == nullptr) return;
    std::free(h->pixels);
    std::free(h->previous);
    std::free(h);
}

void frame_blend_reset(FrameBlendHistory* h) {
    if (h) h->has_history = h->has_previous = false;
}

bool frame_blend_push(FrameBlendHistory* h, uint32_t* pixels, int width, int height, int pitch) {
    if (!args_ok(h, pixels, width, height, pitch)) return false;
    if (h->has_history && h->width == width && h->height == height && h->pixels) {
        // The frame being replaced is kept as `previous` for repeats: the
        // new frame goes into the older buffer, then the two swap.
        bool stream = (size_t)width * (size_t)height > kStreamPixels;
        for (int y = 0; y < height; ++y) {
            size_t at = (size_t)y * width;
            blend_row_push(row_of(pixels, pitch, y), h->pixels + at, h->previous + at, width, stream);
        }
#if defined(__SSE2__)
        _mm_sfence();  // the streaming stores are seen before the buffer is read again
#endif
        uint32_t* t = h->pixels;
        h->pixels = h->previous;
        h->previous = t;
        h->has_previous = true;
        return true;
    }
    if (!grow(h, width, height)) return false;
    for (int y = 0; y < height; ++y)
        std::memcpy(h->pixels + (size_t)y * width, row_of(pixels, pitch, y), (size_t)width * 4);
    h->has_history = true;
    h->has_previous = false;
    return false;
}

bool frame_blend_repeat(FrameBlendHistory* h, uint32_t* pixels, int width, int height, int pitch) {
    if (!args_ok(h, pixels, width, height, pitch)) return false;
    if (h->pixels == nullptr || h->width != width || h->height != height) {
        h->has_history = h->has_previous = false;
        if (!grow(h, width, height)) h->width = h->height = 0;
        return false;
    }
    if (!h->has_history || !h->has_previous) return false;
    for (int y = 0; y < height; ++y)
        blend_row_repeat(row_of(pixels, pitch, y), h->previous + (size_t)y * width, width);
    return true;
}
