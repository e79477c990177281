/*
 * Draws the System, Solar and Input sections and the cartridge adapter card one at a time and
 * mostly compares the complete list of texts in drawing order, so a missing, extra or moved row
 * fails. Each case picks a console, sets host fields, calls init(), then changes page state and
 * draws. Clicks and hovers go through the same draw call, because ImGui reacts to input only while
 * the widget is being drawn. The checks then read the texts, the settings or the picker's state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/core/accessories.h"
#include "launcher/core/picker.h"
#include "launcher/core/profile.h"
#include "launcher/pages/sibling_sections.h"
#include "tests/support/sibling_page.h"

namespace {

using Texts = std::vector<std::string>;

}  // namespace

TEST(SiblingSections, SystemWithoutABios) {
    {
        SiblingPage p("PLAYSTATION");
        p.host.bios_supported = 1;
        p.init();
        p.draw2([&] { page_draw_system(p.s.get(), &p.theme()); });
        // No path is set, so there is no "Clear"; the GBA page further down gets that button once
        // it has a path.
        EXPECT_EQ(p.texts(), (Texts{"SYSTEM", "BIOS", "The included free BIOS", "Browse", "Use the included BIOS"}));
        p.hover("Use the included BIOS");
        p.draw2([&] { page_draw_system(p.s.get(), &p.theme()); });
        EXPECT_TRUE(p.showed("The included free BIOS is already selected."));
    }
    {
        SiblingPage p("GAME BOY ADVANCE");
        p.init();
        // The texts expected below belong to this profile, so a different one stops the test here.
        ASSERT_STREQ(p.s->profile->id, "gba");
        p.draw2([&] { page_draw_system(p.s.get(), &p.theme()); });
        EXPECT_EQ(p.texts(), (Texts{"SYSTEM", "BIOS", "Retail GBA BIOS required", "Browse"}));
    }
    {
        SiblingPage p("GAME BOY ADVANCE");
        p.init();
        std::snprintf(p.s->settings.bios_path, sizeof p.s->settings.bios_path, "/bios/gba_bios.bin");
        p.draw2([&] { page_draw_system(p.s.get(), &p.theme()); });
        EXPECT_EQ(p.texts(), (Texts{"SYSTEM", "BIOS", "/bios/gba_bios.bin", "Browse", "Clear"}));
        p.click("Clear", [&] { page_draw_system(p.s.get(), &p.theme()); });
        EXPECT_EQ(p.s->settings.bios_path[0], '\0');
    }
}

TEST(SiblingSections, SystemWithABuiltInBiosShowsTheBiosRow) {
    SiblingPage p("PLAYSTATION");
    p.init();
    // A named built-in BIOS switches the section to another row, with "Select BIOS..." in place of
    // "Browse". bios_usable then decides between "required" and "OK".
    p.s->builtin_bios_name = "SCPH1001.BIN";
    p.s->bios_usable = false;
    p.draw2([&] { page_draw_system(p.s.get(), &p.theme()); });
    EXPECT_EQ(p.texts(), (Texts{"SYSTEM", "BIOS", "Not selected", "Select BIOS...", "SCPH1001.BIN required"}));
    // The text list carries no colours, so the warning colour needs its own check.
    EXPECT_TRUE(p.drawn_in("SCPH1001.BIN required", p.theme().warn));
    p.s->bios_usable = true;
    p.draw2([&] { page_draw_system(p.s.get(), &p.theme()); });
    EXPECT_EQ(p.texts(), (Texts{"SYSTEM", "BIOS", "Found automatically", "Select BIOS...", "SCPH1001.BIN OK"}));
    EXPECT_TRUE(p.drawn_in("SCPH1001.BIN OK", p.theme().ok));
}

TEST(SiblingSections, SolarFixedModeShowsOnlyTheLevel) {
    SiblingPage p("GAME BOY ADVANCE");
    p.init();
    p.s->settings.solar_fixed = 1;
    p.draw2([&] { page_draw_solar(p.s.get(), &p.theme()); });
    // The bytes after "Fixed" are a UTF-8 check mark. It belongs to the chosen option and moves to
    // "Live" after the click below.
    EXPECT_EQ(p.texts(), (Texts{"SOLAR SENSOR", "Light source", "Live", "Fixed \xE2\x9C\x93", "Level"}));
    p.click("Live", [&] { page_draw_solar(p.s.get(), &p.theme()); });
    EXPECT_EQ(p.s->settings.solar_fixed, 0);
    // ImGui displays only what stands before "##"; the rest keeps the country's button apart from
    // the postal code's "Edit", which would otherwise have the same id. The recorded text holds
    // the full label.
    EXPECT_EQ(p.texts(), (Texts{"SOLAR SENSOR", "Light source", "Live \xE2\x9C\x93", "Fixed", "Postal code",
                                "(not set \xE2\x80\x94 sensor stays dark)", "Edit", "Country", "us", "Edit##cc", "Full sun"}));
}

TEST(SiblingSections, SolarPostalCodeEdit) {
    SiblingPage p("GAME BOY ADVANCE");
    p.init();
    p.draw2([&] { page_draw_solar(p.s.get(), &p.theme()); });
    p.click("Edit", [&] { page_draw_solar(p.s.get(), &p.theme()); });
    ASSERT_TRUE(p.showed("Save"));
    p.click("Cancel", [&] { page_draw_solar(p.s.get(), &p.theme()); });
    EXPECT_FALSE(p.showed("Save"));
    EXPECT_TRUE(p.showed("Edit"));
}

TEST(SiblingSections, InputWithOnlyTheStylusHasOneCheckboxAndNoSpacer) {
    SiblingPage p("NINTENDO DS");
    p.host.virtual_stylus_offered = 1;
    p.init();
    ASSERT_TRUE(model_has_virtual_stylus(p.s.get()));
    p.draw2([&] { page_draw_input(p.s.get(), &p.theme()); });
    EXPECT_EQ(p.texts(), (Texts{"INPUT", "Virtual Stylus"}));
    // Compared with its own earlier value, so the test does not depend on whether the stylus
    // starts on or off.
    bool before = model_virtual_stylus_on(p.s.get());
    p.click("Virtual Stylus", [&] { page_draw_input(p.s.get(), &p.theme()); });
    EXPECT_NE(model_virtual_stylus_on(p.s.get()), before);
}

TEST(SiblingSections, InputMultitapTexts) {
    SiblingPage p("PLAYSTATION");
    p.host.player_count = 4;
    p.init();
    if (!model_psx_multiplayer(p.s.get())) GTEST_SKIP() << "this profile offers no multitap";
    p.draw2([&] { page_draw_input(p.s.get(), &p.theme()); });
    // Entry 0 is the section heading, so the checkbox is entry 1.
    EXPECT_EQ(p.texts()[1], "Multitap");
    p.hover("Multitap");
    p.draw2([&] { page_draw_input(p.s.get(), &p.theme()); });
    // A slow tooltip: not at once, after ImGui's delay.
    EXPECT_FALSE(p.showed("Enable the multitap for 3+ player seats. Off limits Play Local to two native controller "
                          "ports. Netplay lobbies with 3 or more players always use multitap."));
    // Draws frames instead of sleeping, since ImGui adds up the hover delay from the time of each
    // frame.
    for (int i = 0; i < 40; ++i) p.draw([&] { page_draw_input(p.s.get(), &p.theme()); });
    EXPECT_TRUE(p.showed("Enable the multitap for 3+ player seats. Off limits Play Local to two native controller ports. "
                         "Netplay lobbies with 3 or more players always use multitap."));
}

TEST(SiblingSections, CartridgeAdapterCard) {
    const TpakCardLayout l = section_tpak_layout(1000);
    EXPECT_EQ(l.width, 420);
    EXPECT_EQ(l.button_width, 320);
    EXPECT_EQ(l.text_width, 288);
    // At 1000 the button is 100 narrower than the card. The same gap would leave 50 of 150, but 80
    // is expected, so the button has a smallest width.
    EXPECT_EQ(section_tpak_layout(150).button_width, 80);

    SiblingPage p("NINTENDO 64", ImVec2(1030, 700));
    p.init();
    p.draw2([&] { section_draw_tpak_slot(p.s.get(), &p.theme(), 0); });
    EXPECT_EQ(p.texts(), (Texts{"Empty", "No cartridge", "Insert cartridge..."}));
    // The button is 320 wide at 1000 px: a press 316 px in opens the
    // cartridge request (the built-in browser, headless), 324 px in nothing.
    const auto* insert = p.h.find("Insert cartridge...");
    ASSERT_NE(insert, nullptr);
    // Clicks dx pixels right of the button's left edge, draws three frames so the press and
    // release are handled, and tells whether the picker opened. An open picker is finished with no
    // path, so the next press starts from a closed one. The lambda holds insert by reference and
    // so uses the pointer found again below.
    auto press_at = [&](float dx) {
        p.h.click_at(ImVec2(insert->cursor.x + dx, insert->cursor.y + 14));
        for (int i = 0; i < 3; ++i) p.draw([&] { section_draw_tpak_slot(p.s.get(), &p.theme(), 0); });
        bool opened = picker_builtin_is_open();
        if (opened) picker_builtin_finish(nullptr);
        return opened;
    };
    // Copied because more frames are drawn before the comparison. The button must not have moved
    // sideways, or 324 and 316 would not lie 4 px either side of the same edge at 320.
    const ImVec2 at = insert->cursor;
    EXPECT_FALSE(press_at(324));
    insert = p.h.find("Insert cartridge...");
    ASSERT_TRUE(insert && insert->cursor.x == at.x);
    EXPECT_TRUE(press_at(316));

    std::snprintf(p.s->settings.tpak_rom_path[0], 512, "/roms/pocket.gb");
    TpakCartInfo info = {};
    info.valid = 1;
    info.colour = 2;
    std::snprintf(info.title, sizeof info.title, "POCKET");
    std::snprintf(info.save_text, sizeof info.save_text, "Save 32 KiB");
    std::snprintf(info.id, sizeof info.id, "AB12");
    // Puts the record in place directly, and the flag below marks it as read, so the card can show
    // a title and save size for a path that need not exist.
    std::memcpy(p.s->tpak_info[0], &info, sizeof info);
    p.s->tpak_probed[0] = true;
    p.draw2([&] { section_draw_tpak_slot(p.s.get(), &p.theme(), 0); });
    EXPECT_EQ(p.texts(), (Texts{"POCKET", "Save 32 KiB  \xC2\xB7  ID AB12", "Change cartridge...", "Remove", "Battery save",
                                "Default (runtime chooses)", "Browse save...", "Use default"}));
    // The record is still in memory, but the card must no longer use it: the title falls back to
    // the last part of the path, "pocket.gb" instead of "POCKET".
    p.s->tpak_probed[0] = false;
    p.draw2([&] { section_draw_tpak_slot(p.s.get(), &p.theme(), 0); });
    EXPECT_EQ(p.texts()[0], "pocket.gb");
    EXPECT_EQ(p.texts()[1], "No save data");
}
