// The cartridge: ROM image (mirrored to a power of two), battery SRAM, the
// board kind chosen from the internal header, and the routing of every
// cartridge read and write by board kind to ROM, SRAM or the coprocessor.
#pragma once

#include <cstddef>
#include <cstdint>

struct StateStream;
struct Console;
struct Cartridge;
struct SuperFx;
struct Cx4;
struct Dsp1;
struct Sa1;
struct Sdd1;

enum CartKind : uint8_t {
    kCartUnknown = 0,
    kCartLoRom = 1,
    kCartHiRom = 2,
    kCartSuperFx = 3,
    kCartCx4 = 4,
    kCartDsp1 = 5,
    kCartDsp1HiRom = 6,
    kCartSa1 = 7,
    kCartSdd1 = 8,
};
constexpr int kCartKindCount = 9;

// Largest ROM file accepted (a copier header comes on top) and largest SRAM
// the board decoders can address.
constexpr uint32_t kCartMaxRomSize = 8u << 20;
constexpr uint32_t kCartMaxSramSize = 512u << 10;

struct Cartridge {
    Console* console;
    uint8_t kind;  // CartKind
    uint8_t* rom;  // mirrored to a power of two, owned
    uint32_t rom_size;
    uint32_t rom_file_size;  // file size after a copier header was dropped
    uint8_t* sram;           // owned; null when sram_size is 0
    uint32_t sram_size;
    uint64_t* clock_source;  // master clock that coprocessor catch-up runs to
    uint32_t bus_address;    // last S-CPU bus address noted (SA-1 contention)
    SuperFx* superfx;
    Cx4* cx4;
    Dsp1* dsp1;
    Sa1* sa1;
    Sdd1* sdd1;
    uint8_t pal;
};

// One header candidate: the 64 bytes from a candidate position.
struct CartHeader {
    uint8_t header_kind;  // 1 plain, 2 last title byte 0, 3 extended (maker $33)
    char title[22];       // 21 characters, unprintable bytes as '.'
    uint8_t speed;
    uint8_t map;
    uint8_t coprocessor;
    uint8_t chips;
    uint32_t rom_size;
    uint32_t sram_size;
    uint8_t region;
    uint8_t maker;
    uint8_t version;
    uint16_t checksum_complement;
    uint16_t checksum;
    char maker_code[3];  // extended header only
    char game_code[5];
    uint32_t expansion_flash_size;
    uint32_t expansion_ram_size;
    uint8_t special_version;
    uint8_t chipset_subtype;  // header kinds 2 and 3 only
    uint8_t pal;
    uint8_t layout;  // 1 below $9000 (LoROM position), else 2
    int16_t score;
};

// Coprocessor attachment, one table per board kind, installed by the coproc
// library (coproc_register_all). A board whose table is empty loads and maps
// its ROM and SRAM, its coprocessor windows read 0 and ignore writes, and
// nothing runs behind the CPU. Every slot is optional.
struct CartCoprocessorOps {
    // Makes the board's coprocessor (firmware included) and stores it in the
    // cartridge's pointer for the kind; false when it could not be made.
    bool (*create)(Cartridge* cart);
    void (*destroy)(Cartridge* cart);
    void (*reset)(Cartridge* cart);
    // Runs the coprocessor up to a master-clock count.
    void (*run_to)(Cartridge* cart, uint64_t master_clock);
    // The coprocessor's own windows (registers, DSP-1 data/status, SA-1's
    // whole S-CPU side, CX4 vectors) as the routing sends them.
    uint8_t (*read)(Cartridge* cart, uint8_t bank, uint16_t offset);
    void (*write)(Cartridge* cart, uint8_t bank, uint16_t offset, uint8_t value);
    // ROM seen through the coprocessor (SuperFX bus ownership, S-DD1
    // decompression). False leaves the read to the plain mapping.
    bool (*read_rom)(Cartridge* cart, uint8_t bank, uint16_t offset, uint8_t* value);
    // Host pointer into ROM where the coprocessor maps it (SA-1, S-DD1 bank
    // registers). Sets *handled when it decided; null then means unmapped.
    uint8_t* (*rom_pointer)(Cartridge* cart, uint8_t bank, uint16_t offset, bool* handled);
    // A DMA register write that the coprocessor watches (S-DD1).
    void (*dma_register_write)(Cartridge* cart, uint16_t address, uint8_t value);
    void (*serialize)(Cartridge* cart, StateStream* stream);
    // The coprocessor's interrupt request to the S-CPU.
    bool (*irq_line)(Cartridge* cart);
    // Anchors the coprocessor's own clock at a master-clock count without
    // running it, so that the next catch-up owes only the time after it.
    // The cartridge calls it with the clock source's value when the chip is
    // made, on a console reset, when the clock source moves and after a
    // whole state load; the chip decides how far it follows.
    void (*set_clock_reference)(Cartridge* cart, uint64_t master_clock);
};

