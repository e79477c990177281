// Widescreen world-tile memory: remembers every BG1/BG2 tilemap word it has
// seen at its position in the level, so the columns beside the console's 256
// can show tiles that VRAM no longer (or not yet) holds.
#pragma once

#include <cstdint>

struct Ppu;

constexpr int kWsWorldColumns = 4096;
constexpr int kWsWorldRows = 512;

struct WsWorldLayer {
    uint8_t origin_pending;
    uint8_t tracked;
    uint8_t wide_map;
    int32_t direction;
    uint8_t tile_shift;
    int32_t origin_x;
    int32_t origin_y;
    int32_t scroll_x;
    int32_t scroll_y;
    uint16_t map_base;
    uint16_t* world_tiles;   // kWsWorldColumns x kWsWorldRows
    uint8_t* world_known;    // one bit per cell
    uint8_t anchored;
};

void ws_world_set_origin(int layer, int32_t x, int32_t y);
void ws_world_set_scroll(int layer, int32_t x, int32_t y);
void ws_world_set_enabled(int layer, bool enabled);
void ws_world_clear();
void ws_world_update_frame(const Ppu* ppu);
void ws_world_record_vram_write(uint16_t address, uint16_t word);
bool ws_world_layer_ready(int layer);
uint16_t ws_world_fetch(int layer, int32_t screen_x, uint32_t line_value, uint16_t hscroll, uint16_t vram_index,
                        uint16_t vram_word);
int32_t ws_world_origin_x(int layer);
int32_t ws_world_origin_y(int layer);
int32_t ws_world_scroll_y(int layer);
// Read-only view of a layer for the renderer; null for a layer above 1.
const WsWorldLayer* ws_world_layer(int layer);
// Changes whenever any cell of either layer changes (word or known bit).
uint64_t ws_world_cells_generation();
