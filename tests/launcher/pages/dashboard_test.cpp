/*
 * Checks the dashboard's game and controller sections, the helpers behind them and the seat a
 * netplay player is given. Most tests draw both sections side by side, click by text, and compare
 * the shown texts, the launcher state and the files on disk. File pickers never open: a
 * replacement runner records each request and answers it at once from global variables. The pure
 * rules, such as box-art height, picture choice and seat order, are tested from tables of cases
 * without drawing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <cfloat>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "launcher/core/backend.h"
#include "launcher/core/game_file.h"
#include "launcher/core/hooks.h"
#include "launcher/core/model.h"
#include "launcher/core/profile.h"
#include "launcher/pages/dashboard_controllers.h"
#include "launcher/pages/game_section.h"
#include "launcher/pages/install.h"
#include "launcher/pages/page_pick.h"
#include "launcher/pages/saves_rows.h"
#include "tests/launcher/pages/pages_fixture.h"
#include "tests/support/fake_netplay.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Taller than the 1100 high page window, so that both columns fit on the display.
const ImVec2 kDisplay(1280, 1200);

// Requests the pages make, answered with `answer` (null: cancelled).
std::vector<FileRequest> g_requests;
// Set the answer before the click, as the runner reads it while the page is still handling that
// click. When g_cancel is true the answer is ignored and the page receives null.
std::string g_answer;
bool g_cancel = false;
// Keeps only the FileRequest part, which holds what the tests compare, and records it before the
// callback runs. The callback is called directly, so the result is in the state by the time the
// draw returns.
void answer_request(LauncherState*, PagePickRequest& request) {
    g_requests.push_back(request);
    if (request.on_done) request.on_done(g_cancel ? nullptr : g_answer.c_str());
}

std::string g_clipboard;
// Null is stored as an empty string, since a std::string may not be assigned a null pointer.
void record_clipboard(void*, const char* text) { g_clipboard = text ? text : ""; }

// Creates the parent folders first, because opening a stream for writing does not. Binary mode
// keeps the bytes as given.
void write_file(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A missing file reads as an empty string too, so tests that care about the difference ask
// fs::exists.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Dashboard : public ::testing::Test {
protected:
    // Hooks, picker runner, answers, save rows and player tab are all shared between tests, so
    // each is set to a known start. The host keeps a bare pointer to the save path, which is why
    // the string is a member that lives as long as the fixture. No save file is written here, so
    // tests begin without one.
    void SetUp() override {
        lkt_hooks_reset();
        launcher_pages_install(lkt_hooks());
        page_pick_set_runner_for_test(answer_request);
        g_requests.clear();
        g_answer.clear();
        g_cancel = false;
        page_saves_reset();
        page_set_player_tab(0);
        save_path_ = dir_.file("saves/save.srm");
        host_.host.battery_save_path = save_path_.c_str();
    }
    void TearDown() override {
        page_pick_set_runner_for_test(nullptr);
        lkt_hooks_reset();
    }
    // The dashboard's two SNES sections, game beside controller.
    void draw(LauncherHarness& h, LauncherState& s, int frames = 3) {
        // The clipboard function belongs to the current ImGui context, and a test creates its
        // harness only after SetUp, so it is set here on every draw.
        ImGui::GetIO().SetClipboardTextFn = record_clipboard;
        for (int i = 0; i < frames; ++i)
            h.frame([&] {
                page_window(ImVec2(1200, 1100), [&] {
                    // Two columns 560 wide stand side by side. The picture test relies on this
                    // when it expects the pad picture to the right of x = 600.
                    ImGui::BeginChild("left", ImVec2(560, 1000));
                    if (const SettingsSection* game = settings_section_find(s.profile->dashboard_sections, "game", &s))
                        game->draw(&s, &h.theme());
                    ImGui::EndChild();
                    ImGui::SameLine();
                    ImGui::BeginChild("right", ImVec2(560, 1000));
                    if (const SettingsSection* pads =
                            settings_section_find(s.profile->dashboard_sections, "controller", &s))
                        pads->draw(&s, &h.theme());
                    ImGui::EndChild();
                });
            });
    }
    TempDir dir_;
    TestSnesHost host_;
    std::string save_path_;
};

TEST_F(Dashboard, SnesDashboardTexts) {
    LauncherHarness h(1.0f, kDisplay);
    LauncherState s = host_.state();
    draw(h, s);
    const auto texts = shown_texts(h);
    // ImGui displays only the part of a label before "###" and uses the rest as the id. The tab
    // "PLAYER 1###ptab0" and the card title "PLAYER 1" are therefore separate texts, and tests
    // click a tab by its full label.
    const std::vector<std::string> expected = {
        "No ROM loaded", "File", "(none)", "Browse For ROM", "No desktop file picker (zenity/kdialog) found.",
        "Browse For ROM (built-in)", "Save", "no save yet", "Import", "Clear",
        "PLAYER 1###ptab0", "PLAYER 2###ptab1", "PLAYER 1", "Keyboard", "Configure", "connected"};
    EXPECT_EQ(in_order(texts, expected), expected);
    EXPECT_FALSE(h.showed("Region")) << "the test host gives no subtitle";
    EXPECT_FALSE(h.showed("Copy details"));
    EXPECT_FALSE(h.showed("MSU-1 patch available"));
}

TEST_F(Dashboard, BrowseAsksForTheGameFileAndTheModelTakesIt) {
    const std::string rom = dir_.file("game.sfc");
    write_file(rom, std::string(0x8000, '\0'));
    LauncherHarness h(1.0f, kDisplay);
    LauncherState s = host_.state();
    draw(h, s);
    // The answer is in place before the click, since the request is answered during the draw that
    // handles it.
    g_answer = rom;
    ASSERT_TRUE(h.click("Browse For ROM"));
    draw(h, s);
    // Exactly one request, although three frames were drawn after the click.
    ASSERT_EQ(g_requests.size(), 1u);
    const FileRequest& r = g_requests[0];
    EXPECT_EQ(r.title, "Select ROM");
    EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.sfc", "*.smc", "*.fig", "*.swc"}));
    EXPECT_EQ(r.description, "SNES ROM (.sfc .smc .fig .swc)");
    EXPECT_FALSE(r.nested);
    // No game is chosen yet, so there is no path to start from.
    EXPECT_EQ(r.default_path, "");
    EXPECT_STREQ(s.game_path, rom.c_str());
    EXPECT_TRUE(h.showed("game.sfc"));

    // A cancelled request changes nothing; the next one starts at the file.
    g_cancel = true;
    // The runner passes null this time. The request still starts at the current game, and the
    // state must keep that path.
    ASSERT_TRUE(h.click("Browse For ROM"));
    draw(h, s);
    ASSERT_EQ(g_requests.size(), 2u);
    EXPECT_EQ(g_requests[1].default_path, rom);
    EXPECT_STREQ(s.game_path, rom.c_str());
}

TEST_F(Dashboard, GameRequestRules) {
    const std::string rom = dir_.file("a.sfc"), hint = dir_.file("hint.sfc");
    write_file(rom, "x");
    write_file(hint, "y");
    LauncherState s = host_.state();
    // The null in the middle must be skipped without ending the list: a count of 3 gives two
    // patterns, and "*.smc" after the gap is kept.
    const char* const patterns[] = {"*.sfc", nullptr, "*.smc"};
    // The start path is the current game if that file exists, otherwise the hint from the
    // environment if it names a file, otherwise empty. In the third case the game is gone and the
    // hint is a folder, so neither is used. A null or empty title becomes "Select game file".
    struct Case {
        const char* title;
        std::string game;
        const char* env;
        const char* expect_title;
        std::string expect_default;
    } cases[] = {
        {"Pick", rom, hint.c_str(), "Pick", rom},
        {"", "", hint.c_str(), "Select game file", hint},
        {nullptr, dir_.file("gone.sfc"), dir_.path().c_str(), "Select game file", ""},
        {"Pick", "", nullptr, "Pick", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect_default);
        lkt_copy(s.game_path, c.game.c_str());
        // The environment keeps its value from one case to the next, so a case without a hint has
        // to remove it.
        if (c.env) setenv("RECOMP_DISC_HINT", c.env, 1);
        else unsetenv("RECOMP_DISC_HINT");
        const FileRequest r = page_make_game_request(&s, c.title, patterns, 3, "desc", true);
        EXPECT_EQ(r.title, c.expect_title);
        EXPECT_EQ(r.default_path, c.expect_default);
        EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.sfc", "*.smc"}));
        EXPECT_TRUE(r.nested);
        EXPECT_EQ(r.kind, kPickerOpen);
    }
    // Removed again so that tests running later in the same process do not see a hint.
    unsetenv("RECOMP_DISC_HINT");
}

TEST_F(Dashboard, BoxArtHeight) {
    // The height is what is left after two margins and the reserved part, capped at 368: 326 - 16
    // - 198 = 112. Below 96 the result is 0 and not a smaller picture, so 309, which leaves 95,
    // gives none.
    const struct {
        float given, margin, reserved, height;
    } cases[] = {
        {2000, 8, 198, 368},  // tall windows are capped
        {600, 8, 198, 368},   // 600 - 16 - 198 = 386, capped
        {500, 8, 198, 286},
        {326, 8, 198, 112},
        {310, 8, 198, 96},    // exactly the floor still draws
        {309, 8, 198, 0},     // below it, no box art
        {100, 8, 198, 0},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(page_boxart_height(c.given, c.margin, c.reserved), c.height) << c.given;
}

TEST_F(Dashboard, DetailsLockedFileAndMsu1Offer) {
    LauncherHarness h(1.0f, kDisplay);
    LauncherState s = host_.state();
    // The button to copy details appears once there is a status detail; with an empty one, as in
    // the first test, it is absent.
    lkt_copy(s.game_status_detail, "The file is not the expected dump.");
    draw(h, s);
    ASSERT_TRUE(h.click("Copy details"));
    draw(h, s);
    char details[2048];
    // The expected text comes from the same model function the page should use, so the two must
    // match exactly. The search for "File: (none)" then checks that the text has real content, as
    // two empty strings would also be equal.
    model_rom_details_text(&s, details, sizeof details);
    EXPECT_EQ(g_clipboard, details);
    EXPECT_NE(g_clipboard.find("File: (none)"), std::string::npos);

    // A locked file replaces both browse buttons with an explanation, so no picker can be reached
    // from the page.
    s.game_file_locked = true;
    draw(h, s);
    EXPECT_TRUE(h.showed("This disc was chosen before the game started. To change it, quit and start again."));
    EXPECT_FALSE(h.showed("Browse For ROM"));
    EXPECT_FALSE(h.showed("Browse For ROM (built-in)"));

    s.game_file_locked = false;
    s.msu1_patch_offer_shown = true;
    draw(h, s);
    EXPECT_TRUE(h.showed("MSU-1 patch available"));
    EXPECT_TRUE(h.showed("An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original is never "
                         "modified)?"));
    // Skipping only takes the offer away by clearing its flag, and the next frames must no longer
    // draw it.
    ASSERT_TRUE(h.click("Skip (Play Unpatched)"));
    draw(h, s);
    EXPECT_FALSE(s.msu1_patch_offer_shown);
    EXPECT_FALSE(h.showed("MSU-1 patch available"));
}

TEST_F(Dashboard, BatterySaveRowImportsAndClears) {
    LauncherHarness h(1.0f, kDisplay);
    LauncherState s = host_.state();
    draw(h, s);
    EXPECT_TRUE(h.showed("no save yet"));
    // The button is drawn even without a save, so the click finds it, but it must have no effect.
    ASSERT_TRUE(h.click("Clear"));
    draw(h, s);  // disabled: nothing to clear

    const std::string import = dir_.file("other.srm");
    write_file(import, "IMPORTED");
    g_answer = import;
    ASSERT_TRUE(h.click("Import"));
    draw(h, s);
    ASSERT_EQ(g_requests.size(), 1u);
    EXPECT_EQ(g_requests[0].title, "Import SRAM save");
    EXPECT_EQ(g_requests[0].patterns, (std::vector<std::string>{"*.srm", "*.sav"}));
    EXPECT_EQ(g_requests[0].description, "Battery save (.srm .sav)");
    // The import copies the bytes to the host's save path, whatever the chosen file was called.
    // The row therefore shows save.srm and not other.srm.
    EXPECT_EQ(read_file(save_path_), "IMPORTED");
    EXPECT_TRUE(h.showed("save.srm"));

    ASSERT_TRUE(h.click("Clear"));
    draw(h, s);
    EXPECT_FALSE(fs::exists(save_path_));
    EXPECT_FALSE(fs::exists(save_path_ + ".bak")) << "no copy the host's loader would bring back";
    EXPECT_TRUE(h.showed("no save yet"));

    // A zero-byte save is there and can be cleared.
    write_file(save_path_, "");
    draw(h, s);
    EXPECT_TRUE(h.showed("save.srm"));
    ASSERT_TRUE(h.click("Clear"));
    draw(h, s);
    EXPECT_FALSE(fs::exists(save_path_));
}

TEST_F(Dashboard, LongSaveNamesKeepTheirStart) {
    LauncherHarness h(1.0f, kDisplay);
    const std::string name(120, 'n');
    const std::string path = dir_.file("saves/" + name + ".srm");
    write_file(path, "x");
    // Replaces the path from SetUp before the state is made from the host.
    host_.host.battery_save_path = path.c_str();
    LauncherState s = host_.state();
    draw(h, s);
    const LauncherHarness::Shown* shown = nullptr;
    // rfind with position 0 is a test for a prefix. The start of the name must survive, so the
    // shortened text can be found by its first letters.
    for (const auto& t : h.shown())
        if (t.text.rfind("nnn", 0) == 0) shown = &t;
    ASSERT_NE(shown, nullptr);
    // The ellipsis character in UTF-8. It takes three bytes, so its length is taken from the
    // string and not assumed to be 1.
    const std::string dots = "\xE2\x80\xA6";
    ASSERT_GT(shown->text.size(), dots.size());
    EXPECT_EQ(shown->text.substr(shown->text.size() - dots.size()), dots);
    EXPECT_LT(shown->text.size(), name.size());

    char out[64];
    // Runs inside a frame, because measuring text needs the current ImGui font. A width of 1000
    // leaves "abc" whole; a width of 0 leaves only the ellipsis.
    h.frame([&] {
        EXPECT_STREQ(page_fit_prefix("abc", 1000, out, sizeof out), "abc");
        EXPECT_STREQ(page_fit_prefix("abcdef", 0, out, sizeof out), "\xE2\x80\xA6") << "no prefix fits";
    });
}

TEST_F(Dashboard, PasswordRow) {
    LauncherHarness h(1.0f, kDisplay);
    const std::string memo = dir_.file("password.txt");
    // Without a battery save path the save row is not drawn. Its "Save" heading is then gone too,
    // so the "Save" looked for and clicked below can only be the password editor's button.
    host_.host.battery_save_path = nullptr;
    host_.host.password_text_path = memo.c_str();
    LauncherState s = host_.state();
    lkt_copy(s.password_text, "123456781234");
    draw(h, s);
    EXPECT_TRUE(h.showed("Password"));
    EXPECT_TRUE(h.showed("123456781234"));
    EXPECT_FALSE(h.showed("no save yet")) << "no battery save, no save row";

    // Edit starts from the stored text each time, not from an unsaved edit.
    ASSERT_TRUE(h.click("Edit"));
    draw(h, s);
    EXPECT_TRUE(h.showed("Save"));
    ASSERT_TRUE(h.click("Cancel"));
    draw(h, s);
    // The stored text changes while no edit is open. If Edit reused its old buffer, pressing Save
    // would bring 123456781234 back and the check below would fail.
    lkt_copy(s.password_text, "111111111111");
    ASSERT_TRUE(h.click("Edit"));
    draw(h, s);
    ASSERT_TRUE(h.click("Save"));
    draw(h, s);
    EXPECT_FALSE(h.showed("Cancel"));
    EXPECT_STREQ(s.password_text, "111111111111");

    lkt_copy(s.password_text, "");
    draw(h, s);
    EXPECT_TRUE(h.showed("(Not set)"));
}

TEST_F(Dashboard, PlayerCardsAndTabs) {
    LauncherHarness h(1.0f, kDisplay);
    // Source 0 means none, which the card of player 2 shows as "None" and "not assigned".
    host_.settings.input_source[1] = 0;
    LauncherState s = host_.state();
    draw(h, s);
    ASSERT_TRUE(h.click("PLAYER 2###ptab1"));
    draw(h, s);
    EXPECT_EQ(page_player_tab(), 1);
    EXPECT_TRUE(h.showed("PLAYER 2"));
    EXPECT_TRUE(h.showed("None"));
    EXPECT_TRUE(h.showed("not assigned"));
    ASSERT_TRUE(h.click("Configure"));
    draw(h, s);
    EXPECT_EQ(s.screen, 2);
    // Both the tab and the selected player count from 0, so PLAYER 2 is 1. Configure opens the
    // controller screen for the player whose tab is showing.
    EXPECT_EQ(s.selected_player, 1);

    // A tab beyond the players falls back to the first.
    page_set_player_tab(3);
    draw(h, s);
    EXPECT_EQ(page_player_tab(), 0);
    // With a single player the tab row is left out, so the tab's full label must not appear.
    s.player_count = 1;
    draw(h, s);
    EXPECT_FALSE(h.showed("PLAYER 1###ptab0")) << "one player, no tabs";
}

// Where each texture landed in the last frame's draw lists: the bounds of
// the vertices drawn with it.
std::map<intptr_t, ImRect> drawn_textures() {
    std::map<intptr_t, ImRect> out;
    // ImGui keeps the draw data of the last finished frame until the next one starts, so this has
    // to be called between frames.
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; data && l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            const intptr_t id = reinterpret_cast<intptr_t>(cmd.TextureId);
            // Text and plain shapes are drawn with texture id 0 here. Leaving it out lets the map
            // be empty when no picture was drawn, which the test below depends on.
            if (id == 0 || cmd.ElemCount == 0) continue;
            // Starts inside out, so that the first vertex added sets all four sides.
            ImRect r(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
            for (unsigned e = 0; e < cmd.ElemCount; ++e) {
                // The command's index offset selects the entry in the index buffer, and its vertex
                // offset is added to the value found there. Leaving out either would read another
                // command's vertices.
                const ImDrawVert& v = list->VtxBuffer[list->IdxBuffer[cmd.IdxOffset + e] + cmd.VtxOffset];
                r.Add(v.pos);
            }
            // A texture can be drawn by more than one command, so the bounds are joined.
            if (out.count(id)) out[id].Add(r);
            else out[id] = r;
        }
    }
    return out;
}

TEST_F(Dashboard, BoxArtAndPadPictureComeFromTheBackEnd) {
    LauncherHarness h(1.0f, kDisplay);
    LauncherState s = host_.state();
    // Each entry is a texture id with its width and height. The ids 7 and 9 are just distinct
    // values to look for in the draw lists, and no real texture is needed.
    LauncherTextures pictures{};
    pictures.boxart = {7, 200, 300};
    pictures.pad = {9, 240, 100};
    backend_set_textures(&pictures);
    draw(h, s);
    auto drawn = drawn_textures();
    // Cleared as soon as the bounds are read, since the back end was given a pointer to a local
    // variable. The last part of the test also needs it cleared.
    backend_set_textures(nullptr);
    ASSERT_EQ(drawn.count(7), 1u) << "box art";
    ASSERT_EQ(drawn.count(9), 1u) << "pad picture";
    // The box art keeps its 2:3 shape at the room's height (at most 368;
    // the rounded fill adds a half-pixel fringe on each side).
    const ImRect art = drawn[7];
    EXPECT_GE(art.GetHeight(), 96.0f);
    EXPECT_LE(art.GetHeight(), 369.0f);
    EXPECT_NEAR(art.GetWidth() / art.GetHeight(), 2.0f / 3.0f, 0.01f);
    // The pad picture is fitted into 120 x 78: 240 x 100 becomes 120 x 50,
    // centred in the player card of the right-hand column (560 wide).
    const ImRect pad = drawn[9];
    // The smaller scale decides: 120 / 240 = 0.5 against 78 / 100 = 0.78, so 0.5 applies to both
    // sides and the shape is kept.
    EXPECT_NEAR(pad.GetWidth(), 120.0f, 0.5f);
    EXPECT_NEAR(pad.GetHeight(), 50.0f, 0.5f);
    EXPECT_GT(pad.Min.x, 600.0f);
    EXPECT_LT(pad.Max.x, 1180.0f);

    // Without loaded pictures nothing is drawn from a texture; the box-art
    // room shows the cartridge placeholder instead.
    draw(h, s);
    EXPECT_TRUE(drawn_textures().empty());
}

TEST_F(Dashboard, PadPictureChoice) {
    LauncherState s = host_.state();
    const LauncherTexture pad{1, 10, 10}, analog{2, 10, 10}, digital{3, 10, 10};
    // The state points to a constant profile, so two copies are changed instead: one with
    // controller modes of its own and one without.
    PlatformProfile moded = *s.profile;
    static const ProfilePadMode kModes[2] = {{1, "Stick", 0}, {2, "Cross", 0}};
    moded.pad_modes = kModes;
    moded.pad_mode_count = 2;
    PlatformProfile plain = *s.profile;
    plain.pad_modes = nullptr;
    plain.pad_mode_count = 0;
    // Without an analog picture the plain pad picture is used whatever the source and mode.
    // Otherwise a pad follows its mode, 2 being digital, and a keyboard is digital unless the
    // profile has modes. The third case shows this: mode 1 alone would give analog, but the
    // keyboard under the plain profile gives digital, id 3.
    struct Case {
        bool has_analog;
        const PlatformProfile* profile;
        int source;
        int mode;
        uint32_t expected;
    } cases[] = {
        {false, &plain, 1, 0, 1},  // no analog picture: the pad picture
        {false, &plain, 2, 2, 1},
        {true, &plain, 1, 1, 3},   // keyboard without controller modes: digital
        {true, &moded, 1, 1, 2},   // keyboard with the profile's own modes: analog
        {true, &plain, 2, 1, 2},   // a pad in mode 1: analog
        {true, &moded, 2, 2, 3},   // mode 2: digital
        {true, &plain, 0, 0, 2},   // no source: analog
    };
    for (const Case& c : cases) {
        // Built anew for each case, so analog and digital pictures from an earlier case cannot
        // remain.
        LauncherTextures t{};
        t.pad = pad;
        if (c.has_analog) {
            t.pad_analog = analog;
            t.pad_digital = digital;
        }
        s.profile = c.profile;
        s.settings.input_source[1] = c.source;
        s.settings.pad_mode[1] = c.mode;
        EXPECT_EQ(page_pad_picture(&s, &t, 1).id, c.expected)
            << "analog " << c.has_analog << " source " << c.source << " mode " << c.mode;
    }
}

TEST_F(Dashboard, AdapterCardBesideThePlayer) {
    LauncherHarness h(1.0f, kDisplay);
    LauncherState s = host_.state();
    // With paks present the card gains a choice of kind, which starts at None. The adapter card
    // appears only once a kind is chosen.
    s.pak_count = 2;
    draw(h, s);
    EXPECT_TRUE(h.showed("None")) << "the pak kind combo";
    EXPECT_FALSE(h.showed("PLAYER 1 - CARTRIDGE ADAPTER"));
    s.settings.pak_kind[0] = 1;
    draw(h, s);
    EXPECT_TRUE(h.showed("Cartridge adapter"));
    EXPECT_TRUE(h.showed("PLAYER 1 - CARTRIDGE ADAPTER"));
    // The same adapter is still chosen, but its settings now belong to the separate pak section,
    // so the player cards and their Configure button go away.
    s.paks_offered = true;
    draw(h, s);
    EXPECT_FALSE(h.showed("Configure")) << "the pak section replaces the controller cards";
}

TEST_F(Dashboard, NetplaySeat) {
    struct Member {
        int seat;
        const char* name;
        bool local;
    };
    // The sources are tried in order: a launch record with a seat of 0 or more, the member marked
    // local, then a member with the player's name. A name match with seat -1 falls back to its
    // place in the list, so the second member gives 1. With nothing found the seat is 0.
    struct Case {
        const char* what;
        bool record;
        int record_seat;
        const char* player_name;
        std::vector<Member> members;
        int seat;
    } cases[] = {
        {"launch record", true, 2, "", {{0, "me", true}}, 2},
        {"negative record seat falls through", true, -1, "", {{3, "me", true}}, 3},
        {"local member before a name match", false, 0, "me", {{1, "me", false}, {2, "me", true}}, 2},
        {"name match", false, 0, "me", {{1, "other", false}, {3, "me", false}}, 3},
        {"name match without a seat gives the index", false, 0, "me", {{1, "other", false}, {-1, "me", false}}, 1},
        {"provider's name when the settings have none", false, 0, "", {{0, "a", false}, {1, "prov", false}}, 1},
        {"no match", false, 0, "zz", {{1, "a", false}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Static because the callbacks below are plain function pointers: a lambda that captures
        // cannot become one, but it may use a static variable. The list is filled again for each
        // case, since the initialisation happens only once.
        static std::vector<Member> members;
        members = c.members;
        FakeNetplay fake;
        // The name the provider reports, used when the settings hold an empty player name.
        fake.display_name = "prov";
        fake.get_result = c.record ? 1 : 0;
        fake.session.valid = c.record ? 1 : 0;
        fake.session.local_seat = c.record_seat;
        fake.ops.member_count = [](void*) { return static_cast<int>(members.size()); };
        // Returns 0 for an index out of range and 1 when the member was filled in.
        fake.ops.member_get = [](void*, int i, LobbyMember* out) {
            if (i < 0 || i >= static_cast<int>(members.size())) return 0;
            out->seat = members[i].seat;
            std::snprintf(out->name, sizeof out->name, "%s", members[i].name);
            out->is_local = members[i].local;
            return 1;
        };
        LauncherState s = host_.state();
        // Both the flag and the operations are set, so the seat lookup has a provider to ask.
        s.netplay_enabled = true;
        s.netplay_ops = &fake.ops;
        lkt_copy(s.settings.player_name, c.player_name);
        EXPECT_EQ(page_netplay_local_seat(&s), c.seat);
    }
}

}  // namespace
