#include "console/snes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/cart.h"
#include "console/cpu65816.h"
#include "console/dma.h"
#include "console/input.h"
#include "console/ppu.h"
#include "console/ppu_journal.h"
#include "console/state_stream.h"
#include "sound/apu.h"

namespace {

constexpr uint16_t kDotHdma = 1024;
constexpr uint16_t kLastVisibleLine = 224;
constexpr uint16_t kAutoJoypadLine = 225;
constexpr uint16_t kAutoJoypadClocks = 4224;
constexpr uint32_t kBeamAdvanceClocks = 64;

uint32_t g_state_version = kSnesStateVersion;
SnesWriteHook g_write_hook = nullptr;
SnesDmaHook g_dma_hook = nullptr;
bool g_irq_checks = true;
SnesHostHooks g_hooks = {};
uint8_t g_last_hdmaen = 0;

int g_reg_trace = -1;  // -1: not read yet
int g_trace_4200_count = 0;
int g_trace_dma_count = 0;

bool reg_trace_on() {
    if (g_reg_trace < 0) {
        const char* env = std::getenv("SKARROW_REG_TRACE");
        g_reg_trace = (env != nullptr && env[0] != '0') ? 1 : 0;
    }
    return g_reg_trace == 1;
}

inline void log_write(uint32_t index, uint8_t value, const char* label) {
    if (g_write_hook != nullptr) g_write_hook(index, value, label);
}

// Whether the timer IRQ has a point on line v, and its dot.
bool irq_point_on_line(const SnesTiming& t, uint16_t v, uint32_t* dot) {
    if (t.hirq_enable) {
        if (t.virq_enable && v != t.vtime) return false;
        *dot = uint32_t(t.htime) * 4;
    } else if (t.virq_enable) {
        if (v != t.vtime) return false;
        *dot = 0;
    } else {
        return false;
    }
    return *dot < kSnesClocksPerLine;
}

void note_point_behind(SnesTiming& t, uint32_t dot) {
    uint32_t point = dot | uint32_t(t.v) << 16;
    if (t.irq_fired_this_frame || (t.points_behind != 0 && t.last_point_behind == point)) return;
    t.points_behind++;
    t.last_point_behind = point;
    t.last_point_line = t.v;
    t.last_point_distance = uint16_t(t.h - dot);
}

void raise_timer_irq(SnesTiming& t) {
    t.irqs_fired++;
    t.irq_flag = 1;
    t.irq_fired_this_frame = 1;
}

void start_auto_joypad(Console* c) {
    c->timing.auto_joypad_busy = kAutoJoypadClocks;
    input_auto_read(c);
}

void commit_journal() {
    ppu_journal_commit();
}

// The line stepper: runs up to n master clocks in pieces (line end, dot 1024
// on visible lines, an IRQ point) and returns the clocks actually run.
uint32_t step_lines(Console* c, uint32_t n) {
    SnesTiming& t = c->timing;
    uint32_t run = 0;
    while (run < n) {
        uint32_t h = t.h;
        uint32_t end = kSnesClocksPerLine;
        if (t.v <= kLastVisibleLine && h < kDotHdma) end = kDotHdma;
        uint32_t len = end - h;
        if (len > n - run) len = n - run;

        if (h == 0 && t.v == kAutoJoypadLine && t.auto_joypad_enable) start_auto_joypad(c);

        uint32_t dot = 0;
        if (g_irq_checks && irq_point_on_line(t, t.v, &dot)) {
            if (dot < h) {
                note_point_behind(t, dot);
            } else if (dot < h + len) {
                uint32_t ran = dot - h + 1;
                t.auto_joypad_busy = t.auto_joypad_busy > ran ? uint16_t(t.auto_joypad_busy - ran) : 0;
                raise_timer_irq(t);
                t.h = uint16_t(dot + 1);
                t.in_vblank = t.v > kLastVisibleLine;
                return run + ran;
            }
        }
        t.auto_joypad_busy = t.auto_joypad_busy > len ? uint16_t(t.auto_joypad_busy - len) : 0;

        t.h = uint16_t(h + len);
        run += len;
        if (t.h == kDotHdma && t.v <= kLastVisibleLine && !t.hdma_disabled) {
            if (c->dma != nullptr) dma_run_hdma_line(c->dma);
        }
        if (t.h >= kSnesClocksPerLine) {
            if (t.v == kLastVisibleLine) {
                c->vblank_flag = 1;
                commit_journal();
            }
            t.v++;
            if (t.v >= kSnesLinesPerFrame) {
                t.v = 0;
                c->vblank_flag = 0;
                if (!t.hdma_disabled) {
                    if (c->dma != nullptr) dma_init_hdma(c->dma);
                }
                if ((t.hirq_enable || t.virq_enable) && !t.irq_fired_this_frame) {
                    t.frames_irq_missed++;
                    t.missed_vtime = t.vtime;
                }
                t.irq_fired_this_frame = 0;
            }
            t.h = 0;
        }
    }
    t.in_vblank = t.v > kLastVisibleLine;
    return run;
}

// A translated routine polling $4212 never gives the console time of its
// own, so each read walks the beam 64 master clocks: line and frame ends,
// HDMA and the automatic joypad read happen and the master clock stays.
// An IRQ point inside the walk is raised and ends it, so the poll cannot skip
// over a timer IRQ.
void advance_beam_for_poll(Console* c) {
    SnesTiming& t = c->timing;
    uint32_t left = kBeamAdvanceClocks;
    while (left > 0) {
        uint32_t h = t.h;
        uint32_t end = kSnesClocksPerLine;
        if (t.v <= kLastVisibleLine && h < kDotHdma) end = kDotHdma;
        uint32_t len = end - h;
        if (len > left) len = left;
        if (h == 0 && t.v == kAutoJoypadLine && t.auto_joypad_enable) start_auto_joypad(c);
        uint32_t dot = 0;
        if (g_irq_checks && !t.irq_flag && irq_point_on_line(t, t.v, &dot) && dot >= h && dot < h + len) {
            uint32_t ran = dot - h + 1;
            t.auto_joypad_busy = t.auto_joypad_busy > ran ? uint16_t(t.auto_joypad_busy - ran) : 0;
            raise_timer_irq(t);
            t.h = uint16_t(dot + 1);
            break;
        }
        t.auto_joypad_busy = t.auto_joypad_busy > len ? uint16_t(t.auto_joypad_busy - len) : 0;
        t.h = uint16_t(h + len);
        left -= len;
        if (t.h == kDotHdma && t.v <= kLastVisibleLine && !t.hdma_disabled) {
            if (c->dma != nullptr) dma_run_hdma_line(c->dma);
        }
        if (t.h >= kSnesClocksPerLine) {
            if (t.v == kLastVisibleLine) {
                c->vblank_flag = 1;
                commit_journal();
            }
            t.v++;
            if (t.v >= kSnesLinesPerFrame) {
                t.v = 0;
                c->vblank_flag = 0;
                if (!t.hdma_disabled && c->dma != nullptr) dma_init_hdma(c->dma);
                t.irq_fired_this_frame = 0;
            }
            t.h = 0;
        }
    }
    t.in_vblank = t.v > kLastVisibleLine;
}

uint8_t read_apu_port(Console* c, uint8_t reg) {
    if (g_hooks.guest_lock) g_hooks.guest_lock();
    if (g_hooks.sync_apu_for_port) g_hooks.sync_apu_for_port();
    uint8_t value = 0;
    if (c->apu != nullptr) value = c->apu->out_ports[reg & 3];
    if (g_hooks.filter_apu_port_read) value = g_hooks.filter_apu_port_read(uint16_t(0x2100 | reg), value);
    if (g_hooks.note_apu_port_read) g_hooks.note_apu_port_read(reg & 3, value);
    if (g_hooks.guest_unlock) g_hooks.guest_unlock();
    return value;
}

void write_apu_port(Console* c, uint8_t reg, uint8_t value) {
    if (g_hooks.write_apu_port) {
        g_hooks.write_apu_port(uint16_t(0x2100 | reg), value);
        return;
    }
    if (c->apu != nullptr) {
        if (g_hooks.guest_lock) g_hooks.guest_lock();
        apu_write_port_now(c->apu, reg & 3, value);
        if (g_hooks.guest_unlock) g_hooks.guest_unlock();
    }
}

uint8_t dma_register(Console* c, uint16_t address) {
    if (c->dma != nullptr) return dma_read_register(c->dma, address);
    return 0;
}

// General-purpose DMA: the time is charged first, then the whole transfer
// runs inside the $420B write.
void start_gpdma(Console* c, uint8_t mask) {
    bool trace = reg_trace_on() && mask != 0 && g_trace_dma_count < 30;
    if (trace) g_trace_dma_count++;
    uint64_t cost = 12;
    for (int ch = 0; ch < 8; ch++) {
        if (!(mask & (1 << ch))) continue;
        uint16_t base = uint16_t(0x4300 | ch << 4);
        uint32_t size = dma_register(c, base | 5) | uint32_t(dma_register(c, base | 6)) << 8;
        if (trace) {
            std::fprintf(stderr, "[DMA_TRIG] ch%d bAdr=$%02X src=%02X:%04X size=$%04X\n", ch, dma_register(c, base | 1),
                         dma_register(c, base | 4), dma_register(c, base | 2) | dma_register(c, base | 3) << 8, size);
        }
        uint64_t count = size == 0 ? 65536 : size;
        cost += 8 + 8 * count;
    }
    if (g_dma_hook != nullptr) {
        g_dma_hook(c, cost);
    } else {
        while (cost > 0) {
            uint32_t piece = cost > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(cost);
            snes_step_cycles(c, piece);
            cost -= piece;
        }
    }
    if (c->dma != nullptr) {
        dma_write_enable(c->dma, mask, 0);
        // Eight channels of at most 65536 bytes each, every byte a step and
        // three idle ones (its pause of 6, 2 a step), every channel's end
        // four more; the bound only guards against a stepper that never
        // reports completion.
        constexpr uint32_t kMaxSteps = 8u * (65536u * 4u + 4u) + 64u;
        for (uint32_t guard = 0; guard < kMaxSteps; guard++) {
            if ((dma_step(c->dma) & 0xFF) == 0) break;
        }
    }
}

uint8_t wram_port_read(Console* c) {
    uint8_t value = c->wram[c->wram_port_address & kSnesWramMask];
    c->wram_port_address = (c->wram_port_address + 1) & kSnesWramMask;
    return value;
}

void wram_port_write(Console* c, uint8_t value) {
    uint32_t index = c->wram_port_address & kSnesWramMask;
    c->wram[index] = value;
    log_write(index, value, "wmdata");
    c->wram_port_address = (index + 1) & kSnesWramMask;
}

inline bool system_bank(uint8_t bank) { return (bank & 0x40) == 0; }

}  // namespace

