/*
 * Caps a launch's path count by a fixed limit and by per-band storage, then shapes it into full
 * rows.
 */
#include "optix/simulator/launch_batch.h"

#include <algorithm>

namespace tarn::optix {

std::pair<std::int32_t, std::int64_t> launch_batch_size(std::int64_t photons, std::int32_t bands) {
    constexpr std::int64_t kPathLimit = std::int64_t{1} << 21;
    std::int64_t n = photons;
    if (bands > 1) {
        std::int64_t cap = (std::int64_t{1} << 29) / (std::int64_t{8} * bands);
        if (cap == 0) cap = 1;
        n = n > kPathLimit ? (cap > kPathLimit - 1 ? kPathLimit : cap) : std::min(n, cap);
    } else {
        n = std::min(n, kPathLimit);
    }
    if (n <= 1) return {1, 1};
    const std::int64_t width = std::min<std::int64_t>(n, 1024);
    // Rounds down to whole rows: 100 bands cap n at 671088, giving 655 rows of 1024, 670720 paths.
    return {static_cast<std::int32_t>(width), width * std::max<std::int64_t>(1, n / width)};
}

}  // namespace tarn::optix
