#include "sound/dsp.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>

#include "console/state_stream.h"
#include "sound/shadow_mixer.h"
#include "sound/sound_hooks.h"

// The S-DSP's interpolation ROM: 512 entries rising from 0 to 1305.
const int16_t kSDspGaussian[512] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2,
    2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 5, 5, 5, 5,
    6, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10, 10,
    11, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 15, 16, 16, 17, 17,
    18, 19, 19, 20, 20, 21, 21, 22, 23, 23, 24, 24, 25, 26, 27, 27,
    28, 29, 29, 30, 31, 32, 32, 33, 34, 35, 36, 36, 37, 38, 39, 40,
    41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56,
    58, 59, 60, 61, 62, 64, 65, 66, 67, 69, 70, 71, 73, 74, 76, 77,
    78, 80, 81, 83, 84, 86, 87, 89, 90, 92, 94, 95, 97, 99, 100, 102,
    104, 106, 107, 109, 111, 113, 115, 117, 118, 120, 122, 124, 126, 128, 130, 132,
    134, 137, 139, 141, 143, 145, 147, 150, 152, 154, 156, 159, 161, 163, 166, 168,
    171, 173, 175, 178, 180, 183, 186, 188, 191, 193, 196, 199, 201, 204, 207, 210,
    212, 215, 218, 221, 224, 227, 230, 233, 236, 239, 242, 245, 248, 251, 254, 257,
    260, 263, 267, 270, 273, 276, 280, 283, 286, 290, 293, 297, 300, 304, 307, 311,
    314, 318, 321, 325, 328, 332, 336, 339, 343, 347, 351, 354, 358, 362, 366, 370,
    374, 378, 381, 385, 389, 393, 397, 401, 405, 410, 414, 418, 422, 426, 430, 434,
    439, 443, 447, 451, 456, 460, 464, 469, 473, 477, 482, 486, 491, 495, 499, 504,
    508, 513, 517, 522, 527, 531, 536, 540, 545, 550, 554, 559, 563, 568, 573, 577,
    582, 587, 592, 596, 601, 606, 611, 615, 620, 625, 630, 635, 640, 644, 649, 654,
    659, 664, 669, 674, 678, 683, 688, 693, 698, 703, 708, 713, 718, 723, 728, 732,
    737, 742, 747, 752, 757, 762, 767, 772, 777, 782, 787, 792, 797, 802, 806, 811,
    816, 821, 826, 831, 836, 841, 846, 851, 855, 860, 865, 870, 875, 880, 884, 889,
    894, 899, 904, 908, 913, 918, 923, 927, 932, 937, 941, 946, 951, 955, 960, 965,
    969, 974, 978, 983, 988, 992, 997, 1001, 1005, 1010, 1014, 1019, 1023, 1027, 1032, 1036,
    1040, 1045, 1049, 1053, 1057, 1061, 1066, 1070, 1074, 1078, 1082, 1086, 1090, 1094, 1098, 1102,
    1106, 1109, 1113, 1117, 1121, 1125, 1128, 1132, 1136, 1139, 1143, 1146, 1150, 1153, 1157, 1160,
    1164, 1167, 1170, 1174, 1177, 1180, 1183, 1186, 1190, 1193, 1196, 1199, 1202, 1205, 1207, 1210,
    1213, 1216, 1219, 1221, 1224, 1227, 1229, 1232, 1234, 1237, 1239, 1241, 1244, 1246, 1248, 1251,
    1253, 1255, 1257, 1259, 1261, 1263, 1265, 1267, 1269, 1270, 1272, 1274, 1275, 1277, 1279, 1280,
    1282, 1283, 1284, 1286, 1287, 1288, 1290, 1291, 1292, 1293, 1294, 1295, 1296, 1297, 1297, 1298,
    1299, 1300, 1300, 1301, 1302, 1302, 1303, 1303, 1303, 1304, 1304, 1304, 1304, 1304, 1305, 1305,
};

// Envelope and noise rates in samples per step; entry 0 never steps.
const uint16_t kSDspRates[32] = {
    0,   2048, 1536, 1280, 1024, 768, 640, 512, 384, 320, 256, 192, 160, 128, 96, 80,
    64,  48,   40,   32,   24,   20,  16,  12,  10,  8,   6,   5,   4,   3,   2,  1,
};

