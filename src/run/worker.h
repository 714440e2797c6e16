// Helper threads that each run one task at a time for the main thread.
//
// The main thread posts a task to an idle worker and goes on with its own work; when it needs
// a worker back, it waits until that one, or any of several, has finished. A pool whose
// threads could not be started has fewer workers, or none: the caller then does the work
// itself.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zidura {

using WorkerTask = void (*)(void* context);

inline constexpr unsigned kMaxWorkers = 12;

struct WorkerPool {
    unsigned count; // workers started
    std::thread threads[kMaxWorkers];
    WorkerTask task[kMaxWorkers]; // worker i's task, set while it is idle
    void* context[kMaxWorkers];
    std::atomic<bool> busy[kMaxWorkers]; // worker i has a task not yet finished
    bool stopping;                       // the threads are to end (changed under `lock`)
    int spin_rounds; // how long a waiting thread keeps checking before it sleeps
    std::mutex lock;
    // Worker i's task was posted, or the threads are to end: one for each worker, so that a
    // post wakes only the worker it is for.
    std::condition_variable posted[kMaxWorkers];
    std::condition_variable finished; // a task has finished
};

// Starts up to `count` workers (at most kMaxWorkers); pool.count says how many started. With
// `sleep_at_once`, a waiting thread sleeps at once instead of checking for a while first: for
// tasks of milliseconds, or where the threads outnumber the processors.
void workers_start(WorkerPool& pool, unsigned count, bool sleep_at_once = false);

// Hands `task` to worker i, which must be idle.
void worker_post(WorkerPool& pool, unsigned i, WorkerTask task, void* context);

// Whether worker i has no task left; does not wait.
inline bool worker_idle(const WorkerPool& pool, unsigned i) {
    return !pool.busy[i].load(std::memory_order_acquire);
}

// Returns once worker i has no task left.
void worker_wait(WorkerPool& pool, unsigned i);

// Returns once one of the workers marked in `watched` (one of which is busy) has no task left.
void worker_wait_any(WorkerPool& pool, const bool* watched);

// Waits for every task in hand, then ends the threads.
void workers_stop(WorkerPool& pool);

} // namespace zidura
