/*
 * Mixes stock ImGui items with shapes painted straight onto the window's draw list. Painting moves
 * no cursor, so a painted widget is paired with a Dummy or an InvisibleButton that reserves its
 * room and, for the button, takes its input. Colours come from the theme handed in or, without
 * such a parameter, from the one published through theme_set_current. State that outlives a pass
 * (gamepad edges, the hover timer, measured child heights, the stack of open children) sits in
 * plain globals with no lock, so calls belong on the thread that runs ImGui. theme_frame_begin has
 * to run once per pass before the edge flags are read, and auto-height children are opened and
 * closed in pairs.
 */
#include "launcher/core/widgets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <imgui_internal.h>

#include "launcher/core/helpers.h"
#include "launcher/core/launcher.h"

namespace {

// Borrowed, not owned: the published theme has to stay alive until another one, or null, is set.
const LauncherTheme* g_current = nullptr;

ImVec4 im(const ThemeColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// UTF-8 continuation bytes have the top bits 10, so 0x80 to 0xBF match and character starts do
// not. The cast keeps the test right where char is signed.
bool utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Copies at most size - 1 bytes without splitting a character.
void copy_cut(const char* src, size_t len, char* out, size_t size) {
    if (!out || size == 0) return;
    // One byte is kept back for the terminator. If the text has to be cut, src[n] is the first
    // byte left out; while that is a continuation byte the cut would fall inside a character, so n
    // moves back. With size 3 and "a" followed by a three-byte character, n goes from 2 to 1 and
    // only "a" is copied.
    size_t n = std::min(len, size - 1);
    if (n < len)
        while (n > 0 && utf8_continuation(src[n])) --n;
    std::memcpy(out, src, n);
    out[n] = '\0';
}

}  // namespace

void theme_set_current(const LauncherTheme* theme) { g_current = theme; }

const LauncherTheme& theme_current() {
    // Built on the first call and kept, so a widget drawn before a theme is published, or after
    // null was set, still gets valid colours and the returned reference does not dangle.
    static const LauncherTheme fallback = theme_default();
    return g_current ? *g_current : fallback;
}

// The factor scales the colour's own alpha, so a half-transparent colour with factor 0.5 ends at a
// quarter. ImGui clamps each channel while packing, which makes factors above 1 harmless.
ImU32 theme_color_u32_alpha(const ThemeColor& c, float factor) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a * factor));
}

void theme_section_header(const char* text) {
    const LauncherTheme& t = theme_current();
    const char* shown = lkt_ui_text(text);
    const float f = ImGui::GetFontSize();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImU32 col = theme_color_u32_alpha(t.heading, 1.0f);
    // The marker bar is 3 pixels wide and spans 0.12 to 0.9 of the font height, so it follows the
    // font size; the text starts 10 pixels in.
    dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * f), ImVec2(p.x + 3, p.y + 0.9f * f), col, 1.5f);
    float x = p.x + 10;
    for (const char* c = shown; *c; ++c) {
        dl->AddText(ImVec2(x, p.y), col, c, c + 1);
        x += ImGui::CalcTextSize(c, c + 1).x + 2.2f;
    }
    // The draw list calls above left the cursor alone. This reserves the painted width, including
    // the extra 2.2 pixels after each drawn piece, so that the next item lands below the header.
    ImGui::Dummy(ImVec2(x - p.x, f));
    ImGui::Spacing();
}

void theme_row_label(const char* name, const LauncherTheme& theme, float x) {
    const float start = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, im(theme.text_dim));
    ImGui::TextUnformatted(lkt_ui_text(name));
    ImGui::PopStyleColor();
    // A positive x is a column offset from where the row began, so controls under each other line
    // up whatever their labels' lengths. With zero or less, the control simply follows the label
    // after the theme's gap.
    if (x > 0) {
        ImGui::SameLine();
        ImGui::SetCursorPosX(start + x);
    } else {
        ImGui::SameLine(0, theme.gap);
    }
}

