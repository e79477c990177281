#include "host/input.h"

#include <SDL2/SDL.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/config.h"
#include "host/config_keys.h"
#include "host/osd.h"

Gesture g_rewind_gesture;
Gesture g_launcher_gesture;

namespace {

HotkeyActions g_actions;
bool g_netplay = false;
bool g_in_game_launcher = false;
bool g_modal = false;
int g_player_count = 2;

uint32_t g_keyboard12 = 0;
uint16_t g_keyboard[kMaxPlayers] = {};
uint32_t g_pad12 = 0;
uint16_t g_pad[kMaxPlayers] = {};

bool g_request_menu = false;
bool g_request_rewind = false;
bool g_request_launcher = false;
int32_t g_selftest_pad = -1;
bool g_turbo = false;
bool g_paused = false;

PadSlot g_slots[kMaxPlayers];
bool g_slots_ready = false;
uint32_t g_preferred[kMaxPlayers] = {};

// Console bit of each of the 12 controls, in hotkey-table order.
const uint8_t kControlBit[12] = {4, 5, 6, 7, 2, 3, 8, 0, 9, 1, 10, 11};

// Direction of each 45-degree sector, starting at Up and going clockwise.
const uint8_t kSectorDirection[8] = {0x10, 0x90, 0x80, 0xA0, 0x20, 0x60, 0x40, 0x50};

void init_slots() {
    if (g_slots_ready) return;
    g_slots_ready = true;
    for (int i = 0; i < kMaxPlayers; ++i) {
        std::memset(&g_slots[i], 0, sizeof g_slots[i]);
        g_slots[i].instance = -1;
        g_slots[i].player = (uint8_t)i;
    }
}

void clear_slot(int i) {
    std::memset(&g_slots[i], 0, sizeof g_slots[i]);
    g_slots[i].instance = -1;
    g_slots[i].player = (uint8_t)i;
}

// Sets or clears the bit of a controller command in a player word.
bool apply_control(uint16_t command, bool pressed, uint32_t* word12, uint16_t* words) {
    int player;
    int control;
    if (command >= 1 && command <= 24) {
        player = (command - 1) / 12;
        control = (command - 1) % 12;
        uint32_t bit = (1u << kControlBit[control]) << (12 * player);
        *word12 = pressed ? (*word12 | bit) : (*word12 & ~bit);
        return true;
    }
    if (command >= 81 && command <= 152) {
        player = 2 + (command - 81) / 12;
        control = (command - 81) % 12;
        uint16_t bit = (uint16_t)(1u << kControlBit[control]);
        words[player] = pressed ? (uint16_t)(words[player] | bit) : (uint16_t)(words[player] & ~bit);
        return true;
    }
    return false;
}

bool allowed_in_netplay(uint16_t c) {
    return c == kCmdFullscreen || c == kCmdWindowBigger || c == kCmdWindowSmaller || c == kCmdDisplayPerf ||
           c == kCmdVolumeUp || c == kCmdVolumeDown || c == kCmdScreenshot;
}

void pad_button(PadSlot& slot, int button, bool down) {
    if (button < 0 || button >= kPadButtons) return;
    uint32_t bit = 1u << button;
    if (((slot.held & bit) != 0) == down) return;
    slot.held ^= bit;
    uint16_t command;
    if (down) {
        command = pad_table_lookup(slot.player * kPadButtons + button, slot.held);
        slot.command[button] = command;
    } else {
        command = slot.command[button];
    }
    if (command == 0) return;
    if (apply_control(command, down, &g_pad12, g_pad)) return;
    if (!g_modal) hotkey_dispatch(command, down);
}

void release_all(PadSlot& slot) {
    for (int b = 0; b < kPadButtons; ++b)
        if (slot.held & (1u << b)) pad_button(slot, b, false);
}

void pad_axis(PadSlot& slot, int axis, int value) {
    if (axis == 0 || axis == 1) {
        if (axis == 0)
            slot.stick_x = (int16_t)value;
        else
            slot.stick_y = (int16_t)value;
        slot.stick = pad_stick_direction(slot.stick_x, slot.stick_y, g_config.gamepad_deadzone);
        return;
    }
    if (axis == 4 || axis == 5) {
        if (value >= 12000 && value < 16000) return;
        pad_button(slot, axis == 4 ? 15 : 16, value >= 16000);
    }
}

bool instance_connected_as_gamepad(int32_t instance) {
    return SDL_GameControllerFromInstanceID(instance) != nullptr;
}

bool reserved_for_other(int player, int32_t instance) {
    uint32_t pref = g_preferred[player];
    if (pref == 0 || (int32_t)(pref - 1) == instance) return false;
    return instance_connected_as_gamepad((int32_t)(pref - 1));
}

int free_player_for(int32_t instance, int sdl_player_index) {
    int n = g_player_count;
    for (int j = 0; j < n; ++j)
        if (g_config.enable_gamepad[j] && g_preferred[j] == (uint32_t)(instance + 1) && g_slots[j].instance == -1)
            return j;
    int tries[9] = {sdl_player_index, 0, 1, 2, 3, 4, 5, 6, 7};
    for (int t : tries) {
        if (t < 0 || t >= n) continue;
        if (g_config.enable_gamepad[t] && g_slots[t].instance == -1 && !reserved_for_other(t, instance)) return t;
    }
    return -1;
}

void pad_open_raw_joystick(int index) {
    if (SDL_IsGameController(index)) return;
    SDL_Joystick* j = SDL_JoystickOpen(index);
    if (j == nullptr) {
        std::printf("Could not open raw joystick %d: %s\n", index, SDL_GetError());
        return;
    }
    int32_t instance = SDL_JoystickInstanceID(j);
    if (pad_slot_by_instance(instance) || (g_selftest_pad >= 0 && instance != g_selftest_pad)) {
        SDL_JoystickClose(j);
        return;
    }
    for (int i = 0; i < g_player_count; ++i) {
        if (!g_config.enable_gamepad[i] || g_slots[i].instance != -1 || reserved_for_other(i, instance)) continue;
        clear_slot(i);
        g_slots[i].raw_joystick = j;
        g_slots[i].raw = 1;
        g_slots[i].instance = instance;
        const char* name = SDL_JoystickName(j);
        std::printf("Found unmapped raw joystick '%s' assigning to player %d\n", name ? name : "(null)", i + 1);
        return;
    }
    SDL_JoystickClose(j);
}

void pad_open_gamepad(int index) {
    if (!SDL_IsGameController(index)) {
        pad_open_raw_joystick(index);
        return;
    }
    SDL_GameController* gc = SDL_GameControllerOpen(index);
    if (gc == nullptr) {
        std::printf("Could not open gamepad %d: %s\n", index, SDL_GetError());
        return;
    }
    int32_t instance = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gc));
    if (pad_slot_by_instance(instance) || (g_selftest_pad >= 0 && instance != g_selftest_pad)) {
        SDL_GameControllerClose(gc);
        return;
    }
    int sdl_index = instance == g_selftest_pad ? 0 : SDL_GameControllerGetPlayerIndex(gc);
    int player = free_player_for(instance, sdl_index);
    const char* name = SDL_GameControllerName(gc);
    std::printf("Found controller '%s' assigning to player %d\n", name ? name : "(null)", player + 1);
    if (player < 0) return;
    clear_slot(player);
    g_slots[player].instance = instance;
}

