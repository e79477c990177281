/*
 * Draws the ROM patch controls in a child window of fixed height: a switch, the file buttons, the
 * chosen path and any note or status. Changes go through model functions, and the panel reads the
 * settings afresh on each draw.
 */
#include "launcher/pages/rom_patch_panel.h"

#include <imgui.h>

#include "launcher/core/game_file.h"
#include "launcher/core/launcher.h"
#include "launcher/core/state.h"
#include "launcher/core/widgets.h"
#include "launcher/pages/page_kit.h"
#include "launcher/pages/page_pick.h"

void page_draw_rom_patch_panel(LauncherState* s, const LauncherTheme* theme) {
    if (!s || !s->rom_patch_offered) return;
    const LauncherTheme& th = theme ? *theme : theme_current();
    ImGui::BeginChild("##rom_patch", ImVec2(0, 170), true);
    theme_section_header("ROM PATCH");
    // The checkbox edits this local copy; the setting itself is left to model_toggle_rom_patch.
    bool enabled = s->settings.rom_patch_enabled != 0;
    if (ImGui::Checkbox(lkt_ui_text("Enable ROM patch"), &enabled)) model_toggle_rom_patch(s);
    const float avail = ImGui::GetContentRegionAvail().x;
    // Leaves room for both buttons and their gap: 500 available pixels put Browse at 500 - 95 - 70
    // - 8 = 327.
    ImGui::SameLine(avail - 95 - 70 - 8);
    if (page_button("Browse...", ImVec2(95, 28))) {
        page_pick_file(s, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches", [s](const char* path) {
            if (path) model_set_rom_patch_file(s, path);
        });
    }
    ImGui::SameLine(0, 8);
    if (page_button("Clear", ImVec2(70, 28), s->settings.rom_patch_path[0] != '\0')) model_clear_rom_patch(s);

    // Read after the buttons, so the path line reflects what a Clear press left in the settings.
    const bool has_path = s->settings.rom_patch_path[0] != '\0';
    char fitted[384];
    lkt_ellipsize_left(has_path ? s->settings.rom_patch_path : "No patch selected", ImGui::GetContentRegionAvail().x,
                       fitted, sizeof fitted);
    page_text_colored(th.text_dim, fitted);
    // The line may be cut from the left, so hovering shows the full path.
    if (has_path && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", s->settings.rom_patch_path);
    if (s->rom_patch_note && s->rom_patch_note[0]) page_text_wrapped(s->rom_patch_note);
    if (s->rom_patch_status[0]) page_text_colored(th.accent, s->rom_patch_status);
    ImGui::EndChild();
}
