#include "launcher/core/backend.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/core/emoji.h"
#include "launcher/core/emoji_sprites.h"
#include "launcher/core/frame.h"
#include "launcher/core/frame_layers.h"
#include "launcher/core/hooks.h"
#include "launcher/core/job.h"
#include "launcher/core/launcher.h"
#include "launcher/core/mod_worker.h"
#include "launcher/core/model.h"
#include "launcher/core/pads.h"
#include "launcher/core/platform.h"
#include "launcher/core/profile.h"
#include "launcher/core/script.h"
#include "launcher/core/theme.h"
#include "launcher/core/widgets.h"

static_assert(sizeof(ImWchar) == 2, "the launcher's glyph ranges and sprites assume 16-bit ImWchar");

namespace {

struct BackendRecords {
    ModWorker* worker = nullptr;
    PadInfo pads[kPadSlots] = {};
    int pad_count = 0;
    bool pad_used = false;
    int smoke_limit = 0;
    LauncherTextures textures = {};
    const LauncherTextures* shown_textures = nullptr;  // test hook; null: the loaded ones
};
BackendRecords g;

bool console_is(const LauncherState* s, const char* id) {
    return s->profile && s->profile->id && std::strcmp(s->profile->id, id) == 0;
}

// Consoles whose keyboard bindings have a second key per action (the second
// one may be a mouse button).
bool two_keys(const LauncherState* s) {
    return console_is(s, "psx") || console_is(s, "n64") || console_is(s, "gb") || console_is(s, "gbc");
}

int player_index(const LauncherState* s) {
    return s->selected_player < 0 ? 0 : s->selected_player > 7 ? 7 : s->selected_player;
}

// The SDL instance id of the selected player's pad, or -1.
int64_t player_pad(const LauncherState* s) {
    const int p = player_index(s);
    if (s->settings.input_source[p] != 2) return -1;
    if (s->settings.pad_instance[p] > 0) return s->player_pad_id[p];
    const char* guid = s->settings.pad_guid[p];
    if (!guid[0] || !std::memchr(guid, '\0', sizeof s->settings.pad_guid[p])) return -1;
    for (int i = 0; i < g.pad_count; ++i)
        if (std::strcmp(g.pads[i].guid, guid) == 0) return g.pads[i].instance_id;
    return -1;
}

void follow_up(LauncherState* s) {
    if (s->map_all_active) model_map_all_next(s);
    else model_cancel_capture(s);
}

void end_all_captures(LauncherState* s) {
    model_cancel_capture(s);
    model_cancel_hotkey_capture(s);
    model_cancel_camera_capture(s);
}

// Pad capture for the host's own shortcut table.
void capture_shortcut_pad(LauncherState* s, const SDL_Event* e) {
    int code = 0;
    if (e->type == SDL_CONTROLLERBUTTONDOWN) {
        const int button = e->cbutton.button;
        // Chord codes are 1000 + a 31-bit mask; buttons SDL does not number
        // cannot be held in a chord and are not taken alone either.
        if (button >= SDL_CONTROLLER_BUTTON_MAX) return;
        const uint32_t mask = lkt_pad_buttons_down(static_cast<uint32_t>(e->cbutton.which)) | (1u << button);
        if (__builtin_popcount(mask) >= 2) {
            code = 1000 + static_cast<int>(mask);
        } else {
            if (std::strcmp(lkt_button_name(button), "select") == 0) return;
            code = model_shortcut_pad_code(s, s->capture_index, button);
        }
    } else if (e->type == SDL_CONTROLLERAXISMOTION) {
        const int v = e->caxis.value;
        if (v >= -19999 && v <= 19999) return;
        code = 100 + 2 * e->caxis.axis + (v > 0 ? 1 : 0);
    } else {
        return;
    }
    model_capture_store_pad(s, code);
    model_cancel_capture(s);
}

void capture_player_pad(LauncherState* s, const SDL_Event* e) {
    const bool button_event = e->type == SDL_CONTROLLERBUTTONDOWN || e->type == SDL_CONTROLLERBUTTONUP;
    const bool axis_event = e->type == SDL_CONTROLLERAXISMOTION;
    if (!button_event && !axis_event) return;
    const uint32_t from = button_event ? static_cast<uint32_t>(e->cbutton.which) : static_cast<uint32_t>(e->caxis.which);
    const int64_t id = player_pad(s);
    const bool any_pad = !console_is(s, "psx") && !console_is(s, "n64");
    if (id >= 0 ? static_cast<int64_t>(from) != id : !any_pad) return;
    if (s->capture_wait_release) {
        if (lkt_pad_is_idle(from)) s->capture_wait_release = false;
        return;
    }
    LauncherHooks* h = lkt_hooks();
    const bool generic = s->host_keybinds && !console_is(s, "psx");
    const bool psx = console_is(s, "psx");
    const int player = player_index(s) + 1, action = s->capture_index;
    if (e->type == SDL_CONTROLLERBUTTONDOWN) {
        const int button = e->cbutton.button;
        if (button >= SDL_CONTROLLER_BUTTON_MAX) return;
        if (psx) {
            const bool dpad = button >= 11 && button <= 14;
            if (action >= 0 && action <= 3 ? button != 11 + action : dpad) return;
        }
        if (generic) model_capture_store_pad(s, button + 1);
        else if (h->bind_set_pad_binding) h->bind_set_pad_binding(s, player, action, 1, button, 0);
        follow_up(s);
    } else if (axis_event) {
        const int v = e->caxis.value, axis = e->caxis.axis;
        if (v >= -19999 && v <= 19999) return;
        if (psx && axis <= 3 && (action < 16 || action > 23)) return;
        if (generic) model_capture_store_pad(s, 100 + 2 * axis + (v > 0 ? 1 : 0));
        else if (h->bind_set_pad_binding) h->bind_set_pad_binding(s, player, action, 2, axis, v > 0 ? 1 : -1);
        follow_up(s);
    }
}

void capture_clear(LauncherState* s) {
    LauncherHooks* h = lkt_hooks();
    if (s->capture_camera) {
        if (h->bind_set_camera_key) h->bind_set_camera_key(s, s->capture_camera_index, 0);
        model_cancel_camera_capture(s);
        return;
    }
    if (s->capture_hotkey) {
        if (h->bind_set_hotkey) h->bind_set_hotkey(s, s->capture_hotkey_index, 0, 0);
        model_cancel_hotkey_capture(s);
        return;
    }
    if (!s->capture_active) return;
    const bool generic = s->host_keybinds && !console_is(s, "psx");
    const int player = player_index(s) + 1, action = s->capture_index;
    if (s->capture_pad) {
        if (generic || s->capture_shortcut) model_capture_store_pad(s, 0);
        else if (h->bind_set_pad_binding) h->bind_set_pad_binding(s, player, action, 0, 0, 0);
    } else if (generic || s->capture_shortcut) {
        model_capture_store_key(s, 0);
    } else if (two_keys(s) && console_is(s, "n64")) {
        if (h->bind_set_n64_input) h->bind_set_n64_input(s, player, action, s->capture_slot, 0, -1);
    } else if (two_keys(s)) {
        if (h->bind_set_key_slot) h->bind_set_key_slot(s, player, action, s->capture_slot, 0);
    } else if (h->bind_set_key) {
        h->bind_set_key(s, player, action, 0);
    }
    follow_up(s);
}

void capture_key(LauncherState* s, const SDL_Event* e) {
    LauncherHooks* h = lkt_hooks();
    const int scancode = e->key.keysym.scancode;
    if (s->capture_camera) {
        if (h->bind_set_camera_key) h->bind_set_camera_key(s, s->capture_camera_index, scancode);
        model_cancel_camera_capture(s);
        return;
    }
    if (s->capture_hotkey && !s->capture_active) {
        if (scancode >= 224 && scancode <= 231) return;  // a modifier alone
        if (h->bind_set_hotkey) h->bind_set_hotkey(s, s->capture_hotkey_index, e->key.keysym.sym, e->key.keysym.mod);
        model_cancel_hotkey_capture(s);
        return;
    }
    if (!s->capture_active || s->capture_pad) return;
    if (s->map_all_active && e->key.repeat) return;
    const bool generic = s->host_keybinds && !console_is(s, "psx");
    const int player = player_index(s) + 1, action = s->capture_index;
    if ((s->host_keybinds && s->capture_shortcut) || generic) {
        model_capture_store_key(s, scancode);
    } else if (two_keys(s) && console_is(s, "n64")) {
        if (h->bind_set_n64_input) h->bind_set_n64_input(s, player, action, s->capture_slot, 1, scancode);
    } else if (two_keys(s)) {
        if (h->bind_set_key_slot) h->bind_set_key_slot(s, player, action, s->capture_slot, scancode);
    } else if (h->bind_set_key) {
        h->bind_set_key(s, player, action, scancode);
    }
    follow_up(s);
}

// ---- Frame loop pieces ----

uint32_t pad_buttons_held() {
    uint32_t held = 0;
    for (int i = 0; i < g.pad_count; ++i) held |= lkt_pad_buttons_down(g.pads[i].instance_id);
    return held;
}

// The widget layer's bar runs on the clock; this one runs on frames, so the
// busy window's picture is the same at the same frame of a scripted run.
void draw_indeterminate_bar(float width, float height) {
    const LauncherTheme& t = theme_current();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + width, p.y + height), theme_color_u32_alpha(t.control, 1), height / 2);
    const float band = width * 0.3f;
    // The band moves by frames (1.5 s per sweep at 60 Hz), so a picture taken
    // a given number of frames in is always the same.
    const float phase = static_cast<float>(ImGui::GetFrameCount() % 90) / 90.0f;
    const float x0 = p.x - band + (width + band) * phase;
    dl->PushClipRect(p, ImVec2(p.x + width, p.y + height), true);
    dl->AddRectFilled(ImVec2(x0, p.y), ImVec2(x0 + band, p.y + height), theme_color_u32_alpha(t.accent, 1), height / 2);
    dl->PopClipRect();
    ImGui::Dummy(ImVec2(width, height));
}

