#include "host/launcher_bridge.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "host/audio_out.h"
#include "host/cli.h"
#include "host/config.h"
#include "host/desktop_main.h"
#include "host/host.h"
#include "host/input.h"
#include "host/rebuild.h"
#include "host/romid.h"
#include "host/video.h"
#include "launcher/core/host_desc.h"
#include "launcher/core/hooks.h"
#include "launcher/pages/install.h"
#include "netplay/install.h"
#include "mods/runtime_c.h"
#include "runtime/game_descriptor.h"

namespace {

const char* const kDefaultRomHint =
    "Headered (.smc) and headerless (.sfc) copies of the right dump both work; renaming a file does not change "
    "which dump it is.";
const char* const kBuiltinAspects[3] = {"4:3 (CRT)", "8:7 (Square pixels)", "1:1 (Square frame)"};
const char* const kBuiltinAspectLabel = "Display aspect";
const char* const kBuiltinAspectText =
    "4:3 recreates a traditional TV. 8:7 uses square pixels. 1:1 presents the native picture in a square. Also "
    "controls pixel proportions in adaptive widescreen.";

// What the host description points at lives here until the next fill.
char g_subtitle[64];
uint8_t g_expected_sha256[1][32];
char g_keybinds_path[1024];
std::vector<KnownRom> g_known_roms;

struct Profile {
    const char* aliases[4];
    const char* name;
    const char* id;
    const char* noun;
};
const Profile kProfiles[] = {
    {{"psx", "ps1", "playstation"}, "PLAYSTATION", "psx", "Disc"},
    {{"snes", "sfc", "supernintendo"}, "SUPER NINTENDO", nullptr, "ROM"},
    {{"gba", "gameboyadvance"}, "GAME BOY ADVANCE", "gba", "ROM"},
    {{"n64", "nintendo64"}, "NINTENDO 64", "n64", "ROM"},
    {{"nes", "famicom", "nintendoentertainmentsystem"}, "NINTENDO ENTERTAINMENT SYSTEM", "nes", "ROM"},
    {{"genesis", "md", "megadrive", "segagenesis"}, "SEGA GENESIS", "genesis", "ROM"},
    {{"gbc", "cgb", "gameboycolor"}, "GAME BOY COLOR", "gbc", "ROM"},
    {{"gb", "dmg", "gameboy"}, "GAME BOY", "gb", "ROM"},
    {{"nds", "ds", "nintendods"}, "NINTENDO DS", "nds", "ROM"},
    {{"smsgg", "sms", "gg"}, "MASTER SYSTEM", nullptr, "ROM"},
    {{"vb", "virtualboy"}, "VIRTUAL BOY", nullptr, "ROM"},
};

bool descriptor_choices(const GameDescriptor* d) { return d && d->option_choices && d->option_count > 0; }

// The launcher's ROM check: the header's description of the data, with a
// copier header skipped by the rule identification uses.
int rom_check(void*, const uint8_t* data, uint64_t size, char* text, int text_size) {
    if (data == nullptr || text == nullptr || text_size <= 0) return 0;
    if (size % 1024 == 512) {
        data += 512;
        size -= 512;
    }
    return romid_header_text_long(data, (size_t)size, text, (size_t)text_size);
}

bool same_text(const char* a, const char* b) { return (a ? a : std::string()) == (b ? b : std::string()); }

// Whether the read-back changed anything config.ini holds.
bool config_differs(const HostConfig& a, const HostConfig& b) {
    bool same = a.output_method == b.output_method && a.window_scale == b.window_scale &&
                a.fullscreen == b.fullscreen && a.ignore_aspect_ratio == b.ignore_aspect_ratio &&
                a.linear_filtering == b.linear_filtering && a.enable_audio == b.enable_audio &&
                a.audio_freq == b.audio_freq && a.volume == b.volume && a.gamepad_deadzone == b.gamepad_deadzone &&
                a.skip_launcher == b.skip_launcher && a.display_aspect == b.display_aspect &&
                a.widescreen == b.widescreen && std::strcmp(a.renderer, b.renderer) == 0 &&
                a.rewind_depth == b.rewind_depth && a.rewind_interval == b.rewind_interval &&
                a.rewind_enabled == b.rewind_enabled && same_text(a.shader, b.shader) && a.vsync == b.vsync &&
                a.frame_blend == b.frame_blend && a.run_ahead == b.run_ahead;
    for (int p = 0; p < kMaxPlayers && same; ++p)
        same = a.source[p] == b.source[p] && a.enable_gamepad[p] == b.enable_gamepad[p];
    return !same;
}

// The input source the launcher shows: the file's SourceP<n> when it has
// one, else a gamepad when EnableGamepad<n> is on, else the keyboard for
// player 1 and nothing for the others.
int shown_source(int p) {
    if (config_source_given(p)) return g_config.source[p];
    return g_config.enable_gamepad[p] ? 2 : (p == 0 ? 1 : 0);
}

int vsync_to_block(int vsync) { return vsync == 0 ? 2 : vsync == 2 ? 3 : 1; }
int vsync_from_block(int v) { return v == 2 ? 0 : v == 3 ? 2 : 1; }

}  // namespace