Console* snes_create(uint8_t* wram) {
    if (wram == nullptr) return nullptr;
    Console* c = static_cast<Console*>(std::calloc(1, sizeof(Console)));
    if (c == nullptr) return nullptr;
    c->wram = wram;
    bool ok = true;
    c->cpu_shell = cpu_shell_create();
    ok = ok && c->cpu_shell != nullptr;
    if (ok) {
        c->apu = apu_create();
        ok = c->apu != nullptr;
    }
    if (ok) {
        c->dma = dma_create(c);
        ok = c->dma != nullptr;
    }
    if (ok) {
        c->ppu = ppu_create();
        ok = c->ppu != nullptr;
    }
    if (ok) {
        c->cart = cart_create(c);
        ok = c->cart != nullptr;
    }
    if (!ok) {
        std::fprintf(stderr, "[snes] out of memory creating the console\n");
        snes_destroy(c);
        return nullptr;
    }
    PpuConsoleLink link = {};
    link.context = c;
    link.beam_dot = [](void* context) { return static_cast<Console*>(context)->timing.h; };
    link.beam_line = [](void* context) { return static_cast<Console*>(context)->timing.v; };
    link.cart_is_pal = [](void* context) {
        Cartridge* cart = static_cast<Console*>(context)->cart;
        return cart != nullptr && cart->pal != 0;
    };
    ppu_set_console_link(c->ppu, &link);
    return c;
}

