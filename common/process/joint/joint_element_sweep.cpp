/*
 * Runs one solving or evaluating pass over the elements of the joint solve, one after another.
 * Each dynamic element starts from the state's branch temperatures and its current absorbed
 * longwave, and solve_joint_element_pass works out both branches and their mixture. The results go
 * back into the state, where the next pass finds its starting temperatures, and into a status that
 * the coupling loop compares with its tolerances.
 */
#include "common/process/joint/joint_element_sweep.h"

#include "common/process/pass_maximum.h"

namespace tarn::backend {
namespace {

// Raises `max` to `value` and names `id` where `value` reaches it; a NaN
// does neither, an infinity does both.
void reduce(float value, uint64_t id, float& max, uint64_t& worst) {
    raise_pass_maximum(max, value);
    // The maxima start at 0, so an element whose value is exactly 0 is named too while nothing
    // larger has come.
    if (value == max) worst = id;
}

}  // namespace

// Leaves the state as it is; only the two memory entries can change.
JointBranchResult solve_joint_element(const JointSweepContext& context, std::size_t i, float& previous_an,
                                      float& previous_gs, float temperature_before, float shortwave, float apar,
                                      bool solve) noexcept {
    const backend::OwnedJointThermoPhysiologyRequest& r = context.request;
    return solve_joint_branch(r, joint_microclimate(r), r.elements[i].mode_code, i, context.state.absorbed_longwave[i],
                              temperature_before, shortwave, apar, solve, {previous_an, previous_gs});
}

JointSweepStatus solve_joint_elements(const JointSweepContext& context, bool solve) noexcept {
    const backend::OwnedJointThermoPhysiologyRequest& r = context.request;
    const JointMicroclimate climate = joint_microclimate(r);
    backend::JointThermoPhysiologyState& s = context.state;
    JointPhysiologyMemory& m = context.memory;
    JointSweepStatus status;
    for (std::size_t i = 0; i < r.element_count; ++i) {
        const physiology::JointElementDescriptor& e = r.elements[i];
        s.formulation_codes[i] = joint_formulation_code(r, e, i);
        // An element that is not dynamic gets its formulation code but keeps its other state
        // values and does not touch the status.
        if (!e.dynamic) continue;
        // The memory is bound by reference and a leaf updates it in evaluating passes too, so the
        // physiology change compares with the branch's previous visit of either kind.
        const JointElementStart start{s.temperature_sunlit[i],
                                      s.temperature_shaded[i],
                                      s.sunlit_fraction[i],
                                      {m.an_sunlit[i], m.gs_sunlit[i]},
                                      {m.an_shaded[i], m.gs_shaded[i]}};
        const JointElementPass p =
            solve_joint_element_pass(r, climate, e.mode_code, i, s.absorbed_longwave[i], start, solve);
        const JointBranchResult &sun = p.sunlit, &shade = p.shaded;
        // In a solving pass with damping 0.5, a branch at 300 K whose balance lies at 304 K is
        // stored at 302 K, while its fluxes are those of 304 K.
        s.temperature_sunlit[i] = sun.temperature;
        s.temperature_shaded[i] = shade.temperature;
        s.an_sunlit[i] = sun.an;
        s.an_shaded[i] = shade.an;
        s.gs_sunlit[i] = sun.gs;
        s.gs_shaded[i] = shade.gs;
        s.phi_f_sunlit[i] = sun.phi_f;
        s.phi_f_shaded[i] = shade.phi_f;
        s.net_radiation_sunlit[i] = sun.net_radiation;
        s.net_radiation_shaded[i] = shade.net_radiation;
        s.sensible_heat_sunlit[i] = sun.sensible_heat;
        s.sensible_heat_shaded[i] = shade.sensible_heat;
        s.latent_heat_sunlit[i] = sun.latent_heat;
        s.latent_heat_shaded[i] = shade.latent_heat;

        s.temperature[i] = p.temperature;
        s.an[i] = p.an;
        s.gs[i] = p.gs;
        s.phi_f[i] = p.phi_f;
        s.net_radiation[i] = p.net_radiation;
        s.sensible_heat[i] = p.sensible_heat;
        s.latent_heat[i] = p.latent_heat;
        s.absorbed_shortwave[i] = p.absorbed_shortwave;
        s.emitted_longwave[i] = p.emitted_longwave;

        const uint64_t id = e.stable_id;
        reduce(p.temperature_change, id, status.max_temperature_change, status.worst_temperature_element);
        reduce(p.energy_residual, id, status.max_energy_residual, status.worst_energy_element);
        reduce(p.physiology_change, id, status.max_physiology_change, status.worst_physiology_element);
        // One unconverged branch clears the flag for the whole pass.
        if (p.converged == 0) status.converged = 0;
    }
    return status;
}

}  // namespace tarn::backend
