#include "console/ppu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/ppu_journal.h"
#include "console/world_tiles.h"

namespace {

Ppu* g_console_ppu = nullptr;
PpuConsoleLink g_link = {};

uint16_t link_dot() { return g_link.beam_dot ? g_link.beam_dot(g_link.context) : 0; }

bool link_cart_pal() { return g_link.cart_is_pal ? g_link.cart_is_pal(g_link.context) : false; }

void restart_tracking(Ppu* ppu) {
    PpuSpriteTracking& t = ppu->sprite_tracking;
    std::memset(&t, 0, sizeof(t));
    t.restart = 1;
    t.last_line = -1;
}

void vram_prefetch(Ppu* ppu) {
    ppu->vram_read_buffer = ppu->mem.vram[ppu_vram_remap(ppu->vram_address, ppu->vram_remap) & 0x7FFF];
}

void vram_write(Ppu* ppu, bool high, uint8_t value) {
    uint16_t w = ppu_vram_remap(ppu->vram_address, ppu->vram_remap) & 0x7FFF;
    uint16_t word = ppu->mem.vram[w];
    word = high ? uint16_t((word & 0x00FF) | (value << 8)) : uint16_t((word & 0xFF00) | value);
    ppu->mem.vram[w] = word;
    ws_world_record_vram_write(w, word);
    if ((ppu->vram_increment_high != 0) == high) ppu->vram_address = uint16_t(ppu->vram_address + ppu->vram_step);
}

// Shared by writes and reads: step past the odd byte, moving between the
// low and high tables when the 8-bit address wraps.
void oam_advance(Ppu* ppu) {
    if (ppu->oam_second) {
        ppu->oam_address = uint8_t(ppu->oam_address + 1);
        if (ppu->oam_high) {
            if ((ppu->oam_address & 15) == 0) {
                ppu->oam_address = 0;
                ppu->oam_high = 0;
            }
        } else if (ppu->oam_address == 0) {
            ppu->oam_high = 1;
        }
    }
    ppu->oam_second ^= 1;
}

void oam_write(Ppu* ppu, uint8_t value) {
    if (ppu->oam_high) {
        ppu->mem.oam_high[(ppu->oam_address & 15) * 2 + ppu->oam_second] = value;
    } else if (!ppu->oam_second) {
        ppu->oam_buffer = value;
    } else {
        ppu->mem.oam[ppu->oam_address] = uint16_t((value << 8) | ppu->oam_buffer);
    }
    oam_advance(ppu);
}

uint8_t oam_read(Ppu* ppu) {
    uint8_t result;
    if (ppu->oam_high) {
        result = ppu->mem.oam_high[(ppu->oam_address & 15) * 2 + ppu->oam_second];
    } else {
        uint16_t word = ppu->mem.oam[ppu->oam_address];
        result = ppu->oam_second ? uint8_t(word >> 8) : uint8_t(word);
    }
    oam_advance(ppu);
    return result;
}

void write_bg_hofs(Ppu* ppu, int layer, uint8_t value) {
    ppu->regs.bg_hofs[layer] =
        uint16_t(((value << 8) | (ppu->scroll_latch_1 & 0xF8) | (ppu->scroll_latch_2 & 7)) & 0x3FF);
    ppu->scroll_latch_1 = value;
    ppu->scroll_latch_2 = value;
}

void write_bg_vofs(Ppu* ppu, int layer, uint8_t value) {
    ppu->regs.bg_vofs[layer] = uint16_t(((value << 8) | ppu->scroll_latch_1) & 0x3FF);
    ppu->scroll_latch_1 = value;
}

uint16_t mode7_word(Ppu* ppu, uint8_t value) {
    uint16_t word = uint16_t((value << 8) | ppu->mode7_latch);
    ppu->mode7_latch = value;
    return word;
}

}  // namespace

uint16_t ppu_vram_remap(uint16_t address, uint8_t remap) {
    switch (remap & 3) {
    case 1: return uint16_t((address & 0xFF00) | ((address & 0x1F) << 3) | ((address >> 5) & 7));
    case 2: return uint16_t((address & 0xFE00) | ((address & 0x3F) << 3) | ((address >> 6) & 7));
    case 3: return uint16_t((address & 0xFC00) | ((address & 0x7F) << 3) | ((address >> 7) & 7));
    default: return address;
    }
}

Ppu* ppu_create() {
    Ppu* ppu = static_cast<Ppu*>(std::calloc(1, sizeof(Ppu)));
    if (!ppu) {
        std::fprintf(stderr, "[ppu] out of memory (%zu bytes)\n", sizeof(Ppu));
        return nullptr;
    }
    ppu->vram_step = 1;
    restart_tracking(ppu);
    return ppu;
}