namespace {

inline int clamp16(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

inline uint16_t read16(const uint8_t* ram, uint16_t address) {
    return static_cast<uint16_t>(ram[address] | (ram[static_cast<uint16_t>(address + 1)] << 8));
}

// The sample directory entry of a source: start at +0, loop at +2. Every
// address wraps within the 64 KiB of APU RAM (DIR = $FF, SRCN = $FF reads
// $FFFC-$FFFF).
inline uint16_t dir_entry(const SDsp* dsp, uint8_t srcn, int loop) {
    uint16_t address = static_cast<uint16_t>(dsp->state.dir_base + srcn * 4 + (loop ? 2 : 0));
    return read16(dsp->ram, address);
}

// The state block is SDspState's own bytes on a little-endian host: every
// field sits at its block offset, and the padding between fields is where
// the block keeps its reserved (zero) bytes. The block ends with 4 more
// zero bytes. Saving is one copy plus clearing those bytes; loading is one
// copy, and the reserved bytes are cleared in the state again so two states
// that hold the same values compare equal byte for byte.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the state block is little-endian");
static_assert(sizeof(SDspVoice) == 86 && alignof(SDspVoice) == 2);
static_assert(offsetof(SDspVoice, pitch) == 0 && offsetof(SDspVoice, position) == 2 &&
              offsetof(SDspVoice, pitch_mod) == 4 && offsetof(SDspVoice, window) == 6 &&
              offsetof(SDspVoice, srcn) == 44 && offsetof(SDspVoice, brr_address) == 46 &&
              offsetof(SDspVoice, end_loop) == 48 && offsetof(SDspVoice, p1) == 50 &&
              offsetof(SDspVoice, p2) == 52 && offsetof(SDspVoice, noise) == 54 &&
              offsetof(SDspVoice, periods) == 56 && offsetof(SDspVoice, period_counter) == 64 &&
              offsetof(SDspVoice, env_state) == 66 && offsetof(SDspVoice, sustain_boundary) == 68 &&
              offsetof(SDspVoice, gain_mode) == 70 && offsetof(SDspVoice, gain_curve) == 71 &&
              offsetof(SDspVoice, direct_gain) == 72 && offsetof(SDspVoice, direct_level) == 74 &&
              offsetof(SDspVoice, level) == 76 && offsetof(SDspVoice, key_on) == 78 &&
              offsetof(SDspVoice, key_off) == 79 && offsetof(SDspVoice, output) == 80 &&
              offsetof(SDspVoice, vol_left) == 82 && offsetof(SDspVoice, vol_right) == 83 &&
              offsetof(SDspVoice, echo) == 84);
static_assert(offsetof(SDspState, regs) == 0 && offsetof(SDspState, voices) == 128 &&
              offsetof(SDspState, dir_base) == 816 && offsetof(SDspState, key_phase) == 818 &&
              offsetof(SDspState, mute) == 819 && offsetof(SDspState, soft_reset) == 820 &&
              offsetof(SDspState, main_left) == 821 && offsetof(SDspState, main_right) == 822 &&
              offsetof(SDspState, noise_value) == 824 && offsetof(SDspState, noise_period) == 826 &&
              offsetof(SDspState, noise_counter) == 828 && offsetof(SDspState, echo_write) == 830 &&
              offsetof(SDspState, echo_left) == 831 && offsetof(SDspState, echo_right) == 832 &&
              offsetof(SDspState, echo_feedback) == 833 && offsetof(SDspState, echo_base) == 834 &&
              offsetof(SDspState, echo_length) == 836 && offsetof(SDspState, echo_left_count) == 838 &&
              offsetof(SDspState, echo_offset) == 840 && offsetof(SDspState, fir_pos) == 842 &&
              offsetof(SDspState, fir) == 843 && offsetof(SDspState, history_left) == 852 &&
              offsetof(SDspState, history_right) == 868 && offsetof(SDspState, ring) == 884 &&
              offsetof(SDspState, produced) == 33652 && offsetof(SDspState, consumed) == 33656);
static_assert(sizeof(SDspState) == 33660 && kSDspStateBlockSize == sizeof(SDspState) + 4);

// The padding bytes, in the block and in the state alike.
void clear_reserved(uint8_t* bytes) {
    static const uint8_t kVoicePads[] = {5, 45, 49, 55, 67, 73, 85};
    for (int x = 0; x < 8; ++x)
        for (uint8_t pad : kVoicePads) bytes[offsetof(SDspState, voices) + x * sizeof(SDspVoice) + pad] = 0;
    bytes[823] = 0;
    bytes[851] = 0;
}

void state_image_save(uint8_t* image, const SDspState& s) {
    std::memcpy(image, &s, sizeof(SDspState));
    std::memset(image + sizeof(SDspState), 0, kSDspStateBlockSize - sizeof(SDspState));
    clear_reserved(image);
}

void state_image_load(SDspState& s, const uint8_t* image) {
    std::memcpy(&s, image, sizeof(SDspState));
    clear_reserved(reinterpret_cast<uint8_t*>(&s));
}

// A voice register's cached meaning (registers x0-x7 of voice x).
void voice_setting(SDspVoice& v, int r, uint8_t value) {
    switch (r) {
        case 0x0: v.vol_left = static_cast<int8_t>(value); return;
        case 0x1: v.vol_right = static_cast<int8_t>(value); return;
        case 0x2: v.pitch = static_cast<uint16_t>((v.pitch & 0x3F00) | value); return;
        case 0x3: v.pitch = static_cast<uint16_t>((v.pitch & 0x00FF) | ((value & 0x3F) << 8)); return;
        case 0x4: v.srcn = value; return;
        case 0x5:
            v.periods[0] = kSDspRates[(value & 0x0F) * 2 + 1];
            v.periods[1] = kSDspRates[((value >> 4) & 7) * 2 + 16];
            v.gain_mode = (value & 0x80) ? 0 : 1;
            return;
        case 0x6:
            v.periods[2] = kSDspRates[value & 0x1F];
            v.sustain_boundary = static_cast<uint16_t>(((value >> 5) + 1) * 256);
            return;
        case 0x7:
            v.direct_gain = (value & 0x80) ? 0 : 1;
            if (v.direct_gain) {
                v.direct_level = static_cast<uint16_t>((value & 0x7F) * 16);
            } else {
                v.gain_curve = (value >> 5) & 3;
                v.periods[3] = kSDspRates[value & 0x1F];
            }
            return;
        default: return;
    }
}

// Every cached voice setting from the register that holds it: after a
// reset (all voice registers 0: ADSR1 bit 7 clear is GAIN mode, GAIN 0 is
// direct level 0) and after a state load, the voices do what their
// registers say.
void derive_voice_settings(SDspState& s) {
    for (int x = 0; x < 8; ++x) {
        for (int r = 0; r <= 7; ++r) voice_setting(s.voices[x], r, s.regs[x * 16 + r]);
        s.voices[x].pitch_mod = (s.regs[0x2D] >> x) & 1;
        s.voices[x].noise = (s.regs[0x3D] >> x) & 1;
        s.voices[x].echo = (s.regs[0x4D] >> x) & 1;
    }
}

// Values read back from a state image are brought into the ranges the
// model can hold before anything uses them.
void sanitize_loaded(SDspState& s) {
    for (SDspVoice& v : s.voices) {
        v.pitch &= 0x3FFF;
        if (v.level > 2047) v.level = 2047;
        if (v.env_state != kEnvAttack && v.env_state != kEnvDecay && v.env_state != kEnvSustain)
            v.env_state = kEnvRelease;
        v.end_loop &= 3;
        v.gain_curve &= 3;
        v.pitch_mod &= 1;
        v.noise &= 1;
        v.echo &= 1;
        v.key_on &= 1;
        v.key_off &= 1;
        v.gain_mode &= 1;
        v.direct_gain &= 1;
    }
    s.key_phase &= 1;
    s.mute &= 1;
    s.soft_reset &= 1;
    s.echo_write &= 1;
    s.fir_pos &= 7;
    s.echo_base &= 0xFF00;  // a page, as ESA sets it
    if (s.echo_length == 0) s.echo_length = 1;
    if (s.echo_left_count == 0) s.echo_left_count = 1;
    if (s.produced - s.consumed > kSDspRingSamples) s.consumed = s.produced - kSDspRingSamples;
}

}  // namespace

SDsp* sdsp_create(uint8_t* ram) {
    SDsp* dsp = static_cast<SDsp*>(std::calloc(1, sizeof(SDsp)));
    if (!dsp) return nullptr;
    dsp->ram = ram;
    dsp->shadow = shadow_mixer_create();
    return dsp;
}

void sdsp_destroy(SDsp* dsp) {
    if (!dsp) return;
    shadow_mixer_destroy(dsp->shadow);
    std::free(dsp);
}

void sdsp_reset(SDsp* dsp) {
    dsp->output_suppressed = 0;
    dsp->voices_resting = 0;
    SDspState& s = dsp->state;
    std::memset(&s, 0, sizeof(s));
    s.regs[0x7C] = 0xFF;
    // FLG reads back what the chip now does: soft reset, mute, echo writes off.
    s.regs[0x6C] = 0xE0;
    s.mute = 1;
    s.soft_reset = 1;
    s.noise_value = -16384;
    s.echo_write = 0;
    s.echo_length = 1;
    s.echo_left_count = 1;
    derive_voice_settings(s);
}

void sdsp_envelope_step(SDspVoice* v) {
    int level = v->level;
    if (v->env_state == kEnvRelease) {
        level -= 8;
        if (level < 0) level = 0;
        v->level = static_cast<uint16_t>(level);
        return;
    }
    if (v->gain_mode) {
        switch (v->gain_curve) {
            case 0: level -= 32; if (level < 0) level = 0; break;
            case 1: level -= ((level - 1) >> 8) + 1; if (level < 0) level = 0; break;
            case 2: level += 32; break;
            default: level += level < 1536 ? 32 : 8; break;
        }
        if (level > 2047) level = 2047;
    } else if (v->env_state == kEnvAttack) {
        level += v->periods[0] == 1 ? 1024 : 32;
        if (level > 2047) level = 2047;
    } else {
        level -= ((level - 1) >> 8) + 1;
        if (level < 0) level = 0;
    }
    if (v->env_state == kEnvAttack && level >= 2016) {
        v->env_state = kEnvDecay;
        if (level > 2047) level = 2047;
    } else if (v->env_state == kEnvDecay && level < v->sustain_boundary) {
        v->env_state = kEnvSustain;
    }
    v->level = static_cast<uint16_t>(level);
}

namespace {

// A block's 16 samples through one prediction filter, each clamped to 16
// bits and then wrapped to the 15 bits the sample window holds.
template <int Filter>
inline void brr_filter(const int* in, int16_t* out, int& p1_io, int& p2_io) {
    int p1 = p1_io;
    int p2 = p2_io;
    for (int k = 0; k < 16; ++k) {
        int s = in[k];
        if constexpr (Filter == 1) s += p1 + ((-p1) >> 4);
        if constexpr (Filter == 2) s += 2 * p1 + ((-3 * p1) >> 5) - p2 + (p2 >> 4);
        if constexpr (Filter == 3) s += 2 * p1 + ((-13 * p1) >> 6) - p2 + ((3 * p2) >> 4);
        s = clamp16(s);
        s = static_cast<int16_t>(static_cast<uint16_t>(s << 1)) >> 1;
        out[k] = static_cast<int16_t>(s);
        p2 = p1;
        p1 = s;
    }
    p1_io = p1;
    p2_io = p2;
}

}  // namespace

void sdsp_decode_brr_block(SDsp* dsp, int vi) {
    SDspVoice& v = dsp->state.voices[vi];
    v.window[0] = v.window[16];
    v.window[1] = v.window[17];
    v.window[2] = v.window[18];
    if (v.end_loop & 1) {
        v.brr_address = dir_entry(dsp, v.srcn, 1);
        if (v.end_loop == 1) {
            v.env_state = kEnvRelease;
            v.level = 0;
        }
        dsp->state.regs[0x7C] |= static_cast<uint8_t>(1 << vi);
    }
    const uint8_t* ram = dsp->ram;
    uint8_t header = ram[v.brr_address];
    v.brr_address = static_cast<uint16_t>(v.brr_address + 1);
    v.end_loop = header & 3;
    int shift = header >> 4;
    int filter = (header >> 2) & 3;

    // The nibbles, high one first, sign-extended and scaled: shifts 13-15
    // give -2048 for a negative nibble and 0 otherwise.
    int scaled[16];
    for (int k = 0; k < 8; ++k) {
        int byte = static_cast<int8_t>(ram[static_cast<uint16_t>(v.brr_address + k)]);
        scaled[2 * k] = byte >> 4;
        scaled[2 * k + 1] = static_cast<int8_t>(byte << 4) >> 4;
    }
    if (shift > 12) {
        for (int& s : scaled) s = s < 0 ? -2048 : 0;
    } else {
        for (int& s : scaled) s = (s << shift) >> 1;
    }
    int p1 = v.p1;
    int p2 = v.p2;
    int16_t* out = v.window + 3;
    switch (filter) {
        case 0: brr_filter<0>(scaled, out, p1, p2); break;
        case 1: brr_filter<1>(scaled, out, p1, p2); break;
        case 2: brr_filter<2>(scaled, out, p1, p2); break;
        default: brr_filter<3>(scaled, out, p1, p2); break;
    }
    v.brr_address = static_cast<uint16_t>(v.brr_address + 8);
    v.p1 = static_cast<int16_t>(p1);
    v.p2 = static_cast<int16_t>(p2);
}

namespace {

// The four interpolation weights of each table position g, in the order of
// the window samples they multiply: oldest first.
struct GaussianRows {
    int16_t row[256][4];
    GaussianRows() {
        for (int g = 0; g < 256; ++g) {
            row[g][0] = kSDspGaussian[255 - g];
            row[g][1] = kSDspGaussian[511 - g];
            row[g][2] = kSDspGaussian[256 + g];
            row[g][3] = kSDspGaussian[g];
        }
    }
};
const GaussianRows g_gaussian;

// The voice's output sample before its envelope: noise, or the gaussian
// interpolation of four window samples at the pitch position. The first
// three products wrap at 16 bits as on the chip; the last one saturates.
inline int voice_sample(const SDspState& st, const SDspVoice& v) {
    if (v.noise) return st.noise_value;
    // Four 32-bit products at once (low and high halves of 16-bit lanes),
    // each shifted down on its own.
    __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v.window + (v.position >> 12)));
    __m128i g = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(g_gaussian.row[(v.position >> 4) & 0xFF]));
    __m128i products = _mm_srai_epi32(_mm_unpacklo_epi16(_mm_mullo_epi16(w, g), _mm_mulhi_epi16(w, g)), 10);
    __m128i pairs = _mm_add_epi32(products, _mm_shuffle_epi32(products, 0xB1));  // p0 + p1 in lane 0
    int out = _mm_cvtsi128_si32(pairs) + _mm_cvtsi128_si32(_mm_shuffle_epi32(products, 0xAA));
    out = static_cast<int16_t>(out);
    out += _mm_cvtsi128_si32(_mm_shuffle_epi32(products, 0xFF));
    return clamp16(out) >> 1;
}

