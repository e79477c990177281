#include "host/ingame_launcher.h"

#include <SDL2/SDL.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "host/audio_out.h"
#include "host/config.h"
#include "host/frame_loop.h"
#include "host/guest_lock.h"
#include "host/host.h"
#include "host/input.h"
#include "host/launcher_bridge.h"
#include "host/log.h"
#include "host/presenter.h"
#include "host/video.h"
#include "launcher/core/host_desc.h"
#include "launcher/core/launcher.h"
#include "platform/file.h"
#include "runtime/game_descriptor.h"
#include "runtime/rewind.h"
#include "runtime/state.h"
#include "host/slot_menu.h"

namespace {

HostRestart g_restart;
std::string g_title;
std::string g_rom;
std::string g_config_path;
std::string g_mods_state;
LauncherWindowFn g_window = nullptr;
bool (*g_save)(const char*) = nullptr;

int call_window(const char* title, LauncherSettings* s, LauncherHostDesc* d, const char* base, const char* initial,
                char* out, unsigned long size) {
    if (g_window) return g_window(title, s, d, base, initial, out, size);
    host_launcher_install_hooks();
    return run_window(title, s, d, base, initial, out, size);
}

// The whole file, or "absent" for one that cannot be read.
struct FileText {
    bool present = false;
    std::vector<uint8_t> bytes;
};
FileText read_whole(const std::string& path) {
    FileText t;
    if (!path.empty()) t.present = platform_read_file(path.c_str(), 0, (size_t)1 << 30, &t.bytes, nullptr);
    return t;
}

// Two paths name the same ROM when both read and their bytes are equal.
bool same_rom(const std::string& a, const std::string& b) {
    FileText x = read_whole(a), y = read_whole(b);
    return x.present && y.present && x.bytes == y.bytes;
}

void pause_audio(bool pause) {
    if (g_host.audio_device) SDL_PauseAudioDevice(g_host.audio_device, pause ? 1 : 0);
}

}  // namespace

void host_ingame_launcher_setup(const char* title, const char* rom_path, const char* config_path,
                                const char* mods_state_path) {
    g_title = title ? title : "";
    g_rom = rom_path ? rom_path : "";
    g_config_path = config_path ? config_path : "";
    g_mods_state = mods_state_path ? mods_state_path : "";
}

const HostRestart* host_restart_request() { return &g_restart; }

void host_set_launcher_window(LauncherWindowFn fn) { g_window = fn; }

void host_set_resume_save(bool (*save)(const char* path)) { g_save = save; }

