#pragma once
// The rays a backward render traced, for benchmarks that set the render
// beside raw Embree queries of the same rays.

#include <atomic>
#include <cstdint>

#include "embree/integrators/backward/ray_log.h"

namespace tarn::embree {

struct TracedRays {
    std::atomic<uint64_t> closest{0};  // closest-hit queries
    std::atomic<uint64_t> shadow{0};   // occlusion queries
    // When set, the render also records every query here; only a one-thread
    // optical render of a scene without media takes a log.
    RayLog* log = nullptr;
    // Trace every ray alone, with no packets: the reference the packets must match.
    bool single_rays = false;
};

}  // namespace tarn::embree
