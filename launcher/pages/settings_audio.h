// The AUDIO section of the settings screen (with the launcher's language
// choice when the host lists languages).
#pragma once

struct LauncherState;
struct LauncherTheme;

void page_draw_audio(LauncherState* state, const LauncherTheme* theme);
// AUDIO has rows beyond sample rate and volume.
bool page_audio_has_optional_rows(const LauncherState* state);
