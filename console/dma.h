// DMA and HDMA: the eight channels' register images ($43x0-$43xF),
// general-purpose DMA started by $420B and HDMA enabled by $420C and
// stepped once per visible line. Bytes move between the A bus
// (snes_read/snes_write) and the B bus (snes_read_bbus/snes_write_bbus).
#pragma once

#include <cstdint>

struct Console;
struct StateStream;
struct PpuReplayHdma;

// One channel; this is also its 26-byte image in the state block.
struct DmaChannel {
    uint8_t b_address;        // BBADx, $43x1
    uint8_t unused_1;
    uint16_t a_address;       // A1Tx, $43x2-$43x3
    uint8_t a_bank;           // A1Bx, $43x4
    uint8_t unused_5;
    uint16_t size;            // DASx, $43x5-$43x6 (HDMA indirect address)
    uint8_t indirect_bank;    // DASBx, $43x7
    uint8_t unused_9;
    uint16_t table_address;   // A2Ax, $43x8-$43x9
    uint8_t line_counter;     // NLTRx, $43xA
    uint8_t spare_register;   // $43xB and $43xF
    uint8_t gpdma_active;
    uint8_t hdma_active;
    uint8_t mode;             // DMAPx bits 0-2
    uint8_t fixed;            // bit 3
    uint8_t decrement;        // bit 4
    uint8_t indirect;         // bit 6
    uint8_t from_b;           // bit 7: direction B to A
    uint8_t spare_bit;        // bit 5
    uint8_t hdma_due;         // HDMA transfer due on the next line
    uint8_t hdma_terminated;  // HDMA terminated for this frame
    uint8_t byte_index;       // byte within the transfer unit (0-3)
    uint8_t unused_25;
};
static_assert(sizeof(DmaChannel) == 26, "DmaChannel is a 26-byte image");

// Where a channel's last source page lives when reading it is plain
// memory (WRAM, or ROM of a board without side effects on reads), so the
// bytes of a transfer skip the bus decode. The mapping it was taken under
// is remembered with it; a change of board or memory drops every page.
// Not part of the state: rebuilt on demand.
struct DmaSourcePage {
    uint32_t key;  // bank << 8 | page, or kDmaNoPage
    const uint8_t* bytes;  // the page's first byte, null: read through the bus
};
constexpr uint32_t kDmaNoPage = 0xFFFFFFFFu;
struct DmaSourceMap {
    const void* cart;
    const uint8_t* rom;
    const uint8_t* sram;
    const uint8_t* wram;
    uint32_t rom_size;
    uint8_t kind;
    // Channel n's table or direct source is page n, its indirect data
    // page 8 + n.
    DmaSourcePage pages[16];
};

struct DmaUnit {
    Console* console;
    // Bit n: channel n was enabled for HDMA after the frame's set-up and is
    // set up on its next line step. Kept in the snapshot trailer only.
    uint8_t late_enable_mask;
    DmaChannel channels[8];
    uint32_t pause_counter;
    uint8_t gpdma_pending;
    DmaSourceMap source;
};

// B-address offsets of one transfer unit, by mode, and the unit lengths.
extern const uint8_t kDmaPattern[8][4];
extern const uint8_t kDmaUnitLength[8];

// Size of the DMA state block as written, and of the older layout.
constexpr uint32_t kDmaStateSize = 222;
constexpr uint32_t kDmaStateSizeOld = 216;

DmaUnit* dma_create(Console* console);
void dma_destroy(DmaUnit* unit);
void dma_reset(DmaUnit* unit);

uint8_t dma_read_register(DmaUnit* unit, uint16_t address);
void dma_write_register(DmaUnit* unit, uint16_t address, uint8_t value);

// $420B (is_hdma 0) and $420C (is_hdma 1).
void dma_write_enable(DmaUnit* unit, uint8_t value, int is_hdma);

// One GPDMA step: low byte 0 when nothing is left, nonzero otherwise.
uint32_t dma_step(DmaUnit* unit);

// HDMA set-up at the start of a frame, and the HDMA step of one line.
void dma_init_hdma(DmaUnit* unit);
void dma_run_hdma_line(DmaUnit* unit);

// Performs the transfers due on the current line, then puts every channel
// back exactly as it was.
void dma_replay_hdma_transfers(DmaUnit* unit);

// The HDMA slots of the PPU journal's frame replay, bound to this unit. The
// frame-start slot sets up the tables and makes scan line 0's transfers, so
// that line 1 is drawn with them and each later line step lands one line on.
PpuReplayHdma dma_replay_hdma(DmaUnit* unit);

uint8_t dma_get_hdma_pending_mask(const DmaUnit* unit);
void dma_set_hdma_pending_mask(DmaUnit* unit, uint8_t mask);

// The DMA state block (222 bytes; the 216-byte layout is accepted on load).
void dma_serialize(DmaUnit* unit, StateStream* stream);

// S-DD1 hand-off. The cartridge side installs these when its board carries
// an S-DD1 (null clears them); with none installed every A-to-B byte comes
// from the A bus.
struct DmaSdd1Hooks {
    // Told about an armed A-to-B channel from bank $C0 or above before any
    // byte of the transfer moves.
    void (*arm_channel)(void* user, int channel, uint32_t source, uint16_t size);
    // True while the S-DD1 supplies this channel's bytes itself.
    bool (*channel_armed)(void* user, int channel);
    uint8_t (*decompress_channel)(void* user, int channel);
    // $4800 and $4801, for the debug trace only.
    uint8_t (*read_register)(void* user, uint16_t address);
    void* user;
};
void dma_set_sdd1_hooks(const DmaSdd1Hooks* hooks);
