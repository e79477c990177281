// Fills the launcher core's hook table with the netplay pages.
#pragma once

struct LauncherHooks;
struct LauncherState;
struct LauncherTheme;

// Sets every netplay slot this library provides; other slots are left alone.
// A null table is ignored.
void netplay_install(LauncherHooks* hooks);

// The netplay modal layer, in the launcher frame's order: player name,
// network settings, host lobby, lobby password, join direct, automatch,
// moderation list, report message.
void netplay_draw_dialogs(LauncherState* s, const LauncherTheme* theme);

// Once when the launcher's frame loop starts: loads the moderation list from
// the program's base folder.
void netplay_loop_start(LauncherState* s);

// Forgets every page-local value of the netplay pages (timers, first-draw
// marks, dialog lines): a fresh launcher run.
void netplay_pages_reset();