void snes_destroy(Console* c) {
    if (c == nullptr) return;
    cart_destroy(c->cart);
    ppu_destroy(c->ppu);  // unlinks itself when it is the linked PPU
    dma_destroy(c->dma);
    apu_destroy(c->apu);
    cpu_shell_destroy(c->cpu_shell);
    std::free(c);
}

void snes_reset(Console* c, bool hard) {
    if (c == nullptr) return;
    cart_reset(c->cart);
    if (c->cpu_shell != nullptr) cpu_shell_reset(c->cpu_shell);
    if (c->apu != nullptr) apu_reset(c->apu);
    if (c->dma != nullptr) dma_reset(c->dma);
    if (c->ppu != nullptr) ppu_reset(c->ppu);
    ppu_journal_reset();
    if (hard) std::memset(c->wram, 0, kSnesWramSize);
    SnesTiming& t = c->timing;
    t.htime = 0x1FF;
    t.vtime = 0x1FF;
    c->wram_port_address = 0;
    t.h = 0;
    t.v = 0;
    t.apu_budget = 0;
    t.hirq_enable = t.virq_enable = t.nmi_enable = 0;
    t.nmi_read_flag = 0;
    t.irq_flag = 0;
    c->vblank_flag = 0;
    t.in_vblank = 0;
    t.auto_joypad_enable = 0;
    t.auto_joypad_busy = 0;
    c->strobe = 0;
    c->serial_count1 = c->serial_count2 = 0;
    c->latched_pad1 = c->latched_pad2 = 0;
    input_reset();
    t.wrio_bit7 = 0;
    t.wrmpya = 0xFF;
    t.rdmpy = 0xFE01;
    t.wrdiv = 0xFFFF;
    t.rddiv = 0x0101;
}

