#include "coproc/sdd1.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/cart.h"
#include "console/dma.h"
#include "console/snes.h"
#include "console/state_stream.h"
#include "coproc/coproc.h"

namespace {

// ---- Diagnostics ----------------------------------------------------------

enum class Switch : uint8_t { Unread, Off, On };
Switch g_debug = Switch::Unread;
Switch g_mmc_map = Switch::Unread;

bool debug_on() {
    if (g_debug == Switch::Unread) g_debug = std::getenv("SKARROW_SDD1_DEBUG") != nullptr ? Switch::On : Switch::Off;
    return g_debug == Switch::On;
}

bool mmc_map_on() {
    if (g_mmc_map == Switch::Unread) {
        const char* v = std::getenv("SKARROW_MMC_MAP");
        g_mmc_map = v != nullptr && v[0] != '0' ? Switch::On : Switch::Off;
    }
    return g_mmc_map == Switch::On;
}

// Process-wide budgets of the bounded debug lines.
enum Budget { kWrite, kChannelWrite, kCpuRead, kCpuDecomp, kDecomp, kMmcRead, kBudgetCount };
int g_budget[kBudgetCount] = {30, 30, 20, 10, 10, 50};
bool take(Budget b) {
    if (!debug_on() || g_budget[b] <= 0) return false;
    g_budget[b]--;
    return true;
}

void print_first16(const uint8_t* data, uint32_t length) {
    for (uint32_t i = 0; i < length && i < 16; i++) std::fprintf(stderr, "%02X ", data[i]);
    std::fprintf(stderr, "\n");
}

// ---- The decoder ------------------------------------------------------------
//
// The published algorithm: a header nibble chooses the bit-plane layout and
// the context bits; every output bit is predicted from its context (the
// plane's parity and earlier bits of the same plane); each context has a
// state of the 33-state evolution table and a more probable value (MPS);
// the state's code size picks one of eight run generators, which read
// Golomb codewords from the single input bit stream: "0" is a run of
// 2^size MPS, "1" and size bits a shorter run that ends in the less
// probable value.

constexpr uint8_t kCodeSize[33] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3,
                                   4, 4, 5, 5, 6, 6, 7, 7, 0, 1, 2, 3, 4, 5, 6, 7};
constexpr uint8_t kMpsNext[33] = {25, 2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                  18, 19, 20, 21, 22, 23, 24, 24, 26, 27, 28, 29, 30, 31, 32, 24};
constexpr uint8_t kLpsNext[33] = {25, 1,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                  16, 17, 18, 19, 20, 21, 22, 23, 1,  2,  4,  8,  12, 16, 18, 22};
// Run counter of a codeword "1" + size bits, indexed by the 7 bits after the
// "1" with the bits below the field set.
constexpr uint8_t kRunTable[128] = {
    128, 64, 96, 32, 112, 48, 80, 16, 120, 56, 88, 24, 104, 40, 72, 8,  124, 60, 92, 28, 108, 44,
    76,  12, 116, 52, 84, 20, 100, 36, 68, 4,  126, 62, 94, 30, 110, 46, 78, 14, 118, 54, 86, 22,
    102, 38, 70, 6,  122, 58, 90, 26, 106, 42, 74, 10, 114, 50, 82, 18, 98,  34, 66, 2,  127, 63,
    95,  31, 111, 47, 79, 15, 119, 55, 87, 23, 103, 39, 71, 7,  123, 59, 91, 27, 107, 43, 75, 11,
    115, 51, 83, 19, 99,  35, 67, 3,  125, 61, 93, 29, 109, 45, 77, 13, 117, 53, 85, 21, 101, 37,
    69,  5,  121, 57, 89, 25, 105, 41, 73, 9,  113, 49, 81, 17, 97,  33, 65, 1};

struct Decoder {
    const Sdd1* sdd1;
    uint32_t source;  // next input byte
    uint32_t start;
    uint16_t input;
    int valid_bits;
    uint8_t header;
    int planes;  // 2, 4, 8, or 0 for the 8-bit layout
    uint16_t high_context_bits, low_context_bits;
    uint8_t run[8];  // per code size: count in bits 6-0, bit 7 set when the run ends without an LPS
    uint16_t prev_bits[8];
    uint8_t state[32];
    uint8_t mps[32];
    int plane;
    int row;
    uint8_t raw;
    uint32_t bit_number;
    bool debug;