// A voice released down to 0 with no key-on pending stays silent: key-off,
// soft reset and the release step all leave its level at 0, so it has no
// envelope or interpolation to run. Its pitch still runs and its BRR
// blocks are still decoded (ENDX, the loop, the filter history).
inline bool voice_resting(const SDspVoice& v) {
    return v.level == 0 && v.env_state == kEnvRelease && !v.key_on;
}

inline void voice_rest(SDspState& st, int vi) {
    st.regs[vi * 16 + 8] = 0;
    st.regs[vi * 16 + 9] = 0;
    st.voices[vi].output = 0;
}

// Returns whether a new BRR block was decoded.
inline bool voice_advance(SDsp* dsp, SDspState& st, int vi) {
    SDspVoice& v = st.voices[vi];
    int step = v.pitch;
    if (vi >= 1 && v.pitch_mod) {
        step = (step * ((st.voices[vi - 1].output >> 4) + 1024)) >> 10;
        if (step > 0x3FFF) step = 0x3FFF;
    }
    unsigned sum = v.position + static_cast<unsigned>(step);
    v.position = static_cast<uint16_t>(sum);
    if (sum <= 0xFFFF) return false;
    sdsp_decode_brr_block(dsp, vi);
    return true;
}

// One sample of one voice: pitch, BRR, key on and off, envelope, output.
// A voice already resting takes voice_rest instead.
__attribute__((always_inline)) inline void voice_step(SDsp* dsp, SDspState& st, int vi) {
    SDspVoice& v = st.voices[vi];
    if (voice_advance(dsp, st, vi) && voice_resting(v)) {  // the block ended without a loop
        voice_rest(st, vi);
        return;
    }

    // The interpolated sample counts only when the voice's level after its
    // envelope step is not 0; it is taken from the window as it stands
    // now, so a key-on (which clears the window) takes it first.
    int sample = 0;
    bool sampled = false;
    if (st.key_phase == 1 && !v.key_off && v.key_on) {
        sample = voice_sample(st, v);
        sampled = true;
    }

    if (st.key_phase == 1) {
        if (v.key_off) {
            v.env_state = kEnvRelease;
        } else if (v.key_on) {
            v.key_on = 0;
            v.end_loop = 0;
            v.brr_address = dir_entry(dsp, v.srcn, 0);
            std::memset(v.window, 0, sizeof(v.window));
            v.level = 0;
            v.env_state = kEnvAttack;
        }
    }
    if (st.soft_reset) {
        v.env_state = kEnvRelease;
        v.level = 0;
    }

    if (v.env_state != kEnvRelease && v.gain_mode && v.direct_gain) {
        v.level = v.direct_level;
    } else if (v.env_state == kEnvRelease) {
        v.level = v.level > 8 ? static_cast<uint16_t>(v.level - 8) : 0;  // sdsp_envelope_step's release
    } else {
        // periods[] holds attack, decay and sustain at their states' numbers.
        static_assert(kEnvAttack == 0 && kEnvDecay == 1 && kEnvSustain == 2);
        uint16_t period = v.periods[v.gain_mode ? 3 : v.env_state];
        if (period != 0) {
            if (++v.period_counter >= period) {
                v.period_counter = 0;
                sdsp_envelope_step(&v);
            }
        }
    }

    st.regs[vi * 16 + 8] = static_cast<uint8_t>(v.level >> 4);
    if (!sampled && v.level != 0) sample = voice_sample(st, v);
    int out = (sample * v.level) >> 11;
    st.regs[vi * 16 + 9] = static_cast<uint8_t>(out >> 7);
    v.output = static_cast<int16_t>(out);
}

