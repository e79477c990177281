// The PPU write journal and the frame write ring.
//
// While a frame runs, every write that shapes the picture is recorded with
// the scan line it happened on; afterwards the frame replay puts the PPU back
// into its frame-start state and re-applies the writes line by line while the
// renderer draws lines 1-224. Two slots: one records the frame in progress,
// the other keeps the last finished frame, so it can be redrawn at any time.
//
// The ring keeps every PPU register write (and every $420C write) of the last
// frames for the frame and state dumps.
#pragma once

#include <cstdint>

struct Ppu;

// Where a register write comes from (one process-wide byte).
constexpr uint8_t kPpuSourceCpu = 0;
constexpr uint8_t kPpuSourceDma = 1;
constexpr uint8_t kPpuSourceHdma = 2;
constexpr uint8_t kPpuSourceReplay = 3;

void ppu_write_source_set(uint8_t source);
uint8_t ppu_write_source();

constexpr int kPpuJournalCapacity = 16384;  // CPU, DMA and HDMA writes of one frame
constexpr uint32_t kPpuRingCapacity = 131072;

struct PpuJournalEntry {
    uint16_t line;      // journal line: scan line + 37 for 0-224, - 225 for 225-261
    uint16_t address;   // $2100-$2133 or $420C
    uint8_t value;
    uint8_t spare;      // always 0: entries are compared byte for byte
};
static_assert(sizeof(PpuJournalEntry) == 6);

struct PpuRingEntry {
    uint32_t frame;
    uint16_t line;      // 1 + last drawn line of the same frame, else 0; 65535 in exports: before line 1
    uint16_t address;   // $2100 + low byte, or $420C
    uint8_t value;
    uint8_t source;
};
static_assert(sizeof(PpuRingEntry) == 12);

// Journal line of scan line v.
uint16_t ppu_journal_line_of(uint32_t scan_line);
// Whether a write to this address ($2100-$21FF, $420C) is journalled.
bool ppu_journal_is_journalled(uint16_t address);

void ppu_journal_arm(Ppu* ppu);
void ppu_journal_commit();
// After the machine state was replaced: the slot in progress takes the
// loaded registers as its start state and no finished frame is kept.
void ppu_journal_rebase(Ppu* ppu);
void ppu_journal_record(uint16_t address, uint32_t scan_line, uint8_t value);
// A write to $2100 + reg as the PPU takes it: into the ring, and into the
// journal (at the console's scan line) when the PPU is the console's.
void ppu_journal_note_write(uint8_t reg, uint8_t value, bool console_ppu);
void ppu_journal_note_writes(const uint8_t* regs, const uint8_t* values, int count, bool console_ppu);
void ppu_journal_begin_replay(Ppu* ppu);
void ppu_journal_apply_line(Ppu* ppu, int32_t scan_line);
int32_t ppu_journal_take_hdmaen(uint8_t* value);
void ppu_journal_end_replay(Ppu* ppu);
void ppu_journal_reset();

// HDMA as the replay needs it; the DMA unit fills this in. Slots may be null.
struct PpuReplayHdma {
    void* context;
    void (*init_frame)(void* context);                  // frame-start set-up and line 0's transfers
    void (*write_enable)(void* context, uint8_t value); // a journalled $420C write
    void (*run_line)(void* context);                    // the transfers of one scan line
};

// The whole frame replay: begin, lines 1-224 with their journal entries and
// HDMA, end. The HDMA transfers of scan line V are made after line V is
// drawn, so they take effect on line V + 1 as on the console.
void ppu_journal_replay_frame(Ppu* ppu, const PpuReplayHdma* hdma);

// The redraw of the last finished frame (the replay above without HDMA, whose
// PPU writes the live run journalled). When everything the replay reads is as
// it was at the previous redraw through this call (the PPU's registers,
// latches, memories and settings, the replayed slot, the layer mask, the
// world-tile memory), the picture of that redraw is written out again and the
// PPU, the journal and the ring are left as the replay would leave them.
// Returns true when the picture was kept instead of replayed.
bool ppu_journal_redraw_frame(Ppu* ppu);
// Off: every redraw replays in full (for comparisons and measurements).
void ppu_journal_set_redraw_shortcut(bool on);
struct PpuRedrawCounts {
    uint64_t replayed;
    uint64_t kept;
};
PpuRedrawCounts ppu_journal_redraw_counts();

// Inspection for the dumps and for tests.
struct PpuJournalStatus {
    uint8_t active;
    uint8_t slot;
    uint8_t complete;
    uint8_t replaying;
    int32_t count;       // entries of the slot in progress
    int32_t overflow;    // dropped writes of the slot in progress
};
PpuJournalStatus ppu_journal_status();

// The frame counter the ring stamps entries with (the runtime installs it).
void ppu_ring_set_frame_source(uint32_t (*frame_counter)());
void ppu_ring_note_line(int32_t line);  // called by ppu_run_line
void ppu_ring_record(uint16_t address, uint8_t value);
int32_t ppu_export_frame_writes(uint32_t frame, PpuRingEntry* out, int32_t capacity, int32_t* wrapped);
uint32_t ppu_ring_count();
