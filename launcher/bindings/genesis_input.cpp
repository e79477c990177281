#include "launcher/bindings/genesis_input.h"

#include <SDL2/SDL_keyboard.h>
#include <SDL2/SDL_scancode.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/file_write.h"

namespace {

const char* const kActions[kGenesisActions] = {"Up", "Down", "Left", "Right", "A", "B",
                                               "C",  "Start", "X",   "Y",     "Z", "Mode"};
const int32_t kKeys[2][kGenesisActions] = {
    {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42},
    {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56},
};
const int32_t kPadButtons[kGenesisActions] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

constexpr uint64_t kFileLimit = 4u << 20;

int32_t g_keys[kGenesisPlayers][kGenesisActions];
GenesisPad g_pads[kGenesisPlayers][kGenesisActions];
bool g_loaded = false;

const char* path_or_default(const char* path) { return path && *path ? path : "settings.ini"; }

void defaults_of(int p) {
    for (int a = 0; a < kGenesisActions; ++a) {
        g_keys[p][a] = genesis_default_key(p, a);
        g_pads[p][a] = genesis_default_pad(a);
    }
}

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) --b;
    return s.substr(a, b - a);
}

size_t skip_blanks(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    return i;
}

GenesisPad parse_pad(const std::string& v) {
    if (v.compare(0, 7, "button:") == 0) return {1, std::atoi(v.c_str() + 7), 0};
    if (v.compare(0, 5, "axis:") == 0) {
        size_t last = v.rfind(':');
        int sign = last + 1 < v.size() && v[last + 1] == '-' ? -1 : 1;
        return {2, std::atoi(v.c_str() + 5), sign};
    }
    return {0, 0, 0};
}

void parse(const std::string& text) {
    int player = -1;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        std::string line = text.substr(pos, (lf == std::string::npos ? text.size() : lf) - pos);
        pos = lf == std::string::npos ? text.size() : lf + 1;
        if (line.size() > 511) line.resize(511);
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            if (close == std::string::npos) continue;
            std::string name = line.substr(1, close - 1);
            player = -1;
            for (int p = 0; p < kGenesisPlayers; ++p)
                if (name == "input.p" + std::to_string(p + 1)) player = p;
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos || player < 0) continue;
        std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        if (key.compare(0, 4, "key.") == 0) {
            int a = genesis_action_index(key.c_str() + 4);
            if (a >= 0) {
                long v = std::strtol(value.c_str(), nullptr, 10);
                g_keys[player][a] = v > 0 && v < SDL_NUM_SCANCODES ? (int32_t)v : 0;
            }
        } else if (key.compare(0, 4, "pad.") == 0) {
            int a = genesis_action_index(key.c_str() + 4);
            if (a >= 0) g_pads[player][a] = parse_pad(value);
        }
    }
}

std::string pad_text(const GenesisPad& p) {
    char text[48];
    if (p.kind == 1) std::snprintf(text, sizeof text, "button:%d", (int)p.index);
    else if (p.kind == 2) std::snprintf(text, sizeof text, "axis:%d:%c", (int)p.index, p.sign < 0 ? '-' : '+');
    else return "none";
    return text;
}

// The line starts (after blanks) with `prefix`, then optional blanks and "=".
bool line_has_key(const std::string& line, const std::string& prefix) {
    size_t i = skip_blanks(line);
    if (line.compare(i, prefix.size(), prefix) != 0) return false;
    i += prefix.size();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return i < line.size() && line[i] == '=';
}

