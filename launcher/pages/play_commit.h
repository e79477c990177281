// PLAY / RESUME: hands the player's mod selection to the mod runtime for the
// file about to run. Only a successful commit closes the launcher (action 1);
// a failure keeps it open on the Mods screen with the runtime's reason in
// page_status. A provider that offers staged preparation gets its prepare and
// apply steps, and a commit queued on the mod-operation worker.
#pragma once

struct LauncherState;
struct LauncherProviderTable;
struct ModWorker;

// The footer's PLAY/RESUME press.
void page_launch_commit(LauncherState* state);

// Commits at once for the launch path and re-checks the BIOS where the host
// needs one; false blocks the launch. Also the in-game close path, where a
// failure prints "mods: commit failed: ..." and the game resumes anyway.
bool page_launch_commit_now(LauncherState* state);

// The frame loop's early preparation, called once a frame while the window
// is not closing, no widget is active and no popup is open.
void page_launch_prepare_early(LauncherState* state);

// Staged-launch steps on the worker's launch-preparation record.
bool page_launch_prepare(ModWorker* worker, const LauncherProviderTable* table, void** out_data);
bool page_launch_note_request(ModWorker* worker, const LauncherProviderTable* table, const char* path, void* data);
// 1 applied, 2 the commit was queued on the worker, 3 failed (message set).
int page_launch_try_apply(ModWorker* worker, const LauncherProviderTable* table, const char* path, int final_step);

// page_status := the mod runtime's last error, or the generic failure text.
void page_mods_show_error(LauncherState* state);
