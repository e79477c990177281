/*
 * Draws the keyboard hotkeys as a table of names, each followed by a button with its key. One mask
 * decides which of the 18 indexes appear, and the same index picks the label, the key text and the
 * capture target. A click only hands the index to the model; the capture is then shown from the
 * state.
 */
#include "launcher/pages/settings_hotkeys.h"

#include <imgui.h>

#include <algorithm>

#include "launcher/core/launcher.h"
#include "launcher/core/model.h"
#include "launcher/core/profile.h"
#include "launcher/core/theme.h"
#include "launcher/core/widgets.h"
#include "launcher/pages/page_kit.h"

namespace {
constexpr int kHotkeyCount = 18;
}

uint32_t page_hotkey_mask(const LauncherState* s) {
    if (!s) return 0x7FF;
    uint32_t mask = s->profile ? s->profile->hotkey_mask : 0x7FFu;
    // Bits 11 to 13 and bit 16 join by host feature; the return cuts bit 18 and above, which no
    // row is drawn for.
    if (s->solar_sensor_offered) mask |= 0x3800u;
    if (s->gesture) mask |= 0x10000u;
    return mask & ((1u << kHotkeyCount) - 1);
}

// A width of 600 gives 2 columns; 200 truncates to 0 and is raised to 1.
int page_hotkey_columns(float width) { return std::clamp(static_cast<int>(width / 280.0f), 1, 3); }

void page_draw_hotkeys(LauncherState* s, const LauncherTheme* theme) {
    if (!s || !theme) return;
    const LauncherTheme& t = *theme;
    theme_section_header("HOTKEYS");
    const uint32_t mask = page_hotkey_mask(s);
    float widest = 0;
    for (int i = 0; i < kHotkeyCount; ++i)
        if (mask & (1u << i)) widest = std::max(widest, ImGui::CalcTextSize(model_hotkey_label(i)).x);
    const int columns = page_hotkey_columns(ImGui::GetContentRegionAvail().x);
    if (!ImGui::BeginTable("hk", columns)) return;
    for (int i = 0; i < kHotkeyCount; ++i) {
        if (!(mask & (1u << i))) continue;
        ImGui::TableNextColumn();
        ImGui::PushID(i);
        ImGui::AlignTextToFramePadding();
        const char* name = lkt_ui_text(model_hotkey_label(i));
        ImGui::PushStyleColor(ImGuiCol_Text, page_im(t.text_dim));
        ImGui::TextUnformatted(name);
        ImGui::PopStyleColor();
        // Lines the buttons up: with widest 120, a name 80 wide gets a gap of 56, so its button
        // starts at 136.
        ImGui::SameLine(0, widest + 16 - ImGui::CalcTextSize(name).x);
        const bool capturing = s->capture_hotkey && s->capture_hotkey_index == i;
        const char* text = capturing ? "[ press... ]" : s->hotkey_texts[i][0] ? s->hotkey_texts[i] : "(unbound)";
        if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, page_im(t.accent));
        const bool clicked = page_button(text, ImVec2(130, 0));
        if (capturing) ImGui::PopStyleColor();
        if (clicked) model_begin_hotkey_capture(s, i);
        ImGui::PopID();
    }
    ImGui::EndTable();
}
