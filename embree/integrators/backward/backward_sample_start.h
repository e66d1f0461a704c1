#pragma once
// The start every backward sample shares, whatever the scene holds: the
// random stream of the pixel and pass, the primary ray with its neighbour
// rays for texture footprints, terrain following, the reset record, the cone
// sensor's weight and the placement into a periodic tile.

#include <cstdint>

#include "common/geometry/ray.h"
#include "common/geometry/vector_types.h"
#include "common/sampling/pcg32.h"
#include "common/transport/backward_sample_start.h"
#include "embree/integrators/backward/backward_context.h"
#include "embree/integrators/backward/optical_image_buffers.h"

namespace tarn::embree {

using transport::BackwardDifferentials;
using transport::BackwardRay;
using transport::BackwardSampleStart;

// Seeds, draws and places the primary ray. False when the pixel has no ray in
// this pass: the sample then adds nothing at all.
bool begin_backward_sample(const BackwardContext& ctx, int32_t x, int32_t y, int32_t pass, BackwardSampleStart& out);

// Resets `record` for the sample `start` began: throughput 1, or its weight.
void reset_sample_record(const BackwardContext& ctx, const BackwardSampleStart& start,
                         product::OpticalSampleRecord& record);

// Both; `record` is left untouched when the pixel has no ray in this pass.
inline bool start_backward_sample(const BackwardContext& ctx, int32_t x, int32_t y, int32_t pass,
                                  product::OpticalSampleRecord& record, BackwardSampleStart& out) {
    if (!begin_backward_sample(ctx, x, y, pass, out)) return false;
    reset_sample_record(ctx, out, record);
    return true;
}

// Gives the first hit of the primary ray the footprint of the neighbour rays
// projected onto its plane, when they are valid and project.
void set_first_hit_footprint(const BackwardDifferentials& differentials, backend::RayHit& hit);

}  // namespace tarn::embree
