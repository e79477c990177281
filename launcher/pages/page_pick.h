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

// Tests answer requests themselves: the runner receives every request
// instead of the dialogs (null restores them).
using PagePickRunner = void (*)(LauncherState* state, PagePickRequest& request);
void page_pick_set_runner_for_test(PagePickRunner runner);