int host_profile_fill(const char* alias, LauncherHostDesc* desc) {
    if (desc == nullptr) return 0;
    desc->console_name = nullptr;
    desc->console_id = nullptr;
    desc->media_noun = "ROM";
    if (alias == nullptr) return 0;
    for (const Profile& p : kProfiles) {
        for (const char* a : p.aliases) {
            if (a && strcasecmp(a, alias) == 0) {
                desc->console_name = p.name;
                desc->console_id = p.id;
                desc->media_noun = p.noun;
                return 1;
            }
        }
    }
    return 0;
}

int host_row_supported(const KnownRom* row) {
    const GameDescriptor* d = g_host.descriptor;
    if (row == nullptr || d == nullptr) return 0;
    if (d->rom_sha256 && std::strlen(d->rom_sha256) == 64)
        return row->sha256 && strcasecmp(row->sha256, d->rom_sha256) == 0 ? 1 : 0;
    const auto* list = static_cast<const char* const*>(d->page_list);
    if (row->sha1 == nullptr || list == nullptr) return 0;
    for (int i = 0; i < d->page_list_count; ++i)
        if (list[i] && strcasecmp(list[i], row->sha1) == 0) return 1;
    return 0;
}

void host_launcher_fill(LauncherSettings* s, LauncherHostDesc* desc, const char* config_path, int in_game) {
    const GameDescriptor* d = g_host.descriptor;
    const HostConfig& c = g_config;
    if (s) {
        std::memset(s, 0, sizeof *s);
        s->output_method = c.output_method;
        s->window_scale = c.window_scale ? c.window_scale : 2;
        s->fullscreen = c.fullscreen;
        s->ignore_aspect_ratio = c.ignore_aspect_ratio;
        s->linear_filtering = c.linear_filtering;
        s->audio_enabled = c.enable_audio;
        s->audio_rate = c.audio_freq;
        s->volume = c.volume;
        for (int p = 0; p < kMaxPlayers; ++p) {
            s->input_source[p] = shown_source(p);
            s->deadzone[p] = (c.gamepad_deadzone * 100 + 16383) / 32767;
        }
        s->skip_launcher = c.skip_launcher;
        if (descriptor_choices(d))
            s->aspect = c.display_aspect < d->option_count ? c.display_aspect : 0;
        else if (d && d->builtin_aspect_option)
            s->aspect = c.display_aspect <= 2 ? c.display_aspect : 0;
        host_renderer_list();
        s->renderer = host_renderer_index();
        if (d && d->rewind_settings) {
            s->rewind_depth = c.rewind_depth;
            s->rewind_interval = c.rewind_interval;
            s->rewind_enabled = c.rewind_enabled;
        }
        if (c.shader) std::snprintf(s->shader_path, sizeof s->shader_path, "%s", c.shader);
        s->vsync = vsync_to_block(c.vsync);
        s->frame_blend = c.frame_blend ? 1 : 0;
        s->run_ahead = c.run_ahead;
    }
    if (desc == nullptr || d == nullptr) return;
    std::memset(desc, 0, sizeof *desc);
    desc->title = d->display_name;
    if (d->edition && *d->edition) {
        std::snprintf(g_subtitle, sizeof g_subtitle, "(%s)", d->edition);
        desc->subtitle = g_subtitle;
    }
    uint32_t crc = 0;
    bool known = host_expected_digests(d->rom_sha256, d->rom_crc32, g_expected_sha256[0], &crc);
    desc->expected_crc32 = known ? crc : 0;
    desc->has_expected_crc32 = known ? 1 : 0;
    desc->expected_sha256 = known ? g_expected_sha256 : nullptr;
    desc->expected_sha256_count = known ? 1 : 0;
    desc->expected_sha1 = d->page_list ? static_cast<const char* const*>(d->page_list) : nullptr;
    desc->expected_sha1_count = d->page_list && d->page_list_count > 0 ? (uint64_t)d->page_list_count : 0;
    desc->platform_flag = d->page_value_a;
    desc->player_count = d->max_players > 1 ? d->max_players : 1;
    desc->msu1_offered = d->page_value_b;
    desc->battery_save_path = in_game ? nullptr : d->sram_path;
    host_profile_fill("snes", desc);
    desc->config_path = config_path;
    // The file keybinds_load reads: keybinds.ini beside the executable.
    if (!exe_relative_path("keybinds.ini", g_keybinds_path, sizeof g_keybinds_path))
        std::snprintf(g_keybinds_path, sizeof g_keybinds_path, "%s", "keybinds.ini");
    desc->keybinds_path = g_keybinds_path;
    desc->renderer_offered = 1;
    bool own_choices = descriptor_choices(d);
    if (own_choices) {
        desc->aspect_names = d->option_choices;
        desc->aspect_count = d->option_count;
        desc->aspect_title = d->option_label ? d->option_label : "Aspect ratio";
        desc->aspect_note = d->option_help;
    } else if (d->builtin_aspect_option) {
        desc->aspect_names = kBuiltinAspects;
        desc->aspect_count = 3;
        desc->aspect_title = kBuiltinAspectLabel;
        desc->aspect_note = kBuiltinAspectText;
    }
    host_renderer_list();
    desc->renderer_names = host_renderer_labels();
    desc->renderer_count = host_renderer_count();
    const void* provider = d->page_provider ? d->page_provider() : nullptr;
    desc->mods_provider = provider ? static_cast<const LauncherProviderTable*>(provider)
                                   : snes_mod_runtime_launcher_provider_c();
    desc->rewind_offered = d->rewind_settings ? 1 : 0;
    desc->vsync_offered = 1;
    desc->shader_presets_offered = d->path_setting;
    desc->frame_blend_offered = 1;
    desc->run_ahead_offered = 1;
    desc->display_aspect_offered = !own_choices && d->builtin_aspect_option ? 1 : 0;
    desc->in_game = in_game ? 1 : 0;
    desc->gesture = d->in_game_launcher ? 1 : 0;
    int count = 0;
    const RomCatalogEntry* rows = host_rom_catalog(&count);
    g_known_roms.clear();
    for (int i = 0; i < count; ++i) {
        KnownRom k = {rows[i].label, rows[i].sha256_hex, rows[i].sha1_hex, rows[i].crc32_hex, 0, rows[i].note};
        k.accepted = host_row_supported(&k);
        g_known_roms.push_back(k);
    }
    desc->known_roms = g_known_roms.empty() ? nullptr : g_known_roms.data();
    desc->known_rom_count = (int32_t)g_known_roms.size();
    desc->rom_note = d->rom_hint ? d->rom_hint : kDefaultRomHint;
    desc->rom_check = rom_check;
    desc->rom_check_ctx = nullptr;
    // The regenerate-and-rebuild workflow, where the project tree is found;
    // never over a running game.
    if (!in_game) rebuild_attach_default(desc, d->display_name);
    if (d->page_hook) d->page_hook(desc);
}

