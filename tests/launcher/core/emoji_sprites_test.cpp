#include "launcher/core/emoji_sprites.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/emoji.h"
#include "launcher/core/helpers.h"
#include "tests/support/launcher_harness.h"

namespace {

const std::string kGrin = "\xF0\x9F\x98\x80";                      // 😀
const std::string kKeycap = "1\xEF\xB8\x8F\xE2\x83\xA3";              // 1️⃣ (all below U+FFFF)
const std::string kFamily = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";

std::string utf8(int cp) {
    char b[4];
    return std::string(b, static_cast<size_t>(lkt_utf8_encode(static_cast<unsigned>(cp), b)));
}

std::string encode(const std::string& s, size_t size = 256) {
    std::vector<char> out(size);
    emoji_encode_text(s.c_str(), out.data(), size);
    return out.data();
}

std::string decode(const std::string& s, size_t size = 256) {
    std::vector<char> out(size);
    emoji_decode_text(s.c_str(), out.data(), size);
    return out.data();
}

// Runs first in its process: no font was built yet.
TEST(EmojiSprites, NothingBeforeTheFirstFontBuild) {
    EXPECT_EQ(emoji_sprite_code_point(kGrin.data(), kGrin.size()), 0);
    EXPECT_EQ(emoji_sprite_count(), 0);
    EXPECT_EQ(encode("a" + kGrin), "a" + kGrin);
    EXPECT_FALSE(emoji_fonts_need_rebuild());
}

TEST(EmojiSprites, EncodeDecodeAndTheAtlas) {
    LauncherHarness h;
    ASSERT_TRUE(emoji_backend_available());
    const std::string text = "Sala " + kGrin + " de " + kFamily + "!";
    const std::string shown = encode(text);
    const int grin = emoji_sprite_code_point(kGrin.data(), kGrin.size());
    const int family = emoji_sprite_code_point(kFamily.data(), kFamily.size());
    ASSERT_GE(grin, kEmojiSpriteFirst);
    ASSERT_NE(family, grin);
    EXPECT_EQ(shown, "Sala " + utf8(grin) + " de " + utf8(family) + "!");
    EXPECT_EQ(decode(shown), text);
    EXPECT_EQ(emoji_sprite_count(), 2);
    EXPECT_EQ(encode(text), shown);  // known clusters are looked up, not drawn again
    EXPECT_EQ(emoji_sprite_count(), 2);
    EXPECT_TRUE(emoji_fonts_need_rebuild());

    // The next build packs the sprites as coloured glyphs of the main font,
    // their pixels in the atlas, and clears the request.
    const LauncherFontPaths& f = h.fonts();
    theme_build_fonts(h.theme(), 1.0f, f.main.c_str(), f.merge.c_str(), f.symbols.c_str(), f.emoji.c_str());
    EXPECT_FALSE(emoji_fonts_need_rebuild());
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    const ImFontGlyph* g = ImGui::GetIO().FontDefault->FindGlyphNoFallback(static_cast<ImWchar>(grin));
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->Colored);
    EXPECT_NEAR(g->Y1 - g->Y0, h.theme().font_size, 0.5f);
    unsigned char* tex = nullptr;
    int tw = 0, th = 0;
    atlas->GetTexDataAsRGBA32(&tex, &tw, &th);
    const int cx = static_cast<int>((g->U0 + g->U1) / 2 * tw), cy = static_cast<int>((g->V0 + g->V1) / 2 * th);
    const unsigned char* px = tex + (static_cast<size_t>(cy) * tw + cx) * 4;
    EXPECT_GT(px[0], 150);  // yellow face, not the white of monochrome glyphs
    EXPECT_LT(px[2], 140);
    EXPECT_GT(px[3], 200);

    // A new density draws the sprites again at the new size.
    theme_build_fonts(h.theme(), 2.0f, f.main.c_str(), f.merge.c_str(), f.symbols.c_str(), f.emoji.c_str());
    g = ImGui::GetIO().FontDefault->FindGlyphNoFallback(static_cast<ImWchar>(grin));
    ASSERT_NE(g, nullptr);
    EXPECT_NEAR(g->Y1 - g->Y0, 2 * h.theme().font_size, 0.5f);
}

