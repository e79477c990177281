/*
 * Identifies the file the player selected by its digests and builds on that result: status texts,
 * the remembered path, and patched copies of the ROM. model_set_game_file resets everything known
 * about the previous file, reads the new one and passes its bytes to model_identify_game_data,
 * which sets game_status and the detail text; the disc, MSU-1 and BIOS state is refreshed after
 * that. The text, remember and patch functions later read the same LauncherState fields, so they
 * depend on the identification having run for the current path. The battery-save functions stand
 * apart: they work on battery_save_path and put existing data into numbered backups before they
 * remove or overwrite it.
 */
#include "launcher/core/game_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "launcher/core/digest.h"
#include "launcher/core/discs.h"
#include "launcher/core/file_write.h"
#include "launcher/core/model.h"
#include "launcher/core/profile.h"
#include "launcher/core/rompatch.h"
#include "launcher/core/settings.h"
#include "platform/process.h"

namespace {

// A missing profile counts as a cartridge-style one, so the file is then read and hashed.
bool disc_profile(const LauncherState* s) { return s->profile && s->profile->disc_layout_kind == 1; }

// A null digest on either side is a mismatch, so callers may pass digests that were not computed.
bool equal_hex(const char* a, const char* b) { return a && b && lkt_equal_nocase(a, b); }

bool nonempty(const char* t) { return t && *t; }

// O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; fstat on the open
// descriptor then turns away folders, devices and pipes.
bool opens_for_reading(const char* path) {
    if (!path || !*path) return false;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    close(fd);
    return ok;
}

// Continues at the current terminator and cuts off whatever does not fit, so the buffer must
// already hold a terminated string. Once one byte is left for the terminator, nothing more is
// added.
void appendf(char* buffer, size_t size, const char* format, ...) {
    size_t used = strnlen(buffer, size);
    if (used + 1 >= size) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer + used, size - used, format, args);
    va_end(args);
}

// Appends the piece only when it fits whole.
void append_whole(char* buffer, size_t size, const char* format, ...) {
    char piece[2048];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    size_t used = strnlen(buffer, size);
    // The extra 1 is the terminator: with size 16 and 10 characters used, a piece of 5 still fits
    // (10 + 5 + 1 = 16) and one of 6 is dropped.
    if (n < 0 || used + static_cast<size_t>(n) + 1 > size) return;
    std::memcpy(buffer + used, piece, static_cast<size_t>(n) + 1);
}

const char* noun(const LauncherState* s) { return nonempty(s->media_noun) ? s->media_noun : "ROM"; }

// The length test comes first because text + n - m would point before the start of a text shorter
// than the tail.
bool ends_with_nocase(const char* text, const char* tail) {
    size_t n = std::strlen(text), m = std::strlen(tail);
    return n >= m && lkt_equal_nocase(text + n - m, tail);
}

// Returns a pointer into `path`, not a copy, so callers can subtract the two to get the folder's
// length, separator included. A path that ends in a separator gives an empty name.
const char* last_component(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    return name;
}

// True for bare file names: "rom.cfg" passes, while "cfg/rom.cfg" and "C:rom.cfg" do not. Callers
// use it to decide whether the executable's folder is a second place for the file.
bool is_relative(const char* name) {
    if (std::strchr(name, '/') || std::strchr(name, '\\')) return false;
    if (std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':') return false;
    return true;
}

void set_status(LauncherState* s, const char* text) { lkt_copy(s->status_text, text); }

// Reads the written file back to verify a backup; a file that cannot be read counts as different.
bool same_bytes(const std::string& a, const char* path) {
    std::string b;
    return lkt_file_read(path, &b, kGameFileMaxBytes * 4) == kFileReadOk && a == b;
}

// lstat does not follow links, so a dangling symbolic link still counts as a taken name.
bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The first free "<save>.<n>.bak"; empty when 999 are taken.
std::string next_backup_name(const std::string& save) {
    // Takes the lowest free number, so gaps are refilled: with .1.bak and .3.bak present the
    // result is .2.bak. The numbers therefore do not tell the age of a backup.
    for (int n = 1; n <= kSaveBackupMax; ++n) {
        std::string name = save + "." + std::to_string(n) + ".bak";
        if (!exists(name)) return name;
    }
    return std::string();
}

