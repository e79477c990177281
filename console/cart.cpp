#include "console/cart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/ppu.h"
#include "console/snes.h"
#include "console/state_stream.h"
#include "mods/runtime_c.h"

namespace {

const char* const kKindNames[kCartKindCount] = {"unknown", "lorom", "hirom", "superfx", "cx4",
                                                 "dsp1",    "dsp1_hirom", "sa1", "sdd1"};

constexpr int kMaxTitles = 16;

CartCoprocessorOps g_ops[kCartKindCount] = {};
CartRomPatch g_patch = {};
bool g_have_patch = false;
char g_dsp1_titles[kMaxTitles][22] = {};
int g_dsp1_title_count = 0;
char g_sdd1_prefixes[kMaxTitles][22] = {};
int g_sdd1_prefix_count = 0;

const CartCoprocessorOps* ops_of(const Cartridge* cart) {
    return cart->kind < kCartKindCount ? &g_ops[cart->kind] : nullptr;
}

bool has_coprocessor(const Cartridge* cart) {
    return cart->superfx != nullptr || cart->cx4 != nullptr || cart->dsp1 != nullptr || cart->sa1 != nullptr ||
           cart->sdd1 != nullptr;
}

inline void catch_up(Cartridge* cart) {
    if (cart->clock_source != nullptr) cart_catch_up_coprocessors(cart, *cart->clock_source);
}

// Hands the coprocessor the clock source's present count as its reference.
void anchor_clock(Cartridge* cart) {
    const CartCoprocessorOps* ops = ops_of(cart);
    if (cart->clock_source == nullptr || !has_coprocessor(cart) || ops == nullptr || ops->set_clock_reference == nullptr)
        return;
    ops->set_clock_reference(cart, *cart->clock_source);
}

inline bool high_half(uint16_t offset) { return offset >= 0x8000; }
inline bool bank_40_plus(uint8_t bank) { return (bank & 0x40) != 0; }
inline bool system_bank(uint8_t bank) { return (bank & 0x40) == 0; }
inline bool sram_window(uint16_t offset) { return offset >= 0x6000 && offset < 0x8000; }
inline bool lorom_sram_bank(uint8_t bank) { return (bank >= 0x70 && bank <= 0x7D) || bank >= 0xF0; }
inline bool dsp1_sram_window(uint8_t bank, uint16_t offset) {
    return (bank & 0x7F) >= 0x20 && (bank & 0x7F) < 0x40 && sram_window(offset);
}

inline uint8_t* rom_at(const Cartridge* cart, uint32_t file_offset) { return cart->rom + file_offset % cart->rom_size; }
inline uint32_t lorom_offset(uint8_t bank, uint16_t offset) {
    return ((uint32_t(bank) << 15) & 0x3FFFFF) | (offset & 0x7FFF);
}
inline uint32_t hirom_offset(uint8_t bank, uint16_t offset) { return ((uint32_t(bank) << 16) & 0x3FFFFF) | offset; }

// SRAM indices are masked to the (power-of-two) size; every caller has
// checked that SRAM exists.
inline uint8_t& lorom_sram(Cartridge* cart, uint8_t bank, uint16_t offset) {
    return cart->sram[(offset | uint32_t(bank & 0xF) << 15) & (cart->sram_size - 1)];
}
inline uint8_t& hirom_sram(Cartridge* cart, uint8_t bank, uint16_t offset) {
    return cart->sram[(((uint32_t(bank) << 13) & 0x7FFFF) | (offset & 0x1FFF)) & (cart->sram_size - 1)];
}
inline bool in_lorom_sram(const Cartridge* cart, uint8_t bank, uint16_t offset) {
    return cart->sram != nullptr && lorom_sram_bank(bank) && offset < 0x8000;
}
inline bool in_hirom_sram(const Cartridge* cart, uint8_t bank, uint16_t offset) {
    return cart->sram != nullptr && system_bank(bank) && sram_window(offset);
}

// ROM pointer of a plain LoROM board (kind 1 rules).
uint8_t* lorom_pointer(Cartridge* cart, uint8_t bank, uint16_t offset, bool with_sram) {
    if (lorom_sram_bank(bank)) {
        if (with_sram && !high_half(offset)) return nullptr;
    } else if (!high_half(offset) && !bank_40_plus(bank)) {
        return nullptr;
    }
    return rom_at(cart, lorom_offset(bank, offset));
}

uint8_t* plain_pointer(Cartridge* cart, uint8_t bank, uint16_t offset, bool hirom) {
    if (!high_half(offset) && !bank_40_plus(bank)) return nullptr;
    return rom_at(cart, hirom ? hirom_offset(bank, offset) : lorom_offset(bank, offset));
}

inline uint8_t read_pointer(uint8_t* p) { return p != nullptr ? *p : 0; }

uint8_t read_lorom(Cartridge* cart, uint8_t bank, uint16_t offset) {
    if (in_lorom_sram(cart, bank, offset)) return lorom_sram(cart, bank, offset);
    return read_pointer(cart_get_rom_pointer(cart, bank, offset));
}

uint8_t read_hirom(Cartridge* cart, uint8_t bank, uint16_t offset) {
    if (in_hirom_sram(cart, bank, offset)) return hirom_sram(cart, bank, offset);
    return read_pointer(cart_get_rom_pointer(cart, bank, offset));
}

void write_lorom_sram(Cartridge* cart, uint8_t bank, uint16_t offset, uint8_t value) {
    if (in_lorom_sram(cart, bank, offset)) lorom_sram(cart, bank, offset) = value;
}

void write_hirom_sram(Cartridge* cart, uint8_t bank, uint16_t offset, uint8_t value) {
    if (in_hirom_sram(cart, bank, offset)) hirom_sram(cart, bank, offset) = value;
}

uint8_t copro_read(Cartridge* cart, uint8_t bank, uint16_t offset, uint8_t fallback) {
    const CartCoprocessorOps* ops = ops_of(cart);
    if (has_coprocessor(cart) && ops->read != nullptr) return ops->read(cart, bank, offset);
    return fallback;
}

void copro_write(Cartridge* cart, uint8_t bank, uint16_t offset, uint8_t value) {
    const CartCoprocessorOps* ops = ops_of(cart);
    if (has_coprocessor(cart) && ops->write != nullptr) ops->write(cart, bank, offset, value);
}

bool copro_read_rom(Cartridge* cart, uint8_t bank, uint16_t offset, uint8_t* value) {
    const CartCoprocessorOps* ops = ops_of(cart);
    return has_coprocessor(cart) && ops->read_rom != nullptr && ops->read_rom(cart, bank, offset, value);
}

// The SuperFX's game-pak RAM is the board's SRAM: banks $70-$71 and $F0-$F1,
// and its first 8 KiB at $6000-$7FFF of the system banks.
inline bool superfx_ram_window(uint8_t bank, uint16_t offset) {
    return (bank & 0x7E) == 0x70 || (bank & 0xFE) == 0xF0 || (system_bank(bank) && sram_window(offset));
}

uint8_t* superfx_ram(Cartridge* cart, uint8_t bank, uint16_t offset) {
    if (cart->sram == nullptr) return nullptr;
    if (!system_bank(bank)) return &cart->sram[((uint32_t(bank & 1) << 16) | offset) & (cart->sram_size - 1)];
    return &cart->sram[(offset & 0x1FFF) & (cart->sram_size - 1)];
}

bool superfx_register(uint8_t bank, uint16_t offset) {
    return system_bank(bank) && offset >= 0x3000 && offset < 0x3300;
}

// Registers and RAM go through the GSU when the board has one (it answers
// for RAM it owns), else RAM is plain and the registers read 0. The GSU is
// caught up before its windows; ROM reads (every S-CPU fetch) leave that to
// the board, which needs it only while the GSU runs.
uint8_t read_superfx(Cartridge* cart, uint8_t bank, uint16_t offset) {
    bool registers = superfx_register(bank, offset);
    if (registers || superfx_ram_window(bank, offset)) {
        catch_up(cart);
        if (cart->superfx != nullptr) return copro_read(cart, bank, offset, 0);
        if (registers) return 0;
        uint8_t* ram = superfx_ram(cart, bank, offset);
        return ram != nullptr ? *ram : 0;
    }
    if (!high_half(offset) && !bank_40_plus(bank)) return 0;
    uint8_t value = 0;
    if (copro_read_rom(cart, bank, offset, &value)) return value;
    if (cart->rom == nullptr) return 0;
    uint32_t file_offset =
        bank_40_plus(bank) ? uint32_t((bank & 0x7F) - 0x40) << 16 | offset : lorom_offset(bank, offset);
    return *rom_at(cart, file_offset);
}

void write_superfx(Cartridge* cart, uint8_t bank, uint16_t offset, uint8_t value) {
    bool registers = superfx_register(bank, offset);
    if (!registers && !superfx_ram_window(bank, offset)) return;
    catch_up(cart);
    if (cart->superfx != nullptr) {
        copro_write(cart, bank, offset, value);
        return;
    }
    if (registers) return;
    uint8_t* ram = superfx_ram(cart, bank, offset);
    if (ram != nullptr) *ram = value;
}

inline bool sdd1_register(uint8_t bank, uint16_t offset) {
    return system_bank(bank) && offset >= 0x4800 && offset <= 0x4807;
}

void free_contents(Cartridge* cart) {
    const CartCoprocessorOps* ops = ops_of(cart);
    if (has_coprocessor(cart) && ops != nullptr && ops->destroy != nullptr) ops->destroy(cart);
    cart->superfx = nullptr;
    cart->cx4 = nullptr;
    cart->dsp1 = nullptr;
    cart->sa1 = nullptr;
    cart->sdd1 = nullptr;
    std::free(cart->rom);
    std::free(cart->sram);
    cart->rom = nullptr;
    cart->sram = nullptr;
    cart->rom_size = 0;
    cart->rom_file_size = 0;
    cart->sram_size = 0;
    cart->kind = kCartUnknown;
}

void apply_rom_patch(Cartridge* cart) {
    if (!g_have_patch || cart->rom == nullptr) return;
    const CartRomPatch& p = g_patch;
    uint64_t end = uint64_t(p.replace_at) + p.replacement_size;
    if (p.pattern_size == 0 || end > p.pattern_size) return;
    // The search stops a byte short of where the pattern would touch the end.
    for (uint64_t i = 0; i + p.pattern_size < cart->rom_size; i++) {
        if (std::memcmp(cart->rom + i, p.pattern, p.pattern_size) != 0) continue;
        std::memcpy(cart->rom + i + p.replace_at, p.replacement, p.replacement_size);
        std::printf("[%s] Patched %s at ROM 0x%06X\n", p.tag != nullptr ? p.tag : "cart",
                    p.what != nullptr ? p.what : "bytes", unsigned(i + p.replace_at));
        return;
    }
}

void copy_title(char (&dest)[22], const char* text) {
    std::memset(dest, ' ', 21);
    dest[21] = 0;
    size_t n = text != nullptr ? std::strlen(text) : 0;
    if (n > 21) n = 21;
    std::memcpy(dest, text, n);
}

uint32_t size_from_shift(uint8_t shift) { return shift < 22 ? 1024u << shift : 0; }

uint32_t mirror_offset(uint32_t address, uint32_t size) {
    // A board with a non-power-of-two ROM decodes the big chip at the bottom
    // and repeats the smaller remainder over the rest of its half, recursively.
    uint32_t base = 0;
    uint32_t mask = 1u << 31;
    while (address >= size) {
        while ((address & mask) == 0) mask >>= 1;
        address -= mask;
        if (size > mask) {
            size -= mask;
            base += mask;
        }
        mask >>= 1;
    }
    return base + address;
}

}  // namespace

