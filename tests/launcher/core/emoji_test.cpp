#include "launcher/core/emoji.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

TEST(Emoji, Utf8Decode) {
    struct Case {
        std::string bytes;
        int used;
        uint32_t cp;
    } cases[] = {
        {"A", 1, 'A'},
        {"\xC3\xA9", 2, 0xE9},
        {"\xE3\x81\x82", 3, 0x3042},
        {"\xF0\x9F\x98\x80", 4, 0x1F600},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        {"\x80", 1, 0xFFFD},              // stray continuation
        {"\xC3", 1, 0xFFFD},              // cut short
        {"\xE3\x81", 1, 0xFFFD},          // cut short
        {"\xC0\xAF", 1, 0xFFFD},          // overlong '/'
        {"\xED\xA0\x80", 1, 0xFFFD},      // surrogate
        {"\xF4\x90\x80\x80", 1, 0xFFFD},  // past U+10FFFF
        {"\xFF", 1, 0xFFFD},
        {"\xE3\x41\x82", 1, 0xFFFD},  // bad second byte
    };
    for (const Case& c : cases) {
        uint32_t cp = 0;
        EXPECT_EQ(lkt_utf8_decode(c.bytes.data(), c.bytes.size(), &cp), c.used) << c.cp;
        EXPECT_EQ(cp, c.cp);
    }
    uint32_t cp = 7;
    EXPECT_EQ(lkt_utf8_decode("", 0, &cp), 0);
}

