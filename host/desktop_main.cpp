#include "host/desktop_main.h"

#include <SDL2/SDL.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/audio_out.h"
#include "host/cli.h"
#include "host/rebuild.h"
#include "host/slot_menu.h"
#include "runtime/rewind.h"
#include "runtime/runahead.h"
#include "runtime/sram.h"
#include "runtime/state.h"
#include "host/config.h"
#include "host/config_keys.h"
#include "host/config_text.h"
#include "host/crash.h"
#include "host/frame_hooks.h"
#include "host/frame_loop.h"
#include "host/guest_lock.h"
#include "host/host.h"
#include "host/ingame_launcher.h"
#include "host/input.h"
#include "host/input_script.h"
#include "host/keybinds.h"
#include "host/launcher_bridge.h"
#include "host/log.h"
#include "host/osd.h"
#include "host/presenter.h"
#include "host/presenter_gl.h"
#include "host/profile.h"
#include "host/romid.h"
#include "host/services.h"
#include "host/video.h"
#include "launcher/core/host_desc.h"
#include "launcher/core/launcher.h"
#include "mods/runtime_c.h"
#include "platform/dialog.h"
#include "platform/file.h"
#include "platform/process.h"
#include "runtime/apu_timing.h"
#include "runtime/coverage.h"
#include "runtime/entry.h"
#include "runtime/frame_dump.h"
#include "runtime/game_descriptor.h"
#include "runtime/io_glue.h"
#include "sound/msu1.h"
#include "sound/sound_hooks.h"
#include "console/cart.h"
#include "console/snes.h"
#include "coproc/coproc.h"