TEST(EmojiSprites, BoundsOfEncodeAndDecode) {
    LauncherHarness h;
    const int grin = emoji_sprite_code_point(kGrin.data(), kGrin.size());
    ASSERT_NE(grin, 0);
    const std::string kana = "\xE3\x81\x82\xE3\x81\x84";  // あい
    struct Case {
        std::string text;
        size_t size;
        std::string encoded;
    } cases[] = {
        {"a" + kGrin, 4, "a"},              // the sprite character does not fit with the terminator
        {"a" + kGrin, 5, "a" + utf8(grin)},
        {kana + kGrin, 5, "\xE3\x81\x82"},  // plain text cut at a character start
        {"abc", 1, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(encode(c.text, c.size), c.encoded) << c.size;

    // Decoding leaves characters past the last sprite alone and stops before
    // a cluster that would not fit.
    const std::string unknown = utf8(kEmojiSpriteFirst + emoji_sprite_count() + 5);
    EXPECT_EQ(decode("x" + unknown), "x" + unknown);
    EXPECT_EQ(decode("x" + utf8(grin), 5), "x");
    EXPECT_EQ(decode("x" + utf8(grin), 6), "x" + kGrin);
    EXPECT_EQ(decode("\xFF\xC3z"), "\xFF\xC3z");  // malformed bytes copied as they are

    char buf[4] = "zzz";
    EXPECT_EQ(emoji_encode_text(nullptr, buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(emoji_decode_text("a", nullptr, 4), 0u);
}

// Calls the edit callback on a buffer as ImGui would after an edit.
struct EditResult {
    std::string text;
    int cursor;
};
EditResult run_edit(const std::string& text, int cursor, int buf_size) {
    std::vector<char> buf(static_cast<size_t>(buf_size), '\0');
    std::memcpy(buf.data(), text.data(), text.size());
    ImGuiInputTextCallbackData d;
    d.EventFlag = ImGuiInputTextFlags_CallbackEdit;
    d.Flags = ImGuiInputTextFlags_CallbackEdit;
    d.Buf = buf.data();
    d.BufTextLen = static_cast<int>(text.size());
    d.BufSize = buf_size;
    d.CursorPos = d.SelectionStart = d.SelectionEnd = cursor;
    EXPECT_EQ(emoji_input_callback(&d), 0);
    EXPECT_EQ(d.SelectionStart, d.CursorPos);
    return {std::string(buf.data()), d.CursorPos};
}

TEST(EmojiSprites, InputCallback) {
    LauncherHarness h;
    const int key = emoji_sprite_code_point(kKeycap.data(), kKeycap.size());
    ASSERT_NE(key, 0);
    const std::string k = utf8(key);
    struct Case {
        const char* name;
        std::string text;
        int cursor;
        int buf_size;
        std::string expect;
        int expect_cursor;
    } cases[] = {
        {"typed at the end", "ab" + kKeycap, 2 + static_cast<int>(kKeycap.size()), 64, "ab" + k, 2 + 3},
        {"typed in the middle", "a" + kKeycap + "zz", 1 + static_cast<int>(kKeycap.size()), 64, "a" + k + "zz", 4},
        {"already encoded", "a" + k, 4, 64, "a" + k, 4},
        {"cursor past the end is clamped", "a" + kKeycap, 99, 64, "a" + k, 4},
        // A field larger than 1024 bytes keeps all of its text.
        {"long field", std::string(2000, 'x') + kKeycap, 2000 + static_cast<int>(kKeycap.size()), 4096,
         std::string(2000, 'x') + k, 2003},
    };
    for (const Case& c : cases) {
        EditResult r = run_edit(c.text, c.cursor, c.buf_size);
        EXPECT_EQ(r.text, c.expect) << c.name;
        EXPECT_EQ(r.cursor, c.expect_cursor) << c.name;
    }
    // Other events are left alone.
    std::string text = "a" + kKeycap;
    std::vector<char> buf(64, '\0');
    std::memcpy(buf.data(), text.data(), text.size());
    ImGuiInputTextCallbackData d;
    d.EventFlag = ImGuiInputTextFlags_CallbackAlways;
    d.Buf = buf.data();
    d.BufTextLen = static_cast<int>(text.size());
    d.BufSize = 64;
    emoji_input_callback(&d);
    EXPECT_EQ(std::string(buf.data()), text);
}

TEST(EmojiSprites, TypedEmojiKeepsTheCursorAfterIt) {
    LauncherHarness h;
    char field[64] = "";
    int cursor = -1;
    auto callback = [](ImGuiInputTextCallbackData* d) {
        if (d->EventFlag == ImGuiInputTextFlags_CallbackAlways) {
            *static_cast<int*>(d->UserData) = d->CursorPos;
            return 0;
        }
        return emoji_input_callback(d);
    };
    auto draw = [&] {
        h.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 200));
            ImGui::Begin("f", nullptr, ImGuiWindowFlags_NoDecoration);
            if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
            ImGui::InputText("##chat", field, sizeof field,
                             ImGuiInputTextFlags_CallbackEdit | ImGuiInputTextFlags_CallbackAlways, callback, &cursor);
            ImGui::End();
        });
    };
    draw();
    draw();
    ImGui::GetIO().AddInputCharactersUTF8(("hi" + kKeycap).c_str());
    draw();
    draw();
    const int key = emoji_sprite_code_point(kKeycap.data(), kKeycap.size());
    ASSERT_NE(key, 0);
    EXPECT_EQ(std::string(field), "hi" + utf8(key));
    EXPECT_EQ(cursor, 2 + 3);
    ImGui::GetIO().AddInputCharactersUTF8("!");
    draw();
    draw();
    EXPECT_EQ(std::string(field), "hi" + utf8(key) + "!");
}

}  // namespace