uint8_t snes_read_bbus(Console* c, uint8_t reg) {
    if (reg < 0x40) {
        if (c->ppu != nullptr) return ppu_read_register(c->ppu, reg);
        return 0;
    }
    if (reg < 0x80) return read_apu_port(c, reg);
    if (reg == 0x80) return wram_port_read(c);
    return 0;
}

void snes_write_bbus(Console* c, uint8_t reg, uint8_t value) {
    if (reg < 0x40) {
        if (c->ppu != nullptr) ppu_write_register(c->ppu, reg, value);
        return;
    }
    if (reg < 0x80) {
        write_apu_port(c, reg, value);
        return;
    }
    switch (reg) {
    case 0x80: wram_port_write(c, value); break;
    case 0x81: c->wram_port_address = (c->wram_port_address & 0x1FF00) | value; break;
    case 0x82: c->wram_port_address = (c->wram_port_address & 0x100FF) | uint32_t(value) << 8; break;
    case 0x83: c->wram_port_address = (c->wram_port_address & 0x0FFFF) | uint32_t(value & 1) << 16; break;
    default: break;
    }
}

uint8_t snes_read(Console* c, uint32_t address) {
    uint8_t bank = uint8_t(address >> 16);
    uint16_t offset = uint16_t(address);
    if ((bank & 0xFE) == 0x7E) return c->wram[uint32_t(bank & 1) << 16 | offset];
    if (system_bank(bank)) {
        if (offset < 0x2000) return c->wram[offset];
        if (offset >= 0x2100 && offset < 0x2200) return snes_read_bbus(c, uint8_t(offset));
        if (offset == 0x4016 || offset == 0x4017 || (offset >= 0x4200 && offset < 0x4220))
            return snes_read_cpu_register(c, offset);
        if (offset >= 0x4300 && offset < 0x4380) return dma_register(c, offset);
        if (offset < 0x2008 && g_hooks.msu_read != nullptr) {
            uint8_t value = 0;
            if (g_hooks.msu_read(offset, &value)) return value;
        }
    }
    return cart_read(c->cart, bank, offset);
}