void host_ingame_launcher(bool* running, const char** reason) {
    host_log("in-game launcher OPEN - guest frozen until RESUME (or closing the launcher window)");
    g_restart = HostRestart{};
    HostConfig snapshot = g_config;
    snapshot.shader = nullptr;  // the text may be replaced meanwhile; nothing compares it
    input_set_turbo(false);
    FileText mods_before = read_whole(g_mods_state);
    input_set_modal(true);
    pause_audio(true);
    if (g_host.window) SDL_HideWindow(g_host.window);
    lkt_set_in_game(1);
    // Large records: one of each for the process.
    static LauncherSettings settings;
    static LauncherHostDesc desc;
    const char* config = g_config_path.empty() ? nullptr : g_config_path.c_str();
    host_launcher_fill(&settings, &desc, config, 1);
    char rom[1024] = "";
    int action = call_window(g_title.c_str(), &settings, &desc, ".", g_rom.empty() ? nullptr : g_rom.c_str(), rom,
                             sizeof rom);
    lkt_set_in_game(0);
    host_log("in-game launcher: action=%d rom=%s", action, *rom ? rom : "(unchanged)");
    if (action != kLauncherUnavailable) host_launcher_apply(&settings, config);
    if (g_host.window) {
        SDL_ShowWindow(g_host.window);
        SDL_RaiseWindow(g_host.window);
        SDL_ShowCursor(g_config.fullscreen ? SDL_DISABLE : SDL_ENABLE);
    }
    SDL_FlushEvent(SDL_QUIT);
    if (g_host.presenter && g_host.presenter->apply_settings) g_host.presenter->apply_settings(0);

    if (action == kLauncherClosed) {
        *running = false;
        *reason = "player quit from the in-game launcher";
    } else if (action == kLauncherPlay) {
        // The first change a running game cannot take, in this order.
        const char* change = nullptr;
        bool rom_changed = false;
        if (*rom && g_rom != rom && !same_rom(g_rom, rom)) {
            change = "a different ROM";
            rom_changed = true;
        } else if (snapshot.enable_audio != g_config.enable_audio) {
            change = "audio output";
        } else if (snapshot.output_method != g_config.output_method ||
                   std::strcmp(snapshot.renderer, g_config.renderer) != 0) {
            change = "the renderer";
        } else if (snapshot.audio_freq != g_config.audio_freq) {
            change = "the audio rate";
        } else {
            FileText mods_after = read_whole(g_mods_state);
            if (mods_after.present != mods_before.present || mods_after.bytes != mods_before.bytes)
                change = "the mods";
        }
        if (change == nullptr && host_env("INGAME_LAUNCHER_SELFTEST_RESTART")) {
            // The restart self-test: the relaunched process must not run it
            // again.
            change = "the self-test";
            host_env_clear("INGAME_LAUNCHER_SELFTEST");
            host_env_clear("INGAME_LAUNCHER_SELFTEST_RESTART");
        }
        if (change == nullptr) {
            host_apply_settings_change(&snapshot);
            host_log("in-game launcher CLOSED - settings applied, guest resuming");
            if (host_env("INGAME_LAUNCHER_SELFTEST")) host_screenshot_request();
        } else {
            std::snprintf(g_restart.rom_path, sizeof g_restart.rom_path, "%s", *rom ? rom : g_rom.c_str());
            g_restart.resume = false;
            if (rom_changed) {
                // Another game: no state of this one goes along.
                g_restart.restart = true;
                *running = false;
                *reason = "in-game launcher: restarting to apply a setting";
                host_log("in-game launcher: %s changed, which a running game cannot take; restarting%s", change, "");
            } else {
                char cwd[PATH_MAX];
                bool have_path = getcwd(cwd, sizeof cwd) != nullptr &&
                                 std::snprintf(g_restart.resume_path, sizeof g_restart.resume_path,
                                               "%s/saves/resume.sav", cwd) < (int)sizeof g_restart.resume_path;
                state_create_save_dirs();
                bool saved = have_path && (g_save ? g_save : state_save_file)(g_restart.resume_path);
                if (saved) {
                    g_restart.resume = true;
                    g_restart.restart = true;
                    *running = false;
                    *reason = "in-game launcher: restarting to apply a setting";
                    host_log("in-game launcher: %s changed, which a running game cannot take; restarting%s", change,
                             " from this moment");
                } else {
                    host_log("in-game launcher: %s changed but the game could not be saved to restart; it applies "
                             "next time the game starts",
                             change);
                    host_apply_settings_change(&snapshot);
                }
            }
        }
    }
    input_set_modal(false);
    host_audio_flush();
    pause_audio(input_paused());
    host_request_pacer_reset();
}

namespace {

// Buttons of the virtual gamepad, in SDL's game-controller order.
enum PadButton {
    kPadSouth = 0,
    kPadBack = 4,
    kPadRightStick = 8,
    kPadRightShoulder = 10,
    kPadDown = 12,
    kPadLeft = 13,
    kPadButtonCount = 15,
};
constexpr int kPadAxisCount = 6;
enum SelfTestOverlay { kTestNone = 0, kTestBrowser = 1, kTestRewind = 2 };
// Console buttons as the save-state browser reads them.
constexpr uint32_t kSelectR = 0x804;
constexpr uint32_t kButtonA = 0x100;
constexpr uint32_t kButtonX = 0x200;

struct SelfTests {
    long pad_start = -1;
    SDL_Joystick* pad = nullptr;
    int pad_device = -1;
    int testing = kTestNone;
    unsigned seen = 0;
    bool pad_failed = false;
    bool pad_done = false;
    long last_event_frame = -1;
    long browser_at = -1;
    long load_at = -1;
    long launcher_at = -1;
    long volume_at = -1;
};
SelfTests g_tests;

// A frame number from a switch; unset, empty, -1 or not a number turn it off.
long switch_frame(const char* name) {
    const char* text = host_env(name);
    if (text == nullptr) return -1;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0') {
        std::fprintf(stderr, "[selftest] Ignoring SKARROW_%s='%s' (expected a frame number)\n", name, text);
        return -1;
    }
    if (v < 0) return -1;
    return v;
}

