#pragma once
// Long device work cut into submissions or launches of a bounded number of
// items, so that the calling thread can look for Ctrl-C between them (work
// the device has begun runs to its end). The cut depends only on the counts,
// never on timing, so a call gives the same result every time.

#include <algorithm>
#include <cstdint>

namespace tarn::backend {

struct WorkBatch {
    uint64_t first = 0;
    uint64_t count = 0;
    bool last = false;
};

// Calls f(batch) for [0, total) in order, batches of at most `per_batch`
// items (at least 1); once with an empty last batch when total is 0.
template <class F>
void for_each_work_batch(uint64_t total, uint64_t per_batch, F&& f) {
    per_batch = std::max<uint64_t>(per_batch, 1);
    uint64_t first = 0;
    do {
        const uint64_t count = std::min(per_batch, total - first);
        f(WorkBatch{first, count, first + count >= total});
        first += count;
    } while (first < total);
}

}  // namespace tarn::backend
