/*
 * Drives the mods page through headless frames: the feature list, the packages view, the ROM patch
 * panel, the files block and the quick mods list. The first test runs on the real mod runtime over
 * a temporary root; the others use fake catalogs or no provider table at all. A click on drawn
 * text makes the page call the provider table, and the fake logs the call in `calls`, so comparing
 * that string checks both the order and the number of operations. File pickers are answered at
 * once from a script. What the user would read is checked in the drawn texts and in page_status.
 */
#include "launcher/pages/mods_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "launcher/core/state.h"
#include "launcher/pages/file_url.h"
#include "launcher/pages/links.h"
#include "launcher/pages/mod_files.h"
#include "launcher/pages/mod_packages.h"
#include "launcher/pages/page_pick.h"
#include "tests/mods/mod_fixture.h"
#include "tests/support/fake_mods.h"
#include "tests/support/launcher_harness.h"
#include "tests/support/temp_dir.h"

namespace {

// Answers every picker request synchronously from a queue of answers
// ("" = cancel), recording the titles and patterns asked for.
struct PickScript {
    // Taken from the front, one per request. A request that finds the queue empty is treated as
    // cancelled too.
    std::vector<std::string> answers;
    std::vector<std::string> asked;
};
// The runner is a plain function without a context argument, so it reaches the current script
// through this pointer. It is set only while a PickScope lives.
PickScript* g_pick = nullptr;

// Writes the request as one line: title, a folder mark for kind 2, the patterns, then the
// description in brackets. A folder request without patterns reads "Track folder [folder]".
void scripted_pick(LauncherState*, PagePickRequest& r) {
    std::string line = r.title + (r.kind == 2 ? " [folder]" : "");
    for (const std::string& p : r.patterns) line += " " + p;
    if (!r.description.empty()) line += " (" + r.description + ")";
    g_pick->asked.push_back(line);
    // Copied out and removed from the queue before the callback runs, since the callback may ask
    // for another file and come back into this function.
    std::string answer;
    if (!g_pick->answers.empty()) {
        answer = g_pick->answers.front();
        g_pick->answers.erase(g_pick->answers.begin());
    }
    // An empty answer is passed on as a null pointer, which is how the page learns of a cancel.
    if (r.on_done) r.on_done(answer.empty() ? nullptr : answer.c_str());
}

// Has to outlive the page calls that may open a picker, as g_pick points at its member. Two of
// these must not overlap: the inner one's destructor would detach the runner for both.
struct PickScope {
    PickScript script;
    PickScope() {
        g_pick = &script;
        page_pick_set_runner_for_test(scripted_pick);
    }
    ~PickScope() {
        page_pick_set_runner_for_test(nullptr);
        g_pick = nullptr;
    }
};

// Only the table's address is stored, so the caller's table must outlive the state. Null is
// accepted and stands for a host without mods.
std::unique_ptr<LauncherState> mods_state(const LauncherProviderTable* table) {
    auto s = std::make_unique<LauncherState>();
    s->mods = table;
    s->screen = 4;
    return s;
}

void draw_mods(LauncherHarness& h, LauncherState* s) {
    h.frame([&] {
        // The window fills the display from its corner, which gives the page the same layout in
        // each run.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("mods", nullptr, ImGuiWindowFlags_NoDecoration);
        page_draw_mods(s, &h.theme());
        ImGui::End();
    });
}

// Clicks the item after `text` and lets the click land.
void click(LauncherHarness& h, LauncherState* s, const std::string& text) {
    // Brings the drawn texts up to date with the state before the lookup; a test may have changed
    // fields since the last frame.
    draw_mods(h, s);
    // A failed ASSERT leaves just this helper. The test goes on, and its later checks run without
    // the click.
    ASSERT_TRUE(h.click(text)) << text;
    draw_mods(h, s);
    draw_mods(h, s);
}

std::vector<std::string> texts(const LauncherHarness& h) {
    std::vector<std::string> out;
    for (const auto& s : h.shown()) out.push_back(s.text);
    return out;
}

}  // namespace