bool write_player(const char* path, int p) {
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
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        lines.push_back(line);
        pos = lf == std::string::npos ? old.size() : lf + 1;
    }
    std::vector<std::string> prefixes, fresh;
    for (int a = 0; a < kGenesisActions; ++a) {
        prefixes.push_back(std::string("key.") + kActions[a]);
        fresh.push_back(prefixes.back() + " = " + std::to_string(g_keys[p][a]));
    }
    for (int a = 0; a < kGenesisActions; ++a) {
        prefixes.push_back(std::string("pad.") + kActions[a]);
        fresh.push_back(prefixes.back() + " = " + pad_text(g_pads[p][a]));
    }
    const std::string header = "[input.p" + std::to_string(p + 1) + "]";
    size_t start = lines.size();
    for (size_t i = 0; i < lines.size() && start == lines.size(); ++i)
        if (lines[i].compare(skip_blanks(lines[i]), header.size(), header) == 0) start = i;
    if (start == lines.size()) {
        if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
        lines.push_back(header);
        for (const std::string& f : fresh) lines.push_back(f);
    } else {
        for (size_t k = 0; k < fresh.size(); ++k) {
            size_t end = start + 1;
            while (end < lines.size() && lines[end].compare(skip_blanks(lines[end]), 1, "[") != 0) ++end;
            size_t hit = end;
            for (size_t i = start + 1; i < end && hit == end; ++i)
                if (line_has_key(lines[i], prefixes[k])) hit = i;
            if (hit != end) {
                lines[hit] = fresh[k];
                continue;
            }
            size_t last = start;
            for (size_t i = start + 1; i < end; ++i)
                if (skip_blanks(lines[i]) < lines[i].size()) last = i;
            lines.insert(lines.begin() + (std::ptrdiff_t)(last + 1), fresh[k]);
        }
    }
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return lkt_file_write(path, out);
}

bool valid(int player, int action) {
    return player >= 0 && player < kGenesisPlayers && action >= 0 && action < kGenesisActions;
}

}  // namespace

const char* genesis_action_name(int action) {
    return action >= 0 && action < kGenesisActions ? kActions[action] : nullptr;
}

int genesis_action_index(const char* name) {
    if (!name) return -1;
    for (int a = 0; a < kGenesisActions; ++a)
        if (std::strcmp(name, kActions[a]) == 0) return a;
    return -1;
}

int32_t genesis_default_key(int player, int action) {
    if (player < 0 || player > 1 || action < 0 || action >= kGenesisActions) return 0;
    return kKeys[player][action];
}

GenesisPad genesis_default_pad(int action) {
    if (action < 0 || action >= kGenesisActions) return {0, 0, 0};
    return {1, kPadButtons[action], 0};
}

void genesis_input_load(const char* path) {
    path = path_or_default(path);
    for (int p = 0; p < kGenesisPlayers; ++p) defaults_of(p);
    g_loaded = true;
    std::string text;
    if (lkt_file_read(path, &text, kFileLimit) == kFileReadOk) parse(text);
}

int32_t genesis_key_get(const char* path, int player, int action) {
    if (!g_loaded) genesis_input_load(path);
    return valid(player, action) ? g_keys[player][action] : 0;
}

GenesisPad genesis_pad_get(const char* path, int player, int action) {
    if (!g_loaded) genesis_input_load(path);
    return valid(player, action) ? g_pads[player][action] : GenesisPad{0, 0, 0};
}

bool genesis_key_set(const char* path, int player, int action, int32_t code) {
    if (!g_loaded) genesis_input_load(path);
    if (!valid(player, action) || code < 0 || code >= SDL_NUM_SCANCODES) return false;
    g_keys[player][action] = code;
    return write_player(path_or_default(path), player);
}

bool genesis_pad_set(const char* path, int player, int action, int kind, int index, int sign) {
    if (!g_loaded) genesis_input_load(path);
    if (!valid(player, action)) return false;
    if (kind == 1 || kind == 2) g_pads[player][action] = {kind, index, kind == 2 ? (sign < 0 ? -1 : 1) : 0};
    else g_pads[player][action] = {0, 0, 0};
    return write_player(path_or_default(path), player);
}

bool genesis_reset_player(const char* path, int player) {
    if (!g_loaded) genesis_input_load(path);
    if (player < 0 || player >= kGenesisPlayers) return false;
    defaults_of(player);
    return write_player(path_or_default(path), player);
}

void genesis_input_reset_for_test() {
    g_loaded = false;
    for (int p = 0; p < kGenesisPlayers; ++p) defaults_of(p);
}
