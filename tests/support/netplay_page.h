// A launcher state with the scripted netplay provider switched on, drawn in
// the headless harness: the netplay pages' test bench. Each bench runs in
// its own temporary working folder (the network settings file is relative)
// and starts from fresh page-local values.
#pragma once

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>

#include "launcher/core/hooks.h"
#include "launcher/core/model.h"
#include "launcher/core/state.h"
#include "launcher/core/widgets.h"
#include "netplay/install.h"
#include "netplay/moderation.h"
#include "tests/support/fake_netplay.h"
#include "tests/support/launcher_harness.h"
#include "tests/support/temp_dir.h"

struct NetplayBench {
    TempDir dir;
    std::string old_cwd;
    FakeNetplay fake;
    LauncherHostDesc host{};
    std::unique_ptr<LauncherState> state = std::make_unique<LauncherState>();
    LauncherHarness ui;

    explicit NetplayBench(bool start = true) {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) old_cwd = cwd;
        EXPECT_EQ(chdir(dir.path().c_str()), 0);
        netplay_pages_reset();
        netplay_moderation_load(dir.path().c_str());
        lkt_hooks_reset();
        netplay_install(lkt_hooks());
        theme_set_current(&ui.theme());
        if (start) init();
    }
    ~NetplayBench() {
        theme_set_current(nullptr);
        lkt_hooks_reset();
        if (!old_cwd.empty()) (void)chdir(old_cwd.c_str());
    }
    NetplayBench(const NetplayBench&) = delete;
    NetplayBench& operator=(const NetplayBench&) = delete;

    // Builds the state from the host description (after the script is set).
    void init() {
        host.netplay_enabled = 1;
        host.netplay_ops = &fake.ops;
        *state = LauncherState{};
        model_init(state.get(), nullptr, &host, nullptr);
    }
    // A chosen game file that counts as verified.
    void verified() {
        state->has_game_file = true;
        state->game_size = 1024;
        lkt_copy(state->game_path, dir.file("game.sfc").c_str());
    }
    LauncherState* s() { return state.get(); }
    const LauncherTheme* theme() const { return &ui.theme(); }

    // One frame with the body drawn inside a full-size page window, then
    // the netplay dialog layer.
    void frame(const std::function<void()>& body) {
        ui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            body();
            ImGui::End();
            netplay_draw_dialogs(state.get(), &ui.theme());
        });
    }
    void frames(int n, const std::function<void()>& body) {
        for (int i = 0; i < n; ++i) frame(body);
    }
    void draw_screen(int screen) {
        LauncherHooks* h = lkt_hooks();
        frame([&] {
            switch (screen) {
            case 3: h->netplay_draw_browser(state.get(), &ui.theme()); break;
            case 7: h->netplay_draw_lobby(state.get(), &ui.theme()); break;
            case 8: h->netplay_draw_mode_chooser(state.get(), &ui.theme()); break;
            case 9: h->netplay_draw_sign_in(state.get(), &ui.theme()); break;
            default: break;
            }
        });
    }
};
