/*
 * Pins down how keyboard and controller bindings are read from, edited in and written to a text
 * file. Apart from the label table, each test builds a Cfg, which supplies a fresh folder and
 * path, then loads, changes or writes bindings and checks either the returned pairs or the file
 * text. The bindings stay in the module between calls, so Cfg clears them on both sides of a test,
 * and a test of reloading clears them itself before the second load.
 */
#include <gtest/gtest.h>

#include <string>

#include "launcher/bindings/n64_input.h"
#include "launcher/core/file_write.h"
#include "tests/support/temp_dir.h"

namespace {

struct Cfg {
    TempDir dir;
    // Must be declared after dir, because members are initialised in order of declaration and this
    // one calls dir.file().
    std::string path = dir.file("input.cfg");
    Cfg() { n64_input_reset_for_test(); }
    ~Cfg() {
        n64_input_reset_for_test();
        // Disarms an injected write failure even if an ASSERT ended the test early, so that it
        // cannot leak into the next one.
        lkt_file_fault_for_test(kFileWriteStepNone);
    }
    std::string text() const { return read_text_file(path); }
    // Device 0 is the kb lines and 1 the pad lines. Inputs count from A = 0, so B is 1, Z 2, START
    // 3, L 8 and R 9.
    N64Binding get(int device, int input, int slot) { return n64_input_get(path.c_str(), device, input, slot); }
};

bool same(N64Binding a, N64Binding b) { return a.kind == b.kind && a.value == b.value; }

}  // namespace

TEST(N64Input, GoldenDefaultFile) {
    Cfg c;
    n64_input_load(c.path.c_str());
    EXPECT_FALSE(file_exists(c.path));  // loading never creates it
    ASSERT_TRUE(n64_input_write(c.path.c_str()));
    const std::string t = c.text();
    EXPECT_EQ(t.rfind("# Brindlecup input bindings - managed by the launcher's\n"
                      "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
                      "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
                      "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n"
                      "kb.A.0=key:27\nkb.B.0=key:29\nkb.Z.0=key:225\nkb.Z.1=key:44\nkb.START.0=key:40\nkb.START.1=key:88\n"
                      "kb.DPAD_UP.0=key:82\n",
                      0),
              0u);
    EXPECT_NE(t.find("\npad.A.0=button:0\n"), std::string::npos);
    EXPECT_NE(t.find("\npad.Z.0=axis+:4\npad.Z.1=axis+:5\n"), std::string::npos);
    EXPECT_NE(t.find("\npad.C_UP.0=axis-:3\n"), std::string::npos);
    // The last line is 26 characters with its newline. The size test comes first because t.size()
    // - 26 would wrap round on a shorter text.
    EXPECT_TRUE(t.size() > 26 && t.compare(t.size() - 26, 26, "pad.STICK_RIGHT.0=axis+:0\n") == 0);
}

