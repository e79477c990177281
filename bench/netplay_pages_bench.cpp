// One launcher frame of the busiest netplay pages: the lobby room with 8
// members and 200 chat lines, and the lobby browser over 500 lobbies.
//   - headless: ImGui's CPU side only (layout and draw lists);
//   - in the launcher's real window under a private Xvfb with Mesa's
//     llvmpipe, rendered through OpenGL and swapped, median of the timed
//     passes: argument 1 the whole launcher frame on that screen (background,
//     header, body, footer, dialogs), 0 the page alone in a plain window.
//     Without Xvfb or OpenGL 3.3 these report an error.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_xvfb.h"
#include "launcher/core/frame_layers.h"
#include "launcher/core/frame.h"
#include "launcher/core/hooks.h"
#include "launcher/core/platform.h"
#include "launcher/core/model.h"
#include "launcher/core/state.h"
#include "launcher/core/theme.h"
#include "launcher/core/widgets.h"
#include "netplay/browser.h"
#include "netplay/install.h"
#include "netplay/room.h"
#include "tests/support/fake_netplay.h"

namespace {

struct Page {
    FakeNetplay fake;
    LauncherHostDesc host{};
    std::unique_ptr<LauncherState> state = std::make_unique<LauncherState>();
    LauncherTheme theme = theme_default();
    ImGuiContext* context = nullptr;

    Page() {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        const LauncherFontPaths fonts = theme_find_fonts();
        theme_build_fonts(theme, 1.0f, fonts.main.c_str(), fonts.merge.c_str(), fonts.symbols.c_str(),
                          fonts.emoji.c_str());
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        theme_set_current(&theme);
        netplay_pages_reset();
    }
    ~Page() {
        theme_set_current(nullptr);
        ImGui::DestroyContext(context);
    }
    void start() {
        host.netplay_enabled = 1;
        host.netplay_ops = &fake.ops;
        model_init(state.get(), nullptr, &host, nullptr);
        state->has_game_file = true;
        state->game_size = 1024;
        std::strcpy(state->settings.player_name, "Ana");
    }
    void frame(void (*draw)(LauncherState*, const LauncherTheme*)) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280, 720);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        draw(state.get(), &theme);
        ImGui::End();
        netplay_draw_dialogs(state.get(), &theme);
        ImGui::Render();
    }
};

void fill_room(FakeNetplay& fake) {
    fake.in_lobby = 1;
    fake.value["is_host"] = 1;
    fake.value["lobby_max_players"] = 8;
    fake.value["lobby_chat_send"] = 0;
    for (int i = 0; i < 8; ++i) {
        LobbyMember m{};
        m.seat = i;
        std::snprintf(m.name, sizeof m.name, "Player %d", i + 1);
        std::snprintf(m.account_id, sizeof m.account_id, "acct-%d", i);
        std::strcpy(m.country, "ES");
        m.latency_ms = 20 + 9 * i;
        m.ready = 1;
        m.is_host = i == 0;
        m.is_local = i == 0;
        fake.add("member_get", m);
    }
    for (int i = 0; i < 200; ++i) {
        ChatLine c{};
        std::snprintf(c.name, sizeof c.name, "Player %d", i % 8 + 1);
        std::snprintf(c.text, sizeof c.text, "line %d of the lobby chat, long enough to wrap once in the side pane", i);
        std::snprintf(c.account_id, sizeof c.account_id, "acct-%d", i % 8);
        c.sequence = static_cast<uint32_t>(i);
        c.is_local = i % 8 == 0;
        fake.add("lobby_chat_get", c);
    }
}

void fill_browser(FakeNetplay& fake) {
    fake.connected = 1;
    for (int i = 0; i < 500; ++i) {
        LobbyInfo l{};
        std::snprintf(l.address, sizeof l.address, "lobby-%d", i);
        std::snprintf(l.name, sizeof l.name, "Lobby number %d", i);
        l.players = 1 + i % 2;
        l.max_players = 2;
        l.latency_ms = i % 300;
        l.locked = i % 5 == 0;
        std::strcpy(l.country, "FR");
        fake.add("lobby_get", l);
    }
}

void BM_LobbyRoomFrame8Members200Lines(benchmark::State& st) {
    Page p;
    fill_room(p.fake);
    p.start();
    for (int i = 0; i < 3; ++i) p.frame(netplay_draw_lobby);
    p.fake.log.clear();
    for (auto _ : st) {
        p.frame(netplay_draw_lobby);
        p.fake.log.clear();
    }
}
BENCHMARK(BM_LobbyRoomFrame8Members200Lines)->Unit(benchmark::kMicrosecond);

