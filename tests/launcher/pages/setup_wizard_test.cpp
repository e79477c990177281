/*
 * Runs the setup wizard in the harness and checks its texts, the paths it stores and the jobs it
 * starts. Wizard fills a host description, initialises the state from it and replaces the file
 * picker with answer(), which takes paths from g_answers and notes the requests in g_asked. A test
 * therefore queues its answers before it clicks a browse button. The picker, the repository
 * address and the recorded calls are shared by the tests, so the constructor sets them up and the
 * destructor puts the picker and repository back.
 */
#include "launcher/pages/setup_wizard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "launcher/core/job.h"
#include "launcher/core/state.h"
#include "launcher/pages/links.h"
#include "launcher/pages/page_pick.h"
#include "tests/support/launcher_harness.h"
#include "tests/support/temp_dir.h"

namespace {

// Answers are used up from the front, one per request. When none is left, the request ends without
// a path.
std::vector<std::string> g_answers;
std::vector<std::string> g_asked;
std::vector<std::string> g_opened;

void answer(LauncherState*, PagePickRequest& r) {
    g_asked.push_back(r.title + (r.nested ? " [nested]" : ""));
    std::string a;
    if (!g_answers.empty()) {
        a = g_answers.front();
        g_answers.erase(g_answers.begin());
    }
    // The pointer belongs to the local string and is valid only during this call. An answer
    // without text is passed on as null, the same as having no answer.
    if (r.on_done) r.on_done(a.empty() ? nullptr : a.c_str());
}

const char* const kRepository = "https://example.org/owner/toolchain";

// Atomic because the prepare job runs on a worker thread while the test thread reads the count.
std::atomic<int> g_prepare_calls{0};
// Reports success at once and leaves both output buffers untouched.
int prepare_ok(const char*, char*, int, char*, int) {
    ++g_prepare_calls;
    return 1;
}

struct Wizard {
    LauncherHostDesc host{};
    std::unique_ptr<LauncherState> state = std::make_unique<LauncherState>();
    LauncherHarness h;
    // With `toolchain` the wizard begins at step 0, without it at step 1. `sources_missing`
    // together with `prepare` gives it work that it starts by itself once a ROM is chosen.
    Wizard(bool toolchain, bool sources_missing = false, bool prepare = false, const char* repository = kRepository) {
        page_setup_set_toolchain_repository(repository);
        g_answers.clear();
        g_asked.clear();
        g_prepare_calls = 0;
        // Has to be in place before the first browse click, or the click would reach the real
        // picker.
        page_pick_set_runner_for_test(answer);
        host.title = "Test Quest";
        host.console_name = "Super Nintendo";
        host.console_id = "snes";
        host.media_noun = "ROM";
        host.rebuild_workflow = 1;
        host.setup_required = 1;
        host.remember_via_host = 1;
        host.toolchain_step = toolchain ? 1 : 0;
        host.sources_missing = sources_missing ? 1 : 0;
        if (prepare) host.prepare_fn = prepare_ok;
        if (toolchain) host.toolchain_ensure_fn = [](int, const char*, char*, int, LauncherProgressFn, void*) { return 1; };
        // Comes last, since the state is set up from the host fields filled in above.
        model_init(state.get(), nullptr, &host, nullptr);
    }
    ~Wizard() {
        // The job is shut down first, while the state still exists: members are destroyed only
        // after this body has run. Undoing the picker and repository keeps them from leaking into
        // the next test.
        model_job_shutdown(state.get());
        page_pick_set_runner_for_test(nullptr);
        page_setup_set_toolchain_repository(nullptr);
    }
    void draw() {
        h.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("launcher", nullptr, ImGuiWindowFlags_NoDecoration);
            page_draw_setup_wizard(state.get(), &h.theme());
            ImGui::End();
        });
    }
    // Two frames so the modal has its size, then the click, then the result.
    void click(const std::string& text) {
        draw();
        draw();
        // A failed ASSERT leaves only this helper, so the calling test carries on with its own
        // checks.
        ASSERT_TRUE(h.click(text)) << text;
        draw();
        draw();
        draw();

    }
    // Gives the labels as passed to ImGui. The part from "##" on is never drawn and only keeps ids
    // apart, but it stays in the text here, so expected lists and clicks have to include it.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& s : h.shown()) out.push_back(s.text);
        return out;
    }
};

}  // namespace