void draw_busy_modal(bool closing) {
    const LauncherTheme& t = theme_current();
    ImGuiViewport* vp = ImGui::GetMainViewport();
    launcher_draw_background(vp->Pos, vp->Size);
    const char* id = "Preparing game##launch_commit";
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(420, 0));
    ImGui::PushStyleColor(ImGuiCol_PopupBg, ImVec4(t.bg.r, t.bg.g, t.bg.b, t.bg.a));
    if (ImGui::BeginPopupModal(id, nullptr,
                               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::TextUnformatted(lkt_ui_text("Preparing your game..."));
        draw_indeterminate_bar(ImGui::GetContentRegionAvail().x, 12);
        ImGui::PushTextWrapPos(0);
        ImGui::TextUnformatted(lkt_ui_text(closing ? "Closing when preparation finishes."
                                                   : "Checking and preparing your selected content. Please wait."));
        ImGui::PopTextWrapPos();
        ImGui::EndPopup();
    }
    ImGui::PopStyleColor();
}

bool driver_feeds_global_mouse() {
    const char* d = SDL_GetCurrentVideoDriver();
    if (!d) return false;
    for (const char* prefix : {"windows", "cocoa", "x11", "DIVE", "VMAN"})
        if (std::strncmp(d, prefix, std::strlen(prefix)) == 0) return true;
    return false;
}