void snes_write(Console* c, uint32_t address, uint8_t value) {
    uint8_t bank = uint8_t(address >> 16);
    uint16_t offset = uint16_t(address);
    if ((bank & 0xFE) == 0x7E) {
        uint32_t index = uint32_t(bank & 1) << 16 | offset;
        c->wram[index] = value;
        log_write(index, value, "snes_write");
    } else if (system_bank(bank)) {
        if (offset < 0x2000) {
            c->wram[offset] = value;
            log_write(offset, value, "snes_write_mirror");
        } else if (offset >= 0x2100 && offset < 0x2200) {
            snes_write_bbus(c, uint8_t(offset), value);
        } else if (offset == 0x4016 || (offset >= 0x4200 && offset < 0x4220)) {
            snes_write_cpu_register(c, offset, value);
        } else if (offset >= 0x4300 && offset < 0x4380) {
            if (c->dma != nullptr) dma_write_register(c->dma, offset, value);
            cart_dma_register_write(c->cart, offset, value);
        } else if (offset < 0x2008 && g_hooks.msu_write != nullptr) {
            if (g_hooks.msu_write(offset, value)) return;
        }
    }
    cart_write(c->cart, bank, offset, value);
}

uint8_t snes_read_cpu_register(Console* c, uint16_t address) {
    SnesTiming& t = c->timing;
    switch (address) {
    case 0x4016:
    case 0x4017:
        return input_read_serial(c, address - 0x4016);
    case 0x4210: {
        uint8_t value = (c->vblank_flag || t.nmi_read_flag) ? 0x82 : 0x02;
        c->vblank_flag = 0;
        t.nmi_read_flag = 0;
        return value;
    }
    case 0x4211: {
        uint8_t value = uint8_t(t.irq_flag ? 0x80 : 0);
        t.irq_flag = 0;
        return value;
    }
    case 0x4212: {
        if (g_hooks.interpreter_active != nullptr && g_hooks.interpreter_active() == 0) advance_beam_for_poll(c);
        uint8_t value = 0;
        if (t.in_vblank || t.v >= 225) value |= 0x80;
        if (t.h >= kDotHdma) value |= 0x40;
        if (t.auto_joypad_busy > 0) value |= 0x01;
        return value;
    }
    case 0x4213:
        return input_read_rdio();
    case 0x4214: return uint8_t(t.rddiv);
    case 0x4215: return uint8_t(t.rddiv >> 8);
    case 0x4216: return uint8_t(t.rdmpy);
    case 0x4217: return uint8_t(t.rdmpy >> 8);
    default:
        if (address >= 0x4218 && address <= 0x421F) {
            return input_read_auto(c, address);
        }
        return 0;
    }
}

void snes_write_cpu_register(Console* c, uint16_t address, uint8_t value) {
    SnesTiming& t = c->timing;
    switch (address) {
    case 0x4016:
        input_write_strobe(c, value);
        break;
    case 0x4200:
        t.auto_joypad_enable = value & 1;
        if (!t.auto_joypad_enable) t.auto_joypad_busy = 0;
        t.hirq_enable = (value >> 4) & 1;
        t.virq_enable = (value >> 5) & 1;
        t.nmi_enable = (value >> 7) & 1;
        if (!t.hirq_enable && !t.virq_enable) t.irq_flag = 0;
        if (reg_trace_on() && g_trace_4200_count < 20) {
            g_trace_4200_count++;
            std::fprintf(stderr, "[CPU_W] $4200=$%02X (NMI=%d IRQ_h=%d IRQ_v=%d AJR=%d)\n", value, (value >> 7) & 1,
                         (value >> 4) & 1, (value >> 5) & 1, value & 1);
        }
        break;
    case 0x4201:
        if (t.wrio_bit7 && !(value & 0x80)) {
            // Pulling I/O bit 7 low latches the H/V counters like a $2137 read.
            if (c->ppu != nullptr) ppu_latch_counters(c->ppu);
        }
        t.wrio_bit7 = value >> 7;
        input_write_wrio(c, value);
        break;
    case 0x4202: t.wrmpya = value; break;
    case 0x4203: t.rdmpy = uint16_t(t.wrmpya * value); break;
    case 0x4204: t.wrdiv = uint16_t((t.wrdiv & 0xFF00) | value); break;
    case 0x4205: t.wrdiv = uint16_t((t.wrdiv & 0x00FF) | value << 8); break;
    case 0x4206:
        if (value != 0) {
            t.rddiv = uint16_t(t.wrdiv / value);
            t.rdmpy = uint16_t(t.wrdiv % value);
        } else {
            t.rddiv = 0xFFFF;
            t.rdmpy = t.wrdiv;
        }
        break;
    case 0x4207: t.htime = uint16_t((t.htime & 0x100) | value); break;
    case 0x4208: t.htime = uint16_t((t.htime & 0xFF) | (value & 1) << 8); break;
    case 0x4209: {
        uint16_t vtime = uint16_t((t.vtime & 0x100) | value);
        if (t.virq_enable && t.v <= kLastVisibleLine && vtime < t.v) {
            t.late_vtime_writes++;
            t.late_vtime_value = vtime;
            t.late_vtime_line = t.v;
        }
        t.vtime = vtime;
        break;
    }
    case 0x420A: t.vtime = uint16_t((t.vtime & 0xFF) | (value & 1) << 8); break;
    case 0x420B: start_gpdma(c, value); break;
    case 0x420C:
        g_last_hdmaen = value;
        ppu_ring_record(0x420C, value);
        ppu_journal_record(0x420C, t.v, value);
        if (c->dma != nullptr) dma_write_enable(c->dma, value, 1);
        break;
    default: break;
    }
}