const char* theme_setting_tooltip(const char* name) {
    static const struct {
        const char* name;
        const char* tip;
    } kTips[] = {
        {"Volume", "Adjust output volume without changing game speed."},
        {"Sample rate", "Choose the host audio output sample rate; game speed is unchanged."},
        {"High-quality SPU", "Enhanced audio processing where supported; audible differences can be subtle."},
        {"VSync", "Synchronize presentation with the display to reduce tearing. This does not increase game "
                  "simulation speed."},
        {"Renderer", "Choose the graphics backend. OpenGL is needed for external texture replacements."},
        {"Internal resolution", "Choose the resolution used to draw the game; higher settings require more GPU work."},
        {"Dynamic resolution", "Allow internal resolution to decrease when the GPU cannot keep up."},
        {"Lowest resolution", "Lowest resolution permitted by dynamic resolution."},
        {"Antialiasing", "Smooth polygon edges; higher quality can require more GPU work."},
        {"FMV filtering", "Choose how original video frames are scaled. This does not add video detail."},
        {"Language", "Select the launcher interface language. The game's own language may be selected separately."},
    };
    if (!name) return nullptr;
    // The comparison is exact and case-sensitive against the names in the table, so callers pass
    // the untranslated name and run only the shown strings through lkt_ui_text. Renaming a setting
    // at its call site without changing the table silently drops its tooltip.
    for (const auto& t : kTips)
        if (std::strcmp(t.name, name) == 0) return t.tip;
    return nullptr;
}

void theme_setting_label(const char* name, const LauncherTheme& theme, float w) {
    ImGui::AlignTextToFramePadding();
    ImGui::PushStyleColor(ImGuiCol_Text, im(theme.text_dim));
    ImGui::TextUnformatted(lkt_ui_text(name));
    ImGui::PopStyleColor();
    // The hover test looks at the last submitted item, so it has to come directly after the label
    // text and before SameLine and the control. The text has no ID of its own; the setting name
    // serves as the key.
    if (const char* tip = theme_setting_tooltip(name)) {
        if (theme_item_hovered_slow(name)) ImGui::SetTooltip("%s", lkt_ui_text(tip));
    }
    ImGui::SameLine(0, 0);
    // Pushes the control to the right edge: with 400 pixels left after the label and w at 150 the
    // cursor moves 250. When the label leaves too little room, at least the theme's gap is kept
    // between the two.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(theme.gap, ImGui::GetContentRegionAvail().x - w));
}

int theme_value_combo(const char* name, const LauncherTheme& theme, const char* id, const OptionItem* items, int count,
                      int value) {
    const char* shown = "";
    float widest = 0;
    // One pass finds both the preview and the widest shown label, so the combo's width does not
    // change with the selected value. Where several items share the value, the first with a
    // non-empty label gives the preview.
    for (int i = 0; i < count; ++i) {
        if (!items[i].label) continue;
        if (items[i].value == value && !shown[0]) shown = items[i].label;
        const char* label = lkt_ui_text(items[i].label);
        if (label[0]) widest = std::max(widest, ImGui::CalcTextSize(label).x);
    }
    const float w = theme_combo_width(name, theme, widest, true);
    theme_setting_label(name, theme, w);
    // The caller's value is returned unless an entry is picked in this pass, so the result can be
    // assigned back unconditionally. A value that matches no item is kept, not replaced by the
    // first one.
    int result = value;
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo(id, lkt_ui_text(shown))) {
        for (int i = 0; i < count; ++i) {
            if (ImGui::Selectable(lkt_ui_text(items[i].label), items[i].value == value)) result = items[i].value;
        }
        ImGui::EndCombo();
    }
    return result;
}

void theme_glow_rect(ImDrawList* list, ImVec2 min, ImVec2 max, float r, const ThemeColor& colour, float strength,
                     int n) {
    if (!list || n <= 0) return;
    // Layers are painted from the outermost inwards and overlap, so the glow builds up towards the
    // rectangle. With n = 6 and strength 1 the first layer reaches 12 pixels out at alpha 0.017
    // and the last 2 pixels out at 0.1. The radius grows with the spread to keep the corners
    // concentric.
    for (int k = n; k >= 1; --k) {
        const float alpha = strength * 0.1f * static_cast<float>(n - k + 1) / static_cast<float>(n);
        const float g = 2.0f * static_cast<float>(k);
        list->AddRectFilled(ImVec2(min.x - g, min.y - g), ImVec2(max.x + g, max.y + g),
                            theme_color_u32_alpha(colour, alpha), g + r);
    }
}

