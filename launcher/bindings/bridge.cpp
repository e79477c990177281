#include "launcher/bindings/bridge.h"

#include <SDL2/SDL_gamecontroller.h>
#include <SDL2/SDL_keyboard.h>
#include <SDL2/SDL_scancode.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "launcher/bindings/consoles.h"
#include "launcher/bindings/keybinds.h"
#include "launcher/core/config_ini.h"
#include "launcher/core/model.h"
#include "launcher/core/pads.h"
#include "launcher/core/profile.h"
#include "launcher/core/state.h"

const int kSnesActionRows[kBindSnesActions] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
const int kGamepadMapSlot[kBindSnesActions] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
const int kGbaActionRows[kBindGbaActions] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};

namespace {

void copy_cut(char* out, size_t size, const char* text) {
    if (out == nullptr || size == 0) return;
    size_t n = text ? std::strlen(text) : 0;
    if (n > size - 1) n = size - 1;
    if (n) std::memcpy(out, text, n);
    out[n] = '\0';
}

}  // namespace

const char* bind_capture_pad_name(int kind, int index, int sign) {
    static const char* const kButtons[15] = {"A",  "B",  "X",  "Y",      "Back",     "Guide",    "Start",    "L3",
                                             "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};
    if (kind == 0) return "";
    if (kind == 1) return index >= 0 && index < 15 ? kButtons[index] : nullptr;
    if (kind == 2 && sign >= 0) return index == 4 ? "L2" : index == 5 ? "R2" : nullptr;
    return nullptr;
}

void bind_key_label(int32_t code, char* out, size_t size) {
    if (code >= 513 && code <= 517) {
        char mouse[8];
        std::snprintf(mouse, sizeof mouse, "Mouse%d", code - 512);
        copy_cut(out, size, mouse);
        return;
    }
    const char* name = code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName((SDL_Scancode)code) : nullptr;
    copy_cut(out, size, name && *name ? name : "(unbound)");
}

void bind_pad_label(int kind, int index, int sign, char* out, size_t size) {
    if (kind == 1) {
        const char* name = index >= 0 && index < SDL_CONTROLLER_BUTTON_MAX
                               ? SDL_GameControllerGetStringForButton((SDL_GameControllerButton)index)
                               : nullptr;
        copy_cut(out, size, name && *name ? name : "(unbound)");
        return;
    }
    if (kind == 2) {
        const char* name = index >= 0 && index < SDL_CONTROLLER_AXIS_MAX
                               ? SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)index)
                               : nullptr;
        char text[32];
        std::snprintf(text, sizeof text, "%s%c", name && *name ? name : "axis", sign < 0 ? '-' : '+');
        copy_cut(out, size, text);
        return;
    }
    copy_cut(out, size, "(unbound)");
}

bool bind_hotkey_text(int32_t keycode, uint16_t modifiers, char* out, size_t size) {
    if (out == nullptr || size == 0) return false;
    out[0] = '\0';
    if (keycode == 0) return true;
    const char* name = SDL_GetKeyName((SDL_Keycode)keycode);
    if (name == nullptr || *name == '\0') return true;  // modifiers alone bind nothing
    // config.ini's readers cut a value at "#" and the host splits a
    // binding at ",": such a key would not read back as itself.
    if (std::strpbrk(name, ",#") != nullptr) return false;
    std::snprintf(out, size, "%s%s%s%s", (modifiers & 0x00C0) ? "Ctrl+" : "", (modifiers & 0x0300) ? "Alt+" : "",
                  (modifiers & 0x0003) ? "Shift+" : "", name);
    return true;
}

bool bind_set_hotkey(LauncherState* state, int index, int32_t keycode, uint16_t modifiers) {
    if (state == nullptr || state->profile == nullptr || state->profile->id == nullptr) return false;
    const char* key = bind_hotkey_key(index);
    if (key == nullptr) return false;
    char text[64];
    if (!bind_hotkey_text(keycode, modifiers, text, sizeof text)) {
        std::fprintf(stderr, "[launcher] hotkey %s not bound: its key name holds \",\" or \"#\"\n", key);
        return false;
    }
    if (!lkt_ini_set_value(bind_config_path(), "KeyMap", key, text[0] ? text : "None")) return false;
    copy_cut(state->hotkey_texts[index], sizeof state->hotkey_texts[index], text[0] ? text : "(unbound)");
    return true;
}

