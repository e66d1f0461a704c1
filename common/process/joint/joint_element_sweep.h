#pragma once
// One pass of the joint thermo-physiology solve over all elements: the sunlit
// and the shaded part of every dynamic element are two branches, each solved
// (or only evaluated) at the longwave of the current radiation stage; the
// branch results and their sunlit-fraction mixtures go into the state, and
// the pass reports its largest temperature change, energy residual and
// physiology change, where they occur and whether every branch converged.
// Farquhar leaves run the leaf models through the leaf energy balance; every
// other solved element is a surface with the request's linear coefficients.
//
// Sequential on the calling thread: the status keeps the element order (ties
// name the later element), which a parallel pass would have to restore.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/process/joint/joint_element_branch.h"
#include "common/process/joint_thermo_physiology_request.h"
#include "common/process/joint_thermo_physiology_state.h"

namespace tarn::backend {

// Net assimilation and stomatal conductance of every branch at its previous
// visit within one solve; all 0 at the start.
struct JointPhysiologyMemory {
    explicit JointPhysiologyMemory(std::size_t n) : an_sunlit(n), gs_sunlit(n), an_shaded(n), gs_shaded(n) {}
    std::vector<float> an_sunlit, gs_sunlit, an_shaded, gs_shaded;
};

struct JointSweepStatus {
    float max_temperature_change = 0.0f;
    uint8_t converged = 1;
    float max_energy_residual = 0.0f;
    float max_physiology_change = 0.0f;
    // Stable ids of the elements where the maxima were last reached; 0 without dynamic elements.
    uint64_t worst_temperature_element = 0;
    uint64_t worst_energy_element = 0;
    uint64_t worst_physiology_element = 0;
};

struct JointSweepContext {
    const backend::OwnedJointThermoPhysiologyRequest& request;  // validated
    backend::JointThermoPhysiologyState& state;                 // sized for the request
    JointPhysiologyMemory& memory;
};

// A solving pass moves every branch toward its balance, relaxed by the
// request's damping; an evaluating pass keeps the temperatures.
JointSweepStatus solve_joint_elements(const JointSweepContext& context, bool solve) noexcept;

// Branch of element i starting at temperature_before; previous_an and
// previous_gs are its memory entries, updated for a Farquhar leaf.
JointBranchResult solve_joint_element(const JointSweepContext& context, std::size_t i, float& previous_an,
                                      float& previous_gs, float temperature_before, float shortwave, float apar,
                                      bool solve) noexcept;

}  // namespace tarn::backend
