// The mod-operation worker: one mod operation at a time on a background
// thread while the frame loop keeps drawing. The frame loop starts it,
// polls `done`, joins the thread and reads the outcome.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

struct LauncherProviderTable;

// The staged-launch record of the PLAY commit, kept inside the worker.
struct LaunchPreparation {
    const LauncherProviderTable* prepare_table;
    std::string prepared_path;
    void* prepared_data;
    uint8_t current;
    uint8_t launch_when_done;
    uint8_t failed;
    char message[1024];
};

typedef int (*ModWorkerOperation)(void* context, const char* path, int a, int b);
typedef const char* (*ModWorkerError)(void* context);
typedef int (*ModWorkerCommit)(void* context, const char* path);

struct ModWorker {
    std::thread thread;
    std::atomic<uint8_t> done{0};
    uint8_t busy = 0;
    uint8_t start_pending = 0;
    uint8_t ok = 0;
    ModWorkerOperation operation = nullptr;
    ModWorkerCommit commit = nullptr;  // a queued plan commit; runs instead of operation
    ModWorkerError error = nullptr;
    void* context = nullptr;
    std::string path;
    char message[1024] = {};
    LaunchPreparation launch_preparation{};
    uint8_t close_when_finished = 0;
};

// Queues a plan commit on the worker. Refuses (false, nothing changed) while
// busy or without a commit operation; a null path is the empty text. The
// frame loop starts it with mod_worker_start.
bool mod_worker_queue(ModWorker* worker, ModWorkerCommit commit, ModWorkerError error, void* context,
                      const char* path);

// The worker of the running back end, or null.
ModWorker* mod_worker_current();
void mod_worker_set_current(ModWorker* worker);

// Starts the queued operation (when start is pending). A failure to start
// lands in message with done set, so the next collection reports it.
void mod_worker_start(ModWorker* worker);
// The thread's body: runs the operation and sets done last.
void mod_worker_body(ModWorker* worker);
// Joins a finished worker and clears busy; true when an outcome was taken.
bool mod_worker_collect(ModWorker* worker);
