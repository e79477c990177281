// One launcher frame of the busiest netplay pages, drawn headless (ImGui's
// CPU side: layout and draw lists; no GPU): the lobby room with 8 members
// and 200 chat lines, and the lobby browser over 500 lobbies.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <memory>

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

void BM_LobbyRoomFrame8Members200Lines(benchmark::State& st) {
    Page p;
    p.fake.in_lobby = 1;
    p.fake.value["is_host"] = 1;
    p.fake.value["lobby_max_players"] = 8;
    p.fake.value["lobby_chat_send"] = 0;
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
        p.fake.add("member_get", m);
    }
    for (int i = 0; i < 200; ++i) {
        ChatLine c{};
        std::snprintf(c.name, sizeof c.name, "Player %d", i % 8 + 1);
        std::snprintf(c.text, sizeof c.text, "line %d of the lobby chat, long enough to wrap once in the side pane", i);
        std::snprintf(c.account_id, sizeof c.account_id, "acct-%d", i % 8);
        c.sequence = static_cast<uint32_t>(i);
        c.is_local = i % 8 == 0;
        p.fake.add("lobby_chat_get", c);
    }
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
    p.fake.connected = 1;
    for (int i = 0; i < 500; ++i) {
        LobbyInfo l{};
        std::snprintf(l.address, sizeof l.address, "lobby-%d", i);
        std::snprintf(l.name, sizeof l.name, "Lobby number %d", i);
        l.players = 1 + i % 2;
        l.max_players = 2;
        l.latency_ms = i % 300;
        l.locked = i % 5 == 0;
        std::strcpy(l.country, "FR");
        p.fake.add("lobby_get", l);
    }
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

}  // namespace

BENCHMARK_MAIN();