// Moves `from` to a new numbered backup without ever replacing one.
bool move_to_backup(LauncherState* s, const std::string& save, const std::string& from) {
    std::string name = next_backup_name(save);
    if (name.empty()) {
        set_status(s, "Too many battery-save backups: remove old .bak files first.");
        return false;
    }
    // link() fails when the target name exists, where rename() would replace it. For a moment the
    // file has both names; removing the old one completes the move.
    if (link(from.c_str(), name.c_str()) == 0) {
        if (unlink(from.c_str()) != 0) {
            // The old name could not be removed, so the new one is taken back; otherwise the same
            // file would stay under two names and use up a backup number.
            unlink(name.c_str());
            set_status(s, "Could not move the old backup of the battery save aside.");
            return false;
        }
        return true;
    }
    // No hard links on this file system: a verified copy, then the removal.
    std::string bytes;
    // The order of this chain matters: the source is unlinked last, after the copy has been
    // written and read back equal, so a failure at any step leaves the source in place.
    if (lkt_file_read(from.c_str(), &bytes, kGameFileMaxBytes) != kFileReadOk ||
        !lkt_file_write(name.c_str(), bytes) || !same_bytes(bytes, name.c_str()) || unlink(from.c_str()) != 0) {
        set_status(s, "Could not move the old backup of the battery save aside.");
        return false;
    }
    return true;
}

// Puts the current save (and the host writer's own .bak) into numbered
// backups. The save itself is left in place.
bool backup_save(LauncherState* s, const std::string& save) {
    // A missing save is no error here; there may still be a host .bak to move aside.
    if (exists(save)) {
        std::string bytes;
        if (lkt_file_read(save.c_str(), &bytes, kGameFileMaxBytes) != kFileReadOk) {
            set_status(s, "Could not read the battery save; nothing was changed.");
            return false;
        }
        std::string name = next_backup_name(save);
        if (name.empty()) {
            set_status(s, "Too many battery-save backups: remove old .bak files first.");
            return false;
        }
        if (!lkt_file_write(name.c_str(), bytes) || !same_bytes(bytes, name.c_str())) {
            // Removes the partial or differing copy so that it neither occupies a number nor
            // passes for a good backup.
            unlink(name.c_str());
            set_status(s, "Could not back up the battery save; nothing was changed.");
            return false;
        }
    }
    // Handled after the save itself, so with no numbered backups yet, "game.srm" is copied to
    // "game.srm.1.bak" and "game.srm.bak" moves to "game.srm.2.bak". If this move fails, the
    // caller stops, and the copy of the save just made stays.
    std::string host_bak = save + ".bak";
    if (exists(host_bak) && !move_to_backup(s, save, host_bak)) return false;
    return true;
}

}  // namespace

bool model_read_whole_file(const char* path, std::string* out, uint64_t limit) {
    return lkt_file_read(path, out, limit) == kFileReadOk;
}

// Makes `path` the current game file; null or empty clears the selection. Everything derived from
// the previous file is reset before the new one is opened, so an early failure cannot leave old
// digests or an old verdict beside the new path.
void model_set_game_file(LauncherState* s, const char* path) {
    if (!s) return;
    if (!path) path = "";
    // A locked selection can still be loaded again under the same path; a different path is
    // ignored without a message.
    if (s->game_file_locked && std::strcmp(path, s->game_path) != 0) return;
    // An SBI file belongs to a disc, so it goes to the current disc slot and leaves the selected
    // game file and its digests as they are.
    if (ends_with_nocase(path, ".sbi")) {
        if (s->current_disc >= 0 && s->sbi_pairing_fn) model_set_disc_path(s, s->current_disc, path);
        else set_status(s, "Select a supported disc first, then select its matching SBI file.");
        return;
    }
    s->status_text[0] = '\0';
    s->has_game_file = path[0] != '\0';
    lkt_copy(s->game_path, path);
    s->game_sha1_hex[0] = '\0';
    // The prepared patched copy was made from the previous file; keeping its path would launch
    // that game instead of the new selection.
    s->launch_path_override[0] = '\0';
    s->launch_override_sha1[0] = '\0';
    lkt_copy(s->game_file_name, s->has_game_file ? last_component(s->game_path) : "(none)");
    s->game_size_text[0] = '\0';
    s->game_size = 0;
    s->crc_match = s->sha256_match = s->sha1_match = false;
    // 0 means no verdict yet. The codes set below are 1 verified, 2 nothing to compare with, 3 a
    // known but not accepted dump, 4 unknown, 5 an archive, 6 unreadable.
    s->game_status = 0;
    s->game_sha256_hex[0] = '\0';
    s->game_crc32_hex[0] = '\0';
    s->game_identified_as[0] = '\0';
    s->game_status_detail[0] = '\0';

    if (s->has_game_file) {
        int fd = open(s->game_path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        bool opened = fd >= 0;
        struct stat st;
        // Non-blocking mode was needed for the open; F_SETFL with 0 clears it again before the
        // reads. Anything but a regular file is closed here and then reported like a file that did
        // not open.
        if (opened && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0)) {
            close(fd);
            fd = -1;
            opened = false;
        }
        if (opened) {
            int64_t size = st.st_size;
            s->game_size = size;
            if (size > 0) {
                // Example: 4194304 bytes give "4.00 MB (32 Mbit)", as 4194304 * 8 = 33554432 and
                // shifting right by 20 leaves 32. The Mbit figure is rounded down.
                std::snprintf(s->game_size_text, sizeof s->game_size_text, "%.2f MB (%ld Mbit)",
                              static_cast<double>(size) / 1048576.0, static_cast<long>((size * 8) >> 20));
            }
            // Disc images are not read or hashed here: they get a size, and their game_status
            // stays 0.
            if (!disc_profile(s)) {
                // Checked before the resize below, so an oversized file is refused without
                // allocating memory for it.
                if (static_cast<uint64_t>(size) > kGameFileMaxBytes) {
                    s->game_status = 6;
                    lkt_copy(s->game_status_detail, "This file is too large to be a game file.");
                } else if (size > 0) {
                    std::string data;
                    bool ok = true;
                    // An allocation failure is caught and ends as "could not be read" instead of
                    // leaving the function as an exception.
                    try {
                        data.resize(static_cast<size_t>(size));
                    } catch (...) {
                        ok = false;
                    }
                    size_t got = 0;
                    while (ok && got < data.size()) {
                        ssize_t n = read(fd, &data[got], data.size() - got);
                        if (n < 0 && errno == EINTR) continue;
                        // A result of 0 before all bytes have arrived means the file shrank after
                        // fstat. That counts as a failure, so a partial file is not hashed and
                        // identified.
                        if (n <= 0) ok = false;
                        else got += static_cast<size_t>(n);
                    }
                    if (!ok) {
                        s->game_status = 6;
                        lkt_copy(s->game_status_detail, "This file could not be read.");
                    } else {
                        model_identify_game_data(s, reinterpret_cast<const uint8_t*>(data.data()), data.size());
                    }
                }
            }
            close(fd);
        }
        // A status still at 0 means that neither a read error nor a verdict was recorded: the file
        // was empty or did not open. `opened` tells the two apart.
        if (s->game_status == 0 && !disc_profile(s)) {
            s->game_status = 6;
            lkt_copy(s->game_status_detail, opened ? "This file is empty."
                                                   : "This file could not be opened. It may have been moved or deleted.");
        }
    }
    if (s->game_size_text[0] == '\0') lkt_copy(s->game_size_text, "--");
    model_sync_current_disc(s);
    model_disc_layout_probe(s);
    // Needs crc_match from the identification above, so it has to come after it. msu1_patch_done
    // keeps the offer from returning once it was applied or skipped.
    s->msu1_patch_offer_shown = s->msu1_offered && nonempty(s->msu1_patch_path) && s->has_game_file && s->crc_match &&
                                !s->msu1_patch_done;
    if (s->bios_supported && (s->bios_check || s->bios_verify)) model_check_bios(s);
}

