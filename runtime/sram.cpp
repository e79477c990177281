#include "runtime/sram.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/cart.h"
#include "console/snes.h"
#include "platform/file.h"
#include "runtime/entry.h"
#include "runtime/state.h"

namespace {

const char kSaveDir[] = "saves";

// What was last read from or written to the file, to tell a changed SRAM.
uint8_t* g_written = nullptr;
uint32_t g_written_size = 0;
bool g_written_known = false;
uint64_t g_last_poll_ms = 0;
bool g_poll_started = false;

Cartridge* cartridge() {
    Console* console = recomp_console();
    return console != nullptr ? console->cart : nullptr;
}

void remember_written(const uint8_t* data, uint32_t size) {
    if (size != g_written_size) {
        std::free(g_written);
        g_written = static_cast<uint8_t*>(std::malloc(size));
        g_written_size = g_written != nullptr ? size : 0;
    }
    g_written_known = g_written != nullptr;
    if (g_written_known) std::memcpy(g_written, data, size);
}

bool file_readable(const char* path) {
    FILE* f = platform_open_regular(path, nullptr, nullptr);
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// The folder's entry for a renamed file is durable only once the folder
// itself is synced.
void sync_parent_dir(const char* path) {
    std::string dir(path);
    size_t slash = dir.find_last_of('/');
    dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : dir.substr(0, slash));
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Reads exactly size bytes; returns how many came.
size_t read_into(const char* path, uint8_t* out, uint32_t size, bool* opened) {
    FILE* f = platform_open_regular(path, nullptr, nullptr);
    *opened = f != nullptr;
    if (f == nullptr) return 0;
    size_t got = std::fread(out, 1, size, f);
    std::fclose(f);
    return got;
}

void migrate_legacy(const char* current) {
    const GameInfo* g = recomp_game_info();
    if (g == nullptr || g->game_key == nullptr || g->game_key[0] == '\0') return;
    if (std::strcmp(kSaveDir, "saves") != 0) return;
    if (file_readable(current)) return;
    char legacy[64];
    std::snprintf(legacy, sizeof legacy, "saves/%s.srm", g->game_key);
    if (std::strcmp(legacy, current) == 0) return;
    FILE* in = platform_open_regular(legacy, nullptr, nullptr);
    if (in == nullptr) return;
    state_create_save_dirs();
    FILE* out = std::fopen(current, "wb");
    if (out == nullptr) {
        std::fclose(in);
        return;
    }
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) std::fwrite(chunk, 1, n, out);
    std::fclose(in);
    std::fclose(out);
    std::fprintf(stderr, "[saves] migrated legacy %s -> %s\n", legacy, current);
}

}  // namespace

int state_write_file_replace(const char* path, const uint8_t* data, uint64_t length, bool keep_backup) {
    if (path == nullptr || path[0] == '\0' || (data == nullptr && length != 0)) return 0;
    std::string target(path);
    std::string tmp = target + ".tmp";
    std::string bak = target + ".bak";

    // Only a regular file is ever replaced: renaming a directory that sits
    // at the target's name would move everything in it aside.
    struct stat st;
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "Unable to write %s (not a regular file)\n", path);
        return 0;
    }
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "Unable to write %s\n", tmp.c_str());
        return 0;
    }
    bool ok = length == 0 || std::fwrite(data, 1, length, f) == length;
    ok = std::fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "Unable to write %s\n", tmp.c_str());
        std::remove(tmp.c_str());
        return 0;
    }
    // The rotation renames over the old copy in one step: at every moment
    // either the target or the .bak is a whole save. When the target is
    // missing (a write that died between the two renames) or shorter than
    // a whole save while a .bak exists (a damaged file the loader passed
    // over), the .bak is the good copy and stays untouched.
    bool rotated = false;
    if (keep_backup) {
        struct stat old_target;
        bool target_whole = stat(target.c_str(), &old_target) == 0 &&
                            (static_cast<uint64_t>(old_target.st_size) >= length || !file_readable(bak.c_str()));
        if (target_whole && file_readable(target.c_str())) {
            if (std::rename(target.c_str(), bak.c_str()) != 0) {
                std::fprintf(stderr, "Unable to rotate %s to %s\n", target.c_str(), bak.c_str());
                std::remove(tmp.c_str());
                return 0;
            }
            rotated = true;
        }
    }
    if (std::rename(tmp.c_str(), target.c_str()) != 0) {
        std::fprintf(stderr, "Unable to publish %s\n", target.c_str());
        if (rotated) std::rename(bak.c_str(), target.c_str());
        std::remove(tmp.c_str());
        return 0;
    }
    sync_parent_dir(target.c_str());
    return 1;
}

int state_write_file_atomic(const char* path, const uint8_t* data, uint64_t length) {
    return state_write_file_replace(path, data, length, true);
}

void state_sram_path(char* out, size_t capacity) {
    if (out != nullptr && capacity > 0) std::snprintf(out, capacity, "%s/save.srm", kSaveDir);
}

void state_load_sram() {
    Cartridge* cart = cartridge();
    if (cart == nullptr || cart->sram == nullptr || cart->sram_size == 0) return;
    char path[128];
    state_sram_path(path, sizeof path);
    migrate_legacy(path);

    bool opened = false;
    size_t got = read_into(path, cart->sram, cart->sram_size, &opened);
    if (opened && got < cart->sram_size) std::fprintf(stderr, "Error reading %s\n", path);
    if (!opened || got < cart->sram_size) {
        // A write that died between rotating and publishing, or a damaged
        // file: the previous save is in the .bak copy.
        std::string bak = std::string(path) + ".bak";
        uint8_t* whole = static_cast<uint8_t*>(std::malloc(cart->sram_size));
        bool bak_opened = false;
        size_t bak_got = whole != nullptr ? read_into(bak.c_str(), whole, cart->sram_size, &bak_opened) : 0;
        if (bak_opened && bak_got == cart->sram_size) {
            std::memcpy(cart->sram, whole, cart->sram_size);
            std::fprintf(stderr, "[saves] %s %s; took %s\n", path, opened ? "is short" : "is missing", bak.c_str());
            got = cart->sram_size;
        }
        std::free(whole);
    }
    remember_written(cart->sram, cart->sram_size);
}

int state_save_sram() {
    Cartridge* cart = cartridge();
    if (cart == nullptr || cart->sram == nullptr || cart->sram_size < 1) return 1;
    state_create_save_dirs();
    char path[128];
    state_sram_path(path, sizeof path);
    int ok = state_write_file_atomic(path, cart->sram, cart->sram_size);
    if (ok) remember_written(cart->sram, cart->sram_size);
    return ok;
}

void state_sram_poll(uint64_t now_ms) {
    Cartridge* cart = cartridge();
    if (cart == nullptr || cart->sram == nullptr || cart->sram_size == 0) return;
    if (!g_poll_started) {
        g_poll_started = true;
        g_last_poll_ms = now_ms;
        if (!g_written_known) remember_written(cart->sram, cart->sram_size);
        return;
    }
    if (now_ms - g_last_poll_ms < kSramPollIntervalMs) return;
    g_last_poll_ms = now_ms;
    if (g_written_known && g_written_size == cart->sram_size &&
        std::memcmp(g_written, cart->sram, cart->sram_size) == 0)
        return;
    state_save_sram();
}