const char* cart_kind_name(uint8_t kind) { return kind < kCartKindCount ? kKindNames[kind] : "unknown"; }

Cartridge* cart_create(Console* console) {
    Cartridge* cart = static_cast<Cartridge*>(std::calloc(1, sizeof(Cartridge)));
    if (cart == nullptr) return nullptr;
    cart->console = console;
    cart->clock_source = console != nullptr ? &console->master_clock : nullptr;
    return cart;
}

void cart_destroy(Cartridge* cart) {
    if (cart == nullptr) return;
    free_contents(cart);
    std::free(cart);
}

bool cart_load(Cartridge* cart, uint8_t kind, const uint8_t* rom, uint32_t rom_size, uint32_t sram_size) {
    if (cart == nullptr) return false;
    // The copy is made before the old image goes, so a caller may reload the
    // cartridge from its own ROM.
    uint8_t* copy = nullptr;
    if (rom != nullptr && rom_size > 0) {
        copy = static_cast<uint8_t*>(std::malloc(rom_size));
        if (copy == nullptr) std::fprintf(stderr, "[cart] out of memory for a %u-byte ROM\n", rom_size);
        else std::memcpy(copy, rom, rom_size);
    }
    free_contents(cart);
    if (kind >= kCartKindCount) {
        std::fprintf(stderr, "[cart] unknown board kind %u\n", kind);
        std::free(copy);
        return false;
    }
    if (rom != nullptr && rom_size > 0) {
        if (copy == nullptr) return false;
        cart->rom = copy;
        cart->rom_size = rom_size;
        cart->rom_file_size = rom_size;
    }
    if (sram_size > 0) {
        cart->sram = static_cast<uint8_t*>(std::calloc(1, sram_size));
        if (cart->sram == nullptr) {
            std::fprintf(stderr, "[cart] out of memory for %u bytes of SRAM\n", sram_size);
            free_contents(cart);
            return false;
        }
        cart->sram_size = sram_size;
    }
    cart->kind = kind;
    apply_rom_patch(cart);
    const CartCoprocessorOps* ops = ops_of(cart);
    if (ops->create != nullptr && !ops->create(cart))
        std::fprintf(stderr, "[cart] the %s coprocessor could not be created\n", cart_kind_name(kind));
    anchor_clock(cart);
    return true;
}

