#include "launcher/pages/page_kit.h"

#include <imgui_internal.h>

#include <vector>

#include "launcher/core/launcher.h"

namespace {

struct AutoChild {
    ImGuiID id;
    ImGuiWindow* window;
    bool visible;
};
std::vector<AutoChild> g_auto_children;

ImGuiID g_slow_id = 0;
double g_slow_since = 0;
int g_slow_frame = -1;

}  // namespace

void page_text(const char* text) { ImGui::TextUnformatted(lkt_ui_text(text)); }

void page_text_colored(const ThemeColor& colour, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, page_color(colour));
    ImGui::TextUnformatted(lkt_ui_text(text));
    ImGui::PopStyleColor();
}

void page_text_wrapped(const char* text) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(lkt_ui_text(text));
    ImGui::PopTextWrapPos();
}

void page_text_wrapped_colored(const ThemeColor& colour, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, page_color(colour));
    page_text_wrapped(text);
    ImGui::PopStyleColor();
}

bool page_button(const char* text, ImVec2 size) { return ImGui::Button(lkt_ui_text(text), size); }

bool page_button_enabled(const char* text, ImVec2 size, bool enabled) {
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::Button(lkt_ui_text(text), size);
    if (!enabled) ImGui::EndDisabled();
    return pressed && enabled;
}

bool page_begin_child_auto(const char* id, float width, bool border, ImGuiWindowFlags flags) {
    ImGuiWindow* parent = ImGui::GetCurrentWindow();
    const ImGuiID key = parent->GetID(id);
    ImGuiStorage* storage = ImGui::GetStateStorage();
    float height = storage->GetFloat(key, 0.0f);
    if (height <= 0) height = ImGui::GetFrameHeightWithSpacing();
    const bool visible = ImGui::BeginChild(id, ImVec2(width, height), border,
                                           flags | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    g_auto_children.push_back({key, ImGui::GetCurrentWindow(), visible});
    return visible;
}

void page_end_child_auto() {
    if (g_auto_children.empty()) {
        ImGui::EndChild();
        return;
    }
    const AutoChild child = g_auto_children.back();
    g_auto_children.pop_back();
    ImGuiWindow* window = child.window;
    // Content height: from the child's top to the lowest cursor line, plus
    // the inner padding at the foot.
    const float content = window->DC.CursorMaxPos.y - window->Pos.y + window->WindowPadding.y;
    ImGui::EndChild();
    if (child.visible) ImGui::GetStateStorage()->SetFloat(child.id, content);
}

bool page_item_hovered_slow() {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return false;
    ImGuiContext& g = *GImGui;
    ImGuiID id = g.LastItemData.ID;
    if (id == 0) id = ImHashData(&g.LastItemData.Rect, sizeof(ImRect), g.CurrentWindow ? g.CurrentWindow->ID : 0);
    const int frame = ImGui::GetFrameCount();
    if (id != g_slow_id || frame > g_slow_frame + 1) {
        g_slow_id = id;
        g_slow_since = ImGui::GetTime();
    }
    g_slow_frame = frame;
    return ImGui::GetTime() - g_slow_since >= 0.40;
}

void page_tooltip(const char* text, bool slow) {
    if (!text || !*text) return;
    const bool hovered = slow ? page_item_hovered_slow() : ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
    if (hovered) ImGui::SetTooltip("%s", lkt_ui_text(text));
}
