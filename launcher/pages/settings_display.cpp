/*
 * Draws the display settings in one of two layouts, chosen by whether the state offers any of the
 * extended options. Both layouts are lists of small row functions that read the launcher state,
 * draw a label with a button, checkbox or combo, and pass changes to the model; the render thread
 * rows write the settings directly. Widths are measured from the possible texts before a row is
 * drawn, so controls keep their size as values change. Order within a row matters, since tips and
 * spacing calls follow the control they belong to. Two public queries tell callers which layout
 * and rows to expect.
 */
#include "launcher/pages/settings_display.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/helpers.h"
#include "launcher/core/launcher.h"
#include "launcher/core/model.h"
#include "launcher/core/theme.h"
#include "launcher/core/widgets.h"
#include "launcher/pages/page_kit.h"
#include "launcher/pages/page_pick.h"
#include "launcher/pages/shader_presets.h"

namespace {

constexpr const char* kFrameBlendTip =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
    "explosions) as a CRT would; costs a\nlittle motion ghosting.";
constexpr const char* kInternalResTip =
    "Renders the game at this height, not an upscale.\nCost grows with the square of the scale.\nMatch display uses "
    "your monitor's full resolution.\nApplies when the game starts.\nAuto renders at your monitor's resolution and "
    "steps down\nwhen the game would miss frames, then back up.\nNetplay: your view only; other players are "
    "unaffected.";
constexpr const char* kSupersamplingTip =
    "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality via GPU "
    "FBO;\nCPU VRAM authority stays at 1x for snaps/digests.";
// Shown by draw_extended on the disabled FMV row, in place of a choice that has no effect at that
// moment.
constexpr const char* kFmvOffTip = "Antialiasing is off, so video is presented with hard pixels.";
constexpr const char* kScanlinesTip =
    "Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline pitch; cleanest "
    "when the\nwindow is at least twice the console's line count tall.";
// The bytes E2 80 94 are an em dash in UTF-8. The space after \x94 has to stay, because a hex
// escape would swallow a following hex digit.
constexpr const char* kVsyncComboTip =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh "
    "rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game "
    "fast.";
// Leaves out the Adaptive mode, which the checkbox row cannot select.
constexpr const char* kVsyncCheckTip =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run "
    "the game fast.";
constexpr const char* kRewindTip =
    "Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off clears the stored history.";
constexpr const char* kRewindBufferTip =
    "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nKeeping more history uses more "
    "memory.\nTakes effect on the next launch.";
constexpr const char* kRewindIntervalTip =
    "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nSmaller intervals give finer control when choosing a "
    "moment.\nTakes effect on the next launch.";
constexpr const char* kRunAheadTip =
    "Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of "
    "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
    "netplay,\nwhere a peer's input cannot be predicted.";
constexpr const char* kRenderThreadTip =
    "Draws on a separate thread so the game keeps running while a frame renders.\nTurn off if you see stutter or "
    "glitches. Applies at next launch.";
constexpr const char* kPresentThreadTip =
    "Shows finished frames from another thread so waiting for the display never stalls drawing.\nNeeds Render "
    "thread. Applies at next launch.";
constexpr const char* kSmoothMotionTip =
    "Adds extra in-between frames up to your display's refresh rate, made from the camera.\nAdds up to one frame of "
    "delay. Needs Render thread. Applies at next launch.";

// Measures without passing the text hook: only drawn texts go through it.
void widen(const char* text, void* user) {
    // `user` is the caller's running maximum, which must start at 0. Null text measures as an
    // empty string.
    float* widest = static_cast<float*>(user);
    *widest = std::max(*widest, ImGui::CalcTextSize(text ? text : "").x);
}

float label_width(const char* label) { return ImGui::CalcTextSize(label).x; }

// A labelled button that shows the setting's label and cycles it.
bool cycle_row(LauncherState* s, const LauncherTheme& t, const char* label, ModelCycleFn cycle, ModelLabelFn text,
               const char* scope = nullptr, const char* tip = nullptr, bool enabled = true,
               const char* shown_override = nullptr) {
    // Finds the widest label among the values the setting can cycle through, so the button stays
    // the same size from one click to the next.
    float widest = 0;
    model_for_each_cycle_label(s, cycle, text, widen, &widest);
    const float w = page_cycle_width(widest, ImGui::GetStyle().FramePadding.x, ImGui::GetContentRegionAvail().x,
                                     label_width(label), t.gap);
    theme_setting_label(label, t, w);
    // The ids keep rows apart when their buttons show the same text, such as two settings that
    // both read "Off". The optional scope adds a second level, and both must be popped in step.
    if (scope) ImGui::PushID(scope);
    ImGui::PushID(label);
    // An override changes just the text on the button, not the stored setting.
    const char* shown = shown_override ? shown_override : text(s);
    const bool pressed = page_button(shown ? shown : "", ImVec2(w, 30), enabled);
    if (tip) page_hover_tip(tip, true);
    ImGui::PopID();
    if (scope) ImGui::PopID();
    // Runs once the button is drawn and the ids are popped, so the new label appears on the next
    // frame.
    if (pressed) cycle(s);
    return pressed;
}

// A labelled checkbox; the toggle runs when it is clicked.
bool check_row(const LauncherTheme& t, const char* label, const char* id, bool value, const char* tip = nullptr) {
    theme_setting_label(label, t, ImGui::GetFrameHeight());
    // ImGui flips this copy, not the setting. The caller gets true on a click and must then run
    // the toggle itself, or the box springs back on the next frame.
    bool v = value;
    const bool changed = ImGui::Checkbox(id, &v);
    page_item_done();
    if (tip) page_hover_tip(tip, true);
    return changed;
}

void window_scale_row(LauncherState* s, const LauncherTheme& t) {
    static const char* const kScales[6] = {"1x", "2x", "3x", "4x", "5x", "6x"};
    float widest = 0;
    for (const char* k : kScales) widen(k, &widest);
    const float w = theme_combo_width("Window scale", t, widest, true);
    theme_setting_label("Window scale", t, w);
    // Keeps the index into kScales in range: a stored 0 shows "1x" and a stored 9 shows "6x". The
    // stored value itself is not corrected until the user picks an entry.
    const int current = std::clamp(s->settings.window_scale, 1, 6);
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##window_scale", lkt_ui_text(kScales[current - 1]))) {
        for (int i = 1; i <= 6; ++i)
            if (page_selectable(kScales[i - 1], i == current)) model_set_window_scale(s, i);
        ImGui::EndCombo();
    }
    page_item_done();
}

