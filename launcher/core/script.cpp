#include "launcher/core/script.h"

#include <SDL.h>
#include <stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/core/model.h"
#include "launcher/core/platform.h"
#include "launcher/core/state.h"

namespace {

constexpr int kMaxCommands = 64;
constexpr Sint32 kScriptPad = 42;  // the made-up instance id of injected pad input

struct Script {
    char text[2048];
    const char* commands[kMaxCommands];
    int count;
    int next;
    int wait;
    char typed[256];
};
Script g_script{};

bool starts_with(const char* s, const char* prefix, const char** rest) {
    const size_t n = std::strlen(prefix);
    if (std::strncmp(s, prefix, n) != 0) return false;
    *rest = s + n;
    return true;
}

Uint32 window_id(LauncherPlatform* p) { return p && p->window ? SDL_GetWindowID(p->window) : 0; }

void push(SDL_Event& e) {
    if (SDL_PushEvent(&e) < 0) std::fprintf(stderr, "[dbg] event queue refused an event: %s\n", SDL_GetError());
}

void push_pad_button(int button) {
    for (Uint32 type : {SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLERBUTTONUP}) {
        SDL_Event e{};
        e.type = type;
        e.cbutton.which = kScriptPad;
        e.cbutton.button = static_cast<Uint8>(button);
        e.cbutton.state = type == SDL_CONTROLLERBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        push(e);
    }
}

void push_pad_axis(int axis, int value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = kScriptPad;
    e.caxis.axis = static_cast<Uint8>(axis);
    e.caxis.value = static_cast<Sint16>(value);
    push(e);
}

void push_click(LauncherPlatform* p, float x, float y) {
    const Uint32 id = window_id(p);
    const int ix = static_cast<int>(x), iy = static_cast<int>(y);
    if (p && p->window) SDL_WarpMouseInWindow(p->window, ix, iy);
    SDL_Event m{};
    m.type = SDL_MOUSEMOTION;
    m.motion.windowID = id;
    m.motion.x = ix;
    m.motion.y = iy;
    push(m);
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event e{};
        e.type = type;
        e.button.windowID = id;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = ix;
        e.button.y = iy;
        push(e);
    }
}

void push_text(LauncherPlatform* p, const char* text) {
    std::snprintf(g_script.typed, sizeof g_script.typed, "%s", text);
    // A text event carries 31 bytes: longer text goes in several, each
    // ending on a whole character.
    for (const std::string& piece : script_text_chunks(g_script.typed, sizeof(SDL_TextInputEvent::text) - 1)) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = window_id(p);
        std::memcpy(e.text.text, piece.data(), piece.size());
        e.text.text[piece.size()] = '\0';
        push(e);
    }
}

int screen_by_name(const char* name) {
    static const struct {
        const char* name;
        int screen;
    } kScreens[] = {{"dashboard", 0}, {"settings", 1},     {"controller", 2}, {"netplay", 3},
                    {"assist_tools", 5}, {"credits", 6},   {"lobby", 7},      {"netplay_mode", 8}};
    for (const auto& s : kScreens)
        if (std::strcmp(name, s.name) == 0) return s.screen;
    return -1;
}

// Commands that need no launcher state (they may run while a worker is busy).
bool stateless(const char* c) {
    const char* rest = nullptr;
    return starts_with(c, "size:", &rest) || starts_with(c, "click:", &rest) || starts_with(c, "key:", &rest) ||
           starts_with(c, "text:", &rest) || starts_with(c, "wait:", &rest) || starts_with(c, "shot:", &rest) ||
           std::strcmp(c, "quit") == 0;
}

}  // namespace

std::vector<std::string> script_text_chunks(const char* text, size_t limit) {
    std::vector<std::string> out;
    if (!text || limit == 0) return out;
    const size_t len = std::strlen(text);
    size_t i = 0;
    while (i < len) {
        size_t end = i + limit < len ? i + limit : len;
        if (end < len) {
            size_t cut = end;
            while (cut > i && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
            // A run of continuation bytes longer than the limit has no start
            // to cut at: it goes as it is.
            if (cut > i) end = cut;
        }
        out.emplace_back(text + i, end - i);
        i = end;
    }
    return out;
}

void script_load_text(const char* text) {
    g_script = Script{};
    if (!text || !text[0]) return;
    std::snprintf(g_script.text, sizeof g_script.text, "%s", text);
    char* c = g_script.text;
    while (c && *c) {
        char* end = std::strchr(c, ';');
        if (end) *end = '\0';
        while (*c == ' ') ++c;
        if (*c && g_script.count < kMaxCommands) g_script.commands[g_script.count++] = c;
        c = end ? end + 1 : nullptr;
    }
    if (g_script.count > 0) std::fprintf(stderr, "[dbg] script: %d commands\n", g_script.count);
}

void script_load() { script_load_text(SDL_getenv("KVL_SCRIPT")); }

bool script_active() { return g_script.count > 0; }

int script_command_count() { return g_script.count; }

void script_inject_key(LauncherPlatform* p, int keycode) {
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = window_id(p);
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = keycode;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(keycode);
        push(e);
    }
}