// True when the event reached ImGui.
bool route_event(LauncherPlatform* p, LauncherState* s, const SDL_Event* e) {
    ModWorker* w = g.worker;
    const bool busy = w && w->busy;
    if (e->type == SDL_QUIT ||
        (e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_CLOSE &&
         e->window.windowID == SDL_GetWindowID(p->window))) {
        if (busy) w->close_when_finished = 1;
        else p->close_requested = 1;
    }
    if (!busy && backend_capture_event(s, e)) return false;  // taken by the capture
    if (!busy && (e->type == SDL_JOYBUTTONDOWN || e->type == SDL_CONTROLLERBUTTONDOWN)) g.pad_used = true;
    if (e->type == SDL_TEXTINPUT) {
        // Characters above U+FFFF do not fit 16-bit ImWchar: typed emoji go
        // in as their sprite characters.
        SDL_Event typed = *e;
        char encoded[sizeof typed.text.text];
        emoji_encode_text(e->text.text, encoded, sizeof encoded);
        std::memcpy(typed.text.text, encoded, sizeof encoded);
        ImGui_ImplSDL2_ProcessEvent(&typed);
        return true;
    }
    ImGui_ImplSDL2_ProcessEvent(e);
    return true;
}

void apply_shim_state(const LauncherInputShim* shim) {
    ImGuiIO& io = ImGui::GetIO();
    if (shim->has_position) io.MousePos = ImVec2(shim->mouse_x, shim->mouse_y);
    for (int i = 0; i < 5; ++i) io.MouseDown[i] = shim->mouse_down[i];
}