namespace {

const char* const kDefaultRomHint =
    "Headered (.smc) and headerless (.sfc) copies of the right dump both work; renaming a file does not change "
    "which dump it is.";

char g_window_title[128];
char g_launcher_title[160];
double g_frame_rate = 60.098811862;
const char* g_config_path = nullptr;
char g_rom_path[kCliPathSize];
std::vector<RomCatalogEntry> g_catalog;
char g_catalog_label[160];
bool g_mods_enabled = false;
SDL_AudioDeviceID g_audio_device = 0;

void error_box(const char* title, const char* message) { platform_message_box(kBoxError, title, message); }

bool hex_nibble(char c, uint8_t* v) {
    if (c >= '0' && c <= '9') *v = (uint8_t)(c - '0');
    else if (c >= 'a' && c <= 'f') *v = (uint8_t)(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') *v = (uint8_t)(c - 'A' + 10);
    else return false;
    return true;
}

bool file_opens(const char* path) { return file_exists(path) != 0; }

// True when both files exist and `a` was modified after `b`.
bool file_newer(const char* a, const char* b) {
    struct stat sa, sb;
    if (stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
    if (sa.st_mtim.tv_sec != sb.st_mtim.tv_sec) return sa.st_mtim.tv_sec > sb.st_mtim.tv_sec;
    return sa.st_mtim.tv_nsec > sb.st_mtim.tv_nsec;
}

// Finds config.ini for a run without --config: the executable's directory
// when it is writable, else the current directory or up to two parents.
void anchor_working_directory(const char* argv0) {
    int anchored = anchor_to_exe_dir();
    if (!anchored) {
        char start[PATH_MAX];
        if (getcwd(start, sizeof start) == nullptr) start[0] = '\0';
        std::string dir = start;
        for (int level = 0; level < 3 && !dir.empty(); ++level) {
            std::string candidate = dir + "/config.ini";
            if (file_opens(candidate.c_str())) {
                if (level > 0 && chdir(dir.c_str()) == 0) std::printf("Found config.ini in %s\n", dir.c_str());
                break;
            }
            size_t slash = dir.find_last_of('/');
            if (slash == std::string::npos || slash == 0) break;
            dir.resize(slash);
        }
    }
    if (!file_opens("config.ini")) {
        const char* text = config_default_text();
        FILE* f = std::fopen("config.ini", "wb");
        if (f && std::fputs(text, f) >= 0 && std::fclose(f) == 0) {
            std::printf("[config.ini] Generated config.ini in the anchored directory\n");
        } else {
            if (f) std::fclose(f);
            const char* slash = argv0 ? std::strrchr(argv0, '/') : nullptr;
            if (slash && (size_t)(slash - argv0) < 1012) {
                std::string dir(argv0, (size_t)(slash - argv0));
                std::string path = dir + "/config.ini";
                FILE* g = std::fopen(path.c_str(), "wb");
                if (g && std::fputs(text, g) >= 0 && std::fclose(g) == 0) {
                    std::printf("[config.ini] Generated %s\n", path.c_str());
                    if (chdir(dir.c_str()) != 0) std::printf("Warning: could not chdir to %s\n", dir.c_str());
                } else {
                    if (g) std::fclose(g);
                    std::printf("Warning: could not write default config.ini to %s\n", path.c_str());
                }
            }
        }
    }
    char cwd[PATH_MAX];
    host_log("config dir anchored: %s (exe-dir anchor: %s)", getcwd(cwd, sizeof cwd) ? cwd : "(unknown)",
             anchored ? "ok" : "declined");
}

void keymap_dump() {
    struct Probe {
        SDL_Keycode key;
    };
    static const SDL_Keycode kProbes[] = {SDLK_KP_PLUS, SDLK_KP_MINUS, SDLK_F11, SDLK_F12, SDLK_f, SDLK_p,
                                          SDLK_EQUALS,  SDLK_MINUS,    SDLK_F7,  SDLK_F8,  SDLK_r, SDLK_l};
    static const struct {
        const char* name;
        uint16_t command;
    } kCommands[] = {{"VolumeUp", kCmdVolumeUp}, {"VolumeDown", kCmdVolumeDown}, {"SaveStateMenu", kCmdSaveStateMenu},
                     {"Rewind", kCmdRewind},     {"Screenshot", kCmdScreenshot}, {"DisplayPerf", kCmdDisplayPerf},
                     {"Pause", kCmdPause},       {"Reset", kCmdReset},           {"OpenLauncher", kCmdOpenLauncher}};
    static const struct {
        uint16_t mod;
        const char* prefix;
    } kMods[] = {{0, ""}, {KMOD_LSHIFT, "Shift+"}, {KMOD_LCTRL, "Ctrl+"}};
    for (const auto& c : kCommands) {
        std::string found;
        for (SDL_Keycode k : kProbes)
            for (const auto& m : kMods)
                if (key_table_lookup((uint32_t)k, m.mod) == c.command) found = std::string(m.prefix) + SDL_GetKeyName(k);
        std::printf("[keymap] %s = %s\n", c.name, found.empty() ? "(unbound among the probed keys)" : found.c_str());
    }
}

void build_catalog(const GameDescriptor* d) {
    g_catalog.clear();
    if (d->rom_catalog && d->rom_catalog_count > 0)
        g_catalog.assign(d->rom_catalog, d->rom_catalog + d->rom_catalog_count);
    if (d->rom_sha256 && std::strlen(d->rom_sha256) == 64 &&
        romid_find_sha256(g_catalog.data(), (int)g_catalog.size(), d->rom_sha256) < 0) {
        if (d->edition && *d->edition)
            std::snprintf(g_catalog_label, sizeof g_catalog_label, "%s (%s)", d->display_name, d->edition);
        else
            std::snprintf(g_catalog_label, sizeof g_catalog_label, "%s", d->display_name);
        g_catalog.push_back({g_catalog_label, d->rom_sha256, nullptr, d->rom_crc32, nullptr});
    }
    snes_mod_runtime_set_rom_catalog_c(g_catalog.data(), (int)g_catalog.size());
}

void clamp_config_now() {
    HostConfig& c = g_config;
    if (c.window_scale == 0) c.window_scale = 2;
    if (c.window_scale > 10) c.window_scale = 10;
    if (c.audio_freq < 11025 || c.audio_freq > 48000) c.audio_freq = 44100;
    if (c.audio_channels < 1 || c.audio_channels > 2) c.audio_channels = 2;
    if (c.audio_samples == 0 || (c.audio_samples & (c.audio_samples - 1)) != 0) c.audio_samples = 2048;
}

// The ROM's bytes, or false with the reason (which path, and why) in
// `why`: not found, not a regular file, too large or too small.
bool read_rom(const char* path, std::vector<uint8_t>* bytes, char* why, size_t why_size) {
    int error = kFileOk;
    uint64_t size = 0;
    // The cartridge's limit with room for a copier header; below 32 KiB no
    // board maps a header.
    constexpr size_t kMinRom = 32768, kMaxRom = (size_t)kCartMaxRomSize + 512;
    if (platform_read_file(path, kMinRom, kMaxRom, bytes, &error, &size)) return true;
    if (error == kFileTooSmall)
        std::snprintf(why, why_size, "unable to load rom %s: rom too small (%llu bytes)", path, (unsigned long long)size);
    else if (error == kFileTooLarge)
        std::snprintf(why, why_size, "unable to load rom %s: rom too large (%llu bytes)", path, (unsigned long long)size);
    else
        std::snprintf(why, why_size, "unable to load rom %s: %s", path, platform_file_error_text(error));
    return false;
}

// A whole decimal number of at most 32 bits, nothing else round it.
bool parse_u32(const char* text, uint32_t* out) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    uint64_t v = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        v = v * 10 + (uint64_t)(*c - '0');
        if (v > UINT32_MAX) return false;
    }
    *out = (uint32_t)v;
    return true;
}

// A frame number from the environment: a whole decimal number that fits
// 32 bits, else `fallback` with one line saying so.
uint32_t env_frame_count(const char* name, uint32_t fallback) {
    const char* text = host_env(name);
    if (text == nullptr) return fallback;
    uint32_t value = 0;
    if (parse_u32(text, &value)) return value;
    std::fprintf(stderr, "[main] Ignoring invalid SKARROW_%s='%s' (expected a whole number of frames)\n", name, text);
    return fallback;
}

// Opens a diagnostics output once to see that it can be written, so a
// wrong path says so at start instead of failing without a word.
bool path_writable(const char* path, const char* variable) {
    FILE* f = *path ? std::fopen(path, "w") : nullptr;
    if (f == nullptr) {
        std::fprintf(stderr, "[main] %s: cannot write %s: %s\n", variable, path, std::strerror(errno));
        return false;
    }
    std::fclose(f);
    return true;
}

// saves/autosave.sav.rom names the ROM (its SHA-256) the autosave belongs
// to; the autosave loads only over that ROM.
bool autosave_matches_rom(const char* autosave) {
    const char* sha = recomp_rom_sha256_hex();
    std::string path = std::string(autosave) + ".rom";
    char* text = platform_read_text_file(path.c_str(), 4096, nullptr, nullptr);
    if (text == nullptr || sha == nullptr || *sha == '\0') {
        std::free(text);
        return false;
    }
    std::string saved = text;
    std::free(text);
    while (!saved.empty() && (saved.back() == '\n' || saved.back() == '\r' || saved.back() == ' ')) saved.pop_back();
    return strcasecmp(saved.c_str(), sha) == 0;
}

void autosave_write_rom(const char* autosave) {
    const char* sha = recomp_rom_sha256_hex();
    if (sha == nullptr || *sha == '\0') return;
    std::string path = std::string(autosave) + ".rom";
    std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    bool ok = f != nullptr && std::fprintf(f, "%s\n", sha) > 0;
    if (f) {
        ok = std::fflush(f) == 0 && ok;
        ok = fsync(fileno(f)) == 0 && ok;
        ok = std::fclose(f) == 0 && ok;
    }
    if (ok) ok = std::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::remove(tmp.c_str());
        host_log("autosave %s: FAILED to record its ROM", autosave);
    }
}

