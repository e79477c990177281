#include "launcher/core/frame.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/backend.h"
#include "launcher/core/discs.h"
#include "launcher/core/emoji_sprites.h"
#include "launcher/core/frame_layers.h"
#include "launcher/core/game_file.h"
#include "launcher/core/hooks.h"
#include "launcher/core/job.h"
#include "launcher/core/launcher.h"
#include "launcher/core/mod_worker.h"
#include "launcher/core/model.h"
#include "launcher/core/picker.h"
#include "launcher/core/profile.h"
#include "launcher/core/state.h"
#include "launcher/core/theme.h"
#include "launcher/core/widgets.h"
#include "mods/provider.h"

namespace {

constexpr float kFooterHeight = 92;
constexpr float kHeaderButtonW = 110, kHeaderButtonH = 34, kHeaderButtonGap = 6;
constexpr float kPlayW = 210, kBigH = 46, kSideButtonW = 170;
// SDL's gamepad numbers of Start and the right face button.
constexpr int kPadStart = 6, kPadEast = 1;

LauncherFrameValues g_values{};

ImVec4 im(const ThemeColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }
ImU32 u32(const ThemeColor& c, float alpha = 1.0f) { return theme_color_u32_alpha(c, alpha); }

void text_in(const ThemeColor& colour, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, im(colour));
    ImGui::TextUnformatted(lkt_ui_text(text));
    ImGui::PopStyleColor();
}

void gap_below(float gap) { ImGui::Dummy(ImVec2(0, gap)); }

void draw_section(const SettingsSection* section, LauncherState* s, const LauncherTheme* t) {
    if (section && section->draw) section->draw(s, t);
}

const SettingsSection* find(const char* const* ids, const char* id, LauncherState* s) {
    return settings_section_find(ids, id, s);
}

bool worker_busy() {
    const ModWorker* w = mod_worker_current();
    return w && w->busy;
}

