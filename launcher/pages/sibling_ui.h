// Small drawing helpers shared by the sibling consoles' rows: every visible
// text goes through lkt_ui_text, colours come from the theme.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "launcher/core/launcher.h"
#include "launcher/core/texture.h"
#include "launcher/core/theme.h"
#include "launcher/core/widgets.h"
#include "launcher/pages/page_kit.h"

namespace sibling_ui {

inline ImVec4 col(const ThemeColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

inline void text(const char* t) { ImGui::TextUnformatted(lkt_ui_text(t)); }

inline void text_in(const ThemeColor& c, const char* t) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(c));
    ImGui::TextUnformatted(lkt_ui_text(t));
    ImGui::PopStyleColor();
}

inline void wrapped_in(const ThemeColor& c, const char* t, float wrap = 0.0f) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(c));
    ImGui::PushTextWrapPos(wrap > 0.0f ? ImGui::GetCursorPosX() + wrap : 0.0f);
    ImGui::TextUnformatted(lkt_ui_text(t));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

inline void textf_in(const ThemeColor& c, const char* fmt, ...) IM_FMTARGS(2);
inline void textf_in(const ThemeColor& c, const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    text_in(c, buf);
}

inline bool button(const char* label, ImVec2 size = ImVec2(0, 0)) { return ImGui::Button(lkt_ui_text(label), size); }

// A button that cannot be pressed while `enabled` is false; its tooltip
// still shows.
inline bool button_if(bool enabled, const char* label, ImVec2 size = ImVec2(0, 0)) {
    ImGui::BeginDisabled(!enabled);
    bool pressed = ImGui::Button(lkt_ui_text(label), size);
    ImGui::EndDisabled();
    return pressed && enabled;
}

// A picture scaled to fit w x h with its top-left corner at `at` (screen
// coordinates); the cursor does not move. False when it is not loaded.
inline bool draw_picture(const LauncherTexture& t, ImVec2 at, float w, float h) {
    if (!lkt_texture_usable(t) || w <= 0 || h <= 0) return false;
    const float k = std::min(w / t.width, h / t.height);
    ImGui::GetWindowDrawList()->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id)), at,
                                         ImVec2(at.x + t.width * k, at.y + t.height * k));
    return true;
}

// button_if, at least `size` and never narrower than its label.
inline bool button_fit_if(bool enabled, const char* label, ImVec2 size) {
    const char* shown = lkt_ui_text(label);
    const float need = ImGui::CalcTextSize(shown, nullptr, true).x + ImGui::GetStyle().FramePadding.x * 2;
    if (size.x < need) size.x = need;
    ImGui::BeginDisabled(!enabled);
    bool pressed = ImGui::Button(shown, size);
    ImGui::EndDisabled();
    return pressed && enabled;
}

// `slow`: only after ImGui's normal tooltip delay.
inline void tooltip(const char* t, float wrap = 0.0f, bool slow = false) {
    if (slow ? !theme_item_hovered_slow(nullptr) : !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    ImGui::BeginTooltip();
    if (wrap > 0.0f) ImGui::PushTextWrapPos(wrap);
    ImGui::TextUnformatted(lkt_ui_text(t));
    if (wrap > 0.0f) ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// A section's header in the launcher's section style.
inline void header(const LauncherTheme&, const char* t) { theme_section_header(t); }

// A separator carrying a text: the text, then a line to the right edge.
inline void separator_text(const LauncherTheme& theme, const char* t) {
    const char* shown = lkt_ui_text(t);
    ImGui::TextUnformatted(shown);
    ImGui::SameLine();
    ImVec2 p = ImGui::GetCursorScreenPos();
    float y = p.y + ImGui::GetTextLineHeight() * 0.5f;
    float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x, y), ImVec2(right, y), ImGui::GetColorU32(col(theme.border)));
    ImGui::NewLine();
}

// Moves the cursor so an item `width` wide ends at the right edge.
inline void align_right(float width) {
    float avail = ImGui::GetContentRegionAvail().x;
    if (avail > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + avail - width);
}

}  // namespace sibling_ui
