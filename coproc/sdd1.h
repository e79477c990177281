// S-DD1: the decompression chip of cartridge kind 8. It maps the ROM through
// four 1-MiB bank registers and decompresses data on its way from ROM to the
// S-CPU: a DMA channel that reads compressed ROM receives decompressed bytes.
// The model decompresses a whole transfer into a buffer when its first byte
// is asked for, then hands out the buffer. It has no clock.
#pragma once

#include <cstdint>

struct StateStream;
struct DmaUnit;

struct Sdd1Channel {
    uint8_t armed;
    uint32_t source;          // 24-bit, as armed
    uint32_t current_source;  // stream position after the decompression
    uint32_t remaining;
    uint8_t decompressed;
    uint8_t* buffer;  // owned
    uint32_t buffer_length;
    uint32_t buffer_position;
};

// The S-DD1's own copy of a DMA channel's registers, and its read window.
struct Sdd1Mirror {
    uint32_t a_address;  // $43x2-$43x4
    uint16_t byte_count;  // $43x5-$43x6
    uint8_t window_active;
    uint8_t* window_buffer;  // owned
    uint32_t window_length;
    uint32_t window_position;
};

struct Sdd1 {
    uint8_t dma_enable;            // $4800
    uint8_t decompression_enable;  // $4801
    uint8_t bank[4];               // $4804-$4807, AND $8F
    const uint8_t* rom;            // not owned
    uint32_t rom_size;
    Sdd1Channel channels[8];
    Sdd1Mirror mirrors[8];
    // Not saved, rebuilt from the bank registers: the ROM behind each
    // 32-KiB half-bank the S-DD1 maps (null where it maps none).
    const uint8_t* pages[512];
};

constexpr uint32_t kSdd1StateSize = 118;

Sdd1* sdd1_create(const uint8_t* rom, uint32_t rom_size);
void sdd1_destroy(Sdd1* sdd1);
void sdd1_reset(Sdd1* sdd1);
uint8_t sdd1_read_register(const Sdd1* sdd1, uint16_t address);
void sdd1_write_register(Sdd1* sdd1, uint16_t address, uint8_t value);
void sdd1_mirror_dma_register(Sdd1* sdd1, uint16_t address, uint8_t value);
void sdd1_arm_channel(Sdd1* sdd1, int channel, uint32_t source, uint16_t count);
bool sdd1_channel_armed(const Sdd1* sdd1, int channel);
uint8_t sdd1_decompress_channel(Sdd1* sdd1, int channel);
// The S-CPU's read of a $C0-$FF:$8000-$FFFF address; false: read ROM as usual.
bool sdd1_read_window(Sdd1* sdd1, uint32_t address, uint8_t* out);
uint8_t sdd1_read_rom(const Sdd1* sdd1, uint32_t address);
// ROM offsets of banks $00-$BF and $C0-$FF; -1 where no ROM is mapped.
int32_t sdd1_lorom_offset(const Sdd1* sdd1, uint8_t bank, uint16_t offset);
int32_t sdd1_mmc_offset(const Sdd1* sdd1, uint32_t address);
// Whether SKARROW_MMC_MAP traces reads of banks $C0-$FF (they must then
// come through the board, one by one).
bool sdd1_mmc_trace_on();
void sdd1_serialize(Sdd1* sdd1, StateStream* stream);
// After a state load: the mirrors take the DMA unit's restored registers.
void sdd1_refill_mirrors(Sdd1* sdd1, const DmaUnit* dma);

// Decodes `length` bytes of the compressed stream that starts at the 24-bit
// address `source` (read through sdd1_read_rom); returns the stream position
// after the last byte the decoder consumed.
uint32_t sdd1_decode(const Sdd1* sdd1, uint32_t source, uint8_t* out, uint32_t length);

// Installs the cartridge operations of kind 8 and the DMA hand-off.
void sdd1_register();