TEST(ModsScreen, GoldenTextsOverInstalledPackages) {
    // Real package files in a temporary root, read by the real runtime, so the texts below depend
    // on the manifests as well as the page.
    modtest::TempRoot root;
    root.add_package("alpha", "1.0",
                     modtest::feature_text("hud", true, "group = \"Look\"\ndescription = \"Bigger hud\"\n") +
                         modtest::feature_text("music", false));
    ASSERT_TRUE(modtest::init(root));
    auto s = mods_state(&modtest::table());
    s->rom_patch_offered = true;
    LauncherHarness h;
    draw_mods(h, s.get());
    draw_mods(h, s.get());
    const std::vector<std::string> expected = {
        "ROM PATCH", "Enable ROM patch", "Browse...", "Clear", "No patch selected",
        "Features", "Installed packages",
        "Install .snesmod", "Disable all", "Search features, groups, packages...",
        // The list: no group first, under "General"; the engine's hidden feature is not listed.
        "General", "Feature music\nalpha package  1.0", "Look", "Feature hud\nalpha package  1.0",
        // The detail pane of the first feature in the provider's order.
        "Feature hud", "Look", "From alpha package 1.0", "by: ", "Tester", "Bigger hud", "Enabled",
    };
    // Exact comparison in drawing order: a missing, extra or moved text fails. It sees the second
    // frame alone, not both.
    EXPECT_EQ(texts(h), expected);

    // Selecting the other feature and switching it on goes through the runtime.
    click(h, s.get(), "Feature music\nalpha package  1.0");
    // The selection is the provider's index, not the row. "Feature music" is drawn first in the
    // list, yet it is number 1, because "Feature hud" comes first in the provider.
    EXPECT_EQ(s->mods_selected_feature, 1);
    EXPECT_TRUE(h.showed("Disabled"));
    ProviderFeatureRecord music{};
    ASSERT_TRUE(modtest::table().feature_get(nullptr, 1, &music));
    EXPECT_TRUE(page_mods_toggle_feature(s.get(), &music, 1));
    // Fetched again so that the check sees what the runtime holds, not the local record handed to
    // the toggle.
    ASSERT_TRUE(modtest::table().feature_get(nullptr, 1, &music));
    EXPECT_EQ(music.enabled, 1);
    EXPECT_TRUE(page_mods_disable_all(s.get()));
    EXPECT_STREQ(s->page_status, "All mod features disabled. Changes apply on PLAY.");
    // The same record variable is reused for feature 0, which the golden texts showed as enabled,
    // so a 0 here comes from the switch-off.
    ASSERT_TRUE(modtest::table().feature_get(nullptr, 0, &music));
    EXPECT_EQ(music.enabled, 0);

    // The installed-packages view in feature mode: name and version only.
    click(h, s.get(), "Installed packages");
    EXPECT_EQ(s->mods_view, 1);
    EXPECT_TRUE(h.showed("alpha package\n1.0"));
    EXPECT_FALSE(h.showed("Enabled"));
    EXPECT_TRUE(h.showed("Remove"));
    snes_mod_runtime_initialize_c(nullptr, nullptr, nullptr);
}

TEST(ModsScreen, WithoutFeatureOperationsOnlyPackages) {
    FakeModsCatalog cat;
    cat.packages = {fake_package("p1", "First", "2.0")};
    LauncherProviderTable t = fake_mods_table(&cat);
    // A table lacking this one operation is enough to lose feature mode: the "Features" tab goes
    // away and drawing moves the view to packages.
    t.feature_set_option = nullptr;
    auto s = mods_state(&t);
    LauncherHarness h;
    draw_mods(h, s.get());
    EXPECT_FALSE(h.showed("Features"));
    EXPECT_EQ(s->mods_view, 1);
    EXPECT_TRUE(h.showed("First\n2.0  [disabled]"));
    EXPECT_TRUE(h.showed("Enabled"));  // package mode has its own switch
    click(h, s.get(), "Enabled");
    // Here the switch acts on the package as a whole, so the log names p1 and no feature.
    EXPECT_EQ(cat.calls, "package_enable(p1,1) ");

    // No table at all: only the ROM PATCH panel, when offered.
    auto none = mods_state(nullptr);
    draw_mods(h, none.get());
    EXPECT_TRUE(texts(h).empty());
    none->rom_patch_offered = true;
    draw_mods(h, none.get());
    EXPECT_EQ(texts(h).front(), "ROM PATCH");
    EXPECT_FALSE(h.showed("Install .snesmod"));
}