    uint8_t next_byte() {
        uint8_t b = sdd1_read_rom(sdd1, source);
        source = (source + 1) & 0xFFFFFF;
        return b;
    }

    void init(uint32_t at) {
        source = start = at & 0xFFFFFF;
        const uint8_t first = next_byte();
        header = first;
        switch (first & 0xC0) {
        case 0x00: planes = 2; break;
        case 0x40: planes = 8; break;
        case 0x80: planes = 4; break;
        default: planes = 0; break;
        }
        switch (first & 0x30) {
        case 0x00: high_context_bits = 0x01C0, low_context_bits = 0x0001; break;
        case 0x10: high_context_bits = 0x0180, low_context_bits = 0x0001; break;
        case 0x20: high_context_bits = 0x00C0, low_context_bits = 0x0001; break;
        default: high_context_bits = 0x0180, low_context_bits = 0x0003; break;
        }
        // The header's low nibble is the stream's first four bits.
        input = uint16_t(first << 11 | next_byte() << 3);
        valid_bits = 5;
        std::memset(run, 0, sizeof run);
        std::memset(prev_bits, 0, sizeof prev_bits);
        std::memset(state, 0, sizeof state);
        std::memset(mps, 0, sizeof mps);
        plane = 0;
        row = 0;
        raw = 0;
        bit_number = 0;
        debug = debug_on();
    }

    uint8_t codeword(int size) {
        if (valid_bits == 0) {
            input = uint16_t(input | next_byte());
            valid_bits = 8;
        }
        if (debug)
            std::fprintf(stderr, "[SDD1_GOLOMB_DEBUG] byte_ptr=%u byte0=%02X bit_count=%u code_len=%u partial=%02X\n",
                         unsigned(source - start), input >> 8, unsigned(valid_bits), unsigned(size),
                         (input >> 7) & 0xFF);
        input = uint16_t(input << 1);
        valid_bits--;
        if ((input & 0x8000) == 0) {
            if (debug)
                std::fprintf(stderr, "[SDD1_GOLOMB] byte0=%02X bit_count=%u code_len=%u codeword=%02X\n", input >> 8,
                             unsigned(valid_bits), unsigned(size), 0);
            return uint8_t(0x80 + (1 << size));
        }
        const uint8_t index = uint8_t(((input >> 8) & 0x7F) | (0x7F >> size));
        const uint8_t byte0 = uint8_t(input >> 8);
        input = uint16_t(input << size);
        valid_bits -= size;
        bool escape = false;
        if (valid_bits < 0) {
            const uint8_t byte1 = sdd1_read_rom(sdd1, source);
            input = uint16_t(input | byte1 << -valid_bits);
            source = (source + 1) & 0xFFFFFF;
            valid_bits += 8;
            escape = true;
            if (debug)
                std::fprintf(stderr, "[SDD1_GOLOMB] byte0=%02X byte1=%02X bit_count=%u code_len=%u codeword=%02X ESCAPE\n",
                             byte0, byte1, unsigned(valid_bits), unsigned(size), index);
        }
        if (debug && !escape)
            std::fprintf(stderr, "[SDD1_GOLOMB] byte0=%02X bit_count=%u code_len=%u codeword=%02X\n", byte0,
                         unsigned(valid_bits), unsigned(size), index);
        return kRunTable[index];
    }

