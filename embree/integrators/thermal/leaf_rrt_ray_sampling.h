#pragma once
// The ray work of the turbid leaf radiative transfer: an analog walk from a
// leaf sample outward (sky where it escapes, sun scattered toward it at every
// surface or leaf it meets, emission in longwave mode), and the straight
// transmittance toward the sun through media and translucent surfaces.

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "common/closures/closure_scene_view.h"
#include "common/materials/material_compilation.h"
#include "common/geometry/vector_types.h"
#include "common/sampling/pcg32.h"
#include "common/transport/active_turbid_media.h"
#include "common/transport/turbid_scene_tables.h"
#include "embree/integrators/shared/requested_sky.h"
#include "embree/integrators/thermal/turbid_leaf_rrt.h"
#include "embree/media/transport_query.h"

namespace tarn::embree {

// What the walks read, gathered once per run. Valid while the scene is
// unchanged and the request alive.
struct LeafRRTRun {
    const EmbreeSceneManager* scene = nullptr;
    EmbreeTransportQuery query;  // the turbid walk's rays and media look-ups
    transport::TurbidSceneTables tables;
    const requests::LeafRRTRequest* params = nullptr;
    // A shortwave run in a scene built for emission reads the materials
    // compiled for shortwave on the side (the scene's own optical rows are
    // empty then); null otherwise.
    std::shared_ptr<const CompiledSceneFields> shortwave;
    ClosureSceneView closures;
    float3 sun_direction{0.0f, 0.0f, 1.0f};  // unit
    int32_t instance_count = 0;
    int32_t primitive_count = 0;
    const float* scene_temperatures = nullptr;  // the scene's per-primitive state, or null
    const float* scene_emissivities = nullptr;
    RequestedSky sky;
};

LeafRRTRun make_leaf_rrt_run(const EmbreeSceneManager& scene, const requests::LeafRRTRequest& params);

// Reflectance, transmittance and absorptance at a scattering point; all NaN
// for a material that cannot be evaluated.
struct LeafRRTOptics {
    float r = std::numeric_limits<float>::quiet_NaN();
    float t = std::numeric_limits<float>::quiet_NaN();
    float a = std::numeric_limits<float>::quiet_NaN();
    bool valid() const noexcept { return !std::isnan(r); }
};

// Optics of a leaf of medium `medium` (an index into the scene's media; NaN
// outside the table or without a valid leaf material) at `position`, on its
// lower face when `back`.
LeafRRTOptics leaf_rrt_leaf_optics(const LeafRRTRun& run, int32_t medium, const float3& position, int32_t key,
                                   int32_t band, bool back);

struct LeafSegmentTransmittance {
    float turbid_transmittance = 1.0f;
    // Product of the transmittances of the surfaces crossed; NaN when one of
    // them cannot be evaluated.
    float surface_transmittance = 1.0f;
    bool blocked = false;  // crossed a surface that bounds no medium
    uint32_t fault = 0;    // why the segment could not be followed (transport_fault.h)
};

// Toward the sun from `origin` with the media of `active` (the caller's set
// is not changed); `band` serves the closures of crossed surfaces. A media
// look-up that fails after a wrap sets `fault`.
LeafSegmentTransmittance leaf_rrt_trace_segment(const LeafRRTRun& run, const float3& direction, int32_t band,
                                                float3 origin, const transport::ActiveTurbidMedia& active);

// Radiance arriving at the walk's start from `direction`. The walk is
// absorbed, reflected or transmitted at each event by the local optics, so
// it carries no weight. A walk that meets a surface or leaf whose material
// cannot be evaluated (outside longwave mode) ends with NaN, so the sample
// never looks valid. A walk that could not be followed returns 0 with `fault`
// set (transport_fault.h).
float leaf_rrt_sample_ray(const LeafRRTRun& run, int32_t band, RNG& rng, float3 origin, float3 direction,
                          const transport::ActiveTurbidMedia& active, uint32_t& fault);

}  // namespace tarn::embree