// The shim follows only events that reached ImGui.
void shim_track(LauncherInputShim* shim, const SDL_Event* e) {
    switch (e->type) {
        case SDL_MOUSEMOTION:
            shim->mouse_x = static_cast<float>(e->motion.x);
            shim->mouse_y = static_cast<float>(e->motion.y);
            shim->has_position = true;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            shim->mouse_x = static_cast<float>(e->button.x);
            shim->mouse_y = static_cast<float>(e->button.y);
            shim->has_position = true;
            if (e->button.button >= 1 && e->button.button <= 5)
                shim->mouse_down[e->button.button - 1] = e->type == SDL_MOUSEBUTTONDOWN;
            break;
        case SDL_WINDOWEVENT:
            if (e->window.event == SDL_WINDOWEVENT_LEAVE) {
                shim->mouse_x = shim->mouse_y = -FLT_MAX;
            }
            break;
        default:
            break;
    }
}

LauncherTexture load_picture(const std::string& name, bool keyed = false) {
    const std::string path = lkt_asset_path(name.c_str());
    return keyed ? lkt_texture_load_keyed(path.c_str(), 24) : lkt_texture_load(path.c_str());
}

bool present(const char* text) { return text && text[0]; }

void load_textures(const LauncherState* s) {
    LauncherTextures& t = g.textures;
    t = LauncherTextures{};
    t.boxart = present(s->cover_image_path) ? lkt_texture_load(lkt_asset_path(s->cover_image_path).c_str())
                                            : load_picture("assets/img/boxart.tga");
    const PlatformProfile* profile = s->profile;
    const std::string pad = std::string("assets/img/") + (profile && present(profile->pad_image) ? profile->pad_image : "pad.tga");
    // Pad pictures without an alpha channel carry a key colour in their
    // first pixel instead.
    t.pad = load_picture(pad, !backend_tga_has_alpha(lkt_asset_path(pad.c_str()).c_str()));
    if (profile && present(profile->pad_image_analog))
        t.pad_analog = load_picture(std::string("assets/img/") + profile->pad_image_analog);
    if (profile && present(profile->pad_image_digital))
        t.pad_digital = load_picture(std::string("assets/img/") + profile->pad_image_digital);
    const char* brand = profile && profile->brand_image ? profile->brand_image : "brand_mark.tga";
    if (brand[0]) t.brand = load_picture(std::string("assets/img/") + brand);
    if (profile && present(profile->wordmark_image))
        t.wordmark = load_picture(std::string("assets/img/") + profile->wordmark_image);
    if (s->pak_count > 0) {
        static const char* const kCarts[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                              "cart_green.tga"};
        for (int i = 0; i < 5; ++i) t.carts[i] = load_picture(std::string("assets/img/") + kCarts[i]);
        t.tpak_empty = load_picture("assets/img/tpak_empty.tga");
    }
    static const char* const kVerdicts[4] = {"verdict_ok.tga", "verdict_warn.tga", "verdict_bad.tga",
                                             "verdict_none.tga"};
    for (int i = 0; i < 4; ++i) t.verdict[i] = load_picture(std::string("assets/img/") + kVerdicts[i]);
    t.memcard = load_picture("assets/img/memcard.tga");
    t.flags = load_picture("assets/img/flags.png");
    if (!emoji_flag_sheet_load(lkt_asset_path("assets/img/flags.png").c_str()))
        std::fprintf(stderr, "[lkt] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
}

void free_textures() {
    LauncherTextures& t = g.textures;
    for (LauncherTexture* x : {&t.boxart, &t.pad, &t.pad_analog, &t.pad_digital, &t.brand, &t.wordmark, &t.tpak_empty,
                               &t.memcard, &t.flags})
        lkt_texture_free(x);
    for (LauncherTexture& x : t.carts) lkt_texture_free(&x);
    for (LauncherTexture& x : t.verdict) lkt_texture_free(&x);
}

}  // namespace