    uint8_t predicted_bit(int context) {
        const uint8_t st = state[context];
        const int size = kCodeSize[st];
        if (debug)
            std::fprintf(stderr, "[SDD1_BITGEN_PRE] code_num=%u mps_count(BEFORE)=%u lps_index(BEFORE)=%u needs_run=%u\n",
                         unsigned(size), run[size] & 0x7Fu, (run[size] & 0x80) ? 0u : 1u,
                         (run[size] & 0x7F) == 0 ? 1u : 0u);
        if ((run[size] & 0x7F) == 0) {
            run[size] = codeword(size);
            if (debug) {
                if (run[size] & 0x80)
                    std::fprintf(stderr, "[SDD1_RUNLEN] code_num=%u codeword=%02X -> lps_index=0 mps_count=%u\n",
                                 unsigned(size), run[size], run[size] & 0x7Fu);
                else
                    std::fprintf(stderr, "[SDD1_RUNLEN] code_num=%u codeword=%02X -> lps_index=1 mps_count=%u (table_idx=%u)\n",
                                 unsigned(size), run[size], run[size] - 1u, unsigned(run[size]));
                std::fprintf(stderr, "[SDD1_BITGEN_MID] code_num=%u mps_count(AFTER)=%u lps_index(AFTER)=%u\n",
                             unsigned(size), run[size] & 0x7Fu, (run[size] & 0x80) ? 0u : 1u);
            }
        }
        uint8_t bit = mps[context];
        run[size]--;
        bool end_of_run = false;
        if (run[size] == 0x00) {
            // The run ends in the less probable value.
            state[context] = kLpsNext[st];
            bit ^= 1;
            if (st < 2) mps[context] = bit;
            end_of_run = true;
        } else if (run[size] == 0x80) {
            state[context] = kMpsNext[st];
            end_of_run = true;
        }
        if (debug) {
            std::fprintf(stderr, "[SDD1_BITGEN_POST] code_num=%u mps_count=%u lps_index=%u -> bit=%u\n", unsigned(size),
                         run[size] & 0x7Fu, (run[size] & 0x80) ? 0u : 1u, unsigned(bit));
            std::fprintf(stderr, "[SDD1_BITGEN] code_num=%u mps_count=%u lps_index=%u -> bit=%u end_of_run=%u\n",
                         unsigned(size), run[size] & 0x7Fu, (run[size] & 0x80) ? 0u : 1u, unsigned(bit),
                         end_of_run ? 1u : 0u);
            std::fprintf(stderr, "[SDD1_PROB] context=%u state=%u code_num=%u mps=%u bit=%u end_of_run=%u\n",
                         unsigned(context), unsigned(st), unsigned(size), unsigned(mps[context]), unsigned(bit),
                         end_of_run ? 1u : 0u);
        }
        return bit;
    }

    void plane_bit(int p) {
        const uint16_t prev = prev_bits[p];
        const int context = (p & 1) << 4 | ((prev & high_context_bits) >> 5) | (prev & low_context_bits);
        const uint8_t bit = predicted_bit(context);
        prev_bits[p] = uint16_t(prev << 1 | bit);
        if (planes == 0) raw = uint8_t(raw >> 1 | bit << 7);
        if (debug)
            std::fprintf(stderr, "[SDD1_CTX] plane_type=%02X context_bits=%02X bit_number=%u plane=%u context=%u -> bit=%u\n",
                         header & 0xC0u, header & 0x30u, unsigned(bit_number), unsigned(p), unsigned(context),
                         unsigned(bit));
        bit_number++;
    }

    uint8_t byte() {
        if (planes == 0) {
            for (int p = 0; p < 8; p++) plane_bit(p);
            return raw;
        }
        if ((plane & 1) == 0) {
            // A pair of planes is decoded together, bit by bit.
            for (int i = 0; i < 8; i++) {
                plane_bit(plane);
                plane_bit(plane + 1);
            }
            return uint8_t(prev_bits[plane++]);
        }
        const uint8_t out = uint8_t(prev_bits[plane--]);
        if (++row == 8) {
            row = 0;
            plane = (plane + 2) & (planes - 1);
        }
        return out;
    }
};

// ---- Mapping ------------------------------------------------------------------

// The window of one channel: drops its buffer and closes it.
void close_window(Sdd1Mirror& m) {
    std::free(m.window_buffer);
    m.window_buffer = nullptr;
    m.window_length = 0;
    m.window_position = 0;
    m.window_active = 0;
}

void free_channel(Sdd1Channel& c) {
    std::free(c.buffer);
    c = Sdd1Channel{};
}

void disarm(Sdd1* s, int n) {
    s->channels[n].armed = 0;
    s->decompression_enable &= uint8_t(~(1u << n));
}

