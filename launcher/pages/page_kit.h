// Small drawing helpers the launcher pages share: every text goes through
// lkt_ui_text, colours come from the theme; children that grow to their
// content and the slow hover test for tooltips.
#pragma once

#include <imgui.h>

#include <string>

#include "launcher/core/theme.h"

ImVec4 page_im(const ThemeColor& colour);
void page_text(const char* text);
void page_text_colored(const ThemeColor& colour, const char* text);
void page_text_wrapped(const char* text);
void page_text_wrapped_colored(const ThemeColor& colour, const char* text);
// A tooltip with the text wrapped at `width` pixels (0: no wrap).
void page_tooltip(const char* text, float width = 0.0f);
// Marks the end of the item just drawn for observers of the text hook
// (this text passes the hook; it is never drawn): the text before it
// belongs to that item.
constexpr const char kPageItemDone[] = "\x1f";
void page_item_done();
// Selectable of lkt_ui_text(text), marked done.
bool page_selectable(const char* text, bool selected, ImGuiSelectableFlags flags = 0);

// Button whose visible text is `label` (ids after "##" stay hidden).
bool page_button(const char* label, ImVec2 size = ImVec2(0, 0), bool enabled = true);

// printf into a string of any length (callers cut it where it lands).
std::string page_format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Tooltip of `text` while the last item is hovered (after the delay when
// `slow`), also over a disabled item.
void page_hover_tip(const char* text, bool slow);
