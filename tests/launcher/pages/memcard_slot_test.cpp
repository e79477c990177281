/*
 * Checks the memory card slot: the block count, the name and picture height helpers, and then the
 * drawn slot, where one click must reach the settings.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/core/accessories.h"
#include "launcher/pages/memcard_slot.h"
#include "tests/support/sibling_page.h"

TEST(MemcardSlot, BlocksNamesAndPictureHeight) {
    // Only bits 0 to 14 count as blocks: 0x8001 sets bits 0 and 15 and gives 1.
    EXPECT_EQ(page_memcard_used_blocks(0xFFFF), 15);
    EXPECT_EQ(page_memcard_used_blocks(0x8001), 1);
    EXPECT_EQ(page_memcard_used_blocks(0), 0);
    struct Case {
        const char* path;
        int index;
        const char* name;
    };
    // Both slash kinds separate. A path that is empty or ends in a separator has no file name, so
    // the name falls back to index + 1.
    const Case cases[] = {{"C:\\cards\\", 0, "Memory Card 1"}, {"", 1, "Memory Card 2"}, {"/c/slot.mcd", 0, "slot.mcd"},
                          {"a\\b/c.mcr", 1, "c.mcr"}};
    for (const Case& c : cases) {
        char out[64];
        page_memcard_name(c.path, c.index, out, sizeof out);
        EXPECT_STREQ(out, c.name) << c.path;
    }
    EXPECT_FLOAT_EQ(page_memcard_picture_height(false, 500, 500), 108);
    EXPECT_FLOAT_EQ(page_memcard_picture_height(true, 300, 500), 166.21622f);
    EXPECT_FLOAT_EQ(page_memcard_picture_height(true, 100, 500), 92);
    EXPECT_FLOAT_EQ(page_memcard_picture_height(true, 1000, 290), 180);
    EXPECT_FLOAT_EQ(page_memcard_picture_height(true, 1000, 900), 200);
}

TEST(MemcardSlot, DrawsTheSlot) {
    SiblingPage p("PLAYSTATION", ImVec2(400, 400));
    p.init();
    p.s->settings.memcard_enabled[1] = 1;
    std::snprintf(p.s->settings.memcard_path[1], 512, "/cards/main.mcd");
    p.s->memcard_probed[1] = true;
    // 0xC003 sets bits 0, 1, 14 and 15; dropping the last leaves the 3 of "3 / 15".
    p.s->memcard_mask[1] = 0xC003;  // bit 15 does not count
    p.draw2([&] { page_draw_memcard_slot(p.s.get(), &p.theme(), 1); });
    EXPECT_EQ(p.texts(), (std::vector<std::string>{"Enabled", "main.mcd", "3 / 15", "Browse", "New"}));
    EXPECT_TRUE(p.drawn_in("main.mcd", p.theme().accent));
    // The click flips the stored 1 to 0 for slot index 1.
    p.click("Enabled", [&] { page_draw_memcard_slot(p.s.get(), &p.theme(), 1); });
    EXPECT_EQ(p.s->settings.memcard_enabled[1], 0);
    EXPECT_TRUE(p.drawn_in("main.mcd", p.theme().text_dim) || !p.drawn_in("main.mcd", p.theme().accent));
}
