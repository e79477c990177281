#include <gtest/gtest.h>

#include <SDL2/SDL_scancode.h>

#include <string>

#include "launcher/bindings/gb_keys.h"
#include "launcher/core/file_write.h"
#include "tests/support/temp_dir.h"

namespace {

struct Gb {
    TempDir dir;
    std::string path = dir.file("runtime_prefs.ini");
    Gb() { gb_keys_reset_for_test(); }
    ~Gb() {
        gb_keys_reset_for_test();
        lkt_file_fault_for_test(kFileWriteStepNone);
    }
    std::string text() const { return read_text_file(path); }
    int32_t get(int b, int s) { return gb_keys_get(path.c_str(), b, s); }
};

const char kDefaults[] =
    "keyboard.up.0=key:82\nkeyboard.up.1=key:26\nkeyboard.down.0=key:81\nkeyboard.down.1=key:22\n"
    "keyboard.left.0=key:80\nkeyboard.left.1=key:4\nkeyboard.right.0=key:79\nkeyboard.right.1=key:7\n"
    "keyboard.a.0=key:29\nkeyboard.a.1=key:13\nkeyboard.b.0=key:27\nkeyboard.b.1=key:14\n"
    "keyboard.start.0=key:40\nkeyboard.start.1=none\nkeyboard.select.0=key:42\nkeyboard.select.1=key:229\n";

}  // namespace

TEST(GbKeys, ResetWritesTheGoldenLines) {
    Gb g;
    ASSERT_TRUE(gb_keys_reset(g.path.c_str()));
    EXPECT_EQ(g.text(), kDefaults);
}

TEST(GbKeys, DuplicateResolution) {
    struct Case {
        const char* name;
        const char* file;
        int keep_button, keep_slot, lose_button, lose_slot;
        int32_t code;
    };
    const Case cases[] = {
        {"a chosen key wins over a default", "keyboard.up.1=key:29\n", 0, 1, 4, 0, 29},
        {"two chosen: the first in table order", "keyboard.up.1=key:5\nkeyboard.down.1=key:5\n", 0, 1, 1, 1, 5},
        {"moved to slot 0 of its own button", "keyboard.up.0=key:26\n", 0, 0, 0, 1, 26},
        {"blanks around the equals sign", "  keyboard.up.1 =  key:29 \r\n", 0, 1, 4, 0, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gb g;
        write_text_file(g.path, c.file);
        gb_keys_load(g.path.c_str());
        EXPECT_EQ(g.get(c.keep_button, c.keep_slot), c.code);
        EXPECT_EQ(g.get(c.lose_button, c.lose_slot), 0);
    }
}

TEST(GbKeys, ReaderRules) {
    Gb g;
    write_text_file(g.path, "keyboard.a.0=none\nkeyboard.b.0=bogus\n# keyboard.up.0=key:9\nkeyboard.start.2=key:9\n"
                            "keyboard.Left.0=key:9\n");
    gb_keys_load(g.path.c_str());
    EXPECT_EQ(g.get(4, 0), 0);
    EXPECT_EQ(g.get(5, 0), SDL_SCANCODE_X);  // unchanged
    EXPECT_EQ(g.get(0, 0), SDL_SCANCODE_UP);
    EXPECT_EQ(g.get(2, 0), SDL_SCANCODE_LEFT);
}

TEST(GbKeys, SetKeepsTheRuntimeLinesInTheirPlaces) {
    Gb g;
    const std::string file = "volume=80\n  keyboard.select.0 = key:42\n[audio]\nrate=44100\n";
    write_text_file(g.path, file);
    gb_keys_load(g.path.c_str());
    ASSERT_TRUE(gb_keys_set(g.path.c_str(), 7, 0, SDL_SCANCODE_RETURN));
    EXPECT_EQ(g.get(6, 0), 0);  // Return leaves start
    const std::string t = g.text();
    EXPECT_EQ(t.rfind("volume=80\nkeyboard.select.0=key:40\n[audio]\nrate=44100\nkeyboard.up.0=key:82\n", 0), 0u);
    EXPECT_NE(t.find("keyboard.start.0=none\n"), std::string::npos);
    EXPECT_FALSE(gb_keys_set(g.path.c_str(), 0, 0, 512));
    EXPECT_FALSE(gb_keys_set(g.path.c_str(), 8, 0, 4));
    EXPECT_EQ(g.text(), t);
}

TEST(GbKeys, FailedWriteLeavesTheOldFile) {
    Gb g;
    write_text_file(g.path, "volume=80\n");
    gb_keys_load(g.path.c_str());
    testing::internal::CaptureStderr();
    lkt_file_fault_for_test(kFileWriteStepRename);
    EXPECT_FALSE(gb_keys_set(g.path.c_str(), 0, 0, 9));
    lkt_file_fault_for_test(kFileWriteStepNone);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g.text(), "volume=80\n");
}
