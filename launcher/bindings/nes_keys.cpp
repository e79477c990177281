#include "launcher/bindings/nes_keys.h"

#include <SDL2/SDL_keyboard.h>
#include <SDL2/SDL_scancode.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/core/config_ini.h"
#include "launcher/core/file_write.h"
#include "launcher/core/key_names.h"

namespace {

const char* const kActions[kNesActions] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const int32_t kDefaults[2][kNesActions] = {
    {82, 81, 80, 79, 29, 27, 40, 49},
    {26, 22, 4, 7, 14, 15, 49, 229},
};
// Order of the player lines in a new file.
const int kFileOrder[kNesActions] = {4, 5, 7, 6, 0, 1, 2, 3};

const char* const kCamera[kNesCameraKeys] = {"look_up",  "look_down", "look_left",      "look_right",
                                             "roll_left", "roll_right", "zoom_in",      "zoom_out",
                                             "sprite_smaller", "sprite_larger", "reset", "toggle"};
const int32_t kCameraDefaults[kNesCameraKeys] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

constexpr uint64_t kFileLimit = 1u << 20;

int32_t g_keys[kNesPlayers][kNesActions];
int32_t g_camera[kNesCameraKeys];
bool g_seen[kNesCameraKeys];
int g_mouse = 1, g_crosshair = 1;
bool g_loaded = false;
bool g_camera_section = false;  // the file read last has a [camera] header

const char* path_or_default(const char* path) { return path && *path ? path : "keybinds.ini"; }

const char* key_text(int32_t code) {
    if (code <= 0 || code >= SDL_NUM_SCANCODES) return "None";
    const char* name = SDL_GetScancodeName((SDL_Scancode)code);
    return name && *name ? name : "None";
}

void defaults() {
    g_mouse = g_crosshair = 1;
    for (int p = 0; p < kNesPlayers; ++p)
        for (int a = 0; a < kNesActions; ++a) g_keys[p][a] = nes_default_key(p, a);
    for (int i = 0; i < kNesCameraKeys; ++i) {
        g_camera[i] = kCameraDefaults[i];
        g_seen[i] = false;
    }
}

std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace((unsigned char)s[a])) ++a;
    while (b > a && std::isspace((unsigned char)s[b - 1])) --b;
    return s.substr(a, b - a);
}

std::string lower(std::string s) {
    for (char& c : s) c = (char)std::tolower((unsigned char)c);
    return s;
}

std::string default_file() {
    std::string out =
        "# NES Controller Keybinds\n"
        "# Edit key names to customize. Use SDL key names.\n"
        "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
        "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
        "\n";
    char line[128];
    for (int p = 0; p < 2; ++p) {
        std::snprintf(line, sizeof line, "[player%d]\n", p + 1);
        out += line;
        for (int a : kFileOrder) {
            std::snprintf(line, sizeof line, "%s = %s\n", kActions[a], key_text(g_keys[p][a]));
            out += line;
        }
        out += '\n';
    }
    out += "[zapper]\n"
           "# Mouse as the light gun (default on for light-gun games):\n"
           "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    out += std::string("mouse = ") + (g_mouse ? "true" : "false") + "\n";
    out += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    out += std::string("crosshair = ") + (g_crosshair ? "true" : "false") + "\n\n";
    out += "[camera]\n# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int i = 0; i < kNesCameraKeys; ++i) {
        std::snprintf(line, sizeof line, "%s = %s\n", kCamera[i], key_text(g_camera[i]));
        out += line;
    }
    out += "\n"
           "# Gamepad bindings (SDL game-controller button names).\n"
           "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
           "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
           "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
           "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
           "# Names are positional (a=bottom, b=right, x=left, y=top).\n"
           "\n";
    for (int n = 1; n <= 2; ++n) {
        std::snprintf(line, sizeof line, "[gamepad%d]\n", n);
        out += line;
        out += "a = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
               "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
    }
    return out;
}

void parse(const std::string& text) {
    enum { kNone, kPlayer, kZapper, kCam } section = kNone;
    int player = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t lf = text.find('\n', pos);
        std::string line = text.substr(pos, (lf == std::string::npos ? text.size() : lf) - pos);
        pos = lf == std::string::npos ? text.size() : lf + 1;
        if (line.size() > 255) line.resize(255);
        line = trim(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            std::string name = line.substr(1, (close == std::string::npos ? line.size() : close) - 1);
            section = kNone;
            if (name.size() == 7 && name.compare(0, 6, "player") == 0 && name[6] >= '1' && name[6] <= '4') {
                section = kPlayer;
                player = name[6] - '1';
            } else if (name == "zapper") {
                section = kZapper;
            } else if (name == "camera") {
                section = kCam;
                g_camera_section = true;
            }
            continue;
        }
        size_t eq = line.find('=');
        if (eq == std::string::npos || section == kNone) continue;
        std::string key = lower(trim(line.substr(0, eq))), value = trim(line.substr(eq + 1));
        if (section == kZapper) {
            std::string v = lower(value.substr(0, 15));
            int on = v == "true" || v == "1" || v == "yes";
            if (key == "mouse") g_mouse = on;
            else if (key == "crosshair") g_crosshair = on;
        } else if (section == kCam) {
            for (int i = 0; i < kNesCameraKeys; ++i)
                if (key == kCamera[i]) {
                    g_camera[i] = (int32_t)bind_parse_key_name(value.c_str());
                    g_seen[i] = true;
                }
        } else {
            for (int a = 0; a < kNesActions; ++a)
                if (key == kActions[a]) g_keys[player][a] = (int32_t)bind_parse_key_name(value.c_str());
        }
    }
}