uint32_t snes_step_cycles(Console* c, uint32_t n) {
    if (c == nullptr) return 0;
    uint32_t ran = step_lines(c, n);
    c->master_clock += ran;
    return ran;
}

void snes_run_to(Console* c, uint64_t target) {
    if (c == nullptr) return;
    if (target < c->master_clock) {
        c->master_clock = target;
        return;
    }
    uint64_t left = target - c->master_clock;
    if (left == 0) return;
    // Most advances end inside the current piece of the line with no
    // event on the way: the line stepper's first pass, done here.
    SnesTiming& t = c->timing;
    const uint32_t h = t.h;
    const uint32_t end = (t.v <= kLastVisibleLine && h < kDotHdma) ? kDotHdma : kSnesClocksPerLine;
    if (h < end && left < end - h && !(h == 0 && t.v == kAutoJoypadLine && t.auto_joypad_enable)) {
        const uint32_t len = uint32_t(left);
        uint32_t dot = 0;
        const bool point = g_irq_checks && irq_point_on_line(t, t.v, &dot);
        if (!point || dot < h || dot >= h + len) {
            if (point && dot < h) note_point_behind(t, dot);
            t.auto_joypad_busy = t.auto_joypad_busy > len ? uint16_t(t.auto_joypad_busy - len) : 0;
            t.h = uint16_t(h + len);
            t.in_vblank = t.v > kLastVisibleLine;
            c->master_clock += len;
            return;
        }
    }
    while (left > 0) {
        uint32_t piece = left > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(left);
        uint32_t ran = step_lines(c, piece);
        c->master_clock += ran;
        left -= ran;
        if (ran < piece) break;
    }
}

uint64_t snes_quiet_until(const Console* c) {
    if (c == nullptr) return 0;
    const SnesTiming& t = c->timing;
    const uint32_t h = t.h;
    const uint32_t end = (t.v <= kLastVisibleLine && h < kDotHdma) ? kDotHdma : kSnesClocksPerLine;
    if (h >= end || (h == 0 && t.v == kAutoJoypadLine && t.auto_joypad_enable)) return c->master_clock;
    // snes_run_to's first pass takes an advance shorter than the rest of the
    // piece that does not reach an IRQ point ahead.
    uint32_t longest = end - h - 1;
    uint32_t dot = 0;
    if (g_irq_checks && irq_point_on_line(t, t.v, &dot) && dot >= h && dot - h < longest) longest = dot - h;
    return c->master_clock + longest + 1;
}

bool snes_irq_asserted(const Console* c) {
    if (c == nullptr) return false;
    if (c->timing.irq_flag != 0) return true;
    const Cartridge* cart = c->cart;
    // Only the boards whose chips interrupt the S-CPU ask.
    if (cart == nullptr || (cart->superfx == nullptr && cart->cx4 == nullptr && cart->sa1 == nullptr)) return false;
    return cart_irq_line(c->cart);
}

