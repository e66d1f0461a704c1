/*
 * Checks a pool of accepted leaf-area samples before use and builds the non-owning view on which
 * that check runs. validate goes from cheap to costly: revisions and sampling settings first, then
 * counts and buffer lengths, then owners and offsets, and last a pass over the samples. The order
 * matters, because the later steps index owners, owner_offsets and samples by counts the earlier
 * ones have tested. A set of sample ids is shared across the owners, so an id may occur once in
 * the whole pool.
 */
#include "common/turbid/turbid_accepted_samples.h"

#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "common/turbid/turbid_id_pair.h"
#include "common/validation/request_validators.h"

namespace tarn::turbid {
namespace {

[[noreturn]] void fail(const char* message) { throw std::invalid_argument(message); }

// Each owner is compared with the earlier owners in order, and the first
// earlier owner that shares its (instance, model) or its medium decides the
// message. Earlier owners are distinct by then, so one index per key finds
// that first owner.
void validate_owners(const TurbidSpan<TurbidSampleOwner>& owners) {
    // Both maps hold the index of the owner that introduced a key. Without a hit the index
    // defaults to j, which reads as "no earlier owner" in the comparisons below.
    std::unordered_map<TurbidIdPair, uint64_t, TurbidIdPairHash> by_instance_model;
    std::unordered_map<uint64_t, uint64_t> by_medium;
    by_instance_model.reserve(owners.count);
    by_medium.reserve(owners.count);
    for (uint64_t j = 0; j < owners.count; ++j) {
        const TurbidSampleOwner& o = owners[j];
        if (o.instance_id == kTurbidNoIdentifier || o.model_id == kTurbidNoIdentifier ||
            o.medium_id == kTurbidNoIdentifier) {
            fail("Turbid sample owner stable identifiers are missing");
        }
        const TurbidIdPair instance_model{o.instance_id, o.model_id};
        const auto pair_hit = by_instance_model.find(instance_model);
        const auto medium_hit = by_medium.find(o.medium_id);
        const uint64_t same_pair = pair_hit != by_instance_model.end() ? pair_hit->second : j;
        const uint64_t same_medium = medium_hit != by_medium.end() ? medium_hit->second : j;
        // The smaller index wins and a tie goes to the pair message. If owner 5 shares its pair
        // with owner 3 and its medium with owner 1, then 3 <= 1 fails and the medium is reported;
        // if owner 1 shares both, the pair is reported.
        if (same_pair < j && same_pair <= same_medium) fail("duplicate Turbid sample owner");
        if (same_medium < j) fail("duplicate Turbid sample owner medium id");
        by_instance_model.emplace(instance_model, j);
        by_medium.emplace(o.medium_id, j);
    }
}

void validate_sample(const TurbidLeafAreaSample& s, const TurbidSampleOwner& owner,
                     std::unordered_set<uint64_t>& seen_ids) {
    // insert reports false in second when the id is already there, so one lookup both tests and
    // records it. The reserved id is refused before it can enter the set.
    if (s.sample_id == kTurbidNoIdentifier || !seen_ids.insert(s.sample_id).second) {
        fail("duplicate or missing stable sample id");
    }
    if (s.instance_id != owner.instance_id || s.model_id != owner.model_id || s.medium_id != owner.medium_id) {
        fail("Turbid sample does not match its stable owner");
    }
    for (int axis = 0; axis < 3; ++axis) {
        backend::require_finite_scalar("sample position", s.position[axis]);
        backend::require_finite_scalar("sample normal", s.normal[axis]);
    }
    backend::require_finite_scalar("sample leaf-area weight", s.weight);
    // Written as a negated comparison, so anything that does not compare greater than zero is
    // refused, zero included.
    if (!(s.weight > 0)) fail("sample leaf-area weight must be positive");
    // The tolerance applies to the squared length, so the length itself may be off by about 5e-5.
    // Finite but huge components overflow to infinity here and fail the test too.
    const float length_squared = s.normal[0] * s.normal[0] + s.normal[1] * s.normal[1] + s.normal[2] * s.normal[2];
    if (!(std::fabs(length_squared - 1.0f) <= 1e-4f)) fail("sample leaf normal must be normalized");
}

}  // namespace

void TurbidAcceptedSamples::validate() const {
    if (contract_revision != kTurbidContractRevision) fail("incompatible Turbid contract revision");
    if (non_scientific) fail("Turbid samples must be scientific leaf-area integration points");
    backend::require_nonzero(domain_revision, "domain revision");
    backend::require_nonzero(geometry_revision, "geometry revision");
    backend::require_nonzero(sampling_revision, "sampling revision");
    sampling.validate();
    if (owners.count == 0 || samples.count == 0) fail("Turbid sample pool must contain owners and accepted samples");
    if (turbid_accepted_sample_count(owners.count, sampling.sample_budget) != samples.count) fail("Turbid sample count must equal the accepted budget per owner");
    backend::require_buffer_length(samples.data, samples.count, samples.count, "samples");
    backend::require_native_index(owners.count, "Turbid sample owner");
    backend::require_buffer_length(owners.data, owners.count, owners.count, "sample owners");
    validate_owners(owners);
    // The offset table has one entry more than there are owners; at this count the + 1 below would
    // wrap to 0.
    if (owners.count == ~uint64_t{0}) fail("sample owner offsets size overflows size_t");
    backend::validate_offsets(owner_offsets.data, owner_offsets.count, owners.count + 1, samples.count, "sample owner");

    std::unordered_set<uint64_t> seen_ids;
    seen_ids.reserve(samples.count);
    for (uint64_t j = 0; j < owners.count; ++j) {
        // A correct total does not prove an even split: with a budget of 100, offsets 0, 90, 200
        // add up for two owners but fail here, while 0, 100, 200 pass.
        if (owner_offsets[j + 1] - owner_offsets[j] != sampling.sample_budget) {
            fail("each Turbid owner must contain its accepted sample budget");
        }
        for (uint64_t i = owner_offsets[j]; i < owner_offsets[j + 1]; ++i) {
            validate_sample(samples[i], owners[j], seen_ids);
        }
    }
}

uint64_t turbid_accepted_sample_count(uint64_t owners, uint32_t sample_budget) {
    const char* const accepted = "Turbid accepted samples";
    const uint64_t count = backend::checked_size_product(owners, sample_budget, accepted);
    backend::require_native_index(count, accepted);
    return count;
}

// The spans refer to the vectors of set, so set must outlive the view and its vectors must not be
// resized meanwhile. The contract revision and the scientific flag keep their defaults, and
// candidates_tested is not carried over.
TurbidAcceptedSamples accepted_samples_view(const TurbidLeafAreaSampleSet& set) {
    TurbidAcceptedSamples view;
    view.domain_revision = set.domain_revision;
    view.geometry_revision = set.geometry_revision;
    view.sampling_revision = set.sampling_revision;
    view.sampling = set.sampling;
    view.samples = span_of(set.samples);
    view.owners = span_of(set.owners);
    view.owner_offsets = span_of(set.owner_offsets);
    return view;
}

}  // namespace tarn::turbid
