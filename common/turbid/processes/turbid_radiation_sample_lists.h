#pragma once
// The transport's per-sample inputs from per-owner ones: each sample's
// position, normal, owner medium and instance, and its copy of the list of
// media (with their instances) active at its owner's samples. Lists lie in
// sample order, so sample k of owner o starts after every list of the
// owners before o and after k's predecessors in o. Host-device, so that a
// device expands resident samples as the processor does.

#include <cstdint>

#include "common/device/host_device.h"

namespace tarn::backend {

// Per owner: its transport medium and instance, and its active lists
// (owner o's entries active_offsets[o] .. active_offsets[o + 1]).
struct TurbidOwnerActiveLists {
    const int32_t* medium;
    const int32_t* instance;
    const int32_t* active_offsets;
    const int32_t* active_media;
    const int32_t* active_instances;
    // Owners + 1: where each owner's samples' lists begin among all lists.
    const int32_t* expanded_offsets;
};

// Per sample (positions and normals three floats each, active_offsets one
// more than the samples).
struct TurbidSampleActiveLists {
    float* positions;
    float* normals;
    int32_t* medium;
    int32_t* instance;
    int32_t* active_offsets;
    int32_t* active_media;
    int32_t* active_instances;
};

// Where the list of sample k of owner o starts.
TARN_HOST_DEVICE inline uint64_t turbid_active_list_start(const uint64_t* sample_offsets,
                                                          const TurbidOwnerActiveLists& owners, uint32_t o,
                                                          uint64_t k) {
    return uint64_t(owners.expanded_offsets[o]) +
           (k - sample_offsets[o]) * uint64_t(owners.active_offsets[o + 1] - owners.active_offsets[o]);
}

// Sample k of n, of owner o; the last sample also closes the offsets.
TARN_HOST_DEVICE inline void expand_turbid_radiation_sample(uint64_t k, uint32_t o, uint64_t n, const float* position,
                                                            const float* normal, const uint64_t* sample_offsets,
                                                            const TurbidOwnerActiveLists& owners,
                                                            const TurbidSampleActiveLists& out) {
    for (int a = 0; a < 3; ++a) {
        out.positions[3 * k + a] = position[a];
        out.normals[3 * k + a] = normal[a];
    }
    out.medium[k] = owners.medium[o];
    out.instance[k] = owners.instance[o];
    const uint64_t start = turbid_active_list_start(sample_offsets, owners, o, k);
    const int32_t first = owners.active_offsets[o], count = owners.active_offsets[o + 1] - first;
    for (int32_t e = 0; e < count; ++e) {
        out.active_media[start + e] = owners.active_media[first + e];
        out.active_instances[start + e] = owners.active_instances[first + e];
    }
    out.active_offsets[k] = static_cast<int32_t>(start);
    if (k + 1 == n) out.active_offsets[n] = static_cast<int32_t>(start + count);
}

}  // namespace tarn::backend
