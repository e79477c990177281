#include "launcher/bindings/gb_keys.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/file_write.h"

namespace {

const char* const kButtons[kGbButtons] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const int32_t kDefaults[kGbButtons][2] = {{82, 26}, {81, 22}, {80, 4}, {79, 7}, {29, 13}, {27, 14}, {40, 0}, {42, 229}};

constexpr uint64_t kFileLimit = 4u << 20;

int32_t g_keys[kGbButtons][2];
bool g_loaded = false;

const char* path_or_default(const char* path) { return path && *path ? path : "runtime_prefs.ini"; }

void defaults() {
    for (int b = 0; b < kGbButtons; ++b)
        for (int s = 0; s < 2; ++s) g_keys[b][s] = kDefaults[b][s];
}

bool blank(char c) { return c == ' ' || c == '\t'; }

std::string key_of(int b, int s) { return std::string("keyboard.") + kButtons[b] + "." + std::to_string(s); }

void parse(const std::string& text) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        std::string line = text.substr(pos, (lf == std::string::npos ? text.size() : lf) - pos);
        pos = lf == std::string::npos ? text.size() : lf + 1;
        if (line.size() > 255) line.resize(255);
        size_t i = 0;
        while (i < line.size() && blank(line[i])) ++i;
        if (i < line.size() && (line[i] == '#' || line[i] == ';')) continue;
        size_t eq = line.find('=', i);
        if (eq == std::string::npos) continue;
        std::string key = line.substr(i, eq - i);
        while (!key.empty() && (blank(key.back()) || key.back() == '\r')) key.pop_back();
        size_t v = eq + 1;
        while (v < line.size() && blank(line[v])) ++v;
        std::string value = line.substr(v);
        while (!value.empty() && (blank(value.back()) || value.back() == '\r' || value.back() == '\n')) value.pop_back();
        for (int b = 0; b < kGbButtons; ++b)
            for (int s = 0; s < 2; ++s) {
                if (key != key_of(b, s)) continue;
                if (value.compare(0, 4, "key:") == 0) {
                    long code = std::strtol(value.c_str() + 4, nullptr, 10);
                    g_keys[b][s] = code > 0 && code < 512 ? (int32_t)code : 0;
                } else if (value == "none") {
                    g_keys[b][s] = 0;
                }
            }
    }
}

// A key the player chose (differs from its slot's default) wins over one
// sitting at its default; among equals the first slot in table order.
void resolve_duplicates() {
    int32_t* slots[kGbButtons * 2];
    const int32_t* defaults_of[kGbButtons * 2];
    for (int b = 0; b < kGbButtons; ++b)
        for (int s = 0; s < 2; ++s) {
            slots[b * 2 + s] = &g_keys[b][s];
            defaults_of[b * 2 + s] = &kDefaults[b][s];
        }
    for (int i = 0; i < kGbButtons * 2; ++i) {
        int32_t code = *slots[i];
        if (code == 0) continue;
        int keep = -1;
        for (int j = 0; j < kGbButtons * 2 && keep < 0; ++j)
            if (*slots[j] == code && *slots[j] != *defaults_of[j]) keep = j;
        for (int j = 0; j < kGbButtons * 2 && keep < 0; ++j)
            if (*slots[j] == code) keep = j;
        for (int j = 0; j < kGbButtons * 2; ++j)
            if (j != keep && *slots[j] == code) *slots[j] = 0;
    }
}

bool write_file(const char* path) {
    std::string old;
    LauncherFileRead got = lkt_file_read(path, &old, kFileLimit);
    if (got != kFileReadOk && got != kFileReadMissing) {
        std::fprintf(stderr, "[launcher] %s exists but cannot be read; not rewriting it\n", path);
        return false;
    }
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < old.size()) {
        size_t lf = old.find('\n', pos);
        std::string line = old.substr(pos, (lf == std::string::npos ? old.size() : lf) - pos);
        if (lf != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        pos = lf == std::string::npos ? old.size() : lf + 1;
    }
    for (int b = 0; b < kGbButtons; ++b)
        for (int s = 0; s < 2; ++s) {
            std::string key = key_of(b, s);
            std::string fresh = g_keys[b][s] ? key + "=key:" + std::to_string(g_keys[b][s]) : key + "=none";
            bool done = false;
            for (std::string& line : lines) {
                size_t i = 0;
                while (i < line.size() && blank(line[i])) ++i;
                if (line.compare(i, key.size(), key) != 0) continue;
                i += key.size();
                while (i < line.size() && blank(line[i])) ++i;
                if (i < line.size() && line[i] == '=') {
                    line = fresh;
                    done = true;
                    break;
                }
            }
            if (!done) lines.push_back(fresh);
        }
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return lkt_file_write(path, out);
}

}  // namespace

const char* gb_button_name(int button) { return button >= 0 && button < kGbButtons ? kButtons[button] : nullptr; }

int32_t gb_default_key(int button, int slot) {
    return button >= 0 && button < kGbButtons && slot >= 0 && slot < 2 ? kDefaults[button][slot] : 0;
}

void gb_keys_load(const char* path) {
    path = path_or_default(path);
    defaults();
    g_loaded = true;
    std::string text;
    if (lkt_file_read(path, &text, kFileLimit) == kFileReadOk) parse(text);
    resolve_duplicates();
}

int32_t gb_keys_get(const char* path, int button, int slot) {
    if (!g_loaded) gb_keys_load(path);
    return button >= 0 && button < kGbButtons && slot >= 0 && slot < 2 ? g_keys[button][slot] : 0;
}

bool gb_keys_set(const char* path, int button, int slot, int32_t code) {
    if (button < 0 || button >= kGbButtons || slot < 0 || slot > 1 || code < 0 || code > 511) return false;
    if (!g_loaded) gb_keys_load(path);
    if (code != 0)
        for (int b = 0; b < kGbButtons; ++b)
            for (int s = 0; s < 2; ++s)
                if ((b != button || s != slot) && g_keys[b][s] == code) g_keys[b][s] = 0;
    g_keys[button][slot] = code;
    return write_file(path_or_default(path));
}

bool gb_keys_reset(const char* path) {
    defaults();
    g_loaded = true;
    return write_file(path_or_default(path));
}

void gb_keys_reset_for_test() {
    g_loaded = false;
    defaults();
}
