// The identity checks of a stored turbid state against its resident domain.
#include <stdexcept>
#include <unordered_set>

#include "common/turbid/owned_turbid_state.h"
#include "common/validation/request_validators.h"

namespace tarn::backend {
namespace {

using turbid::TurbidStateToken;
using turbid::TurbidWorkflowStage;

[[noreturn]] void fail(const char* message) { throw std::invalid_argument(message); }

// The branch as one record per sample, or no records when a vector of the
// branch is not one per sample (the contents view then fails its length check
// instead of reading past a vector).
std::vector<TurbidStateSampleValues> branch_records(const TurbidStateFieldValues& values, std::size_t n) {
    std::vector<TurbidStateSampleValues> records;
    if (values.converged.size() != n) return records;
    for (const std::vector<float>& field : values.fields) {
        if (field.size() != n) return records;
    }
    records.reserve(n);
    for (std::size_t i = 0; i < n; ++i) records.push_back(turbid_state_sample_values(values, i));
    return records;
}

// Record order, with the capitalised names the messages use.
void require_valid_record(const TurbidStateSampleValues& s) {
    // The braces list the members by hand in the order of TurbidStateSampleValues, with apar_total
    // straight after apar, so this order differs from that of kFieldNames.
    const float values[] = {s.absorbed_sw_top, s.absorbed_sw_bottom, s.absorbed_sw_direct, s.apar,
                            s.apar_total,      s.absorbed_lw_top,    s.absorbed_lw_bottom, s.temperature,
                            s.an,              s.gs,                 s.ci,                 s.phi_f,
                            s.sensible_heat,   s.latent_heat,        s.emitted_longwave};
    // Parallel to `values`: entry k names value k. These strings are separate from the dictionary
    // keys, which spell the same fields an, ci and phi_f.
    static constexpr const char* kNames[] = {"absorbed_sw_top", "absorbed_sw_bottom", "absorbed_sw_direct", "apar",
                                             "apar_total",      "absorbed_lw_top",    "absorbed_lw_bottom", "temperature",
                                             "An",              "gs",                 "Ci",                 "Phi_f",
                                             "sensible_heat",   "latent_heat",        "emitted_longwave"};
    // Compares the two lengths only. Swapping two names would still compile and make the message
    // blame the wrong field.
    static_assert(sizeof(values) / sizeof(values[0]) == sizeof(kNames) / sizeof(kNames[0]));
    for (std::size_t k = 0; k < sizeof(kNames) / sizeof(kNames[0]); ++k) require_finite_scalar(kNames[k], values[k]);
    if (s.converged > 1) fail("Turbid convergence flag must be zero or one");
}

// Every field but the scientific fingerprint.
void require_same_token(const TurbidStateToken& a, const TurbidStateToken& b) {
    // The checks run from the state's identity to its revisions, and the first difference decides
    // the message. A token of another state is therefore reported as such, not as a revision
    // mismatch.
    require_match(a.state_id, b.state_id, "state token id");
    require_match(a.domain_id, b.domain_id, "state token domain id");
    require_match(static_cast<uint8_t>(a.stage), static_cast<uint8_t>(b.stage), "Turbid workflow stage");
    require_match(a.workflow_revision, b.workflow_revision, "workflow revision");
    // The domain revisions come as arrays parallel to kTurbidDomainRevisionNames, so index k
    // selects both the pair to compare and the name reported when they differ.
    const turbid::TurbidDomainRevisions ra = a.domain_revisions(), rb = b.domain_revisions();
    for (std::size_t k = 0; k < ra.size(); ++k) require_match(ra[k], rb[k], turbid::kTurbidDomainRevisionNames[k]);
    require_match(a.sampling_revision, b.sampling_revision, "sampling revision");
    require_match(a.state_revision, b.state_revision, "state revision");
}

bool valid_device_formulation(uint8_t code) { return code == 0 || code == 1 || code == 255; }

// A GPU state keeps no per-sample values on the host: its identity and the
// provenance of its samples are all there is to check.
void validate_device_state(const OwnedTurbidState& state, const TurbidDomainStorage::Resident& resident) {
    state.token.validate();
    const std::vector<turbid::TurbidLeafAreaSample>& samples = resident.accepted.samples;
    // The resident must match both the state's own domain id and the one in its token. The two
    // size comparisons also protect the loop at the end, which indexes sample_ids and
    // sample_weights by the length of the resident's samples.
    if (resident.domain_id != state.domain_id || resident.domain_id != state.token.domain_id ||
        state.sample_ids.size() != samples.size() || state.sample_weights.size() != samples.size()) {
        fail("device TurbidState/domain identity mismatch");
    }
    const TurbidRadiationSpectrum& spectrum = state.spectrum;
    // What is checked beyond identity depends on the stage: radiation keeps its band description
    // but no flux values, static physiology needs one formulation code per owner, and energy
    // balance adds nothing.
    switch (state.token.stage) {
        case TurbidWorkflowStage::kRadiation:
            spectrum.validate_bands();
            for (const std::vector<float>* flux : {&spectrum.sunlit, &spectrum.shaded, &spectrum.sunlit_top,
                                                   &spectrum.sunlit_bottom, &spectrum.shaded_top,
                                                   &spectrum.shaded_bottom}) {
                if (!flux->empty()) fail("device TurbidState cannot retain host spectral samples");
            }
            break;
        case TurbidWorkflowStage::kStaticPhysiology:
            if (state.owner_formulations.size() != resident.accepted.owners.size()) {
                fail("device TurbidState formulation identity mismatch");
            }
            for (uint8_t code : state.owner_formulations) {
                if (!valid_device_formulation(code)) fail("device TurbidState formulation identity mismatch");
            }
            break;
        case TurbidWorkflowStage::kEnergyBalance: break;
        // An enumeration variable can hold a value without an enumerator, for instance after a
        // cast from an integer, so such a stage is refused here instead of skipping the checks.
        default: fail("unsupported device TurbidState workflow stage");
    }
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Compared position by position, so the same samples in another order are refused. The
        // weight test is written as a negated equality, which also refuses a NaN weight, since NaN
        // equals nothing.
        if (state.sample_ids[i] != samples[i].sample_id || !(state.sample_weights[i] == samples[i].weight)) {
            fail("device TurbidState sample provenance mismatch");
        }
    }
}

}  // namespace