bool open_audio() {
    int n = SDL_GetNumAudioDevices(0);
    host_log("audio outputs: %d device(s)", n < 0 ? 0 : n);
    for (int i = 0; i < n && i < 8; ++i) host_log("audio output[%d]: %s", i, SDL_GetAudioDeviceName(i, 0));
    SDL_AudioSpec want = {}, have = {};
    want.freq = g_config.audio_freq;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    want.callback = host_audio_callback;
    g_audio_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (g_audio_device == 0) {
        host_log("audio device open FAILED: %s", SDL_GetError());
        std::printf("Failed to open audio device: %s\n", SDL_GetError());
        return false;
    }
    recomp_set_lock_release_hook(host_audio_backpressure);
    recomp_set_host_sample_rate(have.freq);
    int frames = (int)(((int64_t)have.freq * 534 + 16020) / 32040);
    if (!host_audio_block_alloc(frames)) host_fatal_error("memory allocation failed");
    host_set_audio_flush_hook(host_audio_discard_block, [] {
        if (g_audio_device) SDL_ClearQueuedAudio(g_audio_device);
    });
    host_log("audio device opened: freq=%d (want %d) ch=%d samples=%d frames_per_block=%d", have.freq, want.freq,
             have.channels, g_config.audio_samples, frames);
    g_host.audio_open = true;
    g_host.audio_device = g_audio_device;
    return true;
}

bool g_hit_test_logged = false;
Presenter g_gl_presenter;

void close_audio() {
    if (g_audio_device) {
        SDL_PauseAudioDevice(g_audio_device, 1);
        SDL_CloseAudioDevice(g_audio_device);
    }
    g_audio_device = 0;
    g_host.audio_device = 0;
    g_host.audio_open = false;
    host_audio_block_free();
}

