// Pad assignment through real SDL devices: virtual joysticks with the same
// name and GUID, as two pads of one model show up.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>

#include "launcher/bindings/bridge.h"
#include "launcher/bindings/keybinds.h"
#include "launcher/core/config_ini.h"
#include "launcher/core/pads.h"
#include "launcher/core/profile.h"
#include "launcher/core/state.h"
#include "tests/support/temp_dir.h"

namespace {

class VirtualPads : public ::testing::Test {
protected:
    void SetUp() override {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        state->profile = platform_profile_by_id("snes");
        state->settings.input_source[0] = 2;
        state->settings.input_source[1] = 2;
        kb_reset_for_test();
        testing::internal::CaptureStderr();
        bind_load_all(state.get(), dir.file("config.ini").c_str(), dir.file("keybinds.ini").c_str());
        testing::internal::GetCapturedStderr();
    }
    void TearDown() override {
        lkt_pads_close();
        while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
        SDL_Quit();
        bind_set_config_path(nullptr);
        kb_reset_for_test();
    }
    // One more pad of the same model.
    void attach() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.vendor_id = 0x1234;
        desc.product_id = 0x5678;
        desc.name = "Twin Pad";
        ASSERT_GE(SDL_JoystickAttachVirtualEx(&desc), 0) << SDL_GetError();
    }
    // One frame of the launcher: list the pads, assign them.
    int frame() {
        SDL_PumpEvents();
        count = lkt_pads_refresh(pads, kPadSlots, false);
        bind_sync_pads_snes(state.get(), pads, count);
        return count;
    }

    TempDir dir;
    std::unique_ptr<LauncherState> state = std::make_unique<LauncherState>();
    PadInfo pads[kPadSlots] = {};
    int count = 0;
};

TEST_F(VirtualPads, TwoIdenticalPadsReachTwoPlayers) {
    attach();
    attach();
    ASSERT_EQ(frame(), 2);
    ASSERT_STREQ(pads[0].guid, pads[1].guid);
    EXPECT_EQ(state->player_pad_id[0], (int32_t)pads[0].instance_id);
    EXPECT_EQ(state->player_pad_id[1], (int32_t)pads[1].instance_id);
    EXPECT_STREQ(state->settings.pad_guid[0], pads[0].guid);
    EXPECT_STREQ(state->settings.pad_guid[1], pads[1].guid);
    EXPECT_STREQ(state->player_pad_name[1], "Twin Pad");
}

TEST_F(VirtualPads, OnePadReachesOnlyPlayerOne) {
    attach();
    ASSERT_EQ(frame(), 1);
    EXPECT_EQ(state->player_pad_id[0], (int32_t)pads[0].instance_id);
    EXPECT_EQ(state->settings.pad_guid[1][0], '\0');
    EXPECT_EQ(state->settings.pad_instance[1], 0);  // holds no pad (ids are stored plus one)
    EXPECT_EQ(state->settings.pad_instance[0], (int32_t)pads[0].instance_id + 1);
}

TEST_F(VirtualPads, ReplugRefreshesTheIds) {
    attach();
    attach();
    ASSERT_EQ(frame(), 2);
    const int32_t first[2] = {state->player_pad_id[0], state->player_pad_id[1]};
    while (SDL_NumJoysticks() > 0) SDL_JoystickDetachVirtual(0);
    EXPECT_EQ(frame(), 0);
    attach();
    attach();
    ASSERT_EQ(frame(), 2);
    EXPECT_NE(state->player_pad_id[0], first[0]);
    EXPECT_NE(state->player_pad_id[1], first[1]);
    EXPECT_NE(state->player_pad_id[0], state->player_pad_id[1]);
    EXPECT_EQ(state->player_pad_id[0], (int32_t)pads[0].instance_id);
    EXPECT_EQ(state->player_pad_id[1], (int32_t)pads[1].instance_id);
}

}  // namespace
