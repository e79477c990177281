#include "launcher/bindings/consoles.h"

#include <cstring>
#include <string>

#include "launcher/bindings/bridge.h"
#include "launcher/bindings/gb_keys.h"
#include "launcher/bindings/genesis_input.h"
#include "launcher/bindings/n64_input.h"
#include "launcher/bindings/nes_keys.h"
#include "launcher/bindings/pad_store.h"
#include "launcher/bindings/psx_keys.h"
#include "launcher/core/accessories.h"
#include "launcher/core/model.h"
#include "launcher/core/state.h"

namespace {

std::string g_keybinds_path;

const char* psx_file() { return bind_keybinds_file("keybinds.ini"); }
const char* n64_file() { return bind_keybinds_file("input.cfg"); }
const char* nes_file() { return bind_keybinds_file("keybinds.ini"); }
const char* genesis_file() { return bind_keybinds_file("settings.ini"); }
const char* gb_file() { return bind_keybinds_file("runtime_prefs.ini"); }

void label(char* out, int32_t code) { bind_key_label(code, out, 32); }

bool has_guid(const LauncherState* s, int index) {
    const char* g = s->settings.pad_guid[index];
    return std::memchr(g, '\0', sizeof s->settings.pad_guid[0]) != nullptr && g[0] != '\0';
}

bool on_pad(const LauncherState* s, int index) { return s->settings.input_source[index] == 2; }

void psx_labels(LauncherState* s, int player) {
    int i = player - 1;
    for (int a = 0; a < kPsxKeyInputs; ++a) {
        bool keys = i < kPsxKeyPlayers;
        label(s->key_labels[i][a], keys ? psx_keys_get(psx_file(), i, a, 0) : 0);
        label(s->alt_key_labels[i][a], keys ? psx_keys_get(psx_file(), i, a, 1) : 0);
        pad_store_source_label(&kPadSpecPsx, bind_pad_store_file_psx(), has_guid(s, i) ? s->settings.pad_guid[i] : "", a,
                               s->pad_labels[i][a], 32);
    }
}

void n64_labels(LauncherState* s, int player) {
    int i = player - 1;
    for (int a = 0; a < kN64Inputs; ++a) {
        N64Binding b = n64_input_get(n64_file(), 0, a, 0);
        n64_input_label(b.kind, b.value, s->key_labels[i][a], 32);
        pad_store_source_label(&kPadSpecN64, bind_pad_store_file_n64(), has_guid(s, i) ? s->settings.pad_guid[i] : "", a,
                               s->pad_labels[i][a], 32);
    }
}

void genesis_labels(LauncherState* s, int player) {
    int i = player - 1;
    for (int a = 0; a < kGenesisActions; ++a) {
        label(s->key_labels[i][a], genesis_key_get(genesis_file(), i, a));
        GenesisPad p = genesis_pad_get(genesis_file(), i, a);
        bind_pad_label(p.kind, p.index, p.sign, s->pad_labels[i][a], 32);
    }
}

}  // namespace

void bind_set_keybinds_path(const char* path) { g_keybinds_path = path ? path : ""; }

const char* bind_keybinds_file(const char* fallback) {
    return g_keybinds_path.empty() ? fallback : g_keybinds_path.c_str();
}

void bind_load_others(LauncherState* s) {
    switch (bind_branch(s)) {
    case kBindBranchPsx:
        psx_keys_load(psx_file());
        pad_store_open(&kPadSpecPsx, bind_pad_store_file_psx());
        bind_fill_pad_names_psx(s);
        break;
    case kBindBranchN64:
        n64_input_load(n64_file());
        pad_store_open(&kPadSpecN64, bind_pad_store_file_n64());
        break;
    case kBindBranchNes:
        if (s->host_keybinds) {
            s->zapper_mouse = s->settings.zapper_mouse >= 0;
            s->zapper_crosshair = s->settings.zapper_crosshair >= 0;
        } else {
            nes_keys_load(nes_file());
            int mouse = 1, crosshair = 1;
            nes_zapper_get(nes_file(), &mouse, &crosshair);
            s->zapper_mouse = mouse != 0;
            s->zapper_crosshair = crosshair != 0;
            model_set_zapper_keybinds_path(nes_file());
        }
        break;
    case kBindBranchGenesis: genesis_input_load(genesis_file()); break;
    case kBindBranchGameBoy: gb_keys_load(gb_file()); break;
    default: break;
    }
}