void cart_reset(Cartridge* cart) {
    if (cart == nullptr) return;
    const CartCoprocessorOps* ops = ops_of(cart);
    if (has_coprocessor(cart) && ops->reset != nullptr) ops->reset(cart);
    anchor_clock(cart);
}

bool cart_dsp1_window(const Cartridge* cart, uint8_t bank, uint16_t offset, int* select) {
    if (cart == nullptr || (cart->kind != kCartDsp1 && cart->kind != kCartDsp1HiRom)) return false;
    uint8_t b = bank & 0x7F;
    int line = 0;
    if (b < 0x20 && sram_window(offset)) {
        line = (offset >> 12) & 1;
    } else if (cart->kind != kCartDsp1) {
        return false;
    } else if (cart->rom_size > 0x100000 ? (b >= 0x60 && b <= 0x6F && !high_half(offset))
                                         : (b >= 0x30 && b <= 0x3F && high_half(offset))) {
        line = (offset >> 14) & 1;
    } else {
        return false;
    }
    if (select != nullptr) *select = line;
    return true;
}

uint8_t* cart_get_rom_pointer(Cartridge* cart, uint8_t bank, uint16_t offset) {
    if (cart == nullptr || cart->rom == nullptr || (bank & 0xFE) == 0x7E) return nullptr;
    const CartCoprocessorOps* ops = ops_of(cart);
    switch (cart->kind) {
    case kCartLoRom: return lorom_pointer(cart, bank, offset, cart->sram != nullptr);
    case kCartCx4: return plain_pointer(cart, bank, offset, false);
    case kCartHiRom: return plain_pointer(cart, bank, offset, true);
    case kCartDsp1:
    case kCartDsp1HiRom:
        if (cart_dsp1_window(cart, bank, offset, nullptr)) return nullptr;
        if (cart->sram != nullptr && dsp1_sram_window(bank, offset)) return nullptr;
        return plain_pointer(cart, bank, offset, cart->kind == kCartDsp1HiRom);
    case kCartSa1:
        if (cart->sa1 != nullptr && ops->rom_pointer != nullptr) {
            bool handled = false;
            uint8_t* p = ops->rom_pointer(cart, bank, offset, &handled);
            if (handled) return p;
        }
        return nullptr;
    case kCartSdd1:
        if (sdd1_register(bank, offset)) return nullptr;
        if (cart->sdd1 != nullptr && ops->rom_pointer != nullptr) {
            bool handled = false;
            uint8_t* p = ops->rom_pointer(cart, bank, offset, &handled);
            if (handled) return p;
        }
        return lorom_pointer(cart, bank, offset, false);
    default: return nullptr;
    }
}

