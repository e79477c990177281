// Host shortcuts (named actions bindable to a key and a controller button or
// chord), the fast-forward speed block shown with them, and the assist-tools
// screen. The SNES host offers none of these.
#pragma once

#include <cstddef>

struct LauncherState;
struct LauncherTheme;

void page_draw_host_shortcuts(LauncherState* state, const LauncherTheme* theme);
void page_draw_fast_forward(LauncherState* state);
void page_draw_assist_tools(LauncherState* state, const LauncherTheme* theme);
void page_draw_assist_binds(LauncherState* state, const LauncherTheme* theme, const char* table_id, int row_limit,
                            bool show_reset);
bool page_shortcut_pad_column_shown(LauncherState* state);
void page_draw_chord_note(LauncherState* state, const LauncherTheme* theme);

// A typed speed v (in x) as stored speed units: clamped to lo..hi, then
// round(scale x v) with halves away from zero. `current` when v is not finite.
int page_ff_speed_from(float v, int scale, int min_units, int max_units, int current);
// Display text of a controller binding code: "(unbound)" below 1, a button
// for 1..99, an axis and its direction for 100..999, a chord of buttons
// from 1000 on.
void page_binding_text(int code, char* out, size_t size);
