/*
 * Solves one joint request into a staged result and, on convergence, derives a new turbid state
 * for each turbid domain it names. The request and the domains' current states are checked first,
 * then either the backend's solve or the host loop fills the state, and identifiers are stamped on
 * it. Turbid states are built from the solved element values or from planes the backend assembled,
 * and published into a copy of the scene's store. The commit later tells from the first published
 * token whether there are turbid states to install.
 */
#include "common/process/joint/joint_thermo_physiology_staging.h"

#include <atomic>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/process/joint/joint_coupling_loop.h"
#include "common/process/joint/joint_element_sweep.h"
#include "common/turbid/turbid_state_packing.h"

namespace tarn::backend {
namespace {

using turbid::TurbidWorkflowStage;

// Stamped on the joint state and on each turbid candidate alike, so that the two carry the same
// revision.
constexpr uint64_t kJointWorkflowRevision = 4;

// One counter serves all scenes of the process, so two scenes do not draw the same identifier.
JointStateIdCounter g_joint_state_ids;

// "<label> requires resident radiation", for a current state of another stage.
[[noreturn]] void refuse_stage(const JointStagingScene& scene) {
    throw std::invalid_argument(std::string(scene.turbid_state_label) + " requires resident radiation");
}

// A domain's current state must be a radiation state: the joint turbid state
// is built from its radiation field. Checked before the solve so that no
// work is spent on a result the commit could never take; a domain without
// any current state is named.
void require_resident_radiation(const JointStagingScene& scene, const OwnedJointThermoPhysiologyRequest& request) {
    const TurbidStateStorage& states = scene.turbid_states;
    for (uint64_t domain : joint_turbid_domains(request)) {
        const auto index = states.domain_index.find(domain);
        // The lookup takes two steps, domain to state id and id to state; a miss in either gives
        // the same end iterator and so the same refusal.
        const auto state = index == states.domain_index.end() ? states.states.end() : states.states.find(index->second);
        if (state == states.states.end())
            throw std::invalid_argument(std::string(scene.turbid_state_label) +
                                        " requires resident radiation for domain " + std::to_string(domain));
        if (state->second.token.stage != TurbidWorkflowStage::kRadiation) refuse_stage(scene);
    }
}

// The host's passes: the radiation stage, then the element sweep.
struct HostJointPasses {
    const JointRadiationStage& radiation;
    const JointSweepContext& sweep_context;
    void radiate() { stage_joint_radiation(radiation); }
    JointSweepStatus sweep(bool solve) { return solve_joint_elements(sweep_context, solve); }
};

// The static-physiology state of one domain: the current radiation state
// with every sample taking its owner element's branch values.
void stage_turbid_state(const JointStagingScene& scene, const OwnedJointThermoPhysiologyRequest& r,
                        uint64_t domain, StagedJointThermoPhysiology& staged) {
    const TurbidStateStorage& current = scene.turbid_states;
    const auto index = current.domain_index.find(domain);
    if (index == current.domain_index.end()) return;
    const TurbidDomainStorage::Resident& resident = scene.radiation.turbid_domains.resident(domain);
    const auto found = current.states.find(index->second);
    if (found == current.states.end())
        throw std::invalid_argument(
            "Stale TurbidState token belongs to another scene/domain or revision. No fallback was performed.");
    const OwnedTurbidState& source = current.resolve(found->second.token, scene.radiation.turbid_domains);
    if (source.token.stage != TurbidWorkflowStage::kRadiation) refuse_stage(scene);

    const JointThermoPhysiologyState& s = staged.state;
    const turbid::TurbidLeafAreaSampleSet& set = resident.accepted;
    TurbidStateCandidate candidate;
    candidate.stage = TurbidWorkflowStage::kStaticPhysiology;
    candidate.workflow_revision = kJointWorkflowRevision;
    candidate.scientific_fingerprint = r.environment_fingerprint;
    candidate.spectrum = source.spectrum;
    // Both branches start as copies of the radiation state, so fields that are not written below
    // keep their radiation values. The convergence flags restart at 0 instead of being inherited,
    // and the owner loop sets 1 for each sample it fills.
    candidate.sunlit = source.sunlit;
    candidate.shaded = source.shaded;
    candidate.sunlit.converged.assign(set.samples.size(), 0);
    candidate.shaded.converged.assign(set.samples.size(), 0);
    candidate.p_sun.assign(set.samples.size(), 0.0f);
    candidate.owner_formulations.assign(set.owners.size(), 0);

    // Maps each owner of the domain to its element in the request; that index also selects the
    // owner's values in the solved state arrays.
    const std::vector<std::size_t> element_of = joint_owner_elements(r, domain, set.owners.size());
    struct Branch {
        TurbidStateFieldValues& values;
        const std::vector<float>&temperature, &an, &gs, &phi_f;
    };
    // Pairs each branch's destination with its solved arrays so that one loop body fills both and
    // cannot mix sunlit with shaded. The entries are references into the candidate and the staged
    // state.
    const Branch branches[] = {
        {candidate.sunlit, s.temperature_sunlit, s.an_sunlit, s.gs_sunlit, s.phi_f_sunlit},
        {candidate.shaded, s.temperature_shaded, s.an_shaded, s.gs_shaded, s.phi_f_shaded},
    };
    JointAssembledTurbidState* assembled = nullptr;
    for (JointAssembledTurbidState& a : staged.assembled)
        if (a.domain == domain) assembled = &a;
    if (assembled != nullptr) {
        const uint64_t n = set.samples.size();
        // The planes lie one after another with n values each, so for n = 100 there must be
        // kTurbidStatePlanes times 100 plane values and 100 flags. The sizes are checked before
        // unpacking because the copy of p_sun below reads n values from the start.
        if (assembled->planes.size() != uint64_t{kTurbidStatePlanes} * n || assembled->flags.size() != n)
            throw std::runtime_error("joint Turbid assembled state does not match the domain's samples");
        unpack_turbid_state_branches(assembled->planes, assembled->flags, n, candidate.sunlit, candidate.shaded);
        // The first plane holds the sunlit fraction, hence the first n values.
        candidate.p_sun.assign(assembled->planes.begin(), assembled->planes.begin() + static_cast<std::ptrdiff_t>(n));
    }
    for (std::size_t o = 0; o < element_of.size(); ++o) {
        const std::size_t e = element_of[o];
        candidate.owner_formulations[o] = s.formulation_codes[e];
        // An assembled state already brought values for the samples, so only the owner's
        // formulation is taken from the element.
        if (assembled != nullptr) continue;
        // Consecutive offsets bound an owner's samples: with offsets 0, 3, 5, owner 0 fills
        // samples 0 to 2 and owner 1 fills 3 and 4. Equal offsets fill nothing.
        for (uint64_t k = set.owner_offsets[o]; k < set.owner_offsets[o + 1]; ++k) {
            candidate.p_sun[k] = s.sunlit_fraction[e];
            for (const Branch& b : branches) {
                b.values[TurbidStateField::kTemperature][k] = b.temperature[e];
                b.values[TurbidStateField::kAn][k] = b.an[e];
                b.values[TurbidStateField::kGs][k] = b.gs[e];
                b.values[TurbidStateField::kPhiF][k] = b.phi_f[e];
                b.values.converged[k] = 1;
            }
        }
    }
    const turbid::TurbidStateToken token = staged.storage.publish(resident, std::move(candidate));
    // The identifier exists only once the state is published; the device copy must carry the same
    // one to be matched with it.
    if (assembled != nullptr) assembled->device.state_id = token.state_id;
    // Keeps the token of the first domain published; later domains appear only in the list of
    // tokens.
    if (staged.turbid_token.state_id == 0) staged.turbid_token = token;
    staged.state.turbid_tokens.emplace_back(domain, token);
}

}  // namespace

uint64_t JointStateIdCounter::next() {
    // The atomic addition returns the value before it, so concurrent callers get different
    // identifiers. Relaxed order is enough because no other data is published through the counter.
    const uint64_t id = next_.fetch_add(1, std::memory_order_relaxed);
    if (id == 0 || id == std::numeric_limits<uint64_t>::max())
        throw std::overflow_error("joint state identifier space exhausted");
    return id;
}

uint64_t next_joint_state_id() { return g_joint_state_ids.next(); }

void solve_joint_coupling_on_host(const JointRadiationScene& scene, const OwnedJointThermoPhysiologyRequest& request,
                                  StagedJointThermoPhysiology& staged) {
    // The radiation stage and the sweep below hold references to this state, so what one writes
    // the other reads in the next step. It must be initialised before the loop starts, and the
    // physiology memory lives across all passes of the loop.
    staged.state = initial_joint_state(request);
    JointPhysiologyMemory memory(request.element_count);
    const JointRadiationStage radiation{scene, request, staged.state, staged.publication};
    const JointSweepContext sweep{request, staged.state, memory};
    HostJointPasses passes{radiation, sweep};
    run_joint_coupling_loop(request, staged.state, passes);
}

StagedJointThermoPhysiology stage_joint_thermo_physiology(const JointStagingScene& scene,
                                                          const OwnedJointThermoPhysiologyRequest& request) {
    request.validate();
    if (!scene.built)
        throw std::runtime_error(std::string(scene.process_label) +
                                 " requires a built scene. No fallback was performed.");
    if (scene.admit) scene.admit(request);
    require_resident_radiation(scene, request);

    StagedJointThermoPhysiology staged;
    if (scene.solve)
        scene.solve(scene.radiation, request, staged);
    else
        solve_joint_coupling_on_host(scene.radiation, request, staged);

    // Set after the solve, which fills the state without its identity. Unconverged results receive
    // an identifier as well.
    staged.state.state_id = next_joint_state_id();
    staged.state.workflow_revision = kJointWorkflowRevision;
    staged.state.scientific_fingerprint = request.environment_fingerprint;

    const std::vector<uint64_t> domains = joint_turbid_domains(request);
    // Returning here leaves the turbid token unset, which the commit reads as having no turbid
    // states to install.
    if (staged.state.converged == 0 || domains.empty()) return staged;
    // All domains publish into this one copy. If a later domain throws, the copy is dropped with
    // the staged result and the scene's store keeps its states.
    staged.storage = scene.turbid_states;
    for (uint64_t domain : domains) stage_turbid_state(scene, request, domain, staged);
    return staged;
}

}  // namespace tarn::backend
