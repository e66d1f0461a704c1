/*
 * Checks batches of candidate records and turns the accepted ones into weighted leaf-area samples,
 * building one result owner by owner. A run calls start_result once, then for each owner
 * take_accepted_candidates per batch and finish_owner, and finish_result last. The growing result
 * is the shared state: samples are appended flat, and finish_owner marks where each owner's range
 * ends, so owners have to be handled one after another. A failed check throws and leaves the
 * result partly filled.
 */
#include "common/turbid/sampling/turbid_sampling_execution.h"

#include <cmath>
#include <stdexcept>

#include "common/turbid/sampling/closed_boundary_point_test.h"
#include "common/validation/request_validators.h"

namespace tarn::backend::turbid_sampling_debug_detail {
namespace {

// Shared by two checks: an accepted record of an owner without triangles, and a taken record that
// fails the boundary re-check.
constexpr const char* kOutsideBoundary =
    "Turbid downloaded accepted candidate is outside the closed boundary. No fallback was performed.";

// Below this much point-test work (candidates x triangles) a parallel
// re-check costs more than it saves.
constexpr uint64_t kParallelRecheckWork = uint64_t{1} << 15;

bool finite_record(const TurbidSamplingCandidate& c) {
    const float values[6] = {c.position.x, c.position.y, c.position.z, c.normal.x, c.normal.y, c.normal.z};
    return all_finite(values, 6);
}

// The message for a record that breaks the ABI, or nullptr. The boundary
// test of an accepted record is left to the caller.
const char* record_failure(const TurbidSamplingCandidate& c, uint64_t expected_index, bool has_triangles) {
    // Compared in 64 bits, so that an expected index of UINT64_MAX differs from any 32-bit
    // candidate index.
    if (c.candidate_index != expected_index) {
        return "Turbid downloaded candidate index is not sequential/in range. No fallback was performed.";
    }
    if (c.status > kTurbidCandidateLeafAngleExhausted) {
        return "Turbid downloaded candidate status is outside the native ABI. No fallback was performed.";
    }
    // Rejected records have to be finite too, since this precedes any look at acceptance.
    if (!finite_record(c)) return "Turbid downloaded candidate contains non-finite data. No fallback was performed.";
    if (c.status == kTurbidCandidateLeafAngleExhausted) {
        return "Turbid de Wit LAD transform exhausted its checked attempts. No fallback was performed.";
    }
    if (c.status == kTurbidCandidateAccepted) {
        const double nx = c.normal.x, ny = c.normal.y, nz = c.normal.z;
        // The tolerance is on the squared length, so the length itself may be off by about 5e-5.
        if (std::fabs(nx * nx + ny * ny + nz * nz - 1.0) > 1e-4) {
            return "Turbid downloaded accepted candidate normal is not unit length. No fallback was performed.";
        }
        if (!has_triangles) return kOutsideBoundary;
    }
    return nullptr;
}

turbid::TurbidLeafAreaSample sample_of(const PreparedTurbidSamplingOwner& owner, const TurbidSamplingCandidate& c) {
    turbid::TurbidLeafAreaSample s;
    // The tag fills the high 32 bits and the candidate index the low ones: tag 3 and index 5 give
    // 3 x 2^32 + 5 = 12884901893. Samples of one owner differ by index, samples of different
    // owners by tag.
    s.sample_id = (uint64_t{owner.owner_tag} << 32) | c.candidate_index;
    s.position = {c.position.x, c.position.y, c.position.z};
    s.normal = {c.normal.x, c.normal.y, c.normal.z};
    s.weight = owner.sample_weight;
    s.instance_id = owner.component.instance_id;
    s.model_id = owner.component.model_id;
    s.medium_id = owner.component.medium_id;
    s.property_ids = owner.component.property_ids;
    return s;
}

}  // namespace

TurbidSamplingDebugResult start_result(const PreparedTurbidSamplingRequest& prepared) {
    TurbidSamplingDebugResult result;
    result.domain_revision = prepared.domain_revision;
    result.geometry_revision = prepared.geometry_revision;
    result.sampling_revision = prepared.sampling_revision;
    result.sampling = prepared.config;
    const uint64_t owners = prepared.owners.size();
    result.owner_offsets.reserve(owners + 1);
    // With the leading 0, owner k's samples are the range from owner_offsets[k] up to
    // owner_offsets[k + 1].
    result.owner_offsets.push_back(0);
    result.owners.reserve(owners);
    result.candidates_tested.reserve(owners);
    // Preparation has bounded owners x budget by native indexing.
    result.samples.reserve(owners * prepared.config.sample_budget);
    return result;
}

uint32_t take_accepted_candidates(const PreparedTurbidSamplingOwner& owner, uint32_t first_index,
                                  uint32_t batch_size, const std::vector<TurbidSamplingCandidate>& batch,
                                  uint32_t budget, uint32_t accepted, std::vector<turbid::TurbidLeafAreaSample>& samples) {
    const uint64_t triangle_count = owner.world_vertices.size() / 3;
    // In index order, the record checks up to the first failure or to the
    // record that completes the budget; the accepted ones are collected.
    const char* failure = nullptr;
    std::vector<uint32_t> taken;
    // Needs accepted <= budget, as the unsigned difference would wrap otherwise; the sampling loop
    // calls only while accepted < budget.
    taken.reserve(std::min<uint64_t>(budget - accepted, batch.size()));
    for (uint64_t j = 0; j < batch.size(); ++j) {
        const TurbidSamplingCandidate& c = batch[j];
        const uint64_t expected = j < batch_size ? uint64_t{first_index} + j : UINT64_MAX;  // extra records never match
        failure = record_failure(c, expected, triangle_count != 0);
        // Records taken before the failure are still judged below, so an earlier one outside the
        // boundary is reported in preference to this failure.
        if (failure != nullptr) break;
        if (c.status != kTurbidCandidateAccepted) continue;
        taken.push_back(uint32_t(j));
        // Later records are not even checked. With budget 3, accepted 1 and accepted records at 0,
        // 2 and 5, taken becomes {0, 2} and reading stops at record 2.
        if (accepted + taken.size() == budget) break;
    }

    // The boundary re-check of the taken records, each on its own, so it may
    // run in parallel; they are judged below in index order.
    const auto taken_count = static_cast<int64_t>(taken.size());
    // Bytes rather than vector<bool>, whose packed bits would make threads write to the same
    // memory.
    std::vector<uint8_t> inside(taken.size());
#pragma omp parallel for schedule(static) if (uint64_t(taken_count) * triangle_count >= kParallelRecheckWork)
    for (int64_t i = 0; i < taken_count; ++i) {
        inside[i] = owner.contains(batch[taken[i]].position);
    }
    for (std::size_t i = 0; i < taken.size(); ++i) {
        // Thrown here and not in the loop above, because an exception must not leave an OpenMP
        // parallel region.
        if (!inside[i]) throw std::runtime_error(kOutsideBoundary);
        samples.push_back(sample_of(owner, batch[taken[i]]));
    }
    if (failure != nullptr) throw std::runtime_error(failure);
    return accepted + uint32_t(taken.size());
}

void finish_owner(const PreparedTurbidSamplingOwner& owner, uint32_t accepted, uint32_t budget, uint32_t tested,
                  TurbidSamplingDebugResult& result) {
    // The count cannot pass the budget, so a difference means the candidate limit ran out first.
    if (accepted != budget) {
        throw std::runtime_error(
            "Turbid boundary acceptance was too low for the checked candidate limit. No fallback was performed.");
    }
    result.owners.push_back({owner.component.instance_id, owner.component.model_id, owner.component.medium_id});
    result.candidates_tested.push_back(tested);
    // Has to follow the owner's last batch: with a budget of 100, two owners give offsets 0, 100,
    // 200.
    result.owner_offsets.push_back(result.samples.size());
}

void finish_result(const TurbidSamplingDebugResult::PrivateExecutionIdentity& identity,
                   TurbidSamplingDebugResult& result) {
    if (!identity.native || identity.executor.empty()) {
        throw std::runtime_error("Turbid native sampling execution identity is invalid");
    }
    turbid::accepted_samples_view(result).validate();
    result.identity = identity;
}

}  // namespace tarn::backend::turbid_sampling_debug_detail