// The number of sample ids sets the expected length of both branches. The records are built first,
// as members of this object, because the view assigned in the body refers to them; the ids and
// p_sun are viewed in the state itself. The view is therefore usable only while both this object
// and the state live, and the state's vectors must not be resized meanwhile.
TurbidHostStateContents::TurbidHostStateContents(const OwnedTurbidState& state)
    : sunlit_(branch_records(state.sunlit, state.sample_ids.size())),
      shaded_(branch_records(state.shaded, state.sample_ids.size())) {
    view_.token = state.token;
    view_.sample_ids = turbid::span_of(state.sample_ids);
    view_.p_sun = turbid::span_of(state.p_sun);
    view_.sunlit = turbid::span_of(sunlit_);
    view_.shaded = turbid::span_of(shaded_);
}

void OwnedTurbidState::validate_resident_identity(const OwnedTurbidState& state,
                                                  const TurbidDomainStorage::Resident& resident) {
    // A device state has no host values to turn into records, so it takes its own path and must
    // return before the contents view is built.
    if (state.device_resident) {
        validate_device_state(state, resident);
        return;
    }
    const TurbidHostStateContents contents(state);
    // The values were checked when the state entered its store.
    state.spectrum.validate_layout(state.sample_ids.size());
    if (state.token.stage == TurbidWorkflowStage::kStaticPhysiology &&
        state.owner_formulations.size() != resident.accepted.owners.size()) {
        fail("TurbidState formulation identity mismatch");
    }
    // The state's own token is passed as the expected one, so the token comparison inside holds
    // trivially here. What this call really tests is the contents against the resident's samples
    // and description.
    validate_against_domain(contents.view(), turbid::accepted_samples_view(resident.accepted),
                            resident.request.description, state.token);
}