void list_joysticks() {
    int n = SDL_NumJoysticks();
    std::printf("[Gamepad] SDL reports %d joystick(s). enable_gamepad=[%d,%d,%d,%d,%d]\n", n,
                g_config.enable_gamepad[0], g_config.enable_gamepad[1], g_config.enable_gamepad[2],
                g_config.enable_gamepad[3], g_config.enable_gamepad[4]);
    for (int i = 0; i < n; ++i) {
        const char* name = SDL_JoystickNameForIndex(i);
        std::printf("[Gamepad]   #%d name=%s is_game_controller=%d\n", i, name ? name : "(null)",
                    SDL_IsGameController(i) ? 1 : 0);
        pad_open_gamepad(i);
    }
    if (n == 0)
        std::printf("[Gamepad] No joysticks detected.\n");
}

struct GestureName {
    const char* name;
    uint16_t console_bit;
    int32_t pad_bit;
};

const GestureName kGestureNames[] = {
    {"l3", 0, 1 << 7},        {"r3", 0, 1 << 8},        {"b", 0x1, 0},      {"y", 0x2, 0},
    {"select", 0x4, 0},       {"back", 0x4, 0},         {"start", 0x8, 0},  {"up", 0x10, 0},
    {"down", 0x20, 0},        {"left", 0x40, 0},        {"right", 0x80, 0}, {"a", 0x100, 0},
    {"x", 0x200, 0},          {"l", 0x400, 0},          {"r", 0x800, 0},
};

}  // namespace

void input_set_actions(const HotkeyActions* actions) {
    if (actions)
        g_actions = *actions;
    else
        std::memset(&g_actions, 0, sizeof g_actions);
}

