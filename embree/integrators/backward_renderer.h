#pragma once
// The backward (sensor-side) radiance image of a scene on the processor.

#include <atomic>
#include <cstdint>
#include <functional>

#include "common/geometry/sensor_data.h"
#include "embree/integrators/product_request.h"
#include "embree/results/image_result.h"

namespace tarn::embree {

class EmbreeSceneManager;

// (done, total, elapsed milliseconds); called on the calling thread only.
using ProgressCallback = std::function<void(int64_t, int64_t, float)>;

// Checks the field-program contract, traces every pixel once per pass on
// `num_threads` workers (all hardware threads when not positive) and returns
// the image products. Transport failures come back in native_error_flags.
// `traced_rays` (benchmarks) counts the closest-hit rays of the paths.
// `sensor` renders another view than the scene's sensor (the BRF views)
// without changing the scene.
ImageResult render_backward(const EmbreeSceneManager& scene, int32_t spp, int32_t max_depth, int32_t rr_depth,
                            int32_t num_threads, const ProgressCallback& progress,
                            const tarn::product::ProductRequest& request,
                            std::atomic<uint64_t>* traced_rays = nullptr,
                            const backend::SensorData* sensor = nullptr);

}  // namespace tarn::embree
