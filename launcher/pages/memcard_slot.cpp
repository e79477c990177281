#include "launcher/pages/memcard_slot.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/accessories.h"
#include "launcher/core/backend.h"
#include "launcher/core/picker.h"
#include "launcher/core/state.h"
#include "launcher/core/widgets.h"
#include "launcher/pages/sibling_ui.h"

using namespace sibling_ui;

namespace {

bool g_tall = false;

}  // namespace

void page_memcard_set_tall(bool tall) { g_tall = tall; }

int page_memcard_used_blocks(uint16_t mask) {
    int n = 0;
    for (int b = 0; b < 15; ++b) n += (mask >> b) & 1;
    return n;
}

void page_memcard_name(const char* path, int index, char* out, int size) {
    if (!out || size <= 0) return;
    const char* p = path ? path : "";
    const char* name = p;
    for (const char* c = p; *c; ++c)
        if (*c == '/' || *c == '\\') name = c + 1;
    char text[64];
    if (*name) std::snprintf(text, sizeof text, "%.39s", name);
    else std::snprintf(text, sizeof text, "%s %d", "Memory Card", index + 1);
    std::snprintf(out, (size_t)size, "%s", text);
}

float page_memcard_picture_height(bool tall, float w, float h) {
    if (!tall) return 108.0f;
    float v = std::min(w * 0.5f * 41.0f / 37.0f, h - 110.0f);
    return std::clamp(v, 92.0f, 200.0f);
}

void page_draw_memcard_slot(LauncherState* s, const LauncherTheme* theme_in, int index) {
    if (!s || !theme_in || index < 0 || index > 1) return;
    const LauncherTheme& theme = *theme_in;
    ImGui::PushID(index);
    const bool enabled = s->settings.memcard_enabled[index] != 0;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float ph = page_memcard_picture_height(g_tall, avail.x, avail.y);
    // The card picture is the back end's texture, its width following its
    // proportions; without it an empty box of the card's proportions.
    const LauncherTexture& card = backend_textures()->memcard;
    const float pw = lkt_texture_usable(card) ? ph * card.width / card.height : ph * 37.0f / 41.0f;
    const ImVec2 a = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (!draw_picture(card, a, pw, ph)) dl->AddRect(a, ImVec2(a.x + pw, a.y + ph), ImGui::GetColorU32(col(theme.border)), 4.0f);
    const ImVec2 start = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(start.x + pw + 14, start.y));
    bool on = enabled;
    if (ImGui::Checkbox(lkt_ui_text("Enabled"), &on)) model_toggle_memcard(s, index);
    ImGui::SetCursorPosX(start.x + pw + 14);
    char name[64];
    page_memcard_name(s->settings.memcard_path[index], index, name, sizeof name);
    text_in(enabled ? theme.accent : theme.text_dim, name);
    ImGui::SetCursorPos(ImVec2(start.x + pw + 14, ImGui::GetCursorPosY() + 6));
    char used[32];
    std::snprintf(used, sizeof used, "%d / 15", page_memcard_used_blocks(model_memcard_block_mask(s, index)));
    text_in(theme.text_dim, used);

    ImGui::SetCursorPos(ImVec2(start.x, start.y + ph + 14));
    if (!enabled) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * 0.4f);
    const uint16_t mask = model_memcard_block_mask(s, index);
    float sq = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56.0f) / 15.0f);
    sq = std::max(sq, 1.0f);
    ImVec2 p = ImGui::GetCursorScreenPos();
    const float alpha = enabled ? 1.0f : 0.4f;
    for (int b = 0; b < 15; ++b) {
        ImVec2 q(p.x + b * (sq + 4), p.y);
        dl->AddRectFilled(q, ImVec2(q.x + sq, q.y + sq),
                          theme_color_u32_alpha(((mask >> b) & 1) ? theme.accent : theme.control, alpha), 3.0f);
        dl->AddRect(q, ImVec2(q.x + sq, q.y + sq), theme_color_u32_alpha(theme.border, alpha), 3.0f);
    }
    ImGui::Dummy(ImVec2(15 * (sq + 4) - 4, sq));
    float spacer = 16.0f;
    if (g_tall) spacer = std::max(16.0f, ImGui::GetContentRegionAvail().y - 32.0f);
    ImGui::Dummy(ImVec2(0, spacer));
    const float bw = (ImGui::GetContentRegionAvail().x - theme.gap_small) / 2;
    if (button("Browse", ImVec2(bw, 32)))
        picker_open_file(s, lkt_ui_text("Select memory card image"), {"*.mcd", "*.mcr", "*.mc"},
                         lkt_ui_text("PS1 memory card (.mcd .mcr .mc)"), [s, index](const char* path) {
                             if (path) model_set_memcard_path(s, index, path);
                         });
    ImGui::SameLine(0, theme.gap_small);
    if (button("New", ImVec2(bw, 32)))
        picker_save_file(s, lkt_ui_text("Create new memory card"), {"*.mcd", "*.mcr", "*.mc"},
                         lkt_ui_text("PS1 memory card (.mcd)"), [s, index](const char* path) {
                             if (path) model_create_memcard(s, index, path);
                         });
    if (!enabled) ImGui::PopStyleVar();
    ImGui::PopID();
}