// The 8-tap FIR over both histories, oldest sample first: tap 7 weighs
// the newest. Each product is shifted down on its own, the first seven
// sums wrap at 16 bits, and the result is clamped with bit 0 cleared.
inline void fir_filter(const SDspState& st, int p, int* out) {
    // A history twice over, so taps 0-7 read 8 samples in a row from p + 1.
    alignas(16) int16_t twice[2][16];
    const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(st.history_left));
    const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(st.history_right));
    _mm_store_si128(reinterpret_cast<__m128i*>(twice[0]), left);
    _mm_store_si128(reinterpret_cast<__m128i*>(twice[0] + 8), left);
    _mm_store_si128(reinterpret_cast<__m128i*>(twice[1]), right);
    _mm_store_si128(reinterpret_cast<__m128i*>(twice[1] + 8), right);
    __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(st.fir));
    const __m128i coefs = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
    const __m128i drop_last = _mm_set_epi32(0, -1, -1, -1);
    for (int side = 0; side < 2; ++side) {
        __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(twice[side] + p + 1));
        __m128i lo = _mm_mullo_epi16(h, coefs);
        __m128i hi = _mm_mulhi_epi16(h, coefs);
        __m128i taps03 = _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 6);
        __m128i taps47 = _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 6);
        int last = _mm_cvtsi128_si32(_mm_shuffle_epi32(taps47, 0xFF));
        __m128i sum = _mm_add_epi32(taps03, _mm_and_si128(taps47, drop_last));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
        sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
        int total = static_cast<int16_t>(_mm_cvtsi128_si32(sum)) + last;
        out[side] = clamp16(total) & ~1;
    }
}