void pad_set(int button, bool down) {
    if (g_tests.pad) SDL_JoystickSetVirtualButton(g_tests.pad, button, down ? 1 : 0);
}

// Opens the save-state browser as Select+R would; true when it opened.
bool open_browser() {
    slot_menu_try_open(0);
    return slot_menu_try_open(kSelectR);
}

void tap(uint32_t buttons) {
    slot_menu_pad_input(buttons, SDL_GetTicks());
    slot_menu_pad_input(0, SDL_GetTicks());
}

void browser_test(long frame) {
    std::printf("[overlay_selftest] opening save-state browser at frame %ld\n", frame);
    if (!open_browser()) {
        std::printf("[overlay_selftest] FAILED: gesture did not open it\n");
        return;
    }
    for (int i = 0; i < 30; ++i) host_overlay_present();
    if (host_env("OVERLAY_SELFTEST_SAVEONLY")) {
        std::printf("[overlay_selftest] pad X (save) only\n");
        tap(kButtonX);
    } else if (host_env("OVERLAY_SELFTEST_SAVELOAD")) {
        std::printf("[overlay_selftest] pad X (save)...\n");
        tap(kButtonX);
        host_overlay_present();
        std::printf("[overlay_selftest] pad A (load)...\n");
        tap(kButtonA);
        std::printf("[overlay_selftest] after load, menu is %s\n", slot_menu_is_open() ? "open" : "closed");
    }
    slot_menu_close();
    std::printf("[overlay_selftest] pumped 30 present passes, closed: %s\n", slot_menu_is_open() ? "STILL OPEN" : "ok");
    host_frame_blend_apply();
}

void load_test(long frame) {
    std::printf("[overlay_selftest] loading the state saved earlier, at frame %ld\n", frame);
    if (!open_browser()) {
        std::printf("[overlay_selftest] FAILED: gesture did not open it\n");
        return;
    }
    tap(kButtonA);
    slot_menu_close();
    host_frame_blend_apply();
    std::printf("[overlay_selftest] load issued\n");
}

}  // namespace

