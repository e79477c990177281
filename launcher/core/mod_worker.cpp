#include "launcher/core/mod_worker.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace {

ModWorker* g_current = nullptr;

void set_message(ModWorker* w, const char* text) {
    const char* t = text && *text ? text : "The mod operation failed.";
    std::snprintf(w->message, sizeof w->message, "%s", t);
}

}  // namespace

bool mod_worker_queue(ModWorker* w, ModWorkerCommit commit, ModWorkerError error, void* context,
                      const char* path) {
    if (!w || w->busy || !commit) return false;
    try {
        w->path = path ? path : "";
    } catch (const std::exception& e) {
        set_message(w, e.what());
        return false;
    } catch (...) {
        set_message(w, nullptr);
        return false;
    }
    w->commit = commit;
    w->operation = nullptr;
    w->error = error;
    w->context = context;
    w->message[0] = '\0';
    w->ok = 0;
    w->done.store(0, std::memory_order_release);
    w->busy = 1;
    w->start_pending = 1;
    return true;
}

ModWorker* mod_worker_current() { return g_current; }

void mod_worker_set_current(ModWorker* worker) { g_current = worker; }

void mod_worker_body(ModWorker* w) {
    try {
        int result = w->commit      ? w->commit(w->context, w->path.c_str())
                     : w->operation ? w->operation(w->context, w->path.c_str(), 0, 0)
                                    : 0;
        w->ok = result != 0;
        if (!w->ok) set_message(w, w->error ? w->error(w->context) : nullptr);
    } catch (const std::exception& e) {
        w->ok = 0;
        set_message(w, e.what());
    } catch (...) {
        w->ok = 0;
        set_message(w, "The mod operation raised an exception.");
    }
    w->done.store(1, std::memory_order_release);
}

void mod_worker_start(ModWorker* w) {
    if (!w || !w->start_pending) return;
    w->start_pending = 0;
    if (w->thread.joinable()) {
        // The frame loop always joins before it queues again.
        std::fprintf(stderr, "[launcher] mod worker started while its last thread was not joined\n");
        std::abort();
    }
    try {
        w->thread = std::thread(mod_worker_body, w);
    } catch (const std::exception& e) {
        w->ok = 0;
        set_message(w, e.what());
        w->done.store(1, std::memory_order_release);
    } catch (...) {
        w->ok = 0;
        set_message(w, nullptr);
        w->done.store(1, std::memory_order_release);
    }
}

bool mod_worker_collect(ModWorker* w) {
    if (!w || !w->busy || !w->done.load(std::memory_order_acquire)) return false;
    if (w->thread.joinable()) w->thread.join();
    w->busy = 0;
    return true;
}
