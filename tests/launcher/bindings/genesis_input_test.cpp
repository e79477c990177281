#include <gtest/gtest.h>

#include <SDL2/SDL_scancode.h>

#include <string>

#include "launcher/bindings/genesis_input.h"
#include "launcher/core/file_write.h"
#include "tests/support/temp_dir.h"

namespace {

struct Gen {
    TempDir dir;
    std::string path = dir.file("settings.ini");
    Gen() { genesis_input_reset_for_test(); }
    ~Gen() {
        genesis_input_reset_for_test();
        lkt_file_fault_for_test(kFileWriteStepNone);
    }
    std::string text() const { return read_text_file(path); }
};

const char kPlayer1[] =
    "[input.p1]\n"
    "key.Up = 82\nkey.Down = 81\nkey.Left = 80\nkey.Right = 79\nkey.A = 29\nkey.B = 27\nkey.C = 6\n"
    "key.Start = 40\nkey.X = 4\nkey.Y = 22\nkey.Z = 7\nkey.Mode = 42\n"
    "pad.Up = button:11\npad.Down = button:12\npad.Left = button:13\npad.Right = button:14\npad.A = button:1\n"
    "pad.B = button:0\npad.C = button:2\npad.Start = button:6\npad.X = button:3\npad.Y = button:9\n"
    "pad.Z = button:10\npad.Mode = button:4\n";

}  // namespace

TEST(GenesisInput, FirstChangeCreatesTheSection) {
    Gen g;
    genesis_input_load(g.path.c_str());
    EXPECT_FALSE(file_exists(g.path));
    ASSERT_TRUE(genesis_reset_player(g.path.c_str(), 0));
    EXPECT_EQ(g.text(), kPlayer1);
    EXPECT_EQ(genesis_key_get(g.path.c_str(), 1, 11), SDL_SCANCODE_SLASH);
    EXPECT_EQ(genesis_key_get(g.path.c_str(), 2, 0), 0);
    EXPECT_EQ(genesis_pad_get(g.path.c_str(), 3, 7).index, 6);
}

TEST(GenesisInput, ReaderRules) {
    Gen g;
    write_text_file(g.path,
                    "[input.p2]\n  key.A  =  12  \nkey.B = Z\npad.A = axis:2:-\npad.B = dpup\npad.C = axis:3\n"
                    "key.a = 5\n[Input.p1]\nkey.Up = 9\n[input.p5]\nkey.Up = 9\n# key.Up = 3\n");
    genesis_input_load(g.path.c_str());
    EXPECT_EQ(genesis_key_get(g.path.c_str(), 1, 4), 12);
    EXPECT_EQ(genesis_key_get(g.path.c_str(), 1, 5), 0);  // a name, not a number
    GenesisPad a = genesis_pad_get(g.path.c_str(), 1, 4);
    EXPECT_EQ(a.kind, 2);
    EXPECT_EQ(a.index, 2);
    EXPECT_EQ(a.sign, -1);
    EXPECT_EQ(genesis_pad_get(g.path.c_str(), 1, 5).kind, 0);  // dpup: cleared
    EXPECT_EQ(genesis_pad_get(g.path.c_str(), 1, 6).sign, 1);
    EXPECT_EQ(genesis_key_get(g.path.c_str(), 0, 0), SDL_SCANCODE_UP);  // [Input.p1] is not a player
    EXPECT_EQ(genesis_action_index("Mode"), 11);
    EXPECT_EQ(genesis_action_index("mode"), -1);
}

TEST(GenesisInput, ChangingOnePlayerKeepsEveryOtherLine) {
    Gen g;
    const std::string file =
        "# game settings\n[video]\nscale = 3\n\n[input.p2]\n# my pad\nkey.A = 12\npad.A = axis:2:-\npad.B = dpup\n\n"
        "[audio]\nrate = 48000\n";
    write_text_file(g.path, file);
    genesis_input_load(g.path.c_str());
    ASSERT_TRUE(genesis_key_set(g.path.c_str(), 1, 0, SDL_SCANCODE_W));
    const std::string t = g.text();
    EXPECT_EQ(t.rfind("# game settings\n[video]\nscale = 3\n\n[input.p2]\n# my pad\nkey.A = 12\npad.A = axis:2:-\n"
                      "pad.B = none\nkey.Up = 26\nkey.Down = 14\n",
                      0),
              0u);
    EXPECT_NE(t.find("pad.Mode = button:4\n\n[audio]\nrate = 48000\n"), std::string::npos);
    // Writing again changes nothing else.
    ASSERT_TRUE(genesis_pad_set(g.path.c_str(), 1, 4, 2, 2, -1));
    EXPECT_EQ(g.text(), t);
}

TEST(GenesisInput, FailedWriteLeavesTheOldFile) {
    Gen g;
    write_text_file(g.path, "[input.p1]\nkey.A = 4\n");
    genesis_input_load(g.path.c_str());
    testing::internal::CaptureStderr();
    lkt_file_fault_for_test(kFileWriteStepWrite);
    EXPECT_FALSE(genesis_key_set(g.path.c_str(), 0, 4, 5));
    lkt_file_fault_for_test(kFileWriteStepRead);
    EXPECT_FALSE(genesis_key_set(g.path.c_str(), 0, 4, 6));
    lkt_file_fault_for_test(kFileWriteStepNone);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g.text(), "[input.p1]\nkey.A = 4\n");
}
