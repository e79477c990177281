// Builds ZIP archives in memory for tests. Every field that the reader
// checks can be overridden, so each malformed archive is one small change to
// a well-formed one.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace zip_builder {

inline std::vector<uint8_t> deflate_raw(const std::vector<uint8_t>& data, int level = 6) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::vector<uint8_t> out(deflateBound(&z, data.size()) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::vector<uint8_t> bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

struct File {
    std::string name;
    std::vector<uint8_t> data;
    uint16_t method = 8;
    uint16_t flags = 0;
    // Overrides of what the builder would write.
    std::optional<std::vector<uint8_t>> payload;  // bytes after the local header
    std::optional<uint32_t> crc;
    std::optional<uint32_t> compressed_size;
    std::optional<uint32_t> uncompressed_size;
    std::optional<uint32_t> local_offset;
    std::optional<std::string> local_name;
    uint32_t central_signature = 0x02014b50;
    uint32_t local_signature = 0x04034b50;
    std::vector<uint8_t> central_extra;
    std::vector<uint8_t> local_extra;
    std::string comment;
    // A Unix archiver's file mode (type and permissions); 0 writes none.
    uint32_t unix_mode = 0;
};

struct Zip {
    std::vector<File> files;
    std::optional<uint16_t> count;
    std::optional<uint32_t> directory_size;
    std::optional<uint32_t> directory_offset;
    std::string comment;
    std::vector<uint8_t> trailing;  // bytes after the end record
};

inline void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

inline void put(std::vector<uint8_t>& out, const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }

inline void put(std::vector<uint8_t>& out, const std::vector<uint8_t>& s) { out.insert(out.end(), s.begin(), s.end()); }

inline std::vector<uint8_t> build(const Zip& zip) {
    std::vector<uint8_t> out;
    std::vector<uint32_t> offsets;
    std::vector<std::vector<uint8_t>> payloads;
    for (const File& f : zip.files) {
        std::vector<uint8_t> payload =
            f.payload ? *f.payload : (f.method == 8 ? deflate_raw(f.data) : f.data);
        offsets.push_back(uint32_t(out.size()));
        std::string local_name = f.local_name ? *f.local_name : f.name;
        put32(out, f.local_signature);
        put16(out, 20);
        put16(out, f.flags);
        put16(out, f.method);
        put32(out, 0);  // time and date
        put32(out, f.crc ? *f.crc : uint32_t(crc32(0, f.data.data(), uInt(f.data.size()))));
        put32(out, uint32_t(payload.size()));
        put32(out, uint32_t(f.data.size()));
        put16(out, uint32_t(local_name.size()));
        put16(out, uint32_t(f.local_extra.size()));
        put(out, local_name);
        put(out, f.local_extra);
        put(out, payload);
        payloads.push_back(std::move(payload));
    }
    uint32_t directory_start = uint32_t(out.size());
    for (size_t i = 0; i < zip.files.size(); ++i) {
        const File& f = zip.files[i];
        put32(out, f.central_signature);
        put16(out, f.unix_mode ? (3u << 8) | 20 : 20);
        put16(out, 20);
        put16(out, f.flags);
        put16(out, f.method);
        put32(out, 0);
        put32(out, f.crc ? *f.crc : uint32_t(crc32(0, f.data.data(), uInt(f.data.size()))));
        put32(out, f.compressed_size ? *f.compressed_size : uint32_t(payloads[i].size()));
        put32(out, f.uncompressed_size ? *f.uncompressed_size : uint32_t(f.data.size()));
        put16(out, uint32_t(f.name.size()));
        put16(out, uint32_t(f.central_extra.size()));
        put16(out, uint32_t(f.comment.size()));
        put16(out, 0);  // disk
        put16(out, 0);  // internal attributes
        put32(out, f.unix_mode << 16);  // external attributes
        put32(out, f.local_offset ? *f.local_offset : offsets[i]);
        put(out, f.name);
        put(out, f.central_extra);
        put(out, f.comment);
    }
    uint32_t directory_bytes = uint32_t(out.size()) - directory_start;
    uint16_t count = zip.count ? *zip.count : uint16_t(zip.files.size());
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, count);
    put16(out, count);
    put32(out, zip.directory_size ? *zip.directory_size : directory_bytes);
    put32(out, zip.directory_offset ? *zip.directory_offset : directory_start);
    put16(out, uint32_t(zip.comment.size()));
    put(out, zip.comment);
    put(out, zip.trailing);
    return out;
}

inline File file(const std::string& name, const std::string& text, uint16_t method = 8) {
    File f;
    f.name = name;
    f.data = bytes(text);
    f.method = method;
    return f;
}

inline File folder(const std::string& name) {
    File f;
    f.name = name;
    f.method = 0;
    return f;
}

inline void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

}  // namespace zip_builder