bool script_shot(const char* path, int w, int h) {
    const LauncherGl* gl = platform_gl();
    if (!path || !path[0] || w <= 0 || h <= 0 || !gl) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path ? path : "");
        return false;
    }
    std::vector<unsigned char> rgba;
    std::vector<unsigned char> rgb;
    try {
        rgba.resize(static_cast<size_t>(w) * h * 4);
        rgb.resize(static_cast<size_t>(w) * h * 3);
    } catch (...) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
        return false;
    }
    gl->PixelStorei(0x0D05, 1);  // GL_PACK_ALIGNMENT
    if (gl->ReadBuffer) gl->ReadBuffer(0x0405);  // GL_BACK: what this frame drew
    gl->ReadPixels(0, 0, w, h, 0x1908, 0x1401, rgba.data());  // GL_RGBA, GL_UNSIGNED_BYTE
    for (int y = 0; y < h; ++y) {
        const unsigned char* src = &rgba[static_cast<size_t>(h - 1 - y) * w * 4];
        unsigned char* dst = &rgb[static_cast<size_t>(y) * w * 3];
        for (int x = 0; x < w; ++x) {
            dst[x * 3] = src[x * 4];
            dst[x * 3 + 1] = src[x * 4 + 1];
            dst[x * 3 + 2] = src[x * 4 + 2];
        }
    }
    if (!stbi_write_png(path, w, h, 3, rgb.data(), w * 3)) {
        std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
        return false;
    }
    std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, w, h);
    return true;
}

bool script_step(LauncherPlatform* p, LauncherState* s) {
    Script& sc = g_script;
    if (sc.count == 0 || (s && s->action != 0)) return false;
    if (sc.wait > 0) {
        --sc.wait;
        return false;
    }
    if (sc.next >= sc.count) return true;
    const char* c = sc.commands[sc.next];
    if (!s && !stateless(c)) return false;
    ++sc.next;
    const char* a = nullptr;
    if (starts_with(c, "view:", &a)) {
        const int screen = screen_by_name(a);
        if (screen >= 0) {
            model_set_screen(s, screen);
            if (screen == 3) s->netplay.browser_fresh = false;
        }
    } else if (starts_with(c, "player:", &a)) {
        const int n = std::atoi(a);
        s->selected_player = n < 0 ? 0 : n > 7 ? 7 : n;
    } else if (starts_with(c, "capbtn:", &a)) {
        model_begin_key_capture(s, std::atoi(a));
    } else if (starts_with(c, "cappad:", &a)) {
        model_begin_pad_capture(s, std::atoi(a));
    } else if (starts_with(c, "caphk:", &a)) {
        model_begin_hotkey_capture(s, std::atoi(a));
    } else if (starts_with(c, "padbutton:", &a)) {
        const int n = std::atoi(a);
        if (n >= 0 && n <= 31) push_pad_button(n);
    } else if (starts_with(c, "padaxis:", &a)) {
        int axis = -1, value = 0;
        if (std::sscanf(a, "%d,%d", &axis, &value) == 2 && axis >= 0 && axis <= 5 && value >= -32768 &&
            value <= 32767)
            push_pad_axis(axis, value);
    } else if (starts_with(c, "size:", &a)) {
        int w = 0, h = 0;
        if (platform_parse_size(a, &w, &h) && p && p->window) {
            SDL_SetWindowSize(p->window, w, h);
            platform_refresh_metrics(p);
        }
    } else if (starts_with(c, "click:", &a)) {
        float x = 0, y = 0;
        if (std::sscanf(a, "%f,%f", &x, &y) == 2) push_click(p, x, y);
    } else if (starts_with(c, "key:", &a)) {
        if (std::strcmp(a, "escape") == 0) {
            script_inject_key(p, SDLK_ESCAPE);
        } else {
            const SDL_Keycode k = SDL_GetKeyFromName(a);
            if (k == SDLK_UNKNOWN) std::fprintf(stderr, "[dbg] unknown key: %s\n", a);
            else script_inject_key(p, k);
        }
    } else if (starts_with(c, "text:", &a)) {
        push_text(p, a);
    } else if (starts_with(c, "wait:", &a)) {
        const int n = std::atoi(a);
        sc.wait = n > 0 ? n : 0;
    } else if (starts_with(c, "shot:", &a)) {
        if (p) script_shot(a, p->pixel_width, p->pixel_height);
    } else if (std::strcmp(c, "quit") == 0) {
        return true;
    } else {
        std::fprintf(stderr, "[dbg] unknown command: %s\n", c);
    }
    return false;
}
