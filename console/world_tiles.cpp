#include "console/world_tiles.h"

#include <cstdlib>
#include <cstring>

#include "console/ppu.h"

namespace {

WsWorldLayer g_layers[2];
// Raised whenever a cell's word or known bit changes; the layers' own fields
// are compared by value by whoever needs to know that nothing moved.
uint64_t g_cells_generation = 1;
uint8_t g_any_known[2];

constexpr size_t kCells = size_t(kWsWorldColumns) * kWsWorldRows;

bool has_buffers(const WsWorldLayer& l) { return l.world_tiles && l.world_known; }

void store(WsWorldLayer& l, uint32_t x, uint32_t y, uint16_t word) {
    if (x >= uint32_t(kWsWorldColumns) || y >= uint32_t(kWsWorldRows)) return;
    size_t cell = x + size_t(y) * kWsWorldColumns;
    const uint8_t bit = uint8_t(1u << (cell & 7));
    if (l.world_tiles[cell] == word && (l.world_known[cell >> 3] & bit)) return;
    l.world_tiles[cell] = word;
    l.world_known[cell >> 3] |= bit;
    g_any_known[&l - g_layers] = 1;
    ++g_cells_generation;
}

int32_t mod(int32_t a, int32_t m) {
    int32_t r = a % m;
    return r < 0 ? r + m : r;
}

}  // namespace

void ws_world_set_origin(int layer, int32_t x, int32_t y) {
    if (layer < 0 || layer > 1) return;
    WsWorldLayer& l = g_layers[layer];
    if (!l.world_tiles) l.world_tiles = static_cast<uint16_t*>(std::calloc(kCells, sizeof(uint16_t)));
    if (!l.world_known) l.world_known = static_cast<uint8_t*>(std::calloc(kCells / 8, 1));
    if (!has_buffers(l)) {
        std::free(l.world_tiles);
        std::free(l.world_known);
        std::memset(&l, 0, sizeof(l));
        g_any_known[layer] = 0;
        ++g_cells_generation;
        return;
    }
    l.origin_pending = 1;
    if (x != l.origin_x) l.direction = x > l.origin_x ? 1 : -1;
    l.origin_x = l.scroll_x = x;
    l.origin_y = l.scroll_y = y;
}

void ws_world_set_scroll(int layer, int32_t x, int32_t y) {
    if (layer < 0 || layer > 1) return;
    g_layers[layer].scroll_x = x;
    g_layers[layer].scroll_y = y;
}

void ws_world_set_enabled(int layer, bool enabled) {
    if (layer < 0 || layer > 1) return;
    g_layers[layer].anchored = enabled ? 1 : 0;
}

void ws_world_clear() {
    for (WsWorldLayer& l : g_layers) {
        uint8_t& known = g_any_known[&l - g_layers];
        if (l.world_known && known) {
            std::memset(l.world_known, 0, kCells / 8);
            ++g_cells_generation;
        }
        known = 0;
        l.origin_pending = 0;
        l.tracked = 0;
    }
}

void ws_world_update_frame(const Ppu* ppu) {
    if (!ppu) return;
    for (int n = 0; n < 2; ++n) {
        WsWorldLayer& l = g_layers[n];
        l.tracked = l.origin_pending;
        l.origin_pending = 0;
        if (!l.tracked) continue;
        l.wide_map = ppu->regs.bgsc[n] & 1;
        l.tile_shift = (ppu->regs.bgmode & (0x10 << n)) ? 4 : 3;
        if (!has_buffers(l)) continue;
        l.map_base = uint16_t((ppu->regs.bgsc[n] & 0xFC) << 8);
        int32_t tile = 1 << l.tile_shift;
        int columns = 256 >> l.tile_shift;
        if (l.origin_x % tile != 0) columns += 1;
        if (columns > 32) columns = 32;
        int rows = l.tile_shift == 3 ? 29 : 16;
        int32_t world_col = l.origin_x >> l.tile_shift;
        int32_t world_row = l.origin_y >> l.tile_shift;
        int32_t screen_col = l.scroll_x >> l.tile_shift;
        int32_t screen_row = l.scroll_y >> l.tile_shift;
        for (int i = 0; i < columns; ++i) {
            int32_t k = screen_col + i;
            int32_t half = (l.wide_map && mod(k, 64) >= 32) ? 1024 : 0;
            for (int j = 0; j < rows; ++j) {
                int32_t index = half + mod(k, 32) + l.map_base + mod(screen_row + j, 32) * 32;
                uint16_t word = ppu->mem.vram[mod(index, 32768)];
                int32_t wx = world_col + i, wy = world_row + j;
                if (wx >= 0 && wy >= 0) store(l, uint32_t(wx), uint32_t(wy), word);
            }
        }
    }
}

