#pragma once
// The processor's turbid sampler: the shared sampling execution driven by an
// OpenMP candidate generator.

#include <cstdint>
#include <vector>

#include "common/turbid/sampling/turbid_sampling_candidate.h"
#include "common/turbid/sampling/turbid_sampling_debug_result.h"
#include "common/turbid/sampling/turbid_sampling_preparation.h"
#include "common/turbid/turbid_domain_description.h"

namespace tarn::backend {

// Overwrites record j with candidate first_index + j of the owner's sequence,
// on the OpenMP runtime's default team. Every record depends only on its
// index, the owner's stream key and its geometry, so the output does not
// depend on the number of threads. The work is bounded by the batch size,
// itself at most 4 x TURBID_MAX_SAMPLE_BUDGET candidates.
void generate_turbid_sampling_candidates(const PreparedTurbidSamplingOwner& owner, uint32_t first_index,
                                         std::vector<TurbidSamplingCandidate>& candidates);

// Samples a request on the processor; the identity is "embree.cpp.turbid_sampling".
TurbidSamplingDebugResult debug_turbid_samples_embree(const turbid::TurbidSamplingDebugRequest& request);

}  // namespace tarn::backend
