/*
 * Turns per-pixel double sums accumulated over n samples into float images, either the mean or the
 * standard error of that mean.
 */
#include "optix/products/image_products.h"

#include <cmath>
#include <stdexcept>

namespace tarn::optix::product {

void finalize_standard_error(backend::ImageResult& result, const std::vector<double>& sum, const std::vector<double>& sumsq,
                             int32_t n) {
    if (sumsq.size() != sum.size()) throw std::invalid_argument("standard error sums buffer length mismatch");
    result.standard_error.assign(sum.size(), 0.0f);
    if (n < 2) return;
    const double inverse = 1.0 / static_cast<double>(n);
    for (std::size_t i = 0; i < sum.size(); ++i) {
        // Samples 2 and 4 give sums 6 and 20, so the variance is (20 - 36 / 2) / 1 = 2 and the
        // error sqrt(2 / 2) = 1.
        double variance = (sumsq[i] - sum[i] * sum[i] * inverse) / static_cast<double>(n - 1);
        // Rounding can leave nearly equal samples slightly below zero, which sqrt would turn into
        // NaN.
        if (variance < 0.0) variance = 0.0;
        result.standard_error[i] = static_cast<float>(std::sqrt(variance * inverse));
    }
}

void finalize_normalized_product(std::vector<float>& product, const std::vector<double>& sum, int32_t n) {
    product.assign(sum.size(), 0.0f);
    if (n <= 0) return;
    const double inverse = 1.0 / static_cast<double>(n);
    for (std::size_t i = 0; i < sum.size(); ++i) product[i] = static_cast<float>(sum[i] * inverse);
}

}  // namespace tarn::optix::product