void ws_world_record_vram_write(uint16_t address, uint16_t word) {
    for (WsWorldLayer& l : g_layers) {
        if (!l.tracked || !has_buffers(l)) continue;
        uint16_t d = uint16_t(address - l.map_base);
        if (d >= (l.wide_map ? 2048 : 1024)) continue;
        int32_t c = d % 32;
        int32_t r = (d >> 5) % 32;
        int32_t x;
        if (l.wide_map) {
            int32_t h = (d >> 10) & 1;
            int32_t s = l.origin_x >> (l.tile_shift + 5);
            if (h != mod(s, 2)) s = l.direction < 0 ? s - 1 : s + 1;
            x = s * 32 + c;
        } else {
            int32_t g = mod(c - (l.scroll_x >> l.tile_shift), 32);
            x = (l.origin_x >> l.tile_shift) + g;
            if (l.direction < 0 && g > 23) x = x - 32 < 0 ? 0 : x - 32;
        }
        int32_t oy = l.origin_y >> l.tile_shift;
        int32_t y = oy + mod(r - oy, 32);
        if (x >= 0 && y >= 0) store(l, uint32_t(x), uint32_t(y), word);
    }
}

bool ws_world_layer_ready(int layer) {
    if (layer < 0 || layer > 1) return false;
    return g_layers[layer].tracked && has_buffers(g_layers[layer]);
}

uint16_t ws_world_fetch(int layer, int32_t screen_x, uint32_t line_value, uint16_t hscroll, uint16_t vram_index,
                        uint16_t vram_word) {
    (void)hscroll;
    (void)vram_index;
    if (layer < 0 || layer > 1) return vram_word;
    const WsWorldLayer& l = g_layers[layer];
    if (!l.tracked) return vram_word;
    int32_t tile = 1 << l.tile_shift;
    if (screen_x >= 0 && screen_x + tile <= 256) return vram_word;
    if (!has_buffers(l)) return vram_word;
    int64_t wx = int64_t(screen_x) + l.origin_x;
    int64_t wy = int64_t(l.origin_y) + ((int64_t(line_value) - l.scroll_y) & 0x3FF);
    if (wx < 0 || wy < 0) return vram_word;
    int64_t cx = wx >> l.tile_shift, cy = wy >> l.tile_shift;
    if (cx >= kWsWorldColumns || cy >= kWsWorldRows) return vram_word;
    size_t cell = size_t(cx) + size_t(cy) * kWsWorldColumns;
    if (!(l.world_known[cell >> 3] & (1u << (cell & 7)))) return vram_word;
    return l.world_tiles[cell];
}

int32_t ws_world_origin_x(int layer) { return (layer >= 0 && layer <= 1) ? g_layers[layer].origin_x : 0; }
int32_t ws_world_origin_y(int layer) { return (layer >= 0 && layer <= 1) ? g_layers[layer].origin_y : 0; }
int32_t ws_world_scroll_y(int layer) { return (layer >= 0 && layer <= 1) ? g_layers[layer].scroll_y : 0; }

const WsWorldLayer* ws_world_layer(int layer) { return (layer >= 0 && layer <= 1) ? &g_layers[layer] : nullptr; }

uint64_t ws_world_cells_generation() { return g_cells_generation; }