TEST(ModsScreen, FailedPackagesHint) {
    FakeModsCatalog cat;
    ProviderDiagnosticRecord d{};
    std::snprintf(d.message, sizeof d.message, "manifest.toml: missing id");
    std::snprintf(d.resource, sizeof d.resource, "packages/broken/1.0");
    // The same record twice is enough for the plural heading; the list is cut to one entry further
    // down for the singular.
    cat.failed = {d, d};
    LauncherProviderTable t = fake_mods_table(&cat);
    // These lambdas capture nothing, as the table holds plain function pointers; they find the
    // catalog through the context argument.
    t.failed_package_count = [](void* c) { return (int)fake_mods(c)->failed.size(); };
    t.failed_package_get = [](void* c, int i, ProviderDiagnosticRecord* out) {
        *out = fake_mods(c)->failed[(size_t)i];
        return 1;
    };
    auto s = mods_state(&t);
    LauncherHarness h;
    draw_mods(h, s.get());
    EXPECT_TRUE(h.showed("2 mod packages could not be loaded"));
    EXPECT_TRUE(h.showed("These are not installed. Fix the manifest and restart."));
    EXPECT_TRUE(h.showed("manifest.toml: missing id"));
    // Looks through all drawn texts, so the word may not turn up in the hint, the message or any
    // button.
    for (const auto& text : texts(h)) EXPECT_EQ(text.find("validate"), std::string::npos) << text;
    cat.failed.resize(1);
    draw_mods(h, s.get());
    EXPECT_TRUE(h.showed("1 mod package could not be loaded"));
}

TEST(ModsScreen, SearchSortAndVisibility) {
    ProviderFeatureRecord f = fake_feature("pk", "crisp", "Crisp Text", "Look");
    std::snprintf(f.author, sizeof f.author, "Ana");
    std::snprintf(f.description, sizeof f.description, "Sharper FONT");
    // This value is what lets "experi" match: none of the texts set here contains it.
    f.maturity = 1;
    // The search ignores case and looks for one piece of text as a whole. "ana" matches the
    // author, but "ana look" fails even though Ana is the author and Look the group, because words
    // are not matched separately across fields.
    const struct {
        const char* search;
        bool match;
    } searches[] = {{"", true},        {"crisp", true},  {"CRISP TEXT", true}, {"font", true},  {"ana", true},
                    {"pk pack", true}, {"experi", true}, {"developer", false}, {"ana look", false}, {"zzz", false}};
    for (const auto& c : searches) EXPECT_EQ(page_mods_feature_matches(c.search, &f), c.match) << c.search;
    // A null search matches before the feature is looked at, so a null feature does no harm here.
    EXPECT_TRUE(page_mods_feature_matches(nullptr, nullptr));

    // Group, then name, then package, then feature id; byte order.
    ProviderFeatureRecord a = fake_feature("p", "z", "Same", "");
    ProviderFeatureRecord b = fake_feature("p", "a", "Zed", "");
    ProviderFeatureRecord c = fake_feature("q", "a", "Same", "");
    ProviderFeatureRecord d = fake_feature("p", "y", "Same", "");
    ProviderFeatureRecord e = fake_feature("a", "a", "Aaa", "Look");
    // Each entry carries its provider index, which spells out the sorted order. The empty group
    // comes first: d and a share name and package and differ by id (y before z), c follows with
    // package q, then b named Zed. e is last for its group "Look", although its name sorts first.
    std::vector<ModFeatureEntry> list = {{&e, 0}, {&b, 1}, {&c, 2}, {&a, 3}, {&d, 4}};
    std::sort(list.begin(), list.end(), page_mods_feature_less);
    std::string order;
    for (auto& x : list) order += std::to_string(x.index);
    EXPECT_EQ(order, "43210");

    // Hidden features: listed only while enabled and not suppressed.
    FakeModsCatalog cat;
    cat.features = {fake_feature("eng", "cap", "Capture", ""), fake_feature("eng", "cap2", "Capture 2", "", 1),
                    fake_feature("pk", "vis", "Visible", "")};
    // Both "eng" features are hidden, but just the second is enabled, which separates "hidden"
    // from "hidden and off" in the rows below.
    cat.features[0].hidden = cat.features[1].hidden = 1;
    LauncherProviderTable t = fake_mods_table(&cat);
    const struct {
        int hide;
        int feature;
        bool visible;
    } rows[] = {{0, 0, false}, {0, 1, true}, {0, 2, true}, {1, 0, false}, {1, 1, false}, {1, 2, true}};
    for (const auto& r : rows) {
        // The table is changed in place between calls, so the functions must read the flag anew
        // and not remember it.
        t.hide_hidden_features = r.hide;
        EXPECT_EQ(page_mods_is_feature_visible(&t, &cat.features[(size_t)r.feature]), r.visible)
            << r.hide << " " << r.feature;
    }
    EXPECT_FALSE(page_mods_is_feature_visible(&t, nullptr));
    t.hide_hidden_features = 0;
    // Two are left: the enabled hidden one and "Visible". With the flag set, the hidden one drops
    // out and the count is 1.
    EXPECT_EQ(page_mods_count_visible_features(&t), 2);
    EXPECT_TRUE(page_mods_is_package_visible(&t, "eng"));
    t.hide_hidden_features = 1;
    EXPECT_EQ(page_mods_count_visible_features(&t), 1);
    EXPECT_FALSE(page_mods_is_package_visible(&t, "eng"));  // every feature hidden
    EXPECT_TRUE(page_mods_is_package_visible(&t, "pk"));
    EXPECT_TRUE(page_mods_is_package_visible(&t, "nofeatures"));
}