bool theme_big_button(const char* id, const char* label, ImVec2 size, bool enabled, bool play_icon) {
    const LauncherTheme& t = theme_current();
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + size.x, min.y + size.y);
    bool clicked = false, hovered = false;
    // The invisible button comes first because the hover and focus queries refer to it, and the
    // hover result decides the strength of the glow painted next. When disabled it is still
    // submitted, so the layout and the last item stay the same.
    if (enabled) {
        clicked = ImGui::InvisibleButton(id, size);
        hovered = ImGui::IsItemHovered();
    } else {
        ImGui::BeginDisabled();
        ImGui::InvisibleButton(id, size);
        ImGui::EndDisabled();
    }
    const bool focused = ImGui::IsItemFocused();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    theme_glow_rect(dl, min, max, t.rounding_frame, t.accent, hovered ? 1.6f : 1.0f, 6);
    dl->AddRectFilled(min, max, theme_color_u32_alpha(t.accent_deep, 1), t.rounding_frame);
    dl->PushClipRect(min, max, true);
    dl->AddRectFilledMultiColor(min, max, theme_color_u32_alpha(t.accent, 1), theme_color_u32_alpha(t.accent, 1),
                                theme_color_u32_alpha(t.accent_deep, 1), theme_color_u32_alpha(t.accent_deep, 1));
    dl->PopClipRect();
    dl->AddRect(min, max, theme_color_u32_alpha(t.accent, hovered ? 0.9f : 0.5f), t.rounding_frame, 0, 1);
    if (focused)
        dl->AddRect(ImVec2(min.x - 2, min.y - 2), ImVec2(max.x + 2, max.y + 2), theme_color_u32_alpha(t.focus, 1),
                    t.rounding_frame + 2, 0, t.focus_ring_width);
    const char* shown = lkt_ui_text(label);
    const float tw = ImGui::CalcTextSize(shown).x;
    const float f = ImGui::GetFontSize();
    const float icon = play_icon ? 11.0f : 0.0f, icon_gap = play_icon ? 10.0f : 0.0f;
    // Icon, gap and text are centred as one group. In a button 200 wide, a text of 59 with the
    // icon makes 11 + 10 + 59 = 80, so drawing starts 60 from the left edge; without the icon both
    // extra widths are 0.
    const float x = min.x + (size.x - (icon_gap + icon + tw)) / 2;
    const float cy = min.y + size.y / 2;
    const ImU32 on = theme_color_u32_alpha(t.on_accent, 1);
    if (play_icon) dl->AddTriangleFilled(ImVec2(x, cy - 6.05f), ImVec2(x, cy + 6.05f), ImVec2(x + 11, cy), on);
    dl->AddText(ImVec2(x + icon + icon_gap, cy - f / 2), on, shown);
    return clicked && enabled;
}

// Fills one row of a table the caller has already begun. The mark goes into a third column, so a
// table that asks for marks needs three; rows without one leave that cell untouched.
void theme_status_row(const char* label, const char* value, const LauncherTheme& theme, bool show_mark, bool verdict) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::PushStyleColor(ImGuiCol_Text, im(theme.text_dim));
    ImGui::TextUnformatted(lkt_ui_text(label));
    ImGui::PopStyleColor();
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(lkt_ui_text(value));
    if (show_mark) {
        ImGui::TableNextColumn();
        theme_verdict_mark(verdict, theme);
    }
}

char* lkt_ellipsize_left(const char* text, float width, char* out, size_t size) {
    if (!out || size == 0) return out;
    static const char kDots[] = "\xe2\x80\xa6";
    const char* src = text ? text : "";
    const size_t len = std::strlen(src);
    if (ImGui::CalcTextSize(src, src + len).x <= width) {
        copy_cut(src, len, out, size);
        return out;
    }
    char candidate[320];
    // Drops one more leading character per round and takes the first, thus longest, candidate that
    // fits. It starts at 1 because the uncut text was measured above, and skips continuation bytes
    // so that the tail begins on a whole character.
    for (size_t i = 1; i < len; ++i) {
        if (utf8_continuation(src[i])) continue;
        // The dots take 3 bytes and the terminator 1, which leaves 316 of the 320 bytes for the
        // tail.
        size_t tail = std::min(len - i, sizeof candidate - 1 - 3);
        if (tail < len - i)
            while (tail > 0 && utf8_continuation(src[i + tail])) --tail;
        std::memcpy(candidate, kDots, 3);
        std::memcpy(candidate + 3, src + i, tail);
        candidate[3 + tail] = '\0';
        if (ImGui::CalcTextSize(candidate).x <= width) {
            copy_cut(candidate, 3 + tail, out, size);
            return out;
        }
    }
    // Reached when not even the last character fits behind the dots: the dots alone are returned,
    // even if they are wider than the width asked for.
    copy_cut(kDots, 3, out, size);
    return out;
}

