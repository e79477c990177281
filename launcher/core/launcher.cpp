#include "launcher/core/launcher.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <SDL.h>

#include "launcher/core/backend.h"
#include "launcher/core/file_write.h"
#include "launcher/core/hooks.h"
#include "launcher/core/host_desc.h"
#include "launcher/core/netplay_handoff.h"
#include "launcher/core/picker.h"
#include "launcher/core/platform.h"
#include "launcher/core/settings.h"
#include "launcher/core/state.h"
#include "launcher/core/theme.h"

namespace {

char g_relaunch_path[512] = "";

constexpr int kDefaultWidth = 1100, kDefaultHeight = 880;

bool size_in_range(long v) { return v >= 200 && v <= 16384; }

}  // namespace

int launcher_window_size_value(const char* text) {
    if (!text) return 0;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || !size_in_range(v)) return 0;
    for (const char* c = end; *c; ++c)
        if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n') return 0;
    return static_cast<int>(v);
}

std::string launcher_window_ini_path(const char* config_path) {
    if (!config_path || !config_path[0]) return std::string();
    const char* slash = std::strrchr(config_path, '/');
    const char* back = std::strrchr(config_path, '\\');
    const char* last = slash > back ? slash : back;
    const size_t dir = last ? static_cast<size_t>(last - config_path) + 1 : 0;
    static const char kName[] = "launcher-window.ini";
    if (dir + sizeof kName > 1024) return std::string();
    return std::string(config_path, dir) + kName;
}

void launcher_window_ini_read(const char* path, int* width, int* height) {
    *width = kDefaultWidth;
    *height = kDefaultHeight;
    if (!path || !path[0]) return;
    std::FILE* f = std::fopen(path, "r");
    if (!f) return;
    char line[256];
    int w = 0, h = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "logical_width=", 14) == 0) w = launcher_window_size_value(line + 14);
        else if (std::strncmp(line, "logical_height=", 15) == 0) h = launcher_window_size_value(line + 15);
    }
    std::fclose(f);
    if (w && h) {
        *width = w;
        *height = h;
    }
}

void launcher_window_ini_write(const char* path, int width, int height) {
    if (!path || !path[0] || !size_in_range(width) || !size_in_range(height)) return;
    char text[256];
    const int n = std::snprintf(text, sizeof text,
                                "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n", width,
                                height);
    if (n > 0) lkt_file_write(path, text, static_cast<size_t>(n));
}

int run_window(const char* title, LauncherSettings* settings, LauncherHostDesc* host, const char*,
               const char* initial_rom, char* rom_out, size_t rom_out_size) {
    g_relaunch_path[0] = '\0';
    if (picker_selftest()) return kLauncherUnavailable;
    // A netplay launch record handed over at start is settled before any
    // window opens.
    int handed = 1;
    if (netplay_launch_handoff(settings, host, initial_rom, rom_out, rom_out_size, &handed))
        return handed == 0 ? kLauncherPlay : kLauncherClosed;
    lkt_boot_mark("lkt:run_window:enter");

    const std::string ini = host ? launcher_window_ini_path(host->config_path) : std::string();
    int width = kDefaultWidth, height = kDefaultHeight;
    launcher_window_ini_read(ini.c_str(), &width, &height);

    LauncherPlatform platform{};
    if (!platform_open(&platform, title ? title : "Launcher", width, height)) return kLauncherUnavailable;
    if (host) platform_set_icon(&platform, host->window_icon);
    if (!(host && host->in_game)) settings_read_config(settings, host);

    // The state is large: it lives on the heap for the call.
    auto state = std::make_unique<LauncherState>();
    model_init(state.get(), settings, host, initial_rom);
    state->console_is_snes = host && host->console_name && lkt_equal_nocase(host->console_name, "SUPER NINTENDO");
    if (LauncherHooks* h = lkt_hooks(); h->bind_load_all)
        h->bind_load_all(state.get(), host ? host->config_path : nullptr, host ? host->keybinds_path : nullptr);
    const LauncherSettings snapshot = state->settings;
    lkt_boot_mark("lkt:model+binds_ready");
    const LauncherTheme theme = theme_for_family(host ? host->console_id : nullptr);

    const int action = backend_run(&platform, state.get(), &theme);

    if (!ini.empty()) {
        platform_refresh_metrics(&platform);
        launcher_window_ini_write(ini.c_str(), platform.logical_width, platform.logical_height);
    }
    platform_close(&platform);
    lkt_boot_mark("lkt:platform_closed");
    if (state->quit_requested) return kLauncherProviderClosed;

    model_commit_settings(state.get(), settings);
    settings_write_config(&state->settings, &snapshot, host);
    if (action != 1 && action != 3) {
        if (settings) std::memset(&settings->netplay_session, 0, sizeof settings->netplay_session);
        return kLauncherClosed;
    }
    if (rom_out && rom_out_size) {
        const char* launch = model_launch_path(state.get());
        const char* chosen = launch && launch[0] ? launch : initial_rom ? initial_rom : "";
        std::snprintf(rom_out, rom_out_size, "%s", chosen);
    }
    if (action == 3) {
        if (state->relaunch_path[0]) std::snprintf(g_relaunch_path, sizeof g_relaunch_path, "%.511s", state->relaunch_path);
        return kLauncherPlayAfterRebuild;
    }
    return kLauncherPlay;
}

void lkt_set_in_game(int flag) { platform_set_quit_on_close(flag == 0); }

bool lkt_get_relaunch_path(char* buffer, size_t size) {
    if (!buffer || size == 0 || !g_relaunch_path[0]) return false;
    std::snprintf(buffer, size, "%s", g_relaunch_path);
    return true;
}

namespace {
LauncherTextSink g_text_sink = nullptr;
void* g_text_sink_user = nullptr;
}  // namespace

const char* lkt_ui_text(const char* text) {
    const char* out = text ? text : "";
    if (g_text_sink) g_text_sink(out, g_text_sink_user);
    return out;
}

void lkt_ui_text_set_sink(LauncherTextSink sink, void* user) {
    g_text_sink = sink;
    g_text_sink_user = user;
}

bool lkt_boot_timing_wanted(const char* launcher_value, const char* general_value) {
    const char* v = launcher_value && launcher_value[0] ? launcher_value : general_value;
    return v && v[0] && v[0] != '0';
}

void lkt_boot_mark(const char* label) {
    static int mode = -1;  // -1 undecided, 0 off, 1 on
    static Uint64 frequency = 0, first = 0, last = 0;
    if (mode < 0) {
        mode = 0;
        if (lkt_boot_timing_wanted(SDL_getenv("KVL_LAUNCHER_BOOT_TIMING"), SDL_getenv("KVL_BOOT_TIMING"))) {
            frequency = SDL_GetPerformanceFrequency();
            if (frequency) {
                mode = 1;
                first = last = SDL_GetPerformanceCounter();
            }
        }
    }
    if (mode == 0) return;
    const Uint64 now = SDL_GetPerformanceCounter();
    std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n",
                 static_cast<double>(now - last) * 1000.0 / static_cast<double>(frequency),
                 static_cast<double>(now - first) * 1000.0 / static_cast<double>(frequency),
                 label && label[0] ? label : "?");
    std::fflush(stderr);
    last = now;
}
