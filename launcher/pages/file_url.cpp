/*
 * Converts a folder path into a percent-encoded file URL. lkt_folder_url first checks that the
 * path names a directory, then hands the same text to lkt_path_to_file_url, which does only text
 * work and never touches the disk.
 */
#include "launcher/pages/file_url.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool is_slash(char c) { return c == '/' || c == '\\'; }

}  // namespace

std::string lkt_path_to_file_url(const char* path) {
    const std::string raw = path ? path : "";
    std::string text = fs::path(raw).lexically_normal().string();
    // On POSIX a backslash is no separator, so the normal form keeps it;
    // fold it the way the opener expects.
    for (char& c : text)
        if (c == '\\') c = '/';
    // Backslash paths were not normalised above; collapse "/./" and
    // repeated separators the same way once they are slashes.
    if (raw.find('\\') != std::string::npos) {
        std::string folded = fs::path(text).lexically_normal().string();
        text = folded;
    }
    // Normalising can reduce a leading double slash to one, which would lose the network form.
    // "/server/share" gets one slash back here, and text without any gets two.
    if (raw.size() >= 2 && is_slash(raw[0]) && is_slash(raw[1]) && !starts_with(text, "//"))
        text = (starts_with(text, "/") ? "/" : "//") + text;

    std::string url;
    if (starts_with(text, "//")) url = "file:";
    else if (text.empty() || text[0] != '/') url = "file:///";
    else url = "file://";
    static const char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '/' || c == '_' || c == '~';
        // Only a colon at index 1 with a slash after it stays literal; a bare "C:" becomes "C%3A".
        const bool drive_colon = c == ':' && i == 1 && text.size() >= 3 && text[2] == '/';
        if (plain || drive_colon) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            // High four bits first, then the low four: a space, 0x20, becomes "%20".
            url += kHex[c >> 4];
            url += kHex[c & 15];
        }
    }
    return url;
}

// Either output may be null. Both are cleared first, so no earlier result survives a failure.
bool lkt_folder_url(const char* path, std::string* url, std::string* error) {
    if (url) url->clear();
    if (error) error->clear();
    auto fail = [&](const std::string& text) {
        if (error) *error = text;
        return false;
    };
    if (!path || !*path) return fail("No folder selected.");
    fs::path p;
    try {
        p = fs::path(path);
    } catch (const std::exception& e) {
        return fail(std::string("Invalid folder path: ") + e.what());
    }
    std::error_code ec;
    fs::file_status st = fs::status(p, ec);
    if (ec) return fail(ec.message());
    if (!fs::is_directory(st)) return fail("The selected folder does not exist.");
    if (url) *url = lkt_path_to_file_url(path);
    return true;
}
