#pragma once
// Turns a sampling request into accepted leaf-area samples with any candidate
// generator: the CPU's, or a device kernel's downloaded records. Every record
// is checked against the candidate ABI and every accepted candidate against
// the owner's closed boundary again; candidates are taken in index order
// until the owner's budget is met, so the result does not depend on batch
// sizes or on how the generator spreads its work.
//
// Generator contract: generator(owner, first_index, candidates) overwrites
// record j of the pre-set vector with candidate first_index + j, or leaves the
// vector empty (the batch then counts as examined and yields nothing).

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/turbid/sampling/turbid_sampling_candidate.h"
#include "common/turbid/sampling/turbid_sampling_debug_result.h"
#include "common/turbid/sampling/turbid_sampling_preparation.h"
#include "common/turbid/turbid_domain_description.h"

namespace tarn::backend {

namespace turbid_sampling_debug_detail {

// Revisions and configuration of the prepared request; vectors reserved.
TurbidSamplingDebugResult start_result(const PreparedTurbidSamplingRequest& prepared);

// Appends the owner's accepted candidates of one batch (candidates
// first_index .. first_index + batch_size - 1) to `samples`, up to the budget;
// returns the owner's new accepted count. Throws std::runtime_error for a
// record that breaks the ABI or lies outside the boundary.
uint32_t take_accepted_candidates(const PreparedTurbidSamplingOwner& owner, uint32_t first_index,
                                  uint32_t batch_size, const std::vector<TurbidSamplingCandidate>& batch,
                                  uint32_t budget, uint32_t accepted, std::vector<turbid::TurbidLeafAreaSample>& samples);

// Closes an owner after its last batch: refuses a short owner, records its
// candidate count and sample range.
void finish_owner(const PreparedTurbidSamplingOwner& owner, uint32_t accepted, uint32_t budget, uint32_t tested,
                  TurbidSamplingDebugResult& result);

// Checks the identity and the accepted samples, then stamps the identity.
void finish_result(const TurbidSamplingDebugResult::PrivateExecutionIdentity& identity,
                   TurbidSamplingDebugResult& result);

}  // namespace turbid_sampling_debug_detail

// The sampling of a request prepare_request has checked.
template <class Generator>
TurbidSamplingDebugResult execute_prepared_turbid_sampling(
    const PreparedTurbidSamplingRequest& prepared,
    const TurbidSamplingDebugResult::PrivateExecutionIdentity& identity, Generator&& generator) {
    using namespace turbid_sampling_debug_detail;
    TurbidSamplingDebugResult result = start_result(prepared);
    const uint32_t budget = prepared.config.sample_budget;
    const uint32_t limit = prepared.candidate_limit;
    std::vector<TurbidSamplingCandidate> batch;
    for (const PreparedTurbidSamplingOwner& owner : prepared.owners) {
        uint32_t accepted = 0;
        uint32_t offset = 0;
        while (accepted < budget && offset < limit) {
            // Batches of four budgets: few for a well-filled owner, while
            // the limit bounds the work for a thin one.
            const uint32_t n = uint32_t(std::min<uint64_t>(limit - offset, uint64_t{4} * budget));
            batch.assign(n, TurbidSamplingCandidate{});
            generator(owner, offset, batch);
            accepted = take_accepted_candidates(owner, offset, n, batch, budget, accepted, result.samples);
            offset += n;  // the whole batch counts as examined
        }
        finish_owner(owner, accepted, budget, offset, result);
    }
    finish_result(identity, result);
    return result;
}

template <class Generator>
TurbidSamplingDebugResult execute_turbid_sampling_debug(
    const turbid::TurbidSamplingDebugRequest& request,
    const TurbidSamplingDebugResult::PrivateExecutionIdentity& identity, Generator&& generator) {
    return execute_prepared_turbid_sampling(turbid_sampling_debug_detail::prepare_request(request), identity,
                                            std::forward<Generator>(generator));
}

}  // namespace tarn::backend
