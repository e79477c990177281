#include "host/frame_loop.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>

#include "host/config.h"
#include "host/crash.h"
#include "host/digest.h"
#include "host/frame_hooks.h"
#include "host/guest_lock.h"
#include "host/host.h"
#include "host/ingame_launcher.h"
#include "host/input.h"
#include "host/input_script.h"
#include "host/keybinds.h"
#include "host/log.h"
#include "host/osd.h"
#include "host/pacer.h"
#include "host/profile.h"
#include "host/presenter.h"
#include "host/slot_menu.h"
#include "host/video.h"
#include "runtime/apu_timing.h"
#include "runtime/cpu_state.h"
#include "runtime/entry.h"
#include "runtime/game_descriptor.h"
#include "runtime/rewind.h"
#include "runtime/runahead.h"
#include "runtime/sram.h"

namespace {

bool g_pacer_reset_requested = false;

double display_refresh(double frame_rate) {
    double hz = 60.0;
    SDL_DisplayMode mode;
    int display = g_host.window ? SDL_GetWindowDisplayIndex(g_host.window) : -1;
    if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) hz = mode.refresh_rate;
    const GameDescriptor* d = g_host.descriptor;
    if (d && d->refresh_rate) {
        double r = d->refresh_rate(hz);
        if (r < 0) r = 0;
        return r > 0 ? r : frame_rate;
    }
    return frame_rate;
}

bool display_pacing_on(bool pacing) {
    const GameDescriptor* d = g_host.descriptor;
    return pacing && d && d->refresh_rate && d->refresh_rate(0) > 0;
}

void handle_event(const SDL_Event& e, bool* running, const char** reason) {
    if (pad_handle_event(&e)) return;
    switch (e.type) {
        case SDL_QUIT:
            *reason = "SDL_QUIT event";
            *running = false;
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            uint16_t c = key_table_lookup((uint32_t)e.key.keysym.sym, e.key.keysym.mod);
            if (c) hotkey_dispatch(c, e.type == SDL_KEYDOWN);
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT && e.button.clicks == 2 && (SDL_GetModState() & KMOD_SHIFT) &&
                g_host.window && !(SDL_GetWindowFlags(g_host.window) & SDL_WINDOW_FULLSCREEN)) {
                bool borderless = (SDL_GetWindowFlags(g_host.window) & SDL_WINDOW_BORDERLESS) != 0;
                SDL_SetWindowBordered(g_host.window, borderless ? SDL_TRUE : SDL_FALSE);
            }
            break;
        case SDL_MOUSEWHEEL:
            if ((SDL_GetModState() & KMOD_CTRL) && e.wheel.y != 0) host_window_size_step(e.wheel.y > 0 ? 1 : -1);
            break;
        default: break;
    }
}

// The player's keyboard word from keybinds.ini when the player's source
// reads the keyboard.
uint16_t keyboard_word(const uint8_t* keys, int player) {
    int source = g_config.source[player - 1];
    bool reads = player == 1 ? (source == 1 || source == 2) : source == 1;
    return reads ? keybinds_pad_word(keys, player) : 0;
}

// Run-ahead's capture callback; the context is the loop's frame count.
uint32_t g_loop_frames = 0;
void runahead_capture(void* context, int flag) {
    host_run_frame_capture(*static_cast<const uint32_t*>(context), flag);
}

enum OverlayKind { kOverlayBrowser = 0, kOverlayFilmstrip = 1 };
bool g_overlay_dumped[2] = {false, false};

// The first overlay frame of each kind goes to the file its switch names
// (SKARROW_OVERLAY_DUMP for the browser, SKARROW_REWIND_DUMP for the
// filmstrip), once per run.
void overlay_dump(int kind, const uint32_t* surface, int pitch, int width, int height) {
    if (g_overlay_dumped[kind]) return;
    const char* path = host_env(kind == kOverlayBrowser ? "OVERLAY_DUMP" : "REWIND_DUMP");
    if (path == nullptr || *path == '\0') return;
    g_overlay_dumped[kind] = true;
    if (host_write_ppm(path, surface, pitch, width, height, 0, false))
        std::printf("[overlay_dump] wrote %s (%dx%d, %s)\n", path, width, height,
                    kind == kOverlayBrowser ? "save-state browser" : "rewind filmstrip");
}