void hotkey_fullscreen(bool on) {
    if (g_host.window == nullptr) return;
    SDL_SetWindowFullscreen(g_host.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
}

void hotkey_vsync() {
    presenter_gl_set_swap_interval(host_swap_interval());
    if (g_host.presenter && g_host.presenter->apply_settings) g_host.presenter->apply_settings(host_swap_interval());
}

void hotkey_mixer_volume(int) { host_volume_apply(); }

// The slot commands report their result on the status line.
void log_slot(const char* operation, int slot) {
    char path[128];
    state_build_slot_path(slot, path, sizeof path);
    host_log("savestate %s: %s", operation, path);
}

void hotkey_load_slot(int slot) {
    log_slot("load", slot);
    if (state_save_or_load_slot(0, slot)) {
        if (slot == kStateQuickSlot)
            osd_toast("Quick state loaded", 2000);
        else
            osd_toast_slot_loaded(slot);
        return;
    }
    char message[64];
    if (!slot_file_exists(slot))
        std::snprintf(message, sizeof message, slot == kStateQuickSlot ? "Quick slot is empty" : "Slot %d empty", slot);
    else
        std::snprintf(message, sizeof message, slot == kStateQuickSlot ? "Quick load failed" : "Slot %d load failed",
                      slot);
    osd_toast(message, 2000);
}

void hotkey_save_slot(int slot) {
    log_slot("save", slot);
    bool ok = state_save_or_load_slot(1, slot);
    if (ok && slot != kStateQuickSlot) {
        osd_toast_slot_saved(slot);
        return;
    }
    char message[64];
    if (ok)
        std::snprintf(message, sizeof message, "Quick state saved");
    else
        std::snprintf(message, sizeof message, slot == kStateQuickSlot ? "Quick save failed" : "Slot %d save failed",
                      slot);
    osd_toast(message, 2000);
}

void hotkey_run_ahead(int frames) { runahead_set_frames(frames); }

const RewindCanvasOps kRewindCanvas = {osd_fill_rect, osd_draw_text, osd_draw_button_glyph};

void install_hotkey_actions_now() {
    HotkeyActions a = {};
    a.load_slot = hotkey_load_slot;
    a.save_slot = hotkey_save_slot;
    a.set_run_ahead = hotkey_run_ahead;
    a.after_state_change = host_after_state_change;
    a.toggle_fullscreen = hotkey_fullscreen;
    a.console_reset = host_console_reset;
    a.dim_window = host_dim_window;
    a.window_size_step = host_window_size_step;
    a.screenshot = host_screenshot_request;
    a.vsync_changed = hotkey_vsync;
    a.frame_blend_changed = host_frame_blend_apply;
    a.set_mixer_volume = hotkey_mixer_volume;
    input_set_actions(&a);
}

int run(const GameDescriptor* d, int argc, char** argv) {
    // 1. Descriptor.
    if (d == nullptr || d->display_name == nullptr || d->game_info == nullptr) {
        std::fprintf(stderr, "skarrow_desktop_main: descriptor needs display_name and game_info\n");
        return 2;
    }
    g_host.descriptor = d;
    // 2. Titles and defaults.
    if (d->window_title && *d->window_title)
        std::snprintf(g_window_title, sizeof g_window_title, "%s", d->window_title);
    else
        std::snprintf(g_window_title, sizeof g_window_title, "%s (Recompiled)", d->display_name);
    if (d->launcher_title && *d->launcher_title)
        std::snprintf(g_launcher_title, sizeof g_launcher_title, "%s", d->launcher_title);
    else
        std::snprintf(g_launcher_title, sizeof g_launcher_title, "%s \xE2\x80\x94 Launcher", d->display_name);
    g_frame_rate = d->frame_rate > 0 ? d->frame_rate : 60.098811862;
    host_set_error_box(error_box, g_window_title);
    host_env_set_prefix(d->env_prefix);
    host_report(d->display_name, d->version ? d->version : "dev");
    host_log("%s %s starting", d->display_name, d->version ? d->version : "dev");

    // 3. Command line.
    const char* program = argc > 0 && argv[0] ? argv[0] : "<game>";
    LaunchOptions opts;
    if (!cli_parse(&argc, argv, &opts)) return 2;
    if (opts.help) {
        cli_print_usage(program, nullptr);
        return 0;
    }
    if (!cli_check_unknown(argc, argv, program, nullptr)) return 2;
    g_config_path = opts.config;

    // 4. Anchoring. The default config.ini it may write depends on the
    // alternative function keys and the game's own default text, so both
    // are in place first.
    if (d->alt_function_keys) config_use_alt_function_keys();
    config_set_game_default_text(d->extra_config_text);
    if (g_config_path == nullptr) anchor_working_directory(program);

    // 5. Configuration.
    if (d->in_game_launcher) config_bind_open_launcher();
    config_set_player_count(d->max_players);
    input_set_player_count(d->max_players);
    config_load(g_config_path);
    if (d->rewind_settings) config_enable_rewind_rows();
    if (d->after_config) d->after_config();
    host_volume_apply();
    if (host_env("KEYMAP_DUMP")) keymap_dump();
    if (config_volume_keys_migrated()) {
        host_log("config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / Keypad - (rewriting config.ini)");
        WriteConfigFile(g_config_path);
    }
    if (config_deadzone_migrated()) {
        host_log("config: GamepadDeadzone moved from the former default 10000 (30%%) to %d (10%%) (rewriting config.ini)",
                 3277);
        WriteConfigFile(g_config_path);
    }
    host_log("config parsed: output=%d new_renderer=%d scale=%d fullscreen=%d audio=%d freq=%d samples=%d",
             g_config.output_method, g_config.new_renderer, g_config.window_scale, g_config.fullscreen,
             g_config.enable_audio, g_config.audio_freq, g_config.audio_samples);

    // 6. Gestures and coverage overrides.
    gesture_configure(&g_rewind_gesture, g_config.rewind_gesture, "Select+R3", "rewind", "RewindGesture");
    if (d->in_game_launcher)
        gesture_configure(&g_launcher_gesture, g_config.launcher_gesture, "Select+L3", "launcher", "LauncherGesture");
    input_set_in_game_launcher(d->in_game_launcher != 0);
    tier2_set_overrides(opts.expose_coverage_mod || g_config.expose_coverage_mod, g_config.coverage_capture,
                        opts.coverage_capture);

    // 7. ROM catalog.
    build_catalog(d);

    // 8. Mods.
    char state_toml[1100] = "";
    if (d->game_id && *d->game_id) {
        char root[kCliPathSize];
        bool have_root = g_config_path ? (std::snprintf(root, sizeof root, "mods/preloaded"), true)
                                       : exe_relative_path("mods/preloaded", root, sizeof root) != 0;
        if (have_root) {
            if (snes_mod_runtime_initialize_c(root, d->game_id, d->rom_sha256 ? d->rom_sha256 : "")) {
                g_mods_enabled = true;
                std::snprintf(state_toml, sizeof state_toml, "%s/state.toml", root);
            } else {
                std::printf("mods: unavailable: %s\n", snes_mod_runtime_last_error_c());
            }
        }
    }

    // 9. Expected digests.
    uint8_t sha[32];
    uint32_t crc = 0;
    bool digests_known = host_expected_digests(d->rom_sha256, d->rom_crc32, sha, &crc);

    // 10. Default ROM.
    char default_rom[kCliPathSize] = "";
    if (opts.rom == nullptr && d->rom_file_name && *d->rom_file_name) {
        char beside[kCliPathSize];
        if (exe_relative_path(d->rom_file_name, beside, sizeof beside) && file_opens(beside))
            std::snprintf(default_rom, sizeof default_rom, "%s", beside);
        else if (file_opens(d->rom_file_name))
            std::snprintf(default_rom, sizeof default_rom, "%s", d->rom_file_name);
    }

    // 11. Launcher decision.
    bool resolved = false;
    const char* video_driver = std::getenv("SDL_VIDEODRIVER");
    const char* no_launcher_env = std::getenv("SKARROW_NO_LAUNCHER");
    bool skip = opts.script || opts.framedump || opts.paused || (video_driver && !std::strcmp(video_driver, "dummy")) ||
                opts.no_launcher || (no_launcher_env && *no_launcher_env);
    bool open_launcher = false;
    if (!skip) {
        if (opts.force_launcher) {
            open_launcher = true;
        } else if (opts.rom == nullptr) {
            char cached[kCliPathSize];
            if (g_config.skip_launcher && rom_cfg_read(cached, sizeof cached) && file_opens(cached)) {
                std::snprintf(g_rom_path, sizeof g_rom_path, "%s", cached);
                host_log("launcher skipped (SkipLauncher=1, cached rom)");
                resolved = true;
            } else {
                open_launcher = true;
            }
        }
    }
    if (open_launcher) {
        host_log("launcher: opening GUI");
        char cached[kCliPathSize] = "";
        const char* initial = opts.rom ? opts.rom : *default_rom ? default_rom
                              : rom_cfg_read(cached, sizeof cached) ? cached : nullptr;
        char chosen[kCliPathSize] = "";
        // Large records: one of each for the process.
        static LauncherSettings settings;
        static LauncherHostDesc desc;
        host_launcher_install_hooks();
        host_launcher_fill(&settings, &desc, g_config_path, 0);
        int action = run_window(g_launcher_title, &settings, &desc, ".", initial, chosen, sizeof chosen);
        host_log("launcher: action=%d rom=%s", action, *chosen ? chosen : "(none)");
        // The launcher could not run (or ran a self-test): nothing to take back.
        if (action != kLauncherUnavailable) host_launcher_apply(&settings, g_config_path);
        if (action == kLauncherClosed) {
            host_log("exit: player quit from the launcher");
            return 0;
        }
        // A finished rebuild: hand over to the helper (or the new program)
        // and end here.
        if (action == kLauncherPlayAfterRebuild) rebuild_exit_step(*chosen ? chosen : nullptr);
        if (action == kLauncherPlay) {
            if (*chosen == '\0') {
                std::printf("launcher: LAUNCH returned without a ROM path%s; refusing to fall back to a file picker\n",
                            "");
                return 1;
            }
            std::snprintf(g_rom_path, sizeof g_rom_path, "%s", chosen);
            resolved = true;
        }
    }

    // 12. ROM resolution.
    if (!resolved) {
        RomVerification v = {digests_known ? d->rom_sha256 : nullptr, g_catalog.data(), (int)g_catalog.size(),
                             d->display_name, d->rom_hint ? d->rom_hint : kDefaultRomHint};
        char* values[2] = {const_cast<char*>(program),
                           const_cast<char*>(opts.rom ? opts.rom : *default_rom ? default_rom : nullptr)};
        if (!rom_resolve(values[1] ? 2 : 1, values, g_rom_path, sizeof g_rom_path, &v)) {
            cli_print_usage(program, nullptr);
            std::fprintf(stderr, "\nYou must legally own a copy of %s.\n", d->display_name);
            return 1;
        }
    }

    // 13. ROM resolved.
    host_log("rom resolved: %s", g_rom_path);
    if (g_mods_enabled && !snes_mod_runtime_commit_c(g_rom_path)) {
        std::printf("mods: plan rejected: %s\n", snes_mod_runtime_last_error_c());
        // A selection that only could not be saved (a full disk) does not
        // keep the player from the game: it starts without mods, and the
        // old state.toml stays as it was.
        if (!snes_mod_runtime_run_without_mods_c()) return 1;
        std::printf("mods: starting without mods; %s is kept\n", state_toml);
        g_mods_enabled = false;
    }

    host_ingame_launcher_setup(g_launcher_title, g_rom_path, g_config_path, g_mods_enabled ? state_toml : nullptr);

    // 14. Debug port.
    if (const char* port = std::getenv("SKARROW_DEBUG_PORT")) {
        char* end = nullptr;
        long p = std::strtol(port, &end, 10);
        if (*port == '\0' || *end != '\0' || p < 1 || p > 65535)
            std::printf("[main] Ignoring invalid SKARROW_DEBUG_PORT='%s'\n", port);
    }

    // 15. Clamps.
    host_clamp_config();
    uint32_t window_flags = SDL_WINDOW_RESIZABLE;
    if (g_config.fullscreen == 1) window_flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (g_config.fullscreen == 2) window_flags |= SDL_WINDOW_FULLSCREEN;

    // 16. SDL.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Positional button codes, also on pads whose labels are swapped.
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        host_log("SDL_Init FAILED: %s", SDL_GetError());
        std::printf("Failed to init SDL: %s\n", SDL_GetError());
        return 1;
    }
    const char* vd = SDL_GetCurrentVideoDriver();
    const char* ad = SDL_GetCurrentAudioDriver();
    host_log("SDL init ok: video=%s audio=%s", vd ? vd : "(none)", ad ? ad : "(none)");

    // 17. Keyboard bindings, beside the executable (not argv[0], which may
    // have been replaced by the ROM path).
    char exe[PATH_MAX];
    keybinds_load(exe_path(exe, sizeof exe) ? exe : program);

    // 18. Window size.
    int gw = d->render_width > 0 ? d->render_width : 256;
    const int auto_width = (d->window_width ? d->window_width(gw) : (gw * 5 + 2) / 4) * g_config.window_scale;
    const int auto_height = (d->window_height ? d->window_height() : 240) * g_config.window_scale;
    int width = auto_width, height = auto_height;
    bool configured_size = g_config.window_width && g_config.window_height;
    if (configured_size) {
        // Sizes past int (a negative width for SDL) fall back at once.
        if (g_config.window_width <= (uint32_t)INT_MAX && g_config.window_height <= (uint32_t)INT_MAX) {
            width = (int)g_config.window_width;
            height = (int)g_config.window_height;
        } else {
            configured_size = false;
            std::fprintf(stderr, "[video] WindowSize %ux%u is not possible; using the automatic size %dx%d\n",
                         (unsigned)g_config.window_width, (unsigned)g_config.window_height, auto_width, auto_height);
        }
    }

    // 19. Renderer choice.
    host_renderer_select(host_renderer_index());
    g_host.presenter = &kSdlRendererPresenter;
    if (g_config.output_method == 2) {
        // The context attributes must be set before the window exists.
        presenter_gl_fill_table(&g_gl_presenter);
        g_host.presenter = &g_gl_presenter;
        window_flags |= SDL_WINDOW_OPENGL;
        presenter_gl_set_swap_interval(host_swap_interval());
        presenter_gl_set_viewport_hook(d->viewport);
    }

    // 20. ROM bytes and the console.
    std::vector<uint8_t> rom;
    char why[kCliPathSize + 96];
    if (!read_rom(g_rom_path, &rom, why, sizeof why)) host_fatal_error(why);
    host_log("rom loaded: %u bytes", (unsigned)rom.size());
    if (d->rom_loaded) d->rom_loaded(rom.data(), rom.size());
    recomp_bind_game_info(d->game_info);
    msu1_set_rom_path(g_rom_path);
    // A coprocessor's word for the player (missing firmware) as a toast.
    coproc_set_notice_hook([](const char* text) { osd_toast(text, 6000); });
    Console* console = SnesInit(rom.data(), rom.size());
    host_log("SnesInit: %s", console ? "ok" : "FAILED");
    if (console == nullptr) host_fatal_error("unable to load rom");
    // Remembered only now that it loaded: a missing file or a folder never
    // replaces the ROM of the last good run.
    rom_cfg_write(g_rom_path);
    if (g_mods_enabled) snes_mod_runtime_activate_plugins_c();
    host_frame_blend_apply();
    runahead_set_frames(g_config.run_ahead);
    runahead_apply_env();

    // 21. Window.
    g_host.window = SDL_CreateWindow(g_window_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                     window_flags);
    if (g_host.window == nullptr && configured_size) {
        // A WindowSize that SDL refuses is a setting, not a reason to stop.
        std::fprintf(stderr, "[video] WindowSize %dx%d is not possible (%s); using the automatic size %dx%d\n", width,
                     height, SDL_GetError(), auto_width, auto_height);
        width = auto_width;
        height = auto_height;
        g_host.window = SDL_CreateWindow(g_window_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                         window_flags);
    }
    if (g_host.window == nullptr && (window_flags & SDL_WINDOW_OPENGL)) {
        // No OpenGL in this video driver (the dummy one, say): the SDL
        // renderer shows the game instead.
        std::fprintf(stderr, "[video] no OpenGL window here (%s); using the SDL renderer\n", SDL_GetError());
        window_flags &= ~(uint32_t)SDL_WINDOW_OPENGL;
        g_config.output_method = 0;
        g_host.presenter = &kSdlRendererPresenter;
        g_host.window = SDL_CreateWindow(g_window_title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                         window_flags);
    }
    if (g_host.window == nullptr) {
        host_log("SDL_CreateWindow FAILED: %s", SDL_GetError());
        std::printf("Failed to create window: %s\n", SDL_GetError());
        return 1;
    }
    host_window_hit_test_install(g_host.window);
    host_log("window created: %dx%d flags=0x%x", width, height, window_flags);

    // 22. Presenter.
    host_geometry_apply();
    bool presenter_ok = g_host.presenter->init(g_host.window);
    if (!presenter_ok && g_host.presenter == &g_gl_presenter) {
        std::fprintf(stderr, "[video] OpenGL presenter unavailable; using the SDL renderer\n");
        g_config.output_method = 0;
        g_host.presenter = &kSdlRendererPresenter;
        presenter_ok = g_host.presenter->init(g_host.window);
    }
    if (!presenter_ok) {
        host_log("renderer init FAILED (output_method=%d)", g_config.output_method);
        return 1;
    }
    host_log("renderer initialized: %s", g_config.output_method == 2   ? "opengl"
                                         : g_config.output_method == 1 ? "sdl-software"
                                                                       : "sdl");

    // 23. Guest lock, shared with the console's and the sound library's
    // upward hooks.
    if (!host_guest_lock_create()) host_fatal_error("No mutex");
    sound_set_guest_lock_hooks(host_guest_lock, host_guest_unlock);

    // 24. Sound player.
    if (d->spc_player_factory) {
        if (GameSoundPlayer* player = d->spc_player_factory()) {
            if (player->start) player->start(player->context);
            host_log("SPC player initialized");
        }
    }

    // 25. Audio.
    if (g_config.enable_audio) {
        if (!open_audio()) return 1;
    } else {
        host_log("audio disabled in config");
    }

    // 26-33. Geometry, saves, pads, diagnostics, then the loop.
    host_geometry_apply();
    mkdir("saves", 0777);
    if (!g_host.netplay) state_load_sram();
    host_selftest_setup();
    pads_open_all();
    // The autosave has a file of its own: a slot the player saves to by
    // hand is never overwritten at exit.
    if (g_config.autosave && !g_host.netplay) {
        char autosave[128];
        state_build_autosave_path(autosave, sizeof autosave);
        char sram[128];
        state_sram_path(sram, sizeof sram);
        if (file_newer(sram, autosave)) {
            // A normal exit writes the battery save first and the autosave
            // after it, so a newer battery save means the last run ended
            // without its autosave: loading the older state would bring
            // back older SRAM and the next write would save it over the
            // newer one.
            host_log("autosave %s: older than the battery save %s; not loaded (kept)", autosave, sram);
        } else if (!autosave_matches_rom(autosave)) {
            // Another ROM's moment would load over this game: it stays on
            // disk, untouched, until this game's own autosave replaces it.
            host_log("autosave %s: made with another ROM; not loaded (kept)", autosave);
        } else if (state_load_file(autosave)) {
            host_log("autosave %s: loaded", autosave);
            host_after_state_change();
        }
    }
    if (opts.resume_state) {
        if (state_load_file(opts.resume_state)) {
            host_after_state_change();
            host_log("resume state %s: %s", opts.resume_state, "loaded");
            std::remove(opts.resume_state);
        } else {
            host_log("resume state %s: %s", opts.resume_state, "FAILED to load (kept)");
        }
    }
    if (opts.script) script_load(opts.script);
    if (opts.framedump) framedump(opts.framedump);
    if (d->rewind_settings) rewind_configure(g_config.rewind_enabled, g_config.rewind_depth, g_config.rewind_interval);
    recomp_enable_guest_clock_apu();
    host_install_hotkey_actions();
    host_set_pacer_reset_hook(host_request_pacer_reset);
    rewind_set_canvas_ops(&kRewindCanvas);
    rewind_init();
    slot_menu_set_screenshot_provider(host_thumbnail_render);

    FrameLoopSettings loop = {};
    loop.frame_rate = g_frame_rate;
    SDL_DisplayMode mode;
    int display = SDL_GetWindowDisplayIndex(g_host.window);
    double hz = (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
                    ? mode.refresh_rate
                    : 0.0;
    if (d->refresh_rate) hz = d->refresh_rate(hz);
    loop.display_rate = hz > 0 ? hz : g_frame_rate;
    loop.run_frames = env_frame_count("RUN_FRAMES", 0);
    loop.state_trace = host_env("STATE_TRACE");
    if (loop.state_trace && !path_writable(loop.state_trace, "SKARROW_STATE_TRACE")) loop.state_trace = nullptr;
    loop.state_trace_start = env_frame_count("STATE_TRACE_START_FRAME", 1);
    const char* timing_path = host_env("FRAME_TIMING");
    if (timing_path && !path_writable(timing_path, "SKARROW_FRAME_TIMING")) timing_path = nullptr;
    uint32_t profile_start = env_frame_count("HOST_PROFILE_START_FRAME", 1);
    profile_configure(host_env("HOST_PROFILE") != nullptr, profile_start, timing_path != nullptr);
    const char* osd_fps = host_env("OSD_FPS");
    if ((osd_fps && std::strtol(osd_fps, nullptr, 10) != 0) || g_config.display_perf_in_title) osd_set_fps_visible(true);

    double wall_start = host_now_seconds();
    double cpu_start = host_cpu_seconds();
    host_log("entering main loop");
    FrameLoopResult r = host_frame_loop(&loop);

    // Shutdown.
    double seconds = host_now_seconds() - wall_start;
    double cpu = host_cpu_seconds();
    if (timing_path) profile_write_timing_file(timing_path);
    host_log("exit: %s after %u frames", r.reason, r.frames);
    host_log("video totals: simulations=%u presentations=%llu seconds=%.3f", r.frames,
             (unsigned long long)r.presentations, seconds);
    host_log("frame service: implementation=%s seconds=%.9f fps=%.3f cpu_seconds=%.9f", "HLE", seconds,
             seconds > 0 ? r.frames / seconds : 0.0, cpu >= 0 && cpu_start >= 0 ? cpu - cpu_start : -1.0);
    host_log("audio totals: underruns=%u", host_audio_underruns());
    profile_log_summary(host_now_seconds());
    // The battery save first, then the autosave: the start-up check relies
    // on the autosave being the newer file after a normal exit.
    if (!g_host.netplay && !state_save_sram()) host_log("SRAM: FAILED to save");
    if (g_config.autosave && !g_host.netplay) {
        char autosave[128];
        state_build_autosave_path(autosave, sizeof autosave);
        state_create_save_dirs();
        if (!state_save_file(autosave))
            host_log("autosave %s: FAILED to save", autosave);
        else
            autosave_write_rom(autosave);
    }
    if (g_config.dirty) WriteConfigFile(g_config_path);
    rewind_shutdown();
    runahead_free_buffer();
    if (d->shutdown) d->shutdown();
    close_audio();
    sound_set_guest_lock_hooks(nullptr, nullptr);
    host_guest_lock_destroy();
    if (g_host.presenter) g_host.presenter->shutdown();
    SDL_DestroyWindow(g_host.window);
    g_host.window = nullptr;
    host_selftest_shutdown();
    SDL_Quit();
    // The in-game launcher's restart: the same configuration, the state to
    // continue from, and the ROM.
    const HostRestart* restart = host_restart_request();
    if (restart->restart) {
        std::vector<const char*> args = {"--no-launcher"};
        if (g_config_path) {
            args.push_back("--config");
            args.push_back(g_config_path);
        }
        if (restart->resume) {
            args.push_back("--resume-state");
            args.push_back(restart->resume_path);
        }
        args.push_back("--rom");
        args.push_back(restart->rom_path);
        if (!host_relaunch((int)args.size(), args.data())) {
            host_log("in-game launcher: restart FAILED; start the game again");
            return 1;
        }
        host_log("in-game launcher: restarted");
    }
    // An input script that timed out is a failed run.
    return script_timed_out() ? 3 : 0;
}

}  // namespace

