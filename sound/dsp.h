// The S-DSP: eight BRR voices with gaussian interpolation, pitch modulation,
// noise, ADSR and GAIN envelopes, the main and echo mixes with the 8-tap FIR,
// and an output ring the host's audio side pulls from. One sdsp_tick makes
// one whole stereo sample (every 32 APU cycles); a register write takes
// effect at the next tick.
//
// Inside the model samples are 15-bit units: half the 16-bit values of the
// chip's doubled sample format (BRR output, the sample window, noise, voice
// outputs, echo history). Mixes and the ring are ordinary signed 16-bit.
#pragma once

#include <cstdint>

struct StateStream;
struct ShadowMixer;

constexpr uint32_t kSDspRingSamples = 8192;
constexpr uint32_t kSDspStateBlockSize = 33664;

enum SDspEnvelopeState : uint8_t {
    kEnvAttack = 0,
    kEnvDecay = 1,
    kEnvSustain = 2,
    kEnvRelease = 4,
};

struct SDspVoice {
    uint16_t pitch;     // 14 bits
    uint16_t position;  // bits 15-12 index the window, 11-4 the gaussian table
    uint8_t pitch_mod;
    int16_t window[19];  // last 3 samples of the previous block, then 16
    uint8_t srcn;
    uint16_t brr_address;  // next block
    uint8_t end_loop;      // header & 3 of the block decoded last
    int16_t p1;            // newest decoded sample
    int16_t p2;            // the one before it
    uint8_t noise;
    uint16_t periods[4];  // attack, decay, sustain, gain; samples per step, 0 = never
    uint16_t period_counter;
    uint8_t env_state;
    uint16_t sustain_boundary;  // (SL + 1) * 256
    uint8_t gain_mode;          // ADSR1 bit 7 clear
    uint8_t gain_curve;         // GAIN bits 6-5
    uint8_t direct_gain;        // GAIN bit 7 clear
    uint16_t direct_level;      // (GAIN & $7F) * 16
    uint16_t level;             // 0-2047
    uint8_t key_on;             // pending
    uint8_t key_off;
    int16_t output;
    int8_t vol_left;
    int8_t vol_right;
    uint8_t echo;
};

struct SDspState {
    uint8_t regs[128];
    SDspVoice voices[8];
    uint16_t dir_base;
    uint8_t key_phase;
    uint8_t mute;
    uint8_t soft_reset;
    int8_t main_left;
    int8_t main_right;
    int16_t noise_value;
    uint16_t noise_period;
    uint16_t noise_counter;
    uint8_t echo_write;
    int8_t echo_left;
    int8_t echo_right;
    int8_t echo_feedback;
    uint16_t echo_base;
    uint16_t echo_length;  // in 4-byte samples
    uint16_t echo_left_count;
    uint16_t echo_offset;
    uint8_t fir_pos;
    int8_t fir[8];
    int16_t history_left[8];
    int16_t history_right[8];
    int16_t ring[kSDspRingSamples * 2];  // left, right
    uint32_t produced;
    uint32_t consumed;
};

struct SDsp {
    uint8_t* ram;  // APU RAM, not owned
    uint8_t output_suppressed;
    // Set by a sample after which every voice rests (level 0, released, no
    // key-on pending) with ENVX, OUTX and its output 0; cleared by every
    // register write, reset and state load. While it is set a sample only
    // runs the pitch counters and BRR blocks of the voices in
    // resting_pitched (pitch not 0). Neither is part of the state.
    uint8_t voices_resting;
    uint8_t resting_pitched;
    ShadowMixer* shadow;  // owned; null unless armed
    void* reserved;
    SDspState state;
};

struct SDspOutputRing {
    int16_t samples[kSDspRingSamples * 2];
    uint32_t produced;
    uint32_t consumed;
};

SDsp* sdsp_create(uint8_t* ram);
void sdsp_destroy(SDsp* dsp);
void sdsp_reset(SDsp* dsp);
void sdsp_tick(SDsp* dsp);

void sdsp_write_register(SDsp* dsp, uint8_t reg, uint8_t value);
uint8_t sdsp_read_register(SDsp* dsp, uint8_t reg);

void sdsp_serialize(SDsp* dsp, StateStream* stream);

uint32_t sdsp_samples_available(SDsp* dsp);
void sdsp_consume_samples(SDsp* dsp, uint32_t n);
void sdsp_peek_sample(SDsp* dsp, uint32_t offset, int16_t* left, int16_t* right);
uint32_t sdsp_get_produced_count(SDsp* dsp);
void sdsp_set_produced_count(SDsp* dsp, uint32_t count);
void sdsp_get_output_ring(SDsp* dsp, SDspOutputRing* out);
void sdsp_set_output_ring(SDsp* dsp, const SDspOutputRing* in);

// Whether echo writes may reach APU RAM at address before the echo
// registers are written again: always false while they are off.
bool sdsp_echo_may_write(const SDsp* dsp, uint16_t address);

// Pieces of the tick, reachable for tests and the shadow mixer.
void sdsp_voice_step(SDsp* dsp, int v);
void sdsp_decode_brr_block(SDsp* dsp, int v);
void sdsp_envelope_step(SDspVoice* voice);
void sdsp_echo_step(SDsp* dsp, int* left, int* right);

// The chip's published tables.
extern const int16_t kSDspGaussian[512];
extern const uint16_t kSDspRates[32];