// ---- Binding texts ----

const char* lkt_button_name(int button) {
    const char* n = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
    if (!n || !n[0]) return "button";
    static const struct {
        const char* from;
        const char* to;
    } kRenames[] = {{"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"},
                    {"rightshoulder", "r1"}};
    for (const auto& r : kRenames)
        if (std::strcmp(n, r.from) == 0) return r.to;
    return n;
}

void lkt_binding_text(int32_t code, char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    char text[96] = "(unbound)";
    if (code >= 1 && code <= 99) {
        std::snprintf(text, sizeof text, "%s", lkt_button_name(code - 1));
    } else if (code >= 100 && code <= 999) {
        const int axis = (code - 100) / 2;
        const char* n = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>(axis));
        std::snprintf(text, sizeof text, "%s%c", n && n[0] ? n : "axis", (code & 1) ? '+' : '-');
    } else if (code >= 1000) {
        const uint32_t mask = static_cast<uint32_t>(code - 1000);
        size_t used = 0;
        text[0] = '\0';
        for (int bit = 0; bit < 32; ++bit) {
            if (!(mask & (1u << bit))) continue;
            const int n = std::snprintf(text + used, sizeof text - used, "%s%s", used ? " + " : "", lkt_button_name(bit));
            if (n < 0 || used + static_cast<size_t>(n) >= sizeof text) {
                used = sizeof text - 1;
                break;
            }
            used += static_cast<size_t>(n);
        }
        if (!mask) std::snprintf(text, sizeof text, "(unbound)");
    }
    std::snprintf(buffer, size, "%s", text);
}

// ---- Capture filter ----

bool backend_capture_event(LauncherState* s, const SDL_Event* e) {
    if (!s || !e) return false;
    if (!s->capture_active && !s->capture_hotkey && !s->capture_camera) return false;
    if (e->type == SDL_KEYDOWN) {
        const int scancode = e->key.keysym.scancode;
        if (scancode == SDL_SCANCODE_ESCAPE) {
            end_all_captures(s);
        } else if (scancode == SDL_SCANCODE_BACKSPACE) {
            if (!e->key.repeat) capture_clear(s);
        } else {
            capture_key(s, e);
        }
        return true;
    }
    if (s->capture_active && !s->capture_pad) {
        if (e->type == SDL_MOUSEBUTTONDOWN && two_keys(s) && s->capture_mouse_allowed && e->button.button >= 1 &&
            e->button.button <= 5) {
            LauncherHooks* h = lkt_hooks();
            if (h->bind_set_key_slot)
                h->bind_set_key_slot(s, player_index(s) + 1, s->capture_index, s->capture_slot, 512 + e->button.button);
            follow_up(s);
        }
        return true;
    }
    if (s->capture_active && s->capture_pad) {
        if (s->host_keybinds && s->capture_shortcut) capture_shortcut_pad(s, e);
        else capture_player_pad(s, e);
    }
    return true;
}

// ---- Shared records ----

const PadInfo* backend_pads(int* count) {
    if (count) *count = g.pad_count;
    return g.pads;
}

void backend_set_pads(const PadInfo* pads, int count) {
    g.pad_count = 0;
    for (int i = 0; pads && i < count && i < kPadSlots; ++i) g.pads[g.pad_count++] = pads[i];
}

bool backend_pad_used() { return g.pad_used; }

const LauncherTextures* backend_textures() { return g.shown_textures ? g.shown_textures : &g.textures; }