TEST(ModsScreen, ListSelectionAndEmptyTexts) {
    FakeModsCatalog cat;
    cat.features = {fake_feature("pk", "a", "Alpha", "G"), fake_feature("pk", "b", "Beta", "G")};
    LauncherProviderTable t = fake_mods_table(&cat);
    auto s = mods_state(&t);
    LauncherHarness h;
    s->mods_selected_feature = 7;  // after a removal
    draw_mods(h, s.get());
    // An index past the end is pulled back to the last feature while drawing, here from 7 to 1.
    EXPECT_EQ(s->mods_selected_feature, 1);
    lkt_copy(s->mods_search, "nothing like it");
    draw_mods(h, s.get());
    EXPECT_TRUE(h.showed("No matching features."));
    EXPECT_TRUE(h.showed("Beta"));  // the detail pane keeps the selection
    cat.features.clear();
    // With the search empty again, the list text can come only from the catalog having no
    // features.
    s->mods_search[0] = '\0';
    draw_mods(h, s.get());
    EXPECT_TRUE(h.showed("No mod features installed."));
    EXPECT_TRUE(h.showed("Install or select a feature to configure it."));
    EXPECT_EQ(s->mods_selected_feature, 0);
}

TEST(ModsScreen, DisableAllIsAllOrNothing) {
    FakeModsCatalog cat;
    cat.features = {fake_feature("pk", "a", "A", "", 1), fake_feature("pk", "b", "B", "", 0),
                    fake_feature("pk", "c", "C", "", 1), fake_feature("pk", "d", "D", "", 1)};
    // Switch calls are counted from 0, and feature b is already off and gets none: a is call 0, c
    // is call 1 and d is call 2.
    cat.fail_enable_call = 2;  // the third switch, on feature d
    LauncherProviderTable t = fake_mods_table(&cat);
    auto s = mods_state(&t);
    EXPECT_FALSE(page_mods_disable_all(s.get()));
    // After d refuses, the features already switched off are switched on again, last one first: c,
    // then a. b is left out because it was off from the start.
    EXPECT_EQ(cat.calls, "enable(a,0) enable(c,0) enable(d,0) enable(c,1) enable(a,1) ");
    EXPECT_STREQ(s->page_status, "cannot switch d");
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(cat.features[i].enabled, i == 1 ? 0 : 1) << i;

    // A failing fetch changes nothing.
    cat.calls.clear();
    // The features are read before the first switch, so a failed read ends the operation with an
    // empty log. With no error text from the provider, the page uses its general message.
    cat.fail_get = true;
    cat.error = "";
    EXPECT_FALSE(page_mods_disable_all(s.get()));
    EXPECT_EQ(cat.calls, "");
    EXPECT_STREQ(s->page_status, "The mod operation failed.");
}