// Each digest the row lists must match, and a row that lists none matches nothing. A row with a
// matching SHA-1 and a differing CRC32 is therefore no match, while one with a matching CRC32
// alone is.
bool model_catalog_row_matches(const KnownRom* row, const char* sha256, const char* sha1, const char* crc) {
    if (!row) return false;
    bool any = false;
    if (nonempty(row->sha256)) {
        if (!equal_hex(row->sha256, sha256)) return false;
        any = true;
    }
    if (nonempty(row->sha1)) {
        if (!equal_hex(row->sha1, sha1)) return false;
        any = true;
    }
    if (nonempty(row->crc32)) {
        if (!equal_hex(row->crc32, crc)) return false;
        any = true;
    }
    return any;
}

bool model_has_accepted_rom(const LauncherState* s) {
    if (!s) return false;
    for (int i = 0; i < s->known_rom_count; ++i) {
        if (s->known_roms[i].accepted) return true;
    }
    return false;
}

// Fills the digests, the match flags, the catalogue name, game_status and the detail text from the
// bytes in memory. The checks run from strongest to weakest and return at the first verdict, so
// their order decides the message. Null data is accepted with size 0.
void model_identify_game_data(LauncherState* s, const uint8_t* data, uint64_t size) {
    if (!s || (!data && size)) return;
    // 1.
    uint64_t skip = 0;
    // Leaves a copier or iNES header out of the digests, so that headered and bare dumps compare
    // equal. Example: 524800 % 1024 = 512, so 512 bytes are skipped and 524288 are hashed. The
    // size > 16 test also keeps the memcmp inside the data.
    if (size % 1024 == 512) skip = 512;
    else if (size > 16 && std::memcmp(data, "NES\x1A", 4) == 0) skip = 16;
    const uint8_t* body = data + skip;
    uint64_t body_size = size - skip;
    // 2.
    uint8_t sha256[32], sha1[20];
    uint32_t crc = 0;
    // The player waits on this: for a large file SHA-256 runs on a second
    // thread while this one does SHA-1 and the CRC.
    bool threaded = false;
    // From 1048576 bytes on. If the thread cannot be started, its constructor throws, `threaded`
    // stays false and the plain path below computes all three digests.
    if (body_size >= (1u << 20)) {
        try {
            std::thread worker([&] { lkt_sha256(body, body_size, sha256); });
            lkt_sha1(body, body_size, sha1);
            crc = lkt_crc32(body, body_size);
            // sha256 is written by the worker, so it must not be read before this join.
            worker.join();
            threaded = true;
        } catch (...) {
            threaded = false;
        }
    }
    if (!threaded) {
        crc = lkt_crc32(body, body_size);
        lkt_sha256(body, body_size, sha256);
        lkt_sha1(body, body_size, sha1);
    }
    lkt_hex(sha256, 32, s->game_sha256_hex);
    lkt_sha1_hex(sha1, s->game_sha1_hex);
    std::snprintf(s->game_crc32_hex, sizeof s->game_crc32_hex, "%08X", crc);
    // 3.
    s->crc_match = s->has_expected_crc32 && s->expected_crc32 == crc;
    s->sha256_match = false;
    // One match in the list is enough; the list holds alternative accepted dumps.
    for (uint64_t i = 0; i < s->expected_sha256_count; ++i) {
        if (std::memcmp(s->expected_sha256[i], sha256, 32) == 0) s->sha256_match = true;
    }
    s->sha1_match = false;
    for (uint64_t i = 0; i < s->expected_sha1_count; ++i) {
        if (nonempty(s->expected_sha1[i]) && equal_hex(s->expected_sha1[i], s->game_sha1_hex)) s->sha1_match = true;
    }
    // 4.
    const KnownRom* row = nullptr;
    // The first matching row is kept, but an accepted one replaces it even when it comes later. If
    // rows 2 and 5 both match and just row 5 is accepted, row 5 supplies the name and the verdict.
    for (int i = 0; i < s->known_rom_count; ++i) {
        const KnownRom* r = &s->known_roms[i];
        if (!model_catalog_row_matches(r, s->game_sha256_hex, s->game_sha1_hex, s->game_crc32_hex)) continue;
        if (!row) row = r;
        if (r->accepted) {
            row = r;
            break;
        }
    }
    if (row) lkt_copy(s->game_identified_as, row->name);
    // 5.
    bool any_expectation = s->has_expected_crc32 || s->expected_sha256_count > 0 || s->expected_sha1_count > 0;
    // Each kind of digest the host supplied has to match: with a CRC32 and two SHA-256 values, the
    // CRC32 and one of the two. With no expectations this is true by itself, which is why
    // any_expectation is tested beside it.
    bool all_matched = (!s->has_expected_crc32 || s->crc_match) && (s->expected_sha256_count == 0 || s->sha256_match) &&
                       (s->expected_sha1_count == 0 || s->sha1_match);
    if (any_expectation && all_matched) {
        s->game_status = 1;
        return;
    }
    // An accepted catalogue row is enough on its own, even when the host's direct expectations did
    // not match.
    if (row && row->accepted) {
        s->game_status = 1;
        return;
    }
    // 6.
    if (!row) {
        // Looks at the start of the whole file, not at the body after a skipped header. It runs
        // before the test for missing expectations, so an archive is named as such even when the
        // host gave nothing to compare with.
        const char* archive = nullptr;
        if (size >= 4 && data[0] == 0x50 && data[1] == 0x4B &&
            ((data[2] == 3 && data[3] == 4) || (data[2] == 5 && data[3] == 6) || (data[2] == 7 && data[3] == 8)))
            archive = "ZIP";
        else if (size >= 6 && std::memcmp(data, "\x37\x7A\xBC\xAF\x27\x1C", 6) == 0)
            archive = "7z";
        else if (size >= 6 && std::memcmp(data, "Rar!\x1A\x07", 6) == 0)
            archive = "RAR";
        else if (size >= 2 && data[0] == 0x1F && data[1] == 0x8B)
            archive = "gzip";
        if (archive) {
            s->game_status = 5;
            std::snprintf(s->game_status_detail, sizeof s->game_status_detail,
                          "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.",
                          archive, noun(s), noun(s));
            return;
        }
    }
    // 7.
    if (!model_has_expectation(s)) {
        // There is nothing to compare with, so the file is neither right nor wrong; the detail
        // text stays empty.
        s->game_status = 2;
        return;
    }
    // 8.
    char required[1024];
    model_required_rom_text(s, required, sizeof required);
    const char* game = nonempty(s->title) ? s->title : "This game";
    char* detail = s->game_status_detail;
    detail[0] = '\0';
    const size_t cap = sizeof s->game_status_detail;
    if (!row) {
        s->game_status = 4;
        char description[256] = "";
        // The comma expression terminates the host's text in its last byte before it is read, then
        // tests that it is not empty. A callback that returns true with an empty description gets
        // the general message below.
        if (s->rom_check && s->rom_check(s->rom_check_ctx, data, size, description, sizeof description) &&
            (description[sizeof description - 1] = '\0', description[0] != '\0')) {
            appendf(detail, cap, "This file matches no known dump. %s %s needs %s.", description, game, required);
        } else {
            appendf(detail, cap,
                          "This file matches no known dump: it may be another revision or region, a hack, a translation "
                          "or a bad dump. %s needs %s.",
                          game, required);
        }
    } else {
        // The catalogue knows this dump but does not accept it, so the message can name what the
        // player has.
        s->game_status = 3;
        appendf(detail, cap, "This is %s. %s needs %s.", nonempty(row->name) ? row->name : "a different ROM", game,
                      required);
        if (nonempty(row->note)) appendf(detail, cap, " %s", row->note);
    }
    if (nonempty(s->rom_note)) appendf(detail, cap, " %s", s->rom_note);
}