// A popup modal shown while its flag is set: centred when it appears,
// sized to its content, closed as soon as the flag is cleared.
bool modal_begin(const char* id, bool open) {
    if (open && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    if (!ImGui::IsPopupOpen(id)) return false;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        return false;
    if (!open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}

void wrapped(const char* text, float width, const ThemeColor* colour = nullptr) {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, im(*colour));
    ImGui::TextUnformatted(lkt_ui_text(text));
    if (colour) ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
}

void draw_fmv_confirm(LauncherState* s, const LauncherTheme* t, const char* id, bool open, const char* body,
                      const char* warn, const char* dim, const char* go, float go_w, void (*start)(LauncherState*),
                      void (*cancel)(LauncherState*)) {
    if (!modal_begin(id, open)) return;
    wrapped(body, 460);
    gap_below(8);
    wrapped(warn, 460, &t->warn);
    gap_below(6);
    wrapped(dim, 460, &t->text_dim);
    gap_below(12);
    if (ImGui::Button(lkt_ui_text(go), ImVec2(go_w, 32))) start(s);
    ImGui::SameLine();
    if (ImGui::Button(lkt_ui_text("Cancel"), ImVec2(100, 32))) cancel(s);
    ImGui::EndPopup();
}

void draw_two_button_confirm(LauncherState* s, const char* id, bool open, const char* body, float cancel_w,
                             const char* go, float go_w, void (*cancel)(LauncherState*),
                             void (*confirm)(LauncherState*)) {
    if (!modal_begin(id, open)) return;
    wrapped(body, 460);
    ImGui::Spacing();
    if (ImGui::Button(lkt_ui_text("Cancel"), ImVec2(cancel_w, 0))) {
        cancel(s);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(lkt_ui_text(go), ImVec2(go_w, 0))) {
        confirm(s);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_modals(LauncherState* s, const LauncherTheme* t) {
    if (worker_busy()) return;
    LauncherHooks* h = lkt_hooks();
    if (h->page_draw_setup_wizard) h->page_draw_setup_wizard(s, t);
    if (h->page_draw_switch_bios_dialog) h->page_draw_switch_bios_dialog(s, t);
    if (h->page_draw_bios_not_ready_dialog) h->page_draw_bios_not_ready_dialog(s, t);
    draw_fmv_confirm(s, t, "Optimize FMV Playback?", s->pgo_confirm_open,
                     "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window "
                     "open \xE2\x80\x94 do not close or interact with it), then rebuild the game with those profiles. "
                     "Existing generated C is reused; the setup wizard is not run.",
                     "Expect several minutes. Keep this launcher open until training finishes, then the optimized "
                     "binary relaunches.",
                     "Each peer may run this independently for rollback netplay. Digests must still match.",
                     "Start training", 160, model_start_pgo, model_close_pgo_confirm);
    draw_fmv_confirm(s, t, "Apply FMV Timing Opt?", s->fmv_confirm_open,
                     "This regenerates the game's sources from game.toml with the FMV timing option, then rebuilds. It "
                     "does not disable load-delay and does not run PGO training.",
                     "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.",
                     "Both peers need the same FMV timing setting for matching rollback digests.", "Generate & rebuild",
                     180, model_start_fmv_timing, model_close_fmv_confirm);
    if (picker_builtin_is_open() && !picker_builtin_is_nested()) {
        const char* id = "##builtin_picker_modal";
        if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                                ImVec2(0.5f, 0.5f));
        ImGui::SetNextWindowSize(ImVec2(720, 0));
        if (ImGui::BeginPopupModal(id, nullptr,
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings)) {
            picker_builtin_draw(s, *t, true);
            ImGui::EndPopup();
        }
    }
    draw_two_button_confirm(s, "Skip the launcher on boot?", s->skip_launcher_confirm_open,
                            "The launcher will no longer appear - the game boots straight in. Run with "
                            "\"--launcher\" or set \"SkipLauncher = 0\" in config.ini to bring it back.",
                            120, "Skip on Boot", 140, model_cancel_skip_launcher, model_confirm_skip_launcher);
    if (h->netplay_draw_dialogs) h->netplay_draw_dialogs(s, t);
    draw_two_button_confirm(s, "Restore default settings?", s->restore_defaults_open,
                            "This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, "
                            "and save states are not changed.",
                            120, "Restore Defaults", 150, model_close_restore_defaults, model_restore_defaults);
}

struct HeaderButton {
    const char* label;
    int screen;
    bool enabled;
    const char* disabled_tip;
};

void draw_header(LauncherState* s, const LauncherTheme* t) {
    const float top = ImGui::GetCursorPosY();
    const float left = ImGui::GetCursorPosX();
    const float width = ImGui::GetContentRegionAvail().x;

    const LauncherTextures* pictures = backend_textures();
    const LauncherTexture& brand = pictures->brand;
    if (lkt_texture_usable(brand)) {
        // Fitted into 44 x 33, or for a console's own mark 32 high and at
        // most 130 wide; centred on the title line.
        const bool own = s->profile && s->profile->brand_image && s->profile->brand_image[0];
        const float box_h = own ? 32.0f : 33.0f;
        const float box_w = own ? std::min(130.0f, brand.width * 32.0f / brand.height) : 44.0f;
        const float title_h = ImGui::GetFontSize() * 1.55f;
        ImGui::SetCursorPos(ImVec2(left, top + std::max(0.0f, (title_h - box_h) / 2)));
        theme_draw_image_fit(brand, box_w, box_h);
        ImGui::SetCursorPos(ImVec2(left + box_w + 12, top));
    }
    ImGui::BeginGroup();
    ImGui::SetWindowFontScale(1.55f);
    char title[512];
    emoji_encode_text(lkt_ui_text(s->title ? s->title : "(null)"), title, sizeof title);
    ImGui::TextUnformatted(title);
    ImGui::SetWindowFontScale(1.0f);
    const LauncherTexture& mark = pictures->wordmark;
    if (mark.id) {
        ImGui::Dummy(ImVec2(0, 2));
        if (lkt_texture_usable(mark)) theme_draw_image_fit(mark, 240, 20);
        else ImGui::Dummy(ImVec2(240, 20));
    } else if (s->console_name && s->console_name[0]) {
        text_in(t->text_dim, s->console_name);
    }
    ImGui::EndGroup();
    const float bottom = ImGui::GetCursorPosY();

    HeaderButton buttons[4];
    int n = 0;
    if (s->screen == 0) {
        buttons[n++] = {"Settings", 1, true, nullptr};
        if (s->mods)
            buttons[n++] = {"Mods", 4, model_mods_allowed(s), "Please select a valid game disc first."};
        if (s->assist_tools) buttons[n++] = {"Assist Tools", 5, true, nullptr};
        if (s->credits_text && s->credits_text[0]) buttons[n++] = {"Credits", 6, true, nullptr};
    } else if (s->screen == 7) {
        // The lobby room names its mods instead of offering a way back.
        char line[320];
        launcher_lobby_header_line(s, line, sizeof line);
        const float tw = ImGui::CalcTextSize(line).x;
        ImGui::SetCursorPos(ImVec2(left + width - tw, top + kHeaderButtonGap + (kHeaderButtonH - ImGui::GetFontSize()) / 2));
        // Mod names are the provider's: drawn as they are.
        ImGui::PushStyleColor(ImGuiCol_Text, im(t->heading));
        ImGui::TextUnformatted(line);
        ImGui::PopStyleColor();
    } else {
        buttons[n++] = {"< Back", (s->screen == 3 || s->screen == 9) ? 8 : 0, true, nullptr};
    }
    float x = left + width - (n * kHeaderButtonW + (n > 0 ? (n - 1) * kHeaderButtonGap : 0));
    if ((s->screen == 3 || s->screen == 8) && s->netplay_enabled) {
        LauncherHooks* h = lkt_hooks();
        const char* name = h->netplay_get_display_name ? h->netplay_get_display_name(s) : nullptr;
        const float bx = x - kHeaderButtonGap - 170;
        ImGui::SetCursorPos(ImVec2(bx, top + kHeaderButtonGap));
        char label[128];
        emoji_encode_text(lkt_ui_text(name && name[0] ? name : "Set player name"), label, sizeof label);
        if (ImGui::Button(label, ImVec2(170, kHeaderButtonH)) &&
            h->netplay_open_player_name_dialog)
            h->netplay_open_player_name_dialog(s);
    }
    for (int i = 0; i < n; ++i) {
        ImGui::SetCursorPos(ImVec2(x, top + kHeaderButtonGap));
        const HeaderButton& b = buttons[i];
        if (!b.enabled) ImGui::BeginDisabled();
        const bool clicked = ImGui::Button(lkt_ui_text(b.label), ImVec2(kHeaderButtonW, kHeaderButtonH));
        if (!b.enabled) {
            ImGui::EndDisabled();
            if (b.disabled_tip && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("%s", lkt_ui_text(b.disabled_tip));
        }
        if (clicked && b.enabled) model_set_screen(s, b.screen);
        x += kHeaderButtonW + kHeaderButtonGap;
    }
    ImGui::SetCursorPos(ImVec2(left, std::max(bottom, top + kHeaderButtonGap + kHeaderButtonH)));
}

void draw_rule(const LauncherTheme* t) {
    gap_below(8);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 l = u32(t->heading, 0.9f), r = u32(t->heading, 0.15f);
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2), l, r, r, l);
    theme_glow_rect(dl, p, ImVec2(p.x + w / 2, p.y + 2), 1, t->heading, 0.5f, 3);
    ImGui::Dummy(ImVec2(w, 2));
    gap_below(12);
}

void draw_credits(LauncherState* s, const LauncherTheme* t) {
    theme_begin_child_auto("credits_page", 0, true);
    theme_section_header("CREDITS");
    const char* text = s->credits_text && s->credits_text[0] ? s->credits_text
                                                              : "Credits have not been supplied for this title.";
    ImGui::PushStyleColor(ImGuiCol_Text, im(t->text));
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(lkt_ui_text(text));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    theme_end_child_auto();
}

void draw_body(LauncherState* s, const LauncherTheme* t, float logical_width) {
    LauncherHooks* h = lkt_hooks();
    const char* const* controller_ids = s->profile ? s->profile->controller_sections : nullptr;
    switch (s->screen) {
        case 0: layout_dashboard(s, t, logical_width); break;
        case 1: layout_settings(s, t); break;
        case 2: draw_section(find(controller_ids, "controller_config", s), s, t); break;
        case 3: if (h->netplay_draw_browser) h->netplay_draw_browser(s, t); break;
        case 4: if (h->page_draw_mods) h->page_draw_mods(s, t); break;
        case 5: if (h->page_draw_assist_tools) h->page_draw_assist_tools(s, t); break;
        case 6: draw_credits(s, t); break;
        case 7: if (h->netplay_draw_lobby) h->netplay_draw_lobby(s, t); break;
        case 8: if (h->netplay_draw_mode_chooser) h->netplay_draw_mode_chooser(s, t); break;
        case 9: if (h->netplay_draw_sign_in) h->netplay_draw_sign_in(s, t); break;
        default: break;
    }
}

void netplay_forcing(LauncherState* s) {
    if (!s->netplay_enabled) return;
    const NetplayOps* ops = s->netplay_ops;
    const bool in_lobby = ops && ops->in_lobby ? ops->in_lobby(ops->user) != 0 : false;
    if (in_lobby && s->screen != 7) {
        model_set_screen(s, 7);
    } else if (!in_lobby && s->screen == 7) {
        s->netplay.lobby_player_count = 0;
        model_set_screen(s, 3);
    }
}

void play_clicked(LauncherState* s) {
    if (model_bios_blocks_play(s)) {
        model_open_bios_not_ready(s);
        return;
    }
    if (model_prepare_rom_patch(s)) {
        LauncherHooks* h = lkt_hooks();
        // Without the pages' commit the host commits the mod plan itself
        // before the game starts: the launch goes ahead.
        if (h->page_launch_commit) h->page_launch_commit(s);
        else s->action = 1;
    } else if (s->rom_patch_offered && s->settings.rom_patch_enabled) {
        model_set_screen(s, 4);
    }
}

void play_tooltip(const LauncherState* s) {
    char text[256];
    launcher_play_blocked_text(s, text, sizeof text);
    if (text[0]) {
        ImGui::SetTooltip("%s", text);
        return;
    }
    char status[64];
    model_rom_status_text(s, status, sizeof status);
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
    ImGui::TextUnformatted(lkt_ui_text(status));
    ImGui::TextUnformatted(lkt_ui_text(s->game_status_detail));
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void draw_netplay_footer(LauncherState* s, const LauncherTheme* t, float row_top, float left, float width) {
    LauncherHooks* h = lkt_hooks();
    const NetplayOps* ops = s->netplay_ops;
    const int state = ops && ops->automatch_state ? ops->automatch_state(ops->user) : 0;
    const bool queued = state == 1, answering = state == 2 || state == 3;
    const bool has_op = ops && ops->automatch_supported;
    const bool offered = has_op && ops->automatch_supported(ops->user) != 0;
    const int waiting = ops && ops->automatch_others_waiting ? ops->automatch_others_waiting(ops->user) : 0;
    const int seconds = ops && ops->automatch_seconds_queued ? ops->automatch_seconds_queued(ops->user) : 0;
    char label[80];
    if (queued)
        std::snprintf(label, sizeof label, "\xE2\x9A\xA1 %s %d:%02d", lkt_ui_text("Queued"), seconds / 60, seconds % 60);
    else
        std::snprintf(label, sizeof label, "\xE2\x9A\xA1 %s", lkt_ui_text("Automatch"));
    const char* tip = !has_op ? "This build has no automatch support yet"
                      : !offered ? "This lobby server does not offer automatch"
                      : answering ? "Answer the match offer to continue"
                      : queued ? (waiting > 0 ? "Others are waiting in this queue - click to leave"
                                              : "Nobody else is waiting yet - click to leave")
                               : "Queue for a match against anyone else waiting";
    const bool lan = s->netplay.lobby_mode == 1;
    const bool automatch_enabled = offered && !answering;
    auto call = [&](LauncherStateHook hook) {
        if (hook) hook(s);
    };
    if (width < 708) {
        ImGui::SetCursorPos(ImVec2(left, row_top));
        if (ImGui::Button(lkt_ui_text("Actions##np_footer"), ImVec2(160, kBigH))) ImGui::OpenPopup("##netplay_footer_menu");
        if (ImGui::BeginPopup("##netplay_footer_menu")) {
            ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168));
            if (ImGui::Selectable(lkt_ui_text("Host Lobby"))) call(h->netplay_open_host_dialog);
            if (ImGui::Selectable(lkt_ui_text("Network Settings"))) call(h->netplay_open_network_settings);
            if (ImGui::Selectable(lkt_ui_text("Refresh"))) call(h->netplay_refresh_lobby_list);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", lkt_ui_text("Reload server lobbies and rescan LAN/Direct IP"));
            if (lan) {
                if (ImGui::Selectable(lkt_ui_text("Join Direct"))) s->netplay.join_direct_open = true;
            } else {
                if (ImGui::Selectable(label, false, automatch_enabled ? 0 : ImGuiSelectableFlags_Disabled))
                    call(h->netplay_toggle_automatch);
                if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", lkt_ui_text(tip));
            }
            ImGui::EndChild();
            ImGui::EndPopup();
        }
        return;
    }
    ImGui::SetCursorPos(ImVec2(left, row_top));
    if (theme_big_button("##np_host", "Host Lobby", ImVec2(190, kBigH), true, false)) call(h->netplay_open_host_dialog);
    ImGui::SetCursorPos(ImVec2(left + 190 + 10, row_top));
    if (ImGui::Button(lkt_ui_text("Network Settings"), ImVec2(170, kBigH))) call(h->netplay_open_network_settings);
    ImGui::SetCursorPos(ImVec2(left + 190 + 10 + 170 + 10, row_top));
    if (ImGui::Button(lkt_ui_text("Refresh"), ImVec2(120, kBigH))) call(h->netplay_refresh_lobby_list);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", lkt_ui_text("Reload server lobbies and rescan LAN/Direct IP"));
    const float rx = left + width - 190;
    ImGui::SetCursorPos(ImVec2(rx, row_top));
    if (lan) {
        if (ImGui::Button(lkt_ui_text("Join Direct"), ImVec2(190, kBigH))) s->netplay.join_direct_open = true;
        return;
    }
    if (theme_big_button("##np_automatch", label, ImVec2(190, kBigH), automatch_enabled, false))
        call(h->netplay_toggle_automatch);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", lkt_ui_text(tip));
    if (queued) {
        char line[32];
        std::snprintf(line, sizeof line, "%d waiting", waiting);
        const float tw = ImGui::CalcTextSize(line).x;
        ImGui::SetCursorPos(ImVec2(rx + (190 - tw) / 2, row_top + kBigH + 2));
        text_in(t->text_dim, line);
    }
}

}  // namespace