const uint8_t* cart_plain_rom_page(Cartridge* cart, uint8_t bank, uint16_t offset) {
    if (cart == nullptr || cart->rom == nullptr || cart->rom_size == 0) return nullptr;
    uint16_t first = uint16_t(offset & 0xFF00);
    // SRAM windows start and end on page bounds, so the first byte decides.
    switch (cart->kind) {
    case kCartLoRom:
        if (in_lorom_sram(cart, bank, first)) return nullptr;
        break;
    case kCartHiRom:
        if (in_hirom_sram(cart, bank, first)) return nullptr;
        break;
    default: return nullptr;
    }
    const uint8_t* start = cart_get_rom_pointer(cart, bank, first);
    const uint8_t* last = cart_get_rom_pointer(cart, bank, uint16_t(first | 0xFF));
    // A mirror wrap inside the page breaks the run.
    if (start == nullptr || last != start + 0xFF) return nullptr;
    return start;
}

uint8_t cart_read(Cartridge* cart, uint8_t bank, uint16_t offset) {
    if (cart == nullptr) return 0;
    switch (cart->kind) {
    case kCartLoRom: return read_lorom(cart, bank, offset);
    case kCartHiRom: return read_hirom(cart, bank, offset);
    case kCartSuperFx: return read_superfx(cart, bank, offset);
    case kCartCx4: {
        catch_up(cart);
        if (system_bank(bank) && sram_window(offset)) return copro_read(cart, bank, offset, 0);
        uint8_t value = 0;
        if ((bank & 0x7F) == 0 && offset >= 0xFFC0 && copro_read_rom(cart, bank, offset, &value)) return value;
        return read_lorom(cart, bank, offset);
    }
    case kCartDsp1:
    case kCartDsp1HiRom:
        catch_up(cart);
        if (cart_dsp1_window(cart, bank, offset, nullptr)) return copro_read(cart, bank, offset, 0);
        if (cart->sram != nullptr && dsp1_sram_window(bank, offset))
            return cart->sram[offset & 0x1FFF & (cart->sram_size - 1)];
        return cart->kind == kCartDsp1 ? read_lorom(cart, bank, offset) : read_hirom(cart, bank, offset);
    case kCartSa1: {
        // Every S-CPU access of this board is the SA-1's: the short way.
        const CartCoprocessorOps& ops = g_ops[kCartSa1];
        if (cart->sa1 == nullptr || ops.read == nullptr) return 0xFF;
        if (cart->clock_source != nullptr && ops.run_to != nullptr) ops.run_to(cart, *cart->clock_source);
        return ops.read(cart, bank, offset);
    }
    case kCartSdd1: {
        catch_up(cart);
        if (sdd1_register(bank, offset)) return copro_read(cart, bank, offset, 0);
        uint8_t value = 0;
        if (bank >= 0xC0 && copro_read_rom(cart, bank, offset, &value)) return value;
        return read_lorom(cart, bank, offset);
    }
    default: return 0;
    }
}

