#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "launcher/core/discs.h"
#include "launcher/pages/bios_discs.h"
#include "launcher/pages/sibling_ui.h"
#include "tests/support/sibling_page.h"
#include "tests/support/temp_dir.h"

namespace {

bool has(const std::vector<std::string>& v, const std::string& t) { return std::find(v.begin(), v.end(), t) != v.end(); }

// Neither the third-party BIOS project nor a disc-dumping tool or dump
// database is named anywhere.
void expect_neutral(const std::vector<std::string>& texts) {
    for (const std::string& t : texts) {
        EXPECT_EQ(t.find("OpenBIOS"), std::string::npos) << t;
        EXPECT_EQ(t.find("edump"), std::string::npos) << t;
    }
}

}  // namespace

TEST(SetupBios, PlayStationStepWithoutABios) {
    SiblingPage p("PLAYSTATION");
    p.host.bios_supported = 1;
    p.init();
    p.draw2([&] { page_draw_setup_bios_step(p.s.get(), &p.theme()); });
    auto t = p.texts();
    EXPECT_EQ(t[0], "1. PlayStation BIOS (optional)");
    EXPECT_EQ(t[1], "Optional \xE2\x80\x94 the included free BIOS is used unless you browse for a retail dump (exactly 512 KB).");
    EXPECT_TRUE(has(t, "OK"));  // the included BIOS is usable
    EXPECT_TRUE(has(t, "The included free BIOS"));
    EXPECT_TRUE(has(t, "Browse BIOS##setup"));
    ASSERT_TRUE(p.hover("Use the included BIOS##setup"));
    p.draw2([&] { page_draw_setup_bios_step(p.s.get(), &p.theme()); });
    EXPECT_TRUE(p.showed("The included free BIOS is already selected."));
    // Disabled: a click does not select anything.
    p.click("Use the included BIOS##setup", [&] { page_draw_setup_bios_step(p.s.get(), &p.theme()); });
    expect_neutral(p.texts());
}

TEST(SetupBios, GameNoteAndTrackImageWarning) {
    SiblingPage p("PLAYSTATION");
    p.init();
    p.s->has_game_file = true;
    std::snprintf(p.s->game_path, sizeof p.s->game_path, "/discs/Game (Track 1).BIN");
    p.draw2([&] { page_draw_setup_disc_note(p.s.get(), &p.theme()); });
    auto t = p.texts();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_NE(t[0].find("multitrack dumps made with a disc-dumping tool"), std::string::npos);
    EXPECT_EQ(t[1], "You picked a track image (.BIN). Prefer the matching .cue in the same folder so multitrack discs "
                    "are handled correctly.");
    EXPECT_TRUE(p.drawn_in(t[1], p.theme().warn));
    expect_neutral(t);
}

TEST(SetupDiscs, TwoOfThreeLocated) {
    TempDir dir;
    write_text_file(dir.file("game1.cue"), "x");
    write_text_file(dir.file("game2.cue"), "x");
    static const DiscRow rows[3] = {{1, "Disc 1", "game1.cue"}, {2, "Disc 2", "game2.cue"}, {3, "Disc 3", "game3.cue"}};
    SiblingPage p("PLAYSTATION");
    p.host.disc_table = rows;
    p.host.disc_count = 3;
    p.init();
    model_set_disc_path(p.s.get(), 0, dir.file("game1.cue").c_str());
    model_set_disc_path(p.s.get(), 1, dir.file("game2.cue").c_str());
    ASSERT_EQ(model_found_disc_count(p.s.get()), 2);
    const char* patterns[2] = {"*.cue", "*.chd"};
    p.draw2([&] { page_draw_setup_discs(p.s.get(), &p.theme(), patterns, 2, "Disc image", nullptr); });
    auto t = p.texts();
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0], "2 of 3 located");
    EXPECT_TRUE(p.drawn_in("2 of 3 located", p.theme().warn));
    EXPECT_TRUE(has(t, "game3.cue"));
    EXPECT_TRUE(has(t, "Find other discs"));
    ASSERT_TRUE(p.hover("Find other discs"));
    p.draw2([&] { page_draw_setup_discs(p.s.get(), &p.theme(), patterns, 2, "Disc image", nullptr); });
    EXPECT_FALSE(p.showed("Pick one disc first, then this looks for the rest."));
    p.click("Find other discs", [&] { page_draw_setup_discs(p.s.get(), &p.theme(), patterns, 2, "Disc image", nullptr); });
    const std::string job = p.s->job_text;
    EXPECT_TRUE(job == "No sibling disc images found next to the one you picked -- browse for them." ||
                (job.rfind("Located ", 0) == 0 && job.find(" more disc image(s).") != std::string::npos))
        << job;
    expect_neutral(p.texts());
}