void host_selftest_setup() {
    g_tests = SelfTests{};
    g_tests.browser_at = switch_frame("OVERLAY_SELFTEST");
    g_tests.load_at = switch_frame("OVERLAY_SELFTEST_LOADAT");
    g_tests.launcher_at = switch_frame("INGAME_LAUNCHER_SELFTEST");
    g_tests.volume_at = switch_frame("VOLUME_DEMO");
    g_tests.pad_start = switch_frame("OVERLAY_SELFTEST_PAD");
    if (g_tests.pad_start < 0) return;
    SDL_VirtualJoystickDesc desc;
    std::memset(&desc, 0, sizeof desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = kPadAxisCount;
    desc.nbuttons = kPadButtonCount;
    desc.button_mask = (1u << kPadButtonCount) - 1;
    desc.axis_mask = (1u << kPadAxisCount) - 1;
    desc.name = "skarrow self-test pad";
    g_tests.pad_device = SDL_JoystickAttachVirtualEx(&desc);
    if (g_tests.pad_device >= 0) g_tests.pad = SDL_JoystickOpen(g_tests.pad_device);
    if (g_tests.pad == nullptr) {
        std::printf("[overlay_selftest_pad] virtual gamepad %s\n", "FAILED to attach");
        std::fprintf(stderr, "[selftest] virtual gamepad: %s\n", SDL_GetError());
        if (g_tests.pad_device >= 0) SDL_JoystickDetachVirtual(g_tests.pad_device);
        g_tests.pad_device = -1;
        g_tests.pad_failed = true;
        g_tests.pad_start = -1;
        return;
    }
    input_set_selftest_pad(SDL_JoystickInstanceID(g_tests.pad));
    std::printf("[overlay_selftest_pad] virtual gamepad %s\n", "attached");
}

void host_selftest_shutdown() {
    if (g_tests.pad) {
        SDL_JoystickClose(g_tests.pad);
        SDL_JoystickDetachVirtual(g_tests.pad_device);
        input_set_selftest_pad(-1);
    }
    g_tests = SelfTests{};
}

void host_selftest_pad_release() {
    for (int b = 0; b < kPadButtonCount; ++b) pad_set(b, false);
}

void host_selftest_frame_events(uint32_t frames) {
    long frame = (long)frames;
    if (frame == g_tests.last_event_frame) return;
    g_tests.last_event_frame = frame;
    if (g_tests.volume_at >= 0 && frame == g_tests.volume_at) {
        g_tests.volume_at = -1;
        volume_step(-1);
    }
    if (g_tests.pad == nullptr || g_tests.pad_done) return;
    long m = g_tests.pad_start;
    if (frame == m) {
        std::printf("[overlay_selftest_pad] frame %u: holding Select+R on the pad\n", frames);
        g_tests.testing = kTestBrowser;
        pad_set(kPadBack, true);
        pad_set(kPadRightShoulder, true);
    } else if (frame == m + 60) {
        std::printf("[overlay_selftest_pad] frame %u: holding Select+R3 on the pad\n", frames);
        g_tests.testing = kTestRewind;
        pad_set(kPadBack, true);
        pad_set(kPadRightStick, true);
    } else if (frame == m + 120) {
        g_tests.pad_done = true;
        host_selftest_pad_release();
        bool both = (g_tests.seen & 3u) == 3u;
        if (!both) {
            std::printf("[overlay_selftest_pad] FAIL: %s never opened from the pad gesture\n",
                        (g_tests.seen & 1u) ? "rewind" : "the save-state browser");
            g_tests.pad_failed = true;
        }
        std::printf("[overlay_selftest_pad] %s\n",
                    g_tests.pad_failed ? "FAIL" : "ok: browser and rewind both opened and closed from the pad");
        g_tests.testing = kTestNone;
    } else {
        host_selftest_pad_release();
    }
}

void host_selftest_pad_pump(uint32_t pump) {
    if (g_tests.pad == nullptr || g_tests.testing == kTestNone) return;
    bool browser = g_tests.testing == kTestBrowser;
    switch (pump) {
        case 0: g_tests.seen |= browser ? 1u : 2u; break;
        case 2: host_selftest_pad_release(); break;
        case 6: pad_set(browser ? kPadDown : kPadLeft, true); break;
        case 9: pad_set(browser ? kPadDown : kPadLeft, false); break;
        case 14: pad_set(kPadSouth, true); break;
        case 40:
            std::printf("[overlay_selftest_pad] FAIL: %s did not close from the pad within 40 pumps\n",
                        browser ? "save-state browser" : "rewind");
            g_tests.pad_failed = true;
            if (browser)
                slot_menu_close();
            else
                rewind_cancel();
            break;
        default: break;
    }
}

void host_selftest_frame_hooks(uint32_t frames) {
    long frame = (long)frames;
    if (g_tests.browser_at >= 0 && frame == g_tests.browser_at) {
        g_tests.browser_at = -1;
        browser_test(frame);
    }
    if (g_tests.load_at >= 0 && frame == g_tests.load_at) {
        g_tests.load_at = -1;
        load_test(frame);
    }
    const GameDescriptor* d = g_host.descriptor;
    if (g_tests.launcher_at >= 0 && frame == g_tests.launcher_at && d && d->in_game_launcher) {
        g_tests.launcher_at = -1;
        std::printf("[ingame_launcher_selftest] opening the launcher at frame %ld\n", frame);
        input_request_launcher();
    }
}
