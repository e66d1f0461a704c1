#pragma once
// Every optical turbid-medium boundary instance that one ray crosses, with its
// nearest crossing, in order of first encounter during traversal.

#include <cstdint>

#include "common/transport/media_probe.h"

namespace tarn::embree {

using transport::kMaxBoundaryInstances;

struct MediumBoundaryHits {
    int32_t count = 0;
    bool complete = true;  // cleared when a 129th distinct boundary instance is met
    int32_t instance_ids[kMaxBoundaryInstances];
    int32_t medium_ids[kMaxBoundaryInstances];
    float distances[kMaxBoundaryInstances];
    bool exits[kMaxBoundaryInstances];  // the nearest crossing leaves the medium
};

}  // namespace tarn::embree
