#pragma once
// One Monte Carlo sample of the radiance one pixel sees in one pass, in a
// scene without optical turbid media, added to the image sums.

#include <cstdint>

#include "embree/integrators/backward/backward_context.h"
#include "embree/integrators/backward/optical_image_buffers.h"
#include "embree/integrators/backward/ray_log.h"

namespace tarn::embree {

void trace_backward_surface_sample(const BackwardContext& ctx, int32_t x, int32_t y, int32_t pass,
                                   product::OpticalImageBuffers& buffers, product::OpticalSampleRecord& record);

// The same sample, adding every ray it traces to `log` (benchmarks).
void trace_logged_backward_surface_sample(const BackwardContext& ctx, int32_t x, int32_t y, int32_t pass,
                                          product::OpticalImageBuffers& buffers, product::OpticalSampleRecord& record,
                                          RayLog& log);

}  // namespace tarn::embree
