/*
 * Turns file and folder choices into requests and sends them through page_pick_run, which hands
 * each to the installed runner or else to the launcher's picker. The folder row draws its path and
 * button, and starts a folder request on a press.
 */
#include "launcher/pages/page_pick.h"

#include <algorithm>
#include <utility>

#include <imgui.h>

#include "launcher/core/theme.h"
#include "launcher/core/widgets.h"
#include "launcher/pages/page_kit.h"

namespace {

PagePickRunner g_runner = nullptr;

}  // namespace

void page_pick_set_runner_for_test(PagePickRunner runner) { g_runner = runner; }

void page_pick_run(LauncherState* state, PagePickRequest request) {
    if (g_runner) {
        // The runner gets a reference to this call's own request, so it must move or copy whatever
        // it keeps after returning.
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

void page_folder_row(LauncherState* s, const LauncherTheme& t, const char* dir, const char* id, const char* title,
                     void (*set)(LauncherState*, const char*)) {
    ImGui::SameLine(0, 14);
    // With 400 pixels left and a gap of 8, the path gets 400 - 78 - 8 = 314; 78 is the button
    // width.
    const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - t.gap_small);
    char fitted[512];
    lkt_ellipsize_left(dir[0] ? dir : "(not set)", room, fitted, sizeof fitted);
    page_text_colored(t.text_dim, fitted);
    ImGui::SameLine();
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 78;
    // The larger position wins, so a narrow row never pulls the button back over the path.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right));
    ImGui::PushID(id);
    if (page_button("Browse", ImVec2(78, 30))) {
        // The completion holds the state pointer, which must outlive the request. A cancel leaves
        // the folder as it was.
        page_pick_folder(s, title, [s, set](const char* path) {
            if (path && *path) set(s, path);
        });
    }
    ImGui::PopID();
}