void rebuild_pages(Sdd1* s) {
    for (uint32_t page = 0; page < 512; page++) {
        const uint8_t bank = uint8_t(page >> 1);
        const uint16_t offset = uint16_t((page & 1) << 15);
        int32_t at = -1;
        if (s->rom != nullptr && s->rom_size >= 0x8000 && (s->rom_size & 0x7FFF) == 0) {
            if (bank >= 0xC0)
                at = int32_t(uint32_t(s->bank[(bank >> 4) & 3] & 0x0F) << 20 | ((uint32_t(bank) << 16 | offset) & 0xFFFFF));
            else
                at = sdd1_lorom_offset(s, bank, offset);
        }
        s->pages[page] = at >= 0 && uint32_t(at) < s->rom_size ? s->rom + at : nullptr;
    }
    coproc_rom_map_changed();
}

// ---- Cartridge operations and DMA hooks --------------------------------------------

Sdd1* g_active = nullptr;  // the S-DD1 of the loaded cartridge, for the DMA hooks

bool op_create(Cartridge* cart) {
    Sdd1* s = sdd1_create(cart->rom, cart->rom_size);
    if (s == nullptr) return false;
    cart->sdd1 = s;
    g_active = s;
    return true;
}

void op_destroy(Cartridge* cart) {
    if (g_active == cart->sdd1) g_active = nullptr;
    sdd1_destroy(cart->sdd1);
    cart->sdd1 = nullptr;
}

void op_reset(Cartridge* cart) { sdd1_reset(cart->sdd1); }

uint8_t op_read(Cartridge* cart, uint8_t, uint16_t offset) { return sdd1_read_register(cart->sdd1, offset); }

void op_write(Cartridge* cart, uint8_t, uint16_t offset, uint8_t value) {
    sdd1_write_register(cart->sdd1, offset, value);
}

bool op_read_rom(Cartridge* cart, uint8_t bank, uint16_t offset, uint8_t* value) {
    if (bank < 0xC0) return false;
    const uint32_t address = uint32_t(bank) << 16 | offset;
    if (offset >= 0x8000 && sdd1_read_window(cart->sdd1, address, value)) return true;
    *value = sdd1_read_rom(cart->sdd1, address);
    return true;
}

uint8_t* op_rom_pointer(Cartridge* cart, uint8_t bank, uint16_t offset, bool* handled) {
    const Sdd1* s = cart->sdd1;
    if (bank < 0xC0 && ((bank & 0x40) != 0 || offset < 0x8000)) return nullptr;  // the plain LoROM rules
    *handled = true;
    if (bank >= 0xC0 && mmc_map_on()) {
        const int32_t at = sdd1_mmc_offset(s, uint32_t(bank) << 16 | offset);
        return at >= 0 ? cart->rom + at : nullptr;
    }
    const uint8_t* page = s->pages[uint32_t(bank) << 1 | offset >> 15];
    return page != nullptr ? const_cast<uint8_t*>(page) + (offset & 0x7FFF) : nullptr;
}

void op_dma_register_write(Cartridge* cart, uint16_t address, uint8_t value) {
    sdd1_mirror_dma_register(cart->sdd1, address, value);
}

void op_serialize(Cartridge* cart, StateStream* stream) {
    sdd1_serialize(cart->sdd1, stream);
    if (state_stream_applies(stream) && !stream->failed && cart->console != nullptr)
        sdd1_refill_mirrors(cart->sdd1, cart->console->dma);
}

const CartCoprocessorOps kOps = {
    op_create,           op_destroy, op_reset,     nullptr, op_read, op_write, op_read_rom, op_rom_pointer,
    op_dma_register_write, op_serialize, nullptr,  nullptr,
};

void hook_arm(void*, int channel, uint32_t source, uint16_t size) {
    if (g_active != nullptr) sdd1_arm_channel(g_active, channel, source, size);
}
bool hook_armed(void*, int channel) { return g_active != nullptr && sdd1_channel_armed(g_active, channel); }
uint8_t hook_decompress(void*, int channel) {
    return g_active != nullptr ? sdd1_decompress_channel(g_active, channel) : 0;
}
uint8_t hook_register(void*, uint16_t address) {
    return g_active != nullptr ? sdd1_read_register(g_active, address) : 0;
}

}  // namespace

Sdd1* sdd1_create(const uint8_t* rom, uint32_t rom_size) {
    Sdd1* s = static_cast<Sdd1*>(std::calloc(1, sizeof(Sdd1)));
    if (s == nullptr) return nullptr;
    s->rom = rom;
    s->rom_size = rom != nullptr ? rom_size : 0;
    sdd1_reset(s);
    return s;
}

