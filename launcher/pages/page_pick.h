// The file and folder requests the Mods screen, ROM PATCH panel and setup
// wizard make, handed to the launcher's picker. Each ends by calling its
// completion once, with the chosen path or null for a cancel. Page tests
// answer them through the runner below instead of a dialog.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "launcher/core/picker.h"

struct LauncherState;

using PagePickRequest = FileRequest;

void page_pick_run(LauncherState* state, PagePickRequest request);
void page_pick_file(LauncherState* state, const char* title, std::vector<std::string> patterns,
                    const char* description, std::function<void(const char* path)> on_done);
void page_pick_folder(LauncherState* state, const char* title, std::function<void(const char* path)> on_done);

struct LauncherTheme;
// The rest of a folder row after its label: the folder (or "(not set)") cut
// from the left to the room left, and a right-aligned "Browse" that asks for
// a folder titled `title` and hands a chosen one to `set`.
void page_folder_row(LauncherState* state, const LauncherTheme& theme, const char* dir, const char* id,
                     const char* title, void (*set)(LauncherState* state, const char* path));

// Tests answer requests themselves: the runner receives every request
// instead of the dialogs (null restores them).
using PagePickRunner = void (*)(LauncherState* state, PagePickRequest& request);
void page_pick_set_runner_for_test(PagePickRunner runner);