void OwnedTurbidState::validate_against_domain(const TurbidStateContentsView& contents,
                                               const turbid::TurbidAcceptedSamples& samples,
                                               const turbid::TurbidDomainDescription& description,
                                               const TurbidStateToken& token) {
    // Description and samples are validated on their own before they are compared with each other,
    // because the loops below index owners, components and offsets on the strength of these checks
    // and the count comparison.
    description.validate();
    samples.validate();
    require_match(samples.domain_revision, description.domain_revision, "domain revision");
    require_match(samples.geometry_revision, description.geometry_revision, "geometry revision");
    if (samples.owners.count != description.components.count) fail("Turbid sample owners must match domain components");
    // Owners and components are paired by position. The same set of components in a different
    // order is refused, even if each owner has a partner somewhere.
    for (uint64_t j = 0; j < samples.owners.count; ++j) {
        const turbid::TurbidSampleOwner& owner = samples.owners[j];
        const turbid::TurbidDomainComponent& component = description.components[j];
        if (owner.instance_id != component.instance_id || owner.model_id != component.model_id ||
            owner.medium_id != component.medium_id) {
            fail("Turbid sample owner is incompatible with domain descriptor");
        }
        // Owner j holds the half-open range between two neighbouring offsets, so there must be one
        // more offset than owners. With offsets 0, 3, 5, owner 0 has samples 0 to 2 and owner 1
        // has samples 3 and 4; equal neighbours mean an owner without samples.
        for (uint64_t i = samples.owner_offsets[j]; i < samples.owner_offsets[j + 1]; ++i) {
            if (samples.samples[i].property_ids != component.property_ids) {
                fail("Turbid sample property ids do not match domain component");
            }
        }
    }
    // Contents are checked alone before the comparisons with the token and the pool, so the sample
    // ids read further down are already known to be present and unique.
    validate_contents(contents);
    token.validate();
    require_same_token(contents.token, token);
    contents.token.validate_microclimate(description);
    require_match(contents.token.sampling_revision, samples.sampling_revision, "sampling revision");
    // Must precede the loop, which uses the state's count to index the pool's samples.
    if (contents.sample_ids.count != samples.samples.count) {
        fail("Turbid state sample count is incompatible with sample pool");
    }
    // Ids must agree at each position, not just as a set, because the values of a state are tied
    // to their samples by index alone.
    for (uint64_t i = 0; i < contents.sample_ids.count; ++i) {
        if (contents.sample_ids[i] != samples.samples[i].sample_id) {
            fail("Turbid state stable sample ids do not match sample pool");
        }
    }
}

void OwnedTurbidState::validate_contents(const TurbidStateContentsView& contents) {
    // The contract revision is tested before any other member, so contents of a different revision
    // are refused before their layout is relied on.
    if (contents.contract_revision != kTurbidStateContentsContractRevision) {
        fail("unsupported Turbid state contract revision");
    }
    contents.token.validate();
    const uint64_t n = contents.sample_ids.count;
    // An empty state is refused here; without this, a view whose spans are all empty would pass
    // every length check and skip the loop.
    if (n == 0) fail("Turbid state must contain samples");
    require_native_index(n, "Turbid state sample");
    // Each span is measured against the same n before the loop reads it. This is also where a
    // branch that branch_records left empty is refused, since 0 differs from a non-zero n.
    require_buffer_length(contents.sample_ids.data, contents.sample_ids.count, n, "state sample_ids");
    require_buffer_length(contents.p_sun.data, contents.p_sun.count, n, "p_sun");
    require_buffer_length(contents.sunlit.data, contents.sunlit.count, n, "sunlit state");
    require_buffer_length(contents.shaded.data, contents.shaded.count, n, "shaded state");
    std::unordered_set<uint64_t> seen;
    seen.reserve(n);
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t id = contents.sample_ids[i];
        // The insertion does the duplicate test: its second result is false when the id was
        // already in the set. Ids 7, 9, 7 fail at i = 2. The reserved no-identifier value is
        // tested first and never enters the set.
        if (id == turbid::kTurbidNoIdentifier || !seen.insert(id).second) {
            fail("duplicate or missing stable state sample id");
        }
        require_finite_scalar("p_sun", contents.p_sun[i]);
        // Both ends are allowed: 0 gives all the weight to the shaded branch and 1 to the sunlit
        // one.
        if (!(contents.p_sun[i] >= 0.0f && contents.p_sun[i] <= 1.0f)) fail("p_sun must be within [0, 1]");
        require_valid_record(contents.sunlit[i]);
        require_valid_record(contents.shaded[i]);
    }
}

}  // namespace tarn::backend
