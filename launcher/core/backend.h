// The launcher's frame loop: Dear ImGui on SDL 2 and OpenGL 3.3 over the
// platform window, the event routing with the binding-capture filter, the
// mod-operation worker's life and the rules for closing while work runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/core/texture.h"

union SDL_Event;
struct LauncherPlatform;
struct LauncherState;
struct LauncherTheme;
struct PadInfo;

// Runs frames until the pages or a window close decide the action
// (1 play or resume, 2 closed or quit, 3 relaunch after a rebuild).
int backend_run(LauncherPlatform* platform, LauncherState* state, const LauncherTheme* theme);

// True when a binding capture took the event (it must not reach ImGui).
bool backend_capture_event(LauncherState* state, const SDL_Event* event);

// The display text of a binding code (0 unbound, 1..99 button + 1,
// 100..999 axis direction, 1000 + mask a chord), cut to size - 1.
void lkt_binding_text(int32_t code, char* buffer, size_t size);
// SDL's name of a gamepad button with the launcher's renamings.
const char* lkt_button_name(int button);

// The pad list of the running frame loop (count may be null).
const PadInfo* backend_pads(int* count);
// Test hook: replaces the pad list the capture filter resolves pads from.
void backend_set_pads(const PadInfo* pads, int count);
// A joystick or gamepad button was pressed since the loop started.
bool backend_pad_used();

// The pictures loaded for one opening (empty records when a file is
// missing, and outside backend_run).
struct LauncherTextures {
    LauncherTexture boxart;
    LauncherTexture pad;
    LauncherTexture pad_analog;
    LauncherTexture pad_digital;
    LauncherTexture brand;
    LauncherTexture wordmark;
    LauncherTexture carts[5];  // empty, red, blue, yellow, green
    LauncherTexture tpak_empty;
    LauncherTexture verdict[4];  // ok, warn, bad, none
    LauncherTexture memcard;
    LauncherTexture flags;
};
// The pictures the pages draw (the box art on the game card, the pad
// pictures on the player cards).
const LauncherTextures* backend_textures();
// Test hook: the pages see these pictures instead of the loaded ones (null:
// the loaded ones again). The caller keeps them alive and frees them.
void backend_set_textures(const LauncherTextures* textures);
// Whether a TGA header (its first 18 bytes) says 32 bits per pixel.
bool backend_tga_has_alpha(const char* path);

// Close rule of the frame loop: whether it may end now.
bool backend_may_leave(const LauncherState* state, bool close_requested, bool worker_busy);

// Input shim for Dear ImGui 1.86, whose SDL back end reads the mouse from
// SDL's global state and so misses injected events: the shim follows the
// events themselves, and an up that arrives in the same pass as its down
// (a click or key tap pushed in one go) is held back one pass so ImGui sees
// the press. Exposed for the tests.
struct LauncherInputShim {
    float mouse_x, mouse_y;
    bool has_position;
    bool mouse_down[5];
    uint8_t mouse_down_this_pass;       // bit per button
    uint8_t keys_down_this_pass[64];    // bit per scancode 0..511
};
void input_shim_begin_pass(LauncherInputShim* shim);
// False when the event must wait for the next pass (it is not applied).
bool input_shim_accept(LauncherInputShim* shim, const SDL_Event* event);
// Divides the event's mouse coordinates by the UI scale (not 1).
void input_shim_scale_event(SDL_Event* event, float ui_scale);