// Names the accepted catalogue rows, joined by " or ", each with the strongest digest it has:
// SHA-256, then SHA-1, then CRC32. The host's own expectations are used when no row is accepted;
// with neither, the buffer stays empty. Text that does not fit is cut.
void model_required_rom_text(const LauncherState* s, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    buffer[0] = '\0';
    if (!s) return;
    bool first = true;
    for (int i = 0; i < s->known_rom_count; ++i) {
        const KnownRom& r = s->known_roms[i];
        if (!r.accepted) continue;
        if (!first) appendf(buffer, size, " or ");
        first = false;
        appendf(buffer, size, "%s", nonempty(r.name) ? r.name : "the supported ROM");
        if (nonempty(r.sha256)) appendf(buffer, size, " (SHA-256 %s)", r.sha256);
        else if (nonempty(r.sha1)) appendf(buffer, size, " (SHA-1 %s)", r.sha1);
        else if (nonempty(r.crc32)) appendf(buffer, size, " (CRC32 %s)", r.crc32);
    }
    if (!first) return;
    // Just the first value of a list is shown, though identification accepts a match with any of
    // them.
    if (s->expected_sha256_count > 0) {
        char hex[65];
        lkt_hex(s->expected_sha256[0], 32, hex);
        std::snprintf(buffer, size, "the ROM it was built from (SHA-256 %s)", hex);
    } else if (s->expected_sha1_count > 0 && nonempty(s->expected_sha1[0])) {
        std::snprintf(buffer, size, "the ROM it was built from (SHA-1 %s)", s->expected_sha1[0]);
    } else if (s->has_expected_crc32) {
        std::snprintf(buffer, size, "the ROM it was built from (CRC32 %08X)", s->expected_crc32);
    }
}