void bind_refresh_player_labels_others(LauncherState* s, int player) {
    if (player < 1 || player > 8) return;
    int i = player - 1;
    switch (bind_branch(s)) {
    case kBindBranchPsx: psx_labels(s, player); break;
    case kBindBranchN64: n64_labels(s, player); break;
    case kBindBranchNes:
        if (s->host_keybinds || player > kNesPlayers) return;
        for (int a = 0; a < kNesActions; ++a) label(s->key_labels[i][a], nes_keys_get(nes_file(), i, a));
        break;
    case kBindBranchGenesis:
        if (player <= 2) genesis_labels(s, player);
        break;
    case kBindBranchGameBoy:
        if (player != 1) return;
        for (int a = 0; a < kGbButtons; ++a) {
            label(s->key_labels[0][a], gb_keys_get(gb_file(), a, 0));
            label(s->alt_key_labels[0][a], gb_keys_get(gb_file(), a, 1));
        }
        break;
    default: break;
    }
}

void bind_set_key_others(LauncherState* s, int player, int action, int32_t code) {
    switch (bind_branch(s)) {
    case kBindBranchPsx:
    case kBindBranchGameBoy: bind_set_key_slot(s, player, action, 0, code); break;
    case kBindBranchN64:
        if (action < 0 || action >= kN64Inputs || code < 0 || code >= 512) return;
        n64_input_set(n64_file(), 0, action, 0, code ? 1 : 0, code ? code : -1);
        bind_refresh_all_labels(s);
        break;
    case kBindBranchNes:
        if (s->host_keybinds || player < 1 || player > kNesPlayers) return;
        nes_keys_set(nes_file(), player - 1, action, code);
        bind_refresh_player_labels_others(s, player);
        break;
    case kBindBranchGenesis:
        if (player < 1 || player > 2) return;
        genesis_key_set(genesis_file(), player - 1, action, code);
        bind_refresh_player_labels_others(s, player);
        break;
    default: break;
    }
}

void bind_set_key_slot(LauncherState* s, int player, int action, int slot, int code) {
    BindBranch b = bind_branch(s);
    if (b == kBindBranchPsx) {
        if (player < 1 || player > kPsxKeyPlayers || action < 0 || action >= kPsxKeyInputs) return;
        psx_keys_set(psx_file(), player - 1, action, slot, code);
        bind_refresh_player_labels_others(s, player);
    } else if (b == kBindBranchGameBoy) {
        if (player != 1 || action < 0 || action >= kGbButtons) return;
        gb_keys_set(gb_file(), action, slot == 1 ? 1 : 0, code);
        bind_refresh_player_labels_others(s, 1);
    } else if (slot != 1) {
        bind_set_key(s, player, action, code);
    }
}

void bind_set_pad_binding_others(LauncherState* s, int player, int action, int kind, int index, int sign) {
    if (player < 1 || player > 8) return;
    int i = player - 1;
    switch (bind_branch(s)) {
    case kBindBranchPsx:
    case kBindBranchN64: {
        bool psx = bind_branch(s) == kBindBranchPsx;
        const PadBindingSpec* spec = psx ? &kPadSpecPsx : &kPadSpecN64;
        const char* file = psx ? bind_pad_store_file_psx() : bind_pad_store_file_n64();
        if (action < 0 || action >= spec->input_count || !has_guid(s, i)) return;
        const char* guid = s->settings.pad_guid[i];
        pad_store_set_source(spec, file, guid, action, kind, index, sign);
        pad_store_remember(spec, file, guid, s->player_pad_name[i], -1);
        if (!psx) {
            N64Binding b = kind == 1 ? N64Binding{2, index}
                           : kind == 2 ? N64Binding{sign < 0 ? 4 : 3, index}
                                       : N64Binding{0, -1};
            n64_input_set(n64_file(), 1, action, 0, b.kind, b.value);
        }
        pad_store_source_label(spec, file, guid, action, s->pad_labels[i][action], 32);
        break;
    }
    case kBindBranchGenesis:
        if (player > 2) return;
        genesis_pad_set(genesis_file(), i, action, kind, index, sign);
        bind_refresh_player_labels_others(s, player);
        break;
    default: break;
    }
}

