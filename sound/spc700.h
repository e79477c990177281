// The SPC700 core: runs the sound driver out of APU RAM over the APU's bus.
// The APU steps it one instruction at a time; an instruction's whole effect
// happens at once and the APU then idles for the rest of its cycle count.
#pragma once

#include <cstdint>

struct Apu;
struct StateStream;

struct Spc700 {
    Apu* apu;
    uint8_t a, x, y, sp;  // the stack lives at $0100 + sp
    uint16_t pc;
    uint8_t c, z, v, n, i, h, p, b;  // unpacked flags; p selects direct page $01xx
    uint8_t halted;                  // set by SLEEP or STOP
    uint8_t cycles;                  // cycle count of the instruction being run
};

constexpr uint32_t kSpc700StateBlockSize = 15;

Spc700* spc700_create(Apu* apu);
void spc700_destroy(Spc700* spc);
void spc700_reset(Spc700* spc);
// Runs one instruction; returns its length in APU cycles (1 while halted).
uint8_t spc700_step(Spc700* spc);
// Runs instructions while the next one starts before cycle limit: *next is
// the APU cycle it starts at (apu_cycle is set to it while it runs) and ends
// as the cycle after the last one. A halted core idles up to limit. An idle
// loop (one that only reads RAM, the boot ROM, an input port or a timer
// count that stays 0, or a branch to itself) skips its rounds up to
// idle_limit (at least limit): the caller promises that before then only
// the S-DSP's echo writes, at samples from limit on, change APU RAM or the
// ports.
void spc700_run(Spc700* spc, uint64_t* next, uint64_t limit, uint64_t idle_limit);
// Carries out one opcode whose byte has already been fetched.
void spc700_execute(Spc700* spc, uint8_t opcode);
void spc700_serialize(Spc700* spc, StateStream* stream);

// Status byte packed as N V P B H I Z C (bit 7 down to bit 0).
uint8_t spc700_get_psw(const Spc700* spc);
void spc700_set_psw(Spc700* spc, uint8_t psw);
// Base cycle count of an opcode (before taken-branch extras).
uint8_t spc700_base_cycles(uint8_t opcode);