// The echo stage after the dry mix: the history takes this sample's pair
// from the buffer, the FIR output is added to the mix through the echo
// volumes, and unless echo writes are off, the voices' echo sum plus the
// feedback goes back to the buffer.
__attribute__((always_inline)) inline void echo_step(SDsp* dsp, int* left, int* right, int in_left, int in_right) {
    SDspState& st = dsp->state;
    uint8_t* ram = dsp->ram;
    // ESA is a page and every sample 4 bytes, so each 16-bit half sits at
    // an even address and never straddles the end of APU RAM.
    uint16_t address = static_cast<uint16_t>(st.echo_base + st.echo_offset * 4);
    uint16_t address_right = static_cast<uint16_t>(address + 2);
    int16_t in[2];
    std::memcpy(&in[0], ram + address, 2);
    std::memcpy(&in[1], ram + address_right, 2);
    int p = st.fir_pos;
    st.history_left[p] = static_cast<int16_t>(in[0] >> 1);
    st.history_right[p] = static_cast<int16_t>(in[1] >> 1);

    // The filter's output reaches the mix only through the echo volumes and
    // the feedback into what is written back; with all of those silent it
    // is 0 to both, and the mix (already in range) stays as it is.
    int fir_out[2] = {0, 0};
    if (st.echo_left != 0 || st.echo_right != 0 || (st.echo_write && st.echo_feedback != 0)) {
        fir_filter(st, p, fir_out);
        *left = clamp16(*left + ((st.echo_left * fir_out[0]) >> 7));
        *right = clamp16(*right + ((st.echo_right * fir_out[1]) >> 7));
    }

    if (st.echo_write) {
        in_left = clamp16(in_left + ((fir_out[0] * st.echo_feedback) >> 7));
        in_right = clamp16(in_right + ((fir_out[1] * st.echo_feedback) >> 7));
        // Byte addresses wrap within APU RAM: a buffer reaching $FFFF
        // continues at $0000 and never past the array.
        uint16_t out[2] = {static_cast<uint16_t>(in_left & ~1), static_cast<uint16_t>(in_right & ~1)};
        std::memcpy(ram + address, &out[0], 2);
        std::memcpy(ram + address_right, &out[1], 2);
    }

    st.echo_offset++;
    st.fir_pos = static_cast<uint8_t>((p + 1) & 7);
    if (--st.echo_left_count == 0) {
        st.echo_left_count = st.echo_length;
        st.echo_offset = 0;
    }
}

}  // namespace

