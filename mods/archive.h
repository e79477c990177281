// Reader for package archives: ZIP files without ZIP64, encryption or
// multi-disk sets, entries stored or deflated. Nothing in the archive is
// trusted: every offset and length is checked against the archive's size,
// names are vetted before anything is written, the expanded size is capped
// and every file's CRC-32 is verified.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// Caps on what one archive may hold.
constexpr uint64_t kArchiveMaxBytes = 268435456;          // whole archive file
constexpr uint64_t kArchiveMaxExpandedBytes = 268435456;  // sum of uncompressed sizes
constexpr uint32_t kArchiveMaxEntries = 4096;
constexpr size_t kArchiveMaxNameBytes = 512;

// One central-directory record, in archive order.
struct ArchiveEntry {
    std::string name;  // every "\" turned into "/"; folder entries keep their final "/"
    uint16_t method = 0;  // 0 stored, 8 deflated
    uint32_t crc32 = 0;
    uint32_t compressed_size = 0;
    uint32_t uncompressed_size = 0;
    uint32_t local_header_offset = 0;
    bool is_folder = false;
    // The file mode a Unix archiver recorded (type and permission bits), 0
    // when the archive was made elsewhere.
    uint32_t unix_mode = 0;
};

// Reads the central directory into entries (cleared first). On failure
// returns false with one message in error (when given); entries then holds
// nothing usable.
bool read_archive_directory(std::span<const uint8_t> archive, std::vector<ArchiveEntry>& entries,
                            std::string* error);

// True when name is a relative path that stays inside the archive root: 1 to
// 512 bytes, no leading separator or drive prefix, and after lexical
// normalisation no element that is empty, "." or "..".
bool is_safe_entry_path(const std::string& name);

// The lexically normal form of a safe entry path ("a/./b" -> "a/b",
// "a/../b" -> "b"); false for names is_safe_entry_path refuses.
bool archive_normalize_entry_path(const std::string& name, std::string& normalized);

// Writes every entry below destination (created with its parents), each at
// its normalised name. The first failure stops with false and its message;
// files already written stay, for the caller to remove.
bool extract_archive(std::span<const uint8_t> archive, const std::vector<ArchiveEntry>& entries,
                     const std::filesystem::path& destination, std::string* error);
