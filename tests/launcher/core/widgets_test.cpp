#include "launcher/core/widgets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/launcher_harness.h"

namespace {

// Every byte sequence is whole UTF-8 characters.
bool whole_utf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

void window(float width, const std::function<void()>& body) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, 600));
    ImGui::Begin("w", nullptr, ImGuiWindowFlags_NoDecoration);
    body();
    ImGui::End();
}

TEST(Widgets, EllipsizeLeftCutsAtCharacterStarts) {
    LauncherHarness h;
    const std::string kana = "\xe3\x81\x82\xe3\x81\x84\xe3\x81\x86\xe3\x81\x88\xe3\x81\x8a/file.sfc";  // あいうえお
    const std::string path = "/home/player/games/some/deep/folder/game.sfc";
    struct Case {
        std::string text;
        float width;
        size_t size;
    } cases[] = {
        {path, 1000, 256}, {path, 120, 256}, {path, 1, 256},  {kana, 60, 256},
        {kana, 40, 256},   {kana, 1000, 8},  {path, 120, 5},  {"", 10, 4},
    };
    h.frame([&] {
        for (const Case& c : cases) {
            char out[256];
            lkt_ellipsize_left(c.text.c_str(), c.width, out, c.size);
            const std::string r = out;
            SCOPED_TRACE(c.text + " w=" + std::to_string(c.width) + " size=" + std::to_string(c.size));
            EXPECT_LT(r.size(), c.size);
            EXPECT_TRUE(whole_utf8(r)) << r;
            if (ImGui::CalcTextSize(c.text.c_str()).x <= c.width) {
                EXPECT_EQ(r, c.text.substr(0, r.size()));
            } else if (c.size > 3) {
                ASSERT_GE(r.size(), 3u);
                EXPECT_EQ(r.substr(0, 3), "\xe2\x80\xa6");
                if (c.size == 256) {
                    EXPECT_EQ(c.text.substr(c.text.size() - (r.size() - 3)), r.substr(3)) << "a tail of the text";
                }
                if (r.size() > 3 && c.size == 256) {
                    EXPECT_LE(ImGui::CalcTextSize(out).x, c.width);
                }
            }
        }
        char tiny[256];
        EXPECT_STREQ(lkt_ellipsize_left(path.c_str(), 1, tiny, sizeof tiny), "\xe2\x80\xa6");
        EXPECT_STREQ(lkt_ellipsize_left(nullptr, 10, tiny, sizeof tiny), "");
    });
}

TEST(Widgets, TooltipsMatchTheExactName) {
    EXPECT_NE(theme_setting_tooltip("Volume"), nullptr);
    EXPECT_EQ(theme_setting_tooltip("Volume "), nullptr);
    EXPECT_EQ(theme_setting_tooltip("volume"), nullptr);
    EXPECT_EQ(theme_setting_tooltip(nullptr), nullptr);
}