void input_set_netplay(bool active) { g_netplay = active; }
void input_set_in_game_launcher(bool available) { g_in_game_launcher = available; }
void input_set_modal(bool modal) { g_modal = modal; }
bool input_modal() { return g_modal; }
void input_set_player_count(int n) { g_player_count = n < 2 ? 2 : n > 8 ? 8 : n; }

uint32_t input_keyboard_word12() { return g_keyboard12; }
void input_set_keyboard_word12(uint32_t word) { g_keyboard12 = word; }
uint16_t input_keyboard_word(int player) { return player >= 0 && player < kMaxPlayers ? g_keyboard[player] : 0; }
uint32_t input_pad_word12() { return g_pad12; }
uint16_t input_pad_word(int player) { return player >= 0 && player < kMaxPlayers ? g_pad[player] : 0; }
uint8_t input_stick_direction(int slot) {
    init_slots();
    return slot >= 0 && slot < kMaxPlayers ? g_slots[slot].stick : 0;
}
void input_clear_stick_direction(int slot) {
    init_slots();
    if (slot >= 0 && slot < kMaxPlayers) g_slots[slot].stick = 0;
}
uint32_t input_pad_held(int slot) {
    init_slots();
    return slot >= 0 && slot < kMaxPlayers ? g_slots[slot].held : 0;
}

bool input_take_save_state_menu_request() {
    bool r = g_request_menu;
    g_request_menu = false;
    return r;
}
bool input_take_rewind_request() {
    bool r = g_request_rewind;
    g_request_rewind = false;
    return r;
}
bool input_take_launcher_request() {
    bool r = g_request_launcher;
    g_request_launcher = false;
    return r;
}
bool input_turbo() { return g_turbo; }
void input_set_turbo(bool on) {
    g_turbo = on;
    osd_set_turbo(on);
}
bool input_paused() { return g_paused; }
void input_set_paused(bool paused) { g_paused = paused; }

void volume_step(int direction) {
    int v = g_config.volume + 5 * direction;
    g_config.volume = v < 0 ? 0 : v > 100 ? 100 : v;
    g_config.dirty = 1;
    if (g_actions.set_mixer_volume) g_actions.set_mixer_volume((g_config.volume * 128 + 50) / 100);
    osd_show_volume(g_config.volume);
}

void hotkey_dispatch(uint16_t command, bool pressed) {
    if (command == 0) return;
    if (apply_control(command, pressed, &g_keyboard12, g_keyboard)) return;
    if (g_netplay && !allowed_in_netplay(command)) return;
    if (command == kCmdTurbo) {
        g_turbo = pressed;
        osd_set_turbo(pressed);
        return;
    }
    if (!pressed) return;
    if (command >= kCmdLoadFirst && command < kCmdSaveFirst) {
        if (g_actions.load_slot) g_actions.load_slot(command - kCmdLoadFirst);
        if (g_actions.after_state_change) g_actions.after_state_change();
        return;
    }
    if (command >= kCmdSaveFirst && command <= kCmdSaveLast) {
        if (g_actions.save_slot) g_actions.save_slot(command - kCmdSaveFirst);
        return;
    }
    switch (command) {
        case kCmdFullscreen:
            g_config.fullscreen = g_config.fullscreen ? 0 : 1;
            g_config.dirty = 1;
            if (g_actions.toggle_fullscreen) g_actions.toggle_fullscreen(g_config.fullscreen != 0);
            break;
        case kCmdReset:
            if (g_actions.console_reset) g_actions.console_reset();
            break;
        case kCmdPause: g_paused = !g_paused; break;
        case kCmdPauseDimmed:
            g_paused = !g_paused;
            if (g_paused && g_actions.dim_window) g_actions.dim_window();
            break;
        case kCmdWindowBigger:
        case kCmdWindowSmaller:
            if (g_actions.window_size_step) g_actions.window_size_step(command == kCmdWindowBigger ? 1 : -1);
            break;
        case kCmdDisplayPerf: osd_toggle_fps(); break;
        case kCmdToggleRenderer:
            g_config.new_renderer = g_config.new_renderer ? 0 : 1;
            if (g_actions.toggle_renderer) g_actions.toggle_renderer(g_config.new_renderer != 0);
            std::printf("New renderer = %x\n", g_config.new_renderer);
            break;
        case kCmdToggleWidescreen:
            std::printf("Widescreen is a per-title presentation setting; see the launcher's Mods page.\n");
            break;
        case kCmdVolumeUp: volume_step(1); break;
        case kCmdVolumeDown: volume_step(-1); break;
        case kCmdSaveStateMenu: g_request_menu = true; break;
        case kCmdRewind: g_request_rewind = true; break;
        case kCmdScreenshot:
            if (g_actions.screenshot) g_actions.screenshot();
            break;
        case kCmdOpenLauncher:
            if (g_in_game_launcher) g_request_launcher = true;
            break;
        case kCmdToggleVSync:
            g_config.vsync = g_config.vsync == 0 ? 1 : 0;
            g_config.dirty = 1;
            if (g_actions.vsync_changed) g_actions.vsync_changed();
            break;
        case kCmdToggleFrameBlend:
            g_config.frame_blend = g_config.frame_blend ? 0 : 1;
            g_config.dirty = 1;
            if (g_actions.frame_blend_changed) g_actions.frame_blend_changed();
            break;
        case kCmdToggleRunAhead:
            g_config.run_ahead = g_config.run_ahead + 1 < 0 ? 0 : g_config.run_ahead + 1;
            g_config.dirty = 1;
            if (g_actions.set_run_ahead) g_actions.set_run_ahead(g_config.run_ahead);
            break;
        default: break;
    }
}