// Returns what snprintf returns, the length of the full text, so a result of `size` or more means
// it was cut; -1 means there was no buffer.
int model_rom_status_text(const LauncherState* s, char* buffer, size_t size) {
    if (!buffer || size == 0) return -1;
    const char* n = s ? noun(s) : "ROM";
    int status = s ? s->game_status : 0;
    const char* format;
    if (!s || !s->has_game_file) format = "No %s loaded";
    else if (status == 1) format = "%s verified";
    else if (status == 2) format = "%s not verified";
    else if (status == 3) format = "Wrong %s";
    else if (status == 5) format = "Archive, not a %s";
    else if (status == 6) format = "%s unreadable";
    else format = "%s not recognized";
    return std::snprintf(buffer, size, format, n);
}

// Each line goes in whole or not at all, so a digest is not shown cut short. After a long line was
// dropped, a shorter later one may still fit.
void model_rom_details_text(const LauncherState* s, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    buffer[0] = '\0';
    if (!s) return;
    char status[128];
    model_rom_status_text(s, status, sizeof status);
    append_whole(buffer, size, "%s: %s\n", s->title ? s->title : "", status);
    append_whole(buffer, size, "File: %s\n", s->has_game_file ? s->game_path : "(none)");
    // The three digests are set and cleared together, so testing one covers them all.
    if (s->game_sha256_hex[0]) {
        append_whole(buffer, size, "SHA-256: %s\n", s->game_sha256_hex);
        append_whole(buffer, size, "SHA-1: %s\n", s->game_sha1_hex);
        append_whole(buffer, size, "CRC32: %s\n", s->game_crc32_hex);
    }
    if (s->game_identified_as[0]) append_whole(buffer, size, "Identified as: %s\n", s->game_identified_as);
    char required[1024];
    model_required_rom_text(s, required, sizeof required);
    if (required[0]) append_whole(buffer, size, "Required: %s\n", required);
    if (s->game_status_detail[0]) append_whole(buffer, size, "%s\n", s->game_status_detail);
}

// Status 2 does not count as verified; callers that accept files without any expectation test for
// that themselves.
bool model_rom_verified(const LauncherState* s) { return s && s->has_game_file && s->game_status == 1; }

void model_exe_dir(char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    buffer[0] = '\0';
    char exe[4096];
    if (!platform_exe_path(exe, sizeof exe)) return;
    char* cut = std::strrchr(exe, '/');
    if (!cut) return;
    *cut = '\0';
    lkt_copy(buffer, size, exe);
}