void bind_reset_player_others(LauncherState* s, int player) {
    if (player < 1 || player > 8) return;
    int i = player - 1;
    switch (bind_branch(s)) {
    case kBindBranchPsx:
        if (has_guid(s, i)) pad_store_reset_mapping(&kPadSpecPsx, bind_pad_store_file_psx(), s->settings.pad_guid[i]);
        else if (i < kPsxKeyPlayers) psx_keys_reset_player(psx_file(), i);
        bind_refresh_player_labels_others(s, player);
        break;
    case kBindBranchN64:
        if (on_pad(s, i) && has_guid(s, i)) {
            pad_store_reset_mapping(&kPadSpecN64, bind_pad_store_file_n64(), s->settings.pad_guid[i]);
            n64_input_reset_device(n64_file(), 1);
        } else {
            n64_input_reset_device(n64_file(), 0);
        }
        bind_refresh_all_labels(s);
        break;
    case kBindBranchNes:
        if (s->host_keybinds || player > kNesPlayers) return;
        nes_keys_reset_player(nes_file(), i);
        bind_refresh_player_labels_others(s, player);
        break;
    case kBindBranchGenesis:
        if (player > 2) return;
        genesis_reset_player(genesis_file(), i);
        bind_refresh_player_labels_others(s, player);
        break;
    case kBindBranchGameBoy:
        if (player != 1) return;
        gb_keys_reset(gb_file());
        bind_refresh_player_labels_others(s, 1);
        break;
    default: break;
    }
}

void bind_set_n64_input(LauncherState* s, int player, int action, int slot, int kind, int value) {
    if (bind_branch(s) != kBindBranchN64 || player < 1 || player > 8) return;
    if (action < 0 || action >= kN64Inputs || slot < 0 || slot > 1) return;
    int device = kind != 1 && on_pad(s, player - 1) ? 1 : 0;
    n64_input_set(n64_file(), device, action, slot, kind, value);
    bind_refresh_all_labels(s);
}

void bind_rewrite_keybinds_psx(LauncherState* s, int player) {
    if (bind_branch(s) != kBindBranchPsx || player < 1 || player > 8) return;
    psx_keys_write(psx_file());
    bind_refresh_player_labels_others(s, player);
}

void bind_refresh_camera_labels(LauncherState* s) {
    if (bind_branch(s) != kBindBranchNes || s->host_keybinds) return;
    for (int i = 0; i < kNesCameraKeys; ++i) label(s->camera_labels[i], nes_camera_get(nes_file(), i));
}

void bind_reset_camera_keys(LauncherState* s) {
    if (bind_branch(s) != kBindBranchNes || s->host_keybinds) return;
    nes_camera_reset(nes_file());
    bind_refresh_camera_labels(s);
}

void bind_set_camera_key(LauncherState* s, int index, int code) {
    if (bind_branch(s) != kBindBranchNes || s->host_keybinds || index < 0 || index >= kNesCameraKeys) return;
    nes_camera_set(nes_file(), index, code);
    label(s->camera_labels[index], nes_camera_get(nes_file(), index));
}

void bind_set_zapper_options(const char* path, int mouse, int crosshair) {
    nes_zapper_set(path && *path ? path : nes_file(), mouse, crosshair);
}
