#include <gtest/gtest.h>

#include <SDL2/SDL_scancode.h>

#include <memory>
#include <string>

#include "launcher/bindings/bridge.h"
#include "launcher/bindings/consoles.h"
#include "launcher/bindings/gb_keys.h"
#include "launcher/bindings/genesis_input.h"
#include "launcher/bindings/n64_input.h"
#include "launcher/bindings/nes_keys.h"
#include "launcher/bindings/pad_store.h"
#include "launcher/bindings/psx_keys.h"
#include "launcher/core/accessories.h"
#include "launcher/core/config_ini.h"
#include "launcher/core/hooks.h"
#include "launcher/core/profile.h"
#include "launcher/core/state.h"
#include "launcher/pages/install.h"
#include "tests/support/temp_dir.h"

namespace {

// A launcher of one sibling console whose binding file lives in a fresh
// folder, loaded through the bridge as run_window does.
struct Console {
    TempDir dir;
    std::unique_ptr<LauncherState> state = std::make_unique<LauncherState>();
    std::string file;
    Console(const char* id, const char* name, bool host_keybinds = false) : file(dir.file(name)) {
        reset();
        state->profile = platform_profile_by_id(id);
        state->player_count = 4;
        state->host_keybinds = host_keybinds;
        state->zapper_offered = true;
        testing::internal::CaptureStdout();
        bind_load_all(state.get(), dir.file("config.ini").c_str(), file.c_str());
        testing::internal::GetCapturedStdout();
    }
    ~Console() {
        reset();
        bind_set_keybinds_path(nullptr);
        bind_set_config_path(nullptr);
        model_set_zapper_keybinds_path(nullptr);
    }
    static void reset() {
        psx_keys_reset_for_test();
        n64_input_reset_for_test();
        nes_keys_reset_for_test();
        genesis_input_reset_for_test();
        gb_keys_reset_for_test();
        pad_store_reset_for_test();
    }
    std::string text() const { return read_text_file(file); }
    void on_pad(int index, const char* guid) {
        state->settings.input_source[index] = 2;
        std::snprintf(state->settings.pad_guid[index], 40, "%s", guid);
    }
};

}  // namespace

TEST(BindConsoles, PsxCaptureReachesKeysAndPadStore) {
    Console c("psx", "keybinds.ini");
    EXPECT_STREQ(c.state->key_labels[0][6], "X");  // cross
    EXPECT_STREQ(c.state->alt_key_labels[0][6], "(unbound)");
    EXPECT_STREQ(c.state->pad_labels[0][6], "a");
    EXPECT_STREQ(c.state->key_labels[5][0], "(unbound)");  // player 6 has no keys
    bind_set_key(c.state.get(), 2, 6, SDL_SCANCODE_K);
    bind_set_key_slot(c.state.get(), 2, 6, 1, 514);
    EXPECT_STREQ(c.state->key_labels[1][6], "K");
    EXPECT_STREQ(c.state->alt_key_labels[1][6], "Mouse2");
    EXPECT_NE(c.text().find("[player2]\nup        = Up\n"), std::string::npos);
    EXPECT_NE(c.text().find("cross     = K, Mouse2\n"), std::string::npos);
    c.on_pad(0, "g1");
    bind_set_pad_binding(c.state.get(), 1, 6, 2, 5, 1);
    EXPECT_STREQ(c.state->pad_labels[0][6], "righttrigger+");
    EXPECT_NE(read_text_file(c.dir.file("input.ini")).find("[mapping.g1]"), std::string::npos);
    bind_reset_player(c.state.get(), 2);  // on the keyboard: keys back to defaults
    EXPECT_STREQ(c.state->key_labels[1][6], "X");
}

TEST(BindConsoles, N64CaptureReachesInputCfgAndPadStore) {
    Console c("n64", "input.cfg");
    EXPECT_STREQ(c.state->key_labels[0][0], "X");
    EXPECT_STREQ(c.state->pad_labels[0][2], "lefttrigger+");
    bind_set_key(c.state.get(), 3, 0, SDL_SCANCODE_M);  // shared by all players
    EXPECT_STREQ(c.state->key_labels[0][0], "M");
    EXPECT_NE(c.text().find("kb.A.0=key:16\n"), std::string::npos);
    bind_set_key(c.state.get(), 1, 1, 0);  // cleared
    EXPECT_STREQ(c.state->key_labels[0][1], "\xE2\x80\x94");
    EXPECT_NE(c.text().find("kb.B.0=none\n"), std::string::npos);
    c.on_pad(0, "pad1");
    bind_set_pad_binding(c.state.get(), 1, 0, 1, 2, 0);
    EXPECT_STREQ(c.state->pad_labels[0][0], "x");
    EXPECT_NE(c.text().find("pad.A.0=button:2\n"), std::string::npos);
    bind_set_n64_input(c.state.get(), 1, 8, 1, 6, 3);  // on a gamepad: the pad device
    EXPECT_NE(c.text().find("pad.L.1=joyaxis+:3\n"), std::string::npos);
    bind_reset_player(c.state.get(), 1);
    EXPECT_STREQ(c.state->pad_labels[0][0], "a");
    EXPECT_NE(c.text().find("pad.A.0=button:0\n"), std::string::npos);
    EXPECT_NE(c.text().find("kb.A.0=key:16\n"), std::string::npos);  // keyboard kept
}

