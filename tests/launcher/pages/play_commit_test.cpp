/*
 * Drives the launch commit entry points with a fake mod provider and checks what they leave in the
 * launcher state, the worker and the provider's call log. A provider table points at a FakeMods,
 * the state points at that table, and a WorkerScope makes a worker current for the cases that need
 * one. A press then ends in one of three ways: action 1, an error text with screen 4, or a commit
 * queued on the worker. Queued work runs only after the test starts the worker and polls until it
 * is collected.
 */
#include "launcher/pages/play_commit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "launcher/core/hooks.h"
#include "launcher/core/mod_worker.h"
#include "launcher/core/state.h"
#include "launcher/pages/install.h"
#include "mods/provider.h"

namespace {

// A provider whose answers each case sets, recording the calls it receives.
struct FakeMods {
    int commit_result = 1;
    std::string error = "";
    bool has_error = true;
    // 1 means the step finished, 0 hands the work to the worker, and another value such as 7 is
    // reported as a failure.
    int apply_result = 1;
    int prepare_throws = 0;  // 1 standard exception, 2 an int
    // 1 throws a standard exception with an empty text, 2 throws a char.
    int apply_throws = 0;
    // Compared as an exact string, so spacing matters: staging entries end in a blank, commit
    // entries do not.
    std::string calls;
};

FakeMods* fake(void* context) { return static_cast<FakeMods*>(context); }

// The table keeps the raw pointer to the fake, so the fake must outlive the table and any worker
// job using it.
LauncherProviderTable make_table(FakeMods* f) {
    LauncherProviderTable t{};
    t.context = f;
    t.commit = [](void* c, const char* path) {
        fake(c)->calls += std::string("commit(") + path + ")";
        return fake(c)->commit_result;
    };
    // The returned pointer refers to the fake's own string and goes stale once that string is
    // changed.
    if (f->has_error) t.error = [](void* c) { return fake(c)->error.c_str(); };
    return t;
}

void add_staging(LauncherProviderTable* t) {
    t->prepare_supported = 1;
    // Hands back the context as the prepared data, so repeated calls give the same non-null
    // pointer. EarlyPreparation relies on this to look like unchanged data.
    t->prepare = [](void* c) -> void* {
        fake(c)->calls += "prepare ";
        if (fake(c)->prepare_throws == 1) throw std::runtime_error("cache unreadable");
        if (fake(c)->prepare_throws == 2) throw 42;
        return c;
    };
    t->apply_step = [](void* c, const char* path, const char* target, int final_step) {
        fake(c)->calls += std::string("apply(") + path + "," + target + "," + std::to_string(final_step) + ") ";
        // The empty text makes the caller fall back to its general failure message.
        if (fake(c)->apply_throws == 1) throw std::runtime_error("");
        if (fake(c)->apply_throws == 2) throw 'x';
        return fake(c)->apply_result;
    };
}

// Fills in recognisable starting values: "old status" shows whether the status was touched, and
// screen 1 shows whether a failure moved to screen 4. The table is borrowed, not copied, so later
// edits to it are seen through the state.
std::unique_ptr<LauncherState> make_state(const LauncherProviderTable* table) {
    auto s = std::make_unique<LauncherState>();
    s->mods = table;
    s->has_game_file = true;
    lkt_copy(s->game_path, "/games/quest.sfc");
    lkt_copy(s->page_status, "old status");
    s->screen = 1;
    return s;
}

// Installs a worker for the duration of a case, as the back end does.
struct WorkerScope {
    ModWorker worker;
    WorkerScope() { mod_worker_set_current(&worker); }
    ~WorkerScope() {
        // A std::thread destroyed while joinable ends the program, so it is joined before the
        // worker member goes away. The guard covers cases that never started it.
        if (worker.thread.joinable()) worker.thread.join();
        // Leaves no current worker behind, which WithoutWorkerCommitsNow depends on.
        mod_worker_set_current(nullptr);
    }
};

// The provider shapes under test: no table, a table with a null commit, commit alone, commit with
// both staging calls, and staging announced while its callbacks stay null.
enum class Table { kNone, kNoCommit, kDirect, kStaged, kStagedNoPrepare };

}  // namespace