uint8_t pad_stick_direction(int x, int y, int deadzone) {
    int64_t xx = (int64_t)x * x, yy = (int64_t)y * y, dz = (int64_t)deadzone * deadzone;
    if (xx + yy < dz) return 0;
    float fx = (float)x, fy = (float)y;
    float t = std::fabs(fx * 0.596227f * fy);
    float r = (fy * fy + t) / (fx * fx + fy * fy + 2 * t + 0.000001f);
    float q = (x >= 0 && y >= 0) ? 0.0f : (x < 0 ? 2.0f : 4.0f);
    if ((x < 0) != (y < 0)) r = -r;
    int a = (int)((q + r) * 64.0f + 0.5f);
    int sector = (((a + 80) % 256) + 256) % 256 / 32;
    return kSectorDirection[sector];
}

PadSlot* pad_slot_by_instance(int32_t instance) {
    init_slots();
    if (instance < 0) return nullptr;
    for (auto& s : g_slots)
        if (s.instance == instance) return &s;
    return nullptr;
}

const PadSlot* pad_slot(int index) {
    init_slots();
    return index >= 0 && index < kMaxPlayers ? &g_slots[index] : nullptr;
}

void pad_set_preferred(int player, int32_t instance_plus_one) {
    if (player >= 0 && player < kMaxPlayers) g_preferred[player] = (uint32_t)instance_plus_one;
}

bool pad_handle_event(const SDL_Event* e) {
    init_slots();
    switch (e->type) {
        case SDL_CONTROLLERDEVICEADDED: pad_open_gamepad(e->cdevice.which); return true;
        case SDL_JOYDEVICEADDED: pad_open_raw_joystick(e->jdevice.which); return true;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (PadSlot* s = pad_slot_by_instance(e->cdevice.which)) {
                if (!s->raw) {
                    release_all(*s);
                    if (SDL_GameController* gc = SDL_GameControllerFromInstanceID(s->instance))
                        SDL_GameControllerClose(gc);
                    clear_slot((int)(s - g_slots));
                }
            }
            return true;
        case SDL_JOYDEVICEREMOVED:
            if (PadSlot* s = pad_slot_by_instance(e->jdevice.which)) {
                if (s->raw) {
                    release_all(*s);
                    SDL_JoystickClose(static_cast<SDL_Joystick*>(s->raw_joystick));
                    clear_slot((int)(s - g_slots));
                }
            }
            return true;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (PadSlot* s = pad_slot_by_instance(e->cbutton.which))
                if (!s->raw && e->cbutton.button <= 14) pad_button(*s, e->cbutton.button, e->type == SDL_CONTROLLERBUTTONDOWN);
            return true;
        case SDL_JOYBUTTONDOWN:
        case SDL_JOYBUTTONUP:
            if (PadSlot* s = pad_slot_by_instance(e->jbutton.which))
                if (s->raw && e->jbutton.button <= 14) pad_button(*s, e->jbutton.button, e->type == SDL_JOYBUTTONDOWN);
            return true;
        case SDL_CONTROLLERAXISMOTION:
            if (PadSlot* s = pad_slot_by_instance(e->caxis.which))
                if (!s->raw) pad_axis(*s, e->caxis.axis, e->caxis.value);
            return true;
        case SDL_JOYAXISMOTION:
            if (PadSlot* s = pad_slot_by_instance(e->jaxis.which))
                if (s->raw) pad_axis(*s, e->jaxis.axis, e->jaxis.value);
            return true;
        case SDL_JOYHATMOTION:
        case SDL_JOYBALLMOTION:
        case SDL_CONTROLLERDEVICEREMAPPED: return true;
        default: return false;
    }
}

