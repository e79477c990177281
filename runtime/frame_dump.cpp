/*
 * Writes what the emulated console holds to disk along three independent routes. Screenshots ride
 * on the presentation of a frame and are chosen by environment variables read once, at the first
 * frame handed over. A framedump run stays idle until it is started with a folder; from then on a
 * hook writes WRAM per frame, and the picture and video writers pass the same frame-range gate.
 * The state bundle is a one-shot snapshot whose files share one base name, and it needs neither of
 * the other two. Pictures come in as 32-bit pixels with a pitch in bytes and leave as BMP files.
 */
#include "runtime/frame_dump.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/cart.h"
#include "console/dma.h"
#include "console/ppu.h"
#include "console/ppu_journal.h"
#include "console/ppu_render.h"
#include "console/snes.h"
#include "coproc/superfx.h"
#include "host/digest.h"
#include "runtime/apu_stats.h"
#include "runtime/entry.h"
#include "sound/apu.h"

namespace {

// Screenshot settings plus the progress made through them. Two modes can run side by side: one
// file at a fixed path, and a numbered series in a folder. The string members point at the
// environment's own text, not at copies, so these variables must not be changed once they have
// been read.
struct BmpSettings {
    bool read = false;
    const char* single = nullptr;
    long single_frame = -1;  // -1: every 60th call
    const char* folder = nullptr;
    long start = 0;
    long end = 2147483647;
    long step = 60;
    // The frame number the series writes next. It starts at start and moves on by step, so it
    // doubles as the record of what has already been written.
    long next = 0;
    bool single_done = false;
    uint64_t calls = 0;
};
BmpSettings g_bmp;

// Treats a variable set to an empty string like an unset one, so callers have just null to test
// for.
const char* env_value(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

void read_settings() {
    if (g_bmp.read) return;
    // Set before the parsing, so the environment is consulted once per process and later changes
    // to it have no effect.
    g_bmp.read = true;
    g_bmp.single = env_value("SKARROW_FRAME_BMP");
    if (const char* f = env_value("SKARROW_FRAME_BMP_FRAME")) g_bmp.single_frame = std::atol(f);
    g_bmp.folder = env_value("SKARROW_FRAME_BMP_DIR");
    if (const char* s = env_value("SKARROW_FRAME_BMP_START")) g_bmp.start = std::atol(s);
    if (const char* e = env_value("SKARROW_FRAME_BMP_END")) g_bmp.end = std::atol(e);
    if (const char* st = env_value("SKARROW_FRAME_BMP_STEP")) g_bmp.step = std::atol(st);
    // A step of zero or less would keep next from advancing and the series loop in
    // recomp_frame_shots from ending. atol also gives 0 for text that is not a number, so that
    // falls back to 60 as well.
    if (g_bmp.step < 1) g_bmp.step = 60;
    g_bmp.next = g_bmp.start;
}

// Stores the value low byte first whatever the host's byte order, as BMP headers require: 54
// becomes 36 00 00 00 in hex.
void put32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

}  // namespace

// Writes an uncompressed 32-bit BMP. The pitch may exceed width * 4; the surplus bytes of each row
// are skipped. False means bad arguments or a failed write, and after a failed write a partial
// file can remain.
bool dump_write_bmp32(const char* path, const uint32_t* pixels, int pitch, int width, int height) {
    if (path == nullptr || pixels == nullptr || width < 1 || height < 1 || pitch < width * 4) return false;
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "[framedump] cannot write %s\n", path);
        return false;
    }
    uint8_t header[54] = {'B', 'M'};
    // Four bytes per pixel make each row a multiple of 4 already, so no padding enters the size. A
    // 256 x 224 picture gives 229376 bytes, and 229430 with the 54 header bytes.
    uint32_t image = (uint32_t)width * (uint32_t)height * 4;
    put32(header + 2, 54 + image);
    put32(header + 10, 54);
    put32(header + 14, 40);
    put32(header + 18, (uint32_t)width);
    // A negative height marks the rows as stored top to bottom, which lets the loop below write
    // them in memory order.
    put32(header + 22, (uint32_t)(-height));
    header[26] = 1;
    header[28] = 32;
    put32(header + 34, image);
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    for (int y = 0; y < height && ok; ++y)
        ok = std::fwrite(reinterpret_cast<const uint8_t*>(pixels) + (size_t)y * pitch, 4, (size_t)width, f) ==
             (size_t)width;
    // Buffered data may reach the disk only at the close, so its result counts too. The close
    // stands first in the expression so that it also runs after a failed write.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// Copies a tightly packed frame into a surface whose rows are pitch bytes apart, leaving the bytes