bool host_launcher_apply(const LauncherSettings* s, const char* config_path) {
    const GameDescriptor* d = g_host.descriptor;
    if (s == nullptr) return false;
    HostConfig& c = g_config;
    HostConfig before = c;
    // The snapshot's shader pointer would dangle once the text is replaced.
    std::string old_shader = c.shader ? c.shader : "";
    before.shader = nullptr;
    c.output_method = (uint8_t)(s->output_method >= 0 && s->output_method <= 2 ? s->output_method : 0);
    if (s->window_scale > 0) c.window_scale = (uint8_t)(s->window_scale > 10 ? 10 : s->window_scale);
    c.fullscreen = (uint8_t)(s->fullscreen >= 0 && s->fullscreen <= 2 ? s->fullscreen : 0);
    c.ignore_aspect_ratio = s->ignore_aspect_ratio ? 1 : 0;
    c.linear_filtering = s->linear_filtering ? 1 : 0;
    // The player's choice, also "off": forcing it on would fail the next
    // start on a machine without sound.
    c.enable_audio = s->audio_enabled ? 1 : 0;
    if (s->audio_rate > 0 && s->audio_rate <= 65535) c.audio_freq = (uint16_t)s->audio_rate;
    c.volume = s->volume;
    host_volume_apply();
    int players = d && d->max_players > 2 ? (d->max_players > kMaxPlayers ? kMaxPlayers : d->max_players) : 2;
    for (int p = 0; p < players; ++p) {
        int source = s->input_source[p] >= 0 && s->input_source[p] <= 2 ? s->input_source[p] : 0;
        // A source the player left as shown keeps the keys as they were.
        if (source != shown_source(p)) {
            c.source[p] = source;
            c.source_given[p] = 1;
            c.enable_gamepad[p] = source == 2 ? 1 : 0;
        }
        pad_set_preferred(p, source == 2 ? s->pad_instance[p] : 0);
    }
    int percent = s->deadzone[0] < 0 ? 0 : s->deadzone[0] > 100 ? 100 : s->deadzone[0];
    int deadzone = (percent * 32767 + 50) / 100;
    // Unchanged percent keeps the exact raw value the file held.
    if ((c.gamepad_deadzone * 100 + 16383) / 32767 != percent) c.gamepad_deadzone = deadzone;
    c.skip_launcher = s->skip_launcher ? 1 : 0;
    if (descriptor_choices(d)) {
        int a = s->aspect;
        if (a < 0 || a >= d->option_count) {
            c.display_aspect = 0;
            c.widescreen = 0;
            c.ignore_aspect_ratio = 0;
        } else {
            c.display_aspect = (uint8_t)a;
            c.widescreen = a == 1 ? 1 : 0;
            c.ignore_aspect_ratio = a == 2 ? 1 : 0;
        }
    } else if (d && d->builtin_aspect_option) {
        c.display_aspect = (uint8_t)(s->aspect >= 0 && s->aspect < 3 ? s->aspect : 0);
    }
    host_renderer_list();
    // Selecting writes the entry's name; an unchanged choice keeps the text.
    if (s->renderer != host_renderer_index()) host_renderer_select(s->renderer);
    if (d && d->rewind_settings) {
        if (s->rewind_depth > 0) c.rewind_depth = s->rewind_depth;
        if (s->rewind_interval > 0) c.rewind_interval = s->rewind_interval;
        c.rewind_enabled = s->rewind_enabled ? 1 : 0;
    }
    if (d && d->path_setting) {
        char path[sizeof s->shader_path + 1];
        std::memcpy(path, s->shader_path, sizeof s->shader_path);
        path[sizeof s->shader_path] = '\0';
        config_set_shader(path[0] ? path : nullptr);
    }
    c.vsync = (uint8_t)vsync_from_block(s->vsync);
    c.frame_blend = s->frame_blend ? 1 : 0;
    c.run_ahead = s->run_ahead < 0 ? 0 : s->run_ahead;
    before.shader = old_shader.empty() ? nullptr : old_shader.data();
    bool changed = config_differs(before, c);
    if (changed) {
        WriteConfigFile(config_path);
        config_reload_keymap(config_path);
        config_reload_pad_map(config_path);
    }
    return changed;
}

void host_launcher_install_hooks() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    launcher_pages_install(lkt_hooks());
    netplay_install(lkt_hooks());
}