// Reads a path from the first line of a small text file. The name is tried as given, then, if it
// is a bare name, in the executable's folder. True means the path read also opens as a regular
// file; on failure the buffer is left empty.
bool model_read_path_file(const char* name, char* buffer, size_t size) {
    if (!name || !*name || !buffer || size == 0) return false;
    buffer[0] = '\0';
    auto try_read = [&](const std::string& path) {
        std::string text;
        if (lkt_file_read(path.c_str(), &text, 1 << 20) != kFileReadOk) return false;
        size_t lf = text.find('\n');
        // Without a line feed, `lf` is npos and substr returns the whole text.
        std::string line = text.substr(0, lf);
        // 1023 characters and the terminator fill a 1024-byte path buffer.
        if (line.size() > 1023) line.resize(1023);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        // A remembered file that has since moved fails here, so the copy beside the executable
        // still gets its turn.
        if (line.empty() || !opens_for_reading(line.c_str())) return false;
        lkt_copy(buffer, size, line.c_str());
        return true;
    };
    if (try_read(name)) return true;
    if (!is_relative(name)) return false;
    char dir[1024];
    model_exe_dir(dir, sizeof dir);
    if (!dir[0]) return false;
    return try_read(std::string(dir) + "/" + name);
}

// False also covers the case where `proposed` opens: nothing needs looking up then, and the buffer
// is not touched.
bool model_find_remembered_game_file(const LauncherHostDesc* host, const char* proposed, char* buffer, size_t size) {
    if (opens_for_reading(proposed)) return false;
    const char* name = host && nonempty(host->game_cfg_name) ? host->game_cfg_name : "rom.cfg";
    if (model_read_path_file(name, buffer, size)) return true;
    // The comparison avoids trying the same file name twice. As it looks at the last component, a
    // host name of "cfg/rom.cfg" also leaves out the bare "rom.cfg".
    if (!lkt_equal_nocase(last_component(name), "rom.cfg") && model_read_path_file("rom.cfg", buffer, size)) return true;
    if (!lkt_equal_nocase(last_component(name), "disc.cfg") && model_read_path_file("disc.cfg", buffer, size)) return true;
    return false;
}

// Writes `value` and a line feed, the form model_read_path_file reads. An empty value removes the
// file instead.
bool model_write_path_file(const char* folder, const char* name, const char* value) {
    if (!name || !*name) return false;
    char target[1100];
    if (folder && *folder) {
        size_t n = std::strlen(folder);
        bool sep = folder[n - 1] == '/' || folder[n - 1] == '\\';
        // A result of 1100 or more means the path was cut; going on would write or delete a file
        // under a different name.
        if (std::snprintf(target, sizeof target, "%s%s%s", folder, sep ? "" : "/", name) >= static_cast<int>(sizeof target))
            return false;
    } else {
        lkt_copy(target, name);
    }
    // A file that is already absent counts as removed.
    if (!value || !*value) return unlink(target) == 0 || errno == ENOENT;
    std::string text = std::string(value) + "\n";
    return lkt_file_write(target, text);
}

void model_remember_game_file(const LauncherState* s) {
    if (!s || s->rebuild_workflow || s->disc_count > 1 || disc_profile(s)) return;
    if (!opens_for_reading(s->game_path)) return;
    // With expectations, a wrong or unrecognised file is not remembered. Without them, status 2 is
    // good enough.
    if (model_has_expectation(s) && !model_rom_verified(s)) return;
    const char* name = nonempty(s->game_cfg_name) ? s->game_cfg_name : "rom.cfg";
    char value[1024];
    lkt_copy(value, s->game_path);
    model_write_path_file(nullptr, name, value);
    // Written in both places model_read_path_file looks, so the file is found again when the
    // launcher starts from another working folder.
    if (is_relative(name)) {
        char dir[1024];
        model_exe_dir(dir, sizeof dir);
        if (dir[0]) model_write_path_file(dir, name, value);
    }
}