void ppu_destroy(Ppu* ppu) {
    if (!ppu) return;
    if (g_console_ppu == ppu) ppu_set_console_link(nullptr, nullptr);
    std::free(ppu);
}

void ppu_reset(Ppu* ppu) {
    if (!ppu) return;
    uint8_t pal = ppu->pal ? 1 : 0;
    uint32_t pitch = ppu->output_pitch;
    uint8_t* buffer = ppu->output_buffer;
    uint32_t flags = ppu->render_flags;
    std::memset(ppu, 0, sizeof(Ppu));
    ppu->pal = pal;
    ppu->output_pitch = pitch;
    ppu->output_buffer = buffer;
    ppu->render_flags = flags;
    ppu->vram_step = 1;
    restart_tracking(ppu);
}

void ppu_set_pal(Ppu* ppu, bool pal) {
    if (ppu) ppu->pal = pal ? 1 : 0;
}

void ppu_set_console_link(Ppu* ppu, const PpuConsoleLink* link) {
    g_console_ppu = ppu;
    g_link = (ppu && link) ? *link : PpuConsoleLink{};
}

Ppu* ppu_console_ppu() { return g_console_ppu; }

uint16_t ppu_console_line() { return g_link.beam_line ? g_link.beam_line(g_link.context) : 0; }

void ppu_latch_counters(Ppu* ppu) {
    if (!ppu) return;
    ppu->h_latch = uint16_t(link_dot() / 4);
    ppu->v_latch = ppu_console_line();
    ppu->h_latch_second = 0;
    ppu->v_latch_second = 0;
    ppu->counters_latched = 1;
}

namespace {

// One register write's effect; inlined into each of the entry points below.
[[gnu::always_inline]] inline void apply_register(Ppu* ppu, uint8_t address, uint8_t value) {
    PpuRegisters& r = ppu->regs;
    switch (address) {
    case 0x00: r.inidisp = value; break;
    case 0x01: r.obsel = value; break;
    case 0x02:
        r.oamaddl = value;
        ppu->oam_address = value;
        ppu->oam_high = r.oamaddh & 1;
        ppu->oam_second = 0;
        break;
    case 0x03:
        r.oamaddh = value;
        ppu->oam_high = value & 1;
        ppu->oam_address = r.oamaddl;
        ppu->oam_second = 0;
        break;
    case 0x04: oam_write(ppu, value); break;
    case 0x05: r.bgmode = value; break;
    case 0x06:
        r.mosaic = value;
        ppu->mosaic_start_line = 0;
        break;
    case 0x07: case 0x08: case 0x09: case 0x0A: r.bgsc[address - 0x07] = value; break;
    case 0x0B: r.bg_nba = uint16_t((r.bg_nba & 0xFF00) | value); break;
    case 0x0C: r.bg_nba = uint16_t((r.bg_nba & 0x00FF) | (value << 8)); break;
    case 0x0D:
        r.m7_hofs = uint16_t(((value << 8) | ppu->mode7_latch) & 0x1FFF);
        ppu->mode7_latch = value;
        write_bg_hofs(ppu, 0, value);
        break;
    case 0x0E:
        r.m7_vofs = uint16_t(((value << 8) | ppu->mode7_latch) & 0x1FFF);
        ppu->mode7_latch = value;
        write_bg_vofs(ppu, 0, value);
        break;
    case 0x0F: write_bg_hofs(ppu, 1, value); break;
    case 0x10: write_bg_vofs(ppu, 1, value); break;
    case 0x11: write_bg_hofs(ppu, 2, value); break;
    case 0x12: write_bg_vofs(ppu, 2, value); break;
    case 0x13: write_bg_hofs(ppu, 3, value); break;
    case 0x14: write_bg_vofs(ppu, 3, value); break;
    case 0x15: {
        static const uint8_t kSteps[4] = {1, 32, 128, 128};
        ppu->vram_step = kSteps[value & 3];
        ppu->vram_remap = (value >> 2) & 3;
        ppu->vram_increment_high = (value >> 7) & 1;
        break;
    }
    case 0x16:
        ppu->vram_address = uint16_t((ppu->vram_address & 0xFF00) | value);
        vram_prefetch(ppu);
        break;
    case 0x17:
        ppu->vram_address = uint16_t((ppu->vram_address & 0x00FF) | (value << 8));
        vram_prefetch(ppu);
        break;
    case 0x18: vram_write(ppu, false, value); break;
    case 0x19: vram_write(ppu, true, value); break;
    case 0x1A: r.m7sel = value; break;
    case 0x1B: case 0x1C: case 0x1D: case 0x1E:
        r.m7_matrix[address - 0x1B] = int16_t(mode7_word(ppu, value));
        break;
    case 0x1F: case 0x20:
        r.m7_center[address - 0x1F] = int16_t(mode7_word(ppu, value) & 0x1FFF);
        break;
    case 0x21:
        ppu->cgram_address = value;
        ppu->cgram_second = 0;
        break;
    case 0x22:
        if (!ppu->cgram_second) {
            ppu->cgram_buffer = value;
        } else {
            ppu->mem.cgram[ppu->cgram_address] = uint16_t((value << 8) | ppu->cgram_buffer);
            ppu->cgram_address = uint8_t(ppu->cgram_address + 1);
        }
        ppu->cgram_second ^= 1;
        break;
    case 0x23: case 0x24: case 0x25: {
        int shift = (address - 0x23) * 8;
        r.window_select = (r.window_select & ~(0xFFu << shift)) | (uint32_t(value) << shift);
        break;
    }
    case 0x26: case 0x27: case 0x28: case 0x29: r.window_pos[address - 0x26] = value; break;
    case 0x2A: r.window_logic = uint16_t((r.window_logic & 0xFF00) | value); break;
    case 0x2B: r.window_logic = uint16_t((r.window_logic & 0x00FF) | (value << 8)); break;
    case 0x2C: r.tm = value; break;
    case 0x2D: r.ts = value; break;
    case 0x2E: r.tmw = value; break;
    case 0x2F: r.tsw = value; break;
    case 0x30: r.cgwsel = value; break;
    case 0x31: r.cgadsub = value; break;
    case 0x32: {
        uint16_t c = r.fixed_colour;
        uint16_t v = value & 0x1F;
        if (value & 0x20) c = uint16_t((c & ~0x001F) | v);
        if (value & 0x40) c = uint16_t((c & ~0x03E0) | (v << 5));
        if (value & 0x80) c = uint16_t((c & ~0x7C00) | (v << 10));
        r.fixed_colour = c;
        break;
    }
    case 0x33: r.setini = value; break;
    default: break;
    }
}

}  // namespace