TEST(BindConsoles, NesCaptureCameraAndLightGun) {
    Console c("nes", "keybinds.ini");
    EXPECT_STREQ(c.state->key_labels[0][7], "\\");
    EXPECT_STREQ(c.state->camera_labels[0], "Keypad 8");
    EXPECT_TRUE(c.state->zapper_mouse);
    bind_set_key(c.state.get(), 3, 0, SDL_SCANCODE_I);
    EXPECT_STREQ(c.state->key_labels[2][0], "I");
    EXPECT_NE(c.text().find("[player3]\nup = I\n"), std::string::npos);
    bind_set_camera_key(c.state.get(), 11, SDL_SCANCODE_T);
    EXPECT_STREQ(c.state->camera_labels[11], "T");
    bind_reset_camera_keys(c.state.get());
    EXPECT_STREQ(c.state->camera_labels[11], "Keypad 0");
    model_toggle_zapper_mouse(c.state.get());
    EXPECT_NE(c.text().find("mouse = false\n"), std::string::npos);
}

TEST(BindConsoles, NesWithHostKeybindsLeavesTheFileAlone) {
    Console c("nes", "keybinds.ini", true);
    EXPECT_FALSE(file_exists(c.file));
    bind_set_key(c.state.get(), 1, 0, SDL_SCANCODE_I);
    bind_set_camera_key(c.state.get(), 0, SDL_SCANCODE_I);
    model_toggle_zapper_crosshair(c.state.get());
    EXPECT_FALSE(file_exists(c.file));
    EXPECT_EQ(c.state->settings.zapper_crosshair, -1);
    EXPECT_EQ(c.state->settings.zapper_mouse, 1);
}

TEST(BindConsoles, GenesisCaptureReachesSettingsIni) {
    Console c("genesis", "settings.ini");
    EXPECT_STREQ(c.state->key_labels[1][0], "I");
    EXPECT_STREQ(c.state->pad_labels[0][0], "dpup");
    bind_set_pad_binding(c.state.get(), 2, 4, 2, 1, -1);
    EXPECT_STREQ(c.state->pad_labels[1][4], "lefty-");
    EXPECT_NE(c.text().find("[input.p2]\nkey.Up = 12\n"), std::string::npos);
    EXPECT_NE(c.text().find("pad.A = axis:1:-\n"), std::string::npos);
    bind_set_key(c.state.get(), 3, 0, SDL_SCANCODE_I);  // the launcher offers players 1 and 2
    EXPECT_EQ(c.text().find("[input.p3]"), std::string::npos);
}

TEST(BindConsoles, GameBoyCaptureReachesRuntimePrefs) {
    for (const char* id : {"gb", "gbc"}) {
        SCOPED_TRACE(id);
        Console c(id, "runtime_prefs.ini");
        EXPECT_STREQ(c.state->alt_key_labels[0][0], "W");
        bind_set_key_slot(c.state.get(), 1, 7, 1, SDL_SCANCODE_W);  // select slot 1 takes W from up
        EXPECT_STREQ(c.state->alt_key_labels[0][7], "W");
        EXPECT_STREQ(c.state->alt_key_labels[0][0], "(unbound)");
        EXPECT_NE(c.text().find("keyboard.up.1=none\n"), std::string::npos);
        bind_reset_player(c.state.get(), 1);
        EXPECT_STREQ(c.state->alt_key_labels[0][0], "W");
        bind_set_key(c.state.get(), 2, 0, SDL_SCANCODE_I);  // player 1 only
        EXPECT_EQ(gb_keys_get(c.file.c_str(), 0, 0), SDL_SCANCODE_UP);
    }
}

TEST(BindConsoles, HookTableReachesTheBranches) {
    lkt_hooks_reset();
    launcher_pages_install(lkt_hooks());
    LauncherHooks* h = lkt_hooks();
    EXPECT_NE(h->bind_set_key_slot, nullptr);
    EXPECT_NE(h->bind_set_n64_input, nullptr);
    EXPECT_NE(h->bind_set_camera_key, nullptr);
    EXPECT_NE(h->bind_sync_pads_psx, nullptr);
    EXPECT_NE(h->bind_save_pads_psx, nullptr);
    Console c("psx", "keybinds.ini");
    h->bind_set_key_slot(c.state.get(), 1, 0, 1, SDL_SCANCODE_9);
    EXPECT_STREQ(c.state->alt_key_labels[0][0], "9");
    lkt_hooks_reset();
}
