#include "launcher/bindings/n64_input.h"

#include <SDL2/SDL_keyboard.h>
#include <SDL2/SDL_scancode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/core/file_write.h"

namespace {

struct Row {
    const char* name;
    N64Binding kb[2];
    N64Binding pad[2];
};

constexpr N64Binding kNone = {0, -1};

const Row kRows[kN64Inputs] = {
    {"A", {{1, 27}, kNone}, {{2, 0}, kNone}},
    {"B", {{1, 29}, kNone}, {{2, 1}, kNone}},
    {"Z", {{1, 225}, {1, 44}}, {{3, 4}, {3, 5}}},
    {"START", {{1, 40}, {1, 88}}, {{2, 6}, kNone}},
    {"DPAD_UP", {{1, 82}, kNone}, {{2, 11}, kNone}},
    {"DPAD_DOWN", {{1, 81}, kNone}, {{2, 12}, kNone}},
    {"DPAD_LEFT", {{1, 80}, kNone}, {{2, 13}, kNone}},
    {"DPAD_RIGHT", {{1, 79}, kNone}, {{2, 14}, kNone}},
    {"L", {{1, 20}, kNone}, {{2, 9}, kNone}},
    {"R", {{1, 8}, kNone}, {{2, 10}, kNone}},
    {"C_UP", {{1, 12}, kNone}, {{4, 3}, kNone}},
    {"C_DOWN", {{1, 14}, kNone}, {{3, 3}, kNone}},
    {"C_LEFT", {{1, 13}, kNone}, {{4, 2}, kNone}},
    {"C_RIGHT", {{1, 15}, kNone}, {{3, 2}, kNone}},
    {"STICK_UP", {{1, 26}, kNone}, {{4, 1}, kNone}},
    {"STICK_DOWN", {{1, 22}, kNone}, {{3, 1}, kNone}},
    {"STICK_LEFT", {{1, 4}, kNone}, {{4, 0}, kNone}},
    {"STICK_RIGHT", {{1, 7}, kNone}, {{3, 0}, kNone}},
};

const char* const kKinds[8] = {nullptr, "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};
const char* const kDevices[2] = {"kb", "pad"};

const char kHeader[] =
    "# Brindlecup input bindings - managed by the launcher's\n"
    "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
    "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
    "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";

constexpr uint64_t kFileLimit = 1u << 20;

N64Binding g_table[kN64Devices][kN64Inputs][2];
bool g_loaded = false;
std::string g_refused;

const char* path_or_default(const char* path) { return path && *path ? path : "input.cfg"; }

void defaults_of(int device) {
    for (int i = 0; i < kN64Inputs; ++i)
        for (int s = 0; s < 2; ++s) g_table[device][i][s] = n64_default_binding(device, i, s);
}

// A decimal number filling the whole text; false for anything else.
bool whole_number(const std::string& text, int32_t* out) {
    if (text.empty() || text.size() > 10) return false;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return false;
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v < INT32_MIN || v > INT32_MAX) return false;
    *out = (int32_t)v;
    return true;
}

void parse_line(std::string line) {
    if (line.size() > 255) line.resize(255);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.empty() || line[0] == '#') return;
    size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    std::string left = line.substr(0, eq), field = line.substr(eq + 1);
    size_t d1 = left.find('.'), d2 = left.rfind('.');
    if (d1 == std::string::npos || d1 == d2) return;
    std::string dev = left.substr(0, d1), input = left.substr(d1 + 1, d2 - d1 - 1), slot_text = left.substr(d2 + 1);
    int device = dev == "kb" ? 0 : dev == "pad" ? 1 : -1;
    int index = -1;
    for (int i = 0; i < kN64Inputs && index < 0; ++i)
        if (input == kRows[i].name) index = i;
    int32_t slot = -1;
    if (device < 0 || index < 0 || !whole_number(slot_text, &slot) || (slot != 0 && slot != 1)) return;
    N64Binding b = kNone;
    if (field != "none") {
        size_t colon = field.find(':');
        if (colon == std::string::npos) return;
        std::string kind = field.substr(0, colon);
        int k = 0;
        for (int i = 1; i < 8 && !k; ++i)
            if (kind == kKinds[i]) k = i;
        int32_t value = 0;
        if (!k || !whole_number(field.substr(colon + 1), &value)) return;
        b = {k, value};
    }
    g_table[device][index][slot] = b;
    if (slot == 0) g_table[device][index][1] = kNone;
}

}  // namespace

const char* n64_input_name(int input) { return input >= 0 && input < kN64Inputs ? kRows[input].name : nullptr; }

