// The save-state browser: cursor and window, pad repeat, the buttons kept
// from the game after it closes, loads and saves with their messages, and
// the thumbnail files.
#include "host/slot_menu.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../runtime/state_fixture.h"
#include "host/osd.h"
#include "runtime/state.h"

namespace {

constexpr uint32_t kB = 0x001, kSelect = 0x004, kUp = 0x010, kDown = 0x020, kA = 0x100, kX = 0x200, kR = 0x800;

void open_menu() {
    slot_menu_try_open(0);
    ASSERT_TRUE(slot_menu_try_open(kSelect | kR));
    slot_menu_pad_input(kSelect | kR, 0);
    slot_menu_pad_input(0, 0);
}

// The canvas rows 40-51 hold only the range line on the background.
std::vector<uint32_t> range_line_of(const uint32_t* canvas) {
    return std::vector<uint32_t>(canvas + 40 * 512, canvas + 52 * 512);
}
std::vector<uint32_t> range_line_expected(const char* text) {
    std::vector<uint32_t> rows(12 * 512, 0xFF0F1118);
    osd_draw_text(rows.data(), 512, 12, 20, 2, text, 0xFF7F8796, 1);
    return rows;
}

uint32_t g_shot_colour = 0x00123456;
int screenshot(uint32_t* pixels, int capacity, int* width, int* height) {
    if (capacity < 256 * 224) return 0;
    for (int k = 0; k < 256 * 224; ++k) pixels[k] = g_shot_colour;
    *width = 256;
    *height = 224;
    return 1;
}

class SlotMenu : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(svtest::boot(), nullptr);
        ASSERT_TRUE(getcwd(old_cwd_, sizeof old_cwd_) != nullptr);
        ASSERT_NE(mkdtemp(dir_), nullptr);
        ASSERT_EQ(chdir(dir_), 0);
        if (slot_menu_is_open()) slot_menu_close();
        slot_menu_filter_buttons(0);
        slot_menu_set_screenshot_provider(nullptr);
    }
    void TearDown() override {
        if (slot_menu_is_open()) slot_menu_close();
        for (int s = 0; s <= 12; ++s) {
            char path[256];
            state_build_slot_path(s, path, sizeof path);
            std::remove(path);
            std::remove((std::string(path) + ".thumb").c_str());
        }
        rmdir("saves");
        EXPECT_EQ(chdir(old_cwd_), 0);
        rmdir(dir_);
    }
    char old_cwd_[1024] = {};
    char dir_[32] = "/tmp/sv_menu_XXXXXX";
};

TEST_F(SlotMenu, CursorWrapsAndTheWindowFollowsIt) {
    open_menu();
    slot_menu_key('1', 0);
    EXPECT_EQ(slot_menu_cursor(), 0);
    EXPECT_EQ(slot_menu_move(-1), 12) << "up from the first slot is the quick slot";
    EXPECT_EQ(slot_menu_move(1), 0);
    struct Case {
        int cursor;
        const char* line;
    };
    for (const Case& c : {Case{12, "11-13 / 13"}, Case{0, "01-03 / 13"}, Case{5, "05-07 / 13"}, Case{11, "11-13 / 13"}}) {
        while (slot_menu_cursor() != c.cursor) slot_menu_move(1);
        const uint32_t* canvas = nullptr;
        int w = 0, h = 0;
        ASSERT_EQ(slot_menu_get_canvas(&canvas, &w, &h), 1);
        ASSERT_EQ(w, 512);
        ASSERT_EQ(h, 448);
        EXPECT_EQ(range_line_of(canvas), range_line_expected(c.line)) << c.line;
    }
}

TEST_F(SlotMenu, KeysChooseSlotsAndCloseIt) {
    open_menu();
    struct Case {
        int key;
        int slot;
    };
    const Case cases[] = {{'1', 0}, {'9', 8}, {'0', 9}, {'-', 10}, {'=', 11}, {'q', 12}, {'5', 4}};
    for (const Case& c : cases) {
        slot_menu_key(c.key, 0);
        EXPECT_EQ(slot_menu_cursor(), c.slot) << char(c.key);
    }
    slot_menu_key('2', 1);
    EXPECT_EQ(slot_menu_cursor(), 4) << "repeats are ignored";
    slot_menu_key('z', 0);
    EXPECT_EQ(slot_menu_cursor(), 4);
    for (int key : {27, 8}) {
        slot_menu_key(key, 0);
        EXPECT_FALSE(slot_menu_is_open());
        open_menu();
    }
}

TEST_F(SlotMenu, HoldingDownRepeatsAfter350ThenEvery90Ms) {
    open_menu();
    slot_menu_key('1', 0);
    struct Step {
        uint32_t buttons, now;
        int cursor;
    };
    const Step steps[] = {{kDown, 1000, 1}, {kDown, 1349, 1}, {kDown, 1350, 2}, {kDown, 1439, 2},
                          {kDown, 1440, 3}, {kDown, 1530, 4}, {0, 1540, 4},     {kUp, 1550, 3},
                          {kUp | kDown, 1560, 4}};
    for (const Step& s : steps) {
        slot_menu_pad_input(s.buttons, s.now);
        EXPECT_EQ(slot_menu_cursor(), s.cursor) << "at " << s.now;
    }
}

TEST_F(SlotMenu, ButtonsHeldAtCloseStayFromTheGameUntilReleased) {
    open_menu();
    slot_menu_pad_input(kB, 10);
    EXPECT_FALSE(slot_menu_is_open());
    EXPECT_EQ(slot_menu_filter_buttons(kB | kA), kA) << "B is still the menu's";
    EXPECT_EQ(slot_menu_filter_buttons(0), 0u);
    EXPECT_EQ(slot_menu_filter_buttons(kB), kB) << "pressed again, the game sees it";

    // Closed with Select+R: it opens again only after both were released.
    open_menu();
    slot_menu_pad_input(kSelect | kR, 20);
    EXPECT_FALSE(slot_menu_is_open());
    EXPECT_FALSE(slot_menu_try_open(kSelect | kR));
    EXPECT_FALSE(slot_menu_try_open(kSelect));
    EXPECT_TRUE(slot_menu_try_open(kSelect | kR));
}

