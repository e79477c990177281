/*
 * Commits the mod selection for the launch path, either directly or in stages on the mod worker. A
 * staged launch runs prepare, notes the request in the worker's launch-preparation record, then
 * tries to apply it; the early pass does this before a press and the press repeats it as the final
 * step. Success clears the status and sets action 1, while failure copies a reason to page_status
 * and opens screen 4. The record carries the table, path and data between frames, so unchanged
 * work is not applied again.
 */
#include "launcher/pages/play_commit.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "launcher/core/discs.h"
#include "launcher/core/mod_worker.h"
#include "launcher/core/state.h"
#include "mods/provider.h"

namespace {

constexpr const char* kModFailed = "The mod operation failed.";
constexpr const char* kPrepareRaised = "The mod preparation callback raised an exception.";

// The provider's error text, or the generic one when it has none.
const char* table_error(const LauncherProviderTable* table) {
    const char* text = table && table->error ? table->error(table->context) : nullptr;
    return text && *text ? text : kModFailed;
}

void set_text(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text && *text ? text : kModFailed);
}

void record_message(ModWorker* w, const char* text) {
    set_text(w->launch_preparation.message, sizeof w->launch_preparation.message, text);
}

// Failure of a press: the record's text (else the worker's) and the Mods screen.
void post_failure(LauncherState* s, ModWorker* w) {
    const char* text = w->launch_preparation.message[0] ? w->launch_preparation.message : w->message;
    lkt_copy(s->page_status, text);
    model_set_screen(s, 4);
}

void post_success(LauncherState* s) {
    s->page_status[0] = '\0';
    s->action = 1;
}

// The early pass needs all of these, since it calls prepare and apply_step itself and may queue
// commit.
bool staged_table(const LauncherProviderTable* t) {
    return t && t->prepare_supported && t->commit && t->apply_step && t->prepare;
}

}  // namespace

void page_mods_show_error(LauncherState* s) {
    if (!s) return;
    lkt_copy(s->page_status, table_error(s->mods));
}

bool page_launch_commit_now(LauncherState* s) {
    if (!s) return true;
    const LauncherProviderTable* t = s->mods;
    // A provider without commit has nothing to refuse, so control goes on to the BIOS check.
    if (t && t->commit && !t->commit(t->context, model_launch_path(s))) {
        page_mods_show_error(s);
        if (s->in_game) std::fprintf(stderr, "mods: commit failed: %s\n", s->page_status);
        return false;
    }
    if (s->bios_supported && s->bios_check) {
        model_check_bios(s);
        if (!s->bios_usable) {
            lkt_copy(s->page_status, s->bios_status);
            return false;
        }
    }
    return true;
}

// Runs the provider's prepare and keeps its exceptions from reaching the frame loop. Missing
// arguments return false without a message or the failed mark; an exception sets both.
bool page_launch_prepare(ModWorker* w, const LauncherProviderTable* t, void** out) {
    if (!w || !t || !t->prepare) return false;
    try {
        void* data = t->prepare(t->context);
        if (out) *out = data;
        return true;
    } catch (const std::exception& e) {
        record_message(w, e.what());
    } catch (...) {
        record_message(w, kPrepareRaised);
    }
    w->launch_preparation.failed = 1;
    return false;
}

bool page_launch_note_request(ModWorker* w, const LauncherProviderTable* t, const char* path, void* data) {
    if (!w) return false;
    LaunchPreparation& p = w->launch_preparation;
    try {
        // Copying the path may throw, so it comes first: on failure the table, data and flags
        // still describe the previous request.
        p.prepared_path = path ? path : "";
    } catch (const std::exception& e) {
        record_message(w, e.what());
        return false;
    }
    p.prepare_table = t;
    p.prepared_data = data;
    p.current = 1;
    p.failed = 0;
    return true;
}