uint32_t snes_cycles_to_irq(const Console* c) {
    if (c == nullptr) return 0;
    const SnesTiming& t = c->timing;
    if (t.irq_flag) return 0;
    uint32_t h = t.h;
    uint32_t v = t.v;
    if (t.hirq_enable && t.htime > 340) return 0;
    if (t.hirq_enable && !t.virq_enable) {
        uint32_t dot = uint32_t(t.htime) * 4;
        if (dot > h) return dot - h;
        return kSnesClocksPerLine - h + dot;
    }
    if (t.virq_enable) {
        if (t.vtime >= kSnesLinesPerFrame) return 0;
        uint32_t dot = t.hirq_enable ? uint32_t(t.htime) * 4 : 0;
        uint64_t lines;
        if (v == t.vtime)
            lines = h < dot ? 0 : kSnesLinesPerFrame;
        else if (v > t.vtime)
            lines = t.vtime + kSnesLinesPerFrame - v;
        else
            lines = t.vtime - v;
        uint64_t result = lines * kSnesClocksPerLine + dot - h;
        return result > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(result);
    }
    return 0;
}

uint32_t snes_cycles_to_line(const Console* c, uint32_t line) {
    if (c == nullptr || line >= kSnesLinesPerFrame) return 0;
    uint32_t v = c->timing.v;
    uint32_t h = c->timing.h;
    if (v == line && h == 0) return 0;
    uint32_t lines = line > v ? line - v : line + kSnesLinesPerFrame - v;
    return lines * kSnesClocksPerLine - h;
}

int snes_take_apu_budget(Console* c) {
    if (c == nullptr) return 0;
    double& budget = c->timing.apu_budget;
    if (!std::isfinite(budget)) budget = 0;
    if (budget > 10000) budget = 10000;
    int cycles = budget > 0 ? int(budget) : 0;
    budget -= cycles;
    if (budget < 0) budget = 0;
    return cycles;
}

void snes_catch_up_apu(Console* c) {
    if (c == nullptr) return;
    int cycles = snes_take_apu_budget(c);
    if (cycles > 0) {
        if (g_hooks.apu_catch_up_mark) g_hooks.apu_catch_up_mark(1);
        if (c->apu != nullptr) apu_run_cycles(c->apu, cycles);
        if (g_hooks.apu_catch_up_mark) g_hooks.apu_catch_up_mark(0);
    }
}

namespace {

// The 40-byte timing image of states written before the diagnostics existed.
void transfer_old_timing(StateStream* s, SnesTiming& t) {
    uint8_t image[40] = {};
    bool loading = state_stream_loading(s);
    if (!loading) {
        std::memcpy(image, &t, 26);
        image[26] = t.in_vblank;
        image[27] = t.auto_joypad_enable;
        std::memcpy(image + 28, &t.auto_joypad_busy, 2);
        std::memcpy(image + 32, &t.rdmpy, 2);
        std::memcpy(image + 34, &t.wrdiv, 2);
        std::memcpy(image + 36, &t.rddiv, 2);
    }
    s->transfer(s, image, sizeof image);
    if (loading) {
        std::memset(&t, 0, sizeof t);
        std::memcpy(&t, image, 26);
        t.in_vblank = image[26];
        t.auto_joypad_enable = image[27];
        std::memcpy(&t.auto_joypad_busy, image + 28, 2);
        std::memcpy(&t.rdmpy, image + 32, 2);
        std::memcpy(&t.wrdiv, image + 34, 2);
        std::memcpy(&t.rddiv, image + 36, 2);
    }
}

// Loaded fields that index or steer the stepper are checked before use: a
// beam position outside the frame is refused, the rest is masked to the
// width of its register.
void check_loaded_timing(StateStream* s, Console* c) {
    SnesTiming& t = c->timing;
    if (t.h >= kSnesClocksPerLine || t.v >= kSnesLinesPerFrame) {
        std::fprintf(stderr, "[snes] state refused: beam position h=%u v=%u is outside the frame\n", t.h, t.v);
        s->failed = 1;
        t.h = 0;
        t.v = 0;
    }
    if (!std::isfinite(t.apu_budget) || t.apu_budget < 0) t.apu_budget = 0;
    t.htime &= 0x1FF;
    t.vtime &= 0x1FF;
    t.hirq_enable &= 1;
    t.virq_enable &= 1;
    t.nmi_enable &= 1;
    t.irq_flag &= 1;
    t.in_vblank = t.v > kLastVisibleLine;
    t.hdma_disabled &= 1;
    t.auto_joypad_enable &= 1;
    if (t.auto_joypad_busy > kAutoJoypadClocks) t.auto_joypad_busy = kAutoJoypadClocks;
    t.wrio_bit7 &= 1;
}

}  // namespace