// Works in place and returns its argument for chaining. Only ASCII A to Z change, so the result
// does not depend on the locale and bytes of multi-byte UTF-8 characters stay as they are.
std::string& lkt_str_lower(std::string& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::u8string& lkt_str_lower_u8(std::u8string& s) {
    for (char8_t& c : s)
        if (c >= u8'A' && c <= u8'Z') c = static_cast<char8_t>(c - u8'A' + u8'a');
    return s;
}

// --- pictures -------------------------------------------------------------

namespace {

ImTextureID texture_ref(const LauncherTexture& t) {
    return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id));
}

}  // namespace

// Height comes before width here, the reverse of theme_draw_image_fit and theme_image_button;
// swapped arguments would still compile.
void theme_draw_boxart(const LauncherTexture& image, float h, float w) {
    const LauncherTheme& t = theme_current();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 start = ImGui::GetCursorPos();
    if (lkt_texture_usable(image)) {
        // Fits by height first and falls back to the width if that is too wide. A 200 x 100
        // picture in h = 100, w = 150 would be 200 wide, so it becomes 150 x 75.
        float fw = image.width * (h / image.height), fh = h;
        if (fw > w) {
            fh = image.height * (w / image.width);
            fw = w;
        }
        ImGui::SetCursorPosX(start.x + (w - fw) / 2);
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const ImVec2 q(p.x + fw, p.y + fh);
        dl->AddImageRounded(texture_ref(image), p, q, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
        dl->AddRect(p, q, theme_color_u32_alpha(t.border, 1.0f), 4.0f, 0, 1.0f);
        ImGui::Dummy(ImVec2(fw, fh));
        return;
    }
    const float bw = std::min(w, 0.72f * h);
    ImGui::SetCursorPosX(start.x + (w - bw) / 2);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 q(p.x + bw, p.y + h);
    dl->AddRectFilled(p, q, theme_color_u32_alpha(t.panel_raised, 1.0f), 6.0f);
    dl->AddRect(p, q, theme_color_u32_alpha(t.border, 1.0f), 6.0f, 0, 1.0f);
    const float lw = 0.52f * bw, lh = 1.04f * lw;
    const ImVec2 l0(p.x + (bw - lw) / 2, p.y + (h - lh) / 2);
    const ImVec2 l1(l0.x + lw, l0.y + lh);
    dl->AddRectFilled(l0, l1, theme_color_u32_alpha(t.accent_deep, 1.0f), 0.1f * lw);
    // Three contacts, each 0.12 of the body wide with 0.12 between them; the last ends at 0.80,
    // which leaves the same 0.20 margin on both sides. They start slightly above the body so that
    // they stick out of it.
    for (float at : {0.20f, 0.44f, 0.68f}) {
        const float x = l0.x + at * lw;
        dl->AddRectFilled(ImVec2(x, l0.y - 0.05f * lh), ImVec2(x + 0.12f * lw, l0.y + 0.1f * lh),
                          theme_color_u32_alpha(t.accent, 1.0f), 0.03f * lw);
    }
    dl->AddRectFilled(ImVec2(l0.x + 0.16f * lw, l0.y + 0.3f * lh), ImVec2(l1.x - 0.16f * lw, l1.y - 0.16f * lh),
                      theme_color_u32_alpha(t.panel, 1.0f), 0.04f * lw);
    ImGui::Dummy(ImVec2(bw, h));
}

void theme_draw_image_fit(const LauncherTexture& image, float w, float h) {
    // The placeholder takes the full w x h, while a real picture takes only its scaled size. Code
    // placed after it must not count on a fixed height.
    if (!lkt_texture_usable(image)) {
        ImGui::Dummy(ImVec2(w, h));
        return;
    }
    const float s = std::min(w / image.width, h / image.height);
    ImGui::Image(texture_ref(image), ImVec2(image.width * s, image.height * s));
}

bool theme_image_button(const LauncherTexture& image, float w, float h, const char* id) {
    float s = 0;
    if (lkt_texture_usable(image) && w > 0 && h > 0) s = std::min(h / image.height, w / image.width);
    const float dw = image.width * s, dh = image.height * s;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (w - dw) / 2);
    // The scale stays 0 for an unusable picture or an empty box, which ends here. ImGui does not
    // accept an invisible button of zero size, so a Dummy stands in and no click is reported.
    if (dw < 1 || dh < 1) {  // nothing to press
        ImGui::Dummy(ImVec2(std::max(dw, 0.0f), std::max(dh, 0.0f)));
        return false;
    }
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddImage(texture_ref(image), p, ImVec2(p.x + dw, p.y + dh));
    return ImGui::InvisibleButton(id, ImVec2(dw, dh));
}