void model_apply_msu1_patch(LauncherState* s) {
    if (!s || !s->msu1_patch_offer_shown || !s->has_game_file || !nonempty(s->msu1_patch_path)) return;
    std::string rom, patch;
    if (!model_read_whole_file(s->game_path, &rom) || !model_read_whole_file(s->msu1_patch_path, &patch)) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", s->msu1_patch_path);
        return;
    }
    uint8_t* out = nullptr;
    size_t out_length = 0;
    if (!rompatch_apply_ips(reinterpret_cast<const uint8_t*>(rom.data()), rom.size(),
                            reinterpret_cast<const uint8_t*>(patch.data()), patch.size(), &out, &out_length)) {
        std::fprintf(stderr, "launcher: IPS patch failed (%s)\n", s->msu1_patch_path);
        return;
    }
    const char* base = last_component(s->game_path);
    int folder_len = static_cast<int>(base - s->game_path);
    // Searched in the last component, so a dot in a folder name is not taken for the extension.
    // "/roms/game.sfc" splits into "/roms/", "game" and ".sfc" and becomes "/roms/game.msu1.sfc";
    // a name without a dot just gets ".msu1" at its end.
    const char* dot = std::strrchr(base, '.');
    int stem_len = dot ? static_cast<int>(dot - base) : static_cast<int>(std::strlen(base));
    char target[600];
    std::snprintf(target, sizeof target, "%.*s%.*s.msu1%s", folder_len, s->game_path, stem_len, base, dot ? dot : "");
    LauncherFileWriteStep step;
    bool ok = lkt_file_write(target, out, out_length, &step);
    std::free(out);
    if (!ok) {
        if (step == kFileWriteStepOpen) std::fprintf(stderr, "launcher: cannot write %s\n", target);
        else std::fprintf(stderr, "launcher: short write to %s\n", target);
        return;
    }
    std::fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", target);
    // Set before the patched file is loaded, because model_set_game_file works out the offer again
    // and reads this flag.
    s->msu1_patch_done = true;
    model_set_game_file(s, target);
}

void model_skip_msu1_patch(LauncherState* s) {
    if (!s) return;
    s->msu1_patch_offer_shown = false;
    // Marked as done, so that choosing another file later does not bring the offer back.
    s->msu1_patch_done = true;
}

// Choosing a patch also enables it, and an empty path disables it. The earlier prepared result is
// dropped, so model_prepare_rom_patch has to run again before the patched copy can be launched.
void model_set_rom_patch_file(LauncherState* s, const char* path) {
    if (!s || !s->rom_patch_offered) return;
    lkt_copy(s->settings.rom_patch_path, path);
    s->settings.rom_patch_enabled = s->settings.rom_patch_path[0] ? 1 : 0;
    s->launch_path_override[0] = '\0';
    s->launch_override_sha1[0] = '\0';
    s->rom_patch_status[0] = '\0';
}

void model_toggle_rom_patch(LauncherState* s) {
    if (!s || !s->rom_patch_offered) return;
    if (!s->settings.rom_patch_path[0]) {
        s->settings.rom_patch_enabled = 0;
        lkt_copy(s->rom_patch_status, "Select a patch file first.");
        return;
    }
    s->settings.rom_patch_enabled = s->settings.rom_patch_enabled ? 0 : 1;
    // Either way the prepared copy no longer counts: when switched off the plain ROM is launched,
    // and when switched on the copy is prepared anew.
    s->launch_path_override[0] = '\0';
    s->launch_override_sha1[0] = '\0';
}

void model_clear_rom_patch(LauncherState* s) {
    if (!s || !s->rom_patch_offered) return;
    LauncherSettings& st = s->settings;
    st.rom_patch_enabled = 0;
    st.rom_patch_path[0] = '\0';
    st.rom_patch_output[0] = '\0';
    st.rom_patch_sha1[0] = '\0';
    st.rom_patch_crc32[0] = '\0';
    s->launch_path_override[0] = '\0';
    s->launch_override_sha1[0] = '\0';
    s->rom_patch_status[0] = '\0';
}

