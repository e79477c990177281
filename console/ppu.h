// The picture processing unit: registers $2100-$2133 as the guest wrote
// them, the access latches of VRAM, CGRAM and OAM, the H/V counter latch,
// the status bits, the widescreen settings, the renderer's output target and
// the memories themselves. The live run of a frame draws nothing; the frame
// replay (console/ppu_journal.h) re-applies the journalled writes line by
// line into ppu_run_line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/state_stream.h"

// The register block: the first block of the "PPU0" state, byte for byte.
struct PpuRegisters {
    uint8_t inidisp;          // $2100: bit 7 forced blank, bits 0-3 brightness
    uint8_t obsel;            // $2101
    uint8_t oamaddl;          // $2102
    uint8_t oamaddh;          // $2103
    uint8_t bgmode;           // $2105
    uint8_t mosaic;           // $2106
    uint8_t bgsc[4];          // $2107-$210A
    uint16_t bg_nba;          // $210B low byte, $210C high byte
    uint8_t m7sel;            // $211A
    uint8_t setini;           // $2133
    uint16_t bg_hofs[4];      // 10 bits
    uint16_t bg_vofs[4];      // 10 bits
    int16_t m7_matrix[4];     // A, B, C, D
    int16_t m7_center[2];     // X, Y, 13 bits
    uint16_t m7_hofs;         // 13 bits
    uint16_t m7_vofs;         // 13 bits
    uint16_t fixed_colour;    // BGR555
    uint32_t window_select;   // $2123 byte 0, $2124 byte 1, $2125 byte 2
    uint8_t window_pos[4];    // $2126-$2129 WH0-WH3
    uint16_t window_logic;    // $212A low byte, $212B high byte
    uint8_t tm;               // $212C
    uint8_t ts;               // $212D
    uint8_t tmw;              // $212E
    uint8_t tsw;              // $212F
    uint8_t cgadsub;          // $2131
    uint8_t cgwsel;           // $2130
};
static_assert(sizeof(PpuRegisters) == 64, "register block is 64 bytes");
static_assert(offsetof(PpuRegisters, bg_nba) == 10);
static_assert(offsetof(PpuRegisters, bg_hofs) == 14);
static_assert(offsetof(PpuRegisters, m7_matrix) == 30);
static_assert(offsetof(PpuRegisters, fixed_colour) == 46);
static_assert(offsetof(PpuRegisters, window_select) == 48);
static_assert(offsetof(PpuRegisters, window_logic) == 56);
static_assert(offsetof(PpuRegisters, cgwsel) == 63);

// The memories, contiguous in this order: the second block of "PPU0".
struct PpuMemories {
    uint16_t cgram[256];
    uint16_t oam[256];
    uint8_t oam_high[32];
    uint16_t vram[32768];
};
static_assert(sizeof(PpuMemories) == 66592, "memory block is 66592 bytes");

// Sprite-motion tracking: which sprites moved by a small step between
// frames. It never changes the picture; snapshots carry it.
struct PpuSpriteTracking {
    int16_t last_line;        // -1: none seen
    int16_t last_x[128];
    uint32_t identity[128];   // size bit << 24 | attribute word << 8 | Y
    uint8_t seen[16];
    uint8_t motion[128];
    uint8_t restart;
};

constexpr int kPpuLineEntries = 800;  // screen columns -272 to 527
constexpr int kPpuLineOrigin = 272;   // buffer index of screen column 0
constexpr int kPpuMaxWidescreen = 272;
constexpr uint16_t kPpuEmptyEntry = 0x0500;

// render_flags bits the PPU reads.
constexpr uint32_t kPpuRenderFast = 1u << 0;
constexpr uint32_t kPpuRenderNoSpriteLimits = 1u << 3;

struct Ppu {
    PpuRegisters regs;

    uint16_t vram_address;
    uint8_t vram_increment_high;
    uint8_t vram_remap;
    uint8_t vram_step;
    uint16_t vram_read_buffer;

    uint8_t cgram_address;
    uint8_t cgram_second;
    uint8_t cgram_buffer;

    uint8_t oam_address;
    uint8_t oam_high;
    uint8_t oam_second;
    uint8_t oam_buffer;