bool host_expected_digests(const char* sha_hex, const char* crc_hex, uint8_t sha[32], uint32_t* crc) {
    if (sha_hex == nullptr || crc_hex == nullptr || std::strlen(sha_hex) != 64 || std::strlen(crc_hex) != 8) return false;
    for (int i = 0; i < 32; ++i) {
        uint8_t hi, lo;
        if (!hex_nibble(sha_hex[2 * i], &hi) || !hex_nibble(sha_hex[2 * i + 1], &lo)) return false;
        sha[i] = (uint8_t)(hi << 4 | lo);
    }
    uint32_t v = 0;
    for (int i = 0; i < 8; ++i) {
        uint8_t n;
        if (!hex_nibble(crc_hex[i], &n)) return false;
        v = v << 4 | n;
    }
    *crc = v;
    return true;
}

void host_install_hotkey_actions() { install_hotkey_actions_now(); }

const RomCatalogEntry* host_rom_catalog(int* count) {
    if (count) *count = (int)g_catalog.size();
    return g_catalog.empty() ? nullptr : g_catalog.data();
}

void host_clamp_config() { clamp_config_now(); }

void host_after_state_change() {
    const GameDescriptor* d = g_host.descriptor;
    if (d && d->after_state_change) d->after_state_change();
    host_request_pacer_reset();
}

