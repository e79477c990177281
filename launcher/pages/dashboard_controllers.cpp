/*
 * Draws the controller section in ImGui immediate mode, reading the launcher state afresh on each
 * call. page_draw_dashboard_controllers is the entry: it brings the selected tab into range, draws
 * the tab strip, then the player card and, when the chosen pak kind has a drawer, the pak card.
 * Clicks are passed on through model_ functions, while the selected tab lives in a file-level
 * variable that the tab strip writes directly. Pushed colours, IDs and child regions have to be
 * closed in matching order, since ImGui keeps them on stacks.
 */
#include "launcher/pages/dashboard_controllers.h"

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "launcher/core/accessories.h"
#include "launcher/core/launcher.h"
#include "launcher/core/model.h"
#include "launcher/core/netplay_ops.h"
#include "launcher/core/profile.h"
#include "launcher/core/state.h"
#include "launcher/core/theme.h"
#include "launcher/core/widgets.h"
#include "launcher/pages/controller_page.h"
#include "launcher/pages/page_kit.h"
#include "launcher/pages/sibling_sections.h"

namespace {

// Zero-based tab index. The setter holds it to 0..7, and the dashboard sets it back to 0 when it
// lies beyond the current player count.
int g_tab = 0;

// The adapter's slot card comes from the sibling consoles' pieces.
const PakKindRow kPakKinds[2] = {
    {0, "None", nullptr},
    {1, "Cartridge adapter", section_draw_tpak_slot},
};

// Pushes exactly four colours and pops none, so each caller must follow its button with
// PopStyleColor(4).
void push_button_colours(const ThemeColor& normal, const ThemeColor& hover, const ThemeColor& active,
                         const ThemeColor& text) {
    ImGui::PushStyleColor(ImGuiCol_Button, page_im(normal));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, page_im(hover));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, page_im(active));
    ImGui::PushStyleColor(ImGuiCol_Text, page_im(text));
}

// Centres a 10-pixel dot, an 8-pixel gap and the word within `half`, on a row 32 high like the
// Configure button beside it. With half = 150 and a word 72 wide, total is 90 and the mark starts
// 30 pixels in; a line height of 14 puts it 9 pixels down.
void connected_mark(const LauncherTheme& t, bool connected, float half) {
    const char* word = lkt_ui_text(connected ? "connected" : "not assigned");
    const float word_w = ImGui::CalcTextSize(word).x;
    const float total = 10 + 8 + word_w;
    const float x0 = ImGui::GetCursorPosX() + std::max(0.0f, (half - total) / 2);
    const float line = ImGui::GetTextLineHeight();
    const float y0 = ImGui::GetCursorPosY() + (32 - line) / 2;
    ImGui::SetCursorPos(ImVec2(x0, y0));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 centre(p.x + 5, p.y + line / 2);
    const ImU32 colour = ImGui::ColorConvertFloat4ToU32(page_im(connected ? t.ok : t.text_dim));
    // The state shows in the shape as well as the colour: a filled disc when connected, a ring
    // otherwise.
    if (connected) dl->AddCircleFilled(centre, 5, colour);
    else dl->AddCircle(centre, 5, colour, 0, 1.5f);
    // The word goes on the mark's own line: a text item here would sit on
    // the Configure button's text baseline, a frame padding lower.
    dl->AddText(ImVec2(p.x + 18, p.y), colour, word);
    // Draw-list output does not move the layout cursor, so this item claims the space the dot and
    // word cover.
    ImGui::Dummy(ImVec2(total, line));
}

// The card's controller picture, fitted into 120 x 78 and centred; an
// empty room of that size without one.
void draw_pad_picture(const LauncherTexture& image, float inner) {
    float w = 120, h = 78;
    const bool shown = lkt_texture_usable(image);
    if (shown) {
        // The smaller ratio keeps the whole picture inside the room. A 240 x 240 image gives
        // min(0.5, 0.325) and is drawn 78 x 78; a 60 x 39 image is enlarged to 120 x 78.
        const float scale = std::min(120.0f / image.width, 78.0f / image.height);
        w = image.width * scale;
        h = image.height * scale;
    }
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (inner - w) / 2));
    if (shown) ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(image.id)), ImVec2(w, h));
    else ImGui::Dummy(ImVec2(w, h));
}

}  // namespace

