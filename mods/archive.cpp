#include "mods/archive.h"

#include "host/digest.h"
#include "mods/inflate.h"

#include <cstdio>
#include <set>
#include <system_error>

namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint64_t kEndRecordBytes = 22;
constexpr uint64_t kEndSearchWindow = kEndRecordBytes + 65535;
constexpr uint64_t kCentralRecordBytes = 46;
constexpr uint64_t kLocalRecordBytes = 30;

uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

uint32_t read_u32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

}  // namespace

bool archive_normalize_entry_path(const std::string& name, std::string& normalized) {
    normalized.clear();
    if (name.empty() || name.size() > kArchiveMaxNameBytes) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
        return false;
    // Both separators count, so a name is judged the same on every host.
    // Repeated separators fold into one; a trailing separator, or a final
    // "." or ".." (whose normal form ends in a separator), is refused; ".."
    // may only fold away a folder name before it, never climb above the root.
    std::vector<std::string> elements;
    size_t start = 0;
    for (;;) {
        size_t stop = name.find_first_of("/\\", start);
        bool last = stop == std::string::npos;
        std::string element = name.substr(start, last ? std::string::npos : stop - start);
        if (element.empty() || element == ".") {
            if (last) return false;
        } else if (element == "..") {
            if (elements.empty() || last) return false;
            elements.pop_back();
        } else {
            elements.push_back(std::move(element));
        }
        if (last) break;
        start = stop + 1;
    }
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i) normalized += '/';
        normalized += elements[i];
    }
    return !normalized.empty();
}

bool is_safe_entry_path(const std::string& name) {
    std::string normalized;
    return archive_normalize_entry_path(name, normalized);
}

bool read_archive_directory(std::span<const uint8_t> archive, std::vector<ArchiveEntry>& entries,
                            std::string* error) {
    entries.clear();
    const uint8_t* data = archive.data();
    const uint64_t size = archive.size();
    if (size < kEndRecordBytes) return fail(error, "not a ZIP archive");

    uint64_t lowest = size > kEndSearchWindow ? size - kEndSearchWindow : 0;
    uint64_t end_at = 0;
    bool found = false;
    for (uint64_t pos = size - kEndRecordBytes + 1; pos-- > lowest;) {
        if (read_u32(data + pos) == kEndSignature) {
            end_at = pos;
            found = true;
            break;
        }
    }
    if (!found) return fail(error, "ZIP end record is missing");

    const uint8_t* end_record = data + end_at;
    uint32_t count = read_u16(end_record + 10);
    uint64_t directory_size = read_u32(end_record + 12);
    uint64_t directory_offset = read_u32(end_record + 16);
    if (count > kArchiveMaxEntries || directory_offset + directory_size > size)
        return fail(error, "ZIP central directory is invalid");
    if (count == 0) return true;

    std::vector<ArchiveEntry> found_entries;
    found_entries.reserve(count);
    std::set<std::string> seen;
    uint64_t expanded = 0;
    uint64_t pos = directory_offset;
    for (uint32_t i = 0; i < count; ++i) {
        if (pos > size || size - pos < kCentralRecordBytes || read_u32(data + pos) != kCentralSignature)
            return fail(error, "ZIP entry record is invalid");
        const uint8_t* record = data + pos;
        uint16_t flags = read_u16(record + 8);
        uint16_t method = read_u16(record + 10);
        if (flags & 1u) return fail(error, "encrypted ZIP entries are not supported");
        if (method != 0 && method != 8) return fail(error, "ZIP compression method is not supported");
        uint64_t name_length = read_u16(record + 28);
        uint64_t next = pos + kCentralRecordBytes + name_length + read_u16(record + 30) + read_u16(record + 32);
        if (next > size) return fail(error, "ZIP entry name is truncated");

        ArchiveEntry entry;
        entry.name.assign(reinterpret_cast<const char*>(record + kCentralRecordBytes), name_length);
        for (char& c : entry.name) {
            if (c == '\\') c = '/';
        }
        entry.method = method;
        entry.crc32 = read_u32(record + 16);
        entry.compressed_size = read_u32(record + 20);
        entry.uncompressed_size = read_u32(record + 24);
        entry.local_header_offset = read_u32(record + 42);
        entry.is_folder = !entry.name.empty() && entry.name.back() == '/';
        if ((read_u16(record + 4) >> 8) == 3) entry.unix_mode = read_u32(record + 38) >> 16;

        std::string checked = entry.is_folder ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
        std::string normalized;
        if (!archive_normalize_entry_path(checked, normalized))
            return fail(error, "unsafe ZIP path: " + entry.name);
        // Two records that land on the same file would let the second
        // silently replace the first (or a folder shadow a file).
        if (!seen.insert(normalized).second) return fail(error, "duplicate ZIP entry: " + entry.name);
        expanded += entry.uncompressed_size;
        if (expanded > kArchiveMaxExpandedBytes) return fail(error, "expanded archive exceeds the size limit");
        found_entries.push_back(std::move(entry));
        pos = next;
    }
    entries = std::move(found_entries);
    return true;
}

bool extract_archive(std::span<const uint8_t> archive, const std::vector<ArchiveEntry>& entries,
                     const std::filesystem::path& destination, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) return fail(error, "cannot create staging directory: " + ec.message());

    const uint8_t* data = archive.data();
    const uint64_t size = archive.size();
    std::vector<uint8_t> inflated;
    for (const ArchiveEntry& entry : entries) {
        std::string checked = entry.is_folder ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
        std::string normalized;
        if (!archive_normalize_entry_path(checked, normalized))
            return fail(error, "unsafe ZIP path: " + entry.name);
        fs::path target = destination / fs::path(normalized);
        if (entry.is_folder) {
            fs::create_directories(target, ec);
            if (ec) return fail(error, "cannot create archive directory: " + ec.message());
            continue;
        }

        uint64_t offset = entry.local_header_offset;
        if (offset + kLocalRecordBytes > size || read_u32(data + offset) != kLocalSignature)
            return fail(error, "ZIP local entry is invalid");
        uint64_t start = offset + kLocalRecordBytes + read_u16(data + offset + 26) + read_u16(data + offset + 28);
        if (start + entry.compressed_size > size) return fail(error, "ZIP entry payload is invalid");

        const uint8_t* bytes = data + start;
        uint64_t length = entry.uncompressed_size;
        if (entry.method == 8) {
            if (!inflate_raw(bytes, entry.compressed_size, entry.uncompressed_size, inflated))
                return fail(error, "cannot inflate ZIP entry: " + entry.name);
            bytes = inflated.data();
        } else if (entry.compressed_size != entry.uncompressed_size) {
            return fail(error, "stored ZIP entry has inconsistent size");
        }
        if (hash_crc32(bytes, length) != entry.crc32) return fail(error, "ZIP entry checksum failed: " + entry.name);

        if (target.has_parent_path()) {
            fs::create_directories(target.parent_path(), ec);
            if (ec) return fail(error, "cannot create archive parent directory: " + ec.message());
        }
        std::FILE* file = std::fopen(target.c_str(), "wb");
        if (!file) return fail(error, "cannot extract archive entry: " + entry.name);
        bool written = length == 0 || std::fwrite(bytes, 1, length, file) == length;
        if (std::fclose(file) != 0) written = false;
        if (!written) return fail(error, "cannot extract archive entry: " + entry.name);
    }
    return true;
}