void snes_serialize(Console* c, StateStream* s) {
    if (c == nullptr || s == nullptr) return;
    uint32_t version = g_state_version;
    bool loading = state_stream_loading(s);
    bool old_timing = false;
    if (c->cpu_shell != nullptr) cpu_serialize_shell(c->cpu_shell, s);
    if (c->apu != nullptr) apu_serialize(c->apu, s);
    if (c->dma != nullptr) {
        // States of version 7 and older may hold the 216-byte DMA layout; the
        // PPU block's tag right after it tells which.
        if (loading && version <= 7 && s->peek != nullptr) {
            uint8_t probe[8];
            uint32_t tag_size = 0;
            if (s->peek(s, 216, probe, sizeof probe) && std::memcmp(probe, "PPU0", 4) == 0) {
                std::memcpy(&tag_size, probe + 4, 4);
                if (tag_size == 66656) old_timing = true;
            }
        }
        // The DMA loader recognises the 216-byte layout by the same look-ahead.
        dma_serialize(c->dma, s);
        if (old_timing) dma_set_hdma_pending_mask(c->dma, 0);
    }
    if (c->ppu != nullptr) ppu_serialize(c->ppu, s);
    cart_serialize(c->cart, s);
    if (version >= 6) {
        if (old_timing)
            transfer_old_timing(s, c->timing);
        else
            s->transfer(s, &c->timing, sizeof c->timing);
    }
    s->transfer(s, c->wram, kSnesWramSize);
    state_transfer(s, c->wram_port_address);
    if (version >= 7) {
        state_transfer(s, c->strobe);
        state_transfer(s, c->serial_count1);
        state_transfer(s, c->serial_count2);
        state_transfer(s, c->latched_pad1);
        state_transfer(s, c->latched_pad2);
    } else if (loading) {
        c->strobe = 0;
        c->serial_count1 = c->serial_count2 = 0;
        c->latched_pad1 = c->latched_pad2 = 0;
    }
    if (version >= 8) {
        input_serialize(s);
    }
    if (version >= 10)
        state_transfer(s, c->vblank_flag);
    else if (loading)
        c->vblank_flag = 0;
    if (loading) {
        c->wram_port_address &= kSnesWramMask;
        c->strobe &= 1;
        c->vblank_flag &= 1;
        if (c->serial_count1 > 16) c->serial_count1 = 16;
        if (c->serial_count2 > 16) c->serial_count2 = 16;
        c->latched_pad1 &= 0xFFF;
        c->latched_pad2 &= 0xFFF;
        if (version >= 6) check_loaded_timing(s, c);
    }
    if (c->cpu_shell != nullptr) c->cpu_shell->emulation = 0;
}

uint32_t snes_get_state_version() { return g_state_version; }
void snes_set_state_version(uint32_t version) { g_state_version = version == 0 ? kSnesStateVersion : version; }

void snes_set_hdma_enabled(Console* c, bool on) {
    if (c != nullptr) c->timing.hdma_disabled = on ? 0 : 1;
}
void snes_set_irq_checks(bool on) { g_irq_checks = on; }
void snes_set_dma_hook(SnesDmaHook hook) { g_dma_hook = hook; }
void snes_set_write_hook(SnesWriteHook hook) { g_write_hook = hook; }
void snes_set_host_hooks(const SnesHostHooks* hooks) {
    if (hooks != nullptr)
        g_hooks = *hooks;
    else
        g_hooks = SnesHostHooks{};
}

uint8_t snes_get_last_hdmaen() { return g_last_hdmaen; }
void snes_set_last_hdmaen(uint8_t value) { g_last_hdmaen = value; }
