#pragma once
// The CPU's run of the multiband energy balance's path samples (the samples
// themselves are common/transport/multiband_path_sample.h): the scene's
// query, tables, closures, primitive records and the requested sky,
// gathered once per render.

#include <vector>

#include "common/geometry/primitive_geometry.h"
#include "common/geometry/ray.h"
#include "common/transport/multiband_path_sample.h"
#include "embree/integrators/shared/primitive_sample_stream.h"
#include "embree/integrators/shared/requested_sky.h"
#include "embree/media/transport_query.h"

namespace tarn::embree {

using transport::MultibandRadiationInputs;

// The recorded normal of a hit's primitive, from the scene's records in
// global order.
struct RecordedFaces {
    const std::vector<backend::PrimitiveGeometry>* geometry = nullptr;
    float3 normal(const backend::RayHit& hit) const {
        return primitive_normal((*geometry)[static_cast<std::size_t>(hit.global_primitive_id)]);
    }
};

using MultibandRun = transport::MultibandWalkRun<EmbreeTransportQuery, RequestedSky, RecordedFaces>;

// Valid while the scene and the geometry table are unchanged.
MultibandRun make_multiband_run(const SceneRays& rays,
                                const std::vector<backend::PrimitiveGeometry>& geometry,
                                const MultibandRadiationInputs& inputs);

}  // namespace tarn::embree