TEST(ModsScreen, ToggleAsksForMissingFiles) {
    // The double comma in the extensions leaves an empty entry, which must not reach the picker:
    // the request shows "*.pcm *.msu" and nothing between them.
    auto resource = [](const char* id, const char* label, int required, const char* kind) {
        ProviderResourceRecord r{};
        std::snprintf(r.resource_id, sizeof r.resource_id, "%s", id);
        std::snprintf(r.label, sizeof r.label, "%s", label);
        std::snprintf(r.kind, sizeof r.kind, "%s", kind);
        std::snprintf(r.extensions, sizeof r.extensions, "*.pcm,,*.msu");
        std::snprintf(r.filter_description, sizeof r.filter_description, "Music");
        r.required = required;
        return r;
    };
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        bool refuse;
        std::vector<std::string> asked;
        const char* calls;
        const char* status;
    };
    // After the feature is switched on, the missing files are asked for one at a time, in provider
    // order. A cancel or a refused path ends the questions, so the second and third cases never
    // get to "Track folder".
    const Case cases[] = {
        {"accept both", {"/m/a.msu", "/m/tracks"}, false,
         {"Track file *.pcm *.msu (Music)", "Track folder [folder]"},
         "enable(f,1) path(file=/m/a.msu) path(dir=/m/tracks) ", "Track folder verified. Changes apply on PLAY."},
        {"cancel the first", {""}, false, {"Track file *.pcm *.msu (Music)"}, "enable(f,1) ",
         "Track file not selected. Select it under Files before PLAY."},
        {"refused", {"/m/bad"}, true, {"Track file *.pcm *.msu (Music)"}, "enable(f,1) path(file=/m/bad) ",
         "not a pack"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeModsCatalog cat;
        cat.features = {fake_feature("pk", "f", "Music", "")};
        // "Extra" comes first but is optional, so no picker opens for it.
        cat.resources["pk/f"] = {resource("opt", "Extra", 0, "file"), resource("file", "Track file", 1, "file"),
                                 resource("dir", "Track folder", 1, "folder")};
        cat.fail_set = c.refuse;
        LauncherProviderTable t = fake_mods_table(&cat);
        auto s = mods_state(&t);
        PickScope pick;
        pick.script.answers = c.answers;
        // The result tells whether the switch worked. It is true even when the file was cancelled
        // or refused, and the feature then stays on with the reason in page_status.
        EXPECT_EQ(page_mods_toggle_feature(s.get(), &cat.features[0], 1), true);
        EXPECT_EQ(pick.script.asked, c.asked);
        EXPECT_EQ(cat.calls, c.calls);
        EXPECT_STREQ(s->page_status, c.status);
    }

    // Switching off, or a refused switch, asks for nothing.
    FakeModsCatalog cat;
    cat.features = {fake_feature("pk", "f", "Music", "", 1)};
    cat.resources["pk/f"] = {resource("file", "Track file", 1, "file")};
    LauncherProviderTable t = fake_mods_table(&cat);
    auto s = mods_state(&t);
    // No answers are queued: a picker opened by mistake would be recorded in `asked` and then
    // cancelled, and the last check on `asked` would fail.
    PickScope pick;
    EXPECT_TRUE(page_mods_toggle_feature(s.get(), &cat.features[0], 0));
    // Switching off above was call 0, so the next switch, call 1, is the one refused.
    cat.fail_enable_call = 1;
    EXPECT_FALSE(page_mods_toggle_feature(s.get(), &cat.features[0], 1));
    EXPECT_STREQ(s->page_status, "cannot switch f");
    EXPECT_TRUE(pick.script.asked.empty());
    // While a job runs, mods cannot change.
    s->job_running = true;
    // The refusal set up above covers call 1 alone, so this false comes from the running job and
    // not from the fake.
    EXPECT_FALSE(page_mods_toggle_feature(s.get(), &cat.features[0], 1));
}

TEST(ModsScreen, InstallThroughThePicker) {
    FakeModsCatalog cat;
    cat.features = {fake_feature("pk", "f", "F", "")};
    LauncherProviderTable t = fake_mods_table(&cat);
    auto s = mods_state(&t);
    LauncherHarness h;
    PickScope pick;
    pick.script.answers = {"/dl/new.snesmod", ""};
    click(h, s.get(), "Install .snesmod");
    EXPECT_EQ(pick.script.asked.at(0), "Install Mod Package *.snesmod (Test mod package (.snesmod))");
    EXPECT_EQ(cat.calls, "install(/dl/new.snesmod) ");
    EXPECT_STREQ(s->page_status, "Package installed. Changes apply when you press PLAY.");
    click(h, s.get(), "Install .snesmod");  // cancelled: nothing
    // Unchanged from before the click, so the cancelled picker led to no second install.
    EXPECT_EQ(cat.calls, "install(/dl/new.snesmod) ");
    cat.fail_set = true;
    // An empty error must still leave the user a message, so the general text is expected.
    cat.error = "";
    pick.script.answers = {"/dl/broken.snesmod"};
    click(h, s.get(), "Install .snesmod");
    EXPECT_STREQ(s->page_status, "The mod operation failed.");
}

