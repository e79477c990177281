#include "launcher/pages/links.h"

#include <SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "launcher/core/launcher.h"
#include "launcher/pages/page_kit.h"

namespace {

LauncherUrlOpener g_opener = nullptr;

}  // namespace

bool lkt_url_is_web(const char* url) {
    if (!url) return false;
    size_t prefix = 0;
    if (strncasecmp(url, "https://", 8) == 0) prefix = 8;
    else if (strncasecmp(url, "http://", 7) == 0) prefix = 7;
    else return false;
    if (!url[prefix]) return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(url); *p; ++p)
        if (*p <= 0x20 || *p == 0x7F) return false;
    return true;
}

void lkt_set_url_opener_for_test(LauncherUrlOpener opener) { g_opener = opener; }

bool lkt_open_url(const char* url, char* error, int error_size) {
    if (error && error_size > 0) error[0] = '\0';
    if (!url || !*url) return false;
    int r = g_opener ? g_opener(url) : SDL_OpenURL(url);
    if (r == 0) return true;
    if (error && error_size > 0) std::snprintf(error, (size_t)error_size, "%s", g_opener ? "" : SDL_GetError());
    return false;
}

bool page_draw_link(const char* label, const char* url, const LauncherTheme& theme) {
    const char* shown = lkt_ui_text(label);
    if (!lkt_url_is_web(url)) {
        ImGui::PushStyleColor(ImGuiCol_Text, page_im(theme.text_dim));
        ImGui::TextUnformatted(shown);
        ImGui::PopStyleColor();
        if (url && *url && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", url);
        return false;
    }
    ImGui::PushStyleColor(ImGuiCol_Text, page_im(theme.accent));
    ImGui::TextUnformatted(shown);
    ImGui::PopStyleColor();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    bool hovered = ImGui::IsItemHovered();
    // A plain text item carries no id; give the click an item of its own.
    ImGui::SetCursorScreenPos(min);
    ImGui::PushID(url);
    const ImVec2 size(max.x - min.x > 1 ? max.x - min.x : 1, max.y - min.y > 1 ? max.y - min.y : 1);
    bool clicked = ImGui::InvisibleButton("##link", size);
    ImGui::PopID();
    hovered = hovered || ImGui::IsItemHovered();
    if (hovered) {
        ImGui::GetWindowDrawList()->AddLine(ImVec2(min.x, max.y), max, ImGui::GetColorU32(page_im(theme.accent)));
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        ImGui::SetTooltip("%s", url);
    }
    if (clicked) return lkt_open_url(url);
    return false;
}