bool valid_code(int32_t code) { return code >= 0 && code < SDL_NUM_SCANCODES; }

void ensure(const char* path) {
    if (!g_loaded) nes_keys_load(path);
}

char* player_section(int player, char* out, size_t size) {
    std::snprintf(out, size, "player%d", player + 1);
    return out;
}

}  // namespace

const char* nes_action_name(int action) { return action >= 0 && action < kNesActions ? kActions[action] : nullptr; }
const char* nes_camera_name(int index) { return index >= 0 && index < kNesCameraKeys ? kCamera[index] : nullptr; }

int32_t nes_default_key(int player, int action) {
    if (player < 0 || player > 1 || action < 0 || action >= kNesActions) return 0;
    return kDefaults[player][action];
}

int32_t nes_default_camera_key(int index) { return index >= 0 && index < kNesCameraKeys ? kCameraDefaults[index] : 0; }

void nes_keys_load(const char* path) {
    path = path_or_default(path);
    defaults();
    g_loaded = true;
    std::string text;
    LauncherFileRead got = lkt_file_read(path, &text, kFileLimit);
    if (got == kFileReadMissing) {
        lkt_file_write(path, default_file());
        return;
    }
    if (got != kFileReadOk) {
        std::fprintf(stderr, "[launcher] %s exists but cannot be read; using the default keys and leaving the file alone\n",
                     path);
        return;
    }
    g_camera_section = false;
    parse(text);
    // Older files gain the camera keys they do not name: a whole [camera]
    // section in one write when there is none, else line by line.
    if (!g_camera_section) {
        // Every line of the file stays as it is; an empty line separates the
        // new section from the last one.
        std::string out = text;
        if (!out.empty()) {
            if (out.back() != '\n') out += '\n';
            const bool blank_last = out == "\n" || out == "\r\n" || (out.size() >= 2 && out[out.size() - 2] == '\n') ||
                                    (out.size() >= 3 && out.compare(out.size() - 3, 3, "\n\r\n") == 0);
            if (!blank_last) out += '\n';
        }
        out += "[camera]\n";
        for (int i = 0; i < kNesCameraKeys; ++i) out += std::string(kCamera[i]) + " = " + key_text(g_camera[i]) + "\n";
        lkt_file_write(path, out);
        return;
    }
    for (int i = 0; i < kNesCameraKeys; ++i)
        if (!g_seen[i]) lkt_ini_set_value(path, "camera", kCamera[i], key_text(g_camera[i]));
}

int32_t nes_keys_get(const char* path, int player, int action) {
    ensure(path);
    return player >= 0 && player < kNesPlayers && action >= 0 && action < kNesActions ? g_keys[player][action] : 0;
}

bool nes_keys_set(const char* path, int player, int action, int32_t code) {
    ensure(path);
    if (player < 0 || player >= kNesPlayers || action < 0 || action >= kNesActions || !valid_code(code)) return false;
    g_keys[player][action] = code;
    char section[16];
    return lkt_ini_set_value(path_or_default(path), player_section(player, section, sizeof section), kActions[action],
                             key_text(code));
}

bool nes_keys_reset_player(const char* path, int player) {
    ensure(path);
    if (player < 0 || player >= kNesPlayers) return false;
    char section[16];
    player_section(player, section, sizeof section);
    bool ok = true;
    for (int a = 0; a < kNesActions; ++a) {
        g_keys[player][a] = nes_default_key(player, a);
        ok = lkt_ini_set_value(path_or_default(path), section, kActions[a], key_text(g_keys[player][a])) && ok;
    }
    return ok;
}

int32_t nes_camera_get(const char* path, int index) {
    ensure(path);
    return index >= 0 && index < kNesCameraKeys ? g_camera[index] : 0;
}

bool nes_camera_set(const char* path, int index, int32_t code) {
    ensure(path);
    if (index < 0 || index >= kNesCameraKeys || !valid_code(code)) return false;
    g_camera[index] = code;
    return lkt_ini_set_value(path_or_default(path), "camera", kCamera[index], key_text(code));
}

bool nes_camera_reset(const char* path) {
    ensure(path);
    bool ok = true;
    for (int i = 0; i < kNesCameraKeys; ++i) {
        g_camera[i] = kCameraDefaults[i];
        ok = lkt_ini_set_value(path_or_default(path), "camera", kCamera[i], key_text(g_camera[i])) && ok;
    }
    return ok;
}

void nes_zapper_get(const char* path, int* mouse, int* crosshair) {
    ensure(path);
    if (mouse) *mouse = g_mouse;
    if (crosshair) *crosshair = g_crosshair;
}

bool nes_zapper_set(const char* path, int mouse, int crosshair) {
    ensure(path);
    g_mouse = mouse ? 1 : 0;
    g_crosshair = crosshair ? 1 : 0;
    bool ok = lkt_ini_set_value(path_or_default(path), "zapper", "mouse", g_mouse ? "true" : "false");
    return lkt_ini_set_value(path_or_default(path), "zapper", "crosshair", g_crosshair ? "true" : "false") && ok;
}

void nes_keys_reset_for_test() {
    g_loaded = false;
    defaults();
}