TEST(ModsScreen, PackagesView) {
    FakeModsCatalog cat;
    cat.packages = {fake_package("p1", "First", "2.0"), fake_package("p2", "Second", "1.1"),
                    fake_package("p3", "Third", "0.9")};
    std::snprintf(cat.packages[2].license, sizeof cat.packages[2].license, "CC0");
    ProviderVersionRecord v1{}, v2{};
    std::snprintf(v1.version, sizeof v1.version, "0.9");
    v1.current = 1;
    std::snprintf(v2.version, sizeof v2.version, "0.8");
    cat.versions["p3"] = {v1, v2};
    cat.versions["p1"] = {v1};
    LauncherProviderTable t = fake_mods_table(&cat);
    // Enough by itself to put the page in package mode, where rows show the "[disabled]" mark and
    // options belong to the package.
    t.feature_option_get = nullptr;  // package mode
    auto s = mods_state(&t);
    LauncherHarness h;
    draw_mods(h, s.get());
    EXPECT_EQ(s->mods_selected_package, 0);
    EXPECT_TRUE(h.showed("First\n2.0  [disabled]"));
    EXPECT_FALSE(h.showed("0.9##"));  // a single version shows no combo
    EXPECT_EQ(h.find("Select an installed version (rollback)"), nullptr);

    // Removing the last package moves the selection up; removing the first keeps 0.
    click(h, s.get(), "Second\n1.1  [disabled]");
    EXPECT_EQ(s->mods_selected_package, 1);
    s->mods_selected_package = 2;  // the last row (its rectangle is the list's, for the text capture)
    draw_mods(h, s.get());
    EXPECT_TRUE(h.showed("License: CC0"));
    EXPECT_TRUE(h.showed("Remove"));
    // Package options: a search for an option's label keeps it though the
    // package's own texts do not match.
    FakeModsOption speed;
    std::snprintf(speed.record.option_id, sizeof speed.record.option_id, "speed");
    std::snprintf(speed.record.label, sizeof speed.record.label, "Turbo speed");
    std::snprintf(speed.record.value, sizeof speed.record.value, "false");
    FakeModsOption other = speed;
    std::snprintf(other.record.option_id, sizeof other.record.option_id, "tint");
    std::snprintf(other.record.label, sizeof other.record.label, "Tint");
    FakeModsOption sound = speed;
    std::snprintf(sound.record.option_id, sizeof sound.record.option_id, "sound");
    std::snprintf(sound.record.label, sizeof sound.record.label, "Turbo sound");
    // Package options are stored under the package id alone, without the slash and feature id used
    // for feature options.
    cat.options["p1"] = {speed, other, sound};
    cat.packages[0].option_count = 3;
    s->mods_selected_package = 0;
    // Matches two of the three option labels and none of the package names. The selected package
    // stays in the detail pane with those two options, while its neighbour leaves the list.
    lkt_copy(s->mods_search, "turbo");
    draw_mods(h, s.get());
    EXPECT_TRUE(h.showed("Turbo speed"));
    EXPECT_FALSE(h.showed("Tint"));
    EXPECT_FALSE(h.showed("Second\n1.1  [disabled]"));  // the list itself still filters
    click(h, s.get(), "Turbo speed");
    // The stored "false" is flipped, and the call names the package and the option together.
    EXPECT_NE(cat.calls.find("package_set(p1:speed=true)"), std::string::npos);
}

