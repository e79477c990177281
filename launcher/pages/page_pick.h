// The file and folder requests the Mods screen, ROM PATCH panel and setup
// wizard make. Each ends by calling its completion once, with the chosen
// path or null for a cancel.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct LauncherState;

struct PagePickRequest {
    int kind = 0;  // 0 open a file, 1 save a file, 2 choose a folder
    std::string title;
    std::vector<std::string> patterns;
    std::string description;
    std::string default_path;
    bool nested = false;  // the built-in browser is drawn inside the caller's modal
    std::function<void(const char* path)> on_done;
};

void page_pick_run(LauncherState* state, PagePickRequest request);
void page_pick_file(LauncherState* state, const char* title, std::vector<std::string> patterns,
                    const char* description, std::function<void(const char* path)> on_done);
void page_pick_folder(LauncherState* state, const char* title, std::function<void(const char* path)> on_done);

// Tests answer requests themselves: the runner receives every request
// instead of the dialogs (null restores them).
using PagePickRunner = void (*)(LauncherState* state, PagePickRequest& request);
void page_pick_set_runner_for_test(PagePickRunner runner);