// Decides what the launch will use. With patching off it clears the override and succeeds; with it
// on, it builds the patched ROM in the cache folder and points launch_path_override at it. False
// leaves the reason in rom_patch_status.
bool model_prepare_rom_patch(LauncherState* s) {
    if (!s) return false;
    LauncherSettings& st = s->settings;
    if (!s->rom_patch_offered || !st.rom_patch_enabled) {
        s->launch_path_override[0] = '\0';
        s->launch_override_sha1[0] = '\0';
        st.rom_patch_sha1[0] = '\0';
        st.rom_patch_crc32[0] = '\0';
        lkt_copy(st.rom_patch_output, s->game_path);
        return true;
    }
    auto fail = [&](const char* why) {
        lkt_copy(s->rom_patch_status, why);
        return false;
    };
    // The patch is applied to a verified source, whose SHA-1 is also needed for the cache file's
    // name.
    if (!model_rom_verified(s) || !s->game_sha1_hex[0]) return fail("The source ROM must verify before applying a patch.");
    if (!st.rom_patch_path[0] || !nonempty(s->patch_cache_dir)) return fail("Patch file or cache directory is unavailable.");
    std::string rom, patch;
    if (!model_read_whole_file(s->game_path, &rom) || !model_read_whole_file(st.rom_patch_path, &patch))
        return fail("Could not read the source ROM or patch file.");
    uint8_t* out = nullptr;
    size_t out_length = 0;
    if (!rompatch_apply(reinterpret_cast<const uint8_t*>(rom.data()), rom.size(),
                        reinterpret_cast<const uint8_t*>(patch.data()), patch.size(), &out, &out_length))
        return fail("Patch rejected: wrong source, invalid data, or checksum failure.");
    uint8_t digest[20];
    char patch_sha1[41], result_sha1[41];
    lkt_sha1(patch.data(), patch.size(), digest);
    lkt_sha1_hex(digest, patch_sha1);
    lkt_sha1(out, out_length, digest);
    lkt_sha1_hex(digest, result_sha1);
    // When the host names the SHA-1 of the patched ROM it was built for, a patch that applies
    // cleanly but gives another result is still refused.
    if (nonempty(s->expected_patched_sha1) && !lkt_equal_nocase(s->expected_patched_sha1, result_sha1)) {
        std::free(out);
        return fail("This executable was built for a different patch release.");
    }
    std::snprintf(st.rom_patch_crc32, sizeof st.rom_patch_crc32, "%08x", lkt_crc32(out, out_length));
    const char* base = last_component(s->game_path);
    const char* dot = std::strrchr(base, '.');
    // The 12 includes the dot, so extensions of up to 11 characters are kept; longer or missing
    // ones become ".rom".
    const char* ext = (dot && std::strlen(dot) <= 12) ? dot : ".rom";
    const char* dir = s->patch_cache_dir;
    size_t dir_len = std::strlen(dir);
    // Indexing dir_len - 1 relies on the earlier check that the cache folder is not empty.
    bool sep = dir[dir_len - 1] == '/' || dir[dir_len - 1] == '\\';
    char entry[1024];
    // The name combines the SHA-1 of the source and of the patch: 40 + 1 + 40 characters and the
    // extension, 85 with ".sfc". The same pair gives the same file again, and a changed patch gets
    // its own.
    int n = std::snprintf(entry, sizeof entry, "%s%s%s-%s%s", dir, sep ? "" : "/", s->game_sha1_hex, patch_sha1, ext);
    // The longest path accepted is 511 characters; a longer one is refused rather than cut. `out`
    // has to be freed before each return from here on.
    if (n < 0 || n > 511 || n + 4 > 519) {
        std::free(out);
        return fail("The patched-ROM cache path is too long.");
    }
    LauncherFileWriteStep step;
    bool ok = lkt_file_write(entry, out, out_length, &step);
    std::free(out);
    // A failure at the folder-sync step is tolerated and the entry is used; a failure at any other
    // step ends the preparation.
    if (!ok && step != kFileWriteStepFolderSync) {
        return fail(step == kFileWriteStepRename ? "Could not publish the patched-ROM cache."
                                                 : "Could not write the patched-ROM cache.");
    }
    lkt_copy(s->launch_path_override, entry);
    lkt_copy(s->launch_override_sha1, result_sha1);
    // This holds the source path, as in the branch without a patch; the patched file's own path is
    // in launch_path_override.
    lkt_copy(st.rom_patch_output, s->game_path);
    lkt_copy(st.rom_patch_sha1, result_sha1);
    lkt_copy(s->rom_patch_status, "Patch prepared and checksum-verified.");
    return true;
}

bool model_copy_file(const char* from, const char* to) {
    if (!from || !to) return false;
    std::string bytes;
    if (lkt_file_read(from, &bytes, kGameFileMaxBytes) != kFileReadOk) return false;
    return lkt_file_write(to, bytes);
}

bool model_clear_battery_save(LauncherState* s) {
    if (!s || !nonempty(s->battery_save_path)) return false;
    std::string save = s->battery_save_path;
    // Nothing to clear is a success, and the status text is left alone.
    if (!exists(save) && !exists(save + ".bak")) return true;
    if (!backup_save(s, save)) return false;
    // Tested again because there may have been just a host .bak, which the backup step has already
    // moved away.
    if (exists(save) && unlink(save.c_str()) != 0) {
        set_status(s, "Could not remove the battery save.");
        return false;
    }
    set_status(s, "Battery save cleared (a backup was kept).");
    return true;
}

bool model_replace_battery_save(LauncherState* s, const char* new_file) {
    if (!s || !nonempty(s->battery_save_path) || !nonempty(new_file)) return false;
    // Read into memory before the backup step, so an unreadable choice changes nothing. It also
    // lets the player pick the host's own .bak, which backup_save moves to another name.
    std::string bytes;
    if (lkt_file_read(new_file, &bytes, kGameFileMaxBytes) != kFileReadOk) {
        set_status(s, "Could not read the chosen save file.");
        return false;
    }
    std::string save = s->battery_save_path;
    if (!backup_save(s, save)) return false;
    // Before the game's first run the save folder may not exist yet.
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(save).parent_path();
    // The error code is not examined: if the folder could not be made, the write below fails and
    // reports it.
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    if (!lkt_file_write(save.c_str(), bytes)) {
        set_status(s, "Could not write the battery save; the old one is in its backup.");
        return false;
    }
    set_status(s, "Battery save replaced (the old one was kept as a backup).");
    return true;
}
