// The DISPLAY section of the settings screen: only the rows the host
// offers, every change through a model operation.
#pragma once

struct LauncherState;
struct LauncherTheme;

void page_draw_display(LauncherState* state, const LauncherTheme* theme);
// The host offers one of the rows only the extended layout has.
bool page_display_has_extended_options(LauncherState* state);
// Any row beyond the basic three (window scale, fullscreen, linear filter).
bool page_display_has_optional_rows(LauncherState* state);
void page_display_aspect_row(LauncherState* state, const LauncherTheme* theme);
void page_display_fullscreen_row(LauncherState* state, const LauncherTheme* theme);
void page_display_run_ahead_row(LauncherState* state, const LauncherTheme* theme);
// Draws the forced-off VSync row and returns true while a mod forces VSync off.
bool page_display_vsync_overridden(LauncherState* state, const LauncherTheme* theme);

// The cycle button's width: max(150, 2 x frame inset + widest), cut to
// max(150, room - label - gap) when wider.
float page_cycle_width(float widest, float inset, float room, float label_width, float gap);
