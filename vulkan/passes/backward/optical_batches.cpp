/*
 * Plans a render as a numbered run of submissions and finishes its error estimate. The row count
 * comes first, because the run divides by it; each submission then follows from its index alone,
 * with no stored list.
 */
#include "vulkan/passes/backward/optical_batches.h"

#include <algorithm>
#include <cmath>

namespace tarn::vulkan {

int64_t optical_band_groups(int32_t bands) noexcept { return (static_cast<int64_t>(bands) + 3) / 4; }

int32_t optical_rows_per_batch(int32_t width, int32_t height, int32_t bands, int32_t spp, int64_t budget) noexcept {
    const int64_t per_row = static_cast<int64_t>(std::min(spp, kOpticalPassesPerBatch)) *
                            optical_band_groups(bands) * static_cast<int64_t>(width);
    // Width 1000, 8 bands and 64 samples cost 16 x 2 x 1000 = 32000 items a row, so the default
    // budget gives 131 rows.
    const int64_t rows = budget / std::max<int64_t>(per_row, 1);
    return static_cast<int32_t>(std::max<int64_t>(std::min<int64_t>(rows, height), 1));
}

OpticalSubmissions::OpticalSubmissions(int32_t height, int32_t spp, int32_t rows_per_batch) noexcept
    : height_(height),
      spp_(spp),
      rows_per_batch_(rows_per_batch),
      pass_groups_((static_cast<int64_t>(spp) + kOpticalPassesPerBatch - 1) / kOpticalPassesPerBatch),
      row_bands_((static_cast<int64_t>(height) + rows_per_batch - 1) / rows_per_batch) {}

// Height 300, 131 rows per batch and 20 samples make 3 row bands; k = 5 gives passes 16 to 19 over
// rows 262 to 299.
OpticalSubmission OpticalSubmissions::operator[](int64_t k) const noexcept {
    const auto first_pass = static_cast<int32_t>(k / row_bands_ * kOpticalPassesPerBatch);
    const auto first_row = static_cast<int32_t>(k % row_bands_ * rows_per_batch_);
    return {first_pass, std::min(spp_ - first_pass, kOpticalPassesPerBatch), first_row,
            std::min(height_ - first_row, rows_per_batch_)};
}

std::vector<float> optical_standard_error(const std::vector<float>& sums, int32_t n) {
    std::vector<float> out(sums.size(), 0.0f);
    if (n < 2) return out;
    // Multiplied as doubles, since n (n - 1) overflows 32 bits from n = 46342.
    const double scale = static_cast<double>(n) * static_cast<double>(n - 1);
    for (std::size_t i = 0; i < sums.size(); ++i)
        out[i] = static_cast<float>(std::sqrt(std::max(static_cast<double>(sums[i]), 0.0) / scale));
    return out;
}

}  // namespace tarn::vulkan