// A byte-pattern fix applied to every loaded ROM image at its first match:
// `replacement` overwrites the ROM from match + `replace_at`. The game module
// supplies it; "[tag] Patched what at ROM 0x%06X" reports the offset of the
// first replaced byte.
struct CartRomPatch {
    const uint8_t* pattern;
    uint32_t pattern_size;
    uint32_t replace_at;
    const uint8_t* replacement;
    uint32_t replacement_size;
    const char* tag;
    const char* what;
};

const char* cart_kind_name(uint8_t kind);

Cartridge* cart_create(Console* console);
void cart_destroy(Cartridge* cart);
// Replaces ROM, SRAM and coprocessor. False (and the cartridge emptied to
// kind 0) when an allocation fails.
bool cart_load(Cartridge* cart, uint8_t kind, const uint8_t* rom, uint32_t rom_size, uint32_t sram_size);
void cart_reset(Cartridge* cart);
uint8_t cart_read(Cartridge* cart, uint8_t bank, uint16_t offset);
void cart_write(Cartridge* cart, uint8_t bank, uint16_t offset, uint8_t value);
uint8_t* cart_get_rom_pointer(Cartridge* cart, uint8_t bank, uint16_t offset);
// First byte of the 256-byte page holding bank:offset when every read of
// the page is a plain ROM byte with no side effect (plain LoROM and HiROM
// boards, outside SRAM) and the page is one run of the image; null when
// reads must go through cart_read.
const uint8_t* cart_plain_rom_page(Cartridge* cart, uint8_t bank, uint16_t offset);
// Whether an S-CPU address reaches the DSP-1 on a DSP-1 board, and which of
// its two registers (*select 1 status, 0 data; select may be null). Both
// boards answer at $00-$1F/$80-$9F:$6000-$7FFF (offset bit 12 selects); the
// LoROM board also at $30-$3F/$B0-$BF:$8000-$FFFF, or with more than 1 MiB
// of ROM at $60-$6F/$E0-$EF:$0000-$7FFF (offset bit 14 selects).
bool cart_dsp1_window(const Cartridge* cart, uint8_t bank, uint16_t offset, int* select);
void cart_catch_up_coprocessors(Cartridge* cart, uint64_t master_clock);
void cart_note_bus_address(Cartridge* cart, uint8_t bank, uint16_t offset);
void cart_set_clock_source(Cartridge* cart, uint64_t* clock);
// The board coprocessor's interrupt request to the S-CPU; false without one.
bool cart_irq_line(Cartridge* cart);
// Called once a whole state (runtime block included) has been loaded: the
// coprocessor re-anchors its clock at the clock source.
void cart_after_state_load(Cartridge* cart);
// Hands a $43xx write to the board's coprocessor when it watches them.
void cart_dma_register_write(Cartridge* cart, uint16_t address, uint8_t value);
void cart_serialize(Cartridge* cart, StateStream* stream);

// Reads the 64-byte header candidate at `position` of the image and scores
// it. False when the candidate does not fit in the image.
bool cart_read_header(const uint8_t* image, size_t size, size_t position, CartHeader* out);

// Loads a ROM image: copier header, header choice, board kind, mirroring and
// SRAM size. Messages go to standard output. False leaves the cartridge as it
// was.
bool snes_load(Console* console, const uint8_t* image, size_t size);

// Process-wide board attachments and game data.
void cart_set_coprocessor_ops(uint8_t kind, const CartCoprocessorOps* ops);
// Copies the record (not the bytes it points at); null removes the patch.
void cart_set_rom_patch(const CartRomPatch* patch);
// Titles (21 characters, space-padded) of the HiROM DSP-1 boards.
void cart_set_dsp1_hirom_titles(const char* const* titles, int count);
// Title prefixes that mark an S-DD1 board.
void cart_set_sdd1_title_prefixes(const char* const* prefixes, int count);
