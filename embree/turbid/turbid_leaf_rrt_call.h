#pragma once
// How the turbid processes run the leaf radiative transfer: through a
// callable, so that tests can hand them synthetic transport results and
// see what the processes ask of the transport.

#include <functional>

#include "embree/integrators/turbid_leaf_rrt.h"

namespace tarn::embree {

class EmbreeSceneManager;

using TurbidLeafRRTCall = std::function<TurbidLeafRRTResult(const EmbreeSceneManager&, const TurbidLeafRRTParams&)>;

// The scene's own transport, on all cores.
inline TurbidLeafRRTResult run_scene_leaf_rrt(const EmbreeSceneManager& scene, const TurbidLeafRRTParams& params) {
    return run_turbid_leaf_rrt_cpu(scene, params);
}

}  // namespace tarn::embree