void sdd1_destroy(Sdd1* s) {
    if (s == nullptr) return;
    for (int n = 0; n < 8; n++) {
        std::free(s->channels[n].buffer);
        std::free(s->mirrors[n].window_buffer);
    }
    std::free(s);
}

void sdd1_reset(Sdd1* s) {
    if (s == nullptr) return;
    s->dma_enable = 0;
    s->decompression_enable = 0;
    for (int i = 0; i < 4; i++) s->bank[i] = uint8_t(i);
    for (int n = 0; n < 8; n++) {
        free_channel(s->channels[n]);
        close_window(s->mirrors[n]);
        s->mirrors[n] = Sdd1Mirror{};
    }
    rebuild_pages(s);
}

bool sdd1_mmc_trace_on() { return mmc_map_on(); }

uint8_t sdd1_read_register(const Sdd1* s, uint16_t address) {
    if (s == nullptr) return 0;
    switch (address) {
    case 0x4800: return s->dma_enable;
    case 0x4801: return s->decompression_enable;
    case 0x4804:
    case 0x4805:
    case 0x4806:
    case 0x4807: return s->bank[address - 0x4804];
    default: return 0;
    }
}

void sdd1_write_register(Sdd1* s, uint16_t address, uint8_t value) {
    if (s == nullptr || (address & 0x8) != 0) return;
    switch (address & 0xF) {
    case 0x0:
    case 0x1:
        if (take(kWrite))
            std::fprintf(stderr, "[SDD1_WRITE] $480%d=$%02X (raw=$%04X)\n", address & 1, value, unsigned(address));
        if ((address & 0xF) == 0) {
            s->dma_enable = value;
            break;
        }
        s->decompression_enable = value;
        for (int n = 0; n < 8; n++) {
            const bool on = ((s->dma_enable & value) >> n) & 1;
            if (on)
                s->mirrors[n].window_active = 1;
            else if (s->mirrors[n].window_active)
                close_window(s->mirrors[n]);
        }
        break;
    case 0x4:
    case 0x5:
    case 0x6:
    case 0x7:
        s->bank[(address & 0xF) - 4] = value & 0x8F;
        rebuild_pages(s);
        break;
    default: break;
    }
}

void sdd1_mirror_dma_register(Sdd1* s, uint16_t address, uint8_t value) {
    if (s == nullptr || address < 0x4300 || address > 0x437F) return;
    Sdd1Mirror& m = s->mirrors[(address >> 4) & 7];
    const int reg = address & 0xF;
    if (reg >= 2 && reg <= 6 && take(kChannelWrite))
        std::fprintf(stderr, "[SDD1_CH_WRITE] ch%d $%04X=$%02X\n", (address >> 4) & 7, unsigned(address), value);
    switch (reg) {
    case 2: m.a_address = (m.a_address & 0xFFFF00) | value; break;
    case 3: m.a_address = (m.a_address & 0xFF00FF) | uint32_t(value) << 8; break;
    case 4: m.a_address = (m.a_address & 0x00FFFF) | uint32_t(value) << 16; break;
    case 5: m.byte_count = uint16_t((m.byte_count & 0xFF00) | value); break;
    case 6: m.byte_count = uint16_t((m.byte_count & 0x00FF) | value << 8); break;
    default: break;
    }
}

void sdd1_arm_channel(Sdd1* s, int n, uint32_t source, uint16_t count) {
    if (s == nullptr || n < 0 || n > 7) return;
    if (!(((s->dma_enable & s->decompression_enable) >> n) & 1) || s->rom == nullptr) return;
    Sdd1Channel& c = s->channels[n];
    std::free(c.buffer);
    c.buffer = nullptr;
    c.buffer_position = 0;
    c.armed = 1;
    c.decompressed = 0;
    c.buffer_length = 0;
    c.source = c.current_source = source & 0xFFFFFF;
    c.remaining = count != 0 ? count : 65536;
}

bool sdd1_channel_armed(const Sdd1* s, int n) {
    return s != nullptr && n >= 0 && n < 8 && s->channels[n].armed && s->channels[n].remaining != 0;
}

