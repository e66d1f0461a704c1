#include "common/turbid/processes/turbid_static_physiology_state.h"

#include <cstddef>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/turbid/processes/turbid_static_physiology_sample.h"
#include "common/turbid/processes/turbid_conditional_state.h"

namespace tarn::backend {
namespace {

using Owner = TurbidStaticPhysiologyOwnerParameters;
using turbid::TurbidWorkflowStage;

[[noreturn]] void refuse(const char* message) { throw std::invalid_argument(message); }

// The radiation values both branches carry on unchanged.
constexpr TurbidStateField kRadiationFields[] = {TurbidStateField::kAbsorbedSwTop, TurbidStateField::kAbsorbedSwBottom,
                                                 TurbidStateField::kAbsorbedSwDirect, TurbidStateField::kApar,
                                                 TurbidStateField::kAparTotal};

TurbidStaticEnvironment environment(const TurbidStaticPhysiologyRequestView& v, std::size_t i) {
    return {v.co2[i], v.relative_humidity[i], v.pressure[i], v.oxygen[i], v.vapor_pressure[i], v.max_iterations,
            v.tolerance};
}

void store_leaf(TurbidStateFieldValues& side, std::size_t k, const physiology::LeafPhysiologyOutputs& leaf) {
    side[TurbidStateField::kAn][k] = leaf.an;
    side[TurbidStateField::kGs][k] = leaf.gs;
    side[TurbidStateField::kCi][k] = leaf.ci;
    side[TurbidStateField::kPhiF][k] = leaf.phi_f;
    side.converged[k] = leaf.converged != 0 ? 1 : 0;
}

}  // namespace

void assemble_turbid_static_physiology_sample(TurbidStaticPhysiologyAssembly& a, std::size_t k) {
    const TurbidStaticPhysiologyRequestView& v = a.view;
    const OwnedTurbidState& radiation = a.radiation;
    TurbidStateCandidate& c = a.candidate;
    const std::size_t i = a.owner_of[k];
    const Owner& o = v.owners[i];
    for (TurbidStateField f : kRadiationFields) {
        c.sunlit[f][k] = radiation.sunlit[f][k];
        c.shaded[f][k] = radiation.shaded[f][k];
    }
    c.sunlit[TurbidStateField::kTemperature][k] = o.temperature_sunlit;
    c.shaded[TurbidStateField::kTemperature][k] = o.temperature_shaded;
    if (o.active == 0) return;  // no assimilation, converged
    const float sunlit_apar = radiation.sunlit[TurbidStateField::kApar][k];
    const float shaded_apar = radiation.shaded[TurbidStateField::kApar][k];
    const TurbidStaticLeaves leaves = solve_turbid_static_leaves(o, environment(v, i), sunlit_apar, shaded_apar);
    store_leaf(c.sunlit, k, leaves.sunlit);
    store_leaf(c.shaded, k, leaves.shaded);
}

void run_turbid_static_physiology_in_order(TurbidStaticPhysiologyAssembly& a) {
    for (std::size_t k = 0; k < a.n; ++k) assemble_turbid_static_physiology_sample(a, k);
}

TurbidStateCandidate assemble_turbid_static_physiology_state(const TurbidDomainStorage::Resident& resident,
                                                             const OwnedTurbidStaticPhysiologyRequest& request,
                                                             const OwnedTurbidState& radiation,
                                                             const TurbidStaticPhysiologyKernel& kernel) {
    request.validate(resident.request.description);
    const TurbidStaticPhysiologyRequestView& v = request.view;
    if (radiation.token.stage != TurbidWorkflowStage::kRadiation)
        refuse("StaticPhysiology requires a compatible radiation-state token");
    const turbid::TurbidLeafAreaSampleSet& set = resident.accepted;
    const std::size_t n = set.samples.size();
    if (radiation.sample_ids.size() != n) refuse("StaticPhysiology radiation state sample count mismatch");

    TurbidStaticPhysiologyAssembly a{v, radiation, n, std::vector<uint32_t>(n), {}, {}};
    TurbidStateCandidate& c = a.candidate;
    c.stage = TurbidWorkflowStage::kStaticPhysiology;
    c.workflow_revision = v.workflow_revision;
    c.scientific_fingerprint = v.environment_fingerprint;
    for (const Owner& o : v.owners) c.owner_formulations.push_back(o.formulation);
    c.p_sun = radiation.p_sun;
    c.spectrum = radiation.spectrum;
    c.sunlit = zero_conditional_state(n);
    c.shaded = zero_conditional_state(n);

    for (std::size_t i = 0; i < v.owners.count; ++i)
        for (uint64_t k = set.owner_offsets[i]; k < set.owner_offsets[i + 1]; ++k)
            a.owner_of[k] = static_cast<uint32_t>(i);

    kernel(a);
    for (std::size_t k = 0; k < n; ++k) {
        if (c.sunlit.converged[k] == 0 || c.shaded.converged[k] == 0)
            throw std::runtime_error("Turbid static physiology did not converge. No fallback was performed.");
    }
    c.sunlit.validate_sample_count(n);
    c.shaded.validate_sample_count(n);
    return std::move(a.candidate);
}

void check_turbid_static_physiology_identity(const TurbidStateStorage& states, const turbid::TurbidStateToken& token,
                                             const TurbidDomainStorage& domains) {
    const OwnedTurbidState& stored = states.resolve(token, domains);
    const TurbidDomainStorage::Resident& resident = domains.resident(stored.domain_id);
    const turbid::TurbidLeafAreaSampleSet& set = resident.accepted;
    bool sound = stored.token.stage == TurbidWorkflowStage::kStaticPhysiology &&
                 stored.token.scientific_fingerprint != 0 && stored.owner_formulations.size() == set.owners.size() &&
                 resident.domain_id == stored.domain_id && resident.domain_id == token.domain_id &&
                 token.domain_revisions() == resident.request.description.revisions() &&
                 token.sampling_revision == set.sampling_revision && stored.sample_ids.size() == set.samples.size();
    for (uint8_t formulation : stored.owner_formulations) sound = sound && formulation <= 1;
    for (std::size_t k = 0; sound && k < set.samples.size(); ++k)
        sound = stored.sample_ids[k] == set.samples[k].sample_id;
    if (!sound) refuse("StaticPhysiology native scientific identity mismatch");
}

}  // namespace tarn::backend
