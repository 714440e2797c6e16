#include "run/worker.h"

#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zidura {
namespace {

// How long a thread keeps checking before it goes to sleep: about a millisecond, longer than
// most pictures take. Waking a sleeping thread took the system some hundred microseconds on a
// virtual machine, several times over per picture, which undid most of what the second thread
// gained; a thread that keeps checking sees the change at once.
constexpr int kSpinRounds = 1 << 15;

inline void pause() {
#if defined(__SSE2__)
    _mm_pause();
#endif
}

bool any_idle(const WorkerPool& pool, const bool* watched) {
    for (unsigned i = 0; i < pool.count; ++i)
        if (watched[i] && worker_idle(pool, i)) return true;
    return false;
}

void run_worker(WorkerPool* pool, unsigned i) {
    for (;;) {
        bool posted = false;
        for (int round = 0; round < pool->spin_rounds && !posted; ++round) {
            posted = pool->busy[i].load(std::memory_order_acquire);
            if (!posted) pause();
        }
        if (!posted) {
            std::unique_lock<std::mutex> hold(pool->lock);
            pool->posted[i].wait(hold, [pool, i] {
                return pool->busy[i].load(std::memory_order_acquire) || pool->stopping;
            });
            if (!pool->busy[i].load(std::memory_order_acquire)) return; // stopping, no task
        }
        pool->task[i](pool->context[i]);
        {
            std::lock_guard<std::mutex> hold(pool->lock);
            pool->busy[i].store(false, std::memory_order_release);
        }
        pool->finished.notify_all();
    }
}

} // namespace

void workers_start(WorkerPool& pool, unsigned count, bool sleep_at_once) {
    pool.count = 0;
    // A task of several milliseconds leaves a waiting thread time to sleep and be woken: the
    // checking then only took processor time, a fifth of a PNG run's with twelve workers. And a
    // thread that checks where there is no processor to spare takes one from a thread at work.
    pool.spin_rounds = sleep_at_once ? 0 : kSpinRounds;
    pool.stopping = false;
    if (count > kMaxWorkers) count = kMaxWorkers;
    for (unsigned i = 0; i < count; ++i) {
        pool.task[i] = nullptr;
        pool.context[i] = nullptr;
        pool.busy[i].store(false);
        // The one place where the standard library reports a failure by throwing.
        try {
            pool.threads[i] = std::thread(run_worker, &pool, i);
        } catch (const std::system_error&) {
            return;
        }
        ++pool.count;
    }
}

void worker_post(WorkerPool& pool, unsigned i, WorkerTask task, void* context) {
    pool.task[i] = task;
    pool.context[i] = context;
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.busy[i].store(true, std::memory_order_release);
    }
    pool.posted[i].notify_one();
}

void worker_wait(WorkerPool& pool, unsigned i) {
    bool watched[kMaxWorkers] = {};
    watched[i] = true;
    worker_wait_any(pool, watched);
}

void worker_wait_any(WorkerPool& pool, const bool* watched) {
    bool any = false;
    for (unsigned i = 0; i < pool.count; ++i)
        any = any || watched[i];
    if (!any) return;
    for (int round = 0; round < pool.spin_rounds; ++round) {
        if (any_idle(pool, watched)) return;
        pause();
    }
    std::unique_lock<std::mutex> hold(pool.lock);
    pool.finished.wait(hold, [&pool, watched] { return any_idle(pool, watched); });
}

void workers_stop(WorkerPool& pool) {
    {
        std::unique_lock<std::mutex> hold(pool.lock);
        pool.finished.wait(hold, [&pool] {
            for (unsigned i = 0; i < pool.count; ++i)
                if (!worker_idle(pool, i)) return false;
            return true;
        });
        pool.stopping = true;
    }
    for (unsigned i = 0; i < pool.count; ++i)
        pool.posted[i].notify_one();
    for (unsigned i = 0; i < pool.count; ++i)
        pool.threads[i].join();
    pool.count = 0;
}

} // namespace zidura