// The last game picture at twice its size with the overlay's canvas on
// top: the browser's over the whole surface, the filmstrip's as a strip
// along the bottom.
void overlay_present(int kind, const uint32_t* canvas, int canvas_width, int canvas_height) {
    HostContext& hc = g_host;
    if (hc.presenter == nullptr) return;
    int last_w = 0, last_h = 0;
    const uint32_t* last = host_last_frame(&last_w, &last_h);
    int width = (last ? last_w : hc.game_width) * 2, height = (last ? last_h : hc.game_height) * 2;
    uint32_t* surface = nullptr;
    int pitch = 0;
    hc.presenter->acquire(width, height, &surface, &pitch);
    if (surface != nullptr) {
        if (last != nullptr)
            osd_scale_copy(surface, pitch, width, height, last, last_w * 4, last_w, last_h);
        else
            for (int y = 0; y < height; ++y)
                std::memset(reinterpret_cast<uint8_t*>(surface) + (size_t)y * pitch, 0, (size_t)width * 4);
        if (canvas != nullptr && kind == kOverlayBrowser) {
            osd_blit_scaled(surface, pitch, width, height, canvas, canvas_width, canvas_height, 0, 0, width, height);
        } else if (canvas != nullptr) {
            int strip = canvas_height >= 1 && canvas_height <= hc.game_height ? canvas_height : height / 3;
            osd_blit_scaled(surface, pitch, width, height, canvas, canvas_width, canvas_height, 0, height - strip,
                            width, strip);
        }
        host_compose_osd(surface, pitch, width, height, width < 512 ? 2 : 1);
        if (canvas != nullptr) overlay_dump(kind, surface, pitch, width, height);
    }
    hc.presenter->present();
}

uint32_t modal_buttons() { return (input_keyboard_word12() | input_pad_word12() | input_stick_direction(0)) & 0xFFF; }

void slot_menu_key_handler(int32_t keycode, bool repeat) { slot_menu_key(keycode, repeat ? 1 : 0); }

void rewind_key_handler(int32_t keycode, bool repeat) {
    if (repeat) return;
    if (keycode == SDLK_RETURN || keycode == SDLK_SPACE) rewind_commit();
    else if (keycode == SDLK_ESCAPE) rewind_cancel();
    else if (keycode == SDLK_RIGHT) rewind_step(1);
    else if (keycode == SDLK_LEFT) rewind_step(-1);
}

void pause_audio(bool pause) {
    if (g_host.audio_device) SDL_PauseAudioDevice(g_host.audio_device, pause ? 1 : 0);
}

// The save-state browser's modal loop: the guest is frozen until it closes.
void run_slot_menu(bool* running, uint32_t* suppressed) {
    host_log("save-state browser OPEN - guest frozen until it closes (pad B, or Escape/Backspace on the keyboard)");
    pause_audio(true);
    // Pad-bound hotkeys (Load, Save, Reset...) wait until the browser closes.
    input_set_modal(true);
    uint32_t pumps = 0;
    while (slot_menu_is_open() && *running) {
        modal_event_pump(running, slot_menu_key_handler, kModalSaveStateBrowser);
        if (!*running) {
            slot_menu_close();
            break;
        }
        host_selftest_pad_pump(pumps);
        slot_menu_pad_input(modal_buttons(), SDL_GetTicks());
        const uint32_t* canvas = nullptr;
        int w = 0, h = 0;
        if (!slot_menu_get_canvas(&canvas, &w, &h)) canvas = nullptr;
        overlay_present(kOverlayBrowser, canvas, w, h);
        SDL_Delay(8);
        ++pumps;
    }
    host_audio_flush();
    pause_audio(input_paused());
    *suppressed |= modal_buttons();
    input_set_modal(false);
    host_log("save-state browser CLOSED after %u pumps - guest resuming", pumps);
    host_frame_blend_apply();
    host_request_pacer_reset();
}

