#include "launcher/core/model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/discs.h"
#include "launcher/core/game_file.h"
#include "launcher/core/profile.h"
#include "launcher/core/settings.h"
#include "mods/provider.h"

namespace {

template <typename T>
T clamp_to(T v, T lo, T hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

int clamp_player(int p) { return clamp_to(p, 0, 7); }

int index_of(int v, const int* list, int n) {
    for (int i = 0; i < n; ++i) {
        if (list[i] == v) return i;
    }
    return -1;
}

// Next value of a fixed list; a value not in the list counts as `unknown_as`.
int cycle_next(int v, const int* list, int n, int unknown_as) {
    int i = index_of(v, list, n);
    if (i < 0) i = index_of(unknown_as, list, n);
    return list[(i + 1) % n];
}

bool psx(const LauncherState* s) { return s->profile && std::strcmp(s->profile->id, "psx") == 0; }

}  // namespace

// ---- Display and video ----

void model_set_window_scale(LauncherState* s, int n) {
    if (s) s->settings.window_scale = clamp_to(n, 1, 6);
}

void model_set_fullscreen_mode(LauncherState* s, int mode) {
    if (s) s->settings.fullscreen = clamp_to(mode, 0, 2);
}

const char* model_fullscreen_label(const LauncherState* s) {
    int v = s ? s->settings.fullscreen : 0;
    return v <= 0 ? "Off" : v == 1 ? "Borderless" : "Exclusive";
}

void model_cycle_window_size(LauncherState* s) {
    static const int kWidths[] = {960, 1280, 1600, 1920};
    if (s) s->settings.window_width = cycle_next(s->settings.window_width, kWidths, 4, 960);
}

const char* model_window_size_label(const LauncherState* s) {
    static char buffer[32];
    int w = s && s->settings.window_width > 0 ? s->settings.window_width : 960;
    int a = s ? s->settings.aspect : 0;
    long h = a <= 0 ? w * 3L / 4 : a == 1 ? w * 9L / 16 : w * 9L / 21;
    std::snprintf(buffer, sizeof buffer, "%d \xC3\x97 %ld", w, h);
    return buffer;
}

void model_cycle_aspect(LauncherState* s) {
    if (!s) return;
    LauncherSettings& st = s->settings;
    if (s->aspect_locked && st.aspect_locked && st.fullscreen) return;
    if (s->aspect_count > 0) {
        st.aspect = st.aspect < 0 ? 1 % s->aspect_count : (st.aspect + 1) % s->aspect_count;
    } else if (s->aspect_mask) {
        int a = clamp_to(st.aspect, 0, 2);
        for (int tries = 0; tries < 3; ++tries) {
            a = (a + 1) % 3;
            if (s->aspect_mask & (1u << a)) {
                st.aspect = a;
                return;
            }
        }
    }
}

const char* model_aspect_label(const LauncherState* s) {
    static const char* const kBuiltin[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
    if (!s) return kBuiltin[0];
    if (s->aspect_count > 0) {
        const char* name = s->aspect_names[clamp_to(s->settings.aspect, 0, s->aspect_count - 1)];
        return name ? name : "";
    }
    return kBuiltin[clamp_to(s->settings.aspect, 0, 2)];
}

void model_cycle_screen_layout(LauncherState* s) {
    if (!s || s->screen_layout_count <= 0) return;
    int v = clamp_to(s->settings.screen_layout, 0, s->screen_layout_count - 1);
    s->settings.screen_layout = (v + 1) % s->screen_layout_count;
}

const char* model_screen_layout_label(const LauncherState* s) {
    if (!s || s->screen_layout_count <= 0) return "Default";
    const char* name = s->screen_layout_names[clamp_to(s->settings.screen_layout, 0, s->screen_layout_count - 1)];
    return name ? name : "Default";
}

void model_cycle_scaling_filter(LauncherState* s) {
    if (!s || !s->sharp_fractional_offered) return;
    int v = s->settings.scaling_filter;
    v = (v == 0) ? 1 : (v == 1) ? 2 : 0;
    s->settings.scaling_filter = v;
    s->settings.linear_filtering = v == 1 ? 1 : 0;
}

const char* model_scaling_filter_label(const LauncherState* s) {
    if (!s) return "Nearest";
    if (s->settings.scaling_filter == 2) return "Sharp fractional";
    if (s->settings.scaling_filter == 1 || s->settings.linear_filtering) return "Linear";
    return "Nearest";
}

void model_toggle_linear_filter(LauncherState* s) {
    if (!s) return;
    s->settings.linear_filtering = s->settings.linear_filtering ? 0 : 1;
    if (s->sharp_fractional_offered) {
        if (s->settings.linear_filtering) s->settings.scaling_filter = 1;
        else if (s->settings.scaling_filter == 1) s->settings.scaling_filter = 0;
    }
}

void model_cycle_texture_filter(LauncherState* s) {
    if (!s) return;
    if (s->texture_filter_count > 0) {
        int i = index_of(s->settings.texture_filter, s->texture_filter_values, s->texture_filter_count);
        s->settings.texture_filter = s->texture_filter_values[i < 0 ? 0 : (i + 1) % s->texture_filter_count];
    } else {
        s->settings.texture_filter = s->settings.texture_filter ? 0 : 1;
    }
}

const char* model_texture_filter_label(const LauncherState* s) {
    if (!s) return "Nearest";
    if (s->texture_filter_count > 0) {
        int i = index_of(s->settings.texture_filter, s->texture_filter_values, s->texture_filter_count);
        const char* name = s->texture_filter_names[i < 0 ? 0 : i];
        return name ? name : "";
    }
    return s->settings.texture_filter ? "Bilinear" : "Nearest";
}

void model_cycle_antialias(LauncherState* s) {
    if (!s) return;
    int v = s->settings.antialias;
    s->settings.antialias = v == 0 ? 2 : v == 2 ? 4 : v == 4 ? 8 : 0;
}

const char* model_antialias_label(const LauncherState* s) {
    int v = s ? s->settings.antialias : 0;
    return v == 0 ? "Off" : v == 2 ? "2x" : v == 4 ? "4x" : v == 8 ? "8x" : "On";
}

void model_cycle_supersampling(LauncherState* s) {
    if (!s) return;
    int v = s->settings.supersampling;
    if (v < 0) v = 2;
    else if (v == 0) v = 2;
    else if (v >= 4) v = 1;
    else v = v + 1;
    s->settings.supersampling = v;
}

const char* model_supersampling_label(const LauncherState* s) {
    static char buffer[8];
    int v = s ? s->settings.supersampling : 1;
    if (v < 2) return "1x";
    std::snprintf(buffer, sizeof buffer, "%dx", std::min(v, 4));
    return buffer;
}

namespace {
int screen_model_count(const LauncherState* s) {
    return s->profile && s->profile->screen_models && s->profile->screen_model_count > 0 ? s->profile->screen_model_count
                                                                                         : 4;
}
}  // namespace

void model_cycle_screen_model(LauncherState* s) {
    if (!s) return;
    int n = screen_model_count(s);
    s->settings.screen_model = (clamp_to(s->settings.screen_model, 0, n - 1) + 1) % n;
}

const char* model_screen_model_label(const LauncherState* s) {
    static const char* const kModels[4] = {"Raw", "CRT", "Composite", "Trinitron"};
    if (!s) return kModels[0];
    int i = clamp_to(s->settings.screen_model, 0, screen_model_count(s) - 1);
    if (s->profile && s->profile->screen_models && s->profile->screen_model_count > 0)
        return s->profile->screen_models[i] ? s->profile->screen_models[i] : "";
    return kModels[i];
}

void model_cycle_presentation_target(LauncherState* s) {
    static const int kTargets[] = {0, 90, 120, 144, 165, 240};
    if (!s) return;
    int i = index_of(s->settings.presentation_target, kTargets, 6);
    s->settings.presentation_target = i < 0 ? 90 : kTargets[(i + 1) % 6];
}

const char* model_presentation_target_label(const LauncherState* s) {
    static char buffer[16];
    int v = s ? s->settings.presentation_target : 0;
    if (v == 0) return "Display refresh";
    std::snprintf(buffer, sizeof buffer, "%d fps", v);
    return buffer;
}

void model_cycle_fmv_filter(LauncherState* s) {
    if (!s || !s->fmv_filter_offered) return;
    int v = s->settings.fmv_filter;
    s->settings.fmv_filter = (v < 1 || v >= 4) ? 1 : v + 1;
}

const char* model_fmv_filter_label(const LauncherState* s) {
    int v = s ? s->settings.fmv_filter : 0;
    return v == 1 ? "Nearest" : v == 2 ? "Bilinear" : v == 3 ? "Sharp" : "Bicubic";
}

void model_set_vsync_mode(LauncherState* s, int mode) {
    if (s && s->vsync_offered && mode >= 1 && mode <= 3) s->settings.vsync = mode;
}

void model_toggle_vsync(LauncherState* s) {
    if (s && s->vsync_offered) s->settings.vsync = s->settings.vsync == 2 ? 1 : 2;
}

const char* model_vsync_label(const LauncherState* s) {
    int v = s ? s->settings.vsync : 1;
    return v == 2 ? "Off" : v == 3 ? "Adaptive" : "On";
}

const char* model_vsync_off_mod_name(const LauncherState* s) {
    static char buffer[128];
    if (!s || !s->mods || !s->mods->feature_count || !s->mods->feature_get) return nullptr;
    int n = s->mods->feature_count(s->mods->context);
    for (int i = 0; i < n; ++i) {
        ProviderFeatureRecord rec;
        std::memset(&rec, 0, sizeof rec);
        if (!s->mods->feature_get(s->mods->context, i, &rec)) continue;
        rec.feature_name[sizeof rec.feature_name - 1] = '\0';
        rec.feature_id[sizeof rec.feature_id - 1] = '\0';
        if (!rec.enabled || !rec.forces_vsync_off) continue;
        lkt_copy(buffer, rec.feature_name[0] ? rec.feature_name : rec.feature_id);
        return buffer;
    }
    return nullptr;
}

void model_sync_renderer_name(LauncherState* s) {
    if (!s) return;
    const char* id = "";
    if (s->renderer_ids && s->settings.renderer >= 0 && s->settings.renderer < s->renderer_count &&
        s->renderer_ids[s->settings.renderer])
        id = s->renderer_ids[s->settings.renderer];
    lkt_copy(s->settings.renderer_name, id);
}

int model_renderer_count(const LauncherState* s) {
    if (!s) return 2;
    if (s->renderer_ids) return std::max(0, s->renderer_count);
    if (s->renderer_names) return std::max(0, s->renderer_count);
    return 2;
}

void model_set_renderer(LauncherState* s, int i) {
    if (!s || !s->renderer_offered) return;
    int n = model_renderer_count(s);
    if (n <= 0) return;
    s->settings.renderer = clamp_to(i, 0, n - 1);
    model_sync_renderer_name(s);
}

const char* model_renderer_name(const LauncherState* s, int i) {
    if (!s) return "";
    if (s->renderer_ids) {
        if (i < 0 || i >= s->renderer_count) return "";
        const char* name = s->renderer_names ? s->renderer_names[i] : nullptr;
        if (name && *name) return name;
        return s->renderer_ids[i] ? s->renderer_ids[i] : "";
    }
    if (s->renderer_names && s->renderer_count > 0) {
        if (i < 0 || i >= s->renderer_count) return "";
        return s->renderer_names[i] ? s->renderer_names[i] : "";
    }
    if (i < 0 || i > 1) return "";
    if (s->profile && s->profile->renderer_names && s->profile->renderer_names[i]) return s->profile->renderer_names[i];
    return i == 0 ? "Software" : "OpenGL";
}

const char* model_renderer_label(const LauncherState* s) {
    if (!s) return "OpenGL";
    int i = s->settings.renderer;
    if (s->renderer_ids) return model_renderer_name(s, i);
    if (s->renderer_names && s->renderer_count > 0) return model_renderer_name(s, clamp_to(i, 0, s->renderer_count - 1));
    return model_renderer_name(s, i == 0 ? 0 : 1);
}

const char* model_renderer_note(const LauncherState* s) { return s ? s->renderer_note : nullptr; }

bool model_renderer_choice_visible(const LauncherState* s) {
    return s && s->renderer_offered && (!s->renderer_ids || s->renderer_count > 0);
}

bool model_render_thread_available(const LauncherState* s) {
    return s && s->render_thread_offered && s->settings.renderer == 1;
}

bool model_present_thread_allowed(const LauncherState* s) {
    return model_render_thread_available(s) && s->settings.render_thread;
}

bool model_has_internal_res(const LauncherState* s) {
    return s && s->internal_res_offered && s->internal_res_names && s->internal_res_values && s->internal_res_count > 0;
}

int model_internal_res_count(const LauncherState* s) { return model_has_internal_res(s) ? s->internal_res_count : 0; }

const char* model_internal_res_name(const LauncherState* s, int i) {
    if (!model_has_internal_res(s) || i < 0 || i >= s->internal_res_count) return "";
    return s->internal_res_names[i] ? s->internal_res_names[i] : "";
}

const char* model_internal_res_note(const LauncherState* s) {
    return s && s->internal_res_offered ? s->internal_res_note : nullptr;
}

int model_internal_res_index(const LauncherState* s) {
    if (!model_has_internal_res(s)) return -1;
    return index_of(s->settings.internal_res, s->internal_res_values, s->internal_res_count);
}

const char* model_internal_res_label(const LauncherState* s) {
    int i = model_internal_res_index(s);
    return i < 0 ? "" : model_internal_res_name(s, i);
}

void model_set_internal_res(LauncherState* s, int i) {
    if (model_has_internal_res(s) && i >= 0 && i < s->internal_res_count)
        s->settings.internal_res = s->internal_res_values[i];
}

void model_set_scanline_strength(LauncherState* s, int n) {
    if (s && s->scanlines_offered) s->settings.scanline_strength = clamp_to(n, 1, 100);
}

int model_scanline_strength(const LauncherState* s) {
    int v = s ? s->settings.scanline_strength : 0;
    return v >= 1 && v <= 100 ? v : 50;
}

void model_toggle_scanlines(LauncherState* s) {
    if (!s || !s->scanlines_offered) return;
    s->settings.scanlines = s->settings.scanlines ? 0 : 1;
    if (s->settings.scanlines && s->settings.scanline_strength == 0) s->settings.scanline_strength = 50;
}

void model_set_shader_preset(LauncherState* s, const char* path) {
    if (!s || !s->shader_presets_offered) return;
    // config.ini's reader ends a value at '#', so such a path could never be
    // read back; the previous choice stays.
    if (path && std::strchr(path, '#')) {
        std::fprintf(stderr, "[launcher] shader path refused (it holds '#'): %s\n", path);
        return;
    }
    if (path && std::strlen(path) >= sizeof s->settings.shader_path) {
        std::fprintf(stderr, "[launcher] shader path refused (too long)\n");
        return;
    }
    lkt_copy(s->settings.shader_path, path);
    if (path && *path) {
        s->settings.output_method = 2;
        s->settings.renderer = 1;
        model_sync_renderer_name(s);
    }
}

void model_clear_shader_preset(LauncherState* s) {
    if (s && s->shader_presets_offered) s->settings.shader_path[0] = '\0';
}

void model_set_hd_pack_dir(LauncherState* s, const char* path) {
    if (s) lkt_copy(s->settings.hd_texture_dir, path);
}

namespace {
void flip(int32_t& v) { v = v ? 0 : 1; }
}  // namespace

void model_toggle_integer_scaling(LauncherState* s) {
    if (s && s->integer_scaling_offered) flip(s->settings.integer_scaling);
}
void model_toggle_hd_textures(LauncherState* s) {
    if (s && s->hd_textures_offered) flip(s->settings.hd_textures);
}
void model_toggle_affine_smoothing(LauncherState* s) {
    if (s && s->affine_smoothing_offered) flip(s->settings.affine_smoothing);
}
void model_toggle_frame_blend(LauncherState* s) {
    if (s && s->frame_blend_offered) flip(s->settings.frame_blend);
}
void model_toggle_frame_interpolation(LauncherState* s) {
    if (s) flip(s->settings.frame_interpolation);
}
void model_toggle_skip_fmv(LauncherState* s) {
    if (s) flip(s->settings.skip_fmv);
}
void model_toggle_spu_hq(LauncherState* s) {
    if (s) flip(s->settings.spu_hq);
}

void model_toggle_virtual_stylus(LauncherState* s) {
    if (!s || !s->virtual_stylus_offered) return;
    s->settings.virtual_stylus_off = s->settings.virtual_stylus_off >= 0 ? -1 : 1;
}

bool model_has_virtual_stylus(const LauncherState* s) { return s && s->virtual_stylus_offered; }

bool model_virtual_stylus_on(const LauncherState* s) {
    return model_has_virtual_stylus(s) && s->settings.virtual_stylus_off >= 0;
}

// ---- Audio and general ----

void model_cycle_sample_rate(LauncherState* s) {
    static const int kRates[] = {32040, 32000, 44100, 48000};
    if (s) s->settings.audio_rate = cycle_next(s->settings.audio_rate, kRates, 4, 32040);
}

const char* model_sample_rate_label(const LauncherState* s) {
    static char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%d Hz", s ? s->settings.audio_rate : 0);
    return buffer;
}

void model_adjust_volume(LauncherState* s, int step) {
    if (!s) return;
    long v = static_cast<long>(s->settings.volume) + step;
    s->settings.volume = static_cast<int32_t>(clamp_to(v, 0L, 100L));
}

void model_set_audio_device(LauncherState* s, const char* name) {
    if (s) lkt_copy(s->settings.audio_device, name);
}

const char* model_audio_device_label(const LauncherState* s) {
    return s && s->settings.audio_device[0] ? s->settings.audio_device : "(system default)";
}

void model_toggle_msu1(LauncherState* s) {
    if (s && s->msu1_offered) flip(s->settings.msu1_enabled);
}

void model_set_msu1_dir(LauncherState* s, const char* path) {
    if (s) lkt_copy(s->settings.msu1_dir, path);
}

void model_toggle_rewind(LauncherState* s) {
    if (s && s->rewind_offered) flip(s->settings.rewind_enabled);
}

void model_cycle_rewind_buffer(LauncherState* s) {
    static const int kDepths[] = {50, 100, 150, 200};
    if (s && s->rewind_offered) s->settings.rewind_depth = cycle_next(s->settings.rewind_depth, kDepths, 4, 50);
}

const char* model_rewind_buffer_label(const LauncherState* s) {
    static const int kDepths[] = {50, 100, 150, 200};
    static char buffer[16];
    int v = s ? s->settings.rewind_depth : 50;
    std::snprintf(buffer, sizeof buffer, "%d", index_of(v, kDepths, 4) < 0 ? 50 : v);
    return buffer;
}

void model_cycle_rewind_interval(LauncherState* s) {
    static const int kIntervals[] = {1, 4, 8, 12, 15, 30};
    if (s && s->rewind_offered)
        s->settings.rewind_interval = cycle_next(s->settings.rewind_interval, kIntervals, 6, 15);
}

const char* model_rewind_interval_label(const LauncherState* s) {
    static const int kIntervals[] = {1, 4, 8, 12, 15, 30};
    static char buffer[16];
    int v = s ? s->settings.rewind_interval : 15;
    std::snprintf(buffer, sizeof buffer, "%d", index_of(v, kIntervals, 6) < 0 ? 15 : v);
    return buffer;
}

void model_set_run_ahead(LauncherState* s, int n) {
    if (s && s->run_ahead_offered) s->settings.run_ahead = clamp_to(n, 0, 4);
}

void model_cycle_language(LauncherState* s) {
    if (!s || s->language_count <= 0) return;
    s->settings.language = (clamp_to(s->settings.language, 0, s->language_count - 1) + 1) % s->language_count;
}

const char* model_language_label(const LauncherState* s) {
    if (!s || s->language_count <= 0) return "";
    const char* name = s->language_names[clamp_to(s->settings.language, 0, s->language_count - 1)];
    return name ? name : "";
}

void model_toggle_skip_launcher(LauncherState* s) {
    if (!s) return;
    if (s->settings.skip_launcher) s->settings.skip_launcher = 0;
    else s->skip_launcher_confirm_open = true;
}

void model_confirm_skip_launcher(LauncherState* s) {
    if (!s) return;
    s->settings.skip_launcher = 1;
    s->skip_launcher_confirm_open = false;
}

void model_cancel_skip_launcher(LauncherState* s) {
    if (s) s->skip_launcher_confirm_open = false;
}

const char* model_hotkey_label(int i) {
    static const char* const kNames[18] = {
        "Fullscreen",  "Reset",         "Pause",         "Pause (dimmed)",   "Fast-forward",     "Window bigger",
        "Window smaller", "Volume up",  "Volume down",   "FPS readout",      "Toggle renderer",  "Solar level up",
        "Solar level down", "Resume live solar", "Rewind", "Save states menu", "Open launcher", "Fast-forward toggle"};
    return i >= 0 && i < 18 ? kNames[i] : "?";
}

int model_for_each_cycle_label(const LauncherState* s, ModelCycleFn cycle, ModelLabelFn label,
                               void (*callback)(const char* text, void* user), void* user) {
    if (!s || !cycle || !label || !callback) return 0;
    static LauncherState scratch;
    static char seen[64][64];
    scratch = *s;
    int count = 0;
    while (count < 64) {
        const char* text = label(&scratch);
        if (!text) text = "";
        bool repeat = false;
        for (int i = 0; i < count && !repeat; ++i) repeat = std::strncmp(seen[i], text, 63) == 0;
        if (repeat) break;
        lkt_copy(seen[count], text);
        callback(seen[count], user);
        ++count;
        cycle(&scratch);
    }
    return count;
}

// ---- Controller input ----

void model_set_input_source(LauncherState* s, int player, int source, int pad_id, const char* name, const char* guid) {
    if (!s) return;
    int p = clamp_player(player);
    source = clamp_to(source, 0, 2);
    LauncherSettings& st = s->settings;
    st.input_source[p] = source;
    if (source == 2) {
        s->player_pad_id[p] = pad_id;
        st.pad_instance[p] = pad_id + 1;
        lkt_copy(s->player_pad_name[p], name ? name : "Gamepad");
        lkt_copy(st.pad_guid[p], guid);
    } else {
        s->player_pad_id[p] = 0;
        st.pad_instance[p] = 0;
        s->player_pad_name[p][0] = '\0';
        st.pad_guid[p][0] = '\0';
    }
    if (s->pad_modes_offered && s->pad_mode_per_player && (!s->profile || s->profile->pad_mode_count == 0)) {
        if (source == 1) st.pad_mode[p] = 2;
        else if (source == 2) st.pad_mode[p] = 1;
    }
}

const char* model_input_source_label(const LauncherState* s, int player) {
    if (!s) return "None";
    int p = clamp_player(player);
    int source = clamp_to(s->settings.input_source[p], 0, 2);
    if (source == 2) {
        if (s->player_pad_name[p][0] && std::strcmp(s->player_pad_name[p], "Gamepad") != 0) return s->player_pad_name[p];
        if (s->settings.pad_guid[p][0] && std::memchr(s->settings.pad_guid[p], '\0', 40)) return s->settings.pad_guid[p];
        return "Gamepad";
    }
    if (source == 1 && p == 0 && s->mouse_offered) return s->settings.keyboard_mouse ? "Keyboard + Mouse" : "Keyboard";
    return source == 0 ? "None" : "Keyboard";
}

void model_set_keyboard_mouse(LauncherState* s, int on) {
    if (!s || !s->mouse_offered) return;
    LauncherSettings& st = s->settings;
    st.input_source[0] = 1;
    s->player_pad_id[0] = 0;
    st.pad_instance[0] = 0;
    s->player_pad_name[0][0] = '\0';
    st.pad_guid[0][0] = '\0';
    if (s->pad_modes_offered && s->pad_mode_per_player && (!s->profile || s->profile->pad_mode_count == 0))
        st.pad_mode[0] = 2;
    st.keyboard_mouse = on != 0;
}

void model_set_pad_mode(LauncherState* s, int player, int mode) {
    if (!s || !s->pad_modes_offered || !s->pad_mode_per_player) return;
    int p = clamp_to(player, 0, 1);
    if (s->profile && s->profile->pad_mode_count > 0) {
        for (int i = 0; i < s->profile->pad_mode_count; ++i) {
            if (s->profile->pad_modes[i].value == mode) {
                s->settings.pad_mode[p] = mode;
                return;
            }
        }
        return;
    }
    if (s->settings.input_source[p] == 1 && mode != 2) return;
    mode = clamp_to(mode, 0, 2);
    s->settings.pad_mode[p] = mode == 0 ? 1 : mode;
}

int model_player_button_count(const LauncherState* s, int player) {
    if (!s || !s->profile) return 12;
    const PlatformProfile* p = s->profile;
    int n = p->button_count;
    if (p->pad_mode_count > 0 && p->pad_modes) {
        int mode = s->settings.pad_mode[clamp_to(player, 0, 1)];
        for (int i = 0; i < p->pad_mode_count; ++i) {
            if (p->pad_modes[i].value == mode) n = p->pad_modes[i].button_count;
        }
    }
    return clamp_to(n, 0, 24);
}

int model_active_player_count(const LauncherState* s) {
    if (!s) return 1;
    int n = clamp_to(s->player_count, 1, 8);
    if (psx(s) && n > 2 && !s->settings.psx_multitap) n = 2;
    return n;
}

void model_set_deadzone(LauncherState* s, int player, int percent) {
    if (s) s->settings.deadzone[clamp_player(player)] = clamp_to(percent, 0, 100);
}

void model_set_mouse_sensitivity(LauncherState* s, float value) {
    if (s) s->settings.mouse_sensitivity = clamp_to(value, 0.01f, 0.5f);
}

void model_set_mouse_button_map(LauncherState* s, int button, int pad_button) {
    if (!s || button < 0 || button > 2) return;
    s->settings.mouse_button_map[button] = pad_button < 0 ? -1 : pad_button;
}

void model_toggle_mouse_invert_x(LauncherState* s) {
    if (s) flip(s->settings.mouse_invert_x);
}
void model_toggle_mouse_invert_y(LauncherState* s) {
    if (s) flip(s->settings.mouse_invert_y);
}

void model_set_gyro_sensitivity(LauncherState* s, float value) {
    if (s && s->gyro_offered) s->settings.gyro_sensitivity = clamp_to(value, 0.25f, 4.0f);
}

bool model_player_has_pad(const LauncherState* s) {
    if (!s) return false;
    int p = clamp_player(s->selected_player);
    return s->settings.input_source[p] == 2 && s->settings.pad_guid[p][0] != '\0';
}

void model_reset_shortcuts(LauncherState* s) {
    if (!s) return;
    std::memcpy(s->settings.shortcut_keys, s->default_shortcut_keys, sizeof s->settings.shortcut_keys);
    std::memcpy(s->settings.shortcut_pads, s->default_shortcut_pads, sizeof s->settings.shortcut_pads);
}

void model_reset_player_keys(LauncherState* s, int player) {
    if (!s || !s->host_keybinds || !s->has_default_settings) return;
    int p = clamp_player(player);
    std::memcpy(s->settings.key_bindings[p], s->settings_defaults.key_bindings[p], sizeof s->settings.key_bindings[p]);
    std::memcpy(s->settings.key_bindings_alt[p], s->settings_defaults.key_bindings_alt[p],
                sizeof s->settings.key_bindings_alt[p]);
}

// ---- Binding capture ----

namespace {

void stop_all_captures(LauncherState* s) {
    s->capture_active = false;
    s->capture_pad = false;
    s->capture_shortcut = false;
    s->map_all_active = false;
    s->capture_hotkey = false;
    s->capture_camera = false;
    s->capture_wait_release = false;
}

bool start_button_capture(LauncherState* s, int button, int slot, bool pad) {
    if (!s || button < 0 || button >= model_player_button_count(s, s->selected_player)) return false;
    stop_all_captures(s);
    s->capture_active = true;
    s->capture_index = button;
    s->capture_slot = slot == 1 ? 1 : 0;
    s->capture_pad = pad;
    s->capture_mouse_allowed = true;
    return true;
}

const int kMapAllOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

void map_all_capture_step(LauncherState* s) {
    bool pad = model_player_has_pad(s);
    s->capture_active = true;
    s->capture_index = kMapAllOrder[s->map_all_step];
    s->capture_slot = 0;
    s->capture_pad = pad;
    s->capture_wait_release = pad;
    s->capture_shortcut = false;
    s->capture_mouse_allowed = true;
}

}  // namespace

void model_begin_key_capture(LauncherState* s, int button) { start_button_capture(s, button, 0, false); }

void model_begin_key_capture_slot(LauncherState* s, int button, int slot) {
    start_button_capture(s, button, slot, false);
}

int model_begin_pad_capture(LauncherState* s, int button) {
    if (!s) return 0;
    start_button_capture(s, button, 0, true);
    return model_player_button_count(s, s->selected_player);
}

void model_begin_shortcut_capture(LauncherState* s, int row, bool pad) {
    if (!s || row < 0 || row >= s->shortcut_count) return;
    stop_all_captures(s);
    s->capture_active = true;
    s->capture_shortcut = true;
    s->capture_index = row;
    s->capture_pad = pad;
    s->capture_slot = 0;
}

void model_begin_hotkey_capture(LauncherState* s, int i) {
    if (!s || i < 0 || i >= 18) return;
    stop_all_captures(s);
    s->capture_hotkey = true;
    s->capture_hotkey_index = i;
}

void model_begin_camera_key_capture(LauncherState* s, int i) {
    if (!s || i < 0 || i >= 12) return;
    stop_all_captures(s);
    s->capture_camera = true;
    s->capture_camera_index = i;
}

void model_begin_map_all(LauncherState* s) {
    if (!s || !psx(s)) return;
    stop_all_captures(s);
    s->map_all_active = true;
    s->map_all_step = 0;
    map_all_capture_step(s);
    s->capture_wait_release = false;
}

void model_map_all_next(LauncherState* s) {
    if (!s || !s->map_all_active) return;
    if (s->map_all_step >= 23) {
        stop_all_captures(s);
        return;
    }
    ++s->map_all_step;
    map_all_capture_step(s);
}

void model_capture_store_key(LauncherState* s, int code) {
    if (!s || !s->capture_active || s->capture_pad) return;
    int i = s->capture_index;
    if (s->capture_shortcut) {
        if (i >= 0 && i < s->shortcut_count) s->settings.shortcut_keys[i] = code;
        return;
    }
    int p = clamp_player(s->selected_player);
    if (i < 0 || i >= model_player_button_count(s, p)) return;
    if (s->capture_slot == 1) s->settings.key_bindings_alt[p][i] = code;
    else s->settings.key_bindings[p][i] = code;
}

void model_capture_store_pad(LauncherState* s, int code) {
    if (!s || !s->capture_active || !s->capture_pad) return;
    int i = s->capture_index;
    if (s->capture_shortcut) {
        if (i >= 0 && i < s->shortcut_count) s->settings.shortcut_pads[i] = code;
        return;
    }
    int p = clamp_player(s->selected_player);
    if (i >= 0 && i < model_player_button_count(s, p)) s->settings.pad_bindings[p][i] = code;
}

int model_shortcut_pad_code(const LauncherState* s, int row, int button) {
    // 1000 + 2^31 does not fit the 32-bit code: buttons stop at 30.
    if (!s || button < 0 || button > 30) return 0;
    if (row == s->default_shortcut_row && row >= 0) return 1000 + (1 << button);
    return button + 1;
}

void model_cancel_capture(LauncherState* s) {
    if (!s) return;
    s->capture_active = false;
    s->capture_pad = false;
    s->capture_shortcut = false;
    s->map_all_active = false;
    s->capture_wait_release = false;
}

void model_cancel_hotkey_capture(LauncherState* s) {
    if (s) s->capture_hotkey = false;
}

void model_cancel_camera_capture(LauncherState* s) {
    if (s) s->capture_camera = false;
}

// ---- Gates and netplay queries ----

bool model_has_expectation(const LauncherState* s) {
    return s && (s->has_expected_crc32 || s->expected_sha256_count > 0 || s->expected_sha1_count > 0 ||
                 model_has_accepted_rom(s));
}

namespace {
bool disc_profile(const LauncherState* s) { return s->profile && s->profile->disc_layout_kind == 1; }
}  // namespace

bool model_can_play(const LauncherState* s) {
    if (!s || !s->has_game_file || s->game_size <= 0) return false;
    if (s->settings.rom_patch_enabled && !s->settings.rom_patch_path[0]) return false;
    if (disc_profile(s)) {
        if (s->disc_layout_status == 0 || s->disc_layout_status == 3) return false;
    } else if (model_has_expectation(s) && s->game_status != 1) {
        return false;
    }
    if (s->bios_supported && !s->bios_usable) return false;
    return !s->job_running;
}

bool model_mods_allowed(const LauncherState* s) {
    if (!s || s->quit_requested || s->job_running) return false;
    if (disc_profile(s)) return s->has_game_file && s->disc_layout_status == 1;
    return true;
}

bool model_netplay_available(const LauncherState* s) {
    if (!s || !s->netplay_enabled) return false;
    if (disc_profile(s))
        return s->has_game_file && s->disc_layout_status == 1 && s->disc_layout_accepted && s->disc_layout_id[0];
    return true;
}

int model_netplay_max_players(const LauncherState* s, int lan) {
    if (!s) return 2;
    if (s->netplay_enabled) {
        int answer = netplay_new_lobby_max_players(s->netplay_ops, lan);
        if (answer > 1) return answer;
    }
    int n = s->player_count < 1 ? 2 : s->player_count;
    return clamp_to(n, 2, 8);
}

const char* model_netplay_start_error_text(const char* code, bool second) {
    if (!code || !*code) return nullptr;
    if (std::strcmp(code, "ice_not_connected") == 0)
        return "Couldn't start: not every player has a connection to the host yet. Wait for each seat to show "
               "connected, remove anyone stuck, and press Play again. Spectators can't join a match carried by the host.";
    if (std::strcmp(code, "host_relay_unproven") == 0)
        return "Couldn't start through the host: a guest hasn't proven it can reach you. Wait for every seat to show "
               "connected, then press Play again.";
    if (std::strcmp(code, "host_relay_spectators") == 0)
        return "A match carried by the host can't include spectators. Remove them and press Play again.";
    if (std::strcmp(code, "relay_unavailable") == 0) {
        if (second)
            return "Couldn't start through the host. A guest has no connection to you yet. Wait for each seat to show "
                   "connected and remove any spectators.";
        return "Couldn't start through the host. A guest can't reach your port, or no public endpoint was found. Check "
               "port forwarding/UPnP and remove any spectators.";
    }
    return nullptr;
}

bool model_setup_inputs_ready(const LauncherState* s) {
    if (!s || s->job_running || !s->has_game_file) return false;
    if (!model_all_discs_found(s)) return false;
    if (s->bios_supported && !s->bios_usable) return false;
    if (s->sources_missing && !s->prepare_done) return false;
    if (disc_profile(s) && !(s->disc_layout_status == 1 && s->disc_layout_accepted)) return false;
    return true;
}

void model_finish_setup(LauncherState* s) {
    if (!model_setup_inputs_ready(s)) return;
    model_remember_paths(s);
    s->setup_shown = false;
    s->job_text[0] = '\0';
    s->status_text[0] = '\0';
}

bool model_toolchain_next_allowed(const LauncherState* s) {
    if (!s || !s->toolchain_step) return true;
    if (s->job_running) return false;
    bool needs = !s->toolchain_ready || (s->toolchain_update_available && !s->toolchain_kept);
    if (needs && !s->toolchain_auto_download) return s->toolchain_zip_path[0] != '\0';
    return true;
}
