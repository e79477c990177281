/*
 * Checks the controller page's motion, PlayStation binding, light gun and N64 parts by drawing
 * them without a real window and then reading back the texts, colours and state they leave. Each
 * test builds a page object, changes settings or bindings, draws a few frames, then clicks or
 * hovers by visible text. The PlayStation tests go through real binding files in a temporary
 * folder and through process-wide key and pad stores, which the fixture resets on both sides of a
 * test. Time comes from a fake clock, so the message that disappears by itself can be tested
 * without waiting.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL_scancode.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/bindings/bridge.h"
#include "launcher/bindings/consoles.h"
#include "launcher/bindings/pad_store.h"
#include "launcher/bindings/psx_keys.h"
#include "launcher/core/config_ini.h"
#include "launcher/core/pads.h"
#include "launcher/pages/controller_others.h"
#include "launcher/pages/controller_page.h"
#include "tests/support/sibling_page.h"
#include "tests/support/temp_dir.h"

namespace {

bool has(const std::vector<std::string>& v, const std::string& t) { return std::find(v.begin(), v.end(), t) != v.end(); }

// Shared by the tests in this file and not reset between them, so a test that depends on elapsed
// time sets it first.
double g_now = 100.0;
double fake_now() { return g_now; }

// A PlayStation controller page over binding files in a fresh folder.
struct PsxPage : SiblingPage {
    TempDir dir;
    // The stores are emptied before init() and the load, so bindings from an earlier test cannot
    // show up here. The load runs with stdout captured, which keeps anything it prints out of the
    // test output.
    PsxPage() : SiblingPage("PLAYSTATION", ImVec2(1270, 700)) {
        psx_keys_reset_for_test();
        pad_store_reset_for_test();
        init();
        testing::internal::CaptureStdout();
        bind_load_all(s.get(), dir.file("config.ini").c_str(), dir.file("keybinds.ini").c_str());
        testing::internal::GetCapturedStdout();
        page_set_clock(fake_now);
    }
    // The clock, pad list, stores and paths outlive the page, so each is put back for the next
    // test. Members are destroyed after this body, so the paths are already cleared when the
    // temporary folder object goes.
    ~PsxPage() {
        page_set_clock(nullptr);
        page_set_pads_for_test(nullptr, 0);
        psx_keys_reset_for_test();
        pad_store_reset_for_test();
        bind_set_keybinds_path(nullptr);
        bind_set_config_path(nullptr);
    }
    // The page takes the player counting from 1, while settings arrays and psx_keys_get count from
    // 0.
    void binds() {
        draw2([&] { page_draw_psx_binds(s.get(), &theme(), 1); });
    }
    bool press(const std::string& t) {
        return click(t, [&] { page_draw_psx_binds(s.get(), &theme(), 1); });
    }
};

}  // namespace

TEST(ControllerOthers, GyroOutput) {
    // The sign is reversed and the result limited: 0.5 at sensitivity 2 gives -128, while 20 at
    // sensitivity 4 is eighty times that product and stops at -1536. NaN has to become 0, as it
    // would pass through ordinary limit comparisons.
    EXPECT_FLOAT_EQ(page_gyro_output(0.5f, 2.0f), -128.0f);
    EXPECT_FLOAT_EQ(page_gyro_output(20.0f, 4.0f), -1536.0f);
    EXPECT_FLOAT_EQ(page_gyro_output(-20.0f, 4.0f), 1536.0f);
    EXPECT_FLOAT_EQ(page_gyro_output(NAN, 1.0f), 0.0f);
}

TEST(ControllerOthers, MotionMeterReadsTheConnectedPad) {
    SiblingPage p("PLAYSTATION");
    p.host.gyro_offered = 1;
    p.init();
    p.s->settings.gyro_sensitivity = 2.0f;
    p.draw2([&] { page_draw_motion_section(p.s.get(), &p.theme()); });
    EXPECT_TRUE(p.showed("No gyro controller detected"));
    EXPECT_TRUE(p.showed("Output +0 / 1536   Sensor +0.00 rad/s"));  // never "-0"
    PadInfo pad = {};
    pad.instance_id = 3;
    std::snprintf(pad.name, sizeof pad.name, "Motion Pad");
    std::snprintf(pad.guid, sizeof pad.guid, "gyroguid");
    pad.has_gyro_reading = 1;
    pad.gyro_reading = 0.5f;
    page_set_pads_for_test(&pad, 1);
    // Source 2 is a gamepad. The meter finds its pad by comparing the player's stored GUID with
    // the listed pads, so both must read "gyroguid".
    p.s->settings.input_source[0] = 2;
    std::snprintf(p.s->settings.pad_guid[0], 40, "gyroguid");
    p.draw2([&] { page_draw_motion_section(p.s.get(), &p.theme()); });
    EXPECT_TRUE(p.showed("Motion Pad"));
    EXPECT_TRUE(p.showed("Output -128 / 1536   Sensor +0.50 rad/s"));
    // The pad stays listed and selected and only its reading goes away, which must give a
    // different message from having no pad at all.
    pad.has_gyro_reading = 0;
    page_set_pads_for_test(&pad, 1);
    p.draw2([&] { page_draw_motion_section(p.s.get(), &p.theme()); });
    EXPECT_TRUE(p.showed("Selected controller has no gyro sensor"));
    page_set_pads_for_test(nullptr, 0);
}

TEST(ControllerOthers, PsxKeyOnTwoButtonsIsMarkedAndNamed) {
    PsxPage p;
    // Both buttons keep the key: binding Circle does not take X away from Cross, it makes X a
    // duplicate to warn about.
    bind_set_key(p.s.get(), 1, 5, SDL_SCANCODE_X);  // circle takes cross's X
    p.binds();
    auto t = p.texts();
    EXPECT_TRUE(has(t, "KEYBOARD BINDINGS - PLAYER 1"));
    EXPECT_TRUE(has(t, "  (click to rebind, right-click to clear; yellow = bound more than once)"));
    EXPECT_TRUE(p.drawn_in("X", p.theme().warn));  // the first X: Cross
    EXPECT_FALSE(p.drawn_in("Q", p.theme().warn));  // L1, bound once
    // Hovering by text reaches the first X drawn, which is Cross, so the tooltip must name Circle
    // as the other holder.
    ASSERT_TRUE(p.hover("X"));
    p.binds();
    EXPECT_TRUE(p.showed("Primary bind: X\nAlso bound to: Circle\nClick to rebind (key or mouse button), right-click to "
                         "clear"));
    ASSERT_TRUE(p.hover("Q"));
    p.binds();
    EXPECT_TRUE(p.showed("Primary bind: Q\nClick to rebind (key or mouse button), right-click to clear"));
    // Moves the pointer off the page so that no later frame counts as hovering.
    ImGui::GetIO().MousePos = ImVec2(-1, -1);
}

TEST(ControllerOthers, PsxKeyCaptureAndRightClick) {
    PsxPage p;
    p.binds();
    // An unbound alternate shows "-"; clicking it starts the slot-1 capture.
    ASSERT_TRUE(p.press("-"));
    EXPECT_TRUE(p.s->capture_active);
    // Slot 0 is the primary key and slot 1 the alternate. The prompt names Up because its empty
    // alternate is the first "-" on the page.
    EXPECT_EQ(p.s->capture_slot, 1);
    EXPECT_TRUE(p.showed("[ press... ]"));
    EXPECT_TRUE(p.showed("Map an alternate key / mouse button to Up (Esc cancels, Backspace unbinds)"));
    model_cancel_capture(p.s.get());
    // Right-click clears a bound key.
    p.binds();
    ASSERT_TRUE(p.hover("Q"));
    // ImGui detects a click from a change between frames, so the button is up for one frame, down
    // for the next and up again. Holding it down from the start would not test the same
    // transition.
    p.draw([&] { page_draw_psx_binds(p.s.get(), &p.theme(), 1); });
    ImGui::GetIO().MouseDown[1] = true;
    p.draw([&] { page_draw_psx_binds(p.s.get(), &p.theme(), 1); });
    ImGui::GetIO().MouseDown[1] = false;
    p.draw([&] { page_draw_psx_binds(p.s.get(), &p.theme(), 1); });
    // Button 8 is L1, which held Q. Slot 0 must now be 0, SDL's code for no key, and the label
    // must follow.
    EXPECT_EQ(psx_keys_get(nullptr, 0, 8, 0), 0);
    EXPECT_STREQ(p.s->key_labels[0][8], "(unbound)");
    ImGui::GetIO().MousePos = ImVec2(-1, -1);
}

TEST(ControllerOthers, SavedTextLastsTwoAndAHalfSeconds) {
    PsxPage p;
    // The text is set at 100.0 and lasts 2.5 seconds: at 102.4 it is 2.4 old and still shown, at
    // 102.6 it is gone. Both times keep clear of the exact limit, where rounding could decide.
    g_now = 100.0;
    p.binds();
    ASSERT_TRUE(p.press("Save Profile"));
    EXPECT_TRUE(p.showed("Input Profile Saved!"));
    g_now = 102.4;
    p.binds();
    EXPECT_TRUE(p.showed("Input Profile Saved!"));
    g_now = 102.6;
    p.binds();
    EXPECT_FALSE(p.showed("Input Profile Saved!"));
}

TEST(ControllerOthers, PsxGamepadTable) {
    PsxPage p;
    p.s->settings.input_source[0] = 2;
    std::snprintf(p.s->settings.pad_guid[0], 40, "padguid");
    // The source and GUID were written straight into the settings, so the labels have to be
    // rebuilt before the page can show the pad's bindings.
    bind_refresh_all_labels(p.s.get());
    p.binds();
    EXPECT_TRUE(p.showed("GAMEPAD BINDINGS - PLAYER 1"));
    EXPECT_TRUE(p.showed("dpup"));
    ASSERT_TRUE(p.press("dpup"));
    EXPECT_TRUE(p.showed("[ press a button... ]"));
    EXPECT_TRUE(p.showed("Map an input to Up (Esc cancels, Backspace unbinds)"));
    // The capture has to end and a frame has to pass before Save Profile is clicked, so the click
    // meets the normal page.
    model_cancel_capture(p.s.get());
    p.binds();
    g_now = 200.0;
    ASSERT_TRUE(p.press("Save Profile"));
    EXPECT_TRUE(p.showed("Input Profile Saved!"));
    EXPECT_EQ(bind_pad_store_count_psx(), 1);
}

TEST(ControllerOthers, LightGunTexts) {
    SiblingPage p("NINTENDO ENTERTAINMENT SYSTEM");
    p.host.zapper_offered = 1;
    p.host.host_keybinds = 1;
    p.init();
    p.draw2([&] { page_draw_zapper_section(p.s.get(), &p.theme()); });
    // Compares the whole list, so an extra, missing or reordered text fails as well.
    EXPECT_EQ(p.texts(), (std::vector<std::string>{"LIGHT GUN", "The mouse is the light gun: move to aim, left-click to fire.",
                                                   "Mouse acts as the light gun", "Show crosshair (hides the OS cursor)"}));
    bool before = p.s->zapper_crosshair;
    p.click("Show crosshair (hides the OS cursor)", [&] { page_draw_zapper_section(p.s.get(), &p.theme()); });
    EXPECT_NE(p.s->zapper_crosshair, before);
}

TEST(ControllerOthers, N64RowIsDisabledOnTheKeyboard) {
    SiblingPage p("NINTENDO 64");
    p.init();
    // Source 1 is the keyboard, which has no pad profile to save. The click below must therefore
    // leave no confirmation.
    p.s->settings.input_source[0] = 1;
    g_now = 10.0;
    page_set_clock(fake_now);
    p.draw2([&] { page_draw_n64_pad_row(p.s.get(), &p.theme(), 1); });
    p.click("Save Profile", [&] { page_draw_n64_pad_row(p.s.get(), &p.theme(), 1); });
    EXPECT_FALSE(p.showed("Input Profile Saved!"));
    // Needed by hand here, since only PsxPage restores the clock in its destructor.
    page_set_clock(nullptr);
}

// The PlayStation source list starts with the pads the store remembers:
// a connected one under the store's name when it calls itself "Gamepad",
// an absent one marked disconnected, then the connected pads the store does
// not know. Choosing an absent one gives the player its GUID and stored
// name, without an instance until it is plugged in.
TEST(ControllerOthers, PsxSourceListStartsWithTheRememberedPads) {
    PsxPage p;
    const struct {
        const char* guid;
        const char* name;
    } remembered[] = {{"guidA", "Left Pad"}, {"guidB", "Desk Pad"}};
    for (const auto& r : remembered) {
        // Selecting a pad and saving its profile is what makes the store remember its GUID and
        // name.
        model_set_input_source(p.s.get(), 0, 2, 3, r.name, r.guid);
        bind_save_pad_profile_psx(p.s.get(), 1);
    }
    // Back to the keyboard, so that player 1 holds neither remembered pad when the list is built.
    model_set_input_source(p.s.get(), 0, 1, 0, nullptr, nullptr);
    ASSERT_EQ(bind_pad_store_count_psx(), 2);

    PadInfo pads[2] = {};
    pads[0].instance_id = 5;
    std::snprintf(pads[0].name, sizeof pads[0].name, "Gamepad");
    std::snprintf(pads[0].guid, sizeof pads[0].guid, "guidA");
    pads[1].instance_id = 7;
    std::snprintf(pads[1].name, sizeof pads[1].name, "Arcade Stick");
    std::snprintf(pads[1].guid, sizeof pads[1].guid, "guidC");
    PadEntry e[kPadEntryMax];
    const int n = page_gamepad_entries(p.s.get(), 0, pads, 2, e, kPadEntryMax);
    // Two remembered pads plus the unknown guidC. The connected guidA matches a stored entry and
    // must not be listed a second time.
    ASSERT_EQ(n, 3);
    // A connected entry carries the GUID as the pad spells it, "guidA", while an absent one has
    // only the stored lower-case form, "guidb". Matching the two must therefore ignore case.
    const struct {
        const char* guid;
        const char* name;
        bool connected;
        uint32_t instance;
    } want[] = {{"guidA", "Left Pad", true, 5}, {"guidb", "Desk Pad", false, 0}, {"guidC", "Arcade Stick", true, 7}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(e[i].guid, want[i].guid);
        EXPECT_STREQ(e[i].name, want[i].name);
        EXPECT_EQ(e[i].connected, want[i].connected);
        EXPECT_EQ(e[i].has_instance, want[i].connected);
        if (want[i].connected) {
            EXPECT_EQ(e[i].instance_id, want[i].instance);
        }
    }

    // Through the page, with no pad connected: both remembered pads listed.
    auto items = [&] { page_draw_input_source_items(p.s.get(), 0); };
    p.draw2(items);
    EXPECT_TRUE(p.showed("Left Pad (disconnected)"));
    ASSERT_TRUE(p.showed("Desk Pad (disconnected)"));
    ASSERT_TRUE(p.click("Desk Pad (disconnected)", items));
    EXPECT_EQ(p.s->settings.input_source[0], 2);
    EXPECT_STREQ(p.s->settings.pad_guid[0], "guidb") << "the store keeps GUIDs in lower case";
    // The setting holds the instance id plus one, which leaves 0 free to mean none.
    EXPECT_EQ(p.s->settings.pad_instance[0], 0) << "no instance until it is connected";
    EXPECT_STREQ(p.s->player_pad_name[0], "Desk Pad");
}
