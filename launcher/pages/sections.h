// The section table the dashboard, settings and controller screens are
// assembled from, its visibility predicates and the draw entries (each
// opens its section's child window and hands over to the page).
#pragma once

struct LauncherState;
struct LauncherTheme;
struct SettingsSection;

// The 12 rows and the end row.
const SettingsSection* page_sections();

bool section_visible_identity(LauncherState* state);
bool section_visible_save(LauncherState* state);
bool section_visible_tpak(LauncherState* state);
bool section_visible_input(LauncherState* state);
bool section_visible_system(LauncherState* state);
bool section_visible_solar(LauncherState* state);

void section_draw_game(LauncherState* state, const LauncherTheme* theme);
void section_draw_controller(LauncherState* state, const LauncherTheme* theme);
void section_draw_identity(LauncherState* state, const LauncherTheme* theme);
void section_draw_save(LauncherState* state, const LauncherTheme* theme);
void section_draw_tpak(LauncherState* state, const LauncherTheme* theme);
void section_draw_video(LauncherState* state, const LauncherTheme* theme);
void section_draw_audio(LauncherState* state, const LauncherTheme* theme);
void section_draw_input(LauncherState* state, const LauncherTheme* theme);
void section_draw_system(LauncherState* state, const LauncherTheme* theme);
void section_draw_solar(LauncherState* state, const LauncherTheme* theme);
void section_draw_hotkeys(LauncherState* state, const LauncherTheme* theme);
void section_draw_controller_config(LauncherState* state, const LauncherTheme* theme);

// Card grids: how many columns stand in a row and how wide each is.
struct SectionGrid {
    int total;      // columns or cards to place
    int per_row;
    float width;
};
// Memory-card columns: 1 or 2 cards (other counts give 2), plus the Quick
// Mods column with artwork.
SectionGrid section_memcard_grid(int memcard_count, bool artwork, float width, float gap);
// Pak cards of `count` players (at most 4 are placed).
SectionGrid section_pak_grid(int count, float width, float gap);

// Players (up to 4) whose pak kind has a slot drawer; returns the count.
int section_pak_players(LauncherState* state, int out[4]);
