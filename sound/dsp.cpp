#include "sound/dsp.h"

#include <cstdlib>
#include <cstring>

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

inline void write16(uint8_t* ram, uint16_t address, uint16_t value) {
    ram[address] = static_cast<uint8_t>(value);
    ram[static_cast<uint16_t>(address + 1)] = static_cast<uint8_t>(value >> 8);
}

// The sample directory entry of a source: start at +0, loop at +2. Every
// address wraps within the 64 KiB of APU RAM (DIR = $FF, SRCN = $FF reads
// $FFFC-$FFFF).
inline uint16_t dir_entry(const SDsp* dsp, uint8_t srcn, int loop) {
    uint16_t address = static_cast<uint16_t>(dsp->state.dir_base + srcn * 4 + (loop ? 2 : 0));
    return read16(dsp->ram, address);
}

// Field-by-field image of the state block, with fixed offsets and sizes.
struct BlockCursor {
    uint8_t* bytes;
    uint32_t at;
    void u8(uint8_t& v, bool load) {
        if (load) v = bytes[at];
        else bytes[at] = v;
        at += 1;
    }
    void s8(int8_t& v, bool load) {
        uint8_t b = static_cast<uint8_t>(v);
        u8(b, load);
        v = static_cast<int8_t>(b);
    }
    void u16(uint16_t& v, bool load) {
        if (load) v = static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
        else {
            bytes[at] = static_cast<uint8_t>(v);
            bytes[at + 1] = static_cast<uint8_t>(v >> 8);
        }
        at += 2;
    }
    void s16(int16_t& v, bool load) {
        uint16_t w = static_cast<uint16_t>(v);
        u16(w, load);
        v = static_cast<int16_t>(w);
    }
    void u32(uint32_t& v, bool load) {
        if (load) v = bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<uint32_t>(bytes[at + 3]) << 24);
        else {
            for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(v >> (8 * k));
        }
        at += 4;
    }
    void skip(uint32_t n, bool load) {
        if (!load) std::memset(bytes + at, 0, n);
        at += n;
    }
};

void voice_image(BlockCursor& c, SDspVoice& v, bool load) {
    c.u16(v.pitch, load);
    c.u16(v.position, load);
    c.u8(v.pitch_mod, load);
    c.skip(1, load);
    for (int16_t& w : v.window) c.s16(w, load);
    c.u8(v.srcn, load);
    c.skip(1, load);
    c.u16(v.brr_address, load);
    c.u8(v.end_loop, load);
    c.skip(1, load);
    c.s16(v.p1, load);
    c.s16(v.p2, load);
    c.u8(v.noise, load);
    c.skip(1, load);
    for (uint16_t& p : v.periods) c.u16(p, load);
    c.u16(v.period_counter, load);
    c.u8(v.env_state, load);
    c.skip(1, load);
    c.u16(v.sustain_boundary, load);
    c.u8(v.gain_mode, load);
    c.u8(v.gain_curve, load);
    c.u8(v.direct_gain, load);
    c.skip(1, load);
    c.u16(v.direct_level, load);
    c.u16(v.level, load);
    c.u8(v.key_on, load);
    c.u8(v.key_off, load);
    c.s16(v.output, load);
    c.s8(v.vol_left, load);
    c.s8(v.vol_right, load);
    c.u8(v.echo, load);
    c.skip(1, load);
}

void state_image(BlockCursor& c, SDspState& s, bool load) {
    if (load) std::memcpy(s.regs, c.bytes + c.at, 128);
    else std::memcpy(c.bytes + c.at, s.regs, 128);
    c.at += 128;
    for (SDspVoice& v : s.voices) voice_image(c, v, load);
    c.u16(s.dir_base, load);
    c.u8(s.key_phase, load);
    c.u8(s.mute, load);
    c.u8(s.soft_reset, load);
    c.s8(s.main_left, load);
    c.s8(s.main_right, load);
    c.skip(1, load);
    c.s16(s.noise_value, load);
    c.u16(s.noise_period, load);
    c.u16(s.noise_counter, load);
    c.u8(s.echo_write, load);
    c.s8(s.echo_left, load);
    c.s8(s.echo_right, load);
    c.s8(s.echo_feedback, load);
    c.u16(s.echo_base, load);
    c.u16(s.echo_length, load);
    c.u16(s.echo_left_count, load);
    c.u16(s.echo_offset, load);
    c.u8(s.fir_pos, load);
    for (int8_t& f : s.fir) c.s8(f, load);
    c.skip(1, load);
    for (int16_t& h : s.history_left) c.s16(h, load);
    for (int16_t& h : s.history_right) c.s16(h, load);
    for (int16_t& r : s.ring) c.s16(r, load);
    c.u32(s.produced, load);
    c.u32(s.consumed, load);
    c.skip(4, load);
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
    int p1 = v.p1;
    int p2 = v.p2;
    for (int k = 0; k < 16; ++k) {
        uint8_t byte = ram[static_cast<uint16_t>(v.brr_address + (k >> 1))];
        int nibble = (k & 1) ? (byte & 0x0F) : (byte >> 4);
        int s = nibble >= 8 ? nibble - 16 : nibble;
        if (shift > 12) s = s < 0 ? -2048 : 0;
        else s = (s << shift) >> 1;
        switch (filter) {
            case 1: s += p1 + ((-p1) >> 4); break;
            case 2: s += 2 * p1 + ((-3 * p1) >> 5) - p2 + (p2 >> 4); break;
            case 3: s += 2 * p1 + ((-13 * p1) >> 6) - p2 + ((3 * p2) >> 4); break;
            default: break;
        }
        s = clamp16(s);
        s = static_cast<int16_t>(static_cast<uint16_t>(s << 1)) >> 1;
        v.window[3 + k] = static_cast<int16_t>(s);
        p2 = p1;
        p1 = s;
    }
    v.brr_address = static_cast<uint16_t>(v.brr_address + 8);
    v.p1 = static_cast<int16_t>(p1);
    v.p2 = static_cast<int16_t>(p2);
}

