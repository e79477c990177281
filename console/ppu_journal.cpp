#include "console/ppu_journal.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "console/ppu.h"
#include "console/ppu_render.h"
#include "console/widescreen.h"
#include "console/world_tiles.h"

namespace {

struct JournalSlot {
    PpuRegisters start_regs;
    uint8_t start_scroll_latch_1;
    uint8_t start_scroll_latch_2;
    uint8_t start_mode7_latch;
    int32_t count;
    int32_t overflow;
    PpuJournalEntry entries[kPpuJournalCapacity];
};

struct Journal {
    uint8_t active;
    uint8_t slot;
    uint8_t complete;
    uint8_t replaying;
    int8_t replay_slot;   // -1: none
    int32_t replay_index;
    uint8_t pending_hdmaen;
    uint8_t pending_value;
    uint8_t saved_oam_address;
    uint8_t saved_oam_high;
    uint8_t saved_oam_second;
    uint8_t saved_oam_buffer;
    uint8_t overflow_reported;
    // Everything the replay's own writes (and its HDMA, which the live run
    // does not make) can move, put back when the replay ends.
    PpuRegisters saved_regs;
    uint8_t saved_scroll_latch_1;
    uint8_t saved_scroll_latch_2;
    uint8_t saved_mode7_latch;
    uint8_t saved_mosaic_start_line;
    uint16_t saved_vram_address;
    uint16_t saved_vram_read_buffer;
    uint8_t saved_cgram_address;
    uint8_t saved_cgram_second;
    uint8_t saved_cgram_buffer;
    JournalSlot slots[2];
};

Journal g_journal = [] {
    Journal j{};
    j.replay_slot = -1;
    return j;
}();
uint8_t g_source = kPpuSourceCpu;

PpuRingEntry g_ring[kPpuRingCapacity];
uint32_t g_ring_count = 0;
uint32_t (*g_frame_source)() = nullptr;
int32_t g_last_line = -1;        // last line drawn by ppu_run_line
uint32_t g_last_line_frame = 0;  // frame number it was drawn in

uint32_t current_frame() { return g_frame_source ? g_frame_source() : 0; }

// The line the ring gives a write made in `frame`: 1 + the last line drawn
// in that frame, else 0.
inline uint16_t ring_line_in(uint32_t frame) {
    return (g_last_line >= 0 && g_last_line_frame == frame) ? uint16_t(g_last_line + 1) : 0;
}

static_assert((kPpuRingCapacity & (kPpuRingCapacity - 1)) == 0, "ring index wraps with the 32-bit count");

static_assert(offsetof(PpuRingEntry, line) == 4 && offsetof(PpuRingEntry, address) == 6 &&
              offsetof(PpuRingEntry, value) == 8 && offsetof(PpuRingEntry, source) == 9);

// An entry as two stores: frame, line and address, then value and source
// (the two padding bytes are written as zero).
inline void ring_store(uint32_t index, uint64_t head, uint16_t address, uint8_t value, uint8_t source) {
    auto* bytes = reinterpret_cast<uint8_t*>(&g_ring[index & (kPpuRingCapacity - 1)]);
    const uint64_t first = head | (uint64_t(address) << 48);
    const uint32_t second = uint32_t(value) | (uint32_t(source) << 8);
    std::memcpy(bytes, &first, 8);
    std::memcpy(bytes + 8, &second, 4);
}

inline uint64_t ring_head(uint32_t frame, uint16_t line) { return uint64_t(frame) | (uint64_t(line) << 32); }

inline void ring_put(uint32_t frame, uint16_t line, uint16_t address, uint8_t value, uint8_t source) {
    ring_store(g_ring_count, ring_head(frame, line), address, value, source);
    g_ring_count++;
}

// By the low byte of $21xx: the ring keeps every write but the memory
// data ports; the journal keeps what shapes the picture and nothing the
// replay could not re-apply (ports, address latches, $2115).
struct RegisterKinds {
    bool ring[256];
    bool journal[256];
};
constexpr RegisterKinds kRegisterKinds = [] {
    RegisterKinds k{};
    for (int a = 0; a < 256; ++a) {
        k.ring[a] = a != 0x04 && a != 0x18 && a != 0x19 && a != 0x22;
        k.journal[a] = (a <= 0x03) || (a >= 0x05 && a <= 0x14) || (a >= 0x1A && a <= 0x20) || (a >= 0x23 && a <= 0x33);
    }
    return k;
}();

inline bool journal_takes_writes() {
    return g_journal.active && !g_journal.replaying && g_source != kPpuSourceReplay;
}

// The rest of the frame's writes are lost; the picture is then drawn from
// what was kept, so say so once per frame.
[[gnu::noinline]] void journal_overflow(JournalSlot& slot) {
    slot.overflow++;
    if (!g_journal.overflow_reported) {
        g_journal.overflow_reported = 1;
        std::fprintf(stderr, "[ppu] write journal full (%d entries); later writes of this frame are dropped\n",
                     kPpuJournalCapacity);
    }
}

void journal_put(uint16_t address, uint32_t scan_line, uint8_t value) {
    JournalSlot& slot = g_journal.slots[g_journal.slot];
    if (slot.count < kPpuJournalCapacity) {
        slot.entries[slot.count++] = PpuJournalEntry{ppu_journal_line_of(scan_line), address, value, 0};
        return;
    }
    journal_overflow(slot);
}

void slot_begin(JournalSlot& slot, const Ppu* ppu) {
    if (ppu) {
        slot.start_regs = ppu->regs;
        slot.start_scroll_latch_1 = ppu->scroll_latch_1;
        slot.start_scroll_latch_2 = ppu->scroll_latch_2;
        slot.start_mode7_latch = ppu->mode7_latch;
    }
    slot.count = 0;
    slot.overflow = 0;
}

// What the replay puts back when it ends.
void save_live(const Ppu* ppu) {
    g_journal.saved_oam_address = ppu->oam_address;
    g_journal.saved_oam_high = ppu->oam_high;
    g_journal.saved_oam_second = ppu->oam_second;
    g_journal.saved_oam_buffer = ppu->oam_buffer;
    g_journal.saved_regs = ppu->regs;
    g_journal.saved_scroll_latch_1 = ppu->scroll_latch_1;
    g_journal.saved_scroll_latch_2 = ppu->scroll_latch_2;
    g_journal.saved_mode7_latch = ppu->mode7_latch;
    g_journal.saved_mosaic_start_line = ppu->mosaic_start_line;
    g_journal.saved_vram_address = ppu->vram_address;
    g_journal.saved_vram_read_buffer = ppu->vram_read_buffer;
    g_journal.saved_cgram_address = ppu->cgram_address;
    g_journal.saved_cgram_second = ppu->cgram_second;
    g_journal.saved_cgram_buffer = ppu->cgram_buffer;
}

}  // namespace

