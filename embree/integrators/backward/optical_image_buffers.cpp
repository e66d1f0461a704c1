/*
 * Accumulates backward samples in double precision and turns the sums into float image products.
 * Each sample fills a record of its own, merge_into adds it to the image sums, and finalizing
 * divides by the number of passes. Image arrays run by plane, then pixel, then band; records run
 * by plane, then band. Optional arrays are sized only on request, so the same request has to be
 * used from building the buffers to finalizing.
 */
#include "embree/integrators/backward/optical_image_buffers.h"

#include <algorithm>
#include <cmath>

#include "common/validation/value_rules.h"

namespace tarn::embree::product {
namespace {

// Gives max_output_order + 2 planes: -1 gives 1, 3 gives 5, and anything lower than -1 gives 0.
// Widening before the addition keeps the largest int32_t from overflowing.
std::size_t order_planes(const ProductRequest& r) {
    return r.max_output_order >= -1 ? static_cast<std::size_t>(static_cast<int64_t>(r.max_output_order) + 2) : 0;
}

}  // namespace

// Counts values, not bytes. With 1000 entries, 4 bands, 2 workers and only the standard error
// requested, the image takes 1000 * 2 and the records 2 * 4 * 2, together 2016.
uint64_t image_working_set_values(uint64_t entries, int32_t bands, int32_t workers, const ProductRequest& request) {
    const uint64_t planes = request.scattering_order ? order_planes(request) : 0;
    const uint64_t aov = request.event_aov ? product::kEventClassCount : 0;
    const uint64_t per_entry =
        backend::checked_sum("backward image planes", {1, request.standard_error ? 1u : 0u, aov, planes});
    const uint64_t per_record = backend::checked_sum("backward sample record", {2, aov, planes});
    return backend::checked_sum(
        "backward image buffers",
        {backend::checked_product("backward image buffers", {entries, per_entry}),
         backend::checked_product("backward sample records",
                                  {static_cast<uint64_t>(workers), static_cast<uint64_t>(bands), per_record})});
}

OpticalImageBuffers::OpticalImageBuffers(std::size_t entries, const ProductRequest& request) : sum(entries) {
    if (request.standard_error) sum_squares.reset(entries);
    if (request.event_aov) event_aov.reset(product::kEventClassCount * entries);
    if (request.scattering_order) orders.reset(order_planes(request) * entries);
}

void OpticalSampleRecord::reset(int32_t bands, const ProductRequest& request) {
    const auto b = static_cast<std::size_t>(bands);
    // After the first sample the sizes hold: only the values are set again.
    const auto set = [](std::vector<double>& v, std::size_t n, double value) {
        if (v.size() == n) std::fill(v.begin(), v.end(), value);
        else v.assign(n, value);
    };
    set(throughput, b, 1.0);
    set(radiance, b, 0.0);
    set(event_aov, request.event_aov ? product::kEventClassCount * b : 0, 0.0);
    set(orders, request.scattering_order ? order_planes(request) * b : 0, 0.0);
}

// Nothing here locks, so two threads must not merge into the same pixel at the same time.
void OpticalSampleRecord::merge_into(OpticalImageBuffers& buffers, std::size_t pixel,
                                     const ProductRequest& request) const noexcept {
    const std::size_t bands = radiance.size();
    const std::size_t n = buffers.sum.size();
    for (std::size_t b = 0; b < bands; ++b) {
        // With 3 bands, pixel 5 and band 1 give e = 16. If n is 300, event class 2 is then read
        // from record entry 7 and added to image entry 616.
        const std::size_t e = pixel * bands + b;
        buffers.sum[e] += radiance[b];
        // Squares the radiance of the whole sample; squaring its separate contributions would not
        // give the variance between samples.
        if (request.standard_error) buffers.sum_squares[e] += radiance[b] * radiance[b];
        if (request.event_aov)
            for (std::size_t c = 0; c < product::kEventClassCount; ++c)
                buffers.event_aov[c * n + e] += event_aov[c * bands + b];
        if (request.scattering_order)
            for (std::size_t j = 0; j < order_planes(request); ++j) buffers.orders[j * n + e] += orders[j * bands + b];
    }
}

void size_products(ImageResult& result, const OpticalImageBuffers& buffers, const ProductRequest& request) {
    const std::size_t n = buffers.sum.size();
    result.radiance.resize(n);
    // Set to 0 because finalize_entries does not write it after a single pass. The other arrays
    // are only resized, as their values are written later.
    if (request.standard_error) result.standard_error.assign(n, 0.0f);
    if (request.event_aov) result.event_aov.resize(buffers.event_aov.size());
    if (request.scattering_order) {
        result.scattering_order_count = static_cast<int32_t>(order_planes(request));
        result.scattering_order.resize(buffers.orders.size());
    }
}

// Handles entries first to end - 1 of every plane, so separate ranges can be finalized on their
// own once size_products has set the sizes. `passes` is a divisor and must not be 0.
void finalize_entries(ImageResult& result, const OpticalImageBuffers& buffers, int32_t passes,
                      const ProductRequest& request, std::size_t first, std::size_t end) noexcept {
    const double inv = 1.0 / passes;
    const std::size_t n = buffers.sum.size();
    // Every plane of a product holds n entries.
    const auto scaled = [&](const CacheLineZeros<double>& in, std::vector<float>& out) {
        for (std::size_t plane = 0; plane < in.size(); plane += n)
            for (std::size_t i = plane + first; i < plane + end; ++i) out[i] = static_cast<float>(in[i] * inv);
    };
    scaled(buffers.sum, result.radiance);
    if (request.standard_error && passes > 1) {
        for (std::size_t i = first; i < end; ++i) {
            // For two samples 1 and 3 the sums are 4 and 10: the variance is (10 - 16 / 2) / 1 = 2
            // and the standard error of the mean sqrt(2 / 2) = 1.
            double var = (buffers.sum_squares[i] - buffers.sum[i] * buffers.sum[i] * inv) / (passes - 1);
            // Rounding can push the difference just below 0 when the samples are nearly equal, and
            // the square root would then be NaN.
            if (var < 0.0) var = 0.0;
            result.standard_error[i] = static_cast<float>(std::sqrt(var * inv));
        }
    }
    if (request.event_aov) scaled(buffers.event_aov, result.event_aov);
    if (request.scattering_order) scaled(buffers.orders, result.scattering_order);
}

void finalize_products(ImageResult& result, const OpticalImageBuffers& buffers, int32_t passes,
                       const ProductRequest& request) {
    size_products(result, buffers, request);
    finalize_entries(result, buffers, passes, request, 0, buffers.sum.size());
}

}  // namespace tarn::embree::product