void ppu_write_register(Ppu* ppu, uint8_t address, uint8_t value) {
    if (!ppu) return;
    ppu_journal_note_write(address, value, ppu == g_console_ppu);
    apply_register(ppu, address, value);
}

void ppu_write_registers(Ppu* ppu, const uint8_t* addresses, const uint8_t* values, int count) {
    if (!ppu || count <= 0) return;
    ppu_journal_note_writes(addresses, values, count, ppu == g_console_ppu);
    for (int i = 0; i < count; ++i) apply_register(ppu, addresses[i], values[i]);
}

void ppu_apply_register(Ppu* ppu, uint8_t address, uint8_t value) { apply_register(ppu, address, value); }

void ppu_apply_registers(Ppu* ppu, const uint8_t* addresses, const uint8_t* values, int count) {
    for (int i = 0; i < count; ++i) apply_register(ppu, addresses[i], values[i]);
}

uint8_t ppu_read_register(Ppu* ppu, uint8_t address) {
    if (!ppu) return 0;
    switch (address) {
    case 0x34: case 0x35: case 0x36: {
        int32_t product = int32_t(ppu->regs.m7_matrix[0]) * int8_t(uint16_t(ppu->regs.m7_matrix[1]) >> 8);
        return uint8_t(uint32_t(product) >> ((address - 0x34) * 8));
    }
    case 0x37:
        ppu_latch_counters(ppu);
        return 0;
    case 0x38: return oam_read(ppu);
    case 0x39: {
        uint8_t result = uint8_t(ppu->vram_read_buffer);
        if (!ppu->vram_increment_high) {
            vram_prefetch(ppu);
            ppu->vram_address = uint16_t(ppu->vram_address + ppu->vram_step);
        }
        return result;
    }
    case 0x3A: {
        uint8_t result = uint8_t(ppu->vram_read_buffer >> 8);
        if (ppu->vram_increment_high) {
            vram_prefetch(ppu);
            ppu->vram_address = uint16_t(ppu->vram_address + ppu->vram_step);
        }
        return result;
    }
    case 0x3B: {
        uint16_t word = ppu->mem.cgram[ppu->cgram_address];
        uint8_t result;
        if (!ppu->cgram_second) {
            result = uint8_t(word);
        } else {
            result = uint8_t((word >> 8) & 0x7F);
            ppu->cgram_address = uint8_t(ppu->cgram_address + 1);
        }
        ppu->cgram_second ^= 1;
        return result;
    }
    case 0x3C: {
        uint8_t result = ppu->h_latch_second ? uint8_t((ppu->h_latch >> 8) & 1) : uint8_t(ppu->h_latch);
        ppu->h_latch_second ^= 1;
        return result;
    }
    case 0x3D: {
        uint8_t result = ppu->v_latch_second ? uint8_t((ppu->v_latch >> 8) & 1) : uint8_t(ppu->v_latch);
        ppu->v_latch_second ^= 1;
        return result;
    }
    case 0x3E: return uint8_t((ppu->time_over << 7) | (ppu->range_over << 6) | 1);
    case 0x3F: {
        uint8_t result = 3;
        if (ppu->pal || link_cart_pal()) result |= 0x10;
        result |= uint8_t((ppu->odd_field << 7) | (ppu->counters_latched << 6));
        ppu->h_latch_second = 0;
        ppu->v_latch_second = 0;
        ppu->counters_latched = 0;
        return result;
    }
    default: return 0;
    }
}