void ppu_write_source_set(uint8_t source) { g_source = source; }
uint8_t ppu_write_source() { return g_source; }

uint16_t ppu_journal_line_of(uint32_t v) { return uint16_t(v <= 224 ? v + 37 : v - 225); }

bool ppu_journal_is_journalled(uint16_t a) {
    if (a == 0x420C) return true;
    return (a >> 8) == 0x21 && kRegisterKinds.journal[a & 0xFF];
}

void ppu_journal_arm(Ppu* ppu) {
    g_journal.replaying = 0;
    if (g_journal.active) return;
    g_journal.active = 1;
    g_journal.slot = 0;
    g_journal.complete = 0;
    g_journal.overflow_reported = 0;
    slot_begin(g_journal.slots[0], ppu);
}

void ppu_journal_commit() {
    Ppu* ppu = ppu_console_ppu();
    if (!g_journal.active || !ppu) return;
    g_journal.replaying = 0;
    g_journal.slot ^= 1;
    g_journal.complete = 1;
    g_journal.overflow_reported = 0;
    slot_begin(g_journal.slots[g_journal.slot], ppu);
}

void ppu_journal_rebase(Ppu* ppu) {
    if (!g_journal.active || !ppu) return;
    // The machine was replaced (a state load, a rewind, a run-ahead
    // rollback): the frame in progress starts from the loaded registers, and
    // the finished frame, recorded over other memories, is not drawn again.
    g_journal.replaying = 0;
    g_journal.replay_slot = -1;
    g_journal.pending_hdmaen = 0;
    g_journal.complete = 0;
    g_journal.overflow_reported = 0;
    slot_begin(g_journal.slots[g_journal.slot], ppu);
}