// The kind is used directly as the table index, so a row's position must equal its `kind` field. A
// new row also needs this range test widened.
const PakKindRow* page_pak_kind_row(int kind) { return kind == 0 || kind == 1 ? &kPakKinds[kind] : nullptr; }

int page_player_tab() { return g_tab; }
void page_set_player_tab(int tab) { g_tab = std::clamp(tab, 0, 7); }

// Returns a zero-based seat; the card title adds 1. Without state or netplay operations the answer
// is 0.
int page_netplay_local_seat(const LauncherState* s) {
    if (!s || !s->netplay_ops) return 0;
    const NetplayOps* ops = s->netplay_ops;
    NetplaySession record;
    // The launch record counts only when it is marked valid and has a seat; a negative seat falls
    // through to the lobby list.
    if (netplay_launch_record_get(ops, &record) && record.valid && record.local_seat >= 0) return record.local_seat;
    // The clamp bounds both member loops to 64 entries, whatever count the provider reports.
    const int count = std::clamp(netplay_call<&NetplayOps::member_count>(ops, 0), 0, 64);
    LobbyMember member;
    // The provider marks our own member; a name can be shared by two players.
    for (int i = 0; i < count; ++i)
        if (netplay_member_get(ops, i, &member) && member.is_local) return member.seat >= 0 ? member.seat : i;
    // An empty player name in the settings is replaced by the provider's display name. If that is
    // null or empty too, there is nothing to compare and the seat is 0.
    const char* name = s->settings.player_name;
    if (!name[0]) name = netplay_call<&NetplayOps::local_display_name>(ops, static_cast<const char*>(nullptr));
    if (!name || !*name) return 0;
    // The comparison is exact and the first match wins. A member without a seat is given its list
    // position: index 2 with seat -1 returns 2, shown as player 3.
    for (int i = 0; i < count; ++i)
        if (netplay_member_get(ops, i, &member) && std::strcmp(member.name, name) == 0)
            return member.seat >= 0 ? member.seat : i;
    return 0;
}

// `n` must stay within the input_source array, which is read for each unselected tab; the
// dashboard passes at most 8.
void page_draw_player_tabs(LauncherState* s, const LauncherTheme* theme, int n) {
    if (!s || !theme || n < 1) return;
    const LauncherTheme& t = *theme;
    // The strip shares the width after its 4-pixel gaps, capped at 120 a tab. With 400 available,
    // four tabs get (400 - 12) / 4 = 97 each, while two would get 198 and are held to 120.
    const float w = std::min(120.0f, (ImGui::GetContentRegionAvail().x - 4 * (n - 1)) / n);
    char label[48];
    for (int i = 0; i < n; ++i) {
        if (i > 0) ImGui::SameLine(0, 4);
        const bool selected = i == g_tab;
        // The selected tab uses the accent in all three button states, so hovering does not change
        // it. Other tabs dim their text when the player has no input source.
        if (selected) push_button_colours(t.accent, t.accent, t.accent, t.on_accent);
        else push_button_colours(t.control, t.control_hover, t.accent,
                                 s->settings.input_source[i] != 0 ? t.text : t.text_dim);
        // ImGui builds the ID from the part after ###, so the tab keeps its identity if the
        // visible text changes.
        std::snprintf(label, sizeof label, "%s %d###ptab%d", "PLAYER", i + 1, i);
        if (page_button(label, ImVec2(w, 30))) g_tab = i;
        ImGui::PopStyleColor(4);
    }
}

