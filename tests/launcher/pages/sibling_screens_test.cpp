// The dashboard, settings and controller screens draw the sibling consoles'
// rows through the section table: each case sets up a fake host, draws one
// section entry as the screens do, and looks for the row's own texts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include <map>

#include "launcher/core/backend.h"
#include "launcher/core/hooks.h"
#include "launcher/pages/bios_discs.h"
#include "launcher/pages/controller_others.h"
#include "launcher/pages/memcard_slot.h"
#include "launcher/pages/sections.h"
#include "launcher/pages/sibling_sections.h"
#include "mods/provider.h"
#include "tests/support/sibling_page.h"

namespace {

using Texts = std::vector<std::string>;

const char* const kShortcuts[1] = {"Quick save"};

// Reports two features, so a reader that stops at the disabled feature 0 never reaches the camera
// keys of feature 1.
int one_feature(void*) { return 2; }
// Feature 0 is disabled; feature 1 is enabled and adds camera keys.
int camera_feature(void*, int index, ProviderFeatureRecord* out) {
    *out = ProviderFeatureRecord{};
    out->adds_camera_controls = 1;
    out->enabled = index == 1;
    return 1;
}
// Gives the same answer for both indexes: camera keys are offered, but enabled keeps the zero from
// the reset above. A page that looked only at adds_camera_controls would wrongly draw the camera
// section.
int disabled_camera_feature(void*, int, ProviderFeatureRecord* out) {
    *out = ProviderFeatureRecord{};
    out->adds_camera_controls = 1;
    return 1;
}

// Fills in the two feature calls and leaves the rest of the table zeroed. The pages get a pointer
// to the caller's copy, so that copy has to outlive the drawing.
LauncherProviderTable camera_mods(int (*get)(void*, int, ProviderFeatureRecord*)) {
    LauncherProviderTable t{};
    t.feature_count = one_feature;
    t.feature_get = get;
    return t;
}

// Finds the entry by its id and draws it through the table's own function pointer. The table ends
// at the entry with an empty id. An unknown id is reported as a failure, because otherwise checks
// for absent texts would pass on a page that drew nothing; the failure is not fatal, so the caller
// still runs its text checks.
void draw_section(SiblingPage& p, const char* id) {
    for (const SettingsSection* row = page_sections(); row->id[0]; ++row)
        if (std::strcmp(row->id, id) == 0) {
            p.draw2([&] { row->draw(p.s.get(), &p.theme()); });
            return;
        }
    ADD_FAILURE() << "no section " << id;
}

// Compares whole strings, so "Rename" can be expected absent while "Rename Gamepad" is shown.
bool has(const Texts& t, const std::string& s) { return std::find(t.begin(), t.end(), s) != t.end(); }

// The brackets in the failure message show where one drawn text ends and the next begins.
std::string joined(const Texts& t) {
    std::string out;
    for (const std::string& s : t) out += "[" + s + "] ";
    return out;
}

// Where each texture landed in the last frame's draw lists: the bounds of
// the vertices drawn with it (the font atlas is texture 0 here).
std::map<intptr_t, ImRect> drawn_textures() {
    std::map<intptr_t, ImRect> out;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data && l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            const intptr_t id = reinterpret_cast<intptr_t>(cmd.TextureId);
            if (id == 0 || cmd.ElemCount == 0) continue;
            // Starts inside out, with the minimum above the maximum, so the first vertex added
            // sets all four sides.
            ImRect r(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
            // Commands share the list's buffers: IdxOffset says where this command's indexes start
            // and VtxOffset is added to each index. With IdxOffset 6 and ElemCount 6 the loop
            // reads index entries 6 to 11. The clip rectangle is not applied, so a picture partly
            // clipped still counts at its full size.
            for (unsigned e = 0; e < cmd.ElemCount; ++e)
                r.Add(list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + e] + cmd.VtxOffset].pos);
            // A texture drawn by several commands ends up with one box around them all.
            if (out.count(id)) out[id].Add(r);
            else out[id] = r;
        }
    }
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
    // A null before or after makes an empty std::function, which the loop skips. The lambdas that
    // set mods capture the camera tables by reference, so those tables are declared outside the
    // loop.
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
             // Feature 1 of this table is enabled, which brings in "3D CAMERA"; the last case uses
             // the table with no enabled feature and expects the heading to be missing.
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
        // A new page for each case, so switches and settings from one row of the table cannot
        // reach the next.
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
    // Players count from zero here, so 1 is the player the heading calls "PLAYER 2".
    p.s->selected_player = 1;
    draw_section(p, "controller_config");
    const Texts t = p.texts();
    // Shows that the controller section was really drawn; the two absence checks below would also
    // pass on an empty page.
    EXPECT_TRUE(has(t, "CONTROLLER - PLAYER 2")) << joined(t);
    EXPECT_FALSE(has(t, "MOTION"));
    EXPECT_FALSE(has(t, "3D CAMERA"));
}