// --- shims ----------------------------------------------------------------

namespace {

struct PadEdges {
    uint32_t held = 0;
    uint32_t pressed = 0;
};
PadEdges g_pad;

struct SlowHover {
    ImGuiID id = 0;
    int frame = -1;
    double since = 0;
};
// A single record is enough because one item at a time is being waited on; hovering another item
// takes it over.
SlowHover g_hover;

// Heights that auto-height children measured on their last pass, and the
// children open now.
std::unordered_map<ImGuiID, float> g_child_heights;
struct AutoChild {
    ImGuiID key;
    ImGuiWindow* window;
    bool visible;
};
// A stack, because auto-height children may be nested: each end call belongs to the child opened
// last.
std::vector<AutoChild> g_child_stack;

constexpr double kSlowHoverSeconds = 0.40;

}  // namespace

void theme_frame_begin(bool nav_always, uint32_t pad_buttons_held) {
    if (nav_always && GImGui) GImGui->NavDisableHighlight = false;
    // A button counts as pressed if it is held now and was not in the previous call: held going
    // from 0001 to 0101 gives 0100. A second call in the same pass with the same buttons would
    // wipe the edges.
    g_pad.pressed = pad_buttons_held & ~g_pad.held;
    g_pad.held = pad_buttons_held;
}

bool theme_pad_pressed(int button) {
    // The range test comes first because shifting a 32-bit value by a negative count or by 32 and
    // more is undefined.
    return button >= 0 && button < 32 && (g_pad.pressed >> button & 1u) != 0;
}

bool theme_backspace_pressed() {
    const int key = ImGui::GetKeyIndex(ImGuiKey_Backspace);
    return key >= 0 && ImGui::IsKeyPressed(key, false);
}

bool theme_item_hovered_slow(const char* key) {
    ImGuiContext& g = *GImGui;
    ImGuiID id = ImGui::GetItemID();
    // An item without an ID of its own (a text, an image) is told apart by
    // its key, or else by where it sits in its window.
    if (id == 0 && key != nullptr) id = ImGui::GetID(key);
    // The rectangle is hashed with the window's ID as seed, so equal positions in two windows stay
    // apart. An item found this way that moves counts as a new one and starts its wait again.
    if (id == 0) id = ImHashData(&g.LastItemData.Rect, sizeof(ImRect), g.CurrentWindow ? g.CurrentWindow->ID : 0);
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        if (g_hover.id == id) g_hover.id = 0;
        return false;
    }
    const int frame = ImGui::GetFrameCount();
    const double now = ImGui::GetTime();
    // A different item, or a gap of a pass, starts the wait again.
    if (g_hover.id != id || g_hover.frame < frame - 1) {
        g_hover.id = id;
        g_hover.since = now;
    }
    g_hover.frame = frame;
    // The small tolerance lets a wait of exactly 0.40 seconds count despite rounding in the
    // subtraction.
    return now - g_hover.since >= kSlowHoverSeconds - 1e-6;
}

