/*
 * Checks how a mod feature's options are edited and drawn. The integer rules are tested as plain
 * functions. The rest goes through a fake catalog: the fixture draws the validation block and then
 * the options, a click makes the page send a value to the provider table, and the catalog logs the
 * call or refuses it. Tests then read the log, the stored record and the status text.
 */
#include "launcher/pages/mod_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "launcher/core/state.h"
#include "launcher/pages/mods_page.h"
#include "tests/support/fake_mods.h"
#include "tests/support/launcher_harness.h"

namespace {

// The label is built from the id, so option "u" is found and clicked as "Label u".
FakeModsOption option(const char* id, int type, const char* value) {
    FakeModsOption o;
    std::snprintf(o.record.option_id, sizeof o.record.option_id, "%s", id);
    std::snprintf(o.record.label, sizeof o.record.label, "Label %s", id);
    std::snprintf(o.record.value, sizeof o.record.value, "%s", value);
    o.record.type = type;
    return o;
}

// The state points at the table and the table works on the catalog, so all of them live together
// here and are wired by address. A copied Fixture would still point into the first one.
struct Fixture {
    FakeModsCatalog cat;
    LauncherProviderTable table;
    std::unique_ptr<LauncherState> state = std::make_unique<LauncherState>();
    LauncherHarness h;
    Fixture() {
        cat.features = {fake_feature("pk", "f", "Feature", "", 1)};
        table = fake_mods_table(&cat);
        state->mods = &table;
    }
    void draw() {
        // Tests fill the option list after construction, so the count in the record is brought up
        // to date before each frame. The key is the package id, a slash and the feature id.
        cat.features[0].option_count = (int)cat.options["pk/f"].size();
        h.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("opts", nullptr, ImGuiWindowFlags_NoDecoration);
            page_mods_draw_validation(state.get(), &h.theme(), &cat.features[0]);
            page_mods_draw_feature_options(state.get(), &h.theme(), &cat.features[0]);
            ImGui::End();
        });
    }
    void click(const std::string& text) {
        // The text is looked up among what was drawn, so a frame has to come first. The two frames
        // afterwards let the click take effect before the caller checks it.
        draw();
        ASSERT_TRUE(h.click(text)) << text;
        draw();
        draw();
    }
};

}  // namespace

