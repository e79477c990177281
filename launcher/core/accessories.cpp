#include "launcher/core/accessories.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "launcher/core/config_ini.h"
#include "launcher/core/model.h"
#include "launcher/core/profile.h"

namespace {

bool psx(const LauncherState* s) { return s->profile && std::strcmp(s->profile->id, "psx") == 0; }

bool valid_slot(int slot) { return slot == 0 || slot == 1; }

void trimmed_copy(char* out, size_t size, const char* text) {
    if (!text) {
        out[0] = '\0';
        return;
    }
    while (*text == ' ' || *text == '\t') ++text;
    size_t n = std::strlen(text);
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
    n = std::min(n, size - 1);
    std::memcpy(out, text, n);
    out[n] = '\0';
}

std::string g_zapper_keybinds;

// A formatted, empty 128 KiB memory card in the raw layout: 16 blocks of
// 64 frames of 128 bytes; each frame's last byte is the XOR of the others.
void memcard_checksum(uint8_t* frame) {
    uint8_t x = 0;
    for (int i = 0; i < 127; ++i) x ^= frame[i];
    frame[127] = x;
}

}  // namespace

void memcard_format_blank(uint8_t* image) {
    std::memset(image, 0xFF, 131072);
    std::memset(image, 0, 0x2000);
    image[0] = 'M';
    image[1] = 'C';
    memcard_checksum(image);
    for (int f = 1; f <= 15; ++f) {
        uint8_t* frame = image + f * 128;
        frame[0] = 0xA0;
        frame[8] = 0xFF;
        frame[9] = 0xFF;
        memcard_checksum(frame);
    }
    for (int f = 16; f <= 35; ++f) {
        uint8_t* frame = image + f * 128;
        std::memset(frame, 0xFF, 4);
        frame[8] = 0xFF;
        frame[9] = 0xFF;
        memcard_checksum(frame);
    }
    std::memcpy(image + 63 * 128, image, 128);
}

int lkt_create_blank_memcard(const char* path) {
    if (!path || !*path) return -1;
    std::string image(131072, '\0');
    memcard_format_blank(reinterpret_cast<uint8_t*>(image.data()));
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return -1;
    size_t done = 0;
    bool ok = true;
    while (ok && done < image.size()) {
        ssize_t n = write(fd, image.data() + done, image.size() - done);
        if (n <= 0) ok = false;
        else done += static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok) unlink(path);
    return ok ? 0 : -1;
}

void model_set_zapper_keybinds_path(const char* path) { g_zapper_keybinds = path ? path : ""; }

void model_probe_memcard(LauncherState* s, int slot) {
    if (!s || !valid_slot(slot)) return;
    s->memcard_probed[slot] = false;
    s->memcard_formatted[slot] = false;
    const char* path = s->settings.memcard_path[slot];
    if (!s->memcard_probe || !path[0]) return;
    MemcardProbeResult result;
    std::memset(&result, 0, sizeof result);
    if (!s->memcard_probe(path, &result)) return;
    uint16_t mask = 0;
    for (int i = 0; i < 15; ++i) {
        if (result.block_used[i]) mask = static_cast<uint16_t>(mask | (1u << i));
    }
    s->memcard_mask[slot] = mask;
    s->memcard_formatted[slot] = result.formatted != 0;
    s->memcard_probed[slot] = true;
}

void model_set_memcard_path(LauncherState* s, int slot, const char* path) {
    if (!s || !valid_slot(slot)) return;
    lkt_copy(s->settings.memcard_path[slot], sizeof s->settings.memcard_path[slot], path);
    s->memcard_created[slot] = false;
    model_probe_memcard(s, slot);
}

bool model_create_memcard(LauncherState* s, int slot, const char* path) {
    if (!s || !valid_slot(slot) || !path || !*path) return false;
    if (lkt_create_blank_memcard(path) != 0) return false;
    lkt_copy(s->settings.memcard_path[slot], sizeof s->settings.memcard_path[slot], path);
    model_probe_memcard(s, slot);
    s->memcard_created[slot] = true;
    return true;
}

uint16_t model_memcard_block_mask(const LauncherState* s, int slot) {
    if (!s || !valid_slot(slot)) return 0;
    if (s->memcard_probed[slot]) return s->memcard_mask[slot];
    if (!s->memcard_created[slot] && !s->memcard_probe) {
        if (s->profile && s->profile->memcard_probe && s->settings.memcard_path[slot][0]) {
            MemcardProbeResult result;
            std::memset(&result, 0, sizeof result);
            if (s->profile->memcard_probe(s->settings.memcard_path[slot], &result)) {
                uint16_t mask = 0;
                for (int i = 0; i < 15; ++i) {
                    if (result.block_used[i]) mask = static_cast<uint16_t>(mask | (1u << i));
                }
                return mask;
            }
        }
        return slot == 0 ? 0x25 : 0x09;
    }
    return 0;
}

void model_toggle_memcard(LauncherState* s, int slot) {
    if (s && valid_slot(slot)) s->settings.memcard_enabled[slot] = s->settings.memcard_enabled[slot] ? 0 : 1;
}

int model_pak_slot_count(const LauncherState* s) {
    if (!s) return 0;
    int n = std::clamp(s->player_count, 1, 8);
    if (psx(s) && !s->settings.psx_multitap) n = std::min(n, 2);
    if (!(s->profile && s->profile->paks_unlimited)) n = std::min(n, s->pak_count);
    return std::clamp(n, 0, 4);
}

