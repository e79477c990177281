// Small drawing helpers the launcher pages share: theme colours as ImGui
// colours, texts that pass the launcher's text hook, children that grow to
// their content and the slow hover test for tooltips.
#pragma once

#include <imgui.h>

#include "launcher/core/theme.h"

inline ImVec4 page_color(const ThemeColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// TextUnformatted / wrapped text of lkt_ui_text(text), optionally coloured.
void page_text(const char* text);
void page_text_colored(const ThemeColor& colour, const char* text);
void page_text_wrapped(const char* text);
void page_text_wrapped_colored(const ThemeColor& colour, const char* text);

// Button with the hook's text; the ID is the shown text (push an ID scope
// around buttons that repeat a text).
bool page_button(const char* text, ImVec2 size = ImVec2(0, 0));
// The same, drawn disabled (never reports a click) when `enabled` is false.
bool page_button_enabled(const char* text, ImVec2 size, bool enabled);

// A child window whose height follows its content: the height measured at
// the end of the last pass is used for this one. width 0 takes the
// available width. Always pair with page_end_child_auto.
bool page_begin_child_auto(const char* id, float width, bool border, ImGuiWindowFlags flags = 0);
void page_end_child_auto();

// The last item has been hovered for ImGui's normal tooltip delay (0.40 s);
// also answers for disabled items.
bool page_item_hovered_slow();
// Tooltip of lkt_ui_text(text) while the last item is hovered (slow or at once).
void page_tooltip(const char* text, bool slow);
