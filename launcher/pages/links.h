// Links in the launcher pages: the system opener and the allow-list that
// outside addresses (mod manifests, the wizard's repository) pass first.
#pragma once

#include "launcher/core/theme.h"

// True for an http:// or https:// address (scheme in any letter case) with
// something after the scheme and no blank or control byte anywhere.
bool lkt_url_is_web(const char* url);

// Hands the address to the system opener (SDL_OpenURL); false with the
// opener's error in `error` (may be null) when it fails.
bool lkt_open_url(const char* url, char* error = nullptr, int error_size = 0);

// Tests replace the opener; null restores SDL_OpenURL. The replacement
// returns 0 on success like SDL_OpenURL.
using LauncherUrlOpener = int (*)(const char* url);
void lkt_set_url_opener_for_test(LauncherUrlOpener opener);

// A clickable link with the label for a web address (tooltip: the address);
// any other address is drawn as plain text with the address as a tooltip and
// never opened. True when the link was clicked and opened.
bool page_draw_link(const char* label, const char* url, const LauncherTheme& theme);