// "Remove" asks first; the modal's buttons cancel, remove (the selection
// moving up from the last row, staying on the first) or post the refusal.
TEST(ModsScreen, RemoveGoesThroughItsConfirmation) {
    // Rows are counted from 0 in a list of three. Removing row 2 leaves two packages, so the
    // selection moves to 1; removing row 0 keeps it at 0, now on the next package. A cancel or a
    // refusal leaves both list and selection alone.
    struct Case {
        int selected;
        const char* answer;
        bool refuse;
        const char* calls;
        int selected_after;
        size_t packages_after;
        const char* status;
    } cases[] = {
        {2, "Cancel", false, "", 2, 3, ""},
        {2, "Remove##confirm", false, "remove(p3,0.9) ", 1, 2, ""},
        {0, "Remove##confirm", false, "remove(p1,2.0) ", 0, 2, ""},
        {1, "Remove##confirm", true, "remove(p2,1.1) ", 1, 3, "locked by the test"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.answer) + " on row " + std::to_string(c.selected));
        FakeModsCatalog cat;
        cat.packages = {fake_package("p1", "First", "2.0"), fake_package("p2", "Second", "1.1"),
                        fake_package("p3", "Third", "0.9")};
        cat.fail_set = c.refuse;
        cat.error = "locked by the test";
        LauncherProviderTable t = fake_mods_table(&cat);
        t.feature_option_get = nullptr;  // package mode
        auto s = mods_state(&t);
        s->mods_view = 1;
        s->mods_selected_package = c.selected;
        LauncherHarness h;
        click(h, s.get(), "Remove");
        draw_mods(h, s.get());
        // Built before the answer is given: a removal shortens the list, and packages[2] would
        // then be past its end.
        const std::string question = std::string("Remove ") + cat.packages[c.selected].name + " " +
                                     cat.packages[c.selected].version + " from this installation?";
        ASSERT_TRUE(h.showed(question));
        EXPECT_EQ(cat.calls.find("remove("), std::string::npos) << "nothing is removed before the answer";
        // ImGui draws only the part before "##" but uses the whole label as the id, so the modal's
        // button is told apart from the page's own "Remove".
        click(h, s.get(), c.answer);
        EXPECT_EQ(cat.calls, c.calls);
        EXPECT_EQ(s->mods_selected_package, c.selected_after);
        EXPECT_EQ(cat.packages.size(), c.packages_after);
        EXPECT_STREQ(s->page_status, c.status);
        draw_mods(h, s.get());
        EXPECT_FALSE(h.showed(question)) << "the modal closes after either answer";
    }
}

TEST(ModsScreen, RomPatchPanel) {
    // Has no provider table, so the panel is shown to work without any mod support.
    LauncherState s{};
    s.rom_patch_offered = true;
    LauncherHarness h;
    PickScope pick;
    auto click_patch = [&](const std::string& text) {
        draw_mods(h, &s);
        ASSERT_TRUE(h.click(text)) << text;
        draw_mods(h, &s);
        draw_mods(h, &s);
        draw_mods(h, &s);
    };
    // With no path stored, the tick is turned down: the setting stays 0 and the panel says what to
    // do first.
    click_patch("Enable ROM patch");
    EXPECT_EQ(s.settings.rom_patch_enabled, 0);
    EXPECT_TRUE(h.showed("Select a patch file first."));
    EXPECT_TRUE(h.showed("No patch selected"));

    // 325 characters, too long for the panel but still stored whole in the settings, as the
    // comparison below requires.
    const std::string long_path = "/home/player/" + std::string(300, 'd') + "/hack-v2.bps";
    pick.script.answers = {long_path};
    click_patch("Browse...");
    EXPECT_EQ(pick.script.asked.at(0), "Select ROM patch *.ips *.ips32 *.bps (ROM patches)");
    // Choosing a file also switches the patch on, with no second click on the checkbox.
    EXPECT_EQ(s.settings.rom_patch_enabled, 1);
    EXPECT_EQ(std::string(s.settings.rom_patch_path), long_path);
    // The panel shows the end of a long path, the file name kept.
    bool tail_shown = false;
    // Accepts a text that starts with the ellipsis, is shorter than the path and still has the
    // file name. rfind with position 0 is a "starts with" test, and the sizes are in bytes.
    for (const auto& t : texts(h))
        if (t.size() < long_path.size() && t.size() > 20 && t.rfind("…", 0) == 0 && t.find("hack-v2.bps") != std::string::npos)
            tail_shown = true;
    EXPECT_TRUE(tail_shown);
    // Clearing the path has to switch the patch off as well, or it would stay enabled with no
    // file.
    click_patch("Clear");
    EXPECT_EQ(s.settings.rom_patch_path[0], '\0');
    EXPECT_EQ(s.settings.rom_patch_enabled, 0);
}

