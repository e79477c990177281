// Shared pieces of the page tests: a test SNES host description (neutral
// texts), a launcher state built from it by the model, a fixed window to
// draw a page into, and the list of texts a frame showed.
#pragma once

#include <imgui.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "launcher/core/host_desc.h"
#include "launcher/core/launcher.h"
#include "launcher/core/hooks.h"
#include "launcher/core/profile.h"
#include "launcher/core/state.h"
#include "tests/support/launcher_harness.h"

struct TestSnesHost {
    LauncherHostDesc host{};
    LauncherSettings settings{};
    const char* aspects[3] = {"Aspect A", "Aspect B", "Aspect C"};
    const char* renderers[2] = {"Renderer One", "Renderer Two"};

    TestSnesHost() {
        host.title = "Test Game";
        host.console_name = "SUPER NINTENDO";
        host.console_id = "snes";
        host.media_noun = "ROM";
        host.player_count = 2;
        host.renderer_offered = 1;
        host.renderer_names = renderers;
        host.renderer_count = 2;
        host.aspect_names = aspects;
        host.aspect_count = 3;
        host.aspect_title = "Picture shape";
        host.aspect_note = "Three shapes.";
        host.vsync_offered = 1;
        host.shader_presets_offered = 1;
        host.frame_blend_offered = 1;
        host.run_ahead_offered = 1;
        settings.window_scale = 2;
        settings.audio_rate = 32040;
        settings.volume = 80;
        settings.vsync = 1;
        settings.renderer = 1;
        settings.input_source[0] = 1;
    }
    LauncherState state() const {
        LauncherState s;
        model_init(&s, &settings, &host, nullptr);
        return s;
    }
};

constexpr const char* kEndMark = "\x01end";

// Draws `body` in a borderless window of the given size at the origin.
inline void page_window(ImVec2 size, const std::function<void()>& body) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    body();
    // The harness gives a text the item drawn after it when the next text
    // passes; this mark settles the window's last item before it closes.
    lkt_ui_text(kEndMark);
    ImGui::End();
}

inline std::vector<std::string> shown_texts(const LauncherHarness& h) {
    std::vector<std::string> out;
    for (const auto& s : h.shown()) out.push_back(s.text);
    return out;
}

// The texts of `wanted` in the order they first appear in `texts`
// (texts not in `wanted` are skipped).
inline std::vector<std::string> in_order(const std::vector<std::string>& texts,
                                         const std::vector<std::string>& wanted) {
    std::vector<std::string> out;
    for (const std::string& t : texts)
        if (std::find(wanted.begin(), wanted.end(), t) != wanted.end() &&
            std::find(out.begin(), out.end(), t) == out.end())
            out.push_back(t);
    return out;
}