N64Binding n64_default_binding(int device, int input, int slot) {
    if (device < 0 || device > 1 || input < 0 || input >= kN64Inputs || slot < 0 || slot > 1) return kNone;
    return device == 0 ? kRows[input].kb[slot] : kRows[input].pad[slot];
}

void n64_input_load(const char* path) {
    path = path_or_default(path);
    defaults_of(0);
    defaults_of(1);
    g_loaded = true;
    g_refused.clear();
    std::string text;
    LauncherFileRead got = lkt_file_read(path, &text, kFileLimit);
    if (got == kFileReadMissing) return;
    if (got != kFileReadOk) {
        g_refused = path;
        std::fprintf(stderr, "[launcher] %s exists but cannot be read; using the default bindings and leaving the file alone\n",
                     path);
        return;
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        parse_line(text.substr(pos, (lf == std::string::npos ? text.size() : lf) - pos));
        pos = lf == std::string::npos ? text.size() : lf + 1;
    }
}

N64Binding n64_input_get(const char* path, int device, int input, int slot) {
    if (!g_loaded) n64_input_load(path);
    if (device < 0 || device > 1 || input < 0 || input >= kN64Inputs || slot < 0 || slot > 1) return kNone;
    return g_table[device][input][slot];
}

bool n64_input_write(const char* path) {
    path = path_or_default(path);
    if (!g_loaded) n64_input_load(path);
    if (!g_refused.empty() && g_refused == path) {
        std::fprintf(stderr, "[launcher] %s could not be read at start; the bindings were not saved\n", path);
        return false;
    }
    std::string out = kHeader;
    char line[96];
    for (int d = 0; d < kN64Devices; ++d)
        for (int i = 0; i < kN64Inputs; ++i)
            for (int s = 0; s < 2; ++s) {
                const N64Binding& b = g_table[d][i][s];
                if (b.kind == 0 && s == 1) continue;
                if (b.kind <= 0 || b.kind > 7)
                    std::snprintf(line, sizeof line, "%s.%s.%d=none\n", kDevices[d], kRows[i].name, s);
                else
                    std::snprintf(line, sizeof line, "%s.%s.%d=%s:%d\n", kDevices[d], kRows[i].name, s, kKinds[b.kind],
                                  (int)b.value);
                out += line;
            }
    return lkt_file_write(path, out);
}

bool n64_input_set(const char* path, int device, int input, int slot, int32_t kind, int32_t value) {
    if (!g_loaded) n64_input_load(path);
    if (device < 0 || device > 1 || input < 0 || input >= kN64Inputs || slot < 0 || slot > 1) return false;
    g_table[device][input][slot] = kind > 0 && kind <= 7 ? N64Binding{kind, value} : kNone;
    return n64_input_write(path);
}

bool n64_input_reset_device(const char* path, int device) {
    if (!g_loaded) n64_input_load(path);
    if (device < 0 || device > 1) return false;
    defaults_of(device);
    return n64_input_write(path);
}

void n64_input_label(int32_t kind, int32_t value, char* out, size_t size) {
    if (!out || size == 0) return;
    static const char* const kButtons[15] = {"A",  "B",  "X",  "Y",        "Back",       "Guide",      "Start",      "L3",
                                             "R3", "LB", "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    static const char* const kPlus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
    static const char* const kMinus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
    char text[64];
    switch (kind) {
    case 1: {
        const char* name = value > 0 && value < SDL_NUM_SCANCODES ? SDL_GetScancodeName((SDL_Scancode)value) : "";
        if (name && *name) std::snprintf(text, sizeof text, "%s", name);
        else std::snprintf(text, sizeof text, "Key %d", (int)value);
        break;
    }
    case 2: std::snprintf(text, sizeof text, "%s", value >= 0 && value < 15 ? kButtons[value] : "Button"); break;
    case 3: std::snprintf(text, sizeof text, "%s", value >= 0 && value < 6 ? kPlus[value] : "Axis+"); break;
    case 4: std::snprintf(text, sizeof text, "%s", value >= 0 && value < 6 ? kMinus[value] : "Axis-"); break;
    case 5: std::snprintf(text, sizeof text, "Btn %d", (int)value); break;
    case 6: std::snprintf(text, sizeof text, "Axis %d+", (int)value); break;
    case 7: std::snprintf(text, sizeof text, "Axis %d-", (int)value); break;
    default: std::snprintf(text, sizeof text, "\xE2\x80\x94"); break;
    }
    std::snprintf(out, size, "%s", text);
}

void n64_input_reset_for_test() {
    g_loaded = false;
    g_refused.clear();
    defaults_of(0);
    defaults_of(1);
}