void page_draw_pad_mode_buttons(LauncherState* s, const LauncherTheme* theme, int i, float width) {
    if (!s || !theme) return;
    const LauncherTheme& t = *theme;
    static const ProfilePadMode kDefault[2] = {{1, "Analog", 0}, {2, "D-Pad", 0}};
    const PlatformProfile* pr = s->profile;
    // The profile's own modes are used only when both the list and a positive count are present;
    // otherwise the two defaults apply.
    const bool own = pr && pr->pad_modes && pr->pad_mode_count > 0;
    const ProfilePadMode* modes = own ? pr->pad_modes : kDefault;
    const int count = own ? std::min(pr->pad_mode_count, 8) : 2;
    // For two modes in a width of 300, each button gets (300 - 4) / 2 = 148. `count` is at least 1
    // on both paths, so the division holds.
    const float w = (width - 4 * (count - 1)) / count;
    const bool keyboard = s->settings.input_source[i] == 1;
    ImGui::PushID("pad_modes");
    for (int k = 0; k < count; ++k) {
        if (k > 0) ImGui::SameLine(0, 4);
        ImGui::PushID(k);
        const char* label = modes[k].name ? modes[k].name : "";
        // With a keyboard and the default modes, mode 1 is drawn dimmed and the button's result is
        // ignored, so a click cannot select it. A profile with its own modes keeps all of its
        // buttons live.
        if (keyboard && !own && modes[k].value == 1) {
            push_button_colours(t.control, t.control, t.control, t.text_dim);
            page_button(label, ImVec2(w, 28), false);
        } else {
            const bool current = s->settings.pad_mode[i] == modes[k].value;
            if (current) push_button_colours(t.accent, t.accent, t.accent, t.on_accent);
            else push_button_colours(t.control, t.control_hover, t.accent, t.text);
            if (page_button(label, ImVec2(w, 28))) model_set_pad_mode(s, i, modes[k].value);
        }
        // Each branch above pushed one set of four colours, so a single pop serves them all.
        ImGui::PopStyleColor(4);
        ImGui::PopID();
    }
    ImGui::PopID();
}

void page_draw_pak_kind_combo(LauncherState* s, int i, float width) {
    if (!s) return;
    ImGui::PushID("pak");
    const int kind = model_pak_kind(s, i);
    const PakKindRow* row = page_pak_kind_row(kind);
    ImGui::SetNextItemWidth(width);
    if (ImGui::BeginCombo("##pakkind", lkt_ui_text(row ? row->label : "None"))) {
        // The model call takes no target kind, so choosing the row that is already current must
        // not reach it.
        for (const PakKindRow& r : kPakKinds)
            if (page_selectable(r.label, kind == r.kind) && kind != r.kind) model_toggle_tpak(s, i);
        ImGui::EndCombo();
    }
    page_item_done();
    ImGui::PopID();
}

void page_draw_pak_header(int i, const char* kind_label) {
    char title[96];
    std::snprintf(title, sizeof title, "%s %d - %s", "PLAYER", i + 1, kind_label ? kind_label : "");
    // Only ASCII letters are raised; other bytes, such as those of UTF-8 text, stay as they are.
    // Player index 0 with the adapter gives "PLAYER 1 - CARTRIDGE ADAPTER".
    for (char* c = title; *c; ++c)
        if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    theme_section_header(title);
}

void page_draw_pak_card(LauncherState* s, const LauncherTheme* theme, int i, float width) {
    if (!s || !theme) return;
    const PakKindRow* row = page_pak_kind_row(model_pak_kind(s, i));
    // Kind 0 has no drawer and an unknown kind has no row; both draw nothing.
    if (!row || !row->drawer) return;
    char id[16];
    std::snprintf(id, sizeof id, "pk%d", i);
    // Only the outer region is transparent: the colour is popped before the inner, bordered card
    // begins. The outer region sets the width and the inner one passes 0 for it.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    const bool outer = theme_begin_child_auto(id, width, false);
    ImGui::PopStyleColor();
    if (outer) {
        std::snprintf(id, sizeof id, "pak%d", i);
        if (theme_begin_child_auto(id, 0, true)) {
            ImGui::PushID(i);
            page_draw_pak_header(i, row->label);
            row->drawer(s, theme, i);
            ImGui::PopID();
        }
        theme_end_child_auto();
    }
    // The end call runs whether or not the begin call returned true, as with ImGui's own child
    // windows.
    theme_end_child_auto();
}

LauncherTexture page_pad_picture(const LauncherState* s, const LauncherTextures* t, int i) {
    if (!s || !t) return LauncherTexture{};
    if (!lkt_texture_usable(t->pad_analog)) return t->pad;
    const PlatformProfile* pr = s->profile;
    const bool own_modes = pr && pr->pad_modes && pr->pad_mode_count > 0;
    // The settings arrays are read at this clamped index, so a player number outside 0..7 cannot
    // run past them.
    const int p = std::clamp(i, 0, 7);
    const bool keyboard = s->settings.input_source[p] == 1;
    if ((keyboard && !own_modes) || s->settings.pad_mode[p] == 2) return t->pad_digital;
    return t->pad_analog;
}

