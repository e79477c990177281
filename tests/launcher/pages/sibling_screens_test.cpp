// The dashboard, settings and controller screens draw the sibling consoles'
// rows through the section table: each case sets up a fake host, draws one
// section entry as the screens do, and looks for the row's own texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "launcher/core/hooks.h"
#include "launcher/pages/controller_others.h"
#include "launcher/pages/sections.h"
#include "mods/provider.h"
#include "tests/support/sibling_page.h"

namespace {

using Texts = std::vector<std::string>;

const char* const kShortcuts[1] = {"Quick save"};

int one_feature(void*) { return 2; }
// Feature 0 is disabled; feature 1 is enabled and adds camera keys.
int camera_feature(void*, int index, ProviderFeatureRecord* out) {
    *out = ProviderFeatureRecord{};
    out->adds_camera_controls = 1;
    out->enabled = index == 1;
    return 1;
}
int disabled_camera_feature(void*, int, ProviderFeatureRecord* out) {
    *out = ProviderFeatureRecord{};
    out->adds_camera_controls = 1;
    return 1;
}

LauncherProviderTable camera_mods(int (*get)(void*, int, ProviderFeatureRecord*)) {
    LauncherProviderTable t{};
    t.feature_count = one_feature;
    t.feature_get = get;
    return t;
}

void draw_section(SiblingPage& p, const char* id) {
    for (const SettingsSection* row = page_sections(); row->id[0]; ++row)
        if (std::strcmp(row->id, id) == 0) {
            p.draw2([&] { row->draw(p.s.get(), &p.theme()); });
            return;
        }
    ADD_FAILURE() << "no section " << id;
}

bool has(const Texts& t, const std::string& s) { return std::find(t.begin(), t.end(), s) != t.end(); }

std::string joined(const Texts& t) {
    std::string out;
    for (const std::string& s : t) out += "[" + s + "] ";
    return out;
}

}  // namespace

TEST(SiblingScreens, EachScreenDrawsTheSiblingRows) {
    LauncherProviderTable camera = camera_mods(camera_feature);
    LauncherProviderTable no_camera = camera_mods(disabled_camera_feature);
    struct Case {
        const char* name;
        const char* console;
        const char* section;
        std::function<void(SiblingPage&)> before;   // host switches, before model_init
        std::function<void(SiblingPage&)> after;    // state, after model_init
        Texts shown;
        Texts absent;
    };
    const Case cases[] = {
        {"settings SYSTEM", "PLAYSTATION", "system", [](SiblingPage& p) { p.host.bios_supported = 1; }, nullptr,
         {"SYSTEM", "BIOS", "Use the included BIOS"}, {}},
        {"settings SOLAR", "GAME BOY ADVANCE", "solar", nullptr, nullptr, {"SOLAR SENSOR", "Light source"}, {}},
        {"settings INPUT", "PLAYSTATION", "input", nullptr, [](SiblingPage& p) { p.s->player_count = 4; },
         {"INPUT", "Multitap"}, {}},
        {"dashboard memory cards", "PLAYSTATION", "save", nullptr, nullptr, {"Memory Card 1", "Memory Card 2", "New"},
         {}},
        {"dashboard disc game", "PLAYSTATION", "game", nullptr, nullptr,
         {"No readable cover images in this folder.", "No disc selected"}, {}},
        {"dashboard adapter card", "NINTENDO 64", "tpak", [](SiblingPage& p) { p.host.paks_offered = 1; },
         [](SiblingPage& p) { p.s->settings.pak_kind[0] = 1; },
         {"PLAYER 1 - CARTRIDGE ADAPTER", "No cartridge", "Insert cartridge..."}, {}},
        {"controller n64 row and pak", "NINTENDO 64", "controller_config",
         [](SiblingPage& p) { p.host.paks_offered = 1; }, [](SiblingPage& p) { p.s->settings.pak_kind[0] = 1; },
         {"Save Profile", "Rename Gamepad", "Delete Gamepad", "CONTROLLER PAK", "Insert cartridge...", "Auto Map All"},
         {"Rename", "Delete Profile"}},
        {"controller psx keyboard", "PLAYSTATION", "controller_config", nullptr,
         [](SiblingPage& p) { p.s->settings.input_source[0] = 1; },
         {"Rename Gamepad", "KEYBOARD BINDINGS - PLAYER 1", "Map All Bindings"}, {"Auto Map All", "Delete Profile"}},
        {"controller mouse, motion and camera", "PLAYSTATION", "controller_config",
         [](SiblingPage& p) {
             p.host.mouse_offered = 1;
             p.host.gyro_offered = 1;
         },
         [&camera](SiblingPage& p) {
             p.s->settings.input_source[0] = 1;
             p.s->mods = &camera;
         },
         {"MOUSE", "MOTION", "3D CAMERA"}, {}},
        {"controller light gun and shortcuts", "PLAYSTATION", "controller_config",
         [](SiblingPage& p) {
             p.host.zapper_offered = 1;
             p.host.shortcut_names = kShortcuts;
             p.host.shortcut_count = 1;
         },
         nullptr, {"KEYBOARD BINDINGS - PLAYER 1", "LIGHT GUN", "HOST SHORTCUTS", "Quick save"}, {}},
        {"camera keys only for an enabled feature", "PLAYSTATION", "controller_config", nullptr,
         [&no_camera](SiblingPage& p) { p.s->mods = &no_camera; }, {"KEYBOARD BINDINGS - PLAYER 1"},
         {"3D CAMERA", "MOUSE", "MOTION", "LIGHT GUN", "HOST SHORTCUTS"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SiblingPage p(c.console, ImVec2(1100, 2000));
        if (c.before) c.before(p);
        p.init();
        if (c.after) c.after(p);
        draw_section(p, c.section);
        const Texts t = p.texts();
        for (const std::string& s : c.shown) EXPECT_TRUE(has(t, s)) << s << " in " << joined(t);
        for (const std::string& s : c.absent) EXPECT_FALSE(has(t, s)) << s << " in " << joined(t);
    }
}

// Player 2 gets no motion or camera section even where player 1 would.
TEST(SiblingScreens, MotionAndCameraOnlyForPlayerOne) {
    LauncherProviderTable camera = camera_mods(camera_feature);
    SiblingPage p("PLAYSTATION", ImVec2(1100, 2000));
    p.host.gyro_offered = 1;
    p.init();
    p.s->mods = &camera;
    p.s->selected_player = 1;
    draw_section(p, "controller_config");
    const Texts t = p.texts();
    EXPECT_TRUE(has(t, "CONTROLLER - PLAYER 2")) << joined(t);
    EXPECT_FALSE(has(t, "MOTION"));
    EXPECT_FALSE(has(t, "3D CAMERA"));
}
