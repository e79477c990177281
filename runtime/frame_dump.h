// The finished frame's way to the screen and the frame-picture dumps
// switched on by environment variables. Pictures are in the host's BGRX
// layout (one u32 per pixel, blue in the lowest byte).
#pragma once

#include <cstdint>

// Copies the frame row by row (width x 4 bytes) and writes the BMP shots
// that SKARROW_FRAME_BMP / SKARROW_FRAME_BMP_DIR ask for.
void recomp_copy_frame_to_surface(void* destination, int destination_pitch, const uint32_t* frame, int width,
                                  int height);
// The BMP shots alone, for a frame shown without that copy.
void recomp_frame_shots(const uint32_t* frame, int width, int height);

// A 32-bit top-down BMP of a pitched picture; false when it cannot be
// written.
bool dump_write_bmp32(const char* path, const uint32_t* pixels, int pitch, int width, int height);

struct Ppu;

// The framedump run (--framedump DIR): per frame from SKARROW_FRAMEDUMP_START
// to SKARROW_FRAMEDUMP_END, the WRAM with its CRC-32, and with
// SKARROW_FRAMEDUMP_PIXELS=1 the picture (and with SKARROW_FRAMEDUMP_VIDEO=1
// VRAM, CGRAM and the PPU registers). Creates the folder and installs the
// per-frame WRAM hook; false when the folder cannot be made.
bool framedump(const char* folder);
// Called for every presented frame; each does nothing outside a framedump
// or its frame range.
void framedump_write_bmp(uint32_t frame, const uint32_t* pixels, int pitch, int width, int height);
void framedump_write_video(uint32_t frame, const Ppu* ppu);
void framedump_write_wram(int32_t frame, const uint8_t* wram);
// Whether a framedump run is on.
bool framedump_active();

// The state bundle: picture (.fb.bgrx and a 24-bit .fb.bmp), WRAM, VRAM,
// CGRAM, OAM, SRAM, APU RAM, the PPU and DMA registers, this frame's PPU
// writes, APU port events and a summary, as folder/base.* (the folder may
// be empty: the working directory). pixels may be null. 0 when the picture,
// WRAM, video memories and SRAM that exist were written, -1 otherwise.
int state_dump(const char* folder, const char* base, const uint32_t* pixels, int pitch, int margin, int height,
               uint32_t frame);

// A 24-bit bottom-up BMP of `width` pixels per row starting at `pixels`
// (rows pitch bytes apart), each row padded to 4 bytes.
bool dump_write_bmp24(const char* path, const uint32_t* pixels, int pitch, int width, int height);