void cart_write(Cartridge* cart, uint8_t bank, uint16_t offset, uint8_t value) {
    if (cart == nullptr) return;
    switch (cart->kind) {
    case kCartLoRom: write_lorom_sram(cart, bank, offset, value); break;
    case kCartHiRom: write_hirom_sram(cart, bank, offset, value); break;
    case kCartSuperFx: write_superfx(cart, bank, offset, value); break;
    case kCartCx4:
        catch_up(cart);
        if (system_bank(bank) && sram_window(offset))
            copro_write(cart, bank, offset, value);
        else
            write_lorom_sram(cart, bank, offset, value);
        break;
    case kCartDsp1:
    case kCartDsp1HiRom:
        catch_up(cart);
        if (cart_dsp1_window(cart, bank, offset, nullptr))
            copro_write(cart, bank, offset, value);
        else if (cart->sram != nullptr && dsp1_sram_window(bank, offset))
            cart->sram[offset & 0x1FFF & (cart->sram_size - 1)] = value;
        else if (cart->kind == kCartDsp1)
            write_lorom_sram(cart, bank, offset, value);
        else
            write_hirom_sram(cart, bank, offset, value);
        break;
    case kCartSa1:
        catch_up(cart);
        copro_write(cart, bank, offset, value);
        break;
    case kCartSdd1:
        catch_up(cart);
        if (sdd1_register(bank, offset))
            copro_write(cart, bank, offset, value);
        else
            write_lorom_sram(cart, bank, offset, value);
        break;
    default: break;
    }
}

