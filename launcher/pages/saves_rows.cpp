/*
 * Draws the password row, the battery-save row or both, depending on what the game offers. The
 * password row switches between showing and editing through file-level state that lasts across
 * frames, and page_saves_reset clears it. The battery row checks the file on disk, fits its name
 * between the label and the buttons, and passes imports and clears to the model.
 */
#include "launcher/pages/saves_rows.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/core/game_file.h"
#include "launcher/core/launcher.h"
#include "launcher/core/password.h"
#include "launcher/core/state.h"
#include "launcher/core/theme.h"
#include "launcher/pages/page_kit.h"
#include "launcher/pages/page_pick.h"

namespace {

// ImGui redraws from scratch each frame, so the edit mode and the unsaved text have to live
// outside the row function.
bool g_password_editing = false;
char g_password_edit_text[128];

constexpr const char kEllipsis[] = "\xE2\x80\xA6";

// UTF-8 continuation bytes have the top bits 10. In E2 80 A6, the bytes 80 and A6 match and E2,
// which starts the character, does not.
bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

const char* password_heading(const LauncherState* s) {
    if (s->password_label && *s->password_label) return s->password_label;
    if (s->password_title && *s->password_title) return s->password_title;
    return "Password";
}

// Size of the save file, or -1 when there is none that can be opened.
long save_file_size(const char* path) {
    if (!path || !*path) return -1;
    FILE* f = std::fopen(path, "rb");
    if (!f) return -1;
    long size = -1;
    // A file that opens but cannot be measured also yields -1, so it counts as absent.
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::fclose(f);
    return size < 0 ? -1 : size;
}

void password_row(LauncherState* s, const LauncherTheme& t) {
    ImGui::PushID("password");
    ImGui::AlignTextToFramePadding();
    page_text_colored(t.text_dim, password_heading(s));
    ImGui::SameLine(0, t.pad_window);
    if (g_password_editing) {
        // Reserves two 84-pixel buttons and two gaps. With 400 pixels left and a gap of 8 the
        // field gets 400 - 168 - 16 = 216, and never less than 80.
        const float w = std::max(80.0f, ImGui::GetContentRegionAvail().x - 168 - 2 * t.gap_small);
        ImGui::SetNextItemWidth(w);
        ImGui::InputText("##pwedit", g_password_edit_text, sizeof g_password_edit_text);
        ImGui::SameLine(0, t.gap_small);
        if (page_button("Save", ImVec2(84, 30))) {
            model_save_password(s, g_password_edit_text);
            g_password_editing = false;
        }
        ImGui::SameLine(0, t.gap_small);
        // Cancel only leaves edit mode. The stored password is untouched, and the next Edit
        // refills the buffer from it.
        if (page_button("Cancel", ImVec2(84, 30))) g_password_editing = false;
    } else {
        if (s->password_text[0]) page_text(s->password_text);
        else page_text_colored(t.text_dim, "(Not set)");
        ImGui::SameLine();
        const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 84;
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right));
        if (page_button("Edit", ImVec2(84, 30))) {
            std::snprintf(g_password_edit_text, sizeof g_password_edit_text, "%s", s->password_text);
            g_password_editing = true;
        }
    }
    ImGui::PopID();
}

void battery_row(LauncherState* s, const LauncherTheme& t) {
    ImGui::PushID("battery");
    const char* path = s->battery_save_path ? s->battery_save_path : "";
    const char* name = path;
    // Keeps what follows the last slash of either kind: "saves/game.srm" gives "game.srm", and a
    // path without a slash stays whole.
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    // An empty file has size 0 and still counts as a save, so Clear stays enabled for it. The file
    // is opened on each draw, so outside changes show up at once.
    const bool present = save_file_size(path) >= 0;

    const float row_start = ImGui::GetCursorPosX();
    // Measured before anything is drawn, because the available width shrinks as the cursor moves
    // along the row.
    const float row_right = row_start + ImGui::GetContentRegionAvail().x;
    ImGui::AlignTextToFramePadding();
    page_text_colored(t.text_dim, "Save");
    ImGui::SameLine();
    ImGui::SetCursorPosX(row_start + 76);
    if (!present) {
        page_text_colored(t.text_dim, "no save yet");
    } else {
        char display[128];
        std::snprintf(display, sizeof display, "%s", name);
        // Keep the cut on a character start.
        size_t n = std::strlen(display);
        if (n == sizeof display - 1)
            while (n > 0 && utf8_continuation(display[n])) display[--n] = '\0';
        const float room = ImGui::GetContentRegionAvail().x - t.gap_small - 168 - t.gap;
        char fitted[136];
        page_fit_prefix(display, room, fitted, sizeof fitted);
        page_text(fitted);
    }
    ImGui::SameLine();
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), row_right - 168 - t.gap_small));
    if (page_button("Import", ImVec2(84, 30))) {
        page_pick_file(s, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)",
                         [s](const char* chosen) {
                             if (chosen && *chosen) model_replace_battery_save(s, chosen);
                         });
    }
    ImGui::SameLine(0, t.gap_small);
    if (page_button("Clear", ImVec2(84, 30), present)) model_clear_battery_save(s);
    ImGui::PopID();
}

}  // namespace

void page_saves_reset() {
    g_password_editing = false;
    g_password_edit_text[0] = '\0';
}

char* page_fit_prefix(const char* text, float width, char* out, size_t size) {
    if (!out || size == 0) return out;
    const char* src = text ? text : "";
    const size_t len = std::strlen(src);
    // The whole text must fit both the pixels and the buffer with its terminator; failing either
    // one leads to the cut below.
    if (ImGui::CalcTextSize(src, src + len).x <= width && len < size) {
        std::memcpy(out, src, len + 1);
        return out;
    }
    const float dots = ImGui::CalcTextSize(kEllipsis).x;
    size_t best = 0;
    for (size_t n = 1; n <= len; ++n) {
        // A cut before a continuation byte would split a character. For a two-byte character,
        // length 1 is skipped and length 2 is tried.
        if (n < len && utf8_continuation(src[n])) continue;
        // Keeps three bytes for the ellipsis and one for the terminator: a 136-byte buffer allows
        // a prefix of at most 132 bytes.
        if (n + 3 >= size) break;
        // Lengths are tried from short to long, so the first one too wide ends the search and
        // `best` holds the last that fitted. It stays 0 when none did, which leaves the ellipsis
        // alone.
        if (ImGui::CalcTextSize(src, src + n).x + dots > width) break;
        best = n;
    }
    // Fewer than four bytes cannot hold the ellipsis and its terminator, so the result is an empty
    // string.
    if (size < 4) {
        out[0] = '\0';
        return out;
    }
    std::memcpy(out, src, best);
    std::memcpy(out + best, kEllipsis, 3);
    out[best + 3] = '\0';
    return out;
}

void page_draw_saves_section(LauncherState* state, const LauncherTheme* theme) {
    if (!state || !theme) return;
    // Either password path is enough to show the row. The spacer is added only when a battery row
    // follows it.
    const bool memo = (state->password_text_path && *state->password_text_path) ||
                      (state->password_record_path && *state->password_record_path);
    if (memo) {
        password_row(state, *theme);
        if (!state->has_battery_save) return;
        ImGui::Dummy(ImVec2(0, 4));
    }
    if (state->has_battery_save) battery_row(state, *theme);
}
