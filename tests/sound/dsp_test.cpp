// S-DSP: BRR decoding, envelopes, GAIN, noise, echo FIR, key timing and the
// output ring, driven through the register window and the model's steps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "console/state_stream.h"
#include "sound/dsp.h"

namespace {

struct DspFixture : ::testing::Test {
    void SetUp() override {
        ram.assign(65536, 0);
        dsp = sdsp_create(ram.data());
        ASSERT_NE(dsp, nullptr);
        sdsp_reset(dsp);
    }
    void TearDown() override { sdsp_destroy(dsp); }
    void reg(uint8_t r, uint8_t v) { sdsp_write_register(dsp, r, v); }
    SDspVoice& voice(int v) { return dsp->state.voices[v]; }

    std::vector<uint8_t> ram;
    SDsp* dsp = nullptr;
};

TEST_F(DspFixture, ResetState) {
    EXPECT_EQ(sdsp_read_register(dsp, 0x6C), 0xE0);  // soft reset, mute, echo writes off
    EXPECT_EQ(sdsp_read_register(dsp, 0x7C), 0xFF);
    EXPECT_EQ(dsp->state.noise_value, -16384);
    EXPECT_EQ(dsp->state.echo_length, 1);
    EXPECT_EQ(dsp->state.mute, 1);
    EXPECT_EQ(dsp->state.echo_write, 0);
    reg(0x4C, 0x01);
    EXPECT_EQ(sdsp_read_register(dsp, 0x4C), 0);  // KON reads 0
    reg(0x7C, 0x55);
    EXPECT_EQ(sdsp_read_register(dsp, 0x7C), 0);  // any write clears ENDX
    EXPECT_EQ(sdsp_read_register(dsp, 0x80 | 0x0C), sdsp_read_register(dsp, 0x0C));
}

TEST_F(DspFixture, BrrShiftsAndFilters) {
    struct Case {
        const char* name;
        uint8_t header;
        uint8_t first_byte;
        int16_t p1, p2;
        int16_t sample0, sample1;
    };
    const Case cases[] = {
        {"shift 12 positive", 0xC0, 0x78, 0, 0, 14336, -16384},
        {"shift 0 halves", 0x00, 0x1F, 0, 0, 0, -1},
        {"shift 1", 0x10, 0x17, 0, 0, 1, 7},
        {"shift 13 and up: 0 or -2048", 0xD0, 0x7F, 0, 0, 0, -2048},
        {"shift 15", 0xF0, 0x08, 0, 0, 0, -2048},
        {"filter 1", 0x04, 0x00, 1000, 0, 937, 878},
        {"filter 2", 0x08, 0x00, 1000, 500, 1437, 1801},
        {"filter 3", 0x0C, 0x00, 1000, 500, 1389, 1682},
        {"wraps into 15 bits", 0xC4, 0x70, 16383, 0, -3073, -2881},
        {"clamps before wrapping", 0xC8, 0x70, 16383, -16384, -1, -15362},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdsp_reset(dsp);
        ram[0x1000] = c.header;
        ram[0x1001] = c.first_byte;
        SDspVoice& v = voice(0);
        v.brr_address = 0x1000;
        v.p1 = c.p1;
        v.p2 = c.p2;
        sdsp_decode_brr_block(dsp, 0);
        EXPECT_EQ(v.window[3], c.sample0);
        EXPECT_EQ(v.window[4], c.sample1);
        EXPECT_EQ(v.brr_address, 0x1009);
        EXPECT_EQ(v.end_loop, c.header & 3);
    }
}

TEST_F(DspFixture, BrrEndLoopAndDirectoryWrap) {
    // DIR = $FF: SRCN $3F sits at $FFFC-$FFFF, $40 wraps to $0000 and $FF
    // to $02FC.
    reg(0x5D, 0xFF);
    reg(0x04, 0x3F);
    reg(0x24, 0xFF);
    ram[0x02FC] = 0x00;
    ram[0x02FD] = 0x50;
    ram[0xFFFC] = 0x00;
    ram[0xFFFD] = 0x20;  // start $2000
    ram[0xFFFE] = 0x00;
    ram[0xFFFF] = 0x30;  // loop $3000
    // SRCN = $40 wraps the entry to $0000.
    reg(0x14, 0x40);
    ram[0x0000] = 0x00;
    ram[0x0001] = 0x40;
    reg(0x6C, 0x20);  // out of soft reset, echo writes off
    reg(0x7C, 0);
    reg(0x4C, 0x07);
    sdsp_tick(dsp);  // key phase 0: keys wait
    EXPECT_EQ(voice(0).key_on, 1);
    sdsp_tick(dsp);
    EXPECT_EQ(voice(0).key_on, 0);
    EXPECT_EQ(voice(0).brr_address, 0x2000);
    EXPECT_EQ(voice(1).brr_address, 0x4000);
    EXPECT_EQ(voice(2).brr_address, 0x5000);

    // An end block with the loop bit jumps to the loop address.
    ram[0x2000] = 0x03;
    sdsp_decode_brr_block(dsp, 0);
    EXPECT_EQ(sdsp_read_register(dsp, 0x7C) & 1, 0);
    voice(0).level = 500;
    sdsp_decode_brr_block(dsp, 0);
    EXPECT_EQ(voice(0).brr_address, 0x3009);
    EXPECT_EQ(sdsp_read_register(dsp, 0x7C) & 1, 1);
    EXPECT_EQ(voice(0).level, 500);

    // An end block without it silences the voice.
    ram[0x4000] = 0x01;
    voice(1).level = 500;
    voice(1).env_state = kEnvSustain;
    sdsp_decode_brr_block(dsp, 1);
    sdsp_decode_brr_block(dsp, 1);
    EXPECT_EQ(voice(1).env_state, kEnvRelease);
    EXPECT_EQ(voice(1).level, 0);
    EXPECT_EQ(sdsp_read_register(dsp, 0x7C), 0x03);
    reg(0x7C, 0xFF);
    EXPECT_EQ(sdsp_read_register(dsp, 0x7C), 0x00);
}

TEST_F(DspFixture, EnvelopeSteps) {
    struct Case {
        const char* name;
        uint8_t state, gain_mode, curve;
        uint16_t attack_period, boundary, level;
        uint16_t level_out;
        uint8_t state_out;
    };
    const Case cases[] = {
        {"release", kEnvRelease, 0, 0, 0, 0, 100, 92, kEnvRelease},
        {"release floor", kEnvRelease, 0, 0, 0, 0, 5, 0, kEnvRelease},
        {"gain linear down", kEnvSustain, 1, 0, 0, 256, 100, 68, kEnvSustain},
        {"gain linear down floor", kEnvSustain, 1, 0, 0, 256, 20, 0, kEnvSustain},
        {"gain exponential down", kEnvSustain, 1, 1, 0, 256, 2047, 2039, kEnvSustain},
        {"gain exponential down from 1", kEnvSustain, 1, 1, 0, 256, 1, 0, kEnvSustain},
        {"gain exponential down at 0", kEnvSustain, 1, 1, 0, 256, 0, 0, kEnvSustain},
        {"gain linear up", kEnvSustain, 1, 2, 0, 256, 100, 132, kEnvSustain},
        {"gain linear up cap", kEnvSustain, 1, 2, 0, 256, 2030, 2047, kEnvSustain},
        {"gain bent below 1536", kEnvSustain, 1, 3, 0, 256, 1500, 1532, kEnvSustain},
        {"gain bent above", kEnvSustain, 1, 3, 0, 256, 1536, 1544, kEnvSustain},
        {"gain bent cap", kEnvSustain, 1, 3, 0, 256, 2045, 2047, kEnvSustain},
        {"gain rising in attack leaves attack", kEnvAttack, 1, 2, 0, 256, 2000, 2032, kEnvDecay},
        {"attack fastest", kEnvAttack, 0, 0, 1, 256, 0, 1024, kEnvAttack},
        {"attack fastest caps and decays", kEnvAttack, 0, 0, 1, 256, 1024, 2047, kEnvDecay},
        {"attack slow", kEnvAttack, 0, 0, 64, 256, 100, 132, kEnvAttack},
        {"attack reaches 2016", kEnvAttack, 0, 0, 64, 256, 1990, 2022, kEnvDecay},
        {"decay into sustain", kEnvDecay, 0, 0, 0, 2048, 2047, 2039, kEnvSustain},
        {"decay above boundary", kEnvDecay, 0, 0, 0, 512, 1000, 996, kEnvDecay},
        {"sustain keeps falling", kEnvSustain, 0, 0, 0, 512, 996, 992, kEnvSustain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SDspVoice v{};
        v.env_state = c.state;
        v.gain_mode = c.gain_mode;
        v.gain_curve = c.curve;
        v.periods[0] = c.attack_period;
        v.sustain_boundary = c.boundary;
        v.level = c.level;
        sdsp_envelope_step(&v);
        EXPECT_EQ(v.level, c.level_out);
        EXPECT_EQ(v.env_state, c.state_out);
    }
}

TEST_F(DspFixture, EnvelopeRegistersAndRates) {
    reg(0x05, 0x8F);  // ADSR: attack 15, decay 0
    reg(0x06, 0xE0);  // sustain level 7, rate 0
    EXPECT_EQ(voice(0).gain_mode, 0);
    EXPECT_EQ(voice(0).periods[0], 1);
    EXPECT_EQ(voice(0).periods[1], kSDspRates[16]);
    EXPECT_EQ(voice(0).sustain_boundary, 2048);
    reg(0x15, 0x0A);  // GAIN mode, attack 10
    EXPECT_EQ(voice(1).gain_mode, 1);
    EXPECT_EQ(voice(1).periods[0], kSDspRates[21]);
    reg(0x17, 0x40);  // direct GAIN $40
    EXPECT_EQ(voice(1).direct_gain, 1);
    EXPECT_EQ(voice(1).direct_level, 1024);
    reg(0x17, 0xDF);  // linear increase, rate 31
    EXPECT_EQ(voice(1).direct_gain, 0);
    EXPECT_EQ(voice(1).gain_curve, 2);
    EXPECT_EQ(voice(1).periods[3], 1);
    EXPECT_EQ(kSDspRates[0], 0);
    EXPECT_EQ(kSDspRates[1], 2048);
    EXPECT_EQ(kSDspRates[31], 1);
    EXPECT_EQ(kSDspGaussian[0], 0);
    EXPECT_EQ(kSDspGaussian[511], 1305);

    // The attack rate of 15 reaches full level in two key-on ticks.
    reg(0x6C, 0x20);
    reg(0x4C, 0x01);
    sdsp_tick(dsp);
    sdsp_tick(dsp);  // key-on: level 0, attack, then the first step
    EXPECT_EQ(voice(0).env_state, kEnvAttack);
    EXPECT_EQ(voice(0).level, 1024);
    sdsp_tick(dsp);
    EXPECT_EQ(voice(0).level, 2047);
    EXPECT_EQ(voice(0).env_state, kEnvDecay);
    EXPECT_EQ(sdsp_read_register(dsp, 0x08), 2047 >> 4);  // ENVX
    // Key-off releases at 8 per sample.
    reg(0x5C, 0x01);
    sdsp_tick(dsp);
    sdsp_tick(dsp);
    EXPECT_EQ(voice(0).env_state, kEnvRelease);
    uint16_t before = voice(0).level;
    sdsp_tick(dsp);
    EXPECT_EQ(voice(0).level, before - 8);
}

TEST_F(DspFixture, KeyOnWaitsForKeyPhaseAndKeyOff) {
    reg(0x6C, 0x20);
    sdsp_tick(dsp);  // phase 0 -> 1
    reg(0x4C, 0x02);
    sdsp_tick(dsp);  // phase 1: taken at once
    EXPECT_EQ(voice(1).key_on, 0);
    reg(0x4C, 0x04);
    sdsp_tick(dsp);  // phase 0: waits
    EXPECT_EQ(voice(2).key_on, 1);
    sdsp_tick(dsp);
    EXPECT_EQ(voice(2).key_on, 0);
    // A pending key-on waits while key-off stays set.
    reg(0x5C, 0x08);
    reg(0x4C, 0x08);
    sdsp_tick(dsp);
    sdsp_tick(dsp);
    EXPECT_EQ(voice(3).key_on, 1);
    EXPECT_EQ(voice(3).env_state, kEnvRelease);
    reg(0x5C, 0x00);
    sdsp_tick(dsp);
    sdsp_tick(dsp);
    EXPECT_EQ(voice(3).key_on, 0);
    EXPECT_EQ(voice(3).env_state, kEnvAttack);
}

TEST_F(DspFixture, NoiseSequence) {
    reg(0x6C, 0x1F);  // fastest noise clock: one step per sample
    const struct {
        int steps;
        int16_t value;
    } points[] = {{1, 8192}, {13, 2}, {14, -16383}, {15, -8192}};
    int done = 0;
    for (const auto& p : points) {
        for (; done < p.steps; ++done) sdsp_tick(dsp);
        EXPECT_EQ(dsp->state.noise_value, p.value) << "after " << p.steps;
    }
    // The 15-bit generator comes back to its seed after 32767 steps.
    for (; done < 32767; ++done) {
        sdsp_tick(dsp);
        ASSERT_TRUE(done == 32766 || dsp->state.noise_value != -16384) << "early repeat at " << done + 1;
    }
    EXPECT_EQ(dsp->state.noise_value, -16384);
}

TEST_F(DspFixture, EchoFirWrapsAndSaturates) {
    struct Case {
        const char* name;
        int8_t coefficients[8];
        uint16_t buffer_word;
        int expected_left;  // echo volume -128 turns the FIR output into -FIR
    };
    const Case cases[] = {
        {"newest tap only", {0, 0, 0, 0, 0, 0, 0, 127}, 0x7FFE, -32510},
        {"seven taps wrap, the last saturates", {127, 127, 127, 127, 127, 127, 127, 127}, 0x7FFE, -32766},
        {"wrap to zero", {-128, 0, 0, 0, 0, 0, 0, -128}, 0x8000, 0},
        {"negative saturation keeps bit 0 clear", {0, 0, 0, 0, 0, 0, 127, 127}, 0x8000, 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sdsp_reset(dsp);
        reg(0x6D, 0x40);  // ESA $4000, EDL 0: one sample
        reg(0x2C, 0x80);  // echo volume left -128
        for (int k = 0; k < 8; ++k) reg(static_cast<uint8_t>(k * 16 + 0x0F), static_cast<uint8_t>(c.coefficients[k]));
        ram[0x4000] = static_cast<uint8_t>(c.buffer_word);
        ram[0x4001] = static_cast<uint8_t>(c.buffer_word >> 8);
        int left = 0, right = 0;
        for (int k = 0; k < 8; ++k) {
            left = right = 0;
            sdsp_echo_step(dsp, &left, &right);
        }
        EXPECT_EQ(left, c.expected_left);
        EXPECT_EQ(dsp->state.echo_offset, 0);  // EDL 0 never leaves the first sample
    }
}

TEST_F(DspFixture, EchoWritesWrapInsideApuRam) {
    reg(0x6C, 0x00);  // echo writes on
    reg(0x6D, 0xFF);  // ESA $FF00
    reg(0x7D, 0x01);  // 512 samples: runs past $FFFF into $0000
    reg(0x0D, 0x00);
    voice(0).echo = 1;
    voice(0).output = 1000;
    voice(0).vol_left = 64;
    voice(0).vol_right = 64;
    // The first step still runs the reset length of one sample; the new
    // length starts at the wrap after it.
    for (int k = 0; k < 66; ++k) {
        int l = 0, r = 0;
        sdsp_echo_step(dsp, &l, &r);
    }
    // Sample 63 filled $FFFC-$FFFF, sample 64 wrapped to $0000-$0003.
    EXPECT_EQ(ram[0xFFFC] | (ram[0xFFFD] << 8), 1000);
    EXPECT_EQ(ram[0xFFFE] | (ram[0xFFFF] << 8), 1000);
    EXPECT_EQ(ram[0x0000] | (ram[0x0001] << 8), 1000);
    EXPECT_EQ(ram[0x0002] | (ram[0x0003] << 8), 1000);
    EXPECT_EQ(dsp->state.echo_offset, 65);
    EXPECT_EQ(dsp->state.echo_length, 512);
}

TEST_F(DspFixture, MuteZeroesOutputButEchoKeepsWriting) {
    reg(0x6C, 0x40);  // muted, echo writes on
    reg(0x6D, 0x50);
    reg(0x0C, 0x7F);
    reg(0x1C, 0x7F);
    SDspVoice& v = voice(0);
    v.noise = 1;
    v.gain_mode = 1;
    v.direct_gain = 1;
    v.direct_level = 2047;
    v.vol_left = 127;
    v.vol_right = 127;
    v.echo = 1;
    sdsp_tick(dsp);
    int16_t l, r;
    ASSERT_EQ(sdsp_samples_available(dsp), 1u);
    sdsp_peek_sample(dsp, 0, &l, &r);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 0);
    EXPECT_NE(ram[0x5000] | (ram[0x5001] << 8), 0);
    reg(0x6C, 0x00);
    sdsp_tick(dsp);
    sdsp_peek_sample(dsp, 1, &l, &r);
    EXPECT_LT(l, 0);  // noise seed is negative
}

TEST_F(DspFixture, OutputRing) {
    for (uint32_t k = 0; k < kSDspRingSamples; ++k) sdsp_tick(dsp);
    EXPECT_EQ(sdsp_samples_available(dsp), kSDspRingSamples);
    sdsp_tick(dsp);  // full: dropped, nothing overwritten
    EXPECT_EQ(sdsp_get_produced_count(dsp), kSDspRingSamples);
    sdsp_consume_samples(dsp, 100);
    EXPECT_EQ(sdsp_samples_available(dsp), kSDspRingSamples - 100);
    sdsp_consume_samples(dsp, 1u << 20);  // more than there is
    EXPECT_EQ(sdsp_samples_available(dsp), 0u);
    EXPECT_EQ(dsp->state.consumed, kSDspRingSamples);
    sdsp_set_produced_count(dsp, 5);  // below consumed: clamps
    EXPECT_EQ(sdsp_get_produced_count(dsp), kSDspRingSamples);
    EXPECT_EQ(sdsp_get_produced_count(nullptr), 0u);

    dsp->state.ring[(kSDspRingSamples % kSDspRingSamples) * 2] = 1234;
    dsp->output_suppressed = 1;
    sdsp_tick(dsp);
    EXPECT_EQ(sdsp_samples_available(dsp), 0u);
    dsp->output_suppressed = 0;
    SDspOutputRing saved;
    sdsp_get_output_ring(dsp, &saved);
    sdsp_tick(dsp);
    sdsp_set_output_ring(dsp, &saved);
    EXPECT_EQ(sdsp_samples_available(dsp), 0u);
    EXPECT_EQ(dsp->state.ring[0], 1234);
}

TEST_F(DspFixture, StateBlockLayoutAndRoundTrip) {
    reg(0x5D, 0x12);
    reg(0x22, 0x34);
    reg(0x23, 0x3F);
    reg(0x3F, 0x80);
    dsp->state.voices[2].level = 1500;
    dsp->state.produced = 77;
    dsp->state.consumed = 70;
    std::vector<uint8_t> image(kSDspStateBlockSize + 16, 0xEE);
    StateStream out = state_stream_memory_writer(image.data(), image.size());
    sdsp_serialize(dsp, &out);
    ASSERT_EQ(out.position, kSDspStateBlockSize);
    EXPECT_EQ(image[0x5D], 0x12);
    EXPECT_EQ(image[816] | (image[817] << 8), 0x1200);          // DIR base
    EXPECT_EQ(image[128 + 86 * 2] | (image[129 + 86 * 2] << 8), 0x3F34);  // voice 2 pitch
    EXPECT_EQ(image[128 + 86 * 2 + 76] | (image[128 + 86 * 2 + 77] << 8), 1500);
    EXPECT_EQ(static_cast<int8_t>(image[843 + 3]), -128);       // C3
    EXPECT_EQ(image[33652], 77);
    EXPECT_EQ(image[33656], 70);
    EXPECT_EQ(image[823], 0);  // reserved bytes written as 0

    SDsp* other = sdsp_create(ram.data());
    sdsp_reset(other);
    StateStream in = state_stream_memory_reader(image.data(), kSDspStateBlockSize);
    sdsp_serialize(other, &in);
    EXPECT_EQ(0, std::memcmp(&other->state, &dsp->state, sizeof(SDspState)));
    // Out-of-range fields from outside are brought into range.
    image[842] = 0xFF;                      // FIR position
    image[836] = 0;
    image[837] = 0;                          // echo length 0
    image[128 + 66] = 9;                     // envelope state
    StateStream bad = state_stream_memory_reader(image.data(), kSDspStateBlockSize);
    sdsp_serialize(other, &bad);
    EXPECT_EQ(other->state.fir_pos, 7);
    EXPECT_EQ(other->state.echo_length, 1);
    EXPECT_EQ(other->state.voices[0].env_state, kEnvRelease);
    // A stream that only skips over the block changes nothing.
    SDspState before = other->state;
    StateStream skip = state_stream_skipper(kSDspStateBlockSize);
    sdsp_serialize(other, &skip);
    EXPECT_EQ(skip.position, kSDspStateBlockSize);
    EXPECT_EQ(0, std::memcmp(&other->state, &before, sizeof(SDspState)));
    sdsp_destroy(other);
}

TEST_F(DspFixture, CachedVoiceSettingsFollowTheirRegistersAfterResetAndLoad) {
    // After a reset every voice register reads 0: ADSR1 bit 7 clear is GAIN
    // mode, and GAIN 0 is a direct level of 0. A program that writes GAIN
    // alone gets the GAIN level.
    for (int v = 0; v < 8; ++v) {
        EXPECT_EQ(voice(v).gain_mode, 1) << v;
        EXPECT_EQ(voice(v).direct_gain, 1) << v;
        EXPECT_EQ(voice(v).direct_level, 0) << v;
    }
    reg(0x17, 0x7F);
    EXPECT_EQ(voice(1).direct_level, 127 * 16);
    reg(0x6C, 0x20);  // out of soft reset
    reg(0x4C, 0x02);  // key on voice 1
    for (int k = 0; k < 4; ++k) {
        sdsp_voice_step(dsp, 1);
        dsp->state.key_phase ^= 1;
    }
    EXPECT_EQ(voice(1).level, 127 * 16) << "a direct GAIN sets the level at once";

    // An image whose cached settings disagree with its registers (written
    // by a reset that left ADSR mode on) loads with the registers' meaning.
    reg(0x25, 0x00);
    reg(0x2D, 0x04);
    voice(2).gain_mode = 0;
    voice(2).pitch_mod = 0;
    std::vector<uint8_t> image(kSDspStateBlockSize);
    StateStream out = state_stream_memory_writer(image.data(), image.size());
    sdsp_serialize(dsp, &out);
    SDsp* other = sdsp_create(ram.data());
    sdsp_reset(other);
    StateStream in = state_stream_memory_reader(image.data(), image.size());
    sdsp_serialize(other, &in);
    EXPECT_EQ(other->state.voices[2].gain_mode, 1);
    EXPECT_EQ(other->state.voices[2].pitch_mod, 1);
    EXPECT_EQ(other->state.voices[1].direct_level, 127 * 16);
    sdsp_destroy(other);
}

TEST_F(DspFixture, PitchModulationScalesByThePreviousVoice) {
    reg(0x6C, 0x20);
    reg(0x12, 0x00);
    reg(0x13, 0x10);  // voice 1 pitch $1000
    reg(0x2D, 0x02);  // PMON on voice 1
    voice(0).output = 16383;
    voice(0).gain_mode = 1;
    voice(0).direct_gain = 1;
    voice(0).direct_level = 0;
    voice(1).position = 0;
    sdsp_voice_step(dsp, 1);
    // factor (16383 >> 4) + 1024 = 2047: step = $1000 * 2047 >> 10 = $1FFC
    EXPECT_EQ(voice(1).position, 0x1FFC);
    voice(0).output = -16384;
    voice(1).position = 0;
    sdsp_voice_step(dsp, 1);
    EXPECT_EQ(voice(1).position, 0);
}

}  // namespace

namespace {

// The interpolation table's sums reach $801 at a few positions: with four
// samples of -8 << 12 the first three terms wrap (the chip's +$3FF8
// glitch), while elsewhere the sum only saturates.
TEST_F(DspFixture, GaussianOverflowGlitch) {
    const struct {
        uint16_t position;
        int sample;
    } cases[] = {{0x0000, 0x3FF8}, {0x0090, 0x3FF8}, {0x0100, -0x4000}, {0x0800, -0x4000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        sdsp_reset(dsp);
        reg(0x6C, 0x20);
        SDspVoice& v = voice(0);
        for (int16_t& w : v.window) w = -16384;
        v.position = c.position;
        reg(0x05, 0x00);  // GAIN mode
        reg(0x07, 0x7F);  // direct, level 2032
        sdsp_voice_step(dsp, 0);
        EXPECT_EQ(v.output, (c.sample * 2032) >> 11);
    }
}

}  // namespace

namespace {

// A long seeded run over every voice feature: random BRR sources (every
// shift and filter, ends, loops), register writes at random moments (pitch,
// ADSR, GAIN, key on and off, FLG with noise, soft reset and mute, pitch
// modulation, noise, echo volumes, feedback, FIR, echo length), quiet
// stretches where every voice rests with and without pitch, and a state
// save and load every few thousand samples. Every sample, ENVX, OUTX and
// ENDX after each sample and every state image go into one hash. Its value
// was taken from the plain per-voice model; any shortcut must keep it.
struct Workload {
    uint32_t seed;
    uint32_t next() {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

struct Hash {
    uint64_t value = 1469598103934665603ull;
    void bytes(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (size_t k = 0; k < n; ++k) value = (value ^ b[k]) * 1099511628211ull;
    }
    void byte(uint8_t b) { bytes(&b, 1); }
};

void fill_sources(std::vector<uint8_t>& ram, Workload& w) {
    // Directory at $0200, 32 sources of 1-8 blocks from $1000 on.
    uint16_t at = 0x1000;
    for (int s = 0; s < 32; ++s) {
        int blocks = 1 + static_cast<int>(w.below(8));
        uint16_t start = at;
        uint16_t loop = static_cast<uint16_t>(start + 9 * w.below(static_cast<uint32_t>(blocks)));
        for (int b = 0; b < blocks; ++b) {
            uint8_t header = static_cast<uint8_t>(w.next() & 0xFC);
            if (b == blocks - 1) header |= static_cast<uint8_t>(1 | (w.below(4) ? 2 : 0));
            ram[at++] = header;
            for (int k = 0; k < 8; ++k) ram[at++] = static_cast<uint8_t>(w.next());
        }
        ram[0x0200 + s * 4] = static_cast<uint8_t>(start);
        ram[0x0201 + s * 4] = static_cast<uint8_t>(start >> 8);
        ram[0x0202 + s * 4] = static_cast<uint8_t>(loop);
        ram[0x0203 + s * 4] = static_cast<uint8_t>(loop >> 8);
    }
}

void random_write(SDsp* dsp, Workload& w) {
    auto reg = [&](int r, uint32_t v) { sdsp_write_register(dsp, static_cast<uint8_t>(r), static_cast<uint8_t>(v)); };
    int voice = static_cast<int>(w.below(8)) * 16;
    switch (w.below(16)) {
        case 0: reg(voice + static_cast<int>(w.below(2)), w.below(2) ? w.next() : 0x7F + w.below(2)); break;  // volume, often full
        case 1: reg(voice + 2, w.next()); reg(voice + 3, w.below(0x40)); break;  // pitch
        case 2: reg(voice + 4, w.below(32)); break;                              // source
        case 3: reg(voice + 5, w.next()); reg(voice + 6, w.next()); break;       // ADSR
        case 4: reg(voice + 7, w.below(2) ? w.next() : 0x7F); break;             // GAIN, often full
        case 5: case 6: reg(0x4C, w.next()); break;                              // key on
        case 7: reg(0x5C, w.below(3) ? w.next() & w.next() : 0); break;          // key off
        case 8: {
            uint32_t flg = w.next() & 0x3F;
            if (w.below(16) == 0) flg |= 0x80;  // soft reset now and then
            if (w.below(4) == 0) flg &= ~0x40u;
            reg(0x6C, flg);
            break;
        }
        case 9: reg(0x2D, w.next()); break;
        case 10: reg(0x3D, w.below(3) ? 0 : w.next()); break;
        case 11: reg(0x4D, w.next()); break;
        case 12: reg(0x0C + 0x10 * static_cast<int>(w.below(4)), w.next()); break;  // main and echo volumes
        case 13: reg(0x0D, w.next()); break;
        case 14: reg(0x0F + 0x10 * static_cast<int>(w.below(8)), w.next()); break;  // FIR
        default: reg(0x7D, w.below(3)); reg(0x6D, w.below(8) ? 0x80 : 0x10); break;
    }
}

TEST(DspWorkload, SeededRunKeepsSamplesRegistersAndState) {
    std::vector<uint8_t> ram(65536, 0);
    Workload w{0x2468ACE1u};
    fill_sources(ram, w);
    SDsp* dsp = sdsp_create(ram.data());
    ASSERT_NE(dsp, nullptr);
    sdsp_reset(dsp);
    sdsp_write_register(dsp, 0x5D, 0x02);
    sdsp_write_register(dsp, 0x6D, 0x80);
    sdsp_write_register(dsp, 0x6C, 0x20);
    std::vector<uint8_t> image(kSDspStateBlockSize);
    Hash h;
    uint32_t until_write = 0;
    for (int tick = 0; tick < 120000; ++tick) {
        int stretch = (tick / 6000) % 4;  // 0, 1: busy; 2: keyed off; 3: keyed off, echo silent
        if (until_write == 0) {
            if (stretch < 2) {
                random_write(dsp, w);
            } else if (uint32_t pick = w.below(8); pick == 0) {
                sdsp_write_register(dsp, 0x5C, 0xFF);
                if (stretch == 3) {
                    sdsp_write_register(dsp, 0x2C, 0);
                    sdsp_write_register(dsp, 0x3C, 0);
                    sdsp_write_register(dsp, 0x0D, 0);
                    sdsp_write_register(dsp, 0x6C, w.below(2) ? 0x20 : 0x00);
                }
            } else if (pick == 1) {
                // A resting voice's pitch, alone: 0 stops its BRR, others run it.
                int voice = static_cast<int>(w.below(8)) * 16;
                bool still = w.below(2);
                sdsp_write_register(dsp, static_cast<uint8_t>(voice + 2), still ? 0 : w.next());
                sdsp_write_register(dsp, static_cast<uint8_t>(voice + 3), still ? 0 : w.below(0x40));
            }
            until_write = w.below(stretch < 2 ? 160 : 900);
        } else {
            until_write--;
        }
        sdsp_tick(dsp);
        int16_t left, right;
        sdsp_peek_sample(dsp, sdsp_samples_available(dsp) - 1, &left, &right);
        sdsp_consume_samples(dsp, sdsp_samples_available(dsp));
        h.bytes(&left, 2);
        h.bytes(&right, 2);
        for (int v = 0; v < 8; ++v) {
            h.byte(sdsp_read_register(dsp, static_cast<uint8_t>(v * 16 + 8)));
            h.byte(sdsp_read_register(dsp, static_cast<uint8_t>(v * 16 + 9)));
        }
        h.byte(sdsp_read_register(dsp, 0x7C));
        if (tick % 4999 == 4998) {
            StateStream out = state_stream_memory_writer(image.data(), image.size());
            sdsp_serialize(dsp, &out);
            h.bytes(image.data(), image.size());
            StateStream in = state_stream_memory_reader(image.data(), image.size());
            sdsp_serialize(dsp, &in);
        }
    }
    h.bytes(ram.data(), ram.size());
    EXPECT_EQ(h.value, 0x7c81c56e624f60eeull);
    sdsp_destroy(dsp);
}

}  // namespace