void sdsp_voice_step(SDsp* dsp, int vi) {
    dsp->voices_resting = 0;
    SDspState& st = dsp->state;
    if (voice_resting(st.voices[vi])) {
        voice_advance(dsp, st, vi);
        voice_rest(st, vi);
        return;
    }
    voice_step(dsp, st, vi);
}

void sdsp_echo_step(SDsp* dsp, int* left, int* right) {
    int in_left = 0;
    int in_right = 0;
    for (const SDspVoice& v : dsp->state.voices) {
        if (!v.echo || v.output == 0) continue;
        in_left = clamp16(in_left + ((v.output * v.vol_left) >> 6));
        in_right = clamp16(in_right + ((v.output * v.vol_right) >> 6));
    }
    echo_step(dsp, left, right, in_left, in_right);
}

bool sdsp_echo_may_write(const SDsp* dsp, uint16_t address) {
    const SDspState& st = dsp->state;
    if (!st.echo_write) return false;
    // This pass writes up to offset + samples left; a new length takes
    // effect from the next pass.
    uint32_t samples = static_cast<uint32_t>(st.echo_offset) + st.echo_left_count;
    if (samples < st.echo_length) samples = st.echo_length;
    return static_cast<uint16_t>(address - st.echo_base) < samples * 4;
}

