#pragma once
// How the CPU backend runs the leaf radiative transfer of the turbid and
// joint processes: through a callable, so that tests can hand them synthetic
// transport results and see what the processes ask of the transport.

#include <functional>

#include "common/requests/leaf_rrt_request.h"
#include "embree/integrators/thermal/turbid_leaf_rrt.h"

namespace tarn::embree {

class EmbreeSceneManager;

using TurbidLeafRRTCall =
    std::function<TurbidLeafRRTResult(const EmbreeSceneManager&, const requests::LeafRRTRequest&)>;

// The scene's own transport, on all cores; the process ran the contract.
inline TurbidLeafRRTResult run_scene_leaf_rrt(const EmbreeSceneManager& scene,
                                              const requests::LeafRRTRequest& request) {
    return run_turbid_leaf_rrt_in_process_cpu(scene, request);
}

}  // namespace tarn::embree