int bind_profile_deadzone(const char* text) {
    if (text == nullptr || *text == '\0') return 10;
    errno = 0;
    long long v = std::strtoll(text, nullptr, 10);
    if (v < 0) return 0;
    if (v > 100) return 100;
    return (int)v;
}

namespace {

bool id_is(const char* id, const char* name) { return std::strcmp(id, name) == 0; }

int branch_actions(BindBranch b) { return b == kBindBranchGba ? kBindGbaActions : kBindSnesActions; }

int branch_row(BindBranch b, int action) { return b == kBindBranchGba ? kGbaActionRows[action] : kSnesActionRows[action]; }

bool keybinds_branch(BindBranch b) { return b == kBindBranchSnes || b == kBindBranchGba || b == kBindBranchDefault; }

// The profile section of player 1 or 2's pad; false without a GUID.
bool profile_guid(const LauncherState* state, int player, const char** guid) {
    if (state == nullptr || (player != 1 && player != 2)) return false;
    if (bind_branch(state) != kBindBranchSnes) return false;
    const char* g = state->settings.pad_guid[player - 1];
    if (std::memchr(g, '\0', sizeof state->settings.pad_guid[0]) == nullptr || g[0] == '\0') return false;
    *guid = g;
    return true;
}

void profile_section(const char* guid, char* out, size_t size) { std::snprintf(out, size, "Controller.%s", guid); }

}  // namespace

BindBranch bind_branch(const LauncherState* state) {
    if (state == nullptr || state->profile == nullptr || state->profile->id == nullptr) return kBindBranchNone;
    const char* id = state->profile->id;
    if (id_is(id, "snes")) return kBindBranchSnes;
    if (id_is(id, "gba")) return kBindBranchGba;
    if (id_is(id, "psx")) return kBindBranchPsx;
    if (id_is(id, "n64")) return kBindBranchN64;
    if (id_is(id, "nes")) return kBindBranchNes;
    if (id_is(id, "genesis")) return kBindBranchGenesis;
    if (id_is(id, "gb") || id_is(id, "gbc")) return kBindBranchGameBoy;
    return kBindBranchDefault;
}

bool bind_console_is_game_boy(const LauncherState* state) { return bind_branch(state) == kBindBranchGameBoy; }

void bind_load_all(LauncherState* state, const char* config_path, const char* keybinds_path) {
    BindBranch b = bind_branch(state);
    if (b == kBindBranchNone) return;
    bind_set_config_path(config_path);
    bind_set_keybinds_path(keybinds_path);
    if (keybinds_branch(b)) kb_open(keybinds_path);
    else bind_load_others(state);
    bind_refresh_all_labels(state);
    bind_refresh_camera_labels(state);
    bind_load_hotkey_labels(state);
}

void bind_refresh_player_labels(LauncherState* state, int player) {
    BindBranch b = bind_branch(state);
    if (b != kBindBranchNone && !keybinds_branch(b)) {
        bind_refresh_player_labels_others(state, player);
        return;
    }
    if (!keybinds_branch(b) || (player != 1 && player != 2)) return;
    for (int a = 0; a < branch_actions(b); ++a)
        bind_key_label(kb_get(player, branch_row(b, a)), state->key_labels[player - 1][a], 32);
    if (b != kBindBranchSnes) return;
    char names[12][48];
    bind_read_gamepad_map_ordered(player - 1, names);
    for (int a = 0; a < kBindSnesActions; ++a) bind_pad_display_name(names[a], state->pad_labels[player - 1][a], 32);
}

void bind_refresh_all_labels(LauncherState* state) {
    for (int p = 1; p <= 8; ++p) bind_refresh_player_labels(state, p);
}

void bind_set_key(LauncherState* state, int player, int action, int32_t code) {
    BindBranch b = bind_branch(state);
    if (b != kBindBranchNone && !keybinds_branch(b)) {
        bind_set_key_others(state, player, action, code);
        return;
    }
    if (!keybinds_branch(b) || (player != 1 && player != 2)) return;
    if (action < 0 || action >= branch_actions(b) || code < 0 || code >= SDL_NUM_SCANCODES) return;
    kb_set(player, branch_row(b, action), code);
    kb_save();
    bind_key_label(kb_get(player, branch_row(b, action)), state->key_labels[player - 1][action], 32);
}

