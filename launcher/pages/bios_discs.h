// The BIOS and disc pieces of consoles that boot from a BIOS and play from
// discs: the BIOS file request, the setup wizard's BIOS step, disc list and
// rebuild variant, the SYSTEM section's BIOS row, the disc verification
// panel and the two BIOS modals. Every decision is the model's; these only
// draw and call it.
#pragma once

struct LauncherState;
struct LauncherTheme;

void page_open_bios_picker(LauncherState* state, const char* title, bool nested);
void page_draw_bios_row(LauncherState* state, const LauncherTheme* theme);
// The wizard's BIOS step (the wizard draws it when the host supports a BIOS).
void page_draw_setup_bios_step(LauncherState* state, const LauncherTheme* theme);
// The note under the wizard's game-file step for the PlayStation family
// with at most one disc, and the track-image warning.
void page_draw_setup_disc_note(LauncherState* state, const LauncherTheme* theme);
void page_draw_setup_discs(LauncherState* state, const LauncherTheme* theme, const char* const* patterns,
                           int pattern_count, const char* description, const char* note);
void page_draw_disc_verdict(LauncherState* state, const LauncherTheme* theme, float width);
void page_draw_switch_bios_dialog(LauncherState* state, const LauncherTheme* theme);
void page_draw_bios_not_ready_dialog(LauncherState* state, const LauncherTheme* theme);

// The disc note of a console family (1 PlayStation, else none).
const char* page_disc_note(int family);
