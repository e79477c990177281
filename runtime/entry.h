// The runtime's front door: SnesInit builds the console around the
// process-wide WRAM and CpuState, recomp_run_frame runs one displayed frame.
// Beside them, three services translated routines and the bridge use: the
// recompiled call stack (diagnostic names of the routines now running), the
// frame watchdog with its DRAM-refresh accounting, and the pending return.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "runtime/cpu_state.h"
#include "runtime/game_descriptor.h"

struct Console;

// Builds the console from a ROM image and resets the machine. Size 0 builds
// a console without a ROM. Null when the cartridge does not load. Call once
// per process (after recomp_bind_game_info); a later call with a new image
// reloads the cartridge into the same console.
Console* SnesInit(const uint8_t* rom, size_t size);

void recomp_bind_game_info(const GameInfo* info);
const GameInfo* recomp_game_info();

// One frame: pads from the input word (bits 0-11 port 1, 12-23 port 2, 24-31
// host flags), watchdog armed, the game's run-frame hook, traces, APU frame
// sync, mod tick.
void recomp_run_frame(uint32_t input);

// Process-wide objects created by SnesInit (null / zero before it).
CpuState* recomp_cpu();
Console* recomp_console();
uint8_t* recomp_wram();
// Frames completed by recomp_run_frame.
int32_t recomp_frame_counter();
void recomp_set_frame_counter(int32_t frames);

// Called by every translated routine on entry, after its stack bookkeeping:
// accounts DRAM refresh and, past 5 s of wall time in one frame, abandons
// the frame.
void WatchdogCheck();
void recomp_watchdog_arm();
// Wall-clock seconds a frame may run before the watchdog abandons it
// (5 by default; tests shorten it).
void recomp_watchdog_set_limit(double seconds);

// Recompiled call stack (names with static lifetime; diagnostics only).
void recomp_stack_push(const char* name);
void recomp_stack_push_interp(const char* name);
void recomp_stack_pop();
void recomp_stack_print();
int32_t recomp_stack_depth();
const char* recomp_stack_current_name();
// The name at stack position index (0 the oldest entry); null when out of range.
const char* recomp_stack_at(int32_t index);
void recomp_stack_set_current_name(const char* name);

// Pending return: a translated routine calling another one directly leaves
// the stack pointer and call kind here for the callee to take over.
void recomp_set_pending_return(uint16_t stack_pointer, uint8_t call_kind);
int recomp_take_pending_return(uint16_t* stack_pointer, uint8_t* call_kind);

// DRAM refresh: 40 master clocks charged per whole scan line of guest time.
void recomp_dram_refresh_account();
void recomp_dram_refresh_rebase();
// The master clock below which an account call charges nothing: until then
// a call only carries the time into the remainder, and one call at the end
// of such a stretch leaves what a call at every step would. 0 when the next
// call must be made whatever the clock.
uint64_t recomp_dram_refresh_due();
void recomp_dram_refresh_get(uint64_t* remainder, uint64_t* base);
void recomp_dram_refresh_set(uint64_t remainder, uint64_t base);

// GameInfo.game_key, or "unknown".
const char* recomp_game_id();

// CpuShell to S = $01FF, D = 0, I set, D/X/M/E clear.
void recomp_reset_cpu_shell();

// Console reset of the execution side: the guest CPU registers (the master
// clock is kept: it never runs backwards), the frame runner (the next frame
// starts at the reset vector), the bridge's scheduling state, the DRAM
// refresh and the watchdog. Called by the APU timing glue's console reset.
void recomp_reset_guest();
// Frame-timing part of a console reset: frame counter, DRAM refresh, watchdog.
void recomp_reset_frame_timing();

// Callbacks SnesInit installs.
void recomp_dma_cost_hook(Console* console, uint64_t master_clocks);
void recomp_beam_position(int* scanline, int* hclock);
void recomp_coverage_at_exit();

// Per-frame WRAM hook (frame dumps): called after the game's frame function.
using RecompFrameDumpHook = void (*)(int32_t frame, const uint8_t* wram);
void recomp_set_frame_dump_hook(RecompFrameDumpHook hook);

// Post-mortem report sections.
void recomp_report_abandons(FILE* file);
void recomp_report_stack_balance(FILE* file);

// Board name of a cartridge kind ("unknown" for anything out of range).
const char* recomp_board_name(int kind);
// SHA-256 of the loaded ROM as 64 lower-case hex digits ("" before a ROM).
const char* recomp_rom_sha256_hex();