void renderer_row(LauncherState* s, const LauncherTheme& t) {
    float widest = 0;
    const int count = model_renderer_count(s);
    for (int i = 0; i < count; ++i) {
        const char* name = model_renderer_name(s, i);
        // Nameless entries are left out of the measuring here and out of the list below, so a
        // model may have gaps in its numbering.
        if (name && *name) widen(name, &widest);
    }
    const float w = theme_combo_width("Renderer", t, widest, true);
    theme_setting_label("Renderer", t, w);
    ImGui::SetNextItemWidth(w);
    const char* current = model_renderer_label(s);
    if (ImGui::BeginCombo("##renderer", lkt_ui_text(current))) {
        for (int i = 0; i < count; ++i) {
            const char* name = model_renderer_name(s, i);
            if (!name || !*name) continue;
            ImGui::PushID(i);
            // `i` is the model's own index, not the position in the visible list, so skipped names
            // do not shift the choice. The same index serves as the id, which keeps entries with
            // equal names apart.
            if (page_selectable(name, i == s->settings.renderer)) model_set_renderer(s, i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    page_item_done();
    page_hover_tip(current, true);
    const char* note = model_renderer_note(s);
    if (note && *note) page_text_colored(t.text_dim, note);
}

void internal_res_row(LauncherState* s, const LauncherTheme& t) {
    float widest = 0;
    const int count = model_internal_res_count(s);
    for (int i = 0; i < count; ++i) {
        const char* name = model_internal_res_name(s, i);
        if (name && *name) widen(name, &widest);
    }
    const float w = theme_combo_width("Internal resolution", t, widest, true);
    theme_setting_label("Internal resolution", t, w);
    ImGui::SetNextItemWidth(w);
    // Read once before the list opens, so all entries of this frame are compared with the same
    // value even if one of them is picked on the way.
    const int index = model_internal_res_index(s);
    if (ImGui::BeginCombo("##internal_resolution", lkt_ui_text(model_internal_res_label(s)))) {
        for (int i = 0; i < count; ++i) {
            const char* name = model_internal_res_name(s, i);
            if (!name || !*name) continue;
            ImGui::PushID(i);
            if (page_selectable(name, i == index)) model_set_internal_res(s, i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    page_item_done();
    page_hover_tip(kInternalResTip, true);
    // The note wraps below the combo and is drawn only when there is text, so the row takes no
    // extra height otherwise.
    const char* note = model_internal_res_note(s);
    if (note && *note) page_text_wrapped_colored(t.text_dim, note);
}

// Draws at most one filter row. Sharp fractional scaling comes first, then texture filtering if
// the layout allows it, then the linear checkbox unless it is hidden. With allow_texture_filter
// false, an offered texture filter is passed over and the linear test decides.
void filter_rows(LauncherState* s, const LauncherTheme& t, bool allow_texture_filter) {
    if (s->sharp_fractional_offered) {
        cycle_row(s, t, "Scaling filter", model_cycle_scaling_filter, model_scaling_filter_label);
    } else if (allow_texture_filter && s->texture_filter_offered) {
        cycle_row(s, t, "Texture filtering", model_cycle_texture_filter, model_texture_filter_label);
    } else if (!s->linear_filter_hidden) {
        if (check_row(t, "Linear filtering", "##filter", s->settings.linear_filtering != 0))
            model_toggle_linear_filter(s);
    }
}

void frame_blend_row(LauncherState* s, const LauncherTheme& t) {
    // The offered test has to stand first: check_row draws the row as it is evaluated, so swapping
    // the two would show a checkbox that is not offered. The two rows below rely on the same
    // order.
    if (s->frame_blend_offered &&
        check_row(t, "Frame blending", "##frame_blend", s->settings.frame_blend != 0, kFrameBlendTip))
        model_toggle_frame_blend(s);
}

void affine_row(LauncherState* s, const LauncherTheme& t) {
    if (s->affine_smoothing_offered &&
        check_row(t, "Affine background smoothing", "##affine_filter", s->settings.affine_smoothing != 0))
        model_toggle_affine_smoothing(s);
}

void integer_scaling_row(LauncherState* s, const LauncherTheme& t) {
    if (s->integer_scaling_offered &&
        check_row(t, "Integer scaling", "##intscale", s->settings.integer_scaling != 0))
        model_toggle_integer_scaling(s);
}

void screen_layout_row(LauncherState* s, const LauncherTheme& t) {
    // Without layouts to choose from nothing is drawn, not even the label.
    if (s->screen_layout_count > 0)
        cycle_row(s, t, "Screen layout", model_cycle_screen_layout, model_screen_layout_label, "screen_layout");
}

void scanline_rows(LauncherState* s, const LauncherTheme& t) {
    theme_row_label("Scanlines", t, 0);
    bool on = s->settings.scanlines != 0;
    if (ImGui::Checkbox("##scanlines", &on)) model_toggle_scanlines(s);
    page_hover_tip(kScanlinesTip, true);
    // Looks at the setting again instead of the local copy, so the strength row follows what the
    // toggle left behind, within the same frame.
    if (!s->settings.scanlines) return;
    theme_row_label("Scanline strength", t, 0);
    ImGui::PushID("scanline_strength");
    int strength = model_scanline_strength(s);
    ImGui::SetNextItemWidth(150);
    // AlwaysClamp also holds typed values, entered with Ctrl+click, to 1 to 100; dragging alone
    // would be limited without it. The format prints 40 as "40%".
    if (ImGui::SliderInt("##scanline_strength", &strength, 1, 100, "%d%%", ImGuiSliderFlags_AlwaysClamp))
        model_set_scanline_strength(s, strength);
    ImGui::PopID();
}

void vsync_combo_row(LauncherState* s, const LauncherTheme& t) {
    // The numbers are the stored settings values and do not follow the display order: Off is 2, On
    // is 1 and Adaptive is 3. vsync_checkbox_row depends on the same value for Off.
    static const OptionItem kModes[3] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};
    const float w = theme_vsync_combo_width(t);
    theme_setting_label("VSync", t, w);
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##vsync_mode", lkt_ui_text(model_vsync_label(s)))) {
        for (const OptionItem& m : kModes)
            if (page_selectable(m.label, s->settings.vsync == m.value)) model_set_vsync_mode(s, m.value);
        ImGui::EndCombo();
    }
    page_item_done();
    page_hover_tip(kVsyncComboTip, true);
}

void rewind_rows(LauncherState* s, const LauncherTheme& t) {
    if (check_row(t, "Rewind", "##rewind_enabled", s->settings.rewind_enabled != 0, kRewindTip))
        model_toggle_rewind(s);
    // Read after the toggle so that the two rows below react at once. They stay visible but
    // disabled when rewind is off, which keeps the rows beneath from jumping.
    const bool on = s->settings.rewind_enabled != 0;
    cycle_row(s, t, "Rewind buffer", model_cycle_rewind_buffer, model_rewind_buffer_label, nullptr, kRewindBufferTip,
              on);
    cycle_row(s, t, "Rewind interval", model_cycle_rewind_interval, model_rewind_interval_label, nullptr,
              kRewindIntervalTip, on);
}

// Returns a pointer into `path`, just past its last slash or backslash, so it lives no longer than
// the path. "packs/hd" gives "hd", a name without separators comes back whole, and a path ending
// in a separator gives an empty string. `path` must not be null.
const char* path_tail(const char* path) {
    const char* tail = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') tail = p + 1;
    return tail;
}

void hd_textures_extended_row(LauncherState* s, const LauncherTheme& t) {
    bool on = s->settings.hd_textures != 0;
    if (ImGui::Checkbox(lkt_ui_text("HD textures"), &on)) model_toggle_hd_textures(s);
    ImGui::SameLine(0, 14);
    const char* dir = s->settings.hd_texture_dir;
    const char* tail = dir[0] ? path_tail(dir) : "";
    const char* text = tail[0] ? tail : "(none selected)";
    char fitted[512];
    // Fitted to the room left on the line after the checkbox, so it has to be measured after
    // SameLine.
    lkt_ellipsize_left(text, ImGui::GetContentRegionAvail().x, fitted, sizeof fitted);
    page_text_colored(t.text_dim, fitted);
    // The folder goes through "%s" because a path may contain percent signs, which SetTooltip
    // would otherwise read as format codes.
    if (dir[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", dir);
}

void render_thread_rows(LauncherState* s, const LauncherTheme& t) {
    if (!model_render_thread_available(s)) return;
    theme_setting_label("Render thread", t, 150);
    bool render = s->settings.render_thread != 0;
    // This group stores its values as 1 or 0 straight into the settings, without a model toggle.
    if (ImGui::Checkbox("##render_thread", &render)) s->settings.render_thread = render ? 1 : 0;
    page_hover_tip(kRenderThreadTip, true);
    // Asked after the render thread checkbox has been handled, so a click there counts in the same
    // frame. The answer is kept in a local because BeginDisabled and EndDisabled must pair up,
    // even if a checkbox in between changes the settings.
    const bool allowed = model_present_thread_allowed(s);
    if (!allowed) ImGui::BeginDisabled();
    theme_setting_label("Present thread", t, 150);
    bool present = s->settings.present_thread != 0;
    if (ImGui::Checkbox("##present_thread", &present)) s->settings.present_thread = present ? 1 : 0;
    page_hover_tip(kPresentThreadTip, true);
    theme_setting_label("Smooth motion", t, 150);
    bool smooth = s->settings.smooth_motion != 0;
    if (ImGui::Checkbox("##frame_generation", &smooth)) s->settings.smooth_motion = smooth ? 1 : 0;
    page_hover_tip(kSmoothMotionTip, true);
    if (!allowed) ImGui::EndDisabled();
}

void vsync_checkbox_row(LauncherState* s, const LauncherTheme& t) {
    // Any value but 2 shows as ticked, so a stored Adaptive (3) reads as on here.
    if (check_row(t, "VSync", "##vsync", s->settings.vsync != 2, kVsyncCheckTip)) model_toggle_vsync(s);
}

void hd_pack_basic_row(LauncherState* s, const LauncherTheme& t) {
    bool on = s->settings.hd_textures != 0;
    if (ImGui::Checkbox(lkt_ui_text("HD texture pack"), &on)) model_toggle_hd_textures(s);
    // The folder row stays usable while the pack is switched off, so a folder can be chosen first.
    page_folder_row(s, t, s->settings.hd_texture_dir, "hd_pack", "Select HD pack folder (contains hires.txt)",
                    model_set_hd_pack_dir);
}

void draw_extended(LauncherState* s, const LauncherTheme& t) {
    // The two rows exclude each other: an offered window size replaces the plain 1x to 6x scale.
    if (s->window_size_offered) cycle_row(s, t, "Window size", model_cycle_window_size, model_window_size_label);
    else window_scale_row(s, t);
    integer_scaling_row(s, t);
    if (model_renderer_choice_visible(s)) renderer_row(s, t);
    // A list of internal resolutions takes the place of the supersampling button; the button
    // appears only when the model has no such list but the option is offered.
    if (model_has_internal_res(s)) internal_res_row(s, t);
    else if (s->internal_res_offered)
        cycle_row(s, t, "Supersampling", model_cycle_supersampling, model_supersampling_label, "supersampling",
                  kSupersamplingTip);
    page_display_fullscreen_row(s, &t);
    screen_layout_row(s, t);
    page_display_aspect_row(s, &t);
    filter_rows(s, t, true);
    frame_blend_row(s, t);
    if (s->antialias_offered)
        cycle_row(s, t, "Antialiasing", model_cycle_antialias, model_antialias_label, "antialiasing");
    if (s->fmv_filter_offered) {
        // With antialiasing offered and set to 0, the FMV row is locked: it shows "Nearest",
        // explains why in its tip and ignores clicks. The stored filter is left alone, so it shows
        // again once antialiasing is turned back on.
        const bool forced = s->antialias_offered && s->settings.antialias == 0;
        cycle_row(s, t, "FMV filtering", model_cycle_fmv_filter, model_fmv_filter_label, "fmv_filter",
                  forced ? kFmvOffTip : nullptr, !forced, forced ? "Nearest" : nullptr);
    }
    affine_row(s, t);
    page_draw_shader_row(s, &t, 0);
    if (s->screen_model_offered)
        cycle_row(s, t, "Screen model", model_cycle_screen_model, model_screen_model_label);
    if (s->scanlines_offered) scanline_rows(s, t);
    // Renderer 0 gets neither row. The target row depends on the interpolation setting as it
    // stands after the toggle, so it comes and goes in the same frame as the click.
    if (s->presentation_target_offered && s->settings.renderer != 0) {
        if (check_row(t, "Frame interpolation", "##fi", s->settings.frame_interpolation != 0))
            model_toggle_frame_interpolation(s);
        if (s->settings.frame_interpolation)
            cycle_row(s, t, "Presentation target", model_cycle_presentation_target, model_presentation_target_label);
    }
    // The override check is more than a question: when a mod forces vsync off it draws the
    // replacement row itself. It must therefore be called once per frame, and only after
    // vsync_offered has passed.
    if (s->vsync_offered && !page_display_vsync_overridden(s, &t)) vsync_combo_row(s, t);
    if (s->skip_fmv_offered && check_row(t, "Skip FMVs", "##skipfmv", s->settings.skip_fmv != 0))
        model_toggle_skip_fmv(s);
    if (s->rewind_offered) rewind_rows(s, t);
    if (s->run_ahead_offered) page_display_run_ahead_row(s, &t);
    if (s->hd_textures_offered) hd_textures_extended_row(s, t);
}

// Used when no extended option is offered. It has rows of its own, such as the render thread
// group, the VSync checkbox and the HD pack folder, so a change to a shared row function shows up
// in both layouts while a change to the order has to be made in each.
void draw_basic(LauncherState* s, const LauncherTheme& t) {
    window_scale_row(s, t);
    render_thread_rows(s, t);
    page_display_fullscreen_row(s, &t);
    screen_layout_row(s, t);
    page_display_aspect_row(s, &t);
    integer_scaling_row(s, t);
    filter_rows(s, t, false);
    affine_row(s, t);
    frame_blend_row(s, t);
    if (s->run_ahead_offered) page_display_run_ahead_row(s, &t);
    if (s->vsync_offered && !page_display_vsync_overridden(s, &t)) vsync_checkbox_row(s, t);
    page_draw_shader_row(s, &t, 0);
    if (s->hd_textures_offered) hd_pack_basic_row(s, t);
}

}  // namespace

// Fits the label plus padding, but stays within the room beside the row label and never goes under
// 150. With widest 200, inset 8, label 100 and gap 12, a room of 500 gives 216, since the limit is
// 388. A room of 300 cuts it to 188, and a room of 200 leaves only 88, so 150 is used.
float page_cycle_width(float widest, float inset, float room, float label, float gap) {
    float w = std::max(150.0f, 2 * inset + widest);
    const float limit = std::max(150.0f, room - label - gap);
    return w > limit ? limit : w;
}

// Decides which layout page_draw_display uses. A new row that exists only in draw_extended needs
// its flag here too; otherwise a state offering just that option would get the basic layout, where
// the row is missing.
bool page_display_has_extended_options(LauncherState* s) {
    if (!s) return false;
    return s->window_size_offered || model_renderer_choice_visible(s) || s->internal_res_offered ||
           s->antialias_offered || s->texture_filter_offered || s->screen_model_offered || s->scanlines_offered ||
           s->fmv_filter_offered || s->presentation_target_offered || s->skip_fmv_offered || s->rewind_offered;
}

// section_draw_video fills the column without scrolling when this is false. A new optional row
// should be added to this test, or it could be cut off at the bottom of a filled child.
bool page_display_has_optional_rows(LauncherState* s) {
    if (!s) return false;
    return page_display_has_extended_options(s) || (s->aspect_names && s->aspect_count > 0) || s->aspect_mask != 0 ||
           s->shader_presets_offered || s->sharp_fractional_offered || s->affine_smoothing_offered ||
           s->frame_blend_offered || s->vsync_offered || s->run_ahead_offered || s->integer_scaling_offered ||
           s->hd_textures_offered || s->screen_layout_count > 0;
}

void page_draw_display(LauncherState* state, const LauncherTheme* theme) {
    if (!state || !theme) return;
    theme_section_header("DISPLAY");
    if (page_display_has_extended_options(state)) draw_extended(state, *theme);
    else draw_basic(state, *theme);
}

void page_display_aspect_row(LauncherState* s, const LauncherTheme* theme) {
    if (!s || !theme) return;
    const bool listed = s->aspect_names && s->aspect_count > 0;
    // Either a list of names or a nonzero mask is enough to show the row; with neither, nothing is
    // drawn.
    if (!listed && s->aspect_mask == 0) return;
    const LauncherTheme& t = *theme;
    const char* title = s->aspect_title && *s->aspect_title ? s->aspect_title : "Aspect ratio";
    float widest = 0;
    model_for_each_cycle_label(s, model_cycle_aspect, model_aspect_label, widen, &widest);
    float w = theme_combo_width(title, t, widest, false);
    float label_w = w;
    // Reserves room for the tag and its 8 pixel gap, the same gap SameLine uses below. A tag 90
    // wide adds 98 to the reserved width, while the button itself keeps its width of `w`.
    if (s->aspect_experimental) label_w += ImGui::CalcTextSize("EXPERIMENTAL").x + 8;
    theme_setting_label(title, t, label_w);
    ImGui::PushID("aspect_ratio");
    if (page_button(model_aspect_label(s), ImVec2(w, 30))) model_cycle_aspect(s);
    if (s->aspect_note && *s->aspect_note) page_hover_tip(s->aspect_note, true);
    if (s->aspect_experimental) {
        ImGui::SameLine(0, 8);
        ImGui::AlignTextToFramePadding();
        page_text_colored(t.warn, "EXPERIMENTAL");
    }
    ImGui::PopID();
}

void page_display_fullscreen_row(LauncherState* s, const LauncherTheme* theme) {
    if (!s || !theme) return;
    static const OptionItem kModes[3] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
    const LauncherTheme& t = *theme;
    float widest = 0;
    for (const OptionItem& m : kModes) widen(m.label, &widest);
    // A combo also has an arrow button as wide as the frame is high, so that is added to the text
    // before the width is worked out.
    const float w = page_cycle_width(widest + ImGui::GetFrameHeight(), ImGui::GetStyle().FramePadding.x,
                                     ImGui::GetContentRegionAvail().x, label_width("Fullscreen"), t.gap);
    theme_setting_label("Fullscreen", t, w);
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##fullscreen", lkt_ui_text(model_fullscreen_label(s)))) {
        for (const OptionItem& m : kModes)
            if (page_selectable(m.label, s->settings.fullscreen == m.value))
                model_set_fullscreen_mode(s, m.value);
        ImGui::EndCombo();
    }
    page_item_done();
}

void page_display_run_ahead_row(LauncherState* s, const LauncherTheme* theme) {
    if (!s || !theme) return;
    static const OptionItem kDepths[5] = {{0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};
    // The combo returns the value now chosen, where the value is the number of frames ahead. The
    // model is called only when it differs from the stored one, not on every frame.
    const int chosen = theme_value_combo("Run-ahead", *theme, "##run_ahead", kDepths, 5, s->settings.run_ahead);
    page_hover_tip(kRunAheadTip, true);
    if (chosen != s->settings.run_ahead) model_set_run_ahead(s, chosen);
}

// Returns false and draws nothing unless the model names a mod that turns vsync off. Otherwise it
// draws a locked "Off" combo with the mod's name beneath and returns true, which tells the caller
// to leave out its own VSync row.
bool page_display_vsync_overridden(LauncherState* s, const LauncherTheme* theme) {
    if (!s || !theme) return false;
    const char* mod = model_vsync_off_mod_name(s);
    if (!mod || !*mod) return false;
    const LauncherTheme& t = *theme;
    const float w = theme_vsync_combo_width(t);
    theme_setting_label("VSync", t, w);
    ImGui::SetNextItemWidth(w);
    ImGui::BeginDisabled();
    // Disabled items take no clicks, so the list does not open; EndCombo is still needed for the
    // case where BeginCombo returns true.
    if (ImGui::BeginCombo("##vsync_overridden", lkt_ui_text("Off"))) ImGui::EndCombo();
    ImGui::EndDisabled();
    char text[256];
    // A very long mod name is cut so that the whole line fits in 255 characters plus the
    // terminator.
    std::snprintf(text, sizeof text, "%s %s", "Off while this mod is on:", mod);
    page_text_wrapped_colored(t.text_dim, text);
    return true;
}