TEST(Emoji, Clusters) {
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 👨‍👩‍👧
    const std::string england = "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xA5\xF3\xA0\x81\xAE"
                                "\xF3\xA0\x81\xA7\xF3\xA0\x81\xBF";  // 🏴 + tags g b e n g + cancel tag
    const std::string thumbs_tone = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";  // 👍🏽
    const std::string rainbow = "\xF0\x9F\x8F\xB3\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x8C\x88";  // 🏳️‍🌈
    struct Case {
        const char* name;
        std::string text;
        size_t length;  // emoji_cluster_length at 0
        bool found;
        size_t start, found_length;  // emoji_find_cluster from 0
    } cases[] = {
        {"keycap", "1\xE2\x83\xA3", 4, true, 0, 4},
        {"keycap with selector", "#\xEF\xB8\x8F\xE2\x83\xA3", 7, true, 0, 7},
        {"digit alone", "1", 0, false, 0, 0},
        {"digit and selector only", "1\xEF\xB8\x8F", 0, false, 0, 0},
        {"flag", "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", 8, true, 0, 8},
        {"lone regional indicator", "\xF0\x9F\x87\xAF" "a", 4, true, 0, 4},
        {"three regional indicators pair from the left", "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5\xF0\x9F\x87\xBA", 8, true, 0, 8},
        {"family joined", family, 4, true, 0, family.size()},
        {"skin tone", thumbs_tone, 8, true, 0, 8},
        {"tag sequence", england, england.size(), true, 0, england.size()},
        {"tags without terminator", "\xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2", 4, true, 0, 4},
        {"copyright alone", "\xC2\xA9", 0, false, 0, 0},
        {"copyright as emoji", "\xC2\xA9\xEF\xB8\x8F", 5, true, 0, 5},
        {"text-default base with tone", "\xE2\x98\x9D\xF0\x9F\x8F\xBD", 7, true, 0, 7},  // ☝🏽
        {"selector joined sequence", rainbow, 7, true, 0, rainbow.size()},
        {"found after text", "ab\xF0\x9F\x98\x80" "c", 0, true, 2, 4},
        {"joiner with nothing after", "\xF0\x9F\x98\x80\xE2\x80\x8D" "a", 4, true, 0, 4},
        {"malformed bytes skipped", "\xFF\xC3\xF0\x9F\x98\x80", 0, true, 2, 4},
        {"plain text", "hello \xE3\x81\x82", 0, false, 0, 0},
        {"lone skin tone", "\xF0\x9F\x8F\xBD\xF0\x9F\x8F\xBD", 4, true, 0, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(emoji_cluster_length(c.text.data(), c.text.size()), c.length) << c.name;
        size_t start = 99, len = 99;
        EXPECT_EQ(emoji_find_cluster(c.text.data(), c.text.size(), 0, &start, &len), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(start, c.start) << c.name;
            EXPECT_EQ(len, c.found_length) << c.name;
        }
    }
    // Searching from past the first cluster finds the next one.
    const std::string two = "\xF0\x9F\x98\x80 \xF0\x9F\x98\x81";
    size_t start = 0, len = 0;
    ASSERT_TRUE(emoji_find_cluster(two.data(), two.size(), 1, &start, &len));
    EXPECT_EQ(start, 5u);
    EXPECT_EQ(len, 4u);
}

// Counts pixels that are clearly coloured (not grey) and visible.
int coloured_pixels(const EmojiImage& img) {
    int n = 0;
    for (size_t i = 0; i < img.pixels.size(); i += 4) {
        const int r = img.pixels[i], g = img.pixels[i + 1], b = img.pixels[i + 2];
        if (img.pixels[i + 3] > 128 && std::max({r, g, b}) - std::min({r, g, b}) > 60) ++n;
    }
    return n;
}

int visible_pixels(const EmojiImage& img) {
    int n = 0;
    for (size_t i = 3; i < img.pixels.size(); i += 4) n += img.pixels[i] > 128;
    return n;
}

TEST(Emoji, FontBackendDrawsColourClusters) {
    ASSERT_TRUE(emoji_backend_available()) << "the colour emoji font (fonts-noto-color-emoji) is missing";
    EXPECT_STREQ(emoji_backend_name(), "freetype");
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    struct Case {
        const char* name;
        std::string text;
        int coloured;  // at least this many clearly coloured pixels
    } cases[] = {
        {"grinning face", "\xF0\x9F\x98\x80", 300},
        {"family", family, 0},  // grey figures in this font
        {"keycap", "1\xEF\xB8\x8F\xE2\x83\xA3", 0},
        {"flag", "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", 30},
    };
    for (const Case& c : cases) {
        EmojiImage img;
        ASSERT_TRUE(emoji_rasterize(c.text.data(), c.text.size(), 32, &img)) << c.name;
        EXPECT_EQ(img.height, 32) << c.name;
        // One glyph formed from the whole sequence: about as wide as high,
        // not one picture per part.
        EXPECT_GE(img.width, 24) << c.name;
        EXPECT_LE(img.width, 44) << c.name;
        ASSERT_EQ(img.pixels.size(), static_cast<size_t>(img.width) * img.height * 4);
        EXPECT_GE(coloured_pixels(img), c.coloured) << c.name;
        EXPECT_GT(visible_pixels(img), img.width * img.height / 3) << c.name;
        emoji_image_free(&img);
        EXPECT_TRUE(img.pixels.empty());
    }
    // The grinning face is yellow in its middle.
    EmojiImage face;
    ASSERT_TRUE(emoji_rasterize("\xF0\x9F\x98\x80", 4, 64, &face));
    const uint8_t* mid = &face.pixels[(static_cast<size_t>(20) * face.width + face.width / 2) * 4];
    EXPECT_GT(mid[0], 200);
    EXPECT_GT(mid[1], 150);
    EXPECT_LT(mid[2], 120);

    EmojiImage none;
    EXPECT_FALSE(emoji_rasterize("", 0, 32, &none));
    EXPECT_FALSE(emoji_rasterize("\xF0\x9F\x98\x80", 4, 0, &none));
    EXPECT_FALSE(emoji_rasterize(nullptr, 4, 16, &none));
}

TEST(Emoji, FlagSheet) {
    TempDir dir;
    // 52 x 52: 2 x 2 cells. JP is red on its left half only, US stays empty.
    std::vector<uint8_t> sheet(52 * 52 * 4, 0);
    auto cell_px = [&](int row, int col, int x, int y) { return &sheet[((row * 2 + y) * 52 + col * 2 + x) * 4]; };
    for (int y = 0; y < 2; ++y) {
        uint8_t* p = cell_px('J' - 'A', 'P' - 'A', 0, y);
        p[0] = 255, p[3] = 255;
    }
    ASSERT_NE(stbi_write_png(dir.file("flags.png").c_str(), 52, 52, 4, sheet.data(), 52 * 4), 0);
    ASSERT_TRUE(emoji_flag_sheet_load(dir.file("flags.png").c_str()));
    EXPECT_TRUE(emoji_flag_sheet_loaded());
    EXPECT_TRUE(emoji_flag_in_sheet('J', 'P'));
    EXPECT_TRUE(emoji_flag_in_sheet('j', 'p'));
    EXPECT_FALSE(emoji_flag_in_sheet('U', 'S'));
    EXPECT_FALSE(emoji_flag_in_sheet('[', 'A'));

    // From the sheet: 20 high, 20 wide (square cells); the left half red and
    // opaque, the right half transparent (no dark fringe from the filter).
    EmojiImage jp;
    ASSERT_TRUE(emoji_rasterize("\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5", 8, 20, &jp));
    EXPECT_EQ(jp.width, 20);
    EXPECT_EQ(jp.height, 20);
    const uint8_t* left = &jp.pixels[(10 * 20 + 3) * 4];
    const uint8_t* right = &jp.pixels[(10 * 20 + 16) * 4];
    EXPECT_EQ(left[0], 255);
    EXPECT_EQ(left[3], 255);
    EXPECT_EQ(right[3], 0);

    // An empty cell falls back to the font, which draws its own flag.
    EmojiImage us;
    ASSERT_TRUE(emoji_rasterize("\xF0\x9F\x87\xBA\xF0\x9F\x87\xB8", 8, 20, &us));
    EXPECT_GT(coloured_pixels(us), 20);

    // Unusable sheets are refused and leave none loaded.
    std::vector<uint8_t> odd(27 * 26 * 4, 255);
    ASSERT_NE(stbi_write_png(dir.file("odd.png").c_str(), 27, 26, 4, odd.data(), 27 * 4), 0);
    EXPECT_FALSE(emoji_flag_sheet_load(dir.file("odd.png").c_str()));
    EXPECT_FALSE(emoji_flag_sheet_loaded());
    EXPECT_FALSE(emoji_flag_sheet_load("/no/such/flags.png"));
    EXPECT_FALSE(emoji_flag_in_sheet('J', 'P'));
}

}  // namespace
