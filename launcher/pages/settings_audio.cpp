/*
 * Draws the audio settings as a column of rows: sample rate, volume, output device, SPU quality,
 * MSU-1 music and language, leaving out those the state does not offer. Each frame the rows read
 * their current values from the launcher state and hand changes to model functions rather than
 * writing the settings themselves. Rows with a cycling button first measure the possible labels,
 * so the button keeps one width while its value changes. page_audio_has_optional_rows lets the
 * caller choose a layout before anything is drawn.
 */
#include "launcher/pages/settings_audio.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/helpers.h"
#include "launcher/core/launcher.h"
#include "launcher/core/model.h"
#include "launcher/core/profile.h"
#include "launcher/core/theme.h"
#include "launcher/core/widgets.h"
#include "launcher/pages/page_kit.h"
#include "launcher/pages/page_pick.h"
#include "launcher/pages/settings_display.h"

namespace {

// Measures without passing the text hook: only drawn texts go through it.
void widen(const char* text, void* user) {
    // `user` points to a float the caller has set to 0; it holds the largest width seen so far. A
    // null label counts as empty text.
    float* widest = static_cast<float*>(user);
    *widest = std::max(*widest, ImGui::CalcTextSize(text ? text : "").x);
}

void sample_rate_row(LauncherState* s, const LauncherTheme& t) {
    float widest = 0;
    // Measures the labels the button can cycle through, not just the current one, so the row does
    // not shift on a click.
    model_for_each_cycle_label(s, model_cycle_sample_rate, model_sample_rate_label, widen, &widest);
    const float w = page_cycle_width(widest, ImGui::GetStyle().FramePadding.x, ImGui::GetContentRegionAvail().x,
                                     ImGui::CalcTextSize("Sample rate").x, t.gap);
    theme_setting_label("Sample rate", t, w);
    ImGui::PushID("sample_rate");
    if (page_button(model_sample_rate_label(s), ImVec2(w, 30))) model_cycle_sample_rate(s);
    page_hover_tip("Choose the host audio output sample rate. Game and music speed stay unchanged.", false);
    ImGui::PopID();
}

void volume_row(LauncherState* s, const LauncherTheme& t) {
    theme_setting_label("Volume", t, 150);
    ImGui::PushID("vol");
    const bool minus = page_button("-", ImVec2(32, 30));
    ImGui::SameLine(0, 6);
    // Marks the left edge of a 74 pixel slot for the number. A text 30 wide starts (74 - 30) / 2 =
    // 22 pixels in, and the plus button is placed from the slot, so it stays put whether the value
    // has one digit or three.
    const float slot = ImGui::GetCursorPosX();
    // Room enough for any int: eleven characters at most, the percent sign and the terminator.
    char value[16];
    std::snprintf(value, sizeof value, "%d%s", s->settings.volume, "%");
    const char* shown = lkt_ui_text(value);
    ImGui::SetCursorPosX(slot + (74 - ImGui::CalcTextSize(shown).x) / 2);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(shown);
    ImGui::SameLine();
    ImGui::SetCursorPosX(slot + 74 + 6);
    const bool plus = page_button("+", ImVec2(32, 30));
    page_hover_tip("Adjust the game's output volume.", false);
    ImGui::PopID();
    // Applied after the row is drawn, so the new number shows on the next frame.
    if (plus) model_adjust_volume(s, 5);
    else if (minus) model_adjust_volume(s, -5);
}

void device_row(LauncherState* s, const LauncherTheme& t) {
    theme_row_label("Output device", t, 0);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    if (ImGui::BeginCombo("##audiodev", lkt_ui_text(model_audio_device_label(s)))) {
        // An empty audio_device stands for the system default, which is chosen by passing nullptr
        // instead of a name.
        if (page_selectable("(system default)", s->settings.audio_device[0] == '\0'))
            model_set_audio_device(s, nullptr);
        for (int i = 0; i < s->audio_device_count; ++i) {
            const char* name = s->audio_device_names[i];
            if (!name || !*name) continue;
            // The index in the id keeps two devices with the same name apart. Selection goes by
            // name, though, so both would show as chosen.
            ImGui::PushID(i);
            if (page_selectable(name, std::strcmp(name, s->settings.audio_device) == 0))
                model_set_audio_device(s, name);
            ImGui::PopID();
        }
        // Unlike EndChild, EndCombo may run only when BeginCombo returned true.
        ImGui::EndCombo();
    }
    page_item_done();
}

void msu1_row(LauncherState* s, const LauncherTheme& t) {
    bool on = s->settings.msu1_enabled != 0;
    // ImGui flips the local copy; the setting itself changes through the model toggle, and the
    // copy is read afresh next frame.
    if (ImGui::Checkbox(lkt_ui_text("Enable MSU-1 music"), &on)) model_toggle_msu1(s);
    if (s->msu1_note && *s->msu1_note) {
        ImGui::SameLine(0, 6);
        page_text_colored(t.accent, "(?)");
        if (ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
            ImGui::TextUnformatted(lkt_ui_text(s->msu1_note));
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
    }
    // The folder can be picked even while the music is switched off.
    page_folder_row(s, t, s->settings.msu1_dir, "msu1", "Select MSU-1 music folder", model_set_msu1_dir);
}

void language_rows(LauncherState* s, const LauncherTheme& t) {
    ImGui::Dummy(ImVec2(0, 6));
    theme_section_header("LOCALIZATION");
    float widest = 0;
    model_for_each_cycle_label(s, model_cycle_language, model_language_label, widen, &widest);
    const float w = page_cycle_width(widest, ImGui::GetStyle().FramePadding.x, ImGui::GetContentRegionAvail().x,
                                     ImGui::CalcTextSize("Language").x, t.gap);
    theme_setting_label("Language", t, w);
    ImGui::PushID("language");
    if (page_button(model_language_label(s), ImVec2(w, 30))) model_cycle_language(s);
    ImGui::PopID();
}

}  // namespace

// Offered lists count only when both the names pointer is set and there is at least one entry, the
// same test page_draw_audio makes before drawing them. section_draw_audio uses the result to
// choose between a filled and a growing child.
bool page_audio_has_optional_rows(const LauncherState* s) {
    if (!s) return false;
    return s->spu_hq_offered || (s->language_names && s->language_count >= 1) ||
           (s->audio_device_names && s->audio_device_count >= 1);
}

void page_draw_audio(LauncherState* state, const LauncherTheme* theme) {
    if (!state || !theme) return;
    const LauncherTheme& t = *theme;
    theme_section_header("AUDIO");
    // The row is dropped only when a loaded profile fixes the rate; without a profile it is shown.
    if (!(state->profile && state->profile->fixed_sample_rate)) sample_rate_row(state, t);
    volume_row(state, t);
    if (state->audio_device_names && state->audio_device_count >= 1) device_row(state, t);
    if (state->spu_hq_offered) {
        theme_setting_label("High-quality SPU", t, ImGui::GetFrameHeight());
        bool on = state->settings.spu_hq != 0;
        if (ImGui::Checkbox("##spuhq", &on)) model_toggle_spu_hq(state);
        page_hover_tip("Enhance supported SPU voices after verification. CD/XA movie audio immediately uses the full "
                     "original mix; other unsupported mixes fall back after verification. No extra delay is added.",
                     false);
    }
    if (state->msu1_offered) msu1_row(state, t);
    // Kept last because it opens its own header, and any row after it would appear under that
    // heading.
    if (state->language_names && state->language_count >= 1) language_rows(state, t);
}
