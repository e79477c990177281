/*
 * Checks the reading, creation and editing of a NES key-binding ini file by comparing its text and
 * the key codes looked up from it. Loading is not read-only here: a missing file is created with
 * the full default text, and a file without camera keys has them added. Later edits go through the
 * set calls, which change single lines and leave the user's own text alone. Nes gives each test a
 * fresh folder, and clears the module's state before and after it.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL_scancode.h>

#include <string>

#include "launcher/bindings/nes_keys.h"
#include "launcher/core/file_write.h"
#include "tests/support/temp_dir.h"

namespace {

struct Nes {
    TempDir dir;
    std::string path = dir.file("keybinds.ini");
    Nes() { nes_keys_reset_for_test(); }
    ~Nes() {
        nes_keys_reset_for_test();
        lkt_file_fault_for_test(kFileWriteStepNone);
    }
    std::string text() const { return read_text_file(path); }
};

// Compared byte for byte with what a first load writes, so any change to the writer's text must be
// repeated here. In \\\n the first two characters are one backslash and the rest is the line
// break.
const char kDefaultFile[] =
    "# NES Controller Keybinds\n"
    "# Edit key names to customize. Use SDL key names.\n"
    "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
    "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
    "\n"
    "[player1]\na = Z\nb = X\nselect = \\\nstart = Return\nup = Up\ndown = Down\nleft = Left\nright = Right\n\n"
    "[player2]\na = K\nb = L\nselect = Right Shift\nstart = \\\nup = W\ndown = S\nleft = A\nright = D\n\n"
    "[zapper]\n"
    "# Mouse as the light gun (default on for light-gun games):\n"
    "# left click = trigger, mouse position = aim.  Set false to disable.\n"
    "mouse = true\n"
    "# Show a crosshair at the aim point (and hide the OS cursor).\n"
    "crosshair = true\n\n"
    "[camera]\n"
    "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n"
    "look_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\nlook_right = Keypad 6\n"
    "roll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\nzoom_out = Keypad -\n"
    "sprite_smaller = Keypad 1\nsprite_larger = Keypad 3\nreset = Keypad 5\ntoggle = Keypad 0\n\n"
    "# Gamepad bindings (SDL game-controller button names).\n"
    "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
    "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
    "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
    "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
    "# Names are positional (a=bottom, b=right, x=left, y=top).\n"
    "\n"
    "[gamepad1]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
    "right = dpright\ndeadzone = 16000\nanalog = true\n\n"
    "[gamepad2]\na = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
    "right = dpright\ndeadzone = 16000\nanalog = true\n\n";

}  // namespace

TEST(NesKeys, MissingFileIsTheGoldenDefault) {
    Nes n;
    nes_keys_load(n.path.c_str());
    EXPECT_EQ(n.text(), kDefaultFile);
    // Backslash sits on player 1's select and on player 2's start.
    EXPECT_EQ(nes_keys_get(n.path.c_str(), 0, 7), SDL_SCANCODE_BACKSLASH);
    // Key numbers do not follow the order of the file: 0 is up, 4 a, 5 b, 6 start and 7 select,
    // while the file lists select before start.
    EXPECT_EQ(nes_keys_get(n.path.c_str(), 1, 6), SDL_SCANCODE_BACKSLASH);
    // Player index 2 has no section in the default file and no built-in keys, so it reads as 0,
    // unbound.
    EXPECT_EQ(nes_keys_get(n.path.c_str(), 2, 0), 0);
}

TEST(NesKeys, ReaderRules) {
    Nes n;
    // Key names match in any case and blanks around names and values are trimmed, while section
    // names must match exactly.
    write_text_file(n.path,
                    "[player1]\n  A  =  lshift  \nB = nonsense\n[Player2]\na = Q\n[player4]\nstart = Space\n"
                    "[zapper]\nmouse = Yes\ncrosshair = on\n[gamepad1]\na = x\n[camera]\nlook_up = W\n"
                    "LOOK_DOWN = None\n");
    nes_keys_load(n.path.c_str());
    EXPECT_EQ(nes_keys_get(n.path.c_str(), 0, 4), 225);  // alias of the shared key-name parser
    EXPECT_EQ(nes_keys_get(n.path.c_str(), 0, 5), 0);    // unknown name: unbound
    EXPECT_EQ(nes_keys_get(n.path.c_str(), 1, 4), SDL_SCANCODE_K);  // [Player2] is not player2
    EXPECT_EQ(nes_keys_get(n.path.c_str(), 3, 6), SDL_SCANCODE_SPACE);
    int mouse = -1, crosshair = -1;
    nes_zapper_get(n.path.c_str(), &mouse, &crosshair);
    EXPECT_EQ(mouse, 1);
    // The value on does not count as true. It gives 0 and not the default, which is true, whereas
    // Yes is accepted.
    EXPECT_EQ(crosshair, 0);
    EXPECT_EQ(nes_camera_get(n.path.c_str(), 0), SDL_SCANCODE_W);
    EXPECT_EQ(nes_camera_get(n.path.c_str(), 1), 0);
    // look_left has no line, so its default applies; None in look_down means unbound and does not
    // bring the default back.
    EXPECT_EQ(nes_camera_get(n.path.c_str(), 2), SDL_SCANCODE_KP_4);
}

TEST(NesKeys, OlderFileGainsTheCameraKeysAndKeepsEveryOtherLine) {
    Nes n;
    const std::string old = "# mine\n[player1]\na = Z   # trailing\n\n[gamepad1]\na = b\n";
    write_text_file(n.path, old);
    nes_keys_load(n.path.c_str());
    const std::string t = n.text();
    EXPECT_EQ(t.rfind(old, 0), 0u);
    EXPECT_NE(t.find("\n[camera]\nlook_up = Keypad 8\n"), std::string::npos);
    EXPECT_NE(t.find("toggle = Keypad 0\n"), std::string::npos);
    // The whole result is the old text plus this section: other absent sections, such as [player2]
    // and [zapper], are not added.
    EXPECT_EQ(t, old + "\n[camera]\nlook_up = Keypad 8\nlook_down = Keypad 2\nlook_left = Keypad 4\n"
                       "look_right = Keypad 6\nroll_left = Keypad 7\nroll_right = Keypad 9\nzoom_in = Keypad +\n"
                       "zoom_out = Keypad -\nsprite_smaller = Keypad 1\nsprite_larger = Keypad 3\nreset = Keypad 5\n"
                       "toggle = Keypad 0\n");
    // A [camera] section missing some keys gains just those, in place.
    Nes m;
    write_text_file(m.path, "[camera]\nlook_up = W\n\n[player1]\na = Z\n");
    nes_keys_load(m.path.c_str());
    const std::string u = m.text();
    EXPECT_EQ(u.rfind("[camera]\nlook_up = W\nlook_down = Keypad 2\n", 0), 0u);
    // The added keys go before the blank line that ends the section, not at the end of the file.
    EXPECT_NE(u.find("toggle = Keypad 0\n\n[player1]\na = Z\n"), std::string::npos);
}

TEST(NesKeys, SetChangesOnlyItsOwnLine) {
    Nes n;
    const std::string hand = "; runtime notes\n[player1]\n  a = Z  \nb = X\n\n[gamepad1]\na = a\n[camera]\n";
    std::string file = hand;
    // With every camera key present, loading has nothing to add, so the ASSERT_EQ below can demand
    // an unchanged file.
    for (int i = 0; i < kNesCameraKeys; ++i) file += std::string(nes_camera_name(i)) + " = None\n";
    write_text_file(n.path, file);
    nes_keys_load(n.path.c_str());
    ASSERT_EQ(n.text(), file);
    ASSERT_TRUE(nes_keys_set(n.path.c_str(), 0, 5, SDL_SCANCODE_C));
    std::string want = file;
    want.replace(want.find("b = X"), 5, "b = C");
    EXPECT_EQ(n.text(), want);
    // A key of player 3 appends its section.
    ASSERT_TRUE(nes_keys_set(n.path.c_str(), 2, 0, SDL_SCANCODE_I));
    EXPECT_EQ(n.text(), want + "\n[player3]\nup = I\n");
    ASSERT_TRUE(nes_camera_set(n.path.c_str(), 11, 0));
    EXPECT_NE(n.text().find("toggle = None\n"), std::string::npos);
    ASSERT_TRUE(nes_zapper_set(n.path.c_str(), 0, 1));
    EXPECT_NE(n.text().find("[zapper]\nmouse = false\ncrosshair = true\n"), std::string::npos);
    ASSERT_TRUE(nes_keys_reset_player(n.path.c_str(), 2));
    EXPECT_NE(n.text().find("[player3]\nup = None\ndown = None\n"), std::string::npos);
}

TEST(NesKeys, FailedWriteLeavesTheOldFile) {
    Nes n;
    // Must run before the fault is armed, since this load is what creates the file compared at the
    // end.
    nes_keys_load(n.path.c_str());
    testing::internal::CaptureStderr();
    lkt_file_fault_for_test(kFileWriteStepOpen);
    EXPECT_FALSE(nes_keys_set(n.path.c_str(), 0, 0, SDL_SCANCODE_I));
    lkt_file_fault_for_test(kFileWriteStepNone);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(n.text(), kDefaultFile);
}