void page_draw_player_card(LauncherState* s, const LauncherTheme* theme, int i, float width) {
    if (!s || !theme) return;
    const LauncherTheme& t = *theme;
    char title[64];
    // Only the first card takes the netplay title. A local seat of 2 makes it "PLAYER 3 /
    // NETPLAY", although the card still edits the settings of player index 0.
    if (i == 0 && s->netplay_enabled)
        std::snprintf(title, sizeof title, "%s %d / %s", "PLAYER", page_netplay_local_seat(s) + 1, "NETPLAY");
    else std::snprintf(title, sizeof title, "%s %d", "PLAYER", i + 1);
    char id[16];
    std::snprintf(id, sizeof id, "player%d", i);
    if (theme_begin_child_auto(id, width, true)) {
        ImGui::PushID(i);
        theme_section_header(title);
        const float inner = ImGui::GetContentRegionAvail().x;
        draw_pad_picture(page_pad_picture(s, backend_textures(), i), inner);
        ImGui::Dummy(ImVec2(0, 6));
        if (s->pad_modes_offered && s->pad_mode_per_player) {
            page_draw_pad_mode_buttons(s, &t, i, inner);
            ImGui::Dummy(ImVec2(0, 6));
        }
        ImGui::SetNextItemWidth(inner);
        if (ImGui::BeginCombo("##src", lkt_ui_text(model_input_source_label(s, i)))) {
            page_draw_input_source_items(s, i);
            ImGui::EndCombo();
        }
        page_item_done();
        ImGui::Dummy(ImVec2(0, 4));
        // Configure and the connected mark share the row equally, with one small gap between them.
        const float half = (inner - t.gap_small) / 2;
        if (page_button("Configure", ImVec2(half, 32))) model_open_controller_page(s, i);
        ImGui::SameLine(0, t.gap_small);
        connected_mark(t, s->settings.input_source[i] != 0, half);
        // Players beyond the slot count get no pak selector.
        if (i < model_pak_slot_count(s)) {
            ImGui::Dummy(ImVec2(0, 6));
            page_draw_pak_kind_combo(s, i, inner);
        }
        ImGui::PopID();
    }
    theme_end_child_auto();
}

void page_draw_dashboard_controllers(LauncherState* s, const LauncherTheme* theme) {
    if (!s || !theme || s->paks_offered) return;
    const LauncherTheme& t = *theme;
    const int n = std::clamp(model_active_player_count(s), 1, 8);
    // The player count can have dropped since the tab was chosen, so the index is checked before
    // it is used.
    if (g_tab < 0 || g_tab >= n) g_tab = 0;
    if (n > 1) {
        page_draw_player_tabs(s, theme, n);
        ImGui::Dummy(ImVec2(0, t.gap_small));
    }
    const float w = ImGui::GetContentRegionAvail().x;
    // Read after the tab strip, so a click there already changes the card drawn in this same call.
    const int p = g_tab;
    float card_w = w;
    bool side = false;
    const bool has_slot = p < model_pak_slot_count(s);
    // The cards go side by side only if each gets at least 300. With a gap of 16, a width of 700
    // gives two cards of 342, and a width of 600 stacks them at full width. The test looks at the
    // slot, not the chosen pak, so the player card keeps its width when the pak kind changes.
    if (has_slot && w >= t.gap + 600) {
        side = true;
        card_w = (w - t.gap) / 2;
    }
    const PakKindRow* row = has_slot ? page_pak_kind_row(model_pak_kind(s, p)) : nullptr;
    const bool pak = row && row->drawer;
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    const bool open = theme_begin_child_auto("pc", card_w, false);
    ImGui::PopStyleColor();
    if (open) page_draw_player_card(s, theme, p, ImGui::GetContentRegionAvail().x);
    theme_end_child_auto();
    if (pak) {
        if (side) ImGui::SameLine(0, t.gap);
        else ImGui::Dummy(ImVec2(0, t.gap));
        page_draw_pak_card(s, theme, p, card_w);
    }
}
