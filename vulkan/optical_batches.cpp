/*
 * Splits an image render into submissions that fit a work budget, and turns summed squared
 * deviations into standard errors. The sample batches are the outer loop, so every row gets one
 * batch before the next batch begins.
 */
#include "vulkan/optical_batches.h"

#include <algorithm>
#include <cmath>

namespace tarn::vulkan {

int64_t optical_band_groups(int32_t bands) noexcept { return (static_cast<int64_t>(bands) + 3) / 4; }

int32_t optical_rows_per_batch(int32_t width, int32_t height, int32_t bands, int32_t spp, int64_t budget) noexcept {
    // Width 1000, 5 bands and 1 sample cost 1 x 2 x 1000 = 2000 per row, so a budget of 10000
    // gives 5 rows.
    const int64_t per_row = static_cast<int64_t>(std::min(spp, kOpticalPassesPerBatch)) *
                            optical_band_groups(bands) * static_cast<int64_t>(width);
    const int64_t rows = budget / std::max<int64_t>(per_row, 1);
    // At least one row even when over budget, as a step of 0 would never end the row loop.
    return static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(rows, height), 1));
}

std::vector<OpticalSubmission> optical_submissions(int32_t height, int32_t spp, int32_t rows_per_batch) {
    std::vector<OpticalSubmission> out;
    for (int32_t first = 0; first < spp; first += kOpticalPassesPerBatch) {
        const int32_t passes = std::min(spp - first, kOpticalPassesPerBatch);
        for (int32_t row = 0; row < height; row += rows_per_batch)
            out.push_back({first, passes, row, std::min(height - row, rows_per_batch)});
        if (spp - first <= kOpticalPassesPerBatch) break;  // no overflow past INT32_MAX
    }
    return out;
}

std::vector<float> optical_standard_error(const std::vector<float>& sums, int32_t n) {
    std::vector<float> out(sums.size(), 0.0f);
    if (n < 2) return out;
    // A sum of 6 with n = 3 gives sqrt(6 / (3 x 2)) = 1.
    const double scale = static_cast<double>(n) * static_cast<double>(n - 1);
    for (std::size_t i = 0; i < sums.size(); ++i)
        out[i] = static_cast<float>(std::sqrt(std::max(static_cast<double>(sums[i]), 0.0) / scale));
    return out;
}

}  // namespace tarn::vulkan