int model_pak_kind(const LauncherState* s, int slot) {
    if (!s || slot < 0 || slot >= model_pak_slot_count(s)) return 0;
    int state = s->settings.pak_kind[slot];
    if (state == 1 || (state == 0 && s->settings.tpak_rom_path[slot][0])) return 1;
    return 0;
}

void model_toggle_tpak(LauncherState* s, int slot) {
    if (!s || slot < 0 || slot >= model_pak_slot_count(s)) return;
    int32_t& state = s->settings.pak_kind[slot];
    if (state == 1) state = -1;
    else if (state == 0) state = s->settings.tpak_rom_path[slot][0] ? -1 : 1;
    else state = 1;
}

void model_probe_tpak(LauncherState* s, int slot) {
    if (!s || slot < 0 || slot > 3) return;
    std::memset(s->tpak_info[slot], 0, sizeof s->tpak_info[slot]);
    s->tpak_probed[slot] = false;
    const char* rom = s->settings.tpak_rom_path[slot];
    if (!s->tpak_probe || !rom[0]) return;
    const char* save = s->settings.tpak_save_path[slot][0] ? s->settings.tpak_save_path[slot] : nullptr;
    uint8_t info[152] = {};
    if (!s->tpak_probe(rom, save, info)) return;
    std::memcpy(s->tpak_info[slot], info, sizeof info);
    s->tpak_probed[slot] = true;
}

void model_set_tpak_rom_path(LauncherState* s, int slot, const char* path) {
    if (!s || slot < 0 || slot >= model_pak_slot_count(s)) return;
    lkt_copy(s->settings.tpak_rom_path[slot], sizeof s->settings.tpak_rom_path[slot], path);
    if (s->settings.tpak_rom_path[slot][0]) s->settings.pak_kind[slot] = 1;
    model_probe_tpak(s, slot);
}

void model_set_tpak_save_path(LauncherState* s, int slot, const char* path) {
    if (!s || slot < 0 || slot >= model_pak_slot_count(s)) return;
    lkt_copy(s->settings.tpak_save_path[slot], sizeof s->settings.tpak_save_path[slot], path);
    model_probe_tpak(s, slot);
}

void model_clear_tpak_slot(LauncherState* s, int slot) {
    if (!s || slot < 0 || slot >= model_pak_slot_count(s)) return;
    s->settings.tpak_rom_path[slot][0] = '\0';
    s->settings.tpak_save_path[slot][0] = '\0';
    s->settings.pak_kind[slot] = 0;
    model_probe_tpak(s, slot);
}

bool model_psx_multiplayer(const LauncherState* s) { return s && psx(s) && s->player_count > 2; }

bool model_psx_multitap_enabled(const LauncherState* s) {
    return model_psx_multiplayer(s) && s->settings.psx_multitap;
}

bool model_psx_multitap_active(const LauncherState* s) {
    return model_psx_multiplayer(s) && (s->pad_mode_per_player || s->default_pad_mode != 2);
}

bool model_psx_multitap_analog(const LauncherState* s) {
    return model_psx_multitap_active(s) && s->settings.psx_multitap_analog;
}

void model_toggle_psx_multitap(LauncherState* s) {
    if (!model_psx_multiplayer(s)) return;
    s->settings.psx_multitap = s->settings.psx_multitap ? 0 : 1;
    int players = s->settings.psx_multitap ? std::clamp(s->player_count, 1, 8) : 2;
    s->selected_player = std::min(s->selected_player, players - 1);
}

void model_toggle_psx_multitap_analog(LauncherState* s) {
    if (model_psx_multitap_active(s)) s->settings.psx_multitap_analog = s->settings.psx_multitap_analog ? 0 : 1;
}

void model_set_solar_postal_code(LauncherState* s, const char* text) {
    if (s && s->solar_sensor_offered) trimmed_copy(s->settings.solar_postal_code, 16, text);
}

void model_set_solar_country(LauncherState* s, const char* text) {
    if (s && s->solar_sensor_offered) trimmed_copy(s->settings.solar_country, 8, text);
}

void model_set_solar_level(LauncherState* s, int n) {
    if (s) s->settings.solar_level = std::clamp(n, 0, 8);
}

void model_set_solar_fixed(LauncherState* s, int on) {
    if (s) s->settings.solar_fixed = on ? 1 : 0;
}

void model_set_solar_full_sun(LauncherState* s, int watts) {
    if (s) s->settings.solar_full_sun = std::clamp(watts, 300, 1200);
}

namespace {
void store_zapper(LauncherState* s) {
    if (s->host_keybinds) {
        s->settings.zapper_mouse = s->zapper_mouse ? 1 : -1;
        s->settings.zapper_crosshair = s->zapper_crosshair ? 1 : -1;
        return;
    }
    std::string path = !g_zapper_keybinds.empty()                          ? g_zapper_keybinds
                       : (s->keybinds_path && *s->keybinds_path) ? s->keybinds_path
                                                                 : "keybinds.ini";
    lkt_ini_set_value(path.c_str(), "zapper", "mouse", s->zapper_mouse ? "true" : "false");
    lkt_ini_set_value(path.c_str(), "zapper", "crosshair", s->zapper_crosshair ? "true" : "false");
}
}  // namespace

void model_toggle_zapper_mouse(LauncherState* s) {
    if (!s || !s->zapper_offered) return;
    s->zapper_mouse = !s->zapper_mouse;
    store_zapper(s);
}

void model_toggle_zapper_crosshair(LauncherState* s) {
    if (!s || !s->zapper_offered) return;
    s->zapper_crosshair = !s->zapper_crosshair;
    store_zapper(s);
}