namespace {

// The voice's output sample before its envelope: noise, or the gaussian
// interpolation of four window samples at the pitch position.
inline int voice_sample(const SDspState& st, const SDspVoice& v) {
    if (v.noise) return st.noise_value;
    int i = v.position >> 12;
    int g = (v.position >> 4) & 0xFF;
    const int16_t* w = v.window + i;
    int out = (w[0] * kSDspGaussian[255 - g]) >> 10;
    out += (w[1] * kSDspGaussian[511 - g]) >> 10;
    out += (w[2] * kSDspGaussian[256 + g]) >> 10;
    out = static_cast<int16_t>(out);
    out += (w[3] * kSDspGaussian[g]) >> 10;
    return clamp16(out) >> 1;
}

}  // namespace

void sdsp_voice_step(SDsp* dsp, int vi) {
    SDspState& st = dsp->state;
    SDspVoice& v = st.voices[vi];
    int step = v.pitch;
    if (vi >= 1 && v.pitch_mod) {
        step = (step * ((st.voices[vi - 1].output >> 4) + 1024)) >> 10;
        if (step > 0x3FFF) step = 0x3FFF;
    }
    unsigned sum = v.position + static_cast<unsigned>(step);
    if (sum > 0xFFFF) sdsp_decode_brr_block(dsp, vi);
    v.position = static_cast<uint16_t>(sum);

    // A voice released down to 0 with no key-on pending stays silent: key-off,
    // soft reset and the release step all leave its level at 0, so the
    // envelope and the interpolation below have nothing to add.
    if (v.level == 0 && v.env_state == kEnvRelease && !v.key_on) {
        st.regs[vi * 16 + 8] = 0;
        st.regs[vi * 16 + 9] = 0;
        v.output = 0;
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

void sdsp_echo_step(SDsp* dsp, int* left, int* right) {
    SDspState& st = dsp->state;
    uint8_t* ram = dsp->ram;
    uint16_t address = static_cast<uint16_t>(st.echo_base + st.echo_offset * 4);
    uint16_t address_right = static_cast<uint16_t>(address + 2);
    int p = st.fir_pos;
    st.history_left[p] = static_cast<int16_t>(static_cast<int16_t>(read16(ram, address)) >> 1);
    st.history_right[p] = static_cast<int16_t>(static_cast<int16_t>(read16(ram, address_right)) >> 1);

    // The filter's output reaches the mix only through the echo volumes and
    // the feedback into what is written back; with all of those silent it
    // is 0 to both.
    int fir_out[2] = {0, 0};
    const int16_t* hist[2] = {st.history_left, st.history_right};
    bool heard = st.echo_left != 0 || st.echo_right != 0 || (st.echo_write && st.echo_feedback != 0);
    for (int side = 0; side < 2 && heard; ++side) {
        const int16_t* h = hist[side];
        int sum = 0;
        for (int k = 0; k < 7; ++k) sum += (st.fir[k] * h[(p + 1 + k) & 7]) >> 6;
        sum = static_cast<int16_t>(sum);
        sum += (st.fir[7] * h[p]) >> 6;
        fir_out[side] = clamp16(sum) & ~1;
    }
    *left = clamp16(*left + ((st.echo_left * fir_out[0]) >> 7));
    *right = clamp16(*right + ((st.echo_right * fir_out[1]) >> 7));

    if (st.echo_write) {
        int in_left = 0;
        int in_right = 0;
        for (const SDspVoice& v : st.voices) {
            if (!v.echo || v.output == 0) continue;
            in_left = clamp16(in_left + ((v.output * v.vol_left) >> 6));
            in_right = clamp16(in_right + ((v.output * v.vol_right) >> 6));
        }
        in_left = clamp16(in_left + ((fir_out[0] * st.echo_feedback) >> 7));
        in_right = clamp16(in_right + ((fir_out[1] * st.echo_feedback) >> 7));
        // Byte addresses wrap within APU RAM: a buffer reaching $FFFF
        // continues at $0000 and never past the array.
        write16(ram, address, static_cast<uint16_t>(in_left & ~1));
        write16(ram, address_right, static_cast<uint16_t>(in_right & ~1));
    }

    st.echo_offset++;
    st.fir_pos = static_cast<uint8_t>((p + 1) & 7);
    if (--st.echo_left_count == 0) {
        st.echo_left_count = st.echo_length;
        st.echo_offset = 0;
    }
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
    int left = 0;
    int right = 0;
    for (int v = 0; v < 8; ++v) {
        sdsp_voice_step(dsp, v);
        const SDspVoice& voice = st.voices[v];
        if (voice.output == 0) continue;  // the sums are in range already
        left = clamp16(left + ((voice.output * voice.vol_left) >> 6));
        right = clamp16(right + ((voice.output * voice.vol_right) >> 6));
    }
    left = clamp16((left * st.main_left) >> 7);
    right = clamp16((right * st.main_right) >> 7);
    if (dsp->shadow) shadow_mixer_process(dsp->shadow, dsp, left, right, &left, &right);
    sdsp_echo_step(dsp, &left, &right);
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
    BlockCursor cursor{image, 0};
    if (!load) state_image(cursor, dsp->state, false);
    stream->transfer(stream, image, kSDspStateBlockSize);
    if (load && !stream->failed) {
        cursor.at = 0;
        state_image(cursor, dsp->state, true);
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