LauncherFrameValues* launcher_frame_values() { return &g_values; }

const char* launcher_lobby_header_line(const LauncherState* s, char* buffer, size_t size) {
    if (!buffer || size == 0) return buffer;
    buffer[0] = '\0';
    const LauncherProviderTable* t = s ? s->mods : nullptr;
    if (!t) {
        std::snprintf(buffer, size, "%s", lkt_ui_text("LOBBY"));
        return buffer;
    }
    LauncherHooks* h = lkt_hooks();
    LauncherState* mutable_state = const_cast<LauncherState*>(s);
    char first[128] = {};
    int shown = 0;
    const int count = t->feature_count && t->feature_get ? t->feature_count(t->context) : 0;
    for (int i = 0; i < count; ++i) {
        ProviderFeatureRecord f{};
        if (!t->feature_get(t->context, i, &f) || !f.enabled) continue;
        const bool visible = h->page_mods_is_feature_visible ? h->page_mods_is_feature_visible(mutable_state, &f)
                                                             : f.hidden == 0;
        if (!visible) continue;
        if (shown++ == 0) {
            f.feature_name[sizeof f.feature_name - 1] = '\0';
            f.package_name[sizeof f.package_name - 1] = '\0';
            std::snprintf(first, sizeof first, "%s", f.feature_name[0] ? f.feature_name : f.package_name);
        }
    }
    if (shown == 0)
        std::snprintf(buffer, size, "%s", lkt_ui_text("Mods: vanilla match"));
    else if (shown == 1)
        std::snprintf(buffer, size, lkt_ui_text("Mods: %s"), first);
    else
        std::snprintf(buffer, size, lkt_ui_text("Mods: %s +%d more"), first, shown - 1);
    return buffer;
}

