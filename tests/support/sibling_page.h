// A headless launcher page for a sibling console: a host description with
// the console's name, the state model_init builds from it, and one window
// the page's rows are drawn in, with the texts of the last frame and the
// colours their glyphs were drawn in.
#pragma once

#include <imgui.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/host_desc.h"
#include "launcher/core/model.h"
#include "launcher/core/state.h"
#include "launcher/core/widgets.h"
#include "tests/support/launcher_harness.h"

struct SiblingPage {
    LauncherHarness h;
    LauncherHostDesc host{};
    LauncherSettings settings{};
    std::unique_ptr<LauncherState> s = std::make_unique<LauncherState>();
    ImVec2 size;

    // The display is at least as tall as the window, so nothing on it is
    // clipped away.
    explicit SiblingPage(const char* console_name, ImVec2 window = ImVec2(1100, 700))
        : h(1.0f, ImVec2(1280, window.y > 720 ? window.y : 720)), size(window) {
        host.console_name = console_name;
    }
    // The state starts without a game file, whatever another test left
    // in the working folder (rom.cfg) for model_init to find.
    void init() {
        model_init(s.get(), &settings, &host, nullptr);
        s->has_game_file = false;
        s->game_path[0] = '\0';
        s->disc_known = false;
        s->disc_layout_status = 0;
        s->disc_serial[0] = s->disc_region[0] = '\0';
        theme_set_current(&h.theme());
    }
    const LauncherTheme& theme() const { return h.theme(); }

    void draw(const std::function<void()>& body) {
        h.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(size);
            ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            body();
            // Gives the last texts of the frame the items drawn after them.
            lkt_ui_text("");
            ImGui::End();
        });
    }
    // Two passes, so that layout and deferred items settle.
    void draw2(const std::function<void()>& body) {
        draw(body);
        draw(body);
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& t : h.shown())
            if (!t.text.empty()) out.push_back(t.text);
        return out;
    }
    bool showed(const std::string& t) const { return h.showed(t); }

    // Whether the first text equal to `text` was drawn in colour `c`.
    bool drawn_in(const std::string& text, const ThemeColor& c) const {
        const LauncherHarness::Shown* shown = h.find(text);
        if (!shown) return false;
        const ImVec4& v = shown->colour;
        return v.x == c.r && v.y == c.g && v.z == c.b && v.w == c.a;
    }
    // Clicks the item after `text` and draws until the change shows, then
    // moves the mouse away so no tooltip stays open.
    // A point inside the item drawn right after `text`: its top-left corner
    // is where the cursor stood when the text passed the hook.
    bool point_of(const std::string& text, ImVec2* at) const {
        const LauncherHarness::Shown* shown = h.find(text);
        if (!shown) return false;
        *at = ImVec2(shown->cursor.x + 6, shown->cursor.y + ImGui::GetFrameHeight() * 0.5f);
        return true;
    }
    bool click(const std::string& text, const std::function<void()>& body) {
        ImVec2 at;
        if (!point_of(text, &at)) return false;
        h.click_at(at);
        draw(body);
        draw(body);
        ImGui::GetIO().MousePos = ImVec2(-100, -100);
        draw(body);
        draw(body);
        return true;
    }
    // Moves the mouse over the item after `text` (hovering needs a frame).
    bool hover(const std::string& text) {
        ImVec2 at;
        if (!point_of(text, &at)) return false;
        ImGui::GetIO().MousePos = at;
        return true;
    }
};
