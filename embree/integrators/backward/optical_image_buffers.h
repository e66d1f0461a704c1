#pragma once
// Accumulation side of the backward image: double-precision sums that every
// sample pass adds to, the per-worker record of one sample, and the
// finalisation into single-precision image products.

#include <cstdint>
#include <vector>

#include "common/requests/backward_request.h"
#include "embree/integrators/backward/optical_event_classes.h"
#include "embree/integrators/shared/cache_line_zeros.h"
#include "embree/results/image_result.h"

namespace tarn::embree::product {

using requests::ProductRequest;

// The sums start on cache lines: a tile row of 16 pixels then fills whole
// lines, and workers on neighbouring tiles write none in common.
struct OpticalImageBuffers {
    CacheLineZeros<double> sum;          // N = width * height * bands
    CacheLineZeros<double> sum_squares;  // N when the standard error is requested
    CacheLineZeros<double> event_aov;    // 4 N when event AOVs are requested
    CacheLineZeros<double> orders;       // (M + 2) N when scattering orders are requested

    OpticalImageBuffers(std::size_t entries, const ProductRequest& request);

    // Asks for the lines of a pixel's sums when its sample starts: a sample
    // adds to them only after its whole path, and a pass over the other tiles
    // has moved them out of the caches since its previous pass. `pixel` is
    // in the image and `bands` its band count.
    void prefetch(std::size_t pixel, std::size_t bands) const noexcept {
        if (bands == 0) return;  // an image of no bands has no sums
        const double* first = sum.data() + pixel * bands;
        __builtin_prefetch(first, 1);
        __builtin_prefetch(first + bands - 1, 1);
    }
};

// Values (doubles of the sums and records, floats of the products) that a
// render of `entries` pixel-bands on `workers` threads holds, for the
// allocation check before it starts; OverflowError when it passes 64 bits.
uint64_t image_working_set_values(uint64_t entries, int32_t bands, int32_t workers, const ProductRequest& request);

// One sample of one pixel while it is traced; one per worker, reused.
struct OpticalSampleRecord {
    std::vector<double> throughput;  // B
    std::vector<double> radiance;    // B
    std::vector<double> event_aov;   // 4 B or empty
    std::vector<double> orders;      // (M + 2) B or empty
    // Rays the worker's samples traced so far (never reset by a sample): the
    // benchmarks compare them with raw Embree queries.
    uint64_t closest_rays = 0;
    uint64_t shadow_rays = 0;

    // Sizes and zeroes the record for a new sample (throughput 1).
    void reset(int32_t bands, const ProductRequest& request);

    void accumulate(int32_t band, int32_t event_class, int32_t order, const ProductRequest& request,
                    double value) noexcept {
        const auto b = static_cast<std::size_t>(band);
        const std::size_t bands = radiance.size();
        radiance[b] += value;
        if (request.event_aov) event_aov[static_cast<std::size_t>(event_class) * bands + b] += value;
        if (request.scattering_order) {
            // Written so that no sum can pass the 32-bit range.
            const int32_t slot = order <= request.max_output_order ? order : request.max_output_order + 1;
            orders[static_cast<std::size_t>(slot) * bands + b] += value;
        }
    }

    // Adds the finished sample to the sums of pixel `pixel`.
    void merge_into(OpticalImageBuffers& buffers, std::size_t pixel, const ProductRequest& request) const noexcept;
};

// Sizes the result's products for the buffers' image (standard errors 0).
void size_products(ImageResult& result, const OpticalImageBuffers& buffers, const ProductRequest& request);

// Means per pass (and the standard error of the mean) of entries first ..
// end - 1 of every product plane into a result sized by size_products: the
// pixels of a tile, once it has finished its passes.
void finalize_entries(ImageResult& result, const OpticalImageBuffers& buffers, int32_t passes,
                      const ProductRequest& request, std::size_t first, std::size_t end) noexcept;

// Both for the whole image: means per pass (and the standard error of the
// mean) into the result.
void finalize_products(ImageResult& result, const OpticalImageBuffers& buffers, int32_t passes,
                       const ProductRequest& request);

}  // namespace tarn::embree::product
