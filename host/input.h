// Keyboard and gamepad input: the hotkey dispatcher, the eight gamepad
// slots with hot-plugging and player assignment, stick and trigger
// handling, pad gestures, and the event pump of modal screens.
#pragma once

#include <cstdint>

union SDL_Event;

// What hotkeys do to the rest of the program. The desktop main fills the
// table; an empty slot makes its hotkey do nothing.
struct HotkeyActions {
    void (*load_slot)(int slot);
    void (*save_slot)(int slot);
    void (*after_state_change)();
    void (*toggle_fullscreen)(bool on);  // the new state
    void (*console_reset)();
    void (*dim_window)();  // PauseDimmed while the SDL renderer presents
    void (*window_size_step)(int direction);
    void (*toggle_renderer)(bool new_renderer);
    void (*screenshot)();
    void (*vsync_changed)();
    void (*frame_blend_changed)();
    void (*set_run_ahead)(int frames);
    void (*set_mixer_volume)(int volume_0_to_128);
};

void input_set_actions(const HotkeyActions* actions);
void input_set_netplay(bool active);
void input_set_in_game_launcher(bool available);
void input_set_modal(bool modal);
bool input_modal();
void input_set_player_count(int n);

void hotkey_dispatch(uint16_t command, bool pressed);
void volume_step(int direction);

// Input words: players 1 and 2 share one word (player 2 in bits 12-23);
// players 3..8 have one 12-bit word each.
uint32_t input_keyboard_word12();
void input_set_keyboard_word12(uint32_t word);
uint16_t input_keyboard_word(int player);  // 2..7
uint32_t input_pad_word12();
uint16_t input_pad_word(int player);  // 2..7
uint8_t input_stick_direction(int slot);
void input_clear_stick_direction(int slot);
uint32_t input_pad_held(int slot);

// Requests and flags read by the frame loop.
bool input_take_save_state_menu_request();
bool input_take_rewind_request();
bool input_take_launcher_request();
// Asks for the in-game launcher as its hotkey does (only where the game
// offers it).
void input_request_launcher();
bool input_turbo();
void input_set_turbo(bool on);  // the input script's turbo on/off
bool input_paused();
void input_set_paused(bool paused);

struct PadSlot {
    uint32_t held;
    int32_t instance;  // -1 when free
    void* raw_joystick;
    uint8_t raw;
    uint8_t player;
    uint8_t stick;
    uint16_t command[17];
    int16_t stick_x, stick_y;
};

bool pad_handle_event(const SDL_Event* event);
PadSlot* pad_slot_by_instance(int32_t instance);
const PadSlot* pad_slot(int index);
void pads_open_all();
// While the self-test's virtual pad (this instance id; -1 for none) is
// attached, it is player 1's pad and every other pad is closed again.
void input_set_selftest_pad(int32_t instance);
void pads_rescan();
void pad_set_preferred(int player, int32_t instance_plus_one);
// Direction bits (Up 0x10, Down 0x20, Left 0x40, Right 0x80) of a left
// stick position under the given deadzone.
uint8_t pad_stick_direction(int x, int y, int deadzone);

struct Gesture {
    uint16_t console_mask;
    int32_t pad_mask;
    uint8_t enabled;
    uint8_t latched;
};

extern Gesture g_rewind_gesture;
extern Gesture g_launcher_gesture;

void gesture_configure(Gesture* gesture, const char* configured, const char* fallback, const char* label,
                       const char* key_name);
int gesture_parse(const char* text, uint16_t* console_mask, int32_t* pad_mask, const char* label,
                  const char* key_name);
// True on the rising edge of the gesture's buttons all being held.
bool gesture_poll(Gesture* gesture, uint16_t console_held, uint32_t pad_held);

enum ModalKeyHandlerKind { kModalPlain = 0, kModalSaveStateBrowser = 1 };
void modal_event_pump(bool* running, void (*key_handler)(int32_t keycode, bool repeat), int handler_kind);