void sdsp_tick(SDsp* dsp) {
    SDspState& st = dsp->state;
    // The dry mix and the voices' echo sum, both in voice order with a
    // clamp after each voice; a silent voice adds nothing to either.
    int left = 0;
    int right = 0;
    int echo_in_left = 0;
    int echo_in_right = 0;
    if (dsp->voices_resting) {
        // Every output is 0, so no pitch is modulated, and a voice with
        // pitch 0 stands still.
        for (unsigned m = dsp->resting_pitched; m != 0; m &= m - 1) {
            int v = __builtin_ctz(m);
            SDspVoice& voice = st.voices[v];
            unsigned sum = voice.position + static_cast<unsigned>(voice.pitch);
            if (sum > 0xFFFF) sdsp_decode_brr_block(dsp, v);
            voice.position = static_cast<uint16_t>(sum);
        }
    } else {
        bool busy = false;
        for (int v = 0; v < 8; ++v) {
            const SDspVoice& voice = st.voices[v];
            if (voice_resting(voice)) {
                voice_advance(dsp, st, v);
                voice_rest(st, v);
                continue;
            }
            voice_step(dsp, st, v);
            // A voice that reaches rest here has written ENVX, OUTX and its
            // output as 0 (its level is 0).
            busy |= !voice_resting(voice);
            if (voice.output == 0) continue;
            int l = (voice.output * voice.vol_left) >> 6;
            int r = (voice.output * voice.vol_right) >> 6;
            left = clamp16(left + l);
            right = clamp16(right + r);
            if (voice.echo) {
                echo_in_left = clamp16(echo_in_left + l);
                echo_in_right = clamp16(echo_in_right + r);
            }
        }
        dsp->voices_resting = !busy;
        if (!busy) {
            unsigned pitched = 0;
            for (int v = 0; v < 8; ++v) pitched |= st.voices[v].pitch != 0 ? 1u << v : 0u;
            dsp->resting_pitched = static_cast<uint8_t>(pitched);
        }
    }
    left = clamp16((left * st.main_left) >> 7);
    right = clamp16((right * st.main_right) >> 7);
    if (dsp->shadow) shadow_mixer_process(dsp->shadow, dsp, left, right, &left, &right);
    echo_step(dsp, &left, &right, echo_in_left, echo_in_right);
    if (st.mute) left = right = 0;

    if (st.noise_period != 0) {
        if (++st.noise_counter >= st.noise_period) {
            st.noise_counter = 0;
            int n = st.noise_value;
            int next = (((n ^ (n >> 1)) & 1) << 14) | ((n >> 1) & 0x3FFF);
            st.noise_value = static_cast<int16_t>(static_cast<int16_t>(next << 1) >> 1);
        }
    }

    if (!dsp->output_suppressed) {
        bool dropped = st.produced - st.consumed >= kSDspRingSamples;
        if (!dropped) {
            uint32_t slot = st.produced % kSDspRingSamples;
            st.ring[slot * 2] = static_cast<int16_t>(left);
            st.ring[slot * 2 + 1] = static_cast<int16_t>(right);
            st.produced++;
        }
        sound_diag()->sample(static_cast<int16_t>(left), static_cast<int16_t>(right), dropped,
                             st.produced - st.consumed);
    }
    st.key_phase ^= 1;
}