TEST(SetupWizard, ToolchainStepStartsWithTheDownloadUnticked) {
    Wizard w(true);
    ASSERT_TRUE(w.state->setup_shown);
    ASSERT_EQ(w.state->setup_step, 0);
    w.draw();
    w.draw();
    // The whole list is compared, so an added, dropped, moved or reworded text fails the test. The
    // zip rows belong to it because the download starts unticked.
    const std::vector<std::string> expected = {
        "Build tools",
        "Test Quest builds game sources on your machine. Install the portable build tools pack (toolchain-v1), or "
        "provide a matching zip for offline setup.",
        "1. Portable toolchain",
        "Automatic download pulls the latest toolchain-v1 release and caches it for reuse across titles (no per-game "
        "version pin). Uncheck to browse a local zip instead (for offline machines, grab a release asset from the "
        "repo below).",
        "Source / manual download:",
        "owner/toolchain",
        "Download latest portable toolchain##tc",
        "Toolchain zip",
        "Select a toolchain-v1-*.zip from owner/toolchain releases.",
        "Open toolchain releases",
        "Needed",
        "(none selected)",
        "Browse zip…##tc",
        "Next##tc_next",
        "Quit",
    };
    EXPECT_EQ(w.texts(), expected);

    // "Next" is disabled and says why.
    w.click("Next##tc_next");
    EXPECT_FALSE(w.state->job_running);
    EXPECT_TRUE(w.h.showed("Enable automatic download or select a toolchain zip"));

    // A zip through the nested browser enables it; ticking the box hides the zip row.
    g_answers = {"/dl/toolchain-v1-linux.zip"};
    w.click("Browse zip…##tc");
    EXPECT_EQ(g_asked, (std::vector<std::string>{"Select toolchain-v1 toolchain zip [nested]"}));
    EXPECT_STREQ(w.state->toolchain_zip_path, "/dl/toolchain-v1-linux.zip");
    EXPECT_TRUE(w.h.showed("OK"));
    w.click("Download latest portable toolchain##tc");
    EXPECT_EQ(w.state->toolchain_auto_download, 1);
    EXPECT_FALSE(w.h.showed("Toolchain zip"));

    // The repository link opens only its web address.
    g_opened.clear();
    // Records the address instead of opening a browser. The label shows only "owner/toolchain", so
    // the comparison below proves that the full address was passed, and just once.
    lkt_set_url_opener_for_test([](const char* url) {
        g_opened.push_back(url);
        return 0;
    });
    w.click("owner/toolchain");
    lkt_set_url_opener_for_test(nullptr);
    EXPECT_EQ(g_opened, (std::vector<std::string>{kRepository}));

    // "Quit" is the modal's last item, which the text capture cannot place
    // (closing the window hands back the parent's last item): it sits one
    // row under "Next", 100 x 34.
    w.draw();
    const auto* next = w.h.find("Next##tc_next");
    ASSERT_NE(next, nullptr);
    // 50 and 17 are half of the button's 100 x 34, so the click lands in its centre.
    w.h.click_at(ImVec2(next->rect.Min.x + 50, next->rect.Max.y + ImGui::GetStyle().ItemSpacing.y + 17));
    w.draw();
    w.draw();
    EXPECT_EQ(w.state->action, 2);
}

