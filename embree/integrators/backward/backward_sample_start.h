#pragma once
// The start every backward sample shares, whatever the scene holds: the
// random stream of the pixel and pass, the primary ray with its neighbour
// rays for texture footprints, terrain following, the reset record, the cone
// sensor's weight and the placement into a periodic tile.

#include <cstdint>

#include "common/geometry/ray.h"
#include "common/geometry/vector_types.h"
#include "common/sampling/pcg32.h"
#include "embree/integrators/backward/backward_context.h"
#include "embree/integrators/backward/optical_image_buffers.h"

namespace tarn::embree {

struct BackwardRay {
    float3 o, d;
};

// The two neighbour rays of a pixel, valid only while the path is on its
// primary ray and both exist.
struct BackwardDifferentials {
    BackwardRay dx, dy;
    bool valid = false;
};

struct BackwardSampleStart {
    int32_t pixel = 0;  // x + y * width
    RNG rng;
    BackwardRay ray;
    BackwardDifferentials differentials;
};

// Seeds, draws and places the primary ray and resets `record` (throughput 1,
// or the cone sensor's weight). False, with `record` untouched, when the
// pixel has no ray in this pass: the sample then adds nothing at all.
bool start_backward_sample(const BackwardContext& ctx, int32_t x, int32_t y, int32_t pass,
                           product::OpticalSampleRecord& record, BackwardSampleStart& out);

// Gives the first hit of the primary ray the footprint of the neighbour rays
// projected onto its plane, when they are valid and project.
void set_first_hit_footprint(const BackwardDifferentials& differentials, backend::RayHit& hit);

}  // namespace tarn::embree
