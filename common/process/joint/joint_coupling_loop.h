#pragma once
// The outer iteration of the joint thermo-physiology solve, whatever runs
// its passes: a solving pass after fresh radiation until the temperatures
// settle within the tolerance (or the iteration limit is reached), then an
// evaluating pass after fresh radiation, so that every run ends with values
// that belong together; when that pass also meets the energy and physiology
// tolerances the run has converged, else its radiation serves the next
// solving pass.
//
// `Passes` provides radiate() (publish the current temperatures and trace
// the longwave) and sweep(bool solve) returning the pass's JointSweepStatus.

#include <cstdint>

#include "common/process/joint/joint_element_sweep.h"
#include "common/process/joint_thermo_physiology_request.h"
#include "common/process/joint_thermo_physiology_state.h"

namespace tarn::backend {

// The final maxima and worst elements of the loop.
inline void take_joint_solving_status(JointThermoPhysiologyState& s, const JointSweepStatus& pass) {
    s.max_temperature_change = pass.max_temperature_change;
    s.worst_temperature_element = pass.worst_temperature_element;
    s.temperature_change_history.push_back(pass.max_temperature_change);
    s.energy_residual_history.push_back(pass.max_energy_residual);
    s.physiology_change_history.push_back(pass.max_physiology_change);
    s.max_energy_residual = pass.max_energy_residual;
    s.worst_energy_element = pass.worst_energy_element;
    s.max_physiology_change = pass.max_physiology_change;
    s.worst_physiology_element = pass.worst_physiology_element;
}

// An evaluating pass replaces the residual and physiology figures of the
// solving pass it follows; the temperature change stays that pass's.
inline void take_joint_evaluating_status(JointThermoPhysiologyState& s, const JointSweepStatus& pass) {
    s.energy_residual_history.back() = pass.max_energy_residual;
    s.physiology_change_history.back() = pass.max_physiology_change;
    s.max_energy_residual = pass.max_energy_residual;
    s.worst_energy_element = pass.worst_energy_element;
    s.max_physiology_change = pass.max_physiology_change;
    s.worst_physiology_element = pass.worst_physiology_element;
}

template <class Passes>
void run_joint_coupling_loop(const OwnedJointThermoPhysiologyRequest& r, JointThermoPhysiologyState& s,
                             Passes& passes) {
    const auto limit = static_cast<uint32_t>(r.max_iterations);
    uint32_t i = 0;
    bool needs_radiation = true;
    s.converged = 0;
    while (true) {
        if (needs_radiation) passes.radiate();
        const JointSweepStatus solving = passes.sweep(true);
        ++i;
        take_joint_solving_status(s, solving);
        const bool asks_evaluation =
            solving.converged != 0 && solving.max_temperature_change <= r.convergence_tolerance;
        if (!asks_evaluation && i < limit) {
            needs_radiation = true;
            continue;
        }
        passes.radiate();
        const JointSweepStatus evaluating = passes.sweep(false);
        take_joint_evaluating_status(s, evaluating);
        if (asks_evaluation && evaluating.converged != 0 && evaluating.max_energy_residual <= r.energy_tolerance &&
            evaluating.max_physiology_change <= r.physiology_tolerance) {
            s.converged = 1;
            break;
        }
        if (i >= limit) break;
        // The radiation already belongs to the current temperatures.
        needs_radiation = false;
    }
    s.iterations = i;
}

}  // namespace tarn::backend