// beyond width * 4 in each row alone. The screenshots are taken from the source frame, not from
// the surface, and an early return skips them as well.
void recomp_copy_frame_to_surface(void* destination, int pitch, const uint32_t* frame, int width, int height) {
    if (destination == nullptr || frame == nullptr || width <= 0 || height <= 0) return;
    for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(destination) + (size_t)y * pitch, frame + (size_t)y * width,
                    (size_t)width * 4);
    recomp_frame_shots(frame, width, height);
}

// Meant to be called once per presented frame. The single file and the series are decided
// separately, so one call can write both.
void recomp_frame_shots(const uint32_t* frame, int width, int height) {
    if (frame == nullptr || width <= 0 || height <= 0) return;
    read_settings();
    long frame_counter = recomp_frame_counter();
    if (g_bmp.single) {
        ++g_bmp.calls;
        if (g_bmp.single_frame < 0) {
            // Counts calls, not emulated frames: the first picture comes with the 60th call, and
            // each later one overwrites the same file.
            if (g_bmp.calls % 60 == 0) dump_write_bmp32(g_bmp.single, frame, width * 4, width, height);
        } else if (!g_bmp.single_done && frame_counter >= g_bmp.single_frame) {
            g_bmp.single_done = true;
            dump_write_bmp32(g_bmp.single, frame, width * 4, width, height);
        }
    }
    if (g_bmp.folder) {
        // Catches up when the frame counter has jumped, so the numbering has no gaps. With start 0
        // and step 60, a first call at frame 130 writes files 000000, 000060 and 000120, each
        // holding the current picture. The name carries the scheduled number, not the frame on
        // screen.
        while (g_bmp.next <= g_bmp.end && g_bmp.next <= frame_counter) {
            char path[1024];
            std::snprintf(path, sizeof path, "%s/frame_%06ld.bmp", g_bmp.folder, g_bmp.next);
            dump_write_bmp32(path, frame, width * 4, width, height);
            g_bmp.next += g_bmp.step;
        }
    }
}

// ---- The framedump run -----------------------------------------------------------

namespace {

// Settings of the framedump run. The folder is copied here, so the caller's string need not
// outlive the call. Both range ends are inclusive.
struct FramedumpSettings {
    bool active = false;
    char folder[512] = {};
    bool pixels = false;
    unsigned long start = 0;
    unsigned long end = 4294967295ul;
};
FramedumpSettings g_dump;

// The gate shared by the framedump writers. It is false until framedump has succeeded, so those
// writers can be called unconditionally.
bool in_range(uint32_t frame) { return g_dump.active && frame >= g_dump.start && frame <= g_dump.end; }

bool write_whole(const char* path, const void* data, size_t size) {
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// Base 0 lets strtoul take hexadecimal and octal as well as decimal: "0x40" gives 64 and "010"
// gives 8. An unset or empty variable gives the fallback.
unsigned long env_unsigned(const char* name, unsigned long fallback) {
    const char* v = std::getenv(name);
    if (v == nullptr || v[0] == '\0') return fallback;
    return std::strtoul(v, nullptr, 0);
}

// Accepts exactly "1"; "true", "yes" or "01" count as off.
bool env_is_one(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, "1") == 0;
}

}  // namespace