void bind_set_pad_binding(LauncherState* state, int player, int action, int kind, int index, int sign) {
    BindBranch branch = bind_branch(state);
    if (branch != kBindBranchNone && !keybinds_branch(branch)) {
        bind_set_pad_binding_others(state, player, action, kind, index, sign);
        return;
    }
    if (branch != kBindBranchSnes || (player != 1 && player != 2)) return;
    if (action < 0 || action >= kBindSnesActions) return;
    const char* name = bind_capture_pad_name(kind, index, sign);
    if (name == nullptr) return;
    char current[12][48];
    bind_read_gamepad_map(player - 1, current);
    const char* names[12];
    for (int i = 0; i < 12; ++i) names[i] = current[i];
    names[kGamepadMapSlot[action]] = name;
    if (!bind_write_gamepad_map(player - 1, names)) return;
    bind_pad_display_name(name, state->pad_labels[player - 1][action], 32);
}

void bind_reset_player(LauncherState* state, int player) {
    BindBranch b = bind_branch(state);
    if (b != kBindBranchNone && !keybinds_branch(b)) {
        bind_reset_player_others(state, player);
        return;
    }
    if (!keybinds_branch(b) || (player != 1 && player != 2)) return;
    kb_reset_player(player);
    kb_save();
    if (b == kBindBranchSnes) bind_reset_gamepad_map(player - 1);
    bind_refresh_player_labels(state, player);
}

void bind_load_controller_profile(LauncherState* state, int player) {
    const char* guid = nullptr;
    if (!profile_guid(state, player, &guid)) return;
    char value[768];
    if (bind_read_controller_key(guid, "Controls", value, sizeof value))
        lkt_ini_set_value(bind_config_path(), "GamepadMap", player == 1 ? "Controls" : "ControlsP2", value);
    bind_read_controller_key(guid, "Deadzone", value, sizeof value);
    state->settings.deadzone[player - 1] = bind_profile_deadzone(value);
    if (bind_read_controller_key(guid, "Name", value, sizeof value))
        copy_cut(state->player_pad_name[player - 1], sizeof state->player_pad_name[0], value);
    bind_refresh_player_labels(state, player);
}

void bind_forget_controller_profile(LauncherState* state, int player) {
    const char* guid = nullptr;
    if (!profile_guid(state, player, &guid)) return;
    char section[96];
    profile_section(guid, section, sizeof section);
    const char* path = bind_config_path();
    lkt_ini_set_value(path, section, "Controls", "");
    lkt_ini_set_value(path, section, "Name", "");
    lkt_ini_set_value(path, section, "NameCustom", "0");
    lkt_ini_set_value(path, section, "Deadzone", "");
}

void bind_rename_controller(LauncherState* state, int player, const char* name) {
    const char* guid = nullptr;
    if (name == nullptr || *name == '\0' || !profile_guid(state, player, &guid)) return;
    char clean[64];
    bind_clean_pad_name(name, clean, sizeof clean);
    if (clean[0] == '\0') return;
    char section[96];
    profile_section(guid, section, sizeof section);
    if (!lkt_ini_set_value(bind_config_path(), section, "Name", clean)) return;
    lkt_ini_set_value(bind_config_path(), section, "NameCustom", "1");
    copy_cut(state->player_pad_name[player - 1], sizeof state->player_pad_name[0], clean);
}

void bind_save_controller_profile(LauncherState* state, int player) {
    const char* guid = nullptr;
    if (!profile_guid(state, player, &guid)) return;
    char section[96];
    profile_section(guid, section, sizeof section);
    char names[12][48];
    bind_read_gamepad_map(player - 1, names);
    char controls[768] = "";
    size_t used = 0;
    for (int i = 0; i < 12; ++i) {
        int n = std::snprintf(controls + used, sizeof controls - used, "%s%s", i ? ", " : "", names[i]);
        if (n < 0 || (size_t)n >= sizeof controls - used) break;
        used += (size_t)n;
    }
    const char* path = bind_config_path();
    lkt_ini_set_value(path, section, "Controls", controls);
    int dz = state->settings.deadzone[player - 1];
    char deadzone[8];
    std::snprintf(deadzone, sizeof deadzone, "%d", dz < 0 ? 0 : dz > 100 ? 100 : dz);
    lkt_ini_set_value(path, section, "Deadzone", deadzone);
    char clean[64];
    bind_clean_pad_name(state->player_pad_name[player - 1], clean, sizeof clean);
    if (clean[0]) lkt_ini_set_value(path, section, "Name", clean);
}

