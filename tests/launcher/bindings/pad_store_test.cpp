/*
 * Exercises a store that keeps controller mappings, names and deadzones per device GUID in an ini
 * file, first directly and then through the launcher bridge. A store is chosen by a spec and a
 * path; the first call that needs it reads the file, creating or repairing it if necessary, and
 * calls that change a mapping or name write it back. Stores live in the module between calls, so
 * Store and PsxBridge reset them before and after a test. The bridge tests also fill a
 * LauncherState, load it and check that players, labels and the file stay in step.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "launcher/bindings/bridge.h"
#include "launcher/bindings/consoles.h"
#include "launcher/bindings/pad_store.h"
#include "launcher/core/config_ini.h"
#include "launcher/core/file_write.h"
#include "launcher/core/pads.h"
#include "launcher/core/profile.h"
#include "launcher/core/state.h"
#include "tests/support/temp_dir.h"

namespace {

struct Store {
    TempDir dir;
    std::string path = dir.file("input.ini");
    Store() { pad_store_reset_for_test(); }
    ~Store() {
        pad_store_reset_for_test();
        lkt_file_fault_for_test(kFileWriteStepNone);
    }
    std::string text() const { return read_text_file(path); }
};

// Compared byte for byte, with names padded to nine columns. The order of the [mapping] lines is
// also the numbering of inputs used in the psx tests below: up is 0, cross 6, l1 8, l2 9 and
// rs_right 23, which makes 24 the first number out of range.
const char kPsxDefaultFile[] =
    "; Tamsel input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n"
    "[mapping]\n"
    "up        = dpup\n"
    "down      = dpdown\n"
    "left      = dpleft\n"
    "right     = dpright\n"
    "triangle  = y\n"
    "circle    = b\n"
    "cross     = a\n"
    "square    = x\n"
    "l1        = leftshoulder\n"
    "l2        = lefttrigger\n"
    "r1        = rightshoulder\n"
    "r2        = righttrigger\n"
    "l3        = leftstick\n"
    "r3        = rightstick\n"
    "start     = start\n"
    "select    = back\n"
    "ls_up     = lefty-\n"
    "ls_down   = lefty+\n"
    "ls_left   = leftx-\n"
    "ls_right  = leftx+\n"
    "rs_up     = righty-\n"
    "rs_down   = righty+\n"
    "rs_left   = rightx-\n"
    "rs_right  = rightx+\n"
    "\n";

}  // namespace

TEST(PadStore, NewFilesAreTheGoldenDefaults) {
    Store s;
    // Opening a path with no file writes the defaults there at once.
    ASSERT_NE(pad_store_open(&kPadSpecPsx, s.path.c_str()), nullptr);
    EXPECT_EQ(s.text(), kPsxDefaultFile);

    Store n;
    ASSERT_NE(pad_store_open(&kPadSpecN64, n.path.c_str()), nullptr);
    const std::string t = n.text();
    EXPECT_EQ(t.rfind("; Pellorin input mapping.", 0), 0u);
    EXPECT_NE(t.find("runners' own input.cfg.\n\n[mapping]\na           = a\n"), std::string::npos);
    EXPECT_NE(t.find("\nz           = lefttrigger+\n"), std::string::npos);  // computed width 11
    EXPECT_NE(t.find("\nstick_right = leftx+\n\n"), std::string::npos);
    EXPECT_EQ(t.find("[controller]"), std::string::npos);
}

TEST(PadStore, ReaderRules) {
    struct Case {
        const char* name;
        const char* file;
        const char* guid;   // "" : the default mapping
        int input;
        const char* label;
    };
    // The ls_up=x lines count as stick entries. Without one, a psx file is taken for an older
    // layout and rewritten with the sticks, as OldPsxFileGainsTheSticksAndKeepsForeignLines shows.
    // In the case with g1, that section lists only cross, so l1 (input 8) comes from the file's
    // [mapping], which says x, and not from the built-in leftshoulder.
    const Case cases[] = {
        {"first of several sources", "[mapping]\ncross = a, b\nls_up=x\n", "", 6, "a"},
        {"value lower-cased", "[mapping]\nCROSS = LeftShoulder\nls_up=x\n", "", 6, "leftshoulder"},
        {"none unbinds to the spec default", "[mapping]\ncross = none\nls_up=x\n", "", 6, "a"},
        {"unknown key ignored", "[mapping]\nfoo = x\nls_up=x\n", "", 6, "a"},
        {"upper-case guid stored lower-case", "[mapping.ABCDEF0123]\ncross = x\nls_up=x\n", "abcdef0123", 6, "x"},
        {"comment and blank lines", "; c\n# c\n\n[mapping]\n  cross   =   y  \nls_up=x\n", "", 6, "y"},
        {"other section ignored", "[other]\ncross = y\nls_up=x\n", "", 6, "a"},
        {"device inherits the file's default", "[mapping]\nl1 = x\nls_up=x\n[mapping.g1]\ncross=a\n", "g1", 8, "x"},
        {"out of range input", "", "", 24, "(unbound)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Store s;
        write_text_file(s.path, c.file);
        char out[48];
        pad_store_source_label(&kPadSpecPsx, s.path.c_str(), c.guid, c.input, out, sizeof out);
        EXPECT_STREQ(out, c.label);
    }
}

TEST(PadStore, DeviceSectionsAndNames) {
    Store s;
    write_text_file(s.path,
                    "[gamepads]\nABC123456789 = My Pad\n[mapping]\nls_up = lefty-\n"
                    "[mapping.abc123456789]\ndeadzone = 250\nname_custom = 1\nname = Ignored\ncross = x\n"
                    "[mapping.short]\ndeadzone = -4\n");
    const char* p = s.path.c_str();
    // The [gamepads] entry and the mapping section for the same GUID are one device, because the
    // GUID is lower-cased; short is the second.
    EXPECT_EQ(pad_store_device_count(&kPadSpecPsx, p), 2);
    // Deadzones read from the file are limited to 0 to 100: 250 becomes 100 and -4 becomes 0. A
    // device not in the file has the default 10.
    EXPECT_EQ(pad_store_deadzone_of(&kPadSpecPsx, p, "abc123456789"), 100);
    EXPECT_EQ(pad_store_deadzone_of(&kPadSpecPsx, p, "short"), 0);
    EXPECT_EQ(pad_store_deadzone_of(&kPadSpecPsx, p, "unknown"), 10);
    EXPECT_EQ(pad_store_has_custom_name(&kPadSpecPsx, p, "abc123456789"), 1);
    char guid[40], name[64];
    ASSERT_EQ(pad_store_nth_device(&kPadSpecPsx, p, 0, guid, name), 1);
    EXPECT_STREQ(guid, "abc123456789");
    EXPECT_STREQ(name, "My Pad");  // [gamepads] came first, name = does not replace it
    ASSERT_EQ(pad_store_nth_device(&kPadSpecPsx, p, 1, guid, name), 1);
    EXPECT_STREQ(name, "Controller short");
    EXPECT_EQ(pad_store_nth_device(&kPadSpecPsx, p, 2, guid, name), 0);
    pad_store_controller_name("0123456789abcdef", name, sizeof name);
    // A GUID this long is cut to its last eight characters, while short was shown whole. The
    // literal is split because a hex escape takes in every hex digit after it, so 89abcdef would
    // be read as part of \xA6.
    EXPECT_STREQ(name, "Controller \xE2\x80\xA6" "89abcdef");
}

TEST(PadStore, RepairWindowUndoesADuplicatedDirection) {
    Store s;
    write_text_file(s.path, "[mapping]\nup = dpdown\ndown = dpdown\nls_up = lefty-\n");
    char out[48];
    // The repair happens while the file is read, which this first lookup causes. Up and down both
    // have dpdown, so up goes back to its default, dpup.
    pad_store_source_label(&kPadSpecPsx, s.path.c_str(), "", 0, out, sizeof out);
    EXPECT_STREQ(out, "dpup");
    EXPECT_NE(s.text().find("up        = dpup\n"), std::string::npos);  // rewritten

    // Without the duplicate the choice stays and nothing is rewritten.
    Store k;
    const std::string kept = "[mapping]\nup = dpdown\ndown = x\nls_up = lefty-\n";
    write_text_file(k.path, kept);
    pad_store_source_label(&kPadSpecPsx, k.path.c_str(), "", 0, out, sizeof out);
    EXPECT_STREQ(out, "dpdown");
    EXPECT_EQ(k.text(), kept);

    // n64's window is inputs 4..7.
    Store n;
    write_text_file(n.path, "[mapping.pad]\ndpad_left = dpright\n");
    // The repair also covers device sections, and works here although the section has no
    // dpad_right line.
    pad_store_source_label(&kPadSpecN64, n.path.c_str(), "pad", 6, out, sizeof out);
    EXPECT_STREQ(out, "dpleft");
}

TEST(PadStore, OldPsxFileGainsTheSticksAndKeepsForeignLines) {
    Store s;
    write_text_file(s.path, "; my notes\n[controller]\nenabled = false\n\n[mapping]\ncross = x\n[extra]\nkey = 1\n");
    pad_store_open(&kPadSpecPsx, s.path.c_str());
    const std::string t = s.text();
    // Lines the store does not manage are gathered at the top in their old order, so [extra] moves
    // above [mapping]. The blank line after enabled is not kept.
    EXPECT_EQ(t.rfind("; my notes\n[controller]\nenabled = false\n[extra]\nkey = 1\n[mapping]\n", 0), 0u);
    EXPECT_NE(t.find("cross     = x\n"), std::string::npos);
    EXPECT_NE(t.find("rs_right  = rightx+\n"), std::string::npos);
}

TEST(PadStore, RoundTripKeepsForeignLinesAndWritesDevices) {
    Store s;
    write_text_file(s.path,
                    "; hand-written\n[controller]\nenabled = true\n\n[mapping]\nls_up = lefty-\n\n"
                    "[mapping.g1]\ncross = x\n");
    // The line break and the \x01 byte are removed from the name, since a raw line break would
    // split the entry in the ini file. The closing bracket stays.
    pad_store_remember(&kPadSpecPsx, s.path.c_str(), "g1", "Pad\nOne]\x01", 30);
    const std::string t = s.text();
    EXPECT_EQ(t.rfind("; hand-written\n[controller]\nenabled = true\n[gamepads]\ng1 = PadOne]\n\n[mapping]\n", 0), 0u);
    // A device section is written in full: the file gave g1 only cross, yet up now has a line with
    // the inherited value. name_custom is 0 because remembering is not renaming.
    EXPECT_NE(t.find("[mapping.g1]\ndeadzone  = 30\nname_custom = 0\nup        = dpup\n"), std::string::npos);
    EXPECT_NE(t.find("cross     = x\n"), std::string::npos);
    // Reading the written file gives the same store.
    pad_store_reload(&kPadSpecPsx, s.path.c_str());
    char out[64];
    pad_store_stored_name(&kPadSpecPsx, s.path.c_str(), "g1", out);
    EXPECT_STREQ(out, "PadOne]");
    EXPECT_EQ(pad_store_deadzone_of(&kPadSpecPsx, s.path.c_str(), "g1"), 30);
    EXPECT_EQ(s.text(), t);
}

TEST(PadStore, Operations) {
    Store s;
    const char* p = s.path.c_str();
    // The arguments after the GUID are the input, the kind (1 button, 2 axis, 0 none), the button
    // or axis number, and the direction. Naming a GUID the store has not seen adds the device.
    pad_store_set_source(&kPadSpecPsx, p, "g1", 6, 1, 3, 0);   // button y
    pad_store_set_source(&kPadSpecPsx, p, "g1", 7, 2, 4, 1);   // lefttrigger+
    pad_store_set_source(&kPadSpecPsx, p, "g1", 8, 2, 1, -1);  // lefty-
    pad_store_set_source(&kPadSpecPsx, p, "g1", 9, 0, 0, 0);   // unbound
    char out[48];
    pad_store_source_label(&kPadSpecPsx, p, "g1", 6, out, sizeof out);
    EXPECT_STREQ(out, "y");
    pad_store_source_label(&kPadSpecPsx, p, "g1", 7, out, sizeof out);
    EXPECT_STREQ(out, "lefttrigger+");
    pad_store_source_label(&kPadSpecPsx, p, "g1", 8, out, sizeof out);
    EXPECT_STREQ(out, "lefty-");
    pad_store_source_label(&kPadSpecPsx, p, "g1", 9, out, sizeof out);
    EXPECT_STREQ(out, "lefttrigger");  // unbound falls back to the default mapping
    EXPECT_NE(s.text().find("l2        = none\n"), std::string::npos);

    // A custom name survives remember; rename sets it.
    pad_store_rename(&kPadSpecPsx, p, "g1", "Mine");
    pad_store_remember(&kPadSpecPsx, p, "g1", "Device Name", -1);
    char name[64];
    pad_store_stored_name(&kPadSpecPsx, p, "g1", name);
    EXPECT_STREQ(name, "Mine");
    // An empty name with custom flag 0 drops the protection that rename gave. A deadzone of -1
    // comes back as the default 10, not as the 0 that a negative number in the file gives.
    pad_store_store_profile(&kPadSpecPsx, p, "g1", "", 0, -1);
    EXPECT_EQ(pad_store_deadzone_of(&kPadSpecPsx, p, "g1"), 10);
    EXPECT_EQ(pad_store_has_custom_name(&kPadSpecPsx, p, "g1"), 0);
    pad_store_reset_mapping(&kPadSpecPsx, p, "g1");
    pad_store_source_label(&kPadSpecPsx, p, "g1", 6, out, sizeof out);
    EXPECT_STREQ(out, "a");
    pad_store_forget(&kPadSpecPsx, p, "g1");
    EXPECT_EQ(pad_store_device_count(&kPadSpecPsx, p), 0);
    EXPECT_EQ(s.text().find("[mapping.g1]"), std::string::npos);
}

TEST(PadStore, SixteenDevicesAtMost) {
    Store s;
    // The seventeenth device, guid16, is turned away; no earlier one is pushed out to make room.
    for (int i = 0; i < 17; ++i) pad_store_remember(&kPadSpecPsx, s.path.c_str(), ("guid" + std::to_string(i)).c_str(), "P", 5);
    EXPECT_EQ(pad_store_device_count(&kPadSpecPsx, s.path.c_str()), 16);
    EXPECT_EQ(s.text().find("[mapping.guid16]"), std::string::npos);
    EXPECT_NE(s.text().find("[mapping.guid15]"), std::string::npos);
}

TEST(PadStore, AFifthSpecIsRefused) {
    Store s;
    PadBindingSpec extra[3];
    // Equal copies at different addresses. Each takes a store of its own, so psx and the three
    // copies fill all four, and kPadSpecN64 itself becomes the fifth although its contents match.
    for (PadBindingSpec& e : extra) e = kPadSpecN64;
    ASSERT_NE(pad_store_open(&kPadSpecPsx, s.path.c_str()), nullptr);
    for (PadBindingSpec& e : extra) ASSERT_NE(pad_store_open(&e, s.dir.file("x.ini").c_str()), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(pad_store_open(&kPadSpecN64, s.dir.file("y.ini").c_str()), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[pad_binds] no free store for spec"), std::string::npos);
}

TEST(PadStore, FailedWritesLeaveTheOldFile) {
    Store s;
    write_text_file(s.path, "[mapping]\nls_up = lefty-\n");
    pad_store_open(&kPadSpecPsx, s.path.c_str());
    const std::string before = s.text();
    testing::internal::CaptureStderr();
    lkt_file_fault_for_test(kFileWriteStepWrite);
    pad_store_set_source(&kPadSpecPsx, s.path.c_str(), "g1", 6, 1, 3, 0);
    lkt_file_fault_for_test(kFileWriteStepNone);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.text(), before);

}

TEST(PadStore, UnreadableFileIsNeverRewritten) {
    Store s;
    // Gives two reasons to rewrite at once: a duplicated direction and no stick entries.
    const std::string locked = "[mapping]\nup = dpdown\ndown = dpdown\n";
    write_text_file(s.path, locked);
    testing::internal::CaptureStderr();
    lkt_file_fault_for_test(kFileWriteStepRead);
    pad_store_open(&kPadSpecPsx, s.path.c_str());  // would repair and rewrite
    // The mappings on disk could not be read, so saving here would replace them with defaults plus
    // g2.
    pad_store_remember(&kPadSpecPsx, s.path.c_str(), "g2", "P", 5);
    lkt_file_fault_for_test(kFileWriteStepNone);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(s.text(), locked);
}

TEST(PadStore, FileBeside) {
    struct Case {
        const char* base;
        const char* out;
    };
    const Case cases[] = {{nullptr, "input.ini"},         {"keybinds.ini", "input.ini"}, {"a/b/keybinds.ini", "a/b/input.ini"},
                          {"a\\b/c\\k.ini", "a\\b/c\\input.ini"}, {"/x/", "/x/input.ini"}};
    for (const Case& c : cases) {
        char out[1024];
        bind_file_beside(c.base, "input.ini", out, sizeof out);
        EXPECT_STREQ(out, c.out) << (c.base ? c.base : "(null)");
    }
}

namespace {

// A psx launcher whose keybinds.ini and input.ini live in a fresh folder.
struct PsxBridge {
    TempDir dir;
    std::unique_ptr<LauncherState> state = std::make_unique<LauncherState>();
    std::string keybinds = dir.file("keybinds.ini");
    std::string store = dir.file("input.ini");
    // An empty store_text writes no file, so the load meets a missing input.ini.
    explicit PsxBridge(const std::string& store_text = "", const char* console = "psx") {
        pad_store_reset_for_test();
        if (!store_text.empty()) write_text_file(store, store_text);
        state->profile = platform_profile_by_id(console);
        state->player_count = 8;
        state->settings.psx_multitap = 1;
    }
    void load() {
        testing::internal::CaptureStdout();
        // No path to input.ini is passed. It is found in the folder of the files named here, which
        // is why store must point into that folder.
        bind_load_all(state.get(), dir.file("config.ini").c_str(), keybinds.c_str());
        testing::internal::GetCapturedStdout();
    }
    // Call it before load, which fills in names from GUIDs. index counts from 0, while the bind_
    // calls take players from 1.
    void on_pad(int index, const char* guid, int instance = -1, const char* name = "") {
        // 2 means gamepad and 1 keyboard.
        state->settings.input_source[index] = 2;
        std::snprintf(state->settings.pad_guid[index], 40, "%s", guid);
        // Stored as instance + 1, so the default -1 becomes 0 and means no particular pad, while
        // instance 0 stays distinct.
        state->settings.pad_instance[index] = instance + 1;
        std::snprintf(state->player_pad_name[index], 64, "%s", name);
    }
    ~PsxBridge() {
        pad_store_reset_for_test();
        // The folder is deleted with dir once this body has run, so the bridge must not keep paths
        // into it.
        bind_set_keybinds_path(nullptr);
        bind_set_config_path(nullptr);
    }
};

PadInfo pad(uint32_t id, const char* name, const char* guid) {
    PadInfo p = {};
    p.instance_id = id;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.guid, sizeof p.guid, "%s", guid);
    return p;
}

}  // namespace

TEST(PadStoreBridge, LoadNamesGamepadPlayers) {
    PsxBridge b("[gamepads]\nstoredguid1 = Stored Pad\n[mapping]\nls_up=lefty-\n");
    b.on_pad(0, "abcde");
    b.on_pad(1, "0123456789abcdef");
    b.on_pad(2, "storedguid1", -1, "Gamepad");
    b.load();
    EXPECT_STREQ(b.state->player_pad_name[0], "Controller abcde");
    EXPECT_STREQ(b.state->player_pad_name[1], "Controller \xE2\x80\xA6" "89abcdef");
    EXPECT_STREQ(b.state->player_pad_name[2], "Stored Pad");
    EXPECT_STREQ(b.state->pad_labels[0][6], "a");  // cross from the defaults
}

TEST(PadStoreBridge, ForgetMovesEveryPlayerOnThatPadToTheKeyboard) {
    PsxBridge b;
    b.on_pad(0, "shared", 3, "Pad");
    b.on_pad(1, "other", 4, "Pad");
    b.on_pad(2, "shared", 5, "Pad");
    b.load();
    pad_store_remember(&kPadSpecPsx, b.store.c_str(), "shared", "Pad", 5);
    // Names player 1, but the stored profile belongs to the GUID, so player 3 on the same GUID
    // loses its pad as well, although its instance differs.
    bind_forget_pad_psx(b.state.get(), 1);
    EXPECT_EQ(b.state->settings.input_source[0], 1);
    EXPECT_EQ(b.state->settings.input_source[1], 2);
    EXPECT_EQ(b.state->settings.input_source[2], 1);
    EXPECT_EQ(b.state->settings.pad_guid[2][0], '\0');
    EXPECT_EQ(read_text_file(b.store).find("[mapping.shared]"), std::string::npos);
}

TEST(PadStoreBridge, SyncGivesIdenticalPadsToTwoPlayers) {
    PsxBridge b;
    b.state->player_count = 2;
    b.state->settings.psx_multitap = 0;
    b.on_pad(0, "");
    b.on_pad(1, "");
    b.load();
    // Two pads with one GUID and one name can be told apart only by instance ID.
    PadInfo pads[2] = {pad(7, "Twin", "sameguid"), pad(9, "Twin", "sameguid")};
    bind_sync_pads_psx(b.state.get(), pads, 2);
    // ID 7 plus one, as in on_pad; player_pad_id below holds the bare ID.
    EXPECT_EQ(b.state->settings.pad_instance[0], 8);
    EXPECT_EQ(b.state->settings.pad_instance[1], 10);
    EXPECT_STREQ(b.state->settings.pad_guid[1], "sameguid");
    // A second frame keeps each player on its own pad.
    bind_sync_pads_psx(b.state.get(), pads, 2);
    EXPECT_EQ(b.state->player_pad_id[0], 7);
    EXPECT_EQ(b.state->player_pad_id[1], 9);
    // Saving at exit stores one profile under the shared GUID.
    bind_save_pads_psx(b.state.get());
    EXPECT_EQ(pad_store_device_count(&kPadSpecPsx, b.store.c_str()), 1);
    char name[64];
    pad_store_stored_name(&kPadSpecPsx, b.store.c_str(), "sameguid", name);
    EXPECT_STREQ(name, "Twin");
}

TEST(PadStoreBridge, SyncWithoutPadsTakesARememberedOne) {
    PsxBridge b("[gamepads]\nremembered = Old Pad\n[mapping]\nls_up=lefty-\n");
    b.state->player_count = 2;
    b.on_pad(0, "");
    b.load();
    // With nothing plugged in, a player set to gamepad but without a GUID gets the remembered
    // device. Its ID stays 0, as no live pad stands behind it.
    bind_sync_pads_psx(b.state.get(), nullptr, 0);
    EXPECT_STREQ(b.state->settings.pad_guid[0], "remembered");
    EXPECT_STREQ(b.state->player_pad_name[0], "Old Pad");
    EXPECT_EQ(b.state->player_pad_id[0], 0);
    // The pad comes back: its own name is shown and remembered.
    PadInfo pads[1] = {pad(4, "New Name", "remembered")};
    bind_sync_pads_psx(b.state.get(), pads, 1);
    EXPECT_STREQ(b.state->player_pad_name[0], "New Name");
    EXPECT_EQ(b.state->player_pad_id[0], 4);
    char stored[64];
    pad_store_stored_name(&kPadSpecPsx, b.store.c_str(), "remembered", stored);
    // Old Pad was not a custom name, so the connected pad's own name replaces it. A custom name
    // survives being remembered again, as Operations shows.
    EXPECT_STREQ(stored, "New Name");
}

TEST(PadStoreBridge, SetPadBindingRenameAndReset) {
    PsxBridge b;
    b.on_pad(0, "g1", 2, "Pad");
    b.load();
    bind_set_pad_binding(b.state.get(), 1, 6, 1, 3, 0);  // cross -> y
    EXPECT_STREQ(b.state->pad_labels[0][6], "y");
    bind_rename_pad_psx(b.state.get(), 1, "Renamed");
    EXPECT_STREQ(b.state->player_pad_name[0], "Renamed");
    // No path is passed: the bridge uses the store set up by load.
    EXPECT_EQ(bind_pad_store_has_custom_name_psx("g1"), 1);
    bind_save_pad_profile_psx(b.state.get(), 1);
    char name[64];
    pad_store_stored_name(&kPadSpecPsx, b.store.c_str(), "g1", name);
    EXPECT_STREQ(name, "Renamed");
    bind_reset_player(b.state.get(), 1);
    EXPECT_STREQ(b.state->pad_labels[0][6], "a");
    // Without a GUID nothing is stored.
    bind_set_pad_binding(b.state.get(), 2, 6, 1, 3, 0);
    EXPECT_EQ(bind_pad_store_count_psx(), 1);
}