// The cartridge, colour chip, memory card and verdict pictures are the back
// end's textures, each at its size; without them nothing is drawn from a
// texture (outlines and marks keep the place).
TEST(SiblingScreens, PicturesComeFromTheBackEnd) {
    // Each record is a texture id, a width and a height. The ids are made-up numbers, all
    // different and none of them 0, because drawn_textures() skips 0 as the font atlas.
    LauncherTextures pictures{};
    pictures.tpak_empty = {11, 176, 224};  // 88 x 112 at half size
    pictures.carts[2] = {12, 56, 56};      // the blue chip, 28 x 28
    pictures.carts[0] = {15, 56, 56};      // the empty chip
    pictures.memcard = {13, 148, 164};     // 37:41, 108 high in the normal layout
    pictures.verdict[0] = {14, 40, 20};    // "Disc verified": twice as wide as high
    struct Case {
        const char* name;
        const char* console;
        std::function<void(SiblingPage&)> draw;
        // A function instead of a fixed map, because the verdict's size depends on the line
        // height, which is known only once the case has drawn.
        std::function<std::map<intptr_t, ImVec2>()> sizes;  // texture -> drawn size, after the draw
    };
    float line = 0;  // the text line height, read while drawing
    TpakCartInfo blue{};
    blue.valid = 1;
    // The colour picks the chip: 2 leads to carts[2], texture 12, while the empty slot draws
    // carts[0], texture 15.
    blue.colour = 2;
    const Case cases[] = {
        {"adapter card, blue cartridge", "NINTENDO 64",
         [&](SiblingPage& p) {
             std::snprintf(p.s->settings.tpak_rom_path[0], 512, "/roms/pocket.gb");
             std::memcpy(p.s->tpak_info[0], &blue, sizeof blue);
             // Marks the slot as already read, so the card shows the record copied in above.
             p.s->tpak_probed[0] = true;
             p.draw2([&] { section_draw_tpak_slot(p.s.get(), &p.theme(), 0); });
         },
         [] { return std::map<intptr_t, ImVec2>{{11, ImVec2(88, 112)}, {12, ImVec2(28, 28)}}; }},
        {"adapter card, empty", "NINTENDO 64",
         [&](SiblingPage& p) { p.draw2([&] { section_draw_tpak_slot(p.s.get(), &p.theme(), 0); }); },
         [] { return std::map<intptr_t, ImVec2>{{11, ImVec2(88, 112)}, {15, ImVec2(28, 28)}}; }},
        {"memory card", "PLAYSTATION",
         [&](SiblingPage& p) {
             // The layout choice is not held by the page, so it is set here rather than left to
             // whatever was drawn before. At 108 high the card is 108 * 148 / 164, about 97.5,
             // wide.
             page_memcard_set_tall(false);
             p.draw2([&] { page_draw_memcard_slot(p.s.get(), &p.theme(), 0); });
         },
         [] { return std::map<intptr_t, ImVec2>{{13, ImVec2(108.0f * 148 / 164, 108)}}; }},
        {"verdict", "PLAYSTATION",
         [&](SiblingPage& p) {
             p.s->has_game_file = true;
             p.s->disc_layout_status = 1;
             p.draw2([&] {
                 // Read inside the draw, while a frame and its font are current. A line height of
                 // 20 would make the picture 27 high and 54 wide.
                 line = ImGui::GetTextLineHeight();
                 page_draw_disc_verdict(p.s.get(), &p.theme(), 400);
             });
         },
         [&] { return std::map<intptr_t, ImVec2>{{14, ImVec2(2 * 1.35f * line, 1.35f * line)}}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SiblingPage p(c.console);
        p.init();
        backend_set_textures(&pictures);
        c.draw(p);
        const auto drawn = drawn_textures();
        // Taken back before the checks: the ASSERT below can leave the test early, and the back
        // end must not keep a pointer to the local pictures.
        backend_set_textures(nullptr);
        const auto sizes = c.sizes();
        // The loop below looks only at the expected textures, so this count is what catches an
        // extra one.
        EXPECT_EQ(drawn.size(), sizes.size());
        for (const auto& [id, size] : sizes) {
            // Has to be fatal, since at() would throw for a texture that was not drawn.
            ASSERT_EQ(drawn.count(id), 1u) << "texture " << id;
            EXPECT_NEAR(drawn.at(id).GetWidth(), size.x, 0.5f) << "texture " << id;
            EXPECT_NEAR(drawn.at(id).GetHeight(), size.y, 0.5f) << "texture " << id;
        }
        // Draws the same state again with the textures taken away, so only the pictures can make
        // the difference.
        c.draw(p);
        EXPECT_TRUE(drawn_textures().empty()) << "no pictures loaded";
    }
}
