/*
 * Checks a stored state against its resident domain and then reduces it to one row per owner. The
 * check builds an aggregation plan from the resident's accepted samples, tests the plan's shape,
 * tests the state against the domain and finally recomputes the weights from the samples; the plan
 * is then dropped. The reduction runs only after that check returns. It works from the raw sample
 * weights and owner offsets, not from the plan's normalised weights. Broken rules found here throw
 * std::invalid_argument before a row exists.
 */
#include "common/turbid/turbid_host_aggregation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_set>

#include "common/turbid/owned_turbid_state.h"
#include "common/turbid/turbid_id_pair.h"
#include "common/validation/request_validators.h"

namespace tarn::backend {
namespace {

using turbid::TurbidIdPair;
using turbid::TurbidLeafAreaSample;
using turbid::TurbidSpan;

[[noreturn]] void fail(const char* message) { throw std::invalid_argument(message); }

// Which state samples each group reduces and with which normalised weights.
// Built from the resident domain and checked before it is used, so a plan
// that does not describe the domain exactly is refused rather than reduced.
struct TurbidAggregationPlan {
    uint32_t contract_revision = 1;
    turbid::TurbidStateToken token;
    uint64_t sampling_revision = 0;
    uint64_t source_sample_count = 0;
    TurbidSpan<TurbidIdPair> groups;  // (instance_id, model_id)
    TurbidSpan<uint64_t> group_offsets;
    TurbidSpan<uint32_t> sample_indices;
    TurbidSpan<float> weights;
};

// Backing memory for the plan's spans. It must outlive the plan and must not be resized once
// build_plan has returned, because the plan holds views of these vectors rather than copies.
struct PlanStorage {
    std::vector<TurbidIdPair> groups;
    std::vector<uint32_t> sample_indices;
    std::vector<float> weights;
};

// Fills `storage` and returns a plan of spans over it and over the resident's owner offsets, so
// both must stay alive and unchanged while the plan is used. Weights are divided by their owner's
// total: samples weighing 1 and 3 under one owner become 0.25 and 0.75.
TurbidAggregationPlan build_plan(const OwnedTurbidState& state, const TurbidDomainStorage::Resident& resident,
                                 PlanStorage& storage) {
    const turbid::TurbidLeafAreaSampleSet& accepted = resident.accepted;
    const std::size_t n = state.sample_ids.size();
    storage.sample_indices.resize(n);
    // Accepted samples already lie in runs, one per owner, so the identity order together with the
    // owner offsets describes the grouping. With offsets {0, 2, 5}, group 0 reduces samples 0 and
    // 1, and group 1 reduces samples 2 to 4.
    for (std::size_t i = 0; i < n; ++i) storage.sample_indices[i] = static_cast<uint32_t>(i);
    storage.groups.reserve(accepted.owners.size());
    for (const turbid::TurbidSampleOwner& owner : accepted.owners) storage.groups.emplace_back(owner.instance_id, owner.model_id);
    storage.weights.assign(n, 0.0f);
    for (std::size_t g = 0; g + 1 < accepted.owner_offsets.size(); ++g) {
        // The total is summed in double and the quotient is rounded to float once, at the store;
        // check_plan_weights allows for that single rounding.
        double total = 0.0;
        for (uint64_t i = accepted.owner_offsets[g]; i < accepted.owner_offsets[g + 1]; ++i) total += accepted.samples[i].weight;
        for (uint64_t i = accepted.owner_offsets[g]; i < accepted.owner_offsets[g + 1]; ++i) {
            storage.weights[i] = static_cast<float>(accepted.samples[i].weight / total);
        }
    }
    TurbidAggregationPlan plan;
    plan.token = state.token;
    plan.sampling_revision = state.token.sampling_revision;
    plan.source_sample_count = n;
    plan.groups = turbid::span_of(storage.groups);
    plan.group_offsets = turbid::span_of(accepted.owner_offsets);
    plan.sample_indices = turbid::span_of(storage.sample_indices);
    plan.weights = turbid::span_of(storage.weights);
    return plan;
}

// The plan's own consistency: every sample assigned once, non-negative
// normalised weights per group.
void check_plan_shape(const TurbidAggregationPlan& plan) {
    plan.token.validate();
    require_nonzero(plan.sampling_revision, "sampling revision");
    const uint64_t n = plan.source_sample_count;
    const uint64_t group_count = plan.groups.count;
    if (n == 0 || group_count == 0) fail("Turbid aggregation requires source samples and groups");
    require_native_index(n, "aggregation source sample");
    require_native_index(group_count, "aggregation group");
    // There must be as many indices as samples. Together with the range and duplicate checks
    // below, this leaves no room for a sample to be skipped while another is counted twice.
    if (plan.sample_indices.count != n) fail("Turbid aggregation must assign every source sample exactly once");
    require_buffer_length(plan.groups.data, plan.groups.count, group_count, "aggregation groups");
    require_buffer_length(plan.sample_indices.data, plan.sample_indices.count, n, "aggregation sample indices");
    require_buffer_length(plan.weights.data, plan.weights.count, n, "normalized leaf-area weights");
    // The offsets need group_count + 1 entries, and that sum would wrap to 0 for a count of all
    // ones, so the case is refused before the addition.
    if (group_count == ~uint64_t{0}) fail("aggregation group offsets size overflows size_t");
    validate_offsets(plan.group_offsets.data, plan.group_offsets.count, group_count + 1, n, "aggregation group sample");

    std::unordered_set<TurbidIdPair, turbid::TurbidIdPairHash> seen_groups;
    seen_groups.reserve(group_count);
    for (const TurbidIdPair& group : plan.groups) {
        if (group.first == turbid::kTurbidNoIdentifier || group.second == turbid::kTurbidNoIdentifier) {
            fail("Turbid aggregation group stable identifiers are missing");
        }
        if (!seen_groups.insert(group).second) fail("duplicate Turbid instance-component aggregation group");
    }

    std::vector<uint8_t> used(n, 0);  // the set of sample indices seen so far
    for (uint64_t g = 0; g < group_count; ++g) {
        // Refused on its own because a group without samples has no weights that could sum to 1.
        if (plan.group_offsets[g] == plan.group_offsets[g + 1]) fail("Turbid aggregation groups cannot be empty");
        double sum = 0.0;
        for (uint64_t k = plan.group_offsets[g]; k < plan.group_offsets[g + 1]; ++k) {
            const uint32_t index = plan.sample_indices[k];
            if (index >= n) fail("Turbid aggregation sample index is out of range");
            if (used[index]) fail("Turbid aggregation sample index is duplicated");
            used[index] = 1;
            require_finite_scalar("normalized leaf-area weights", plan.weights[k]);
            if (plan.weights[k] < 0.0f) fail("Turbid aggregation weight cannot be negative");
            sum += plan.weights[k];
        }
        // The allowance is 2^-20, about 9.5e-7, scaled up when the sum exceeds 1. It absorbs the
        // rounding of many float weights: a sum of 1.0000005 passes, while 1.000002 is refused.
        if (std::fabs(sum - 1.0) > 0x1p-20 * std::max(1.0, sum)) {
            fail("Turbid aggregation leaf-area weights must be normalized");
        }
    }
}

// The larger float32 step around f (toward +infinity and toward 0).
double float_spacing(float f) {
    // Both directions are measured because the steps differ at a power of two. At 1.0 the step up
    // is 2^-23 and the step down is 2^-24, so the result is 2^-23. The caller passes only values
    // above 0.
    const float up = std::nextafter(f, std::numeric_limits<float>::infinity()) - f;
    const float down = f - std::nextafter(f, 0.0f);
    return static_cast<double>(std::max(up, down));
}

// Every normalised weight against the weight the resident's samples give it,
// within the error of rounding it to float32.
void check_plan_weights(const TurbidAggregationPlan& plan, const std::vector<TurbidLeafAreaSample>& samples) {
    for (uint64_t g = 0; g < plan.groups.count; ++g) {
        const uint64_t begin = plan.group_offsets[g], end = plan.group_offsets[g + 1];
        // This pass confirms that the group's samples belong to its owner while it adds up their
        // total, so the division below uses weights of that owner alone.
        double total = 0.0;
        for (uint64_t k = begin; k < end; ++k) {
            const TurbidLeafAreaSample& s = samples[plan.sample_indices[k]];
            if (s.instance_id != plan.groups[g].first || s.model_id != plan.groups[g].second) {
                fail("Turbid aggregation group does not match authoritative sample owner");
            }
            total += s.weight;
        }
        double sum_a = 0.0, sum_x = 0.0, sum_deviation = 0.0, sum_tolerance = 0.0;
        for (uint64_t k = begin; k < end; ++k) {
            const double a = samples[plan.sample_indices[k]].weight / total;
            const float f = static_cast<float>(a);
            // Written as a negated comparison so that NaN is refused too, along with a share so
            // small that it rounds to 0 in float32.
            if (!(f > 0.0f)) fail("authoritative Turbid leaf-area weight is not representable");
            // The allowance is the actual rounding error of this share plus two float steps. For a
            // share of 0.25 the rounding error is 0 and the step is 2^-25, so the plan's weight
            // may differ by at most 2^-24, about 6e-8.
            const double tolerance = std::fabs(static_cast<double>(f) - a) + 2.0 * float_spacing(f);
            const double x = plan.weights[k];
            if (std::fabs(x - a) > tolerance) fail("Turbid aggregation leaf-area weights do not match authoritative samples");
            sum_a += a;
            sum_x += x;
            sum_deviation += std::fabs(x - a);
            sum_tolerance += tolerance;
        }
        // The group limit is the sum of its samples' allowances, so it grows with the number of
        // samples. It bounds both the total absolute deviation and the signed drift of the sum.
        if (sum_deviation > sum_tolerance || std::fabs(sum_x - sum_a) > sum_tolerance) {
            fail("Turbid aggregation leaf-area weights exceed group error bounds");
        }
    }
}

// The samples of a host state, one field at a time.
struct HostStateSamples {
    // References only: the state and the samples must outlive this view. `field` selects which
    // array sunlit() and shaded() read, so set it before computing a field's moments. weight()
    // gives the raw sample weight, not the normalised one.
    const OwnedTurbidState& state;
    const std::vector<TurbidLeafAreaSample>& samples;
    TurbidStateField field = TurbidStateField::kAbsorbedSwTop;
    float weight(uint64_t i) const { return samples[i].weight; }
    float p_sun(uint64_t i) const { return state.p_sun[i]; }
    bool converged(uint64_t i) const { return state.sunlit.converged[i] != 0 && state.shaded.converged[i] != 0; }
    float sunlit(uint64_t i) const { return state.sunlit[field][i]; }
    float shaded(uint64_t i) const { return state.shaded[field][i]; }
};

}  // namespace

const OwnedTurbidState& check_turbid_state_aggregation(const TurbidStateStorage& states,
                                                       const turbid::TurbidStateToken& token,
                                                       const TurbidDomainStorage& domains,
                                                       const std::vector<TurbidStateField>& fields) {
    // The field list is tested before the token is resolved, so a bad request is reported as such
    // even when its token is stale.
    if (fields.empty()) fail("Turbid aggregation fields cannot be empty");
    for (const TurbidStateField field : fields) turbid_state_field_name(field);  // refuses values past the last field
    const OwnedTurbidState& state = states.resolve(token, domains);
    const TurbidDomainStorage::Resident& resident = domains.resident(state.domain_id);
    const TurbidHostStateContents contents(state);
    const turbid::TurbidAcceptedSamples accepted = turbid::accepted_samples_view(resident.accepted);

    PlanStorage storage;
    const TurbidAggregationPlan plan = build_plan(state, resident, storage);
    // Shape comes first because the later checks index through the plan: check_plan_weights relies
    // on offsets and sample indices that have already been range-checked.
    check_plan_shape(plan);
    OwnedTurbidState::validate_against_domain(contents.view(), accepted, resident.request.description,
                                              contents.view().token);
    if (plan.sampling_revision != accepted.sampling_revision) fail("sampling revision mismatch");
    // The indices were checked against the state's sample count, so that count must equal the
    // pool's before check_plan_weights uses them to read the pool.
    if (plan.source_sample_count != accepted.samples.count) {
        fail("Turbid aggregation source count is incompatible with sample pool");
    }
    check_plan_weights(plan, resident.accepted.samples);
    return state;
}

std::vector<TurbidAggregationGroup> aggregate_turbid_state_host(const TurbidStateStorage& states,
                                                                const turbid::TurbidStateToken& token,
                                                                const TurbidDomainStorage& domains,
                                                                const std::vector<TurbidStateField>& fields) {
    // This must stay ahead of the loops below, which index the state and the samples by the
    // domain's offsets without further checks.
    const OwnedTurbidState& state = check_turbid_state_aggregation(states, token, domains, fields);
    const turbid::TurbidAcceptedSamples accepted =
        turbid::accepted_samples_view(domains.resident(state.domain_id).accepted);
    const std::vector<TurbidLeafAreaSample>& samples = domains.resident(state.domain_id).accepted.samples;

    std::vector<TurbidAggregationGroup> rows;
    rows.reserve(accepted.owners.count);
    for (uint64_t g = 0; g < accepted.owners.count; ++g) {
        const uint64_t begin = accepted.owner_offsets[g], end = accepted.owner_offsets[g + 1];
        TurbidAggregationGroup row;
        row.instance_id = accepted.owners[g].instance_id;
        row.model_id = accepted.owners[g].model_id;
        HostStateSamples view{state, samples};
        // The totals are computed once per owner and handed to each field's moments, so the
        // requested fields share the same leaf area and sunlit probability.
        const TurbidGroupTotals totals = turbid_group_totals(begin, end, view);
        row.leaf_area = totals.leaf_area;
        row.support = end - begin;
        row.converged = totals.converged;
        row.p_sun = totals.p_sun;
        row.fields.reserve(fields.size());
        for (const TurbidStateField field : fields) {
            // Retargets the same view to the next requested field; the moments below read
            // whichever field is set here.
            view.field = field;
            row.fields.emplace_back(field, turbid_field_moments(begin, end, view, totals));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace tarn::backend