TEST(SetupWizard, ABuildThatNamesNoRepositoryShowsNoRepositoryLinks) {
    Wizard w(true, false, false, "");
    w.draw();
    w.draw();
    const std::vector<std::string> texts = w.texts();
    auto has = [&](const char* t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    EXPECT_FALSE(has("Source / manual download:"));
    EXPECT_FALSE(has("Open toolchain releases"));
    EXPECT_TRUE(has("Toolchain zip"));
    // Texts are compared whole, so this matches only the short form of the hint, without the "from
    // owner/toolchain releases" of the test above.
    EXPECT_TRUE(has("Select a toolchain-v1-*.zip."));
    EXPECT_TRUE(has("Browse zip…##tc"));
}

TEST(SetupWizard, ContentStepForTheSnes) {
    // Declared before the Wizard and so destroyed after it: the ROM file is still there while the
    // wizard shuts down.
    TempDir dir;
    const std::string rom = dir.file("quest.sfc");
    write_text_file(rom, std::string(512 * 1024, '\x5a'));
    Wizard w(false);
    // The toolchain step is left out, so the wizard begins at index 1, yet its card is titled "1.
    // ROM image".
    ASSERT_EQ(w.state->setup_step, 1);
    w.draw();
    w.draw();
    const std::vector<std::string> expected = {
        "Setup required",
        "Test Quest needs a playable Super Nintendo ROM before you can launch. Pick your file below (you must legally "
        "own this dump).",
        "1. ROM image",
        "Select your Super Nintendo ROM (.sfc / .smc).",
        "Needed",
        "(none selected)",
        "Browse ROM##setup",
        "Continue to launcher",
        "Quit",
    };
    EXPECT_EQ(w.texts(), expected);
    w.click("Continue to launcher");
    EXPECT_TRUE(w.h.showed("Select a ROM first"));
    EXPECT_FALSE(w.state->job_running);

    g_answers = {rom};
    w.click("Browse ROM##setup");
    // at() throws when nothing was asked, which fails the test cleanly where [] would read past
    // the end.
    EXPECT_EQ(g_asked.at(0), "Select ROM [nested]");
    EXPECT_STREQ(w.state->game_path, rom.c_str());
    EXPECT_TRUE(w.h.showed("OK"));
}

// ImGui's 16-bit glyphs stop at U+FFFF: an emoji in the host's title reaches
// the screen as the font's sprite character, never as raw four-byte UTF-8.
TEST(SetupWizard, EmojiInTheTitleIsDrawnAsItsSprite) {
    Wizard w(false);
    w.host.title = "Star \xF0\x9F\x8C\x9F Quest";
    // The constructor has already built the state with the first title, so it is initialised again
    // to take the new one.
    model_init(w.state.get(), nullptr, &w.host, nullptr);
    w.draw();
    w.draw();
    std::string line;
    // rfind with position 0 is a starts-with test. The prefix ends before the emoji, so the line
    // is found whichever way the emoji was handled.
    for (const std::string& t : w.texts())
        if (t.rfind("Star ", 0) == 0) line = t;
    ASSERT_FALSE(line.empty());
    EXPECT_NE(line.find(" Quest needs a playable Super Nintendo ROM"), std::string::npos) << line;
    EXPECT_EQ(line.find("\xF0\x9F\x8C\x9F"), std::string::npos) << "the emoji went to ImGui as it stands";
    // In UTF-8 the characters U+E000 to U+EFFF begin with the byte 0xEE.
    EXPECT_NE(line.find("\xEE"), std::string::npos) << "a private-use sprite character from U+E000";
}

TEST(SetupWizard, MissingSourcesPrepareByThemselvesOnce) {
    TempDir dir;
    const std::string rom = dir.file("quest.sfc");
    write_text_file(rom, std::string(512 * 1024, '\x5a'));
    Wizard w(false, true, true);
    w.draw();
    EXPECT_FALSE(w.h.showed("Continue to launcher"));
    EXPECT_FALSE(w.state->job_running);
    g_answers = {rom};
    w.click("Browse ROM##setup");
    // No button press: the prepare job runs and the progress modal shows.
    // Generous deadlines: the job runs on a worker thread, and a loaded
    // machine under the sanitizers can take its time to schedule it.
    const auto deadline = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(20); };
    // Frames go on being drawn while the test waits, as they would in the launcher. If the job
    // never starts, the loop still ends at the deadline and the check below fails instead of the
    // test hanging.
    for (auto until = deadline(); g_prepare_calls == 0 && std::chrono::steady_clock::now() < until;) {
        w.draw();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(g_prepare_calls, 1);
    // The count goes up as soon as prepare_ok is entered, which is before the job has finished.
    // Its end therefore needs a second wait with a new deadline.
    for (auto until = deadline(); w.state->job_running && std::chrono::steady_clock::now() < until;) {
        w.draw();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(w.state->job_running);
    // Back on the wizard (or done): the same file is not prepared again by itself.
    for (int i = 0; i < 5; ++i) w.draw();
    EXPECT_EQ(g_prepare_calls, 1);
}

TEST(SetupWizard, ProgressModal) {
    Wizard w(false);
    // No job is started: setting the flag and title by hand gives a modal that cannot finish
    // halfway through the checks. For the same reason nothing else would clear the flag, so the
    // test does it before the state is shut down.
    w.state->job_running = true;
    lkt_copy(w.state->job_title, "Preparing");
    w.h.frame([&] {
        ImGui::Begin("launcher", nullptr, ImGuiWindowFlags_NoDecoration);
        page_draw_setup_progress(w.state.get(), &w.h.theme());
        ImGui::End();
    });
    EXPECT_TRUE(w.h.showed("Preparing"));
    EXPECT_TRUE(w.h.showed("Please wait — Test Quest is working. Do not close this window."));
    EXPECT_TRUE(w.h.showed("Working…"));
    w.state->job_running = false;

    // The job line keeps to two lines: the longest prefix that fits, cut at a
    // character start, ending in "…".
    auto fits = [](const std::string& text, void* limit) { return text.size() <= *static_cast<size_t*>(limit); };
    size_t limit = 12;
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"short", "short"},
        {"exactly 12 b", "exactly 12 b"},
        {"abcdefghijklmnop", "abcdefghi…"},          // 9 bytes + 3 of the ellipsis
        {"abcdefgh\xc3\xa9\xc3\xa9\xc3\xa9", "abcdefgh…"},  // no half of "é"
    };
    for (const auto& c : cases) EXPECT_EQ(page_setup_fit_job_text(c.text, fits, &limit), c.shown) << c.text;
    const std::string long_text(500, 'x');
    // With a limit of 0 not even the ellipsis fits. The result is still "…", so the shortening has
    // to stop there and not look for something shorter.
    size_t tight = 0;
    EXPECT_EQ(page_setup_fit_job_text(long_text.c_str(), fits, &tight), "…");
}