void ppu_journal_record(uint16_t address, uint32_t scan_line, uint8_t value) {
    if (!journal_takes_writes() || !ppu_journal_is_journalled(address)) return;
    journal_put(address, scan_line, value);
}

void ppu_journal_note_writes(const uint8_t* regs, const uint8_t* values, int count, bool console_ppu) {
    const uint32_t frame = current_frame();
    const uint64_t head = ring_head(frame, ring_line_in(frame));
    const uint8_t source = g_source;
    uint32_t at = g_ring_count;
    for (int i = 0; i < count; ++i)
        if (kRegisterKinds.ring[regs[i]]) ring_store(at++, head, uint16_t(0x2100 + regs[i]), values[i], source);
    g_ring_count = at;
    if (!console_ppu || !journal_takes_writes()) return;
    JournalSlot& slot = g_journal.slots[g_journal.slot];
    const uint16_t line = ppu_journal_line_of(ppu_console_line());
    int32_t held = slot.count;
    for (int i = 0; i < count; ++i) {
        if (!kRegisterKinds.journal[regs[i]]) continue;
        if (held < kPpuJournalCapacity)
            slot.entries[held++] = PpuJournalEntry{line, uint16_t(0x2100 + regs[i]), values[i], 0};
        else
            journal_overflow(slot);
    }
    slot.count = held;
}

void ppu_journal_note_write(uint8_t reg, uint8_t value, bool console_ppu) {
    const uint16_t address = uint16_t(0x2100 + reg);
    if (kRegisterKinds.ring[reg]) {
        const uint32_t frame = current_frame();
        ring_put(frame, ring_line_in(frame), address, value, g_source);
    }
    if (console_ppu && kRegisterKinds.journal[reg] && journal_takes_writes())
        journal_put(address, ppu_console_line(), value);
}

void ppu_journal_begin_replay(Ppu* ppu) {
    if (!g_journal.active || !ppu) return;
    int slot_index = g_journal.complete ? (g_journal.slot ^ 1) : g_journal.slot;
    const JournalSlot& slot = g_journal.slots[slot_index];
    g_journal.replay_slot = int8_t(slot_index);
    save_live(ppu);
    ppu->regs = slot.start_regs;
    ppu->scroll_latch_1 = slot.start_scroll_latch_1;
    ppu->scroll_latch_2 = slot.start_scroll_latch_2;
    ppu->mode7_latch = slot.start_mode7_latch;
    g_journal.replaying = 1;
    g_journal.replay_index = 0;
    g_journal.pending_hdmaen = 0;
    // The replay draws lines 1-224 only; the frame-start work of line 0
    // (mosaic table, overflow flags, field) belongs to every replayed frame.
    ppu_render_frame_start(ppu);
}

void ppu_journal_apply_line(Ppu* ppu, int32_t scan_line) {
    if (!g_journal.active || !ppu || g_journal.replay_slot < 0 || scan_line < 0) return;
    const JournalSlot& slot = g_journal.slots[g_journal.replay_slot];
    const uint16_t j = ppu_journal_line_of(uint32_t(scan_line));
    int32_t i = g_journal.replay_index;
    if (i >= slot.count || slot.entries[i].line > j) return;
    // The replay's own writes go to the ring marked as such, all stamped
    // with the frame and line of this step; the journal never takes them.
    // The PPU takes the writes a batch at a time.
    const uint32_t frame = current_frame();
    const uint64_t head = ring_head(frame, ring_line_in(frame));
    uint32_t at = g_ring_count;
    constexpr int kBatch = 64;
    uint8_t regs[kBatch];
    uint8_t values[kBatch];
    int n = 0;
    const int32_t end = slot.count;
    for (; i < end && slot.entries[i].line <= j; ++i) {
        const PpuJournalEntry& e = slot.entries[i];
        if (e.address == 0x420C) {
            g_journal.pending_hdmaen = 1;
            g_journal.pending_value = e.value;
            continue;
        }
        const uint8_t reg = uint8_t(e.address);
        if (kRegisterKinds.ring[reg]) ring_store(at++, head, e.address, e.value, kPpuSourceReplay);
        regs[n] = reg;
        values[n] = e.value;
        if (++n == kBatch) {
            ppu_apply_registers(ppu, regs, values, n);
            n = 0;
        }
    }
    ppu_apply_registers(ppu, regs, values, n);
    g_ring_count = at;
    g_journal.replay_index = i;
}