TEST(N64Input, ReaderRules) {
    struct Case {
        const char* name;
        const char* line;
        int device, input, slot;
        N64Binding want;
    };
    // The wanted {1, 27} is the built-in key of kb.A.0, so those cases show that a line the reader
    // rejects leaves the default in place.
    const Case cases[] = {
        {"key", "kb.A.0=key:4", 0, 0, 0, {1, 4}},
        {"button", "pad.L.0=button:3", 1, 8, 0, {2, 3}},
        {"axis plus", "pad.R.0=axis+:5", 1, 9, 0, {3, 5}},
        {"axis minus", "pad.R.0=axis-:2", 1, 9, 0, {4, 2}},
        {"raw joystick", "pad.A.0=joyaxis-:7", 1, 0, 0, {7, 7}},
        {"none", "kb.A.0=none", 0, 0, 0, {0, -1}},
        {"CR LF line end", "kb.B.0=key:5\r", 0, 1, 0, {1, 5}},
        {"leading blank unreadable", " kb.A.0=key:4", 0, 0, 0, {1, 27}},
        {"lower-case input name", "kb.a.0=key:4", 0, 0, 0, {1, 27}},
        {"slot 2", "kb.A.2=key:4", 0, 0, 0, {1, 27}},
        {"one dot only", "kb.A=key:4", 0, 0, 0, {1, 27}},
        {"unknown kind", "kb.A.0=mouse:1", 0, 0, 0, {1, 27}},
        {"not a number", "kb.A.0=key:x", 0, 0, 0, {1, 27}},
        {"comment", "#kb.A.0=key:4", 0, 0, 0, {1, 27}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Cfg c;
        write_text_file(c.path, std::string(k.line) + "\n");
        n64_input_load(c.path.c_str());
        N64Binding got = c.get(k.device, k.input, k.slot);
        EXPECT_TRUE(same(got, k.want)) << got.kind << ":" << got.value;
    }
}

TEST(N64Input, SlotZeroLineResetsSlotOne) {
    Cfg c;
    // Z's slot 1 ends up empty, not back on its default key 44, because the later slot 0 line
    // wipes it. START lists its slots in order and keeps both.
    write_text_file(c.path, "kb.Z.1=key:6\nkb.Z.0=key:7\nkb.START.0=key:9\nkb.START.1=key:10\n");
    n64_input_load(c.path.c_str());
    EXPECT_TRUE(same(c.get(0, 2, 0), {1, 7}));
    EXPECT_TRUE(same(c.get(0, 2, 1), {0, -1}));  // written before its slot 0: lost
    EXPECT_TRUE(same(c.get(0, 3, 1), {1, 10}));
}

TEST(N64Input, ClearedSlotZeroSurvivesAReload) {
    Cfg c;
    n64_input_load(c.path.c_str());
    ASSERT_TRUE(n64_input_set(c.path.c_str(), 0, 0, 0, 0, -1));
    ASSERT_TRUE(n64_input_set(c.path.c_str(), 0, 2, 1, 0, -1));
    // An empty slot 0 has to be written as none, or the default key 27 would return on the next
    // load. An empty slot 1 needs no line, since reading kb.Z.0 already clears it.
    EXPECT_NE(c.text().find("\nkb.A.0=none\n"), std::string::npos);
    EXPECT_EQ(c.text().find("kb.Z.1="), std::string::npos);
    n64_input_reset_for_test();
    n64_input_load(c.path.c_str());
    EXPECT_TRUE(same(c.get(0, 0, 0), {0, -1}));
    EXPECT_TRUE(same(c.get(0, 2, 1), {0, -1}));
    EXPECT_TRUE(same(c.get(0, 3, 1), {1, 88}));  // keypad Enter default
}

TEST(N64Input, RoundTripAndReset) {
    Cfg c;
    write_text_file(c.path, "# my own comment is dropped: the file is written whole\npad.A.0=joybtn:3\nkb.L.0=key:9\n");
    n64_input_load(c.path.c_str());
    ASSERT_TRUE(n64_input_set(c.path.c_str(), 1, 1, 1, 6, 2));
    const std::string written = c.text();
    EXPECT_NE(written.find("\npad.A.0=joybtn:3\n"), std::string::npos);
    EXPECT_NE(written.find("\nkb.L.0=key:9\n"), std::string::npos);
    EXPECT_NE(written.find("\npad.B.1=joyaxis+:2\n"), std::string::npos);
    n64_input_reset_for_test();
    n64_input_load(c.path.c_str());
    ASSERT_TRUE(n64_input_write(c.path.c_str()));
    EXPECT_EQ(c.text(), written);
    ASSERT_TRUE(n64_input_reset_device(c.path.c_str(), 1));
    EXPECT_TRUE(same(c.get(1, 0, 0), {2, 0}));
    EXPECT_TRUE(same(c.get(0, 8, 0), {1, 9}));
}

TEST(N64Input, Labels) {
    struct Case {
        int kind, value;
        const char* label;
    };
    // A button or axis number past the named ones gets a generic label: button 14 is D-Pad Right
    // but 15 is plain Button. Kind 9 shows the same text as an unbound slot.
    const Case cases[] = {
        {1, 27, "X"},          {1, 0, "Key 0"},         {2, 0, "A"},          {2, 9, "LB"},
        {2, 14, "D-Pad Right"}, {2, 15, "Button"},      {3, 0, "L-Stick Right"}, {3, 5, "RT"},
        {3, 6, "Axis+"},       {4, 1, "L-Stick Up"},    {4, 2, "R-Stick Left"}, {4, 9, "Axis-"},
        {5, 4, "Btn 4"},       {6, 1, "Axis 1+"},       {7, 2, "Axis 2-"},    {0, -1, "\xE2\x80\x94"},
        {9, 0, "\xE2\x80\x94"},
    };
    for (const Case& c : cases) {
        char out[32];
        n64_input_label(c.kind, c.value, out, sizeof out);
        EXPECT_STREQ(out, c.label) << c.kind << ":" << c.value;
    }
}

TEST(N64Input, FailedWriteLeavesTheOldFile) {
    Cfg c;
    n64_input_load(c.path.c_str());
    ASSERT_TRUE(n64_input_write(c.path.c_str()));
    const std::string before = c.text();
    testing::internal::CaptureStderr();
    // The old file was written before the fault is armed, so the failed save must report false and
    // leave those bytes alone.
    lkt_file_fault_for_test(kFileWriteStepSync);
    EXPECT_FALSE(n64_input_set(c.path.c_str(), 0, 0, 0, 1, 4));
    lkt_file_fault_for_test(kFileWriteStepNone);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.text(), before);
}