// Starts the run. The range and the pixel switch are read from the environment here and then stay
// fixed. False leaves the run as it was with respect to the active flag and the hook, since both
// are set last.
bool framedump(const char* folder) {
    if (folder == nullptr || folder[0] == '\0') return false;
    // A name that does not fit is refused rather than cut short, as a shortened path would name
    // another folder. The limit of 511 characters also leaves ample room for the file names added
    // in the 1024-byte path buffers.
    if (std::strlen(folder) >= sizeof g_dump.folder) {
        std::fprintf(stderr, "[framedump] folder name too long\n");
        return false;
    }
    std::snprintf(g_dump.folder, sizeof g_dump.folder, "%s", folder);
    g_dump.pixels = env_is_one("SKARROW_FRAMEDUMP_PIXELS");
    g_dump.start = env_unsigned("SKARROW_FRAMEDUMP_START", 0);
    g_dump.end = env_unsigned("SKARROW_FRAMEDUMP_END", 4294967295ul);
    // An existing folder is accepted, so a run can be repeated into it and overwrites files of the
    // same name. mkdir creates just the last path component; its parents must exist.
    if (mkdir(g_dump.folder, 0755) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "[framedump] cannot create '%s': %s\n", g_dump.folder, std::strerror(errno));
        return false;
    }
    g_dump.active = true;
    recomp_set_frame_dump_hook(framedump_write_wram);
    std::fprintf(stderr, "framedump: writing to '%s' frames %u..%u\n", g_dump.folder,
                 static_cast<unsigned>(g_dump.start), static_cast<unsigned>(g_dump.end));
    return true;
}

bool framedump_active() { return g_dump.active; }

// Installed as the per-frame hook by framedump. It writes a small JSON with a checksum, then the
// raw memory; comparing checksums finds the first differing frame of two runs without reading the
// large files. The two files are independent: failing to open the JSON does not stop the other.
void framedump_write_wram(int32_t frame, const uint8_t* wram) {
    uint32_t n = static_cast<uint32_t>(frame);
    // The sign test matters: -1 converts to 4294967295, which the default range would accept.
    if (frame < 0 || wram == nullptr || !in_range(n)) return;
    char path[1024];
    std::snprintf(path, sizeof path, "%s/frame_%06u.json", g_dump.folder, n);
    if (FILE* f = std::fopen(path, "w")) {
        std::fprintf(f, "{\n  \"frame\": %u,\n  \"wram_size\": %u,\n  \"crc32_wram\": \"0x%08X\"\n}\n", n,
                     static_cast<unsigned>(kWramSize), hash_crc32(wram, kWramSize));
        std::fclose(f);
    }
    std::snprintf(path, sizeof path, "%s/frame_%06u_wram.bin", g_dump.folder, n);
    write_whole(path, wram, kWramSize);
}

void framedump_write_bmp(uint32_t frame, const uint32_t* pixels, int pitch, int width, int height) {
    if (!in_range(frame) || !g_dump.pixels || pixels == nullptr) return;
    // The upper bounds keep the arithmetic within 32 bits: 16384 * 4 is 65536 bytes per row, and
    // the largest picture takes 1073741824 bytes.
    if (width < 1 || width > 16384 || height < 1 || height > 16384 || pitch < width * 4) return;
    char path[1024];
    std::snprintf(path, sizeof path, "%s/frame_%06u.bmp", g_dump.folder, frame);
    dump_write_bmp32(path, pixels, pitch, width, height);
}