// The rewind filmstrip: scrub through the history and commit one moment.
void run_rewind_filmstrip(bool* running, uint32_t* suppressed) {
    host_log("rewind filmstrip OPEN - guest frozen until it closes (pad B, or Escape; Left/Right scrub, A or Enter commits)");
    pause_audio(true);
    input_set_modal(true);
    uint32_t pumps = 0, previous = modal_buttons();
    double hold_start = 0, last_step = 0;
    int hold_direction = 0;
    while (rewind_is_browsing() && *running) {
        modal_event_pump(running, rewind_key_handler, kModalPlain);
        if (!*running) {
            rewind_cancel();
            break;
        }
        host_selftest_pad_pump(pumps);
        uint32_t held = modal_buttons();
        uint32_t pressed = held & ~previous;
        previous = held;
        if (pressed & 0x040) rewind_step(-1);
        if (pressed & 0x080) rewind_step(1);
        if (pressed & 0x100) rewind_commit();
        else if (pressed & 0x001) rewind_cancel();
        int direction = (held & 0xC0) == 0x40 ? -1 : ((held & 0xC0) == 0x80 ? 1 : 0);
        double now = host_now_seconds();
        if (direction == 0) {
            hold_direction = 0;
        } else if (direction != hold_direction) {
            hold_direction = direction;
            hold_start = last_step = now;
        } else if (now - hold_start >= 0.35 && now - last_step >= 0.09) {
            rewind_step(direction);
            last_step = now;
        }
        const uint32_t* canvas = nullptr;
        int w = 0, h = 0;
        if (!rewind_render_overlay(&canvas, &w, &h)) canvas = nullptr;
        overlay_present(kOverlayFilmstrip, canvas, w, h);
        SDL_Delay(8);
        ++pumps;
    }
    host_audio_flush();
    pause_audio(input_paused());
    *suppressed |= modal_buttons();
    input_set_modal(false);
    host_log("rewind filmstrip CLOSED after %u pumps - guest resuming", pumps);
    const GameDescriptor* d = g_host.descriptor;
    if (d && d->after_state_change) d->after_state_change();
    host_frame_blend_apply();
    host_request_pacer_reset();
}

void state_trace_line(FILE* f, uint32_t frame) {
    const uint8_t* wram = recomp_wram();
    CpuState* cpu = recomp_cpu();
    if (f == nullptr || wram == nullptr || cpu == nullptr) return;
    recomp_cpu_pack_p(cpu);
    std::fprintf(f, "%u,%08x,%04x,%04x,%04x,%04x,%04x,%02x,%02x,%02x\n", frame, hash_crc32(wram, 131072), cpu->A,
                 cpu->X, cpu->Y, cpu->S, cpu->D, cpu->DB, cpu->PB, cpu->P);
}

}  // namespace

void host_request_pacer_reset() { g_pacer_reset_requested = true; }

void host_overlay_present() {
    const uint32_t* canvas = nullptr;
    int w = 0, h = 0;
    if (slot_menu_is_open() && slot_menu_get_canvas(&canvas, &w, &h))
        overlay_present(kOverlayBrowser, canvas, w, h);
    else if (rewind_is_browsing() && rewind_render_overlay(&canvas, &w, &h))
        overlay_present(kOverlayFilmstrip, canvas, w, h);
    else
        overlay_present(kOverlayBrowser, nullptr, 0, 0);
}