const char* launcher_play_blocked_text(const LauncherState* s, char* buffer, size_t size) {
    if (!buffer || size == 0) return "";
    buffer[0] = '\0';
    if (!s) return buffer;
    const char* noun = s->media_noun && s->media_noun[0] ? s->media_noun : "ROM";
    if (s->builtin_bios_name && s->builtin_bios_name[0] && s->bios_supported && !s->settings.bios_path[0])
        std::snprintf(buffer, size, lkt_ui_text("Select the %s first"), s->builtin_bios_name);
    else if (s->bios_supported && !s->bios_usable)
        std::snprintf(buffer, size, "%s", lkt_ui_text("Select a valid BIOS first (or Use OpenBIOS when this build allows it)."));
    else if (!s->has_game_file || std::strcmp(s->game_size_text, "--") == 0)
        std::snprintf(buffer, size, lkt_ui_text("Select a valid %s first"), noun);
    else if (s->profile && s->profile->disc_layout_kind == 1 &&
             (s->disc_layout_status == 0 || s->disc_layout_status == 3))
        std::snprintf(buffer, size, lkt_ui_text("Select a verified %s first"), noun);
    else if (s->job_running)
        std::snprintf(buffer, size, "%s", lkt_ui_text("Wait for the current setup job to finish"));
    else if (!s->game_status_detail[0])
        std::snprintf(buffer, size, lkt_ui_text("Select a valid %s first"), noun);
    return buffer;
}