TEST(ModsScreen, FilesBlock) {
    TempDir dir;
    FakeModsCatalog cat;
    cat.features = {fake_feature("pk", "f", "Music", "", 1)};
    ProviderResourceRecord folder{};
    std::snprintf(folder.resource_id, sizeof folder.resource_id, "pack");
    std::snprintf(folder.label, sizeof folder.label, "Music pack");
    std::snprintf(folder.kind, sizeof folder.kind, "folder");
    std::snprintf(folder.path, sizeof folder.path, "%s", dir.path().c_str());
    folder.ok = 1;
    // Copied from the existing folder, so it differs by id, label and a path that is not on disk.
    ProviderResourceRecord missing = folder;
    std::snprintf(missing.resource_id, sizeof missing.resource_id, "gone");
    std::snprintf(missing.label, sizeof missing.label, "Old pack");
    std::snprintf(missing.path, sizeof missing.path, "%s/none", dir.path().c_str());
    ProviderResourceRecord file{};
    std::snprintf(file.resource_id, sizeof file.resource_id, "cover");
    std::snprintf(file.label, sizeof file.label, "Cover art");
    std::snprintf(file.kind, sizeof file.kind, "file");
    // Being required, its label is drawn without "(optional)". It has no path yet, which gives
    // "Not selected" and "Select file".
    file.required = 1;
    cat.resources["pk/f"] = {folder, missing, file};
    LauncherProviderTable t = fake_mods_table(&cat);
    auto s = mods_state(&t);
    LauncherHarness h;
    // Static because the opener is a plain function pointer, so the lambda cannot capture a local;
    // cleared in case the test runs more than once.
    static std::vector<std::string> opened;
    opened.clear();
    lkt_set_url_opener_for_test([](const char* url) {
        opened.push_back(url);
        return 0;
    });
    draw_mods(h, s.get());
    EXPECT_TRUE(h.showed("Music pack (optional)"));
    EXPECT_TRUE(h.showed("Change folder"));
    EXPECT_TRUE(h.showed("Cover art"));
    EXPECT_TRUE(h.showed("Not selected"));
    EXPECT_TRUE(h.showed("Select file"));

    // Open folder: an existing folder opens as a file URL, a missing one says why.
    const auto* first = h.find("Open folder");
    ASSERT_NE(first, nullptr);
    click(h, s.get(), "Open folder");
    // The click reaches the first "Open folder" button, the one of "Music pack", so a single
    // address is recorded.
    EXPECT_EQ(opened, (std::vector<std::string>{lkt_path_to_file_url(dir.path().c_str())}));
    EXPECT_STREQ(s->page_status, "Music pack opened.");
    lkt_set_url_opener_for_test(nullptr);

    click(h, s.get(), "Clear selection");
    // Clearing is sent to the provider as an empty path for the same resource, not as an operation
    // of its own.
    EXPECT_NE(cat.calls.find("path(pack=)"), std::string::npos);
    EXPECT_STREQ(s->page_status, "Music pack selection cleared. Changes apply on PLAY.");
}

TEST(ModsScreen, QuickModsList) {
    FakeModsCatalog cat;
    cat.features = {fake_feature("pk", "z", "Zoom", "B"), fake_feature("pk", "a", "Aim help", "A"),
                    fake_feature("pk", "n", "Not shown", "A"), fake_feature("pk", "h", "Hidden one", "A")};
    // "Not shown" is left without this flag, so it stays out of the list although nothing hides
    // it.
    cat.features[0].show_in_quick_mods = cat.features[1].show_in_quick_mods = 1;
    cat.features[3].show_in_quick_mods = 1;
    cat.features[3].hidden = 1;  // hidden and off: not listed
    LauncherProviderTable t = fake_mods_table(&cat);
    auto s = mods_state(&t);
    LauncherHarness h;
    // Draws the list by itself, outside the mods page, so the texts hold nothing but its heading
    // and rows.
    auto draw = [&] {
        h.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(600, 400));
            ImGui::Begin("saves", nullptr, ImGuiWindowFlags_NoDecoration);
            page_draw_quick_mods(s.get(), &h.theme());
            ImGui::End();
        });
    };
    draw();
    EXPECT_TRUE(texts(h).empty());  // not offered by the host
    s->quick_mods_offered = true;
    draw();
    draw();
    // Sorted by group, A before B, although the provider lists Zoom first. The group names
    // themselves are not drawn.
    EXPECT_EQ(texts(h), (std::vector<std::string>{"Quick Mods", "Aim help", "Zoom"}));
    // The item drawn after the first name is the second row's checkbox.
    ASSERT_TRUE(h.click("Aim help"));
    draw();
    draw();
    draw();
    // The log names z, the feature of the clicked second row, which shows that a row keeps its own
    // feature after sorting.
    EXPECT_EQ(cat.calls, "enable(z,1) ");
    EXPECT_EQ(cat.features[0].enabled, 1);
    // While mods cannot change the list is disabled.
    s->job_running = true;
    draw();
    ASSERT_TRUE(h.click("Aim help"));
    draw();
    draw();
    draw();
    // The same single entry as before: the click on the disabled row sent nothing.
    EXPECT_EQ(cat.calls, "enable(z,1) ");
}
