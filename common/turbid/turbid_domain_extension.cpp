/*
 * Redraws a resident domain with a larger sample budget and puts the result in place of the old
 * set. The draw runs on a copy of the resident's request, and the samples are replaced only after
 * each owner's old range is found again at the start of its new one. Both revision steps and the
 * sampler call come before that replacement, so when one of them throws, the accepted samples are
 * still the old ones; only the requested budget is written earlier.
 */
#include "common/turbid/turbid_domain_extension.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "common/turbid/turbid_domain_revision.h"

namespace tarn::backend {
namespace {

using turbid::TurbidLeafAreaSample;

// Every sampler draws at most this many candidates per budgeted sample.
constexpr uint32_t kCandidatesPerBudgetedSample = 1024;

// Compares bytes, not values: 0.0 and -0.0 differ, and a NaN equals an identical NaN. T must be
// trivially copyable and free of padding.
template <class T>
bool same_bits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Identity, place and orientation; the weight follows the budget and the
// property identifiers follow in-place updates.
bool same_sample(const TurbidLeafAreaSample& a, const TurbidLeafAreaSample& b) {
    return a.sample_id == b.sample_id && same_bits(a.position, b.position) && same_bits(a.normal, b.normal) &&
           a.instance_id == b.instance_id && a.model_id == b.model_id && a.medium_id == b.medium_id;
}

void require_kept_prefixes(const turbid::TurbidLeafAreaSampleSet& before, const TurbidSamplingDebugResult& after) {
    if (after.owners.size() != before.owners.size() || after.owner_offsets.size() != before.owner_offsets.size()) {
        throw std::runtime_error("Turbid owner set changed during extension");
    }
    // Ranges shift as earlier owners grow, so samples are matched by their place within the owner.
    // With old offsets 0, 2, 5 and new offsets 0, 3, 7, old sample 2 is compared with new sample
    // 3.
    for (std::size_t j = 0; j < before.owners.size(); ++j) {
        const uint64_t old_first = before.owner_offsets[j], old_count = before.owner_offsets[j + 1] - old_first;
        const uint64_t new_first = after.owner_offsets[j], new_end = after.owner_offsets[j + 1];
        // The order test comes first so that the unsigned subtraction after it cannot wrap; the
        // last test keeps the reads below inside the new samples.
        if (new_end < new_first || new_end - new_first < old_count || new_end > after.samples.size()) {
            throw std::runtime_error("Turbid accepted prefix shrank");
        }
        for (uint64_t i = 0; i < old_count; ++i) {
            if (!same_sample(before.samples[old_first + i], after.samples[new_first + i])) {
                throw std::runtime_error(
                    "Native Turbid extension changed an accepted sample prefix. No fallback was performed.");
            }
        }
    }
}

}  // namespace

TurbidDomainHandle extend_turbid_samples(TurbidDomainStorage& storage, uint64_t domain_id,
                                         const turbid::TurbidSamplingConfig& config,
                                         const TurbidDomainSampler& sampler) {
    TurbidDomainStorage::Resident& resident = storage.resident(domain_id);
    config.validate();
    resident.requested_sample_budget = config.sample_budget;
    if (config.seed != resident.request.sampling.seed) {
        throw std::invalid_argument("Changing the Turbid seed requires a domain rebuild");
    }
    // A budget equal to or below the resident one keeps the larger set; only the requested budget
    // changes.
    if (!(resident.accepted.sampling.sample_budget < config.sample_budget)) {
        return make_turbid_domain_handle(storage, domain_id);
    }

    TurbidDomainStorage::Resident work = TurbidDomainStorage::Resident::copy_of_request(resident.request);
    work.request.sampling = config;
    // The limit the domain was first drawn under would starve the larger
    // budget of candidates.
    work.request.candidate_limit = config.sample_budget * kCandidatesPerBudgetedSample;
    // With 3 accepted and 3 requested this gives 4; with 7 requested it gives 7.
    work.request.sampling_revision =
        turbid::next_turbid_domain_revision(resident.accepted.sampling_revision, resident.request.sampling_revision);
    // Passing the current value as its own floor makes this a plain checked increment.
    const uint64_t resident_revision =
        turbid::next_turbid_domain_revision(resident.resident_revision, resident.resident_revision);

    TurbidSamplingDebugResult result = sampler(work.request);
    require_kept_prefixes(resident.accepted, result);

    // Replaces the request as well, so the resident now describes the configuration its samples
    // were drawn with.
    resident.take_request(std::move(work));
    resident.native = result.identity.native;
    resident.executor = std::move(result.identity.executor);
    resident.accepted = std::move(static_cast<turbid::TurbidLeafAreaSampleSet&>(result));
    resident.extension_count += 1;
    resident.resident_revision = resident_revision;
    return make_turbid_domain_handle(storage, domain_id);
}

}  // namespace tarn::backend