void launcher_draw_background(ImVec2 pos, ImVec2 size) {
    const LauncherTheme& t = theme_current();
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    const float mid = pos.y + size.y * 0.42f;
    const ImU32 bg = u32(t.bg), glow = u32(t.bg_glow);
    const ImU32 band = u32(t.accent, 0.1f), clear = u32(t.accent, 0.0f);
    constexpr float kBandH = 90, kScanStep = 3;
    // The same layers as one strip texture each where the renderer has them
    // (see frame_layers.h); primitives otherwise.
    if (!frame_layers_add_background(dl, pos, size, mid, bg, glow, band, kBandH)) {
        dl->AddRectFilledMultiColor(pos, ImVec2(pos.x + size.x, mid), bg, bg, glow, glow);
        dl->AddRectFilledMultiColor(ImVec2(pos.x, mid), ImVec2(pos.x + size.x, pos.y + size.y), glow, glow, bg, bg);
        dl->AddRectFilledMultiColor(pos, ImVec2(pos.x + size.x, pos.y + kBandH), band, band, clear, clear);
    }
    if (t.scanlines) {
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        const ImU32 line = u32(t.scanline);
        if (!frame_layers_add_scanlines(fg, pos, size, kScanStep, line)) {
            for (float y = pos.y; y < pos.y + size.y; y += kScanStep)
                fg->AddLine(ImVec2(pos.x, y), ImVec2(pos.x + size.x, y), line, 1.0f);
        }
    }
}