void input_set_selftest_pad(int32_t instance) { g_selftest_pad = instance; }

void input_request_launcher() {
    if (g_in_game_launcher) g_request_launcher = true;
}

void pads_open_all() {
    init_slots();
    list_joysticks();
}

void pads_rescan() {
    init_slots();
    for (int i = 0; i < kMaxPlayers; ++i) {
        if (g_slots[i].raw && g_slots[i].raw_joystick) SDL_JoystickClose(static_cast<SDL_Joystick*>(g_slots[i].raw_joystick));
        clear_slot(i);
    }
    g_pad12 = 0;
    std::memset(g_pad, 0, sizeof g_pad);
    list_joysticks();
}

int gesture_parse(const char* text, uint16_t* console_mask, int32_t* pad_mask, const char* label,
                  const char* key_name) {
    *console_mask = 0;
    *pad_mask = 0;
    int count = 0;
    const char* s = text;
    for (;;) {
        while (*s == ' ' || *s == '\t' || *s == '+') ++s;
        if (*s == '\0') break;
        char name[24];
        int n = 0;
        while (*s && *s != ' ' && *s != '\t' && *s != '+' && n < 23) name[n++] = *s++;
        name[n] = '\0';
        while (*s && *s != '+') ++s;  // anything after a name up to the next '+'
        const GestureName* match = nullptr;
        for (const auto& g : kGestureNames)
            if (std::strcmp(g.name, name) == 0) match = &g;
        if (match == nullptr) {
            std::fprintf(stderr, "[%s] unknown button \"%s\" in [Controller] %s\n", label, name, key_name);
            return -1;
        }
        *console_mask = (uint16_t)(*console_mask | match->console_bit);
        *pad_mask |= match->pad_bit;
        ++count;
    }
    return count;
}

void gesture_configure(Gesture* g, const char* configured, const char* fallback, const char* label,
                       const char* key_name) {
    std::memset(g, 0, sizeof *g);
    const char* source = configured && *configured ? configured : fallback;
    char text[64];
    int n = 0;
    for (; source[n] && n < 63; ++n) text[n] = (char)std::tolower((unsigned char)source[n]);
    text[n] = '\0';
    if (std::strcmp(text, "none") == 0) {
        std::fprintf(stderr, "[%s] pad gesture disabled ([Controller] %s = none)\n", label, key_name);
        return;
    }
    uint16_t console_mask;
    int32_t pad_mask;
    int found = gesture_parse(text, &console_mask, &pad_mask, label, key_name);
    if (found < 2) {
        std::fprintf(stderr, "[%s] \"%s\" is not a usable gesture; using %s\n", label, text, fallback);
        char def[64];
        int m = 0;
        for (; fallback[m] && m < 63; ++m) def[m] = (char)std::tolower((unsigned char)fallback[m]);
        def[m] = '\0';
        gesture_parse(def, &console_mask, &pad_mask, label, key_name);
    }
    g->console_mask = console_mask;
    g->pad_mask = pad_mask;
    g->enabled = 1;
}

bool gesture_poll(Gesture* g, uint16_t console_held, uint32_t pad_held) {
    if (!g->enabled) return false;
    bool all = (console_held & g->console_mask) == g->console_mask &&
               (pad_held & (uint32_t)g->pad_mask) == (uint32_t)g->pad_mask;
    bool fire = all && !g->latched;
    g->latched = all ? 1 : 0;
    return fire;
}

void modal_event_pump(bool* running, void (*key_handler)(int32_t, bool), int handler_kind) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (pad_handle_event(&e)) continue;
        if (e.type == SDL_QUIT) {
            if (running) *running = false;
        } else if (e.type == SDL_KEYDOWN) {
            if (handler_kind == kModalSaveStateBrowser) {
                uint16_t c = key_table_lookup((uint32_t)e.key.keysym.sym, e.key.keysym.mod);
                if (c >= 1 && c <= 12) hotkey_dispatch(c, true);
            }
            if (key_handler) key_handler(e.key.keysym.sym, e.key.repeat != 0);
        } else if (e.type == SDL_KEYUP) {
            uint16_t c = key_table_lookup((uint32_t)e.key.keysym.sym, e.key.keysym.mod);
            if (c) hotkey_dispatch(c, false);
        }
    }
}