int page_launch_try_apply(ModWorker* w, const LauncherProviderTable* t, const char* path, int final_step) {
    if (!w) return 3;
    LaunchPreparation& p = w->launch_preparation;
    p.message[0] = '\0';
    if (!t || !t->apply_step) {
        record_message(w, kModFailed);
        return 3;
    }
    const char* launch = path ? path : "";
    try {
        int r = t->apply_step(t->context, launch, launch, final_step);
        if (r == 1) return 1;
        // A result of 0 means the commit still has to run, so it is queued. launch_when_done
        // records whether a press is waiting for it (final_step 1) or only the early pass (0).
        if (r == 0) {
            p.launch_when_done = final_step ? 1 : 0;
            if (mod_worker_queue(w, t->commit, t->error, t->context, launch)) return 2;
            // The worker's own text explains a refusal (or stays empty when busy).
            record_message(w, w->message);
            return 3;
        }
        record_message(w, table_error(t));
        return 3;
    } catch (const std::exception& e) {
        record_message(w, e.what());
    } catch (...) {
        record_message(w, kPrepareRaised);
    }
    // Only an exception gets here. The mark stops the early pass from retrying the same table and
    // path on each frame.
    p.failed = 1;
    return 3;
}

void page_launch_commit(LauncherState* s) {
    if (!s) return;
    ModWorker* w = mod_worker_current();
    if (!w) {
        // Without a worker the commit runs inside this call, and action stays unchanged if it is
        // refused.
        if (page_launch_commit_now(s)) s->action = 1;
        return;
    }
    const char* path = model_launch_path(s);
    // A press during a running operation is dropped before the record is touched, because that
    // operation may still depend on it.
    if (w->busy) return;
    LaunchPreparation& p = w->launch_preparation;
    p.failed = 0;
    p.message[0] = '\0';
    const LauncherProviderTable* t = s->mods;
    if (!t || !t->commit) return post_success(s);

    // In-game, or without staged preparation, the commit blocks here and its result is final.
    if (s->in_game || !t->prepare_supported) {
        if (t->commit(t->context, path)) return post_success(s);
        record_message(w, table_error(t));
        return post_failure(s, w);
    }
    if (t->apply_step && t->prepare) {
        void* data = nullptr;
        if (!page_launch_prepare(w, t, &data)) return post_failure(s, w);
        if (!page_launch_note_request(w, t, path, data)) return post_failure(s, w);
        int r = page_launch_try_apply(w, t, path, 1);
        if (r == 1) return post_success(s);
        if (r == 3) return post_failure(s, w);
        return;  // the commit runs on the worker; the frame loop finishes the press
    }
    // Preparation is supported but one of its two steps is absent, so the whole commit goes to the
    // worker with the press marked as waiting.
    p.launch_when_done = 1;
    if (mod_worker_queue(w, t->commit, t->error, t->context, path)) return;
    if (!w->message[0]) record_message(w, kModFailed);
    post_failure(s, w);
}

void page_launch_prepare_early(LauncherState* s) {
    ModWorker* w = mod_worker_current();
    if (!s || !w || w->busy || s->action != 0 || s->in_game || !s->has_game_file || s->job_running) return;
    if (s->screen == 3 || s->screen == 7 || s->screen == 8 || s->screen == 9) return;
    const LauncherProviderTable* t = s->mods;
    if (!staged_table(t)) return;
    const char* path = model_launch_path(s);
    if (!path[0]) return;
    LaunchPreparation& p = w->launch_preparation;
    // Compared before the record is rewritten below; afterwards it would match every time.
    bool same_request = p.prepare_table == t && p.prepared_path == path;
    if (p.failed && same_request) return;

    void* data = nullptr;
    if (!page_launch_prepare(w, t, &data)) {
        page_launch_note_request(w, t, path, nullptr);
        // Noting the request clears `failed`, so the mark is set after it. In the other order, a
        // throwing prepare would run again on the next frame.
        p.failed = 1;
        post_failure(s, w);
        return;
    }
    // Prepare runs on each eligible frame, but the same data pointer for the same table and path
    // means nothing changed, so apply is skipped.
    if (p.current && same_request && p.prepared_data == data) return;
    if (!page_launch_note_request(w, t, path, data)) return post_failure(s, w);
    int r = page_launch_try_apply(w, t, path, 0);
    if (r == 1) s->page_status[0] = '\0';
    else if (r == 3) post_failure(s, w);
}
