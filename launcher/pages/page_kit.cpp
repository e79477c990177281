/*
 * Wraps Dear ImGui text, buttons, selectables and tooltips so that the strings they show first go
 * through lkt_ui_text. Colour and wrap settings are pushed and popped within one call, so none
 * leaks into the caller's drawing. Selectables and buttons then send the end marker through the
 * same hook, which ties the text before it to that item.
 */
#include "launcher/pages/page_kit.h"

#include <imgui_internal.h>

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "launcher/core/launcher.h"
#include "launcher/core/widgets.h"

ImVec4 page_im(const ThemeColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

void page_text(const char* text) { ImGui::TextUnformatted(lkt_ui_text(text)); }

void page_text_colored(const ThemeColor& colour, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, page_im(colour));
    ImGui::TextUnformatted(lkt_ui_text(text));
    ImGui::PopStyleColor();
}

void page_text_wrapped(const char* text) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(lkt_ui_text(text));
    ImGui::PopTextWrapPos();
}

void page_text_wrapped_colored(const ThemeColor& colour, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, page_im(colour));
    page_text_wrapped(text);
    ImGui::PopStyleColor();
}

void page_tooltip(const char* text, float width) {
    ImGui::BeginTooltip();
    if (width > 0) ImGui::PushTextWrapPos(width);
    ImGui::TextUnformatted(lkt_ui_text(text));
    if (width > 0) ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void page_item_done() { lkt_ui_text(kPageItemDone); }

bool page_selectable(const char* text, bool selected, ImGuiSelectableFlags flags) {
    const bool picked = ImGui::Selectable(lkt_ui_text(text), selected, flags);
    page_item_done();
    return picked;
}

// A press counts only while `enabled` is true. BeginDisabled and EndDisabled test the same
// unchanged flag, so they stay paired.
bool page_button(const char* label, ImVec2 size, bool enabled) {
    const char* shown = lkt_ui_text(label);
    if (!enabled) ImGui::BeginDisabled();
    bool pressed = ImGui::Button(shown, size);
    if (!enabled) ImGui::EndDisabled();
    page_item_done();
    return pressed && enabled;
}

std::string page_format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // Measuring consumes a va_list, so the first pass reads a copy and leaves `args` for the
    // second. A formatting error gives a negative length and an empty string.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out(n > 0 ? (size_t)n : 0, '\0');
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
    va_end(args);
    return out;
}

void page_hover_tip(const char* text, bool slow) {
    // Null or empty text draws no tooltip at all.
    if (!text || !*text) return;
    const bool hovered = slow ? theme_item_hovered_slow(nullptr) : ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    if (hovered) ImGui::SetTooltip("%s", lkt_ui_text(text));
}