void cart_catch_up_coprocessors(Cartridge* cart, uint64_t master_clock) {
    if (cart == nullptr || !has_coprocessor(cart)) return;
    const CartCoprocessorOps* ops = ops_of(cart);
    if (ops->run_to != nullptr) ops->run_to(cart, master_clock);
}

void cart_note_bus_address(Cartridge* cart, uint8_t bank, uint16_t offset) {
    if (cart != nullptr) cart->bus_address = uint32_t(bank) << 16 | offset;
}

void cart_set_clock_source(Cartridge* cart, uint64_t* clock) {
    if (cart == nullptr || clock == nullptr) return;
    cart->clock_source = clock;
    anchor_clock(cart);
}

bool cart_irq_line(Cartridge* cart) {
    if (cart == nullptr || !has_coprocessor(cart)) return false;
    const CartCoprocessorOps* ops = ops_of(cart);
    return ops->irq_line != nullptr && ops->irq_line(cart);
}

void cart_after_state_load(Cartridge* cart) {
    if (cart != nullptr) anchor_clock(cart);
}

void cart_dma_register_write(Cartridge* cart, uint16_t address, uint8_t value) {
    if (cart == nullptr || cart->kind != kCartSdd1 || cart->sdd1 == nullptr) return;
    const CartCoprocessorOps* ops = ops_of(cart);
    if (ops->dma_register_write != nullptr) ops->dma_register_write(cart, address, value);
}

void cart_serialize(Cartridge* cart, StateStream* stream) {
    if (cart == nullptr || stream == nullptr) return;
    if (cart->sram != nullptr) stream->transfer(stream, cart->sram, cart->sram_size);
    const CartCoprocessorOps* ops = ops_of(cart);
    if (!has_coprocessor(cart) || ops->serialize == nullptr) return;
    if (cart->superfx != nullptr && snes_get_state_version() <= 8) return;
    if (cart->sa1 != nullptr) state_transfer(stream, cart->bus_address);
    ops->serialize(cart, stream);
}

bool cart_read_header(const uint8_t* image, size_t size, size_t position, CartHeader* out) {
    if (image == nullptr || out == nullptr || position < 16 || position > size || size - position < 64) return false;
    const uint8_t* p = image + position;
    CartHeader h = {};
    h.header_kind = p[26] == 0x33 ? 3 : (p[20] == 0 ? 2 : 1);
    for (int i = 0; i < 21; i++) h.title[i] = (p[i] >= 0x20 && p[i] <= 0x7E) ? char(p[i]) : '.';
    h.speed = p[21] >> 4;
    h.map = p[21] & 0xF;
    h.coprocessor = p[22] >> 4;
    h.chips = p[22] & 0xF;
    h.rom_size = size_from_shift(p[23] & 31);
    h.sram_size = size_from_shift(p[24] & 31);
    h.region = p[25];
    h.maker = p[26];
    h.version = p[27];
    h.checksum_complement = uint16_t(p[28] | p[29] << 8);
    h.checksum = uint16_t(p[30] | p[31] << 8);
    if (h.header_kind == 3) {
        for (int i = 0; i < 2; i++) h.maker_code[i] = (p[i - 16] >= 0x20 && p[i - 16] <= 0x7E) ? char(p[i - 16]) : '.';
        for (int i = 0; i < 4; i++) h.game_code[i] = (p[i - 14] >= 0x20 && p[i - 14] <= 0x7E) ? char(p[i - 14]) : '.';
        h.expansion_flash_size = size_from_shift(p[-4]);
        h.expansion_ram_size = size_from_shift(p[-3]);
        h.special_version = p[-2];
    }
    if (h.header_kind >= 2) h.chipset_subtype = p[-1];
    h.pal = (h.region >= 2 && h.region <= 12) || h.region == 17;
    h.layout = position < 0x9000 ? 1 : 2;

    int score = 0;
    score += h.region <= 20 ? 5 : -2;
    score += (h.chips == 7 || h.chips == 8 || h.chips >= 11) ? -2 : 5;
    score += uint32_t(h.checksum) + h.checksum_complement == 0xFFFF ? 8 : -6;
    uint16_t vector = uint16_t(p[0x3C] | p[0x3D] << 8);
    score += vector >= 0x8000 ? 8 : -20;
    score += (h.coprocessor >= 6 && h.coprocessor <= 13) ? -2 : 5;
    score += (h.map <= 3 || h.map == 5) ? 5 : -2;
    bool fast_code = h.speed == 2 || h.speed == 3;
    size_t opcode_at = position + (vector & 0x7FFF) - 0x7FC0;
    if (opcode_at >= size) {
        score += fast_code ? -9 - 6 : -18 - 6;
    } else {
        uint8_t opcode = image[opcode_at];
        if (opcode == 0x78 || opcode == 0x18)
            score += fast_code ? 11 : 2;
        else
            score += fast_code ? 5 : -4;
        if (opcode == 0x4C || opcode == 0x5C || opcode == 0x9C) score += 3;
        if (opcode == 0x00 || opcode == 0xFF || opcode == 0xDB) score -= 6;
    }
    h.score = int16_t(score);
    *out = h;
    return true;
}

