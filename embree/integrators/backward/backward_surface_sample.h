#pragma once
// One Monte Carlo sample of the radiance one pixel sees in one pass, in a
// scene without optical turbid media, added to the image sums.

#include <cstdint>

#include "common/geometry/ray.h"
#include "embree/integrators/backward/backward_context.h"
#include "embree/integrators/backward/backward_sample_start.h"
#include "embree/integrators/backward/optical_image_buffers.h"
#include "embree/integrators/backward/ray_log.h"

namespace tarn::embree {

void trace_backward_surface_sample(const BackwardContext& ctx, int32_t x, int32_t y, int32_t pass,
                                   product::OpticalImageBuffers& buffers, product::OpticalSampleRecord& record);

// The samples of a few neighbouring pixels whose primary rays are traced
// together as one packet, and then the first rays toward the sun from their
// hits: coherent rays share most of their traversal. Each lane's sample is
// then the one trace_backward_surface_sample makes, bit for bit. Lives on a
// worker's stack.
struct SurfaceSamplePacket {
    static constexpr int kWidth = 8;
    int count = 0;
    bool active[kWidth] = {};      // the pixel has a ray in this pass
    bool traced = false;           // `hits` hold the primary hits, else each lane traces its own
    BackwardSampleStart starts[kWidth];
    backend::RayHit hits[kWidth];
    // Whether the scene itself blocks the sun from the primary hit, when a
    // packet has asked: 0 or 1, else -1.
    int8_t sun_blocked[kWidth] = {};
    float cos_sun[kWidth] = {};  // of those queries, as surface_sun_cosine gives them
};

// Begins the samples of pixels (xs[k], ys[k]), k < count <= kWidth, and traces
// their primary rays. With a `log` (benchmarks), every ray traced is added to it.
void begin_backward_surface_packet(const BackwardContext& ctx, const int32_t* xs, const int32_t* ys, int count,
                                   int32_t pass, SurfaceSamplePacket& packet, RayLog* log = nullptr);

// Finishes lane `lane`'s sample and adds it to the image sums.
void finish_backward_surface_sample(const BackwardContext& ctx, const SurfaceSamplePacket& packet, int lane,
                                    product::OpticalImageBuffers& buffers, product::OpticalSampleRecord& record,
                                    RayLog* log = nullptr);

// The same sample, adding every ray it traces to `log` (benchmarks).
void trace_logged_backward_surface_sample(const BackwardContext& ctx, int32_t x, int32_t y, int32_t pass,
                                          product::OpticalImageBuffers& buffers, product::OpticalSampleRecord& record,
                                          RayLog& log);

}  // namespace tarn::embree
