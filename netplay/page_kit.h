// Small drawing and text pieces every netplay page shares: the readiness
// check, coloured texts that pass through the launcher's text hook, the
// UI clock, the display name, the view-size combo, country flags, the
// read-only field and the chat pane.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/core/state.h"
#include "launcher/core/theme.h"
#include "launcher/core/widgets.h"

struct ImVec4;

// Netplay is enabled and the host passed a table.
bool netplay_ready(const LauncherState* s);

// The platform profile is the disc console with memory cards, a BIOS choice
// and the multitap ("psx"): the pages' rows for those sit behind this.
bool netplay_console_is_psx(const LauncherState* s);

// Seconds of the UI clock (ImGui's time; 0 without a context).
double netplay_ui_now();

// A text in a theme colour. The text goes through lkt_ui_text and is drawn
// unformatted, so provider texts are shown as they are.
void netplay_text(const ThemeColor& colour, const char* text);
void netplay_text_wrapped(const ThemeColor& colour, const char* text, float wrap_width);
// The format is our own constant; arguments are only ever "%s"/"%d" values.
void netplay_textf(const ThemeColor& colour, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A button whose label passes the text hook; id_suffix ("##x") may be null.
bool netplay_button(const char* label, float width, float height = 0, const char* id_suffix = nullptr);
// A tooltip for the last item while it is hovered (also when disabled).
void netplay_item_tooltip(const char* text, float wrap = 0);

// Sign-in is offered: the provider has state and start, and the server
// offers it.
bool netplay_sign_in_available(const LauncherState* s);
int netplay_sign_in_state(const LauncherState* s);
// The signed-in account name when signed in and non-empty, else null.
const char* netplay_signed_in_name(const LauncherState* s);
// The name other players see: the signed-in name, else player_name.
const char* netplay_get_display_name(LauncherState* s);

// "Your display" combo over the host's view sizes (only with more than one).
void netplay_draw_view_size(LauncherState* s);

// A two-letter country code as a flag: "[XY]" in the dim colour unless a
// flag glyph can be drawn; nothing for anything that is not two letters.
void netplay_draw_country_flag(const LauncherTheme& theme, const char* code);

// A read-only field drawn in a darkened control colour with dim text.
void netplay_readonly_field(const LauncherTheme& theme, const char* id, const char* text, float width);

// Cuts leading spaces and trailing spaces; returns the trimmed start.
const char* netplay_trim_spaces(char* text);

// The chat pane shared by the server chat and the lobby chat.
struct ChatPaneSpec {
    const char* id;
    const char* title;
    const char* empty_text;
    const char* hint;
    const char* failure_text;
    char* edit;
    size_t edit_size;
    uint32_t* sequence;
    bool* refocus;
    int (*send)(void* user, const char* text);
    int (*count)(void* user);
    int (*get)(void* user, int index, ChatLine* out);
};
void netplay_draw_chat_pane(LauncherState* s, const LauncherTheme& theme, const ChatPaneSpec& spec);
// What Send does with the edit buffer: nothing for a blank text; otherwise
// the text is sent and the buffer emptied, or the failure text goes into
// lobby_status. True when something was sent.
bool netplay_chat_submit(LauncherState* s, const ChatPaneSpec& spec);

// Formats into a fixed buffer (always terminated).
void netplay_format(char* out, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
