#pragma once
// The rays a backward render traced, for benchmarks that set the render
// beside raw Embree queries of the same counts.

#include <atomic>
#include <cstdint>

namespace tarn::embree {

struct TracedRays {
    std::atomic<uint64_t> closest{0};  // closest-hit queries
    std::atomic<uint64_t> shadow{0};   // occlusion queries
};

}  // namespace tarn::embree