void launcher_draw_footer(LauncherState* s, const LauncherTheme* t, float h) {
    const float left = ImGui::GetCursorPosX(), top = ImGui::GetCursorPosY();
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 a = u32(t->accent, 0.8f), b = u32(t->heading, 0.25f);
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + width, p.y + 1.5f), a, b, b, a);
    const float row = top + 1.5f + (h - 1.5f - kBigH) / 2;

    if (s->screen == 0) {
        const float fh = ImGui::GetFrameHeight();
        ImGui::SetCursorPos(ImVec2(left, row + (kBigH - fh) / 2));
        bool skip = s->settings.skip_launcher != 0;
        if (ImGui::Checkbox(lkt_ui_text("Skip launcher on boot"), &skip)) model_toggle_skip_launcher(s);
    } else if (s->screen == 1 && s->has_default_settings) {
        ImGui::SetCursorPos(ImVec2(left, row + 6));
        if (ImGui::Button(lkt_ui_text("Restore Defaults"), ImVec2(150, 34))) model_open_restore_defaults(s);
    }

    LauncherHooks* hk = lkt_hooks();
    if (s->screen == 7) {
        ImGui::SetCursorPos(ImVec2(left, row));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (hk->netplay_draw_lobby_footer) hk->netplay_draw_lobby_footer(s, t, at.x, at.y, kBigH, width);
    } else if (s->screen == 3) {
        if (hk->netplay_draw_browser_footer) {
            ImGui::SetCursorPos(ImVec2(left, row));
            const ImVec2 at = ImGui::GetCursorScreenPos();
            hk->netplay_draw_browser_footer(s, t, at.x, at.y, kBigH, width);
        } else {
            draw_netplay_footer(s, t, row, left, width);
        }
    } else {
        const ImGuiIO& io = ImGui::GetIO();
        const bool idle = !io.WantTextInput && !ImGui::IsAnyItemActive() &&
                          !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
        const bool jump = theme_backspace_pressed() || theme_pad_pressed(kPadStart) || theme_pad_pressed(kPadEast);
        const float play_x = left + width - kPlayW;
        if (s->in_game) {
            ImGui::SetCursorPos(ImVec2(play_x - 12 - kSideButtonW, row));
            if (ImGui::Button(lkt_ui_text("QUIT GAME"), ImVec2(kSideButtonW, kBigH))) s->action = 2;
        } else if (s->netplay_enabled && s->screen >= 0 && s->screen <= 2) {
            ImGui::SetCursorPos(ImVec2(play_x - 12 - kSideButtonW, row));
            if (ImGui::Button(lkt_ui_text("NETPLAY"), ImVec2(kSideButtonW, kBigH))) model_set_screen(s, 8);
        }
        if (s->screen != 8) {
            const bool enabled = model_can_play(s) || model_bios_blocks_play(s);
            ImGui::SetCursorPos(ImVec2(play_x, row));
            if (idle && jump) ImGui::SetKeyboardFocusHere();
            if (theme_big_button("##play", s->in_game ? "RESUME" : "PLAY", ImVec2(kPlayW, kBigH), enabled, true))
                play_clicked(s);
            if (enabled) ImGui::SetItemDefaultFocus();
            else if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) play_tooltip(s);
        }
    }
    ImGui::SetCursorPos(ImVec2(left, top));
    ImGui::Dummy(ImVec2(width, h));
}

