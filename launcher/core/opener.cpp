#include "launcher/core/opener.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

LauncherOpenHook g_hook = nullptr;
void* g_hook_user = nullptr;

bool starts_nocase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != *prefix) return false;
    }
    return true;
}

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

}  // namespace

bool lkt_url_is_web(const char* url) {
    if (!url) return false;
    size_t skip = 0;
    if (starts_nocase(url, "https://")) skip = 8;
    else if (starts_nocase(url, "http://")) skip = 7;
    else return false;
    if (!url[skip] || url[skip] == '/') return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p; ++p)
        if (*p <= 0x20 || *p == 0x7F) return false;
    return true;
}

std::string lkt_path_to_file_url(const char* path) {
    if (!path) return "";
    std::string p = path;
    for (char& c : p)
        if (c == '\\') c = '/';
    std::string out;
    size_t start = 0;
    if (p.size() > 2 && p[0] == '/' && p[1] == '/' && p[2] != '/') {
        out = "file://";  // network share: the server becomes the host
        start = 2;
    } else if (p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' &&
               p[2] == '/') {
        out = "file:///";
        out += p[0];
        out += ':';
        start = 2;
    } else if (!p.empty() && p[0] == '/') {
        out = "file://";
    } else {
        return "";
    }
    char hex[4];
    for (size_t i = start; i < p.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        if (unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

bool lkt_open_url(const char* url) {
    if (!url || !*url) return false;
    if (g_hook) return g_hook(url, g_hook_user);
    if (SDL_OpenURL(url) != 0) {
        std::fprintf(stderr, "[launcher] could not open %s: %s\n", url, SDL_GetError());
        return false;
    }
    return true;
}

bool lkt_open_folder(const char* path) {
    if (!path || !*path) return false;
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::absolute(path, ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) return false;
    return lkt_open_url(lkt_path_to_file_url(folder.generic_string().c_str()).c_str());
}

void lkt_open_url_set_hook(LauncherOpenHook hook, void* user) {
    g_hook = hook;
    g_hook_user = user;
}