int32_t ppu_journal_take_hdmaen(uint8_t* value) {
    if (!g_journal.pending_hdmaen) return 0;
    g_journal.pending_hdmaen = 0;
    if (value) *value = g_journal.pending_value;
    return 1;
}

void ppu_journal_end_replay(Ppu* ppu) {
    if (!g_journal.active || !g_journal.replaying || !ppu) return;
    g_journal.replaying = 0;
    // Re-applying the frame in progress over the finished frame's end state
    // would bring back the journalled registers, but not what the replay's
    // HDMA or the entries of scan line 224 left behind; the state saved at
    // the start is exactly the live state.
    ppu->regs = g_journal.saved_regs;
    ppu->scroll_latch_1 = g_journal.saved_scroll_latch_1;
    ppu->scroll_latch_2 = g_journal.saved_scroll_latch_2;
    ppu->mode7_latch = g_journal.saved_mode7_latch;
    ppu->mosaic_start_line = g_journal.saved_mosaic_start_line;
    ppu->vram_address = g_journal.saved_vram_address;
    ppu->vram_read_buffer = g_journal.saved_vram_read_buffer;
    ppu->cgram_address = g_journal.saved_cgram_address;
    ppu->cgram_second = g_journal.saved_cgram_second;
    ppu->cgram_buffer = g_journal.saved_cgram_buffer;
    ppu->oam_address = g_journal.saved_oam_address;
    ppu->oam_high = g_journal.saved_oam_high ? 1 : 0;
    ppu->oam_second = g_journal.saved_oam_second ? 1 : 0;
    ppu->oam_buffer = g_journal.saved_oam_buffer;
}

void ppu_journal_reset() {
    g_journal.active = 0;
    g_journal.complete = 0;
    g_journal.replaying = 0;
    g_journal.replay_slot = -1;
    g_journal.pending_hdmaen = 0;
}

void ppu_journal_replay_frame(Ppu* ppu, const PpuReplayHdma* hdma) {
    if (!ppu) return;
    ppu_journal_begin_replay(ppu);
    uint8_t previous = g_source;
    auto with_hdma_source = [&](auto&& fn) {
        g_source = kPpuSourceHdma;
        fn();
        g_source = previous;
    };
    // Scan line 0's journal entries (and the vblank ones before it) stand
    // before HDMA's frame start, as the CPU wrote them before line 0's
    // transfer.
    ppu_journal_apply_line(ppu, 0);
    uint8_t enable;
    if (ppu_journal_take_hdmaen(&enable) && hdma && hdma->write_enable) hdma->write_enable(hdma->context, enable);
    if (hdma && hdma->init_frame) with_hdma_source([&] { hdma->init_frame(hdma->context); });
    for (int32_t line = 1; line <= 224; ++line) {
        ppu_journal_apply_line(ppu, line - 1);
        if (ppu_journal_take_hdmaen(&enable) && hdma && hdma->write_enable) hdma->write_enable(hdma->context, enable);
        ppu_run_line(ppu, line);
        // Scan line `line`'s transfers, made in its horizontal blank, show
        // from the next line on.
        if (line < 224 && hdma && hdma->run_line) with_hdma_source([&] { hdma->run_line(hdma->context); });
    }
    ppu_journal_end_replay(ppu);
}

PpuJournalStatus ppu_journal_status() {
    const JournalSlot& slot = g_journal.slots[g_journal.slot];
    return PpuJournalStatus{g_journal.active, g_journal.slot, g_journal.complete, g_journal.replaying, slot.count,
                            slot.overflow};
}

void ppu_ring_set_frame_source(uint32_t (*frame_counter)()) { g_frame_source = frame_counter; }

void ppu_ring_note_line(int32_t line) {
    g_last_line = line;
    g_last_line_frame = current_frame();
}

void ppu_ring_record(uint16_t address, uint8_t value) {
    const uint32_t frame = current_frame();
    ring_put(frame, ring_line_in(frame), address, value, g_source);
}

uint32_t ppu_ring_count() { return g_ring_count; }