TEST(BiosModals, SwitchAndNotReadyWithoutTheGenerateWorkflow) {
    SiblingPage p("PLAYSTATION");
    p.host.bios_supported = 1;
    p.init();
    p.s->bios_switch_open = true;
    p.draw2([&] { page_draw_switch_bios_dialog(p.s.get(), &p.theme()); });
    auto t = p.texts();
    EXPECT_TRUE(has(t, "Selected: the included free BIOS"));
    EXPECT_TRUE(has(t, "Generate & rebuild\xE2\x80\xA6"));
    EXPECT_TRUE(has(t, "Use the included BIOS"));
    EXPECT_TRUE(has(t, "Cancel"));
    ASSERT_TRUE(p.hover("Generate & rebuild\xE2\x80\xA6"));
    p.draw2([&] { page_draw_switch_bios_dialog(p.s.get(), &p.theme()); });
    EXPECT_TRUE(p.showed("Generate is unavailable (project/SDK not found).\nLaunch from Halvetor, or run the game from "
                         "its source tree."));
    expect_neutral(p.texts());
    p.click("Cancel", [&] { page_draw_switch_bios_dialog(p.s.get(), &p.theme()); });
    EXPECT_FALSE(p.s->bios_switch_open);
    EXPECT_FALSE(p.showed("Use the included BIOS"));

    std::snprintf(p.s->settings.bios_path, sizeof p.s->settings.bios_path, "/bios/retail.bin");
    p.s->bios_not_ready_open = true;
    p.draw2([&] { page_draw_bios_not_ready_dialog(p.s.get(), &p.theme()); });
    t = p.texts();
    EXPECT_TRUE(has(t, "Current selection: /bios/retail.bin"));
    EXPECT_TRUE(has(t, "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc "
                       "and toolchain), switch to the included free BIOS to Play without rebuilding, or cancel and keep "
                       "the current selection."));
    expect_neutral(t);
    p.click("Use the included BIOS", [&] { page_draw_bios_not_ready_dialog(p.s.get(), &p.theme()); });
    EXPECT_FALSE(p.s->bios_not_ready_open);
}

TEST(DiscVerdict, StatusTextsAndChecklist) {
    struct Case {
        bool file;
        int status;
        const char* text;
    };
    const Case cases[] = {{false, 1, "No disc selected"},
                          {true, 1, "Disc verified"},
                          {true, 2, "Disc verified (warnings)"},
                          {true, 3, "Disc verification failed"},
                          {true, 7, "Disc not recognized"}};
    for (const Case& c : cases) {
        SiblingPage p("PLAYSTATION");
        p.init();
        p.s->has_game_file = c.file;
        p.s->disc_layout_status = c.status;
        std::snprintf(p.s->disc_serial, sizeof p.s->disc_serial, "SLUS-00001");
        p.draw2([&] { page_draw_disc_verdict(p.s.get(), &p.theme(), 400); });
        auto t = p.texts();
        ASSERT_FALSE(t.empty());
        EXPECT_EQ(t[0], c.text);
        EXPECT_TRUE(has(t, "SLUS-00001"));
        EXPECT_EQ(has(t, "Mismatch"), c.file);
    }
}

// The neutral wording is longer than the old one: the BIOS buttons grow to
// their label instead of cutting it, and keep their width when it fits.
TEST(SetupBios, BiosButtonsAreNeverNarrowerThanTheirLabel) {
    SiblingPage p("PLAYSTATION");
    p.init();
    struct Case {
        const char* label;
        float min_width;
        const char* measured;
    };
    const Case cases[] = {{"Use the included BIOS##setup", 128, "Use the included BIOS"}, {"OK", 128, nullptr}};
    for (const Case& c : cases) {
        float width = 0, need = 0;
        p.draw([&] {
            sibling_ui::button_fit_if(true, c.label, ImVec2(c.min_width, 32));
            width = ImGui::GetItemRectSize().x;
            if (c.measured) need = ImGui::CalcTextSize(c.measured).x + 2 * ImGui::GetStyle().FramePadding.x;
        });
        if (c.measured) {
            EXPECT_GT(need, c.min_width) << c.label;
            EXPECT_FLOAT_EQ(width, need) << c.label;
        } else {
            EXPECT_FLOAT_EQ(width, c.min_width) << c.label;
        }
    }
}