    uint8_t time_over;
    uint8_t range_over;

    uint8_t scroll_latch_1;
    uint8_t scroll_latch_2;
    uint8_t mosaic_start_line;
    uint8_t mode7_latch;

    int32_t mode7_start_x;
    int32_t mode7_start_y;

    uint8_t odd_field;
    uint8_t pal;
    uint8_t frame_overscan;
    uint8_t frame_interlace;

    uint16_t h_latch;
    uint16_t v_latch;
    uint8_t h_latch_second;
    uint8_t v_latch_second;
    uint8_t counters_latched;

    uint16_t ws_left;
    uint16_t ws_right;
    uint16_t ws_limit;
    uint8_t ws_extra;

    // Renderer state.
    uint16_t line_main[kPpuLineEntries];
    uint16_t line_sub[kPpuLineEntries];
    uint16_t line_sprites[kPpuLineEntries];
    PpuSpriteTracking sprite_tracking;

    uint32_t render_flags;
    uint32_t output_pitch;
    uint8_t* output_buffer;

    uint8_t brightness_table[63];
    uint8_t half_table[64];
    uint8_t brightness_built;   // brightness + 1 the tables were built for; 0 = never
    uint8_t mosaic_table[256];
    uint8_t mosaic_built;       // size + 1 the table was built for; 0 = never

    PpuMemories mem;
};

// Snapshot extras: OAM latches and sprite tracking, 920 bytes.
struct PpuTrailerState {
    uint8_t bytes[920];
};

// What the PPU needs of the console it sits in. The console installs this
// once it has created its PPU; that PPU is then "the console's PPU" whose
// writes the journal records. Every slot may be null.
struct PpuConsoleLink {
    void* context;
    uint16_t (*beam_dot)(void* context);   // master clocks within the line, 0-1363
    uint16_t (*beam_line)(void* context);  // scan line, 0-261
    bool (*cart_is_pal)(void* context);
};

Ppu* ppu_create();
void ppu_destroy(Ppu* ppu);
void ppu_reset(Ppu* ppu);
void ppu_set_pal(Ppu* ppu, bool pal);
void ppu_set_console_link(Ppu* ppu, const PpuConsoleLink* link);  // null unlinks
Ppu* ppu_console_ppu();
uint16_t ppu_console_line();  // the linked console's scan line, 0 without one

// $2137 reads and $4201 bit 7 falling both latch the H/V counters.
void ppu_latch_counters(Ppu* ppu);
uint8_t ppu_read_register(Ppu* ppu, uint8_t address);
void ppu_write_register(Ppu* ppu, uint8_t address, uint8_t value);
// Writes of one transfer unit in order, as that many ppu_write_register
// calls would make them (same source, line and frame for all).
void ppu_write_registers(Ppu* ppu, const uint8_t* addresses, const uint8_t* values, int count);
// The write's effect on the PPU alone, recorded nowhere: the frame replay
// re-applies journalled writes through it and keeps the ring itself.
void ppu_apply_register(Ppu* ppu, uint8_t address, uint8_t value);
void ppu_apply_registers(Ppu* ppu, const uint8_t* addresses, const uint8_t* values, int count);

void ppu_handle_vblank(Ppu* ppu);
void ppu_latch_frame_start(Ppu* ppu);

// Line renderer (console/ppu_render.cpp).
void ppu_set_output_buffer(Ppu* ppu, void* buffer, int32_t pitch, uint32_t render_flags);
void ppu_run_line(Ppu* ppu, int32_t line);

void ppu_serialize(Ppu* ppu, StateStream* stream);
// Clears every bit beyond a register's width (a loaded image is outside input).
void ppu_mask_registers(PpuRegisters* regs);
void ppu_get_trailer_state(const Ppu* ppu, PpuTrailerState* out);
void ppu_set_trailer_state(Ppu* ppu, const PpuTrailerState* in);
void ppu_clear_sprite_tracking(Ppu* ppu);

// The VRAM word index a port address lands on after the $2115 remapping.
uint16_t ppu_vram_remap(uint16_t address, uint8_t remap);