// Writes video memory, palette and a set of registers for one frame. It needs its own variable on
// top of the pixel switch, and that variable is looked up at each call rather than once at the
// start.
void framedump_write_video(uint32_t frame, const Ppu* ppu) {
    if (!in_range(frame) || !g_dump.pixels || ppu == nullptr || !env_is_one("SKARROW_FRAMEDUMP_VIDEO")) return;
    char path[1024];
    uint8_t vram[65536];
    // The memory is held as 16-bit words and written low byte first, so the file does not depend
    // on the host. A word 0x1234 at index 1 becomes 34 12 at offsets 2 and 3.
    for (int k = 0; k < 32768; ++k) {
        vram[k * 2] = static_cast<uint8_t>(ppu->mem.vram[k]);
        vram[k * 2 + 1] = static_cast<uint8_t>(ppu->mem.vram[k] >> 8);
    }
    std::snprintf(path, sizeof path, "%s/frame_%06u_vram.bin", g_dump.folder, frame);
    write_whole(path, vram, sizeof vram);
    uint8_t cgram[512];
    for (int k = 0; k < 256; ++k) {
        cgram[k * 2] = static_cast<uint8_t>(ppu->mem.cgram[k]);
        cgram[k * 2 + 1] = static_cast<uint8_t>(ppu->mem.cgram[k] >> 8);
    }
    std::snprintf(path, sizeof path, "%s/frame_%06u_cgram.bin", g_dump.folder, frame);
    write_whole(path, cgram, sizeof cgram);
    std::snprintf(path, sizeof path, "%s/frame_%06u_ppu.json", g_dump.folder, frame);
    FILE* f = std::fopen(path, "w");
    if (f == nullptr) return;
    const PpuRegisters& r = ppu->regs;
    std::fprintf(f,
                 "{\"frame\":%u,\"bgmode\":%u,\"bg_tile_address\":%u,\"bg_maps\":[%u,%u,%u,%u],"
                 "\"hscroll\":[%u,%u,%u,%u],\"vscroll\":[%u,%u,%u,%u],\"screen_enabled\":[%u,%u],"
                 "\"screen_windowed\":[%u,%u],\"cgadsub\":%u,\"cgwsel\":%u,\"fixed_color\":%u,\"windowsel\":%u,"
                 "\"window_positions\":[%u,%u,%u,%u]}\n",
                 frame, r.bgmode, r.bg_nba, r.bgsc[0], r.bgsc[1], r.bgsc[2], r.bgsc[3], r.bg_hofs[0], r.bg_hofs[1],
                 r.bg_hofs[2], r.bg_hofs[3], r.bg_vofs[0], r.bg_vofs[1], r.bg_vofs[2], r.bg_vofs[3], r.tm, r.ts,
                 r.tmw, r.tsw, r.cgadsub, r.cgwsel, r.fixed_colour, static_cast<unsigned>(r.window_select),
                 r.window_pos[0], r.window_pos[1], r.window_pos[2], r.window_pos[3]);
    std::fclose(f);
}

// ---- The state bundle ------------------------------------------------------------

bool dump_write_bmp24(const char* path, const uint32_t* pixels, int pitch, int width, int height) {
    if (path == nullptr || pixels == nullptr || width < 1 || height < 1 || pitch < width * 4) return false;
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    // Rows are padded to a multiple of 4 bytes, as every reader expects.
    uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    // The size counts padded rows. A width of 256 gives a stride of 768 with no padding; 257 gives
    // 771 bytes of pixels and a stride of 772.
    uint32_t image = stride * static_cast<uint32_t>(height);
    uint8_t header[54] = {'B', 'M'};
    put32(header + 2, 54 + image);
    put32(header + 10, 54);
    put32(header + 14, 40);
    put32(header + 18, static_cast<uint32_t>(width));
    put32(header + 22, static_cast<uint32_t>(height));
    header[26] = 1;
    header[28] = 24;
    put32(header + 34, image);
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    // One row is reused for the whole picture. It starts zeroed and the pixel loop does not touch
    // the padding, so those bytes stay zero.
    std::vector<uint8_t> row(stride, 0);
    // The header's height is positive here, which means bottom row first, so the source is walked
    // upwards.
    for (int y = height - 1; y >= 0 && ok; --y) {
        const uint32_t* src =
            reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) + static_cast<size_t>(y) * pitch);
        for (int x = 0; x < width; ++x) {
            // BMP stores blue, green, red, which are the low three bytes of a pixel in that order;
            // the top byte is dropped. 0x00112233 becomes 33 22 11.
            row[x * 3] = static_cast<uint8_t>(src[x]);
            row[x * 3 + 1] = static_cast<uint8_t>(src[x] >> 8);
            row[x * 3 + 2] = static_cast<uint8_t>(src[x] >> 16);
        }
        ok = std::fwrite(row.data(), 1, stride, f) == stride;
    }
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