void theme_indeterminate_bar(ImVec2 size) {
    const ImGuiStyle& style = ImGui::GetStyle();
    if (size.x <= 0) size.x = ImGui::GetContentRegionAvail().x;
    if (size.y <= 0) size.y = ImGui::GetFrameHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const ImVec2 q(p.x + size.x, p.y + size.y);
    // Room is reserved before the visibility test, so a bar scrolled out of view still keeps its
    // place in the layout and only the painting is skipped.
    ImGui::Dummy(size);
    if (!ImGui::IsItemVisible()) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, q, ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);
    // A segment a third of the bar wide enters on the left and leaves on the
    // right about once a second.
    const float phase = static_cast<float>(std::fmod(ImGui::GetTime() * 0.9, 1.0));
    const float seg = size.x / 3;
    // Both ends are clamped to the bar. At 300 wide the segment is 100: phase 0.5 paints 100 to
    // 200, phase 0.125 only 0 to 50, and at phase 0 the ends meet and nothing is painted.
    const float x0 = std::max(p.x, p.x - seg + phase * (size.x + seg));
    const float x1 = std::min(q.x, p.x + phase * (size.x + seg));
    if (x1 > x0) dl->AddRectFilled(ImVec2(x0, p.y), ImVec2(x1, q.y), theme_color_u32_alpha(theme_current().accent, 1.0f),
                                   style.FrameRounding);
}

bool theme_begin_child_auto(const char* id, float width, bool border, ImGuiWindowFlags flags) {
    // The key is taken in the parent, before BeginChild changes the ID stack, so the same id under
    // another parent has its own height. Heights are not dropped, so a child shown again starts at
    // its last one.
    const ImGuiID key = ImGui::GetID(id);
    auto it = g_child_heights.find(key);
    const float h = it != g_child_heights.end() ? it->second : ImGui::GetFrameHeightWithSpacing();
    const bool visible = ImGui::BeginChild(id, ImVec2(width, h), border,
                                           flags | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    // Pushed even when the child is not visible, since EndChild is due either way. Call
    // theme_end_child_auto whatever this returns.
    g_child_stack.push_back({key, ImGui::GetCurrentWindow(), visible});
    return visible;
}

void theme_end_child_auto() {
    if (g_child_stack.empty()) {
        ImGui::EndChild();
        return;
    }
    const AutoChild child = g_child_stack.back();
    g_child_stack.pop_back();
    ImGuiWindow* w = child.window;
    // Content bottom (screen space, scroll undone) less the window's top,
    // plus the padding below the last item.
    const float content = w->DC.CursorMaxPos.y + w->Scroll.y - w->Pos.y + w->WindowPadding.y;
    const float top = w->Pos.y;
    ImGui::EndChild();
    // A clipped child drew nothing: it keeps the height it had.
    if (!child.visible) return;
    const float height = std::max(1.0f, std::ceil(content));
    g_child_heights[child.key] = height;
    // A parent that grows to its content sees the new height in this pass,
    // so nested children settle together.
    ImGuiWindow* parent = ImGui::GetCurrentWindow();
    // The maximum only raises the parent's extent. A child that grew is seen at once, while one
    // that shrank was laid out at its old height and reaches the parent a pass later.
    parent->DC.CursorMaxPos.y = std::max(parent->DC.CursorMaxPos.y, top + height);
}

bool theme_link(const char* label) {
    const char* shown = lkt_ui_text(label);
    const char* end = ImGui::FindRenderedTextEnd(shown);
    const ImVec2 size = ImGui::CalcTextSize(shown, end);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The ID comes from the label as passed in, not from the shown text, so it holds when the
    // interface language changes. The lower bound of 1 pixel keeps an empty label from giving a
    // zero-sized button.
    const bool pressed = ImGui::InvisibleButton(label, ImVec2(std::max(size.x, 1.0f), std::max(size.y, 1.0f)));
    const bool hovered = ImGui::IsItemHovered();
    const ImU32 col = theme_color_u32_alpha(theme_current().heading, 1.0f);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddText(p, col, shown, end);
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        dl->AddLine(ImVec2(p.x, p.y + size.y - 1), ImVec2(p.x + size.x, p.y + size.y - 1), col, 1.0f);
    }
    return pressed;
}
