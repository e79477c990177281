// Cartridge coprocessors: one call installs every chip's cartridge
// operations (console/cart.h) and the S-DD1's DMA hand-off (console/dma.h),
// and this module carries the few hooks through which the chips reach the
// layers above them. Every hook left unset is a no-op.
#pragma once

#include <cstdint>

// Installs the operations of every coprocessor this build carries. Called by
// the runtime before a cartridge is loaded; calling it again is harmless.
void coproc_register_all();

// A message meant for the player (missing firmware, say). The host shows it
// on screen; without a hook it only goes to standard error from the chip.
void coproc_set_notice_hook(void (*notice)(const char* text));
void coproc_notice(const char* text);

// Coverage capture of coprocessor instructions: whether capture is on, and
// one instruction's cost (processor 1 is the SA-1).
using CoprocCostFn = void (*)(uint8_t processor, uint32_t address, uint8_t mx, uint8_t emulation, uint32_t cycles);
void coproc_set_cost_hook(int (*capture_enabled)(), CoprocCostFn record);
bool coproc_capture_enabled();
void coproc_record_cost(uint8_t processor, uint32_t address, uint8_t mx, uint8_t emulation, uint32_t cycles);

// A board that maps ROM by register (SA-1, S-DD1) changed its mapping (a
// bank register, a reset, a state load): whoever keeps ROM pointers of that
// board takes them again. The runtime installs the hook.
void coproc_set_rom_map_hook(void (*changed)());
void coproc_rom_map_changed();