void layout_dashboard(LauncherState* s, const LauncherTheme* t, float logical_width) {
    const char* const* ids = s->profile ? s->profile->dashboard_sections : nullptr;
    const SettingsSection* game = find(ids, "game", s);
    const SettingsSection* controller = find(ids, "controller", s);
    const SettingsSection* save = find(ids, "save", s);
    const SettingsSection* tpak = find(ids, "tpak", s);
    const SettingsSection* identity = find(ids, "identity", s);
    const float gap = t->gap;
    g_values.dashboard_fill_column = 0;
    g_values.save_fill = 0;

    if (logical_width < 820) {
        bool first = true;
        for (const SettingsSection* sec : {game, controller, tpak, identity, save}) {
            if (!sec) continue;
            if (!first) ImGui::Spacing();
            draw_section(sec, s, t);
            first = false;
        }
        return;
    }
    const ImGuiWindowFlags none = 0;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (save) {
        if (game) {
            theme_begin_child_auto("dash_l", 400, false);
            draw_section(game, s, t);
            theme_end_child_auto();
        }
        if (controller) {
            if (game) ImGui::SameLine(0, gap);
            if (model_active_player_count(s) <= 2) {
                theme_begin_child_auto("dash_r", 0, false);
                draw_section(controller, s, t);
                for (const SettingsSection* sec : {tpak, identity, save}) {
                    if (!sec) continue;
                    gap_below(gap);
                    draw_section(sec, s, t);
                }
                theme_end_child_auto();
            } else {
                ImGui::BeginChild("dash_r", ImVec2(0, std::max(80.0f, ImGui::GetContentRegionAvail().y)), false,
                                  ImGuiWindowFlags_NoScrollbar);
                ImGui::BeginChild("dash_ctrl",
                                  ImVec2(0, std::max(100.0f, ImGui::GetContentRegionAvail().y - 300 - gap)), false, none);
                draw_section(controller, s, t);
                ImGui::EndChild();
                for (const SettingsSection* sec : {tpak, identity}) {
                    if (!sec) continue;
                    gap_below(gap);
                    draw_section(sec, s, t);
                }
                gap_below(gap);
                g_values.save_fill = 1;
                draw_section(save, s, t);
                g_values.save_fill = 0;
                ImGui::EndChild();
            }
        }
    } else {
        if (game) {
            g_values.dashboard_fill_column = 1;
            ImGui::BeginChild("dash_l", ImVec2(400, 0), false, none);
            draw_section(game, s, t);
            ImGui::EndChild();
        }
        if (controller) {
            if (game) ImGui::SameLine(0, gap);
            ImGui::BeginChild("dash_r", ImVec2(0, 0), false, none);
            draw_section(controller, s, t);
            for (const SettingsSection* sec : {tpak, identity}) {
                if (!sec) continue;
                gap_below(gap);
                draw_section(sec, s, t);
            }
            ImGui::EndChild();
        }
    }
    ImGui::PopStyleColor();
}