namespace {

// Builds the bundle's file names. One buffer serves them all, so a returned path holds until the
// next call of the method.
struct DumpNames {
    const char* folder;
    const char* base;
    char path[1024];
    const char* of(const char* suffix) {
        // Without a folder the name is relative to the current directory; joining with an empty
        // folder would put the file at the root. Folder "out", base "state" and suffix ".wram.bin"
        // give "out/state.wram.bin".
        if (folder != nullptr && folder[0] != '\0')
            std::snprintf(path, sizeof path, "%s/%s%s", folder, base, suffix);
        else
            std::snprintf(path, sizeof path, "%s%s", base, suffix);
        return path;
    }
};

// Reports a failed open on stderr, so callers just test for null and move on to the next file.
FILE* open_dump(DumpNames* names, const char* suffix, const char* mode) {
    const char* path = names->of(suffix);
    FILE* f = std::fopen(path, mode);
    if (f == nullptr) std::fprintf(stderr, "state_dump: cannot open '%s'\n", path);
    return f;
}

bool dump_bytes(DumpNames* names, const char* suffix, const void* data, size_t size) {
    FILE* f = open_dump(names, suffix, "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(data, 1, size, f) == size;
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// Splits words low byte first into out, which must hold count * 2 bytes.
void words_le(const uint16_t* words, size_t count, uint8_t* out) {
    for (size_t k = 0; k < count; ++k) {
        out[k * 2] = static_cast<uint8_t>(words[k]);
        out[k * 2 + 1] = static_cast<uint8_t>(words[k] >> 8);
    }
}

// Gives the label for the log's last column; an unlisted value prints "?" so that the row is still
// written.
const char* ring_source_name(uint8_t source) {
    switch (source) {
        case kPpuSourceCpu: return "cpu";
        case kPpuSourceDma: return "dma";
        case kPpuSourceHdma: return "hdma";
        case kPpuSourceReplay: return "replay";
        default: return "?";
    }
}

const char* port_event_name(uint8_t kind) {
    switch (kind) {
        case kPortEventCpuWrite: return "cpu_wr";
        case kPortEventSpcRead: return "spc_rd";
        case kPortEventSpcWrite: return "spc_wr";
        case kPortEventCpuRead: return "cpu_rd";
        case kPortEventCpuApplied: return "cpu_ap";
        default: return "?";
    }
}

// Writes the PPU registers and the eight DMA channels as JSON. The console, its PPU and its DMA
// unit must be non-null; state_dump checks this before the call.
void write_regs(DumpNames* names, const Console* console, uint32_t frame) {
    FILE* f = open_dump(names, ".regs.json", "w");
    if (f == nullptr) return;
    const PpuRegisters& r = console->ppu->regs;
    std::fprintf(f, "{\n  \"frame\": %u,\n", frame);
    std::fprintf(f, "  \"inidisp\": %u, \"obsel\": %u, \"bgmode\": %u, \"mosaic\": %u,\n", r.inidisp, r.obsel,
                 r.bgmode, r.mosaic);
    std::fprintf(f, "  \"bgsc\": [%u, %u, %u, %u], \"bg_tile_adr\": %u,\n", r.bgsc[0], r.bgsc[1], r.bgsc[2], r.bgsc[3],
                 r.bg_nba);
    std::fprintf(f, "  \"hscroll\": [%u, %u, %u, %u], \"vscroll\": [%u, %u, %u, %u],\n", r.bg_hofs[0], r.bg_hofs[1],
                 r.bg_hofs[2], r.bg_hofs[3], r.bg_vofs[0], r.bg_vofs[1], r.bg_vofs[2], r.bg_vofs[3]);
    // The matrix list holds eight signed numbers: four matrix entries, two centre values and two
    // scroll offsets. The offsets are cast to 16-bit signed first, so 0xFFFF shows as -1.
    std::fprintf(f, "  \"m7sel\": %u, \"setini\": %u, \"m7matrix\": [%d, %d, %d, %d, %d, %d, %d, %d],\n", r.m7sel,
                 r.setini, r.m7_matrix[0], r.m7_matrix[1], r.m7_matrix[2], r.m7_matrix[3], r.m7_center[0],
                 r.m7_center[1], static_cast<int16_t>(r.m7_hofs), static_cast<int16_t>(r.m7_vofs));
    std::fprintf(f, "  \"fixed_color\": %u, \"windowsel\": %u, \"wbgobjlog\": %u,\n", r.fixed_colour,
                 static_cast<unsigned>(r.window_select), r.window_logic);
    std::fprintf(f, "  \"window\": [%u, %u, %u, %u],\n", r.window_pos[0], r.window_pos[1], r.window_pos[2],
                 r.window_pos[3]);
    std::fprintf(f, "  \"tm\": %u, \"ts\": %u, \"tmw\": %u, \"tsw\": %u,\n", r.tm, r.ts, r.tmw, r.tsw);
    std::fprintf(f, "  \"cgwsel\": %u, \"cgadsub\": %u,\n", r.cgwsel, r.cgadsub);
    std::fprintf(f, "  \"hdmaen_last\": %u,\n  \"dma\": [\n", snes_get_last_hdmaen());
    for (int ch = 0; ch < 8; ++ch) {
        const DmaChannel& c = console->dma->channels[ch];
        // The comma is left out after channel 7, since JSON allows none after the last element.
        std::fprintf(f,
                     "    {\"ch\": %d, \"mode\": %u, \"indirect\": %u, \"fromB\": %u, \"bAdr\": %u, \"aBank\": %u, "
                     "\"aAdr\": %u, \"indBank\": %u, \"size\": %u, \"hdmaActive\": %u}%s\n",
                     ch, c.mode, c.indirect, c.from_b, c.b_address, c.a_bank, c.a_address, c.indirect_bank, c.size,
                     c.hdma_active, ch < 7 ? "," : "");
    }
    std::fprintf(f, "  ]\n}\n");
    std::fclose(f);
}

void write_ppu_writes(DumpNames* names, uint32_t frame) {
    FILE* f = open_dump(names, ".ppuw.tsv", "w");
    if (f == nullptr) return;
    constexpr int32_t kMax = 65536;
    std::vector<PpuRingEntry> entries(kMax);
    int32_t wrapped = 0;
    // Asks for the writes of the given frame alone. If the ring has already lost part of them,
    // wrapped is set and the header line says so, which tells a reader that the list is
    // incomplete.
    int32_t n = ppu_export_frame_writes(frame, entries.data(), kMax, &wrapped);
    std::fprintf(f, "# frame\tline\taddr\tvalue\tsource%s\n", wrapped ? "\t(ring evicted part of this frame)" : "");
    for (int32_t k = 0; k < n; ++k) {
        const PpuRingEntry& e = entries[k];
        // The line is printed as a signed 16-bit number, so a stored 0xFFFF reads as -1.
        std::fprintf(f, "%u\t%d\t%04X\t%02X\t%s\n", e.frame, static_cast<int16_t>(e.line), e.address, e.value,
                     ring_source_name(e.source));
    }
    std::fclose(f);
}

// Takes no frame number, unlike the PPU log: it writes the events it is handed, and the frame
// column tells which frame a row belongs to.
void write_apu_events(DumpNames* names) {
    FILE* f = open_dump(names, ".apu.tsv", "w");
    if (f == nullptr) return;
    std::vector<ApuPortEvent> events(kApuDiagEventCapacity);
    uint32_t n = apudiag_copy_events(0, kApuDiagEventCapacity, events.data(), nullptr, nullptr);
    std::fprintf(f, "# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n");
    for (uint32_t k = 0; k < n; ++k) {
        const ApuPortEvent& e = events[k];
        std::fprintf(f, "%u\t%u\t%u\t%s\t%u\t%02X\t%llu\n", e.frame, e.scanline, e.hclock, port_event_name(e.kind),
                     e.port, e.value, static_cast<unsigned long long>(e.sample));
    }
    std::fclose(f);
}

}  // namespace

// Writes the whole bundle and returns 0 or -1. A failure does not end the dump; the remaining
// files are still attempted. Only the picture, WRAM, the PPU memories and SRAM affect the result,
// not the register file, the logs or the summary. The folder must exist, as it is not created
// here. A null pixels pointer leaves the picture out and is no error.
int state_dump(const char* folder, const char* base, const uint32_t* pixels, int pitch, int margin, int height,
               uint32_t frame) {
    DumpNames names = {folder, base != nullptr ? base : "state", {}};
    Console* console = recomp_console();
    bool ok = true;

    // 1. The picture: the whole widescreen line when the pitch holds it,
    // else the 256 console columns.
    int width = 256;
    int first_column = margin > 0 ? margin : 0;
    // margin * 8 + 1024 is the byte size of 256 + 2 * margin pixels. With margin 8, a pitch of
    // 1088 or more takes all 272 columns from column 0. A pitch of 1056 falls short, so the 256
    // columns starting at column 8 are taken.
    if (margin >= 1 && pitch >= margin * 8 + 1024) {
        width = 256 + 2 * margin;
        first_column = 0;
    }
    if (pixels != nullptr && height > 0) {
        const uint32_t* origin = pixels + first_column;
        // The last column read must lie inside the row. If it does not, the picture counts as
        // failed and the other files follow.
        if (pitch < (first_column + width) * 4) {
            ok = false;
        } else {
            std::vector<uint8_t> raw;
            bool raw_ok = true;
            // Running out of memory here costs just the raw file. The BMP is still tried, because
            // its writer needs a buffer of one row.
            try {
                raw.resize(static_cast<size_t>(width) * height * 4);
            } catch (...) {
                raw_ok = false;
            }
            if (raw_ok) {
                // Removes the pitch, so the raw file is width * height * 4 bytes with no gaps and
                // can be read knowing the size alone.
                for (int y = 0; y < height; ++y)
                    std::memcpy(&raw[static_cast<size_t>(y) * width * 4],
                                reinterpret_cast<const uint8_t*>(origin) + static_cast<size_t>(y) * pitch,
                                static_cast<size_t>(width) * 4);
                raw_ok = dump_bytes(&names, ".fb.bgrx", raw.data(), raw.size());
            }
            ok = raw_ok && ok;
            const char* bmp = names.of(".fb.bmp");
            if (!dump_write_bmp24(bmp, origin, pitch, width, height)) {
                std::fprintf(stderr, "state_dump: cannot open '%s'\n", bmp);
                ok = false;
            }
        }
    }

    // 2. WRAM.
    ok = dump_bytes(&names, ".wram.bin", recomp_wram(), kWramSize) && ok;

    // 3. The PPU's memories.
    Ppu* ppu = console != nullptr ? console->ppu : nullptr;
    if (ppu != nullptr) {
        // One buffer sized for VRAM, the largest of the three, is reused; each write passes its
        // own length, so leftovers from the memory before do not reach the file.
        std::vector<uint8_t> bytes(65536);
        words_le(ppu->mem.vram, 32768, bytes.data());
        ok = dump_bytes(&names, ".vram.bin", bytes.data(), 65536) && ok;
        words_le(ppu->mem.cgram, 256, bytes.data());
        ok = dump_bytes(&names, ".cgram.bin", bytes.data(), 512) && ok;
        words_le(ppu->mem.oam, 256, bytes.data());
        // The 256 words fill the first 512 bytes and the 32-byte high table follows, giving the
        // 544 bytes of the file.
        std::memcpy(&bytes[512], ppu->mem.oam_high, 32);
        ok = dump_bytes(&names, ".oam.bin", bytes.data(), 544) && ok;
    }

    // 4. SRAM, 5. APU RAM (its result does not count).
    Cartridge* cart = console != nullptr ? console->cart : nullptr;
    // Stays 0 without a cartridge or save memory. Then no SRAM file is written, the result is
    // unaffected, and the summary reports 0.
    uint32_t sram_size = cart != nullptr && cart->sram != nullptr ? cart->sram_size : 0;
    if (sram_size > 0) ok = dump_bytes(&names, ".sram.bin", cart->sram, sram_size) && ok;
    if (console != nullptr && console->apu != nullptr) dump_bytes(&names, ".apu_ram.bin", console->apu->ram, 65536);

    // 6.-10. Registers and event logs.
    if (ppu != nullptr && console->dma != nullptr) write_regs(&names, console, frame);
    write_ppu_writes(&names, frame);
    if (FILE* f = open_dump(&names, ".dma.tsv", "w")) {
        // The DMA unit keeps no event log: the file holds its header.
        std::fprintf(f, "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize\n");
        std::fclose(f);
    }
    if (cart != nullptr && cart->superfx != nullptr) {
        if (FILE* f = open_dump(&names, ".gsu.tsv", "w")) {
            // The GSU's start ring, oldest first; a run still going has no
            // stop and -1 clocks.
            std::fprintf(f, "# start_master\tstop_master\tclocks\tpc24\n");
            // The vector has as many slots as the export call is told it may fill; just the first
            // n are printed.
            std::vector<SuperFxStart> starts(kSuperFxStartRing);
            int n = superfx_export_starts(starts.data(), kSuperFxStartRing);
            for (int i = 0; i < n; ++i) {
                const SuperFxStart& e = starts[i];
                // A stop time of 0 marks an unfinished run. Start 1000 and stop 1450 give 450
                // clocks.
                long long clocks = e.stop_master != 0 ? static_cast<long long>(e.stop_master - e.start_master) : -1;
                std::fprintf(f, "%llu\t%llu\t%lld\t%06X\n", static_cast<unsigned long long>(e.start_master),
                             static_cast<unsigned long long>(e.stop_master), clocks, e.address & 0xFFFFFF);
            }
            std::fclose(f);
        }
    }
    write_apu_events(&names);

    // 11. The summary.
    if (FILE* f = open_dump(&names, ".info.json", "w")) {
        const CpuState* state = recomp_cpu();
        int vpos = console != nullptr ? console->timing.v : 0;
        int hpos = console != nullptr ? console->timing.h : 0;
        // Width and height describe the picture that was asked for, even if writing it failed;
        // without one they read 256 and 0. The beam position reads 0, 0 when there is no console.
        std::fprintf(f,
                     "{\"frame\": %u, \"fb_width\": %d, \"fb_height\": %d, \"pixel_format\": \"BGRX8888\", "
                     "\"source\": \"skarrow\", \"layer_mask\": %u, \"sram_size\": %u, \"master_clock\": %llu, "
                     "\"vpos\": %d, \"hpos\": %d}\n",
                     frame, pixels != nullptr && height > 0 ? width : 256, pixels != nullptr && height > 0 ? height : 0,
                     ppu_layer_mask(), sram_size, static_cast<unsigned long long>(state->master), vpos, hpos);
        std::fclose(f);
    }
    return ok ? 0 : -1;
}
