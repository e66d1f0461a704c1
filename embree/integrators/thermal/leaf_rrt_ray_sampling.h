#pragma once
// The CPU's run of the turbid leaf radiative transfer's ray work (the walks
// themselves are common/transport/leaf_rrt_walk.h): the scene, the request
// and the walk's tables gathered once per run.

#include <cstdint>
#include <memory>

#include "common/materials/material_compilation.h"
#include "common/requests/leaf_rrt_request.h"
#include "common/transport/leaf_rrt_walk.h"
#include "embree/integrators/shared/requested_sky.h"
#include "embree/media/transport_query.h"

namespace tarn::embree {

using LeafRRTWalk = transport::LeafRRTWalkRun<EmbreeTransportQuery, RequestedSky>;

// Valid while the scene is unchanged and the request alive.
struct LeafRRTRun {
    SceneRays rays;
    const requests::LeafRRTRequest* params = nullptr;
    // A shortwave run in a scene built for emission reads the materials
    // compiled for shortwave on the side (the scene's own optical rows are
    // empty then); null otherwise.
    std::shared_ptr<const CompiledSceneFields> shortwave;
    LeafRRTWalk walk;
};

LeafRRTRun make_leaf_rrt_run(const SceneRays& rays, const requests::LeafRRTRequest& params);

}  // namespace tarn::embree