void layout_settings(LauncherState* s, const LauncherTheme* t) {
    const float gap = t->gap;
    if (s->console_is_snes) {
        text_in(t->text_dim, "Changes are saved when you press Play or close the launcher.");
        ImGui::Spacing();
    }
    const float avail = ImGui::GetContentRegionAvail().x;
    float column = (avail - gap) / 2;
    const bool side = column >= ImGui::CalcTextSize("Affine background smoothing").x + 150 + 3 * gap;
    if (!side) column = avail;
    g_values.settings_side_by_side = side;

    LauncherHooks* h = lkt_hooks();
    const bool display_long = (h->page_display_has_extended_options && h->page_display_has_extended_options(s)) ||
                              s->aspect_count >= 1 || s->aspect_mask || s->shader_presets_offered ||
                              s->sharp_fractional_offered || s->affine_smoothing_offered || s->frame_blend_offered ||
                              s->vsync_offered || s->run_ahead_offered || s->screen_layout_count >= 1 ||
                              s->integer_scaling_offered || s->hd_textures_offered;
    const bool audio_long = s->spu_hq_offered || s->language_count > 0 || s->audio_device_count > 0;
    const char* const* ids = s->profile ? s->profile->settings_sections : nullptr;
    const SettingsSection* video = find(ids, "video", s);
    const SettingsSection* audio = find(ids, "audio", s);
    const SettingsSection* hotkeys = find(ids, "hotkeys", s);
    const bool psx = s->profile && s->profile->id && std::strcmp(s->profile->id, "psx") == 0;

    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    const float columns_top = ImGui::GetCursorPosY();
    const float left_x = ImGui::GetCursorPosX();
    auto column_child = [&](const char* id, const SettingsSection* sec, bool grows) {
        if (grows) {
            theme_begin_child_auto(id, column, false);
            draw_section(sec, s, t);
            theme_end_child_auto();
        } else {
            ImGui::BeginChild(id, ImVec2(column, 240), false, 0);
            draw_section(sec, s, t);
            ImGui::EndChild();
        }
    };
    float left_bottom = columns_top, right_bottom = columns_top;
    float right_x = left_x;
    if (video) {
        column_child("set_l", video, display_long || !side);
        left_bottom = ImGui::GetCursorPosY();
    }
    if (audio) {
        if (side) {
            if (video) ImGui::SameLine(0, gap);
            right_x = ImGui::GetCursorPosX();
        } else if (video) {
            gap_below(gap);
        }
        const float audio_top = ImGui::GetCursorPosY();
        column_child("set_r", audio, audio_long || !side);
        right_bottom = ImGui::GetCursorPosY();
        if (!side) left_bottom = right_bottom;
        (void)audio_top;
    }
    bool hotkeys_drawn = false, right_used = false;
    if (ids) {
        for (const char* const* id = ids; *id; ++id) {
            if (!std::strcmp(*id, "video") || !std::strcmp(*id, "audio")) continue;
            if (!psx && !std::strcmp(*id, "hotkeys")) continue;
            const SettingsSection* sec = find(ids, *id, s);
            if (!sec || !(sec->column == 1 || (psx && !std::strcmp(*id, "hotkeys")))) continue;
            if (!std::strcmp(*id, "hotkeys")) hotkeys_drawn = true;
            if (audio && side) {
                char child_id[96];
                std::snprintf(child_id, sizeof child_id, "set_r_%s", *id);
                ImGui::SetCursorPos(ImVec2(right_x, right_bottom + gap));
                theme_begin_child_auto(child_id, column, false);
                draw_section(sec, s, t);
                theme_end_child_auto();
                right_bottom = ImGui::GetCursorPosY();
                right_used = true;
            } else {
                draw_section(sec, s, t);
            }
        }
    }
    if (right_used) ImGui::SetCursorPos(ImVec2(left_x, std::max(left_bottom, right_bottom) + gap));
    else if (audio && side) ImGui::SetCursorPos(ImVec2(left_x, std::max(left_bottom, right_bottom)));
    if (hotkeys && !hotkeys_drawn) draw_section(hotkeys, s, t);
    ImGui::PopStyleColor();
}

void launcher_draw_frame(LauncherState* s, const LauncherTheme* t, float logical_width, float logical_height) {
    (void)logical_height;
    if (!s || !t) return;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                                   ImGuiWindowFlags_NoScrollWithMouse;
    bool shown = ImGui::Begin("##launcher", nullptr, flags);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    launcher_draw_background(vp->Pos, vp->Size);
    if (getenv("LKT_EXP") && strchr(getenv("LKT_EXP"), 'o')) shown = false;
    if (shown) {
        netplay_forcing(s);
        draw_header(s, t);
        draw_rule(t);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        // The footer follows one item spacing below the body and must end
        // inside the window.
        const float body_h = std::max(80.0f, avail.y - kFooterHeight - ImGui::GetStyle().ItemSpacing.y);
        ImGui::BeginChild("body", ImVec2(avail.x, body_h), false, 0);
        draw_body(s, t, logical_width);
        ImGui::EndChild();
        ImGui::PopStyleColor();
        launcher_draw_footer(s, t, kFooterHeight);
        draw_modals(s, t);
    }
    ImGui::End();
}
