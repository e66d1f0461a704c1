/*
 * Runs one backward sample in a scene with turbid media: the shared path fills the record, which
 * is merged into the pixel's sums only if no fault came back.
 */
#include "embree/integrators/backward/backward_turbid_sample.h"

#include "common/transport/backward_turbid_sample.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/backward/backward_sample_start.h"

namespace tarn::embree {

void BackwardContext::first_hit_footprint(const transport::BackwardDifferentials& differentials,
                                          backend::RayHit& hit) const {
    set_first_hit_footprint(differentials, hit);
}

uint32_t trace_backward_turbid_sample(const BackwardContext& c, int32_t x, int32_t y, int32_t pass,
                                      product::OpticalImageBuffers& buffers, product::OpticalSampleRecord& rec) {
    BackwardSampleStart start;
    // A pixel without a ray is no fault: 0 is returned with record and sums untouched.
    if (!start_backward_sample(c, x, y, pass, rec, start)) return 0;
    const uint32_t fault = transport::trace_backward_turbid_path(c, start, rec);
    if (fault != 0) return fault;  // the pixel's sums stay as they were
    rec.merge_into(buffers, static_cast<std::size_t>(start.pixel), c.request);
    return 0;
}

}  // namespace tarn::embree