namespace {

bool title_is_dsp1_hirom(const CartHeader& h) {
    for (int i = 0; i < g_dsp1_title_count; i++)
        if (std::memcmp(h.title, g_dsp1_titles[i], 21) == 0) return true;
    return false;
}

bool title_is_sdd1(const CartHeader& h) {
    for (int i = 0; i < g_sdd1_prefix_count; i++) {
        size_t n = std::strlen(g_sdd1_prefixes[i]);
        if (n > 0 && std::memcmp(h.title, g_sdd1_prefixes[i], n) == 0) return true;
    }
    return false;
}

// The SRAM a mod plugin asked for; a negative answer means none.
uint32_t synthetic_sram_size() {
    int size = snes_mod_runtime_synthetic_sram_size_c();
    return size > 0 ? uint32_t(size) : 0;
}

}  // namespace

bool snes_load(Console* console, const uint8_t* image, size_t size) {
    if (console == nullptr || console->cart == nullptr || image == nullptr) return false;
    if (size < 32768) {
        std::printf("Failed to load rom: rom too small (%d bytes)\n", int(size));
        return false;
    }
    if (size > size_t(kCartMaxRomSize) + 512) {
        std::fprintf(stderr, "[cart] rom too large (%zu bytes)\n", size);
        return false;
    }

    // Four candidates, in this order: $7FC0 and $FFC0 of a plain dump, and
    // $81C0 and $101C0, the same two behind a 512-byte copier header. The
    // file size does not decide: dumps with odd sizes and headers the size
    // does not betray both exist. The first holds with a score of at least
    // 0; a later one needs a strictly higher score.
    struct Candidate {
        size_t position;
        size_t minimum_size;
    };
    static const Candidate kCandidates[4] = {{0x7FC0, 0}, {0x81C0, 0x8200}, {0xFFC0, 0x10000}, {0x101C0, 0x10200}};
    CartHeader best = {};
    size_t best_position = kCandidates[0].position;
    cart_read_header(image, size, kCandidates[0].position, &best);
    if (best.score < 0) best.score = 0;
    for (int i = 1; i < 4; ++i) {
        const Candidate& c = kCandidates[i];
        CartHeader candidate = {};
        if (size < c.minimum_size || !cart_read_header(image, size, c.position, &candidate)) continue;
        if (candidate.score > best.score) {
            best = candidate;
            best_position = c.position;
        }
    }
    const bool copier = best_position == 0x81C0 || best_position == 0x101C0;
    // The header's layout is that of the image without the copier header.
    const uint8_t* data = image;
    uint32_t file_size = uint32_t(size);
    if (copier) {
        data += 512;
        file_size -= 512;
    }

    uint8_t kind = best.layout;
    if (best.coprocessor == 1) kind = kCartSuperFx;
    if (best.coprocessor == 3) kind = kCartSa1;
    if (best.coprocessor == 15 && best.chipset_subtype == 0x10) kind = kCartCx4;
    if (best.coprocessor == 0 && (best.chips == 3 || best.chips == 5)) {
        if (best.speed == 2 && best.map == 0 && best.chips == 3) {
            kind = kCartDsp1;
        } else if (title_is_dsp1_hirom(best) && best.speed == 3 && best.map == 1 && best.chips == 5) {
            kind = kCartDsp1HiRom;
        } else {
            std::printf("Failed to load rom: unsupported DSP board (map=%x, cartridge type=%02x)\n",
                        best.speed << 4 | best.map, best.coprocessor << 4 | best.chips);
            return false;
        }
    }
    if (best.coprocessor == 15 && best.chipset_subtype != 0x10) {
        std::printf(
            "Warning! Unmodelled custom coprocessor ($FFBF sub-type %02x) — its register window is unbacked; expect "
            "off-rails reads.\n",
            best.chipset_subtype);
    }
    if ((best.coprocessor == 4 && (best.chips == 3 || best.chips == 5) && best.maker == 0x33) || title_is_sdd1(best))
        kind = kCartSdd1;
    std::printf("[snes_load] name=%s coproc=%d chips=%d maker=%02x -> cartType=%d\n", best.title, best.coprocessor,
                best.chips, best.maker, kind);

    uint32_t sram = 0;
    bool synthetic = false;
    switch (kind) {
    case kCartSuperFx:
        if (best.header_kind == 3 && best.expansion_ram_size > 1024 && best.expansion_ram_size <= 262144)
            sram = best.expansion_ram_size;
        else if (best.sram_size > 1024)
            sram = best.sram_size;
        else
            sram = 65536;
        break;
    case kCartCx4: synthetic = true; break;
    case kCartDsp1:
    case kCartDsp1HiRom:
    case kCartSa1:
    case kCartSdd1:
        if (best.sram_size > 1024)
            sram = best.sram_size;
        else
            synthetic = true;
        break;
    default:
        if (best.chips == 0 || best.sram_size == 0)
            synthetic = true;
        else
            sram = best.sram_size;
        break;
    }
    if (synthetic) sram = synthetic_sram_size();
    if (sram > kCartMaxSramSize) {
        std::fprintf(stderr, "[cart] SRAM size %u bytes is beyond the %u bytes a board can address\n", sram,
                     kCartMaxSramSize);
        return false;
    }

    uint32_t n = 32768;
    while (n < file_size) n <<= 1;
    uint8_t* mirrored = static_cast<uint8_t*>(std::malloc(n));
    if (mirrored == nullptr) {
        std::fprintf(stderr, "[cart] out of memory for a %u-byte ROM\n", n);
        return false;
    }
    std::memcpy(mirrored, data, file_size);
    // The mapping is constant over runs of the lowest set bit of the size.
    uint32_t run = file_size & (~file_size + 1);
    for (uint32_t at = file_size; at < n; at += run) {
        uint32_t len = run < n - at ? run : n - at;
        std::memcpy(mirrored + at, data + mirror_offset(at, file_size), len);
    }

    bool ok = cart_load(console->cart, kind, mirrored, n, sram);
    std::free(mirrored);
    if (!ok) return false;
    console->cart->rom_file_size = file_size;
    console->cart->pal = best.pal;
    if (console->ppu != nullptr) ppu_set_pal(console->ppu, best.pal != 0);
    return true;
}

