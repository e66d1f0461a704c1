#pragma once
// One candidate leaf-area sample as every generator hands it back, on the
// processor or downloaded from a device: 32 bytes, little-endian, no gaps.

#include <cstddef>
#include <cstdint>

#include "common/turbid/sampling/turbid_sampling_geometry.h"

namespace tarn::backend {

enum TurbidCandidateStatus : uint32_t {
    kTurbidCandidateRejected = 0,  // outside the boundary
    kTurbidCandidateAccepted = 1,
    kTurbidCandidateLeafAngleExhausted = 2,  // the leaf-angle transform gave up
};

// Default-constructed as the generator finds it before it writes.
struct TurbidSamplingCandidate {
    turbid::sampling_detail::TurbidSamplingFloat3 position = {0, 0, 0};
    turbid::sampling_detail::TurbidSamplingFloat3 normal = {0, 0, 1};  // unit when accepted
    uint32_t candidate_index = 0;  // in the owner's sequence
    uint32_t status = kTurbidCandidateRejected;
};

static_assert(sizeof(TurbidSamplingCandidate) == 32, "the candidate record is 32 bytes");
static_assert(offsetof(TurbidSamplingCandidate, normal) == 12, "normal at byte 12");
static_assert(offsetof(TurbidSamplingCandidate, candidate_index) == 24, "index at byte 24");
static_assert(offsetof(TurbidSamplingCandidate, status) == 28, "status at byte 28");

}  // namespace tarn::backend