void backend_set_textures(const LauncherTextures* textures) { g.shown_textures = textures; }

bool backend_tga_has_alpha(const char* path) {
    std::FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f) return false;
    unsigned char header[18];
    const bool whole = std::fread(header, 1, sizeof header, f) == sizeof header;
    std::fclose(f);
    return whole && header[16] == 32;
}

bool backend_may_leave(const LauncherState* s, bool close_requested, bool worker_busy) {
    if (worker_busy) return false;
    if (!close_requested && (!s || s->action == 0)) return false;
    // A prepare job is never abandoned: the window waits for it.
    return !(s && s->job_running);
}

// ---- Input shim ----

void input_shim_begin_pass(LauncherInputShim* shim) {
    shim->mouse_down_this_pass = 0;
    std::memset(shim->keys_down_this_pass, 0, sizeof shim->keys_down_this_pass);
}

bool input_shim_accept(LauncherInputShim* shim, const SDL_Event* e) {
    switch (e->type) {
        case SDL_MOUSEBUTTONDOWN:
            if (e->button.button >= 1 && e->button.button <= 5)
                shim->mouse_down_this_pass |= static_cast<uint8_t>(1u << (e->button.button - 1));
            return true;
        case SDL_MOUSEBUTTONUP:
            return !(e->button.button >= 1 && e->button.button <= 5 &&
                     (shim->mouse_down_this_pass & (1u << (e->button.button - 1))));
        case SDL_KEYDOWN: {
            const int sc = e->key.keysym.scancode;
            if (sc >= 0 && sc < 512) shim->keys_down_this_pass[sc >> 3] |= static_cast<uint8_t>(1u << (sc & 7));
            return true;
        }
        case SDL_KEYUP: {
            const int sc = e->key.keysym.scancode;
            return !(sc >= 0 && sc < 512 && (shim->keys_down_this_pass[sc >> 3] & (1u << (sc & 7))));
        }
        default:
            return true;
    }
}

void input_shim_scale_event(SDL_Event* e, float ui_scale) {
    if (ui_scale == 1.0f || ui_scale <= 0) return;
    switch (e->type) {
        case SDL_MOUSEMOTION:
            e->motion.x = static_cast<Sint32>(e->motion.x / ui_scale);
            e->motion.y = static_cast<Sint32>(e->motion.y / ui_scale);
            e->motion.xrel = static_cast<Sint32>(e->motion.xrel / ui_scale);
            e->motion.yrel = static_cast<Sint32>(e->motion.yrel / ui_scale);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            e->button.x = static_cast<Sint32>(e->button.x / ui_scale);
            e->button.y = static_cast<Sint32>(e->button.y / ui_scale);
            break;
        case SDL_MOUSEWHEEL:
            // SDL 2.26 carries the pointer position with the wheel.
            e->wheel.mouseX = static_cast<Sint32>(e->wheel.mouseX / ui_scale);
            e->wheel.mouseY = static_cast<Sint32>(e->wheel.mouseY / ui_scale);
            break;
        default:
            break;
    }
}

// ---- The loop ----