void BM_LobbyBrowserFrame500Lobbies(benchmark::State& st) {
    Page p;
    fill_browser(p.fake);
    p.start();
    p.state->netplay.lobby_mode = 2;
    for (int i = 0; i < 3; ++i) p.frame(netplay_draw_browser);
    p.fake.log.clear();
    for (auto _ : st) {
        p.frame(netplay_draw_browser);
        p.fake.log.clear();
    }
}
BENCHMARK(BM_LobbyBrowserFrame500Lobbies)->Unit(benchmark::kMicrosecond);


// The whole launcher frame of one netplay screen in the real window.
void window_frame(benchmark::State& st, int screen, void (*fill)(FakeNetplay&)) {
    if (!start_xvfb()) {
        st.SkipWithError("Xvfb did not start");
        return;
    }
    FakeNetplay fake;
    fill(fake);
    LauncherHostDesc host{};
    host.title = "Lantern Bench";
    host.console_name = "SUPER NINTENDO";
    host.console_id = "snes";
    host.media_noun = "ROM";
    host.player_count = 2;
    host.netplay_enabled = 1;
    host.netplay_ops = &fake.ops;
    lkt_hooks_reset();
    netplay_install(lkt_hooks());
    netplay_pages_reset();
    LauncherPlatform p{};
    if (!platform_open(&p, "bench", 1280, 720)) {
        st.SkipWithError("no OpenGL 3.3 window");
        return;
    }
    SDL_GL_SetSwapInterval(0);  // time the drawing, not the display's refresh
    auto s = std::make_unique<LauncherState>();
    model_init(s.get(), nullptr, &host, nullptr);
    s->has_game_file = true;
    s->game_size = 1024;
    std::strcpy(s->settings.player_name, "Ana");
    s->netplay.lobby_mode = 2;
    model_set_screen(s.get(), screen);
    s->netplay.browser_fresh = false;
    const LauncherTheme theme = theme_for_family("snes");
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    theme_set_current(&theme);
    ImGui_ImplSDL2_InitForOpenGL(p.window, p.context);
    ImGui_ImplOpenGL3_Init("#version 330");
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    frame_layers_init();  // the background strips, as the launcher's back end sets them up
    const LauncherFontPaths fonts = theme_find_fonts();
    theme_build_fonts(theme, p.display_scale, fonts.main.c_str(), fonts.merge.c_str(), fonts.symbols.c_str(),
                      fonts.emoji.c_str());
    const LauncherGl* gl = platform_gl();
    const bool whole = st.range(0) != 0;
    auto pass = [&] {
        SDL_Event e;
        while (SDL_PollEvent(&e)) ImGui_ImplSDL2_ProcessEvent(&e);
        platform_refresh_metrics(&p);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        if (whole) {
            launcher_draw_frame(s.get(), &theme, static_cast<float>(p.logical_width),
                                static_cast<float>(p.logical_height));
        } else {
            // The page alone in a plain window: what the netplay pages add
            // to a frame, without the launcher's background and header.
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
            if (screen == 7) netplay_draw_lobby(s.get(), &theme);
            else netplay_draw_browser(s.get(), &theme);
            ImGui::End();
            netplay_draw_dialogs(s.get(), &theme);
        }
        ImGui::Render();
        gl->Viewport(0, 0, p.pixel_width, p.pixel_height);
        gl->ClearColor(theme.bg.r, theme.bg.g, theme.bg.b, 1);
        gl->Clear(0x00004000);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        platform_swap(&p);
        fake.log.clear();
    };
    for (int i = 0; i < 30; ++i) pass();  // settle: children take their heights, caches fill
    std::vector<double> ms;
    for (auto _ : st) {
        const auto t0 = std::chrono::steady_clock::now();
        pass();
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ms.push_back(secs * 1000.0);
        st.SetIterationTime(secs);
    }
    st.counters["median_ms"] = median(ms);
    st.counters["screen"] = s->screen;
    frame_layers_release();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    theme_set_current(nullptr);
    platform_close(&p);
    lkt_hooks_reset();
}

void BM_WindowLobbyRoom8Members200Lines(benchmark::State& st) { window_frame(st, 7, fill_room); }
BENCHMARK(BM_WindowLobbyRoom8Members200Lines)->Arg(1)->Arg(0)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_WindowLobbyBrowser500Lobbies(benchmark::State& st) { window_frame(st, 3, fill_browser); }
BENCHMARK(BM_WindowLobbyBrowser500Lobbies)->Arg(1)->Arg(0)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