void bind_clean_pad_name(const char* name, char* out, size_t size) {
    if (out == nullptr || size == 0) return;
    size_t n = 0;
    for (const unsigned char* c = (const unsigned char*)(name ? name : ""); *c && n + 1 < size; ++c)
        if (*c >= 0x20 && *c != 0x7F) out[n++] = (char)*c;
    out[n] = '\0';
}

namespace {

// Profile names the per-frame sync asks for, kept while config.ini is the
// same file: every write (ours go through a temporary file and a rename)
// gives it a new inode, size or time, which empties the cache.
struct NameCache {
    std::string path;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    struct timespec mtime = {0, 0};
    std::vector<std::pair<std::string, std::string>> names;  // GUID, Name ("" when none)
};
NameCache g_name_cache;

int profile_name(const char* guid, char* out, size_t size) {
    const char* path = bind_config_path();
    struct stat st;
    if (stat(path, &st) != 0) {
        g_name_cache = NameCache();
        return bind_read_controller_key(guid, "Name", out, size);
    }
    NameCache& c = g_name_cache;
    if (c.path != path || c.dev != st.st_dev || c.ino != st.st_ino || c.size != st.st_size ||
        c.mtime.tv_sec != st.st_mtim.tv_sec || c.mtime.tv_nsec != st.st_mtim.tv_nsec) {
        c = NameCache();
        c.path = path;
        c.dev = st.st_dev;
        c.ino = st.st_ino;
        c.size = st.st_size;
        c.mtime = st.st_mtim;
    }
    for (const auto& e : c.names) {
        if (e.first != guid) continue;
        copy_cut(out, size, e.second.c_str());
        return e.second.empty() ? 0 : 1;
    }
    char name[64];
    int found = bind_read_controller_key(guid, "Name", name, sizeof name);
    if (c.names.size() < 16) c.names.emplace_back(guid, found ? name : "");
    copy_cut(out, size, found ? name : "");
    return found;
}

// The instance id + 1 the other player on a gamepad holds; 0 when none.
int32_t other_instance(const LauncherState* state, int index) {
    int other = 1 - index;
    return state->settings.input_source[other] == 2 ? state->settings.pad_instance[other] : 0;
}

}  // namespace

void bind_sync_pads_snes(LauncherState* state, const PadInfo* pads, int count) {
    if (bind_branch(state) != kBindBranchSnes || pads == nullptr || count < 0) return;
    LauncherSettings& st = state->settings;
    for (int i = 0; i < 2; ++i) {
        if (st.input_source[i] != 2 || st.pad_guid[i][0] != '\0') continue;
        for (int k = 0; k < count; ++k) {
            const PadInfo& pad = pads[k];
            if (pad.guid[0] == '\0' || (int64_t)pad.instance_id + 1 == other_instance(state, i)) continue;
            char name[64];
            bind_clean_pad_name(pad.name, name, sizeof name);
            char guid[40];
            copy_cut(guid, sizeof guid, pad.guid);
            model_set_input_source(state, i, 2, (int)pad.instance_id, name[0] ? name : nullptr, guid);
            bind_load_controller_profile(state, i + 1);
            break;
        }
    }
    for (int i = 0; i < 2; ++i) {
        if (st.input_source[i] != 2 || st.pad_guid[i][0] == '\0') continue;
        if (std::memchr(st.pad_guid[i], '\0', sizeof st.pad_guid[i]) == nullptr) continue;
        // The pad this player holds, else one with its GUID that the other
        // player does not hold (a re-plugged pad comes back with a new id).
        const PadInfo* found = nullptr;
        for (int k = 0; k < count && !found; ++k)
            if ((int64_t)pads[k].instance_id + 1 == st.pad_instance[i] && std::strcmp(pads[k].guid, st.pad_guid[i]) == 0)
                found = &pads[k];
        for (int k = 0; k < count && !found; ++k)
            if (std::strcmp(pads[k].guid, st.pad_guid[i]) == 0 &&
                (int64_t)pads[k].instance_id + 1 != other_instance(state, i))
                found = &pads[k];
        if (found) {
            state->player_pad_id[i] = (int32_t)found->instance_id;
            st.pad_instance[i] = (int32_t)found->instance_id + 1;
        }
        char name[64];
        if (profile_name(st.pad_guid[i], name, sizeof name)) {
            copy_cut(state->player_pad_name[i], sizeof state->player_pad_name[i], name);
        } else if (found) {
            bind_clean_pad_name(found->name, name, sizeof name);
            if (name[0]) copy_cut(state->player_pad_name[i], sizeof state->player_pad_name[i], name);
        }
    }
}
