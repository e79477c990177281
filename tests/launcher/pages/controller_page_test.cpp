/*
 * Drives the controller page with SDL virtual gamepads and checks the binding grid, the
 * input-source list and the Auto Map walk. Tests draw the page through the section the host's
 * profile offers, click it by text, and then look at the launcher state and the texts shown. Pads
 * have to be attached and then refreshed before the page can list them. Auto Map keeps its
 * position outside the state, so the fixture resets it before and after each test.
 */
#include "launcher/pages/controller_page.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/hooks.h"
#include "launcher/core/model.h"
#include "launcher/core/pads.h"
#include "launcher/pages/install.h"
#include "tests/launcher/pages/pages_fixture.h"

namespace {

const ImVec2 kDisplay(1280, 1000);

class ControllerPage : public ::testing::Test {
protected:
    // The hooks are cleared before the pages install theirs, so nothing from an earlier test
    // remains. The hint lets SDL deliver pad input even when no window has focus, and it is set
    // before SDL starts its joystick support.
    void SetUp() override {
        lkt_hooks_reset();
        launcher_pages_install(lkt_hooks());
        page_auto_map_reset();
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    // The launcher closes its pads before the virtual devices under them are detached, and SDL
    // shuts down last.
    void TearDown() override {
        page_auto_map_reset();
        lkt_pads_close();
        for (int index : attached_) SDL_JoystickDetachVirtual(index);
        SDL_Quit();
        lkt_hooks_reset();
    }
    // Two pads of one model share a GUID; only the instance tells them apart.
    int attach(const char* name = "Twin Pad") {
        // Vendor, product and the default name are the same on each call, so two attached pads get
        // equal GUIDs. The controller type with full axis and button counts lets SDL treat the
        // device as a game controller.
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.vendor_id = 0x1234;
        desc.product_id = 0x5678;
        desc.name = name;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        attached_.push_back(index);
        return index;
    }
    // SDL is updated first so that an attach or detach made just before is seen. The result is the
    // number of pads found, and lkt_pads_listed reads the same list afterwards.
    int refresh() {
        PadInfo pads[8];
        SDL_GameControllerUpdate();
        return lkt_pads_refresh(pads, 8, false);
    }
    // Several frames are drawn by default so that a click made between calls is handled and the
    // page shows its result. Tests that count single steps pass 1.
    void draw(LauncherHarness& h, LauncherState& s, int frames = 3) {
        for (int i = 0; i < frames; ++i)
            h.frame([&] {
                page_window(ImVec2(1200, 900), [&] {
                    if (const SettingsSection* page =
                            settings_section_find(s.profile->controller_sections, "controller_config", &s))
                        page->draw(&s, &h.theme());
                });
            });
    }
    // Opens the input-source combo and returns the texts of its entries.
    std::vector<std::string> source_entries(LauncherHarness& h, LauncherState& s) {
        draw(h, s);
        EXPECT_TRUE(h.click(model_input_source_label(&s, s.selected_player)));
        draw(h, s);
        std::vector<std::string> out;
        // Collecting starts at the first "None" and stops at "Save Profile", which belongs to the
        // page. This relies on the player's current source not being None, as that label would
        // start the list too early.
        bool in_list = false;
        for (const auto& t : h.shown()) {
            if (t.text == "None") in_list = true;
            if (in_list && t.text == "Save Profile") break;
            if (in_list) out.push_back(t.text);
        }
        return out;
    }
    // Device indices still to be detached by TearDown. A test that detaches one itself must also
    // remove it here.
    std::vector<int> attached_;
    TestSnesHost host_;
};

TEST_F(ControllerPage, GridRowsReadUpALToRightYSelect) {
    LauncherHarness h(1.0f, kDisplay);
    LauncherState s = host_.state();
    draw(h, s);
    const std::vector<std::string> names = {"Up", "Down", "Left", "Right", "A", "B",
                                            "X",  "Y",    "L",    "R",     "Start", "Select"};
    std::vector<std::string> cells;
    for (const auto& t : h.shown())
        if (std::find(names.begin(), names.end(), t.text) != names.end()) cells.push_back(t.text);
    // Texts come row by row, so each of the three columns reads downwards: Up, Down, Left, Right,
    // then A, B, X, Y, then L, R, Start, Select.
    EXPECT_EQ(cells, (std::vector<std::string>{"Up", "A", "L", "Down", "B", "R", "Left", "X", "Start", "Right", "Y",
                                               "Select"}));
    EXPECT_TRUE(h.showed("CONTROLLER - PLAYER 1"));
    EXPECT_TRUE(h.showed("INPUT BINDINGS - PLAYER 1"));
    EXPECT_TRUE(h.showed("Auto Map All"));
    EXPECT_TRUE(h.showed("Reset to Defaults"));

    bool grid = false;
    EXPECT_EQ(page_binding_columns(&s, 2000, 100, &grid), 3);
    EXPECT_TRUE(grid);
}

TEST_F(ControllerPage, KeyboardPlayerHasNoProfileButtonsAndNoPads) {
    LauncherHarness h(1.0f, kDisplay);
    LauncherState s = host_.state();
    EXPECT_EQ(source_entries(h, s), (std::vector<std::string>{"None", "Keyboard", "(no gamepad connected)"}));
    draw(h, s);
    // A successful click only proves that the button is drawn. That it is disabled shows in the
    // missing popup and the missing delete question.
    for (const char* b : {"Save Profile", "Rename", "Delete Profile"}) {
        ASSERT_TRUE(h.click(b)) << b;
        draw(h, s);
        EXPECT_FALSE(ImGui::IsPopupOpen("Rename Controller", ImGuiPopupFlags_AnyPopupId)) << b;
        EXPECT_FALSE(h.showed("Forget this controller's saved profile. The mapping in use is not changed.")) << b;
    }
}

TEST_F(ControllerPage, DeadzoneRange) {
    const struct {
        int stored, top;
    } cases[] = {{0, 50}, {30, 50}, {50, 50}, {51, 100}, {70, 100}, {100, 100}};
    // The range ends at 50 until the stored value is above it, then at 100. A stored 51 or 70
    // therefore still lies inside the range instead of being cut to 50.
    for (const auto& c : cases) EXPECT_EQ(page_deadzone_max(c.stored), c.top) << c.stored;
    LauncherHarness h(1.0f, kDisplay);
    host_.settings.deadzone[0] = 70;
    LauncherState s = host_.state();
    draw(h, s);
    EXPECT_TRUE(h.showed("Deadzone"));
}

TEST_F(ControllerPage, IdenticalPadsAreListedApartAndOneHeldByAnotherPlayerIsDisabled) {
    attach();
    attach();
    ASSERT_EQ(refresh(), 2);
    int count = 0;
    const PadInfo* pads = lkt_pads_listed(&count);
    ASSERT_EQ(count, 2);
    ASSERT_STREQ(pads[0].guid, pads[1].guid) << "same model, same GUID";

    LauncherState s = host_.state();
    // Player 2 holds the second pad.
    model_set_input_source(&s, 1, 2, static_cast<int>(pads[1].instance_id), pads[1].name, pads[1].guid);
    PadEntry entries[kPadEntryMax];
    const int n = page_gamepad_entries(&s, 0, pads, count, entries, kPadEntryMax);
    ASSERT_EQ(n, 2);
    EXPECT_NE(entries[0].instance_id, entries[1].instance_id);
    EXPECT_FALSE(page_gamepad_entry_taken(&s, 0, entries[0]));
    EXPECT_TRUE(page_gamepad_entry_taken(&s, 0, entries[1]));

    // Player 1 picks the free one through the page.
    LauncherHarness h(1.0f, kDisplay);
    const auto texts = source_entries(h, s);
    EXPECT_EQ(texts, (std::vector<std::string>{"None", "Keyboard", "Twin Pad", "Twin Pad"}));
    const LauncherHarness::Shown* first = nullptr;
    // Both entries have the same text, so a click by text could not choose between them; the first
    // one's rectangle is used instead. The pointer into the shown list is used up before the next
    // draw.
    for (const auto& t : h.shown())
        if (t.text == "Twin Pad" && !first) first = &t;
    ASSERT_TRUE(first && first->has_rect);
    h.click_at(first->rect.GetCenter());
    draw(h, s);
    EXPECT_EQ(s.settings.input_source[0], 2);
    // Stored as the instance id plus one, because SDL ids start at 0 and 0 has to mean no
    // instance.
    EXPECT_EQ(s.settings.pad_instance[0], static_cast<int>(pads[0].instance_id) + 1);
    EXPECT_TRUE(page_gamepad_entry_selected(&s, 0, entries[0]));
    EXPECT_FALSE(page_gamepad_entry_selected(&s, 0, entries[1]));

    // The second pad goes away: player 2's entry stays, marked disconnected.
    SDL_JoystickDetachVirtual(attached_.back());
    attached_.pop_back();
    ASSERT_EQ(refresh(), 1);
    // The list is fetched again because the refresh replaced it; the earlier pointer and count
    // describe two pads.
    pads = lkt_pads_listed(&count);
    const int m = page_gamepad_entries(&s, 1, pads, count, entries, kPadEntryMax);
    // Player 2's own absent pad comes first, then the one that is still connected.
    ASSERT_EQ(m, 2);
    EXPECT_FALSE(entries[0].connected);
    EXPECT_TRUE(page_gamepad_entry_selected(&s, 1, entries[0]));
    EXPECT_TRUE(page_gamepad_entry_taken(&s, 1, entries[1])) << "player 1 holds the other";
}

TEST_F(ControllerPage, AutoMapWalksTheGridAndWaitsForAReleasedPad) {
    const int index = attach();
    ASSERT_EQ(refresh(), 1);
    int count = 0;
    const PadInfo* pads = lkt_pads_listed(&count);
    LauncherState s = host_.state();
    model_set_input_source(&s, 0, 2, static_cast<int>(pads[0].instance_id), pads[0].name, pads[0].guid);
    LauncherHarness h(1.0f, kDisplay);
    draw(h, s);
    ASSERT_TRUE(h.click("Auto Map All"));
    draw(h, s);
    EXPECT_TRUE(s.capture_active);
    EXPECT_TRUE(s.capture_pad);
    // Capture indices follow Up, Down, Left, Right, A, B, X, Y, L, R, Start, Select from 0 to 11,
    // not the order of the walk.
    EXPECT_EQ(s.capture_index, 0) << "Up";
    EXPECT_TRUE(h.showed("Auto Map 1/12 - press Up on the controller"));

    // A held button stops the walk until it is let go.
    SDL_Joystick* stick = SDL_JoystickOpen(index);
    ASSERT_NE(stick, nullptr);
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_GameControllerUpdate();
    // Ending the capture is what moves the walk on, whether or not a button was bound, so
    // cancelling stands in for a finished press.
    model_cancel_capture(&s);
    draw(h, s);
    EXPECT_FALSE(s.capture_active);
    // The step is the position of the next button to ask for. It is already 1 after Up was asked,
    // and becomes 2 once A is being captured.
    EXPECT_EQ(page_auto_map_step(), 1);
    EXPECT_TRUE(h.showed("Auto Map - release the controller to continue"));
    SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, 0);
    SDL_GameControllerUpdate();
    draw(h, s);
    EXPECT_TRUE(s.capture_active);
    EXPECT_EQ(s.capture_index, 4) << "A, the next grid cell";
    EXPECT_EQ(page_auto_map_step(), 2);
    SDL_JoystickClose(stick);