TEST(Widgets, ValueComboPicksAndKeepsItsFloorWidth) {
    LauncherHarness h;
    const OptionItem scales[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
    float width = 0;
    int value = 3;
    for (float row : {1280.0f, 180.0f}) {
        h.frame([&] {
            window(row, [&] {
                value = theme_value_combo("Window scale", h.theme(), "##scale", scales, 6, value);
                width = ImGui::GetItemRectSize().x;
            });
        });
        EXPECT_EQ(width, 150.0f) << row;
        EXPECT_TRUE(h.showed("3x")) << "the preview shows the current label";
    }
    EXPECT_EQ(value, 3);
}

TEST(Widgets, DisabledBigButtonNeverFires) {
    LauncherHarness h;
    for (bool enabled : {true, false}) {
        int fired = 0;
        auto body = [&] {
            window(1280, [&] {
                if (theme_big_button("##play", "PLAY", ImVec2(200, 56), enabled, true)) ++fired;
            });
        };
        h.frame(body);
        ASSERT_TRUE(h.showed("PLAY")) << "the label is drawn either way";
        h.click_at(ImVec2(h.theme().pad_window + 100, h.theme().pad_window + 28));
        for (int i = 0; i < 3; ++i) h.frame(body);
        EXPECT_EQ(fired, enabled ? 1 : 0);
    }
}

TEST(Widgets, LowerCasingIsAsciiOnly) {
    std::string s = "ABC-xyz-\xc3\x89";
    EXPECT_EQ(&lkt_str_lower(s), &s);
    EXPECT_EQ(s, "abc-xyz-\xc3\x89");
    std::u8string u = u8"Mod_A";
    EXPECT_TRUE(lkt_str_lower_u8(u) == u8"mod_a");
}

// The window's draw list holds a command with this texture.
bool drew_texture(uint32_t id) {
    const ImDrawList* dl = ImGui::GetWindowDrawList();
    for (const ImDrawCmd& cmd : dl->CmdBuffer)
        if (cmd.TextureId == reinterpret_cast<ImTextureID>(static_cast<intptr_t>(id)) && cmd.ElemCount > 0)
            return true;
    return false;
}

TEST(Widgets, PicturesFitTheirBoxes) {
    LauncherHarness h;
    struct Case {
        const char* name;
        int which;  // 0 boxart, 1 image fit, 2 image button
        LauncherTexture image;
        float w, h;
        ImVec2 offset, size;
    } cases[] = {
        {"wide art, flush", 0, {7, 200, 100}, 150, 300, ImVec2(0, 0), ImVec2(150, 75)},
        {"square art, centred", 0, {7, 100, 100}, 300, 100, ImVec2(100, 0), ImVec2(100, 100)},
        {"no art: cartridge", 0, {0, 0, 0}, 300, 100, ImVec2(114, 0), ImVec2(72, 100)},
        {"narrow cartridge", 0, {0, 0, 0}, 50, 100, ImVec2(0, 0), ImVec2(50, 100)},
        {"fit, not centred", 1, {7, 200, 100}, 100, 100, ImVec2(0, 0), ImVec2(100, 50)},
        {"fit without picture", 1, {0, 10, 10}, 80, 60, ImVec2(0, 0), ImVec2(80, 60)},
        {"button centred", 2, {7, 100, 200}, 300, 100, ImVec2(125, 0), ImVec2(50, 100)},
    };
    for (const Case& c : cases) {
        h.frame([&] {
            window(1280, [&] {
                const ImVec2 start = ImGui::GetCursorScreenPos();
                if (c.which == 0) theme_draw_boxart(c.image, c.h, c.w);
                if (c.which == 1) theme_draw_image_fit(c.image, c.w, c.h);
                if (c.which == 2) theme_image_button(c.image, c.w, c.h, "##cover");
                const ImVec2 min = ImGui::GetItemRectMin(), size = ImGui::GetItemRectSize();
                EXPECT_NEAR(min.x - start.x, c.offset.x, 0.01f) << c.name;
                EXPECT_NEAR(min.y - start.y, c.offset.y, 0.01f) << c.name;
                EXPECT_NEAR(size.x, c.size.x, 0.01f) << c.name;
                EXPECT_NEAR(size.y, c.size.y, 0.01f) << c.name;
                EXPECT_EQ(drew_texture(7), c.image.id == 7) << c.name;
            });
        });
    }
}

TEST(Widgets, ImageButtonClicks) {
    LauncherHarness h;
    int clicks = 0;
    const LauncherTexture cover{9, 64, 64};
    auto body = [&] {
        window(1280, [&] {
            if (theme_image_button(cover, 128, 128, "##cover")) ++clicks;
            EXPECT_FALSE(theme_image_button(LauncherTexture{0, 0, 0}, 128, 128, "##none"));
        });
    };
    h.frame(body);
    h.click_at(ImVec2(h.theme().pad_window + 64, h.theme().pad_window + 64));
    for (int i = 0; i < 3; ++i) h.frame(body);
    EXPECT_EQ(clicks, 1);
}

TEST(Widgets, SettingTooltipWaitsForASteadyHover) {
    LauncherHarness h;
    const std::string tip = theme_setting_tooltip("Volume");
    ImVec2 label_centre;
    auto body = [&] {
        window(1280, [&] {
            theme_setting_label("Volume", h.theme(), 200);
            label_centre = ImGui::GetItemRectMin();
            ImGui::Button("x");
            theme_setting_label("Sample rate", h.theme(), 200);
            ImGui::Button("y");
        });
    };
    h.frame(body);
    const LauncherHarness::Shown* volume = h.find("Volume");
    ASSERT_NE(volume, nullptr);
    // The text has no item of its own in the harness: point at its left end.
    const ImVec2 at(h.theme().pad_window + 10, volume->rect.GetCenter().y);
    ImGui::GetIO().MousePos = at;
    int first_shown = -1;
    for (int i = 1; i <= 40 && first_shown < 0; ++i) {
        h.frame(body);
        if (h.showed(tip)) first_shown = i;
    }
    // 0.40 s at 60 passes a second: 24 passes after the first hovered one.
    EXPECT_GE(first_shown, 24);
    EXPECT_LE(first_shown, 26);
    // Leaving for a pass starts the wait again.
    ImGui::GetIO().MousePos = ImVec2(1200, 700);
    h.frame(body);
    EXPECT_FALSE(h.showed(tip));
    ImGui::GetIO().MousePos = at;
    for (int i = 0; i < 10; ++i) h.frame(body);
    EXPECT_FALSE(h.showed(tip));
}

TEST(Widgets, AutoHeightChildTakesLastPassHeight) {
    LauncherHarness h;
    int lines = 5;
    float height = 0;
    auto body = [&] {
        window(1280, [&] {
            theme_begin_child_auto("##card", 400, true);
            for (int i = 0; i < lines; ++i) ImGui::TextUnformatted("line");
            theme_end_child_auto();
            height = ImGui::GetItemRectSize().y;
        });
    };
    h.frame(body);
    const float first = height;
    h.frame(body);
    const float line = ImGui::GetTextLineHeightWithSpacing();
    const float pad = ImGui::GetStyle().WindowPadding.y;
    EXPECT_LT(first, height);
    EXPECT_NEAR(height, 2 * pad + lines * line - ImGui::GetStyle().ItemSpacing.y, 1.0f);
    const float steady = height;
    h.frame(body);
    EXPECT_EQ(height, steady);
    lines = 2;  // shrinking follows one pass later
    h.frame(body);
    h.frame(body);
    EXPECT_LT(height, steady);
}

// A card inside a card: the outer one sees the inner one's new height in
// the same pass, so both settle after two passes instead of three.
TEST(Widgets, NestedAutoHeightChildrenSettleTogether) {
    LauncherHarness h;
    float inner = 0, outer = 0;
    auto body = [&] {
        window(1280, [&] {
            if (theme_begin_child_auto("##outer", 500, true)) {
                if (theme_begin_child_auto("##inner", 400, true))
                    for (int i = 0; i < 6; ++i) ImGui::TextUnformatted("line");
                theme_end_child_auto();
                inner = ImGui::GetItemRectSize().y;
            }
            theme_end_child_auto();
            outer = ImGui::GetItemRectSize().y;
        });
    };
    h.frame(body);
    h.frame(body);
    const float pad = ImGui::GetStyle().WindowPadding.y;
    EXPECT_NEAR(outer, inner + 2 * pad, 1.0f);
    const float settled = outer;
    h.frame(body);
    EXPECT_EQ(outer, settled);
}

// A child scrolled out of its parent's view draws nothing; it keeps its
// height, so the parent's scroll range does not collapse under it.
TEST(Widgets, ClippedAutoHeightChildKeepsItsHeight) {
    LauncherHarness h;
    float above = 0, height = 0;
    bool drawn = false;
    auto body = [&] {
        window(1280, [&] {
            ImGui::BeginChild("##view", ImVec2(600, 200));
            ImGui::Dummy(ImVec2(10, above));
            drawn = theme_begin_child_auto("##card", 400, true);
            if (drawn)
                for (int i = 0; i < 8; ++i) ImGui::TextUnformatted("line");
            theme_end_child_auto();
            height = ImGui::GetItemRectSize().y;
            ImGui::EndChild();
        });
    };
    for (int i = 0; i < 3; ++i) h.frame(body);
    const float steady = height;
    ASSERT_GT(steady, 8 * ImGui::GetTextLineHeight());
    above = 1000;  // below the view's bottom
    for (int i = 0; i < 4; ++i) h.frame(body);
    EXPECT_FALSE(drawn) << "the card is clipped";
    EXPECT_EQ(height, steady);
    above = 0;
    h.frame(body);
    EXPECT_EQ(height, steady) << "back in view at once at its full height";
}

TEST(Widgets, IndeterminateBarAndLink) {
    LauncherHarness h;
    int clicked = 0;
    float bar_w = 0, bar_h = 0, link_w = 0;
    auto body = [&] {
        window(600, [&] {
            theme_indeterminate_bar(ImVec2(-1, 12));
            bar_w = ImGui::GetItemRectSize().x;
            bar_h = ImGui::GetItemRectSize().y;
            if (theme_link("Open the folder##link")) ++clicked;
            link_w = ImGui::GetItemRectSize().x;
            h.settle_now();
        });
    };
    h.frame(body);
    EXPECT_NEAR(bar_w, 600 - 2 * h.theme().pad_window, 0.5f);
    EXPECT_EQ(bar_h, 12);
    EXPECT_NEAR(link_w, ImGui::CalcTextSize("Open the folder").x, 0.5f);  // "##link" is not drawn
    ASSERT_TRUE(h.click("Open the folder##link"));
    for (int i = 0; i < 3; ++i) h.frame(body);
    EXPECT_EQ(clicked, 1);
}

TEST(Widgets, EdgeFlagsAndNavigationCursor) {
    LauncherHarness h;
    struct Step {
        uint32_t held;
        bool start_pressed;  // button 6
        bool b_pressed;      // button 1
    } steps[] = {
        {0, false, false}, {1u << 6, true, false}, {1u << 6, false, false},
        {(1u << 6) | 2u, false, true}, {0, false, false}, {1u << 6, true, false},
    };
    for (const Step& s : steps) {
        h.frame([&] {
            theme_frame_begin(false, s.held);
            EXPECT_EQ(theme_pad_pressed(6), s.start_pressed);
            EXPECT_EQ(theme_pad_pressed(1), s.b_pressed);
        });
    }
    EXPECT_FALSE(theme_pad_pressed(-1));
    EXPECT_FALSE(theme_pad_pressed(32));

    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Backspace] = 42;
    bool seen[3] = {};
    for (int i = 0; i < 3; ++i) {
        io.KeysDown[42] = i < 2;  // held for two passes, then released
        h.frame([&] { seen[i] = theme_backspace_pressed(); });
    }
    EXPECT_TRUE(seen[0]);
    EXPECT_FALSE(seen[1]);
    EXPECT_FALSE(seen[2]);

    for (bool always : {false, true}) {
        h.frame([&] {
            GImGui->NavDisableHighlight = true;
            theme_frame_begin(always, 0);
            EXPECT_EQ(GImGui->NavDisableHighlight, !always);
        });
    }
}

}  // namespace