TEST(ModOptions, IntegerCommitRule) {
    const int64_t lo = std::numeric_limits<int64_t>::min(), hi = std::numeric_limits<int64_t>::max();
    // The value is clamped, then rounded down to a whole number of steps above the minimum: 47 in
    // 5..50 by 10 gives 5 + 4 * 10 = 45. A step of zero or less only clamps, and a reversed range
    // gives its minimum. From lo to hi the distance is 2^64 - 1, more than int64_t holds, so the
    // last rows fail if the arithmetic is done in signed 64 bits.
    const struct {
        int64_t value, minimum, maximum, step, expect;
    } cases[] = {
        {47, 5, 50, 10, 45},    {999, 5, 50, 10, 45}, {5, 5, 50, 10, 5},   {-3, 5, 50, 10, 5},
        {14, 5, 50, 0, 14},     {14, 5, 50, -4, 14},  {7, 5, 5, 3, 5},     {9, 10, 2, 1, 10},
        {hi, lo, hi, 1, hi},    {hi, lo, hi, 2, hi - 1}, {lo, lo, hi, 7, lo}, {0, lo, hi, 10, -8},
        {hi, lo, hi, hi, hi - 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(page_mods_snap_integer(c.value, c.minimum, c.maximum, c.step), c.expect)
            << c.value << " in " << c.minimum << ".." << c.maximum << " step " << c.step;

    // The whole text must be one number that fits, otherwise the fallback 3 comes back. A leading
    // blank is accepted and a trailing one is not; 9223372036854775808 is one past the largest
    // value.
    const struct {
        const char* text;
        int64_t expect;
    } parses[] = {{"12", 12},  {"-40", -40}, {"12abc", 3},          {"", 3},   {"abc", 3},
                  {" 8", 8},   {"8 ", 3},    {"9223372036854775807", hi}, {"9223372036854775808", 3},
                  {"-9223372036854775808", lo}};
    for (const auto& p : parses) EXPECT_EQ(page_mods_parse_integer(p.text, 3), p.expect) << p.text;
    EXPECT_EQ(page_mods_parse_integer(nullptr, 3), 3);
}

TEST(ModOptions, BooleanChoiceAndReadOnly) {
    Fixture f;
    auto upper = option("u", kProviderOptionBoolean, "True");
    auto blank = option("b", kProviderOptionBoolean, "true ");
    auto locked = option("r", kProviderOptionBoolean, "false");
    locked.record.read_only = 1;
    auto choice = option("c", kProviderOptionChoice, "fast");
    ProviderChoiceRecord fast{}, slow{};
    std::snprintf(fast.value, sizeof fast.value, "fast");
    std::snprintf(slow.value, sizeof slow.value, "slow");
    std::snprintf(slow.label, sizeof slow.label, "Slow and steady");
    choice.choices = {fast, slow};
    choice.record.choice_count = 2;
    f.cat.options["pk/f"] = {upper, blank, locked, choice};

    f.draw();
    // A label-less choice shows its value as the preview.
    EXPECT_TRUE(f.h.showed("fast"));
    EXPECT_TRUE(f.h.showed("Label c"));
    // "True" and "true " are not "true": unticked, and ticking sends "true".
    f.click("Label u");
    f.click("Label b");
    f.click("Label r");  // read-only: drawn disabled, never sent
    EXPECT_EQ(f.cat.calls, "set(u=true) set(b=true) ");
    // Reads the catalog's entry, because `upper` was copied into the list and keeps its old
    // "True".
    EXPECT_STREQ(f.cat.options["pk/f"][0].record.value, "true");

    // A refused value posts the provider's reason.
    f.cat.fail_set = true;
    // The page has to show this text unchanged, which the status check below compares.
    f.cat.error = "Label u is locked by another mod";
    f.click("Label u");
    EXPECT_STREQ(f.state->page_status, "Label u is locked by another mod");
}

TEST(ModOptions, GroupsAndValidation) {
    Fixture f;
    auto a = option("a", kProviderOptionBoolean, "false");
    auto b = option("b", kProviderOptionBoolean, "false");
    std::snprintf(b.record.group, sizeof b.record.group, "Audio");
    auto c = option("c", kProviderOptionText, "hello");
    f.cat.options["pk/f"] = {a, b, c};
    std::snprintf(f.cat.features[0].status, sizeof f.cat.features[0].status, "Needs a music pack");
    f.cat.features[0].needs_attention = 1;
    ProviderDiagnosticRecord d{};
    d.severity = 2;
    std::snprintf(d.message, sizeof d.message, "Track 4 is missing");
    std::snprintf(d.resource, sizeof d.resource, "msu/track-4.pcm");
    std::snprintf(d.package_id, sizeof d.package_id, "other");
    std::snprintf(d.feature_id, sizeof d.feature_id, "tracks");
    // With no resource and no package id, this one gets no "Resource:" line, and its feature id
    // stands alone without the slash.
    ProviderDiagnosticRecord plain{};
    std::snprintf(plain.message, sizeof plain.message, "Looks fine");
    std::snprintf(plain.feature_id, sizeof plain.feature_id, "solo");
    f.cat.diagnostics["pk/f"] = {d, plain};
    f.draw();
    std::vector<std::string> shown;
    for (const auto& s : f.h.shown()) shown.push_back(s.text);
    const std::vector<std::string> expected = {
        "Needs a music pack", "Validation", "Track 4 is missing", "Resource: msu/track-4.pcm",
        "Also involved: other / tracks", "Looks fine", "Also involved: solo",
        // The first option has no group and no heading; then "Audio", then back to no group.
        "Label a", "Audio", "Label b", "Configuration", "Label c"};
    // Comparing the complete list fixes the order, with status before diagnostics before options,
    // and also fails on any extra text.
    EXPECT_EQ(shown, expected);
}
