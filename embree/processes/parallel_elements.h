#pragma once
// The element loop of a CPU process: one OpenMP region, the elements split
// statically into one contiguous block per thread (the first count % threads
// threads take one more). The calling thread, which is thread 0 of the team,
// makes its caller check (Ctrl-C) between chunks of its block at most every
// kCallerCheckInterval; a failure of the check stops every thread at its
// next chunk and is rethrown after the region, so nothing is thrown inside
// it. One region only: on a loaded machine every region's barrier costs a
// scheduler time slice. The team has no more threads than chunks, and a
// single chunk runs on the calling thread with no region at all: a woken
// team spins on its cores after the region and starves the next worker
// threads a caller starts (the leaf transport's), which costs a small
// process far more than its elements. Each element is computed on its own,
// so the results do not depend on the number of threads.

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>

#include "common/execution/caller_check.h"

namespace tarn::embree {

inline constexpr int64_t kElementChunk = 256;

// The threads for `count` elements: at most one per chunk, at least one.
inline int element_team_size(int64_t count) {
    const int64_t chunks = (count + kElementChunk - 1) / kElementChunk;
    return static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(omp_get_max_threads(), chunks)));
}

// body(i) must not throw.
template <class Body>
void for_each_element(int64_t count, const Body& body) {
    std::atomic<bool> stop{false};
    std::exception_ptr failure;
    // Thread t of `threads` takes its block of the elements.
    const auto run_block = [&](int64_t t, int64_t threads) {
        const int64_t base = count / threads, extra = count % threads;
        const int64_t begin = t * base + std::min(t, extra);
        const int64_t end = begin + base + (t < extra ? 1 : 0);
        for (int64_t chunk = begin; chunk < end && !stop.load(std::memory_order_relaxed); chunk += kElementChunk) {
            const int64_t chunk_end = std::min(end, chunk + kElementChunk);
            for (int64_t i = chunk; i < chunk_end; ++i) body(i);
            if (t != 0) continue;
            try {
                backend::check_caller_when_due();
            } catch (...) {
                failure = std::current_exception();
                stop.store(true, std::memory_order_relaxed);
            }
        }
    };
    const int team = element_team_size(count);
    if (team == 1) {
        run_block(0, 1);
    } else {
#pragma omp parallel num_threads(team)
        run_block(omp_get_thread_num(), omp_get_num_threads());
    }
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tarn::embree
