// run_window's bookkeeping that needs no window: launcher-window.ini, the
// relaunch path and the "not available" result.
#include <gtest/gtest.h>

#include <string>

#include "launcher/core/host_desc.h"
#include "launcher/core/launcher.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(LauncherWindowIni, SizeValues) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"640", 640},        {"  640  \r\n", 640}, {"+640\n", 640}, {"200", 200},   {"16384", 16384},
        {"199", 0},          {"16385", 0},         {"640px", 0},    {"", 0},        {"\n", 0},
        {"-640", 0},         {"99999999999999999999", 0}, {"64 0", 0}, {"abc", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(launcher_window_size_value(c.text), c.value) << "'" << c.text << "'";
}

TEST(LauncherWindowIni, PathBesideTheConfiguration) {
    struct Case {
        const char* config;
        std::string path;
    } cases[] = {
        {nullptr, ""},
        {"", ""},
        {"config.ini", "launcher-window.ini"},
        {"/home/p/game/config.ini", "/home/p/game/launcher-window.ini"},
        {"C:/Games/a\\b\\config.ini", "C:/Games/a\\b\\launcher-window.ini"},
        {"a\\b/c/config.ini", "a\\b/c/launcher-window.ini"},
    };
    for (const Case& c : cases) EXPECT_EQ(launcher_window_ini_path(c.config), c.path) << (c.config ? c.config : "null");
    // A folder part that leaves no room for the name: no file at all.
    const std::string deep = std::string(1004, 'd') + "/config.ini";
    EXPECT_EQ(launcher_window_ini_path(deep.c_str()), "");
    const std::string fits = std::string(1003, 'd') + "/config.ini";
    EXPECT_EQ(launcher_window_ini_path(fits.c_str()).size(), 1023u);
}

TEST(LauncherWindowIni, ReadFallsBackUnlessBothValuesAreValid) {
    TempDir dir;
    const std::string path = dir.file("launcher-window.ini");
    struct Case {
        std::string text;
        int w, h;
    } cases[] = {
        {"logical_width=640\nlogical_height=480\n", 640, 480},
        {"logical_width=640\n", 1100, 880},
        {"logical_width=640\nlogical_height=100\n", 1100, 880},
        {" logical_width=640\nlogical_height=480\n", 1100, 880},  // leading blank: not the key
        {"LOGICAL_WIDTH=640\nlogical_height=480\n", 1100, 880},
        {"# c\nlogical_width=500\nlogical_height=480\nlogical_width=700\n", 700, 480},  // a later line wins
        {"logical_width=640\r\nlogical_height=480\r\n", 640, 480},
    };
    for (const Case& c : cases) {
        write_text_file(path, c.text);
        int w = 0, h = 0;
        launcher_window_ini_read(path.c_str(), &w, &h);
        EXPECT_EQ(w, c.w) << c.text;
        EXPECT_EQ(h, c.h) << c.text;
    }
    int w = 0, h = 0;
    launcher_window_ini_read(dir.file("missing.ini").c_str(), &w, &h);
    EXPECT_EQ(w, 1100);
    EXPECT_EQ(h, 880);

    launcher_window_ini_write(path.c_str(), 960, 600);
    EXPECT_EQ(read_text_file(path), "# Launcher dimensions in logical UI units.\nlogical_width=960\nlogical_height=600\n");
    launcher_window_ini_write(path.c_str(), 199, 600);  // out of range: the old file stays
    EXPECT_EQ(read_text_file(path), "# Launcher dimensions in logical UI units.\nlogical_width=960\nlogical_height=600\n");
}

TEST(RunWindow, WithoutAWindowItIsUnavailableAndTouchesNothing) {
    // The test environment runs SDL's dummy video driver: no OpenGL.
    TempDir dir;
    const std::string config = dir.file("config.ini");
    write_text_file(config, "[General]\nSkipLauncher = 0\n");
    LauncherHostDesc host{};
    host.console_name = "SUPER NINTENDO";
    host.config_path = config.c_str();
    LauncherSettings settings{};
    settings.volume = 33;
    char out[64] = "untouched";
    EXPECT_EQ(run_window("t", &settings, &host, ".", "game.sfc", out, sizeof out), 2);
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(settings.volume, 33);
    EXPECT_FALSE(file_exists(dir.file("launcher-window.ini")));
    char relaunch[16] = "x";
    EXPECT_FALSE(lkt_get_relaunch_path(relaunch, sizeof relaunch)) << "emptied at every entry";
    EXPECT_FALSE(lkt_get_relaunch_path(nullptr, 4));
}

}  // namespace
