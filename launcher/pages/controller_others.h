// Controller-page rows and sections that only sibling consoles' profiles
// and hosts show: the N64 and PlayStation controller rows, the controller
// pak, mouse, motion and 3D-camera sections, the PlayStation binding tables
// and the light gun. The SNES profile shows none of them.
#pragma once

struct LauncherState;
struct LauncherTheme;
struct PadInfo;
struct PadEntry;

// The connected pads as the launcher back end last listed them, or the list
// a test put in (null restores the back end's).
const PadInfo* page_pads(int* count);
void page_set_pads_for_test(const PadInfo* pads, int count);

// The clock of the timed texts, in seconds (tests put their own in; null
// restores the steady clock).
void page_set_clock(double (*now)());
double page_clock_now();

void page_draw_n64_pad_row(LauncherState* state, const LauncherTheme* theme, int player);
void page_draw_psx_pad_row(LauncherState* state, const LauncherTheme* theme, int player);
using PakKindComboFn = void (*)(LauncherState* state, const LauncherTheme* theme, int player_index, float width);
void page_draw_controller_pak(LauncherState* state, const LauncherTheme* theme, int player_index,
                              PakKindComboFn kind_combo);
void page_draw_mouse_section(LauncherState* state, const LauncherTheme* theme, int player_index);
void page_draw_motion_section(LauncherState* state, const LauncherTheme* theme);
void page_draw_camera_section(LauncherState* state, const LauncherTheme* theme);
void page_draw_psx_binds(LauncherState* state, const LauncherTheme* theme, int player);
void page_draw_zapper_section(LauncherState* state, const LauncherTheme* theme);

// PlayStation input-source list: the devices the pad store remembers, in
// its order. One a connected pad has the GUID of is connected, with that
// pad's instance id and its name (the stored name when the pad calls itself
// "Gamepad"); the others are listed disconnected under their stored name
// ("Controller" without one).
int page_psx_stored_pad_entries(const PadInfo* pads, int count, PadEntry* out, int capacity);

// -r x 128 x sensitivity, clamped to -1536..1536.
float page_gyro_output(float reading, float sensitivity);