uint8_t sdd1_decompress_channel(Sdd1* s, int n) {
    if (!sdd1_channel_armed(s, n)) return 0;
    Sdd1Channel& c = s->channels[n];
    if (!c.decompressed) {
        const uint32_t length = c.remaining < 65536 ? c.remaining : 65536;
        uint8_t* buffer = static_cast<uint8_t*>(std::calloc(length, 1));
        if (buffer == nullptr) {
            std::fprintf(stderr, "[sdd1] out of memory for a %u-byte transfer on channel %d\n", length, n);
            disarm(s, n);
            return 0;
        }
        c.current_source = sdd1_decode(s, c.source, buffer, length);
        c.buffer = buffer;
        c.buffer_length = length;
        c.buffer_position = 0;
        c.decompressed = 1;
        if (take(kDecomp)) {
            std::fprintf(stderr, "[SDD1_DECOMP] ch%d src=%06X size=%u decomp=%u first16: ", n, c.source, c.remaining,
                         length);
            print_first16(buffer, length);
        }
    }
    uint8_t value = 0;
    if (c.buffer_position < c.buffer_length) value = c.buffer[c.buffer_position++];
    if (--c.remaining == 0) disarm(s, n);
    return value;
}

bool sdd1_read_window(Sdd1* s, uint32_t address, uint8_t* out) {
    if (s == nullptr || out == nullptr) return false;
    address &= 0xFFFFFF;
    const uint8_t enabled = s->dma_enable & s->decompression_enable;
    if (take(kCpuRead))
        std::fprintf(stderr, "[SDD1_CPU_READ] addr=%06X en=$%02X r4800=$%02X r4801=$%02X\n", address, enabled,
                     s->dma_enable, s->decompression_enable);
    for (int n = 0; n < 8; n++) {
        if (!((enabled >> n) & 1)) continue;
        Sdd1Mirror& m = s->mirrors[n];
        if (address != m.a_address) continue;
        if (m.window_buffer == nullptr) {
            const uint32_t length = m.byte_count != 0 ? m.byte_count : 65536;
            uint8_t* buffer = static_cast<uint8_t*>(std::calloc(length, 1));
            if (buffer == nullptr) return false;
            sdd1_decode(s, address, buffer, length);
            m.window_buffer = buffer;
            m.window_length = length;
            m.window_position = 0;
            m.window_active = 1;
            if (take(kCpuDecomp)) {
                std::fprintf(stderr, "[SDD1_CPU_DECOMP] ch%d addr=%06X size=%u first16: ", n, address, length);
                print_first16(buffer, length);
            }
        }
        *out = m.window_position < m.window_length ? m.window_buffer[m.window_position++] : 0;
        if (m.window_position >= m.window_length) {
            close_window(m);
            s->decompression_enable &= uint8_t(~(1u << n));
        }
        return true;
    }
    return false;
}

int32_t sdd1_mmc_offset(const Sdd1* s, uint32_t address) {
    if (s == nullptr) return -1;
    const uint8_t bank = uint8_t(address >> 16);
    if (bank < 0xC0) return -1;
    const uint32_t offset = uint32_t(s->bank[(bank >> 4) & 3] & 0x0F) << 20 | (address & 0xFFFFF);
    if (mmc_map_on()) {
        const uint32_t page = address & 0xFFF000;
        if (page == 0xC20000 || page == 0xC2D000 || page == 0xCA6000)
            std::fprintf(stderr, "[MMC_MAP] addr24=%06X off=%06X p4=%02X p5=%02X p6=%02X p7=%02X\n", address & 0xFFFFFF,
                         offset, s->bank[0], s->bank[1], s->bank[2], s->bank[3]);
    }
    return offset < s->rom_size ? int32_t(offset) : -1;
}

int32_t sdd1_lorom_offset(const Sdd1* s, uint8_t bank, uint16_t offset) {
    if (s == nullptr || (bank & 0x40) != 0 || offset < 0x8000) return -1;
    uint32_t b = bank & 0x7F;
    if (b >= 0x20 && b <= 0x3F && (s->bank[bank >= 0x80 ? 3 : 1] & 0x80)) b = bank & 0x1F;
    const uint32_t at = b << 15 | (offset & 0x7FFF);
    return at < s->rom_size ? int32_t(at) : -1;
}

