#include "launcher/pages/page_pick.h"

#include <utility>

namespace {

PagePickRunner g_runner = nullptr;

}  // namespace

void page_pick_set_runner_for_test(PagePickRunner runner) { g_runner = runner; }

void page_pick_run(LauncherState* state, PagePickRequest request) {
    if (g_runner) {
        g_runner(state, request);
        return;
    }
    picker_run_request(state, std::move(request));
}

void page_pick_file(LauncherState* state, const char* title, std::vector<std::string> patterns,
                    const char* description, std::function<void(const char* path)> on_done) {
    PagePickRequest r;
    r.kind = 0;
    r.title = title ? title : "";
    r.patterns = std::move(patterns);
    r.description = description ? description : "";
    r.on_done = std::move(on_done);
    page_pick_run(state, std::move(r));
}

void page_pick_folder(LauncherState* state, const char* title, std::function<void(const char* path)> on_done) {
    PagePickRequest r;
    r.kind = 2;
    r.title = title ? title : "";
    r.on_done = std::move(on_done);
    page_pick_run(state, std::move(r));
}
