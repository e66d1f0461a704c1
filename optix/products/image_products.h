#pragma once
// Finishing of the GPU image products: per-pixel sums over sample passes
// into the standard-error image and into mean images.

#include <cstdint>
#include <vector>

#include "common/results/image_result.h"

namespace tarn::optix::product {

// The standard error of each mean: zeros for n < 2, else
// sqrt(max(0, (sumsq - sum^2 / n) / (n - 1)) / n), in double.
void finalize_standard_error(backend::ImageResult& result, const std::vector<double>& sum, const std::vector<double>& sumsq,
                             int32_t n);

// product[i] = sum[i] / n; zeros for n <= 0 (no samples, no mean).
void finalize_normalized_product(std::vector<float>& product, const std::vector<double>& sum, int32_t n);

}  // namespace tarn::optix::product