void sdsp_write_register(SDsp* dsp, uint8_t reg, uint8_t value) {
    reg &= 0x7F;
    dsp->voices_resting = 0;
    sound_diag()->dsp_write(reg, value);
    SDspState& st = dsp->state;
    st.regs[reg] = reg == 0x7C ? 0 : value;
    int x = reg >> 4;
    if ((reg & 0x0F) <= 0x7) {
        voice_setting(st.voices[x], reg & 0x0F, value);
        return;
    }
    switch (reg & 0x0F) {
        case 0xF: st.fir[x] = static_cast<int8_t>(value); return;
        default: break;
    }
    switch (reg) {
        case 0x0C: st.main_left = static_cast<int8_t>(value); break;
        case 0x1C: st.main_right = static_cast<int8_t>(value); break;
        case 0x2C: st.echo_left = static_cast<int8_t>(value); break;
        case 0x3C: st.echo_right = static_cast<int8_t>(value); break;
        case 0x4C:
            for (int i = 0; i < 8; ++i)
                if (value & (1 << i)) st.voices[i].key_on = 1;
            break;
        case 0x5C:
            for (int i = 0; i < 8; ++i) st.voices[i].key_off = (value >> i) & 1;
            break;
        case 0x6C:
            st.soft_reset = (value >> 7) & 1;
            st.mute = (value >> 6) & 1;
            st.echo_write = (value & 0x20) ? 0 : 1;
            st.noise_period = kSDspRates[value & 0x1F];
            break;
        case 0x0D: st.echo_feedback = static_cast<int8_t>(value); break;
        case 0x2D:
            for (int i = 0; i < 8; ++i) st.voices[i].pitch_mod = (value >> i) & 1;
            break;
        case 0x3D:
            for (int i = 0; i < 8; ++i) st.voices[i].noise = (value >> i) & 1;
            break;
        case 0x4D:
            for (int i = 0; i < 8; ++i) st.voices[i].echo = (value >> i) & 1;
            break;
        case 0x5D: st.dir_base = static_cast<uint16_t>(value << 8); break;
        case 0x6D: st.echo_base = static_cast<uint16_t>(value << 8); break;
        case 0x7D: {
            uint16_t length = static_cast<uint16_t>((value & 15) * 512);
            st.echo_length = length ? length : 1;
            break;
        }
        default: break;
    }
}

uint8_t sdsp_read_register(SDsp* dsp, uint8_t reg) {
    reg &= 0x7F;
    if (reg == 0x4C) return 0;
    return dsp->state.regs[reg];
}

void sdsp_serialize(SDsp* dsp, StateStream* stream) {
    static uint8_t image[kSDspStateBlockSize];
    // A dry run moves no bytes: the image would still hold the previous
    // call's contents, so nothing may be unpacked from it.
    if (state_stream_dry(stream)) {
        stream->transfer(stream, image, kSDspStateBlockSize);
        return;
    }
    bool load = state_stream_loading(stream);
    if (!load) state_image_save(image, dsp->state);
    stream->transfer(stream, image, kSDspStateBlockSize);
    if (load && !stream->failed) {
        state_image_load(dsp->state, image);
        dsp->voices_resting = 0;
        sanitize_loaded(dsp->state);
        derive_voice_settings(dsp->state);
    }
}

uint32_t sdsp_samples_available(SDsp* dsp) { return dsp->state.produced - dsp->state.consumed; }

void sdsp_consume_samples(SDsp* dsp, uint32_t n) {
    uint32_t available = sdsp_samples_available(dsp);
    uint32_t k = n < available ? n : available;
    if (k == 0) return;
    uint32_t before = dsp->state.consumed;
    dsp->state.consumed += k;
    sound_diag()->samples_consumed(before, k, available - k);
}

void sdsp_peek_sample(SDsp* dsp, uint32_t offset, int16_t* left, int16_t* right) {
    uint32_t slot = (dsp->state.consumed + offset) % kSDspRingSamples;
    *left = dsp->state.ring[slot * 2];
    *right = dsp->state.ring[slot * 2 + 1];
}

uint32_t sdsp_get_produced_count(SDsp* dsp) { return dsp ? dsp->state.produced : 0; }

void sdsp_set_produced_count(SDsp* dsp, uint32_t count) {
    if (!dsp) return;
    if (static_cast<int32_t>(count - dsp->state.consumed) < 0) count = dsp->state.consumed;
    dsp->state.produced = count;
}

void sdsp_get_output_ring(SDsp* dsp, SDspOutputRing* out) {
    if (!dsp || !out) return;
    std::memcpy(out->samples, dsp->state.ring, sizeof(out->samples));
    out->produced = dsp->state.produced;
    out->consumed = dsp->state.consumed;
}

void sdsp_set_output_ring(SDsp* dsp, const SDspOutputRing* in) {
    if (!dsp || !in) return;
    std::memcpy(dsp->state.ring, in->samples, sizeof(dsp->state.ring));
    dsp->state.produced = in->produced;
    dsp->state.consumed = in->consumed;
}