    ASSERT_TRUE(h.click("Cancel Auto Map"));
    draw(h, s);
    EXPECT_EQ(page_auto_map_step(), -1);
    EXPECT_TRUE(h.showed("Listening... (Esc cancels, Backspace unbinds)")) << "the capture itself stays";
}

TEST_F(ControllerPage, AutoMapOnTheKeyboardEndsAfterTheLastButtonOrEscape) {
    LauncherState s = host_.state();
    LauncherHarness h(1.0f, kDisplay);
    draw(h, s);
    ASSERT_TRUE(h.click("Auto Map All"));
    std::vector<int> asked;
    // One frame at a time, so that no capture is missed. The empty check keeps the loop going
    // until the click has started the walk, and the limit of 20 frames makes a stuck walk fail
    // instead of hanging.
    for (int i = 0; i < 20 && (page_auto_map_step() >= 0 || asked.empty()); ++i) {
        draw(h, s, 1);
        if (s.capture_active) {
            asked.push_back(s.capture_index);
            EXPECT_FALSE(s.capture_pad);
            model_cancel_capture(&s);
        }
    }
    // The grid read row by row: 0, 4, 8 is Up, A, L, then 1, 5, 9 is Down, B, R, and so on.
    EXPECT_EQ(asked, (std::vector<int>{0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11}));
    EXPECT_EQ(page_auto_map_step(), -1);

    // Escape ends a running walk.
    draw(h, s);
    ASSERT_TRUE(h.click("Auto Map All"));
    draw(h, s);
    ASSERT_EQ(page_auto_map_step(), 1);
    // With the capture ended first, Escape reaches the walk itself and not a capture that would
    // use the key to cancel.
    model_cancel_capture(&s);
    ImGuiIO& io = ImGui::GetIO();
    // ImGui looks keys up through this map, so Escape needs an entry before setting the key down
    // has any effect. The 27 serves here only as a matching index into KeysDown.
    io.KeyMap[ImGuiKey_Escape] = 27;
    io.KeysDown[27] = true;
    draw(h, s, 1);
    io.KeysDown[27] = false;
    EXPECT_EQ(page_auto_map_step(), -1);
}

}  // namespace