uint8_t sdd1_read_rom(const Sdd1* s, uint32_t address) {
    if (s == nullptr || s->rom == nullptr) return 0;
    const uint8_t bank = uint8_t(address >> 16);
    int32_t at = bank >= 0xC0 ? sdd1_mmc_offset(s, address) : sdd1_lorom_offset(s, bank, uint16_t(address));
    const uint8_t value = at >= 0 ? s->rom[at] : 0;
    if (bank >= 0xC0 && take(kMmcRead))
        std::fprintf(stderr,
                     "[SDD1_MMC_READ] addr24=%06X -> linear_off=%06X rom_size=%u byte=%02X (r4804=%02X r4805=%02X "
                     "r4806=%02X r4807=%02X)\n",
                     address & 0xFFFFFF, unsigned(uint32_t(s->bank[(bank >> 4) & 3] & 0x0F) << 20 | (address & 0xFFFFF)),
                     s->rom_size, at >= 0 ? value : 0xFF, s->bank[0], s->bank[1], s->bank[2], s->bank[3]);
    return value;
}

uint32_t sdd1_decode(const Sdd1* s, uint32_t source, uint8_t* out, uint32_t length) {
    Decoder d{};
    d.sdd1 = s;
    d.init(source);
    for (uint32_t i = 0; i < length; i++) out[i] = d.byte();
    return d.source;
}

void sdd1_serialize(Sdd1* s, StateStream* stream) {
    if (s == nullptr || stream == nullptr) return;
    uint8_t block[kSdd1StateSize] = {};
    const bool loading = state_stream_loading(stream);
    auto put32 = [](uint8_t* p, uint32_t v) {
        for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
    };
    auto get32 = [](const uint8_t* p) {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++) v |= uint32_t(p[i]) << (8 * i);
        return v;
    };
    if (!loading) {
        block[0] = s->dma_enable;
        block[1] = s->decompression_enable;
        for (int i = 0; i < 4; i++) block[2 + i] = s->bank[i];
        for (int n = 0; n < 8; n++) {
            uint8_t* p = block + 6 + 14 * n;
            const Sdd1Channel& c = s->channels[n];
            p[0] = c.armed;
            put32(p + 1, c.source);
            put32(p + 5, c.current_source);
            put32(p + 9, c.remaining);
            p[13] = c.decompressed;
        }
    }
    stream->transfer(stream, block, sizeof block);
    if (!loading || !state_stream_applies(stream) || stream->failed) return;
    s->dma_enable = block[0];
    s->decompression_enable = block[1];
    for (int i = 0; i < 4; i++) s->bank[i] = block[2 + i] & 0x8F;
    rebuild_pages(s);
    int stale = -1;
    for (int n = 0; n < 8; n++) {
        const uint8_t* p = block + 6 + 14 * n;
        free_channel(s->channels[n]);
        close_window(s->mirrors[n]);
        Sdd1Channel& c = s->channels[n];
        c.source = get32(p + 1) & 0xFFFFFF;
        c.current_source = get32(p + 5) & 0xFFFFFF;
        const uint32_t remaining = get32(p + 9);
        c.remaining = remaining > 65536 ? 65536 : remaining;
        c.decompressed = p[13] != 0;
        // A transfer ends inside the $420B write that starts it, so a state
        // never holds one in flight; a channel that says so has no buffer
        // to continue from and is disarmed.
        if (p[0] != 0) {
            if (stale < 0) stale = n;
            disarm(s, n);
        }
    }
    if (stale >= 0) std::fprintf(stderr, "[sdd1] state holds channel %d mid-transfer; disarmed\n", stale);
}

void sdd1_refill_mirrors(Sdd1* s, const DmaUnit* dma) {
    if (s == nullptr || dma == nullptr) return;
    for (int n = 0; n < 8; n++) {
        const DmaChannel& ch = dma->channels[n];
        Sdd1Mirror& m = s->mirrors[n];
        close_window(m);
        m.a_address = uint32_t(ch.a_bank) << 16 | ch.a_address;
        m.byte_count = ch.size;
    }
}

void sdd1_register() {
    cart_set_coprocessor_ops(kCartSdd1, &kOps);
    const DmaSdd1Hooks hooks = {hook_arm, hook_armed, hook_decompress, hook_register, nullptr};
    dma_set_sdd1_hooks(&hooks);
}
