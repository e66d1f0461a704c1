#pragma once
// Runs a renderer's worker threads. No exception ever escapes a worker: the
// first one is kept, the other workers are told to stop, all are joined, and
// the exception is rethrown on the calling thread. An optional monitor runs on
// the calling thread while the workers work (progress reporting); an exception
// from it stops and joins the workers the same way. While it waits, the
// calling thread makes its caller check (caller_check.h) at short intervals,
// so a render can be interrupted whatever its size.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/execution/caller_check.h"
#include "common/execution/forced_unwind.h"
#include "common/execution/usable_cpus.h"

namespace tarn::embree {

// The thread count a renderer uses: `requested` when positive, else the CPUs
// the process may use (its affinity mask and CPU quota), at least 1.
inline int resolve_thread_count(int requested) noexcept {
    return requested > 0 ? requested : backend::usable_cpu_count();
}

// Thread counts a caller may ask for: beyond this a request is a mistake that
// would exhaust the system's threads.
inline constexpr int kMaxWorkerThreads = 1024;

inline void require_thread_count(int requested) {
    if (requested > kMaxWorkerThreads)
        throw std::invalid_argument("num_threads must be at most " + std::to_string(kMaxWorkerThreads));
}

class WorkerTeam {
public:
    // Raised (1) when a worker or the monitor failed; workers poll it between
    // items, and walks through the tiles of a periodic scene within one
    // (common/sampling/walk_stop.h).
    std::atomic<uint32_t> stop{0};
    // For monitors: workers notify `progress` (under `mutex`) as they advance;
    // `finished` counts workers that have returned.
    std::mutex mutex;
    std::condition_variable progress;
    int finished = 0;

    // Calls work(worker_index) on `count` threads, and monitor() on the calling
    // thread until it returns; then joins and rethrows the first failure.
    template <class Work, class Monitor>
    void run(int count, Work&& work, Monitor&& monitor) {
        std::vector<std::thread> threads;
        threads.reserve(static_cast<std::size_t>(count));
        try {
            for (int w = 0; w < count; ++w) threads.emplace_back([this, &work, w] { run_one(work, w); });
            monitor();
            std::unique_lock<std::mutex> lock(mutex);
            wait(lock, [&] { return all_finished(count); });
            lock.unlock();
            backend::check_caller_when_due();  // callers may run many short teams in turn
        } catch (...) {
            if (backend::handling_forced_unwind()) {
                // The calling thread is being ended (as the interpreter ends
                // a thread whose progress callable runs on past the module's
                // exit hook): the workers stop and are joined, and the unwind
                // goes on, as it must.
                stop.store(1, std::memory_order_relaxed);
                join(threads);
                throw;
            }
            fail(std::current_exception());
        }
        join(threads);
        if (failure_) std::rethrow_exception(failure_);
    }

    template <class Work>
    void run(int count, Work&& work) {
        run(count, std::forward<Work>(work), [] {});
    }

    // For monitors: waits on `progress` until pred() holds, making the caller
    // check whenever it falls due (`lock` is released during the check, and
    // left released when it throws).
    template <class Pred>
    void wait(std::unique_lock<std::mutex>& lock, Pred pred) {
        while (!progress.wait_until(lock, backend::caller_check_due(), pred)) {
            lock.unlock();
            backend::check_caller_when_due();
            lock.lock();
        }
    }

    // Whether every worker has returned (call with `mutex` held).
    bool all_finished(int count) const noexcept { return finished >= count; }

private:
    static void join(std::vector<std::thread>& threads) {
        for (std::thread& t : threads) t.join();
    }

    template <class Work>
    void run_one(Work& work, int w) noexcept {
        try {
            work(w);
        } catch (...) {
            fail(std::current_exception());
        }
        std::lock_guard<std::mutex> lock(mutex);
        ++finished;
        progress.notify_all();
    }

    void fail(std::exception_ptr e) noexcept {
        {
            std::lock_guard<std::mutex> lock(failure_mutex_);
            if (!failure_) failure_ = std::move(e);
        }
        stop.store(1, std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(mutex);
        progress.notify_all();
    }

    std::mutex failure_mutex_;
    std::exception_ptr failure_;
};

}  // namespace tarn::embree
