#pragma once
// How the turbid processes run the leaf radiative transfer: through a
// callable, so that tests can hand them synthetic transport results and
// see what the processes ask of the transport.

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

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

// A ray or depth budget of a turbid request (unsigned) as the leaf
// transport's count; one beyond its range is refused by name instead of
// wrapping into a negative count that the transport refuses in other words.
inline int32_t leaf_transport_budget(uint32_t value, const char* name) {
    if (value > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        throw std::invalid_argument(std::string(name) + " must be at most 2147483647");
    return static_cast<int32_t>(value);
}

}  // namespace tarn::embree