SDL_HitTestResult host_window_hit_test(SDL_Window*, const SDL_Point*, void*) { return SDL_HITTEST_NORMAL; }

bool host_window_hit_test_install(SDL_Window* window) {
    if (window != nullptr && SDL_SetWindowHitTest(window, host_window_hit_test, nullptr) == 0) return true;
    if (!g_hit_test_logged) {
        g_hit_test_logged = true;
        host_log("window hit test not supported here (%s); going on without it", SDL_GetError());
    }
    return false;
}

double host_cpu_seconds() {
    struct rusage ru;
    if (getrusage(RUSAGE_SELF, &ru) != 0) return -1;
    return (double)ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + (double)ru.ru_stime.tv_sec +
           ru.ru_stime.tv_usec / 1e6;
}

int host_relaunch(int argc, const char* const* argv) {
    char exe[1024];
    if (!exe_path(exe, sizeof exe)) {
        std::fprintf(stderr, "[relaunch] cannot determine this executable's path\n");
        return 0;
    }
    // The arguments travel as a vector, so no quoting is needed; the total
    // length keeps the limit a command line would have.
    size_t total = std::strlen(exe);
    std::vector<const char*> args = {exe};
    for (int i = 0; i < argc; ++i) {
        total += 3 + std::strlen(argv[i]);
        args.push_back(argv[i]);
    }
    if (total > 8191) return 0;
    args.push_back(nullptr);
    if (!platform_spawn(args.data(), false, nullptr)) {
        std::fprintf(stderr, "[relaunch] could not start %s\n", exe);
        return 0;
    }
    return 1;
}

int skarrow_desktop_main(const GameDescriptor* descriptor, int argc, char** argv) {
    // First of all: every exit from here on leaves last_run_report.json.
    crash_install_handlers();
    static char out_buffer[4096];
    static char err_buffer[4096];
    std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
    std::setvbuf(stderr, err_buffer, _IOFBF, sizeof err_buffer);
    int code = run(descriptor, argc, argv);
    // Every exit path leaves nothing in the buffers.
    std::fflush(stdout);
    std::fflush(stderr);
    return code;
}
