/*
 * Wraps ImGui in the text, button, tooltip and field helpers the netplay pages draw with, and
 * answers their questions about sign-in and the display name. Fixed labels go through lkt_ui_text
 * before drawing, and coloured text ends up in netplay_text or its wrapped form. The chat pane
 * builds on these: each frame it pulls lines by index through the spec's callbacks, draws them,
 * and passes typed text to netplay_chat_submit. The spec's edit buffer, sequence and refocus flag
 * belong to the caller and must live on between frames, because the pane keeps its state there.
 */
#include "netplay/page_kit.h"

#include <imgui.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "launcher/core/emoji.h"
#include "launcher/core/emoji_sprites.h"
#include "launcher/core/launcher.h"
#include "launcher/core/profile.h"
#include "netplay/moderation.h"
#include "netplay/player_menu.h"
#include "launcher/core/helpers.h"

namespace {

ImVec4 to_vec(const ThemeColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

}  // namespace

bool netplay_ready(const LauncherState* s) { return s && s->netplay_enabled && s->netplay_ops; }

bool netplay_console_is_psx(const LauncherState* s) {
    return s && s->profile && s->profile->id && std::strcmp(s->profile->id, "psx") == 0;
}

// GetTime needs a current context, so callers running without a UI get 0 instead.
double netplay_ui_now() { return ImGui::GetCurrentContext() ? ImGui::GetTime() : 0.0; }

void netplay_format(char* out, size_t size, const char* format, ...) {
    if (!out || size == 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(out, size, format, args);
    va_end(args);
}

void netplay_text(const ThemeColor& colour, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec(colour));
    ImGui::TextUnformatted(lkt_ui_text(text));
    ImGui::PopStyleColor();
}

void netplay_text_wrapped(const ThemeColor& colour, const char* text, float wrap_width) {
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec(colour));
    // ImGui wants a wrap position in the window, not a width: with the cursor at x 20 and a width
    // of 460 the text wraps at 480. Zero wraps at the edge of the content region.
    ImGui::PushTextWrapPos(wrap_width > 0 ? ImGui::GetCursorPosX() + wrap_width : 0.0f);
    ImGui::TextUnformatted(lkt_ui_text(text));
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void netplay_textf(const ThemeColor& colour, const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // The text hook sees the format before the arguments go in, so a replacement text must keep
    // the same conversions in the same order. Results over 1023 bytes are cut.
    std::vsnprintf(buffer, sizeof buffer, lkt_ui_text(format), args);
    va_end(args);
    netplay_text(colour, buffer);
}

bool netplay_button(const char* label, float width, float height, const char* id_suffix) {
    char id[256];
    // The suffix is added after the hook. ImGui does not show what follows "##" but counts it in
    // the id, which keeps two buttons with the same label apart.
    std::snprintf(id, sizeof id, "%s%s", lkt_ui_text(label), id_suffix ? id_suffix : "");
    return ImGui::Button(id, ImVec2(width, height));
}

void netplay_item_tooltip(const char* text, float wrap) {
    // Tests the item drawn just before, so the call must come directly after that item.
    if (!text || !text[0] || !ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    ImGui::BeginTooltip();
    if (wrap > 0) ImGui::PushTextWrapPos(wrap);
    ImGui::TextUnformatted(lkt_ui_text(text));
    if (wrap > 0) ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

bool netplay_sign_in_available(const LauncherState* s) {
    if (!netplay_ready(s)) return false;
    const NetplayOps* ops = s->netplay_ops;
    return ops->sign_in_state && ops->sign_in_start && netplay_call<&NetplayOps::sign_in_offered>(ops, 0) != 0;
}

int netplay_sign_in_state(const LauncherState* s) {
    return s ? netplay_call<&NetplayOps::sign_in_state>(s->netplay_ops, 0) : 0;
}

const char* netplay_signed_in_name(const LauncherState* s) {
    // A name is given out in state 2 only; in other states callers fall back to their own choice.
    if (!s || netplay_sign_in_state(s) != 2) return nullptr;
    const char* name = netplay_call<&NetplayOps::signed_in_name>(s->netplay_ops, static_cast<const char*>(nullptr));
    return name && name[0] ? name : nullptr;
}

const char* netplay_get_display_name(LauncherState* s) {
    if (!s) return "";
    // The signed-in name lives in one shared buffer, so the returned text changes with a later
    // call; copy it to keep it. Without a sign-in the pointer leads straight into the settings.
    static char shown[64];
    if (const char* name = netplay_signed_in_name(s)) {
        netplay_copy_text(shown, sizeof shown, name);
        return shown;
    }
    return s->settings.player_name;
}

void netplay_draw_view_size(LauncherState* s) {
    if (!s || !s->netplay_view_names || s->netplay_view_count <= 1) return;
    int current = s->settings.netplay_view;
    // A stored index outside the list is shown as the first entry but not rewritten: with three
    // views, a stored 3 shows entry 0 and stays 3 until the user picks one.
    if (current < 0 || current >= s->netplay_view_count) current = 0;
    char label[128];
    std::snprintf(label, sizeof label, "%s##netplay_view", lkt_ui_text("Your display"));
    ImGui::SetNextItemWidth(200);
    const char* current_name = s->netplay_view_names[current] ? s->netplay_view_names[current] : "";
    if (ImGui::BeginCombo(label, lkt_ui_text(current_name))) {
        for (int i = 0; i < s->netplay_view_count; ++i) {
            const char* name = s->netplay_view_names[i] ? s->netplay_view_names[i] : "";
            ImGui::PushID(i);
            if (ImGui::Selectable(lkt_ui_text(name), i == current)) s->settings.netplay_view = i;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    netplay_item_tooltip("Only changes your view. Other players can use a different size.");
    ImGui::Spacing();
}

void netplay_draw_country_flag(const LauncherTheme& theme, const char* code) {
    if (!code) return;
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // The checks stop at the first failure, so an empty or one-letter code is not read past its
    // terminator.
    if (!letter(code[0]) || !letter(code[1]) || code[2] != '\0') return;
    // Clearing bit 0x20 turns an ASCII letter into upper case: 'd' (0x64) becomes 'D' (0x44).
    const char a = static_cast<char>(code[0] & ~0x20), b = static_cast<char>(code[1] & ~0x20);
    // The regional-indicator pair lies above U+FFFF: it is drawn only as an
    // emoji sprite; without one the letters stand in for it.
    char pair[16];
    // Each letter maps to its regional indicator, counted from 'A' at U+1F1E6. "DE" gives U+1F1E9
    // and U+1F1EA, four UTF-8 bytes each, so the pair takes 8 bytes and a terminator.
    int n = lkt_utf8_encode(0x1F1E6u + static_cast<unsigned>(a - 'A'), pair);
    n += lkt_utf8_encode(0x1F1E6u + static_cast<unsigned>(b - 'A'), pair + n);
    pair[n] = '\0';
    const bool backend = emoji_backend_available() && std::strcmp(emoji_backend_name(), "directwrite") != 0;
    if ((backend || emoji_flag_in_sheet(a, b)) && emoji_sprite_code_point(pair, static_cast<size_t>(n)) > 0) {
        char shown[16];
        emoji_encode_text(pair, shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", a, b);
    } else {
        char text[8];
        std::snprintf(text, sizeof text, "[%c%c]", a, b);
        netplay_text(theme.text_dim, text);
    }
    // Leaves the cursor on the same line for whatever the caller draws next. A rejected code
    // returned earlier, so it adds neither a flag nor a gap.
    ImGui::SameLine(0, 6);
}

void netplay_readonly_field(const LauncherTheme& theme, const char* id, const char* text, float width) {
    const ThemeColor& c = theme.control;
    const ImVec4 dark(c.r * 0.65f, c.g * 0.65f, c.b * 0.65f, c.a);
    // All three frame states get the same colour, so the field does not react to the mouse like an
    // editable one.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, dark);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, dark);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, dark);
    ImGui::PushStyleColor(ImGuiCol_Text, to_vec(theme.text_dim));
    // InputText takes a writable buffer even when read-only, so it gets a copy, cut at 511 bytes.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%s", lkt_ui_text(text));
    ImGui::SetNextItemWidth(width);
    ImGui::InputText(id, buffer, sizeof buffer, ImGuiInputTextFlags_ReadOnly);
    ImGui::PopStyleColor(4);
}

// Trims in place: the buffer gets new terminators and the result points into it. "  hi " returns
// text + 2, reading "hi". Tabs are kept.
const char* netplay_trim_spaces(char* text) {
    if (!text) return "";
    char* start = text;
    while (*start == ' ') ++start;
    size_t n = std::strlen(start);
    while (n > 0 && start[n - 1] == ' ') start[--n] = '\0';
    return start;
}

bool netplay_chat_submit(LauncherState* s, const ChatPaneSpec& spec) {
    if (!s || !spec.edit) return false;
    // Trimming and decoding work on copies, so after a failed send the edit buffer still holds
    // exactly what was typed.
    char text[1024];
    lkt_copy(text, sizeof text, spec.edit);
    const char* trimmed = netplay_trim_spaces(text);
    if (!trimmed[0]) return false;
    // Typed emoji live in the buffer as sprite code points; the provider gets
    // plain UTF-8.
    char plain[1024];
    emoji_decode_text(trimmed, plain, sizeof plain);
    // Zero means sent; a missing send callback counts as a failure. The provider table is used
    // without a check here, so netplay_ready must hold before the call, as it does in the pane.
    const int answer = spec.send ? spec.send(s->netplay_ops->user, plain) : -1;
    if (answer != 0) {
        lkt_copy(s->netplay.lobby_status, lkt_ui_text(spec.failure_text));
        return false;
    }
    spec.edit[0] = '\0';
    return true;
}

void netplay_draw_chat_pane(LauncherState* s, const LauncherTheme& theme, const ChatPaneSpec& spec) {
    if (!netplay_ready(s)) return;
    ImGui::PushID(spec.id);
    netplay_text(theme.heading, spec.title);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Reserves one input row and 10 pixels below the log: 300 available with a 22-pixel frame
    // leaves 268.
    float log_height = ImGui::GetContentRegionAvail().y - ImGui::GetFrameHeight() - 10;
    if (log_height < 80) log_height = 80;
    ImGui::BeginChild("##chat_log", ImVec2(0, log_height), true);
    ImGui::PushTextWrapPos(0.0f);
    const int count = spec.count ? spec.count(s->netplay_ops->user) : 0;
    uint32_t last_sequence = *spec.sequence;
    bool any = false;
    for (int i = 0; i < count; ++i) {
        ChatLine line{};
        if (!spec.get || !spec.get(s->netplay_ops->user, i, &line)) continue;
        // The callback filled these arrays, so each is terminated before it is read as a string.
        line.name[sizeof line.name - 1] = line.message_id[sizeof line.message_id - 1] = '\0';
        line.account_id[sizeof line.account_id - 1] = line.text[sizeof line.text - 1] = '\0';
        // Taken before the hidden check, so a hidden newest line still counts as seen, and a log
        // of only hidden lines does not show the empty text.
        if (i == count - 1) last_sequence = line.sequence;
        any = true;
        if (line.is_system) {
            char text[640];
            emoji_encode_text(line.text, text, sizeof text);
            netplay_text_wrapped(theme.text_dim, text, 0);
            continue;
        }
        if (!line.is_local && moderation_is_hidden(line.account_id)) continue;
        // The player menu uses a fixed popup id, so the line's index is what gives each name its
        // own menu.
        ImGui::PushID(i);
        char name[96], text[640];
        emoji_encode_text(line.name[0] ? line.name : "?", name, sizeof name);
        emoji_encode_text(line.text, text, sizeof text);
        netplay_text(line.is_local ? theme.ok : theme.accent, name);
        // The menu attaches to the last item, so it must come right after the name and before the
        // message text.
        if (!line.is_local)
            netplay_draw_player_menu(s, theme, line.account_id, line.name, line.message_id);
        ImGui::SameLine(0, 6);
        ImGui::TextWrapped("%s", lkt_ui_text(text));
        ImGui::PopID();
    }
    if (!any) netplay_text_wrapped(theme.text_dim, spec.empty_text, 0);
    // Scrolls only when the newest sequence has changed, so a user reading older lines is not
    // pulled down each frame. It must happen inside the child, whose scroll position it sets.
    if (count > 0 && last_sequence != *spec.sequence) {
        ImGui::SetScrollHereY(1.0f);
        *spec.sequence = last_sequence;
    }
    ImGui::PopTextWrapPos();
    ImGui::EndChild();

    float edit_width = ImGui::GetContentRegionAvail().x - 80;
    if (edit_width < 40) edit_width = 40;
    // Focus goes to the next widget drawn, so this has to stand before the input. The flag is set
    // after Enter and acts on the following frame, letting the user keep typing.
    if (*spec.refocus) {
        ImGui::SetKeyboardFocusHere();
        *spec.refocus = false;
    }
    ImGui::SetNextItemWidth(edit_width);
    const bool entered =
        ImGui::InputTextWithHint("##chat_edit", lkt_ui_text(spec.hint), spec.edit, spec.edit_size,
                                 ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackAlways,
                                 emoji_input_callback);
    if (entered) *spec.refocus = true;
    ImGui::SameLine(0, style.ItemSpacing.x);
    const bool clicked = netplay_button("Send", 72);
    if (entered || clicked) netplay_chat_submit(s, spec);
    ImGui::PopID();
}