TEST(PlayCommit, PressOutcomes) {
    // Longer than the status line can hold: 300 characters reach the worker's message whole, while
    // page_status keeps the first 255.
    const std::string long_error(300, 'e');
    struct Case {
        const char* name;
        Table table;
        bool in_game;
        int commit_result;
        const char* error;
        int apply_result;
        int prepare_throws;
        int apply_throws;
        int action;
        const char* status;  // null: the 300-character error cut to 255
        int screen;
        const char* calls;
        bool queued;
    };
    // For example, "apply step 0 queues" logs prepare and apply with final step 1, gets 0 back,
    // and so keeps action 0, "old status" and screen 1 while the worker turns busy. The resume row
    // shows that in-game the staging calls are skipped and commit runs directly.
    const Case cases[] = {
        {"no table", Table::kNone, false, 1, "", 1, 0, 0, 1, "", 1, "", false},
        {"no commit operation", Table::kNoCommit, false, 1, "", 1, 0, 0, 1, "", 1, "", false},
        {"commit ok", Table::kDirect, false, 1, "", 1, 0, 0, 1, "", 1, "commit(/games/quest.sfc)", false},
        {"commit 0, empty error", Table::kDirect, false, 0, "", 1, 0, 0, 0, "The mod operation failed.", 4,
         "commit(/games/quest.sfc)", false},
        {"commit 0, long error", Table::kDirect, false, 0, nullptr, 1, 0, 0, 0, nullptr, 4,
         "commit(/games/quest.sfc)", false},
        {"resume with preparation offered", Table::kStaged, true, 1, "", 1, 0, 0, 1, "", 1,
         "commit(/games/quest.sfc)", false},
        {"prepare throws", Table::kStaged, false, 1, "", 1, 1, 0, 0, "cache unreadable", 4, "prepare ", false},
        {"prepare throws an int", Table::kStaged, false, 1, "", 1, 2, 0, 0,
         "The mod preparation callback raised an exception.", 4, "prepare ", false},
        {"apply step 1", Table::kStaged, false, 1, "", 1, 0, 0, 1, "", 1,
         "prepare apply(/games/quest.sfc,/games/quest.sfc,1) ", false},
        {"apply step 0 queues", Table::kStaged, false, 1, "", 0, 0, 0, 0, "old status", 1,
         "prepare apply(/games/quest.sfc,/games/quest.sfc,1) ", true},
        {"apply step 7", Table::kStaged, false, 1, "step seven broke", 7, 0, 0, 0, "step seven broke", 4,
         "prepare apply(/games/quest.sfc,/games/quest.sfc,1) ", false},
        {"apply throws empty", Table::kStaged, false, 1, "", 1, 0, 1, 0, "The mod operation failed.", 4,
         "prepare apply(/games/quest.sfc,/games/quest.sfc,1) ", false},
        {"apply throws a char", Table::kStaged, false, 1, "", 1, 0, 2, 0,
         "The mod preparation callback raised an exception.", 4,
         "prepare apply(/games/quest.sfc,/games/quest.sfc,1) ", false},
        {"staged without prepare queues", Table::kStagedNoPrepare, false, 1, "", 1, 0, 0, 0, "old status", 1, "",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMods f;
        f.commit_result = c.commit_result;
        f.error = c.error ? c.error : long_error;
        f.apply_result = c.apply_result;
        f.prepare_throws = c.prepare_throws;
        f.apply_throws = c.apply_throws;
        LauncherProviderTable t = make_table(&f);
        if (c.table == Table::kNoCommit) t.commit = nullptr;
        if (c.table == Table::kStaged) add_staging(&t);
        if (c.table == Table::kStagedNoPrepare) t.prepare_supported = 1;
        auto s = make_state(c.table == Table::kNone ? nullptr : &t);
        s->in_game = c.in_game;
        // Declared after the fake, table and state, so it is destroyed first and the thread is
        // joined while they still exist.
        WorkerScope scope;
        page_launch_commit(s.get());
        EXPECT_EQ(s->action, c.action);
        if (c.status) {
            EXPECT_STREQ(s->page_status, c.status);
        } else {
            EXPECT_EQ(std::string(s->page_status), long_error.substr(0, 255));
            EXPECT_EQ(std::string(scope.worker.launch_preparation.message), long_error);
        }
        EXPECT_EQ(s->screen, c.screen);
        // Read before the worker starts, so the log is not yet shared with another thread.
        EXPECT_EQ(f.calls, c.calls);
        EXPECT_EQ(scope.worker.busy, c.queued ? 1 : 0);
        EXPECT_EQ(scope.worker.start_pending, c.queued ? 1 : 0);
        if (c.queued) {
            // Marks the job as one that should lead to a launch; early preparation leaves this at
            // 0.
            EXPECT_EQ(scope.worker.launch_preparation.launch_when_done, 1);
            EXPECT_EQ(scope.worker.path, "/games/quest.sfc");
            // The commit runs on the worker thread, not at the press.
            mod_worker_start(&scope.worker);
            // Polls until the finished job has been taken over; ok and the call log are read only
            // after that.
            while (!mod_worker_collect(&scope.worker)) {
            }
            EXPECT_EQ(scope.worker.ok, 1);
            // Searches instead of comparing, because the log may already hold the prepare and
            // apply entries from the press.
            EXPECT_NE(f.calls.find("commit(/games/quest.sfc)"), std::string::npos);
        }
    }
}

TEST(PlayCommit, BusyWorkerIgnoresThePress) {
    FakeMods f;
    LauncherProviderTable t = make_table(&f);
    auto s = make_state(&t);
    WorkerScope scope;
    // Set by hand with no thread running, which is enough for the press to be dropped before the
    // provider is called.
    scope.worker.busy = 1;
    lkt_copy(scope.worker.launch_preparation.message, "earlier");
    page_launch_commit(s.get());
    EXPECT_EQ(s->action, 0);
    EXPECT_STREQ(s->page_status, "old status");
    EXPECT_EQ(f.calls, "");
    EXPECT_STREQ(scope.worker.launch_preparation.message, "earlier");
}

TEST(PlayCommit, QueuedCommitFailureReachesTheWorkerMessage) {
    FakeMods f;
    f.commit_result = 0;
    f.error = "plan conflict";
    LauncherProviderTable t = make_table(&f);
    // With prepare left null there is nothing to stage, so the press queues the plain commit.
    t.prepare_supported = 1;
    auto s = make_state(&t);
    WorkerScope scope;
    page_launch_commit(s.get());
    ASSERT_EQ(scope.worker.busy, 1);
    mod_worker_start(&scope.worker);
    while (!mod_worker_collect(&scope.worker)) {
    }
    EXPECT_EQ(scope.worker.ok, 0);
    EXPECT_STREQ(scope.worker.message, "plan conflict");
    // A second queueing while the first is still busy is refused.
    scope.worker.busy = 1;
    EXPECT_FALSE(mod_worker_queue(&scope.worker, t.commit, t.error, t.context, "x"));
    scope.worker.busy = 0;
    // A null commit is refused even when the worker is idle.
    EXPECT_FALSE(mod_worker_queue(&scope.worker, nullptr, t.error, t.context, "x"));
    // A null path is accepted and stored as an empty string, and queueing clears the earlier "plan
    // conflict" message.
    EXPECT_TRUE(mod_worker_queue(&scope.worker, t.commit, t.error, t.context, nullptr));
    EXPECT_EQ(scope.worker.path, "");
    EXPECT_EQ(scope.worker.message[0], '\0');
}

TEST(PlayCommit, WithoutWorkerCommitsNow) {
    struct Case {
        bool in_game;
        int commit_result;
        int action;
        const char* status;
        bool close_line;
    };
    // Success leaves the old status in place here, whereas a press with a worker clears it. The
    // stderr line is expected only for a failure in-game.
    const Case cases[] = {
        {false, 1, 1, "old status", false},
        {false, 0, 0, "disk full", false},
        {true, 0, 0, "disk full", true},
    };
    for (const Case& c : cases) {
        FakeMods f;
        f.commit_result = c.commit_result;
        f.error = "disk full";
        LauncherProviderTable t = make_table(&f);
        auto s = make_state(&t);
        s->in_game = c.in_game;
        // The override wins over game_path, as the recorded commit path shows.
        lkt_copy(s->launch_path_override, "/cache/patched.sfc");
        testing::internal::CaptureStderr();
        page_launch_commit(s.get());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(s->action, c.action);
        EXPECT_STREQ(s->page_status, c.status);
        EXPECT_EQ(f.calls, "commit(/cache/patched.sfc)");
        EXPECT_EQ(err, c.close_line ? "mods: commit failed: disk full\n" : "");
    }
}

TEST(PlayCommit, CommitNowChecksTheBios) {
    // A null state counts as nothing to check and succeeds.
    EXPECT_TRUE(page_launch_commit_now(nullptr));
    FakeMods f;
    LauncherProviderTable t = make_table(&f);
    auto s = make_state(&t);
    s->bios_supported = true;
    s->bios_check = [](void*, const char*, const char*, BiosCheckResult*) { return 0; };
    EXPECT_FALSE(page_launch_commit_now(s.get()));
    EXPECT_STREQ(s->page_status, "BIOS verification failed.");
    // This check reports success both through its return value and through the valid field.
    s->bios_check = [](void*, const char*, const char*, BiosCheckResult* r) {
        r->valid = 1;
        return 1;
    };
    EXPECT_TRUE(page_launch_commit_now(s.get()));
}

TEST(PlayCommit, ShowError) {
    FakeMods f;
    LauncherProviderTable t = make_table(&f);
    auto s = make_state(nullptr);
    page_mods_show_error(s.get());
    EXPECT_STREQ(s->page_status, "The mod operation failed.");
    s->mods = &t;
    f.error = "bad manifest";
    page_mods_show_error(s.get());
    EXPECT_STREQ(s->page_status, "bad manifest");
    // A null error text is handled like a missing table: the general message is shown.
    t.error = [](void*) -> const char* { return nullptr; };
    page_mods_show_error(s.get());
    EXPECT_STREQ(s->page_status, "The mod operation failed.");
}

TEST(PlayCommit, EarlyPreparation) {
    FakeMods f;
    f.apply_result = 0;
    LauncherProviderTable t = make_table(&f);
    add_staging(&t);
    auto s = make_state(&t);
    WorkerScope scope;

    // Not on a netplay screen, not in-game.
    s->screen = 7;
    page_launch_prepare_early(s.get());
    s->screen = 0;
    s->in_game = true;
    page_launch_prepare_early(s.get());
    EXPECT_EQ(f.calls, "");
    s->in_game = false;

    page_launch_prepare_early(s.get());
    // The last argument is 0 here, where a press passes 1 as the final step.
    EXPECT_EQ(f.calls, "prepare apply(/games/quest.sfc,/games/quest.sfc,0) ");
    ASSERT_EQ(scope.worker.busy, 1);
    EXPECT_EQ(scope.worker.launch_preparation.launch_when_done, 0);
    mod_worker_start(&scope.worker);
    while (!mod_worker_collect(&scope.worker)) {
    }
    // The same request with the same data is not repeated.
    f.calls.clear();
    page_launch_prepare_early(s.get());
    // Preparation runs again to obtain the data, but apply is skipped because path and data match
    // the last request.
    EXPECT_EQ(f.calls, "prepare ");
    EXPECT_EQ(scope.worker.busy, 0);

    // A failed preparation posts once and is not retried for the same path.
    f.calls.clear();
    f.prepare_throws = 1;
    lkt_copy(s->game_path, "/games/other.sfc");
    page_launch_prepare_early(s.get());
    EXPECT_STREQ(s->page_status, "cache unreadable");
    EXPECT_EQ(s->screen, 4);
    EXPECT_EQ(scope.worker.launch_preparation.failed, 1);
    page_launch_prepare_early(s.get());
    // One entry for two calls: the second stops before reaching the provider.
    EXPECT_EQ(f.calls, "prepare ");
}

TEST(PlayCommit, InstalledInTheHookTable) {
    LauncherHooks hooks{};
    launcher_pages_install(&hooks);
    EXPECT_EQ(hooks.page_launch_commit, &page_launch_commit);
    EXPECT_EQ(hooks.page_launch_commit_now, &page_launch_commit_now);
    EXPECT_EQ(hooks.page_launch_prepare_early, &page_launch_prepare_early);
    // The Mods screen pieces the lobby pages reuse.
    ASSERT_NE(hooks.page_mods_is_feature_visible, nullptr);
    ProviderFeatureRecord hidden{};
    hidden.hidden = 1;
    // A hidden feature stays out of view until it is enabled, and the null state is accepted for
    // this question.
    EXPECT_FALSE(hooks.page_mods_is_feature_visible(nullptr, &hidden));
    hidden.enabled = 1;
    EXPECT_TRUE(hooks.page_mods_is_feature_visible(nullptr, &hidden));
    EXPECT_NE(hooks.page_mods_is_package_visible, nullptr);
    EXPECT_NE(hooks.page_mods_pick_missing_resources, nullptr);
    EXPECT_NE(hooks.page_mods_pick_resource, nullptr);
    hooks.page_mods_pick_resource(nullptr, "p", "f", "r");  // no table: nothing
    EXPECT_NE(hooks.page_draw_feature_options, nullptr);
    ASSERT_NE(hooks.file_browser_is_open, nullptr);
    EXPECT_FALSE(hooks.file_browser_is_open(nullptr));
}