FrameLoopResult host_frame_loop(const FrameLoopSettings* s) {
    FrameLoopResult result = {"loop ended", 0, 0};
    const GameDescriptor* d = g_host.descriptor;
    bool running = true;
    bool last_paused = true;  // the first pass resumes the audio device
    double t = s->display_rate;
    double next_refresh = 0;
    FramePacer pacer;
    pacer_reset(&pacer, host_now_seconds(), s->frame_rate, t);
    uint64_t generation = recomp_get_state_generation();
    FILE* trace = s->state_trace ? std::fopen(s->state_trace, "w") : nullptr;
    double start = host_now_seconds();
    uint32_t last_keyboard12 = 0;  // the keybinds.ini words of the previous frame
    uint32_t suppressed = 0;       // held when an overlay closed; kept from the game until released
    g_loop_frames = 0;
    runahead_set_frame_capture(runahead_capture, &g_loop_frames);

    while (running) {
        uint64_t gen = recomp_get_state_generation();
        if (gen != generation) {
            // A reset or a state load starts a new history.
            host_audio_flush();
            rewind_shutdown();
            rewind_init();
            generation = gen;
        }
        crash_poll_test_drill();
        profile_frame_begin(result.frames, host_now_seconds());
        double pump_start = host_now_seconds();
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle_event(e, &running, &result.reason);
        if (!running) break;
        host_selftest_frame_events(result.frames);
        profile_add(kStageEventPump, host_now_seconds() - pump_start, result.frames);

        bool paused = input_paused();
        if (paused != last_paused) {
            if (g_host.audio_device) SDL_PauseAudioDevice(g_host.audio_device, paused ? 1 : 0);
            last_paused = paused;
        }
        if (paused) {
            pacer_reset(&pacer, host_now_seconds(), s->frame_rate, t);
            SDL_Delay(16);
            continue;
        }

        // A keyboard direction wins over a resting stick of the same player.
        if (last_keyboard12 & 0xF0) input_clear_stick_direction(0);
        if (last_keyboard12 & 0xF0000) input_clear_stick_direction(1);

        double a = host_now_seconds();
        double b = host_now_seconds();
        if (b - a > 0.05) g_pacer_reset_requested = true;
        bool turbo = input_turbo();
        bool pacing = !turbo && !g_config.disable_frame_delay;
        bool display_pacing = display_pacing_on(pacing);
        if (b >= next_refresh) {
            next_refresh = b + 0.25;
            double r = display_refresh(s->frame_rate);
            if (r != t) t = r;
        }
        if (g_pacer_reset_requested) {
            g_pacer_reset_requested = false;
            pacer_reset(&pacer, b, s->frame_rate, t);
        }

        if (!pacing || pacer_guest_due(&pacer, b)) {
            // The frame path.
            const uint8_t* keys = SDL_GetKeyboardState(nullptr);
            uint32_t word12 = (uint32_t)keyboard_word(keys, 1) | ((uint32_t)keyboard_word(keys, 2) << 12);
            last_keyboard12 = word12;
            host_selftest_frame_hooks(result.frames);
            uint32_t held = slot_menu_filter_buttons(word12 | input_pad_word12() | input_stick_direction(0));
            suppressed &= held;
            held &= ~suppressed;
            const PadSlot* slot1 = pad_slot(0);
            const PadSlot* slot2 = pad_slot(1);

            // The in-game launcher: by request (OpenLauncher) or the
            // launcher gesture, only when the game offers it.
            bool launcher_wanted = input_take_launcher_request();
            if (d && d->in_game_launcher &&
                gesture_poll(&g_launcher_gesture, (uint16_t)(held & 0xFFF), slot1 ? slot1->held : 0))
                launcher_wanted = true;
            if (launcher_wanted && d && d->in_game_launcher && !slot_menu_is_open() && !rewind_is_browsing()) {
                host_ingame_launcher(&running, &result.reason);
                suppressed |= modal_buttons();
                if (!running) break;
                continue;
            }
            bool rewind_wanted = input_take_rewind_request();
            if (gesture_poll(&g_rewind_gesture, (uint16_t)(held & 0xFFF), slot1 ? slot1->held : 0)) rewind_wanted = true;
            if (rewind_wanted && !slot_menu_is_open() && rewind_begin_browse()) {
                run_rewind_filmstrip(&running, &suppressed);
                // The commit is this loop's own doing: the history stays.
                generation = recomp_get_state_generation();
                continue;
            }
            bool menu = slot_menu_try_open(held & 0xFFF);
            if (input_take_save_state_menu_request() && !slot_menu_is_open()) {
                slot_menu_try_open(0);
                menu = slot_menu_try_open(0x804);
            }
            if (menu || slot_menu_is_open()) {
                run_slot_menu(&running, &suppressed);
                continue;
            }

            uint32_t script_word = script_step();
            if (script_finished()) {
                result.reason = script_timed_out() ? "script until timed out" : "script quit";
                break;
            }
            if (d && d->before_frame) d->before_frame(host_now_seconds());
            for (int p = 2; p < kMaxPlayers && p < g_config.player_count; ++p) {
                uint16_t w = (uint16_t)(input_keyboard_word(p) | input_pad_word(p) | keyboard_word(keys, p + 1));
                recomp_set_pad_input(p, w);
            }
            host_set_backpressure(pacing && g_host.audio_open);
            uint32_t input = held | ((uint32_t)input_stick_direction(1) << 12);
            input |= script_word;
            input |= (uint32_t)(script_presence() & 3) << 30;
            if ((slot1 && slot1->instance >= 0) || g_config.source[0] != 0) input |= 1u << 30;
            if ((slot2 && slot2->instance >= 0) || g_config.source[1] != 0) input |= 1u << 31;
            // Without display pacing every frame drawn here is presented
            // in this pass.
            host_present_next_draw(!display_pacing);
            double guest_start = host_now_seconds();
            bool ran_ahead = !turbo && runahead_run_frame(input) != 0;
            if (!ran_ahead) recomp_run_frame(input);
            host_apply_forced_ram();
            osd_fps_tick();
            ++result.frames;
            profile_add(kStageGuest, host_now_seconds() - guest_start, result.frames);
            g_loop_frames = result.frames;
            if (!g_host.netplay) state_sram_poll(SDL_GetTicks64());
            double hook_start = host_now_seconds();
            if (d && d->frame_stats) {
                GameFrameStats st = {result.frames, host_now_seconds() - start, host_now_seconds() - b,
                                     g_host.audio_open ? recomp_apu_host_rate() : 0.0};
                d->frame_stats(&st, host_now_seconds() - start);
            }
            profile_add(kStageGameHook, host_now_seconds() - hook_start, result.frames);
            if (result.frames == 1) host_log("first frame simulated");
            if (result.frames % 3600 == 0) host_log("heartbeat: frame=%u", result.frames);
            bool suppressed_video = turbo && (result.frames % 16) != 0;
            osd_set_turbo(turbo);
            double raster_start = host_now_seconds();
            if (!suppressed_video && !ran_ahead) host_frame_hooks(result.frames);
            {
                int w = d && d->widescreen ? g_host.game_width : 256;
                slot_thumb_capture_frame(g_host.scratch, w, g_host.game_height);
                rewind_capture_thumbnail(g_host.scratch, w, g_host.game_height);
                rewind_capture();
            }
            profile_add(kStageRasterCapture, host_now_seconds() - raster_start, result.frames);
            host_set_backpressure(false);
            double trace_start = host_now_seconds();
            if (trace && result.frames >= s->state_trace_start) state_trace_line(trace, result.frames);
            profile_add(kStageStateTrace, host_now_seconds() - trace_start, result.frames);
            if (pacing)
                pacer_advance_guest(&pacer, host_now_seconds(), d && d->pacing_hint ? d->pacing_hint() : false,
                                    recomp_get_apu_frame_ratio());
            else
                pacer_reset(&pacer, host_now_seconds(), s->frame_rate, t);
            bool limit = s->run_frames && result.frames >= s->run_frames;
            if (!suppressed_video) {
                double now = host_now_seconds();
                if (!display_pacing || pacer_display_due(&pacer, now) || limit) {
                    g_host.blend_alpha = (display_pacing && t != s->frame_rate) ? pacer_blend(&pacer, now) : 1.0;
                    host_present();
                    ++result.presentations;
                    pacer_advance_display(&pacer, now);
                }
            }
            if (limit) {
                result.reason = "RUN_FRAMES reached";
                break;
            }
        } else {
            // The wait path.
            double now = host_now_seconds();
            double target = display_pacing ? pacer_next_wake(&pacer) : pacer.guest_deadline;
            if (display_pacing && pacer_display_due(&pacer, now)) {
                g_host.blend_alpha = t == s->frame_rate ? 1.0 : pacer_blend(&pacer, now);
                host_present();
                ++result.presentations;
                pacer_advance_display(&pacer, now);
                target = pacer_next_wake(&pacer);
            }
            double wait_start = host_now_seconds();
            pacer_wait_until(target, host_now_seconds);
            profile_add(kStageDeadlineWait, host_now_seconds() - wait_start, result.frames);
        }
    }
    if (trace) std::fclose(trace);
    return result;
}