int32_t ppu_export_frame_writes(uint32_t frame, PpuRingEntry* out, int32_t capacity, int32_t* wrapped) {
    uint32_t held = g_ring_count < kPpuRingCapacity ? g_ring_count : kPpuRingCapacity;
    uint32_t first = (g_ring_count - held) % kPpuRingCapacity;
    if (wrapped) {
        *wrapped = 0;
        if (g_ring_count > kPpuRingCapacity - 1 && held > 0) {
            const PpuRingEntry& oldest = g_ring[first];
            if (oldest.frame >= frame || (oldest.frame + 1 == frame && oldest.line > 224)) *wrapped = 1;
        }
    }
    if (!out || capacity <= 0) return 0;
    int32_t n = 0;
    for (uint32_t i = 0; i < held && n < capacity; ++i) {
        PpuRingEntry e = g_ring[(first + i) % kPpuRingCapacity];
        if (e.frame + 1 == frame && e.line > 224) {
            e.frame = frame;
            e.line = 65535;
            out[n++] = e;
        } else if (e.frame == frame && e.line < 225) {
            out[n++] = e;
        }
    }
    return n;
}

// The unchanged-frame shortcut.
//
// The replay is a function of the PPU as the redraw finds it (registers,
// latches, memories, renderer settings and what the renderer carries from
// frame to frame: sprite tracking, line buffers, tables), the replayed slot,
// the layer mask, the world-tile memory and the line stamp the ring gives
// writes before line 1. The redraw keeps a copy of all of it and of what the
// replay produced: the picture, the PPU afterwards, the journal's replay
// position and the ring entries it appended. Everything is compared by value,
// since the memories are written by the ports, DMA, state loads and the
// translated code's glue alike.
//
// Three PPU fields are left out of the comparison: the H/V counter latches,
// which nothing in the replay reads or writes; the output buffer's address,
// since the kept picture is written to wherever the buffer is now; and the
// field bit, which every replay flips and which only interlaced lines read
// (it is compared when the replayed frame can be interlaced).
namespace {

constexpr size_t kFieldAt = offsetof(Ppu, odd_field);
constexpr size_t kLatchesBegin = offsetof(Ppu, h_latch);
constexpr size_t kLatchesEnd = offsetof(Ppu, ws_left);
constexpr size_t kBufferAt = offsetof(Ppu, output_buffer);
constexpr size_t kBufferEnd = kBufferAt + sizeof(uint8_t*);
constexpr size_t kMemoriesAt = offsetof(Ppu, mem);
static_assert(kFieldAt < kLatchesBegin && kLatchesEnd < kBufferAt && kBufferEnd < kMemoriesAt);
static_assert(offsetof(Ppu, counters_latched) < kLatchesEnd && offsetof(Ppu, v_latch_second) < kLatchesEnd);
// The compared stretches of the PPU before its memories.
struct Span {
    size_t begin, end;
};
constexpr Span kCompared[] = {
    {0, kFieldAt}, {kFieldAt + 1, kLatchesBegin}, {kLatchesEnd, kBufferAt}, {kBufferEnd, kMemoriesAt}};
constexpr int kPictureRows = 224;
constexpr uint32_t kKeptRingCapacity = kPpuJournalCapacity;

struct KeptRedraw {
    uint8_t cheap_valid;  // the inputs but the memories describe the last redraw
    uint8_t full_valid;   // the memories and the results too
    const Ppu* ppu;
    // What the last redraw started from.
    Ppu before;
    PpuRegisters start_regs;
    uint8_t start_scroll_latch_1;
    uint8_t start_scroll_latch_2;
    uint8_t start_mode7_latch;
    int32_t count;
    uint8_t layer_mask;
    uint16_t ring_first_line;
    WsWorldLayer world[2];
    uint64_t world_generation;
    PpuJournalEntry entries[kPpuJournalCapacity];
    // What it left. Of `after` only the part before the memories is used.
    Ppu after;
    int32_t replay_index;
    uint8_t pending_hdmaen;
    uint8_t pending_value;
    int32_t last_line;
    uint32_t ring_count;
    PpuRingEntry ring[kKeptRingCapacity];
    uint32_t row_bytes;
    uint32_t picture[kPictureRows * kPpuLineEntries];
};

KeptRedraw g_kept;
bool g_shortcut = true;
PpuRedrawCounts g_counts = {};

// The line the ring gives a write made now.
uint16_t ring_line_now() { return ring_line_in(current_frame()); }

bool same(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

// Whether a frame replayed from this slot can draw interlaced lines (BG or
// sprite interlace at its start or from any $2133 write in it).
bool can_interlace(const JournalSlot& slot) {
    if (slot.start_regs.setini & 3) return true;
    for (int32_t i = 0; i < slot.count; ++i)
        if (slot.entries[i].address == 0x2133 && (slot.entries[i].value & 3)) return true;
    return false;
}

bool cheap_inputs_equal(const Ppu* ppu, const JournalSlot& slot, uint16_t ring_line) {
    const KeptRedraw& k = g_kept;
    const auto* now = reinterpret_cast<const uint8_t*>(ppu);
    const auto* then = reinterpret_cast<const uint8_t*>(&k.before);
    if (!k.cheap_valid || k.ppu != ppu || k.count != slot.count || k.layer_mask != ppu_layer_mask() ||
        k.ring_first_line != ring_line || k.world_generation != ws_world_cells_generation())
        return false;
    if (!same(&k.start_regs, &slot.start_regs, sizeof(PpuRegisters)) ||
        k.start_scroll_latch_1 != slot.start_scroll_latch_1 || k.start_scroll_latch_2 != slot.start_scroll_latch_2 ||
        k.start_mode7_latch != slot.start_mode7_latch)
        return false;
    for (const Span& span : kCompared)
        if (!same(now + span.begin, then + span.begin, span.end - span.begin)) return false;
    if (!same(k.entries, slot.entries, size_t(slot.count) * sizeof(PpuJournalEntry))) return false;
    for (int n = 0; n < 2; ++n)
        if (!same(&k.world[n], ws_world_layer(n), sizeof(WsWorldLayer))) return false;
    if (ppu->odd_field != k.before.odd_field && can_interlace(slot)) return false;
    return true;
}

void keep_cheap_inputs(const Ppu* ppu, const JournalSlot& slot, uint16_t ring_line) {
    KeptRedraw& k = g_kept;
    k.ppu = ppu;
    std::memcpy(&k.before, ppu, kMemoriesAt);
    k.start_regs = slot.start_regs;
    k.start_scroll_latch_1 = slot.start_scroll_latch_1;
    k.start_scroll_latch_2 = slot.start_scroll_latch_2;
    k.start_mode7_latch = slot.start_mode7_latch;
    k.count = slot.count;
    std::memcpy(k.entries, slot.entries, size_t(slot.count) * sizeof(PpuJournalEntry));
    k.layer_mask = ppu_layer_mask();
    k.ring_first_line = ring_line;
    for (int n = 0; n < 2; ++n) std::memcpy(&k.world[n], ws_world_layer(n), sizeof(WsWorldLayer));
    k.world_generation = ws_world_cells_generation();
    k.cheap_valid = 1;
}

// Makes `to` equal `from`; says whether they differed. Compared a block at a
// time, so a change is copied from its block on and the equal start is not.
bool sync_bytes(void* to, const void* from, size_t n) {
    constexpr size_t kBlock = 2048;
    auto* t = static_cast<uint8_t*>(to);
    const auto* f = static_cast<const uint8_t*>(from);
    for (size_t at = 0; at < n; at += kBlock) {
        size_t length = n - at < kBlock ? n - at : kBlock;
        if (std::memcmp(t + at, f + at, length) != 0) {
            std::memcpy(t + at, f + at, n - at);
            return true;
        }
    }
    return false;
}

uint32_t picture_row_bytes(const Ppu* ppu) {
    if (!ppu->output_buffer) return 0;
    uint32_t width = uint32_t(ppu_output_width(ppu));
    uint32_t fit = ppu->output_pitch / 4;
    return (width < fit ? width : fit) * 4;
}

// Everything the replay produced, after a replay whose inputs were kept.
bool keep_results(const Ppu* ppu, uint32_t ring_before) {
    KeptRedraw& k = g_kept;
    uint32_t appended = g_ring_count - ring_before;
    if (appended > kKeptRingCapacity) return false;
    std::memcpy(&k.after, ppu, kMemoriesAt);
    k.replay_index = g_journal.replay_index;
    k.pending_hdmaen = g_journal.pending_hdmaen;
    k.pending_value = g_journal.pending_value;
    k.last_line = g_last_line;
    k.ring_count = appended;
    for (uint32_t i = 0; i < appended; ++i) k.ring[i] = g_ring[(ring_before + i) % kPpuRingCapacity];
    k.row_bytes = picture_row_bytes(ppu);
    if (k.row_bytes > sizeof(k.picture) / kPictureRows) return false;
    for (int row = 0; row < kPictureRows && k.row_bytes; ++row)
        std::memcpy(reinterpret_cast<uint8_t*>(k.picture) + size_t(row) * k.row_bytes,
                    ppu->output_buffer + size_t(row) * ppu->output_pitch, k.row_bytes);
    return true;
}

// The state the replay would leave, from the kept results.
void put_results(Ppu* ppu, int slot_index) {
    const KeptRedraw& k = g_kept;
    save_live(ppu);
    uint8_t latches[kLatchesEnd - kLatchesBegin];
    auto* bytes = reinterpret_cast<uint8_t*>(ppu);
    std::memcpy(latches, bytes + kLatchesBegin, sizeof latches);
    const uint8_t field = uint8_t(ppu->odd_field ^ k.before.odd_field ^ k.after.odd_field);
    uint8_t* const buffer = ppu->output_buffer;
    std::memcpy(bytes, &k.after, kMemoriesAt);
    std::memcpy(bytes + kLatchesBegin, latches, sizeof latches);
    ppu->odd_field = field;
    ppu->output_buffer = buffer;

    g_journal.replaying = 0;
    g_journal.replay_slot = int8_t(slot_index);
    g_journal.replay_index = k.replay_index;
    g_journal.pending_hdmaen = k.pending_hdmaen;
    g_journal.pending_value = k.pending_value;

    const uint32_t frame = current_frame();
    for (uint32_t i = 0; i < k.ring_count; ++i) {
        PpuRingEntry e = k.ring[i];
        e.frame = frame;
        g_ring[g_ring_count % kPpuRingCapacity] = e;
        g_ring_count++;
    }
    g_last_line = k.last_line;
    g_last_line_frame = frame;

    for (int row = 0; row < kPictureRows && k.row_bytes; ++row)
        std::memcpy(ppu->output_buffer + size_t(row) * ppu->output_pitch,
                    reinterpret_cast<const uint8_t*>(k.picture) + size_t(row) * k.row_bytes, k.row_bytes);
}

}  // namespace

bool ppu_journal_redraw_frame(Ppu* ppu) {
    if (!ppu) return false;
    KeptRedraw& k = g_kept;
    if (!g_journal.active || !g_shortcut) {
        k.cheap_valid = k.full_valid = 0;
        ppu_journal_replay_frame(ppu, nullptr);
        g_counts.replayed++;
        return false;
    }
    const int slot_index = g_journal.complete ? (g_journal.slot ^ 1) : g_journal.slot;
    const JournalSlot& slot = g_journal.slots[slot_index];
    const uint16_t ring_line = ring_line_now();

    // A frame like the last in everything but the memories is probably a
    // still picture: its memories are compared (and kept) too. Otherwise only
    // the small inputs are kept, for the next frame to compare against.
    const bool like_last = cheap_inputs_equal(ppu, slot, ring_line);
    bool memories_changed = true;
    if (like_last) memories_changed = sync_bytes(&k.before.mem, &ppu->mem, sizeof(PpuMemories));
    if (like_last && !memories_changed && k.full_valid) {
        put_results(ppu, slot_index);
        g_counts.kept++;
        return true;
    }
    keep_cheap_inputs(ppu, slot, ring_line);
    k.full_valid = 0;
    const uint32_t ring_before = g_ring_count;
    ppu_journal_replay_frame(ppu, nullptr);
    g_counts.replayed++;
    if (like_last) k.full_valid = keep_results(ppu, ring_before) ? 1 : 0;
    return false;
}

void ppu_journal_set_redraw_shortcut(bool on) {
    g_shortcut = on;
    g_kept.cheap_valid = g_kept.full_valid = 0;
}

PpuRedrawCounts ppu_journal_redraw_counts() { return g_counts; }
