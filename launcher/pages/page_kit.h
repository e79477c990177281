// Small drawing helpers the Mods screen, ROM PATCH panel and setup wizard
// share: every text goes through lkt_ui_text, colours come from the theme.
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
// Button whose visible text is `label` (ids after "##" stay hidden).
bool page_button(const char* label, ImVec2 size = ImVec2(0, 0), bool enabled = true);

// printf into a string of any length (callers cut it where it lands).
std::string page_format(const char* format, ...) __attribute__((format(printf, 1, 2)));