void ppu_handle_vblank(Ppu* ppu) {
    if (!ppu) return;
    if (!(ppu->regs.inidisp & 0x80)) {
        ppu->oam_address = ppu->regs.oamaddl;
        ppu->oam_high = ppu->regs.oamaddh & 1;
        ppu->oam_second = 0;
    }
    ppu->frame_interlace = ppu->regs.setini & 1;
}

void ppu_latch_frame_start(Ppu* ppu) {
    if (!ppu) return;
    ppu->frame_overscan = (ppu->regs.setini >> 2) & 1;
}

void ppu_serialize(Ppu* ppu, StateStream* stream) {
    if (!ppu || !stream || !stream->transfer) return;
    uint8_t head[8] = {'P', 'P', 'U', '0', 0, 0, 0, 0};
    uint32_t length = sizeof(PpuRegisters) + sizeof(PpuMemories);
    std::memcpy(head + 4, &length, 4);
    stream->transfer(stream, head, sizeof(head));
    stream->transfer(stream, &ppu->regs, sizeof(PpuRegisters));
    stream->transfer(stream, &ppu->mem, sizeof(PpuMemories));
    if (state_stream_loading(stream) && !stream->failed) ppu_mask_registers(&ppu->regs);
}

void ppu_mask_registers(PpuRegisters* r) {
    // The widths the register writes produce: a loaded image holds no bit a
    // write could not have set.
    for (int n = 0; n < 4; ++n) {
        r->bg_hofs[n] &= 0x3FF;
        r->bg_vofs[n] &= 0x3FF;
    }
    for (int16_t& c : r->m7_center) c = int16_t(uint16_t(c) & 0x1FFF);
    r->m7_hofs &= 0x1FFF;
    r->m7_vofs &= 0x1FFF;
    r->fixed_colour &= 0x7FFF;
    r->window_select &= 0xFFFFFF;
}

void ppu_get_trailer_state(const Ppu* ppu, PpuTrailerState* out) {
    if (!ppu || !out) return;
    // Every byte is written (bytes 262-263 are zero padding): a save image
    // must not carry whatever memory the caller's buffer held.
    uint8_t* b = out->bytes;
    std::memset(b, 0, sizeof out->bytes);
    const PpuSpriteTracking& t = ppu->sprite_tracking;
    b[0] = ppu->oam_address;
    b[1] = ppu->oam_high ? 1 : 0;
    b[2] = ppu->oam_second ? 1 : 0;
    b[3] = ppu->oam_buffer;
    std::memcpy(b + 4, &t.last_line, 2);
    std::memcpy(b + 6, t.last_x, 256);
    std::memcpy(b + 264, t.identity, 512);
    std::memcpy(b + 776, t.seen, 16);
    std::memcpy(b + 792, t.motion, 128);
}

void ppu_set_trailer_state(Ppu* ppu, const PpuTrailerState* in) {
    if (!ppu || !in) return;
    const uint8_t* b = in->bytes;
    PpuSpriteTracking& t = ppu->sprite_tracking;
    ppu->oam_address = b[0];
    ppu->oam_high = b[1] ? 1 : 0;
    ppu->oam_second = b[2] ? 1 : 0;
    ppu->oam_buffer = b[3];
    std::memcpy(&t.last_line, b + 4, 2);
    std::memcpy(t.last_x, b + 6, 256);
    std::memcpy(t.identity, b + 264, 512);
    std::memcpy(t.seen, b + 776, 16);
    std::memcpy(t.motion, b + 792, 128);
}

void ppu_clear_sprite_tracking(Ppu* ppu) {
    if (ppu) restart_tracking(ppu);
}