TEST_F(SlotMenu, LoadingAnEmptySlotSaysSo) {
    open_menu();
    slot_menu_key('3', 0);
    slot_menu_pad_input(kA, 30);
    EXPECT_TRUE(slot_menu_is_open());
    EXPECT_STREQ(slot_menu_message(), "SLOT 03 IS EMPTY");
    slot_menu_pad_input(0, 31);
    slot_menu_key('q', 0);
    slot_menu_pad_input(kA, 32);
    EXPECT_STREQ(slot_menu_message(), "QUICK SLOT IS EMPTY");
}

TEST_F(SlotMenu, SaveWritesTheStateAndItsThumbnailAndLoadCloses) {
    slot_menu_set_screenshot_provider(screenshot);
    open_menu();
    slot_menu_key('2', 0);
    slot_menu_pad_input(kX, 40);
    EXPECT_STREQ(slot_menu_message(), "SAVED SLOT 02");
    EXPECT_TRUE(slot_file_exists(1));
    ASSERT_TRUE(slot_thumb_valid(1));
    EXPECT_EQ(slot_thumb_pixels(1)[0], 0xFF123456u) << "the screenshot, alpha forced";
    EXPECT_FALSE(slot_thumb_valid(0));
    slot_menu_pad_input(0, 41);

    recomp_run_frame(0);
    slot_menu_pad_input(kA, 42);
    EXPECT_FALSE(slot_menu_is_open()) << "a successful load closes the menu";

    // A thumbnail file with another header counts as missing.
    char path[256];
    state_build_slot_path(1, path, sizeof path);
    std::string thumb = std::string(path) + ".thumb";
    FILE* f = std::fopen(thumb.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    const uint32_t height = 111;
    std::fseek(f, 8, SEEK_SET);
    std::fwrite(&height, 4, 1, f);
    std::fclose(f);
    slot_thumbs_load();
    EXPECT_FALSE(slot_thumb_valid(1));
    // And so does a short one.
    ASSERT_EQ(truncate(thumb.c_str(), 100), 0);
    slot_thumbs_load();
    EXPECT_FALSE(slot_thumb_valid(1));
}

TEST_F(SlotMenu, AFailedSaveKeepsThePreviousSlotAndSaysSo) {
    open_menu();
    slot_menu_key('q', 0);
    slot_menu_pad_input(kX, 50);
    EXPECT_STREQ(slot_menu_message(), "QUICK STATE SAVED");
    slot_menu_pad_input(0, 51);
    char path[256];
    state_build_slot_path(12, path, sizeof path);
    std::string tmp = std::string(path) + ".tmp";
    ASSERT_EQ(mkdir(tmp.c_str(), 0777), 0);
    slot_menu_pad_input(kX, 52);
    EXPECT_STREQ(slot_menu_message(), "QUICK SAVE FAILED");
    rmdir(tmp.c_str());
    EXPECT_TRUE(state_load_file(path));
}

TEST_F(SlotMenu, ThumbnailScalerPicksNearestPixels) {
    std::vector<uint32_t> picture(512 * 448);
    for (int y = 0; y < 448; ++y)
        for (int x = 0; x < 512; ++x) picture[y * 512 + x] = static_cast<uint32_t>(y << 12 | x);
    slot_thumb_capture_frame(picture.data(), 512, 448);
    // The capture feeds the next save's thumbnail.
    ASSERT_TRUE(slot_save_with_thumbnail(4));
    ASSERT_TRUE(slot_thumb_valid(4));
    const uint32_t* t = slot_thumb_pixels(4);
    EXPECT_EQ(t[0], 0xFF000000u);
    EXPECT_EQ(t[5 * 128 + 7], 0xFF000000u | (5 * 4) << 12 | (7 * 4));
    EXPECT_EQ(t[111 * 128 + 127], 0xFF000000u | (111 * 4) << 12 | (127 * 4));
    slot_thumb_capture_frame(nullptr, 512, 448);
    slot_thumb_capture_frame(picture.data(), 0, 448);
}

// The capture is scaled late, but a save shows the picture of the moment
// the browser opened, and a later capture or scale replaces an earlier one.
TEST_F(SlotMenu, ThumbnailIsThePictureBehindTheBrowser) {
    std::vector<uint32_t> picture(256 * 224, 0x00112233), other(256 * 224, 0x00445566);
    slot_thumb_capture_frame(other.data(), 256, 224);
    slot_thumb_capture_frame(picture.data(), 256, 224);
    open_menu();
    // The frame buffer moves on while the browser is open; captures are
    // ignored until it closes.
    std::fill(picture.begin(), picture.end(), 0x00778899);
    slot_thumb_capture_frame(other.data(), 256, 224);
    slot_menu_key('2', 0);
    slot_menu_pad_input(kX, 10);
    slot_menu_pad_input(0, 11);
    ASSERT_TRUE(slot_thumb_valid(1));
    EXPECT_EQ(slot_thumb_pixels(1)[0], 0xFF112233u);
    slot_menu_close();

    slot_thumb_capture_frame(picture.data(), 256, 224);
    slot_thumb_scale(other.data(), 256, 224);
    ASSERT_TRUE(slot_save_with_thumbnail(2));
    EXPECT_EQ(slot_thumb_pixels(2)[0], 0xFF445566u);
}

}  // namespace