void cart_set_coprocessor_ops(uint8_t kind, const CartCoprocessorOps* ops) {
    if (kind >= kCartKindCount) return;
    g_ops[kind] = ops != nullptr ? *ops : CartCoprocessorOps{};
}

void cart_set_rom_patch(const CartRomPatch* patch) {
    g_have_patch = patch != nullptr && patch->pattern != nullptr && patch->replacement != nullptr;
    g_patch = g_have_patch ? *patch : CartRomPatch{};
}

void cart_set_dsp1_hirom_titles(const char* const* titles, int count) {
    g_dsp1_title_count = 0;
    for (int i = 0; titles != nullptr && i < count && i < kMaxTitles; i++) copy_title(g_dsp1_titles[g_dsp1_title_count++], titles[i]);
}

void cart_set_sdd1_title_prefixes(const char* const* prefixes, int count) {
    g_sdd1_prefix_count = 0;
    for (int i = 0; prefixes != nullptr && i < count && i < kMaxTitles; i++) {
        size_t n = std::strlen(prefixes[i]);
        if (n > 21) n = 21;
        std::memset(g_sdd1_prefixes[g_sdd1_prefix_count], 0, 22);
        std::memcpy(g_sdd1_prefixes[g_sdd1_prefix_count++], prefixes[i], n);
    }
}