int backend_run(LauncherPlatform* p, LauncherState* s, const LauncherTheme* theme) {
    if (!p || !s || !theme) return 2;
    ModWorker worker;
    g = BackendRecords{};
    g.worker = &worker;
    mod_worker_set_current(&worker);
    lkt_boot_mark("lkt:backend_run:begin");

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    const char* nav_always = SDL_getenv("KVL_NAV_ALWAYS");
    const bool keep_nav_visible = nav_always && nav_always[0] == '1';
    theme_set_current(theme);

    ImGui_ImplSDL2_InitForOpenGL(p->window, p->context);
    ImGui_ImplOpenGL3_Init("#version 330");
    // Device objects now, so the first font build replaces the default
    // atlas texture instead of racing the renderer's lazy creation.
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    frame_layers_init();
    lkt_boot_mark("lkt:imgui_gl_ready");

    load_textures(s);
    lkt_boot_mark("lkt:textures_loaded");
    const LauncherFontPaths fonts = theme_find_fonts();

    script_load();
    if (LauncherStateHook start = lkt_hooks()->netplay_loop_start) start(s);
    const char* smoke = SDL_getenv("KVL_SMOKE_FRAMES");
    g.smoke_limit = smoke ? SDL_atoi(smoke) : 0;

    LauncherInputShim shim{};
    shim.mouse_x = shim.mouse_y = -FLT_MAX;
    std::vector<SDL_Event> deferred, next_deferred;
    float fonts_scale = 0;
    bool fonts_marked = false, swapped = false;
    int frames = 0;

    for (;;) {
        // 1. Leave?
        if (backend_may_leave(s, p->close_requested != 0, worker.busy != 0)) break;
        // 2. Worker completion.
        if (worker.busy && worker.done.load(std::memory_order_acquire)) {
            mod_worker_collect(&worker);
            if (worker.close_when_finished || p->close_requested) {
                p->close_requested = 1;
            } else if (worker.ok) {
                s->page_status[0] = '\0';
                if (worker.launch_preparation.launch_when_done) s->action = 1;
            } else {
                std::snprintf(s->page_status, sizeof s->page_status, "%.255s", worker.message);
                model_set_screen(s, 4);
            }
            if (backend_may_leave(s, p->close_requested != 0, false)) break;
        }
        // 3. Smoke test.
        if (g.smoke_limit > 0 && ++frames > g.smoke_limit) {
            if (worker.busy) {
                worker.close_when_finished = 1;
            } else {
                p->close_requested = 1;
                if (backend_may_leave(s, true, false)) break;
            }
        }
        // 4. Events: ups held back from the last pass first.
        input_shim_begin_pass(&shim);
        deferred.swap(next_deferred);
        next_deferred.clear();
        auto handle = [&](SDL_Event& e, bool fresh) {
            if (fresh) input_shim_scale_event(&e, p->ui_scale);
            if (!input_shim_accept(&shim, &e)) {
                next_deferred.push_back(e);
                return;
            }
            if (route_event(p, s, &e)) shim_track(&shim, &e);
        };
        for (SDL_Event& e : deferred) handle(e, false);
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, deferred.empty() ? 16 : 0)) {
            handle(e, true);
            while (SDL_PollEvent(&e)) handle(e, true);
        }
        // 5. Sizes, scales and fonts.
        platform_refresh_metrics(p);
        if (p->display_scale != fonts_scale || emoji_fonts_need_rebuild()) {
            theme_build_fonts(*theme, p->display_scale, fonts.main.c_str(), fonts.merge.c_str(),
                              fonts.symbols.c_str(), fonts.emoji.c_str());
            fonts_scale = p->display_scale;
            if (!fonts_marked) {
                lkt_boot_mark("lkt:fonts_built");
                fonts_marked = true;
            }
        }
        // 6. Pads, the capture's wait-for-release, the prepare job.
        if (!worker.busy) {
            g.pad_count = lkt_pads_refresh(g.pads, kPadSlots, s->gyro_offered);
            LauncherHooks* h = lkt_hooks();
            if (h->bind_sync_pads_psx) h->bind_sync_pads_psx(s, g.pads, g.pad_count);
            if (h->bind_sync_pads_snes) h->bind_sync_pads_snes(s, g.pads, g.pad_count);
            if (s->capture_active && s->capture_pad && s->capture_wait_release) {
                const int64_t id = player_pad(s);
                if (id >= 0 && lkt_pad_is_idle(static_cast<uint32_t>(id))) s->capture_wait_release = false;
            }
            if (console_is(s, "psx") && s->capture_active && s->capture_pad && !s->capture_wait_release &&
                s->capture_index >= 0 && s->capture_index <= 3) {
                const int64_t id = player_pad(s);
                const int button = 11 + s->capture_index;
                if (id >= 0 && (lkt_pad_buttons_down(static_cast<uint32_t>(id)) & (1u << button))) {
                    if (h->bind_set_pad_binding)
                        h->bind_set_pad_binding(s, player_index(s) + 1, s->capture_index, 1, button, 0);
                    follow_up(s);
                }
            }
        }
        model_poll_job(s);
        // 7. GL back end frame; gamepad navigation only when nothing captures.
        ImGui_ImplOpenGL3_NewFrame();
        const bool pad_nav = !worker.busy && !s->capture_active && !s->capture_hotkey && !s->capture_camera &&
                             g.pad_used;
        if (pad_nav) io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
        // 8. SDL back end frame, then the display size and mouse it gets wrong.
        ImGui_ImplSDL2_NewFrame();
        if (p->window && p->ui_scale != 1.0f && p->logical_width > 0) {
            if (SDL_GetWindowFlags(p->window) & SDL_WINDOW_MINIMIZED) {
                io.DisplaySize = ImVec2(0, 0);
            } else {
                io.DisplaySize = ImVec2(static_cast<float>(p->logical_width), static_cast<float>(p->logical_height));
                io.DisplayFramebufferScale = ImVec2(p->display_scale, p->display_scale);
                if (!shim.has_position && driver_feeds_global_mouse() &&
                    (SDL_GetWindowFlags(p->window) & SDL_WINDOW_INPUT_FOCUS)) {
                    int gx = 0, gy = 0, wx = 0, wy = 0;
                    SDL_GetGlobalMouseState(&gx, &gy);
                    SDL_GetWindowPosition(p->window, &wx, &wy);
                    io.MousePos = ImVec2((gx - wx) / p->ui_scale, (gy - wy) / p->ui_scale);
                }
            }
        }
        apply_shim_state(&shim);
        // 9. The ImGui frame.
        ImGui::NewFrame();
        theme_frame_begin(keep_nav_visible, worker.busy ? 0 : pad_buttons_held());
        const bool closing_job = p->close_requested && s->job_running;
        if (worker.busy || closing_job)
            draw_busy_modal(closing_job || worker.close_when_finished || p->close_requested);
        else
            launcher_draw_frame(s, theme, static_cast<float>(p->logical_width), static_cast<float>(p->logical_height));
        // 10-11. Finish; the early launch preparation while nothing else
        // goes on; start a queued worker operation.
        LauncherHooks* hooks = lkt_hooks();
        if (!worker.busy && s->action == 0 && !p->close_requested && hooks->page_launch_prepare_early &&
            !ImGui::IsAnyItemActive() && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
            hooks->page_launch_prepare_early(s);
        ImGui::Render();
        if (worker.start_pending) {
            if (p->close_requested) worker.close_when_finished = 1;
            worker.busy = 1;
            worker.done.store(0, std::memory_order_release);
            mod_worker_start(&worker);
        }
        // 12. Draw.
        if (const LauncherGl* gl = platform_gl()) {
            gl->Viewport(0, 0, p->pixel_width, p->pixel_height);
            gl->ClearColor(theme->bg.r, theme->bg.g, theme->bg.b, 1.0f);
            gl->Clear(0x00004000);  // GL_COLOR_BUFFER_BIT
        }
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // 13. UI script.
        if (!worker.busy) {
            if (script_step(p, s)) s->action = 2;
        } else if (script_active()) {
            worker.close_when_finished = 1;
            if (script_step(p, nullptr)) worker.close_when_finished = 1;
        }
        // 14. Swap.
        platform_swap(p);
        if (!swapped) {
            lkt_boot_mark("lkt:first_swap");
            swapped = true;
        }
    }

    lkt_boot_mark("lkt:action_requested");
    lkt_pads_close();
    lkt_boot_mark("lkt:input_closed");
    LauncherHooks* h = lkt_hooks();
    if (h->page_gallery_clear) h->page_gallery_clear(s);
    free_textures();
    frame_layers_release();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    lkt_boot_mark("lkt:backend_closed");
    model_job_shutdown(s);

    if (p->close_requested && s->action == 0 && s->in_game) {
        if (h->page_launch_commit_now) h->page_launch_commit_now(s);
        s->action = 1;
    }
    if (p->close_requested && s->action == 0) s->action = 2;
    if ((s->action == 1 || s->action == 3) && h->bind_save_pads_psx) h->bind_save_pads_psx(s);
    theme_set_current(nullptr);
    mod_worker_set_current(nullptr);
    g = BackendRecords{};
    return s->action;
}
