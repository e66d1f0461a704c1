#pragma once
// What a joint thermo-physiology solve computes: per element its sunlit and
// shaded branches and their sunlit-fraction mixtures, the loop's history and
// status, and the thermal sources it gives the scene (per primitive and per
// turbid instance). A scene keeps the last committed one.

#include <cstdint>
#include <utility>
#include <vector>

#include "common/process/joint_thermo_physiology_request.h"
#include "common/turbid/turbid_state_token.h"

namespace tarn::backend {

struct JointThermoPhysiologyState {
    uint64_t state_id = 0;
    uint64_t scientific_fingerprint = 0;
    uint64_t workflow_revision = 0;
    // One entry per solving pass.
    std::vector<float> temperature_change_history;
    std::vector<float> energy_residual_history;
    std::vector<float> physiology_change_history;
    uint32_t iterations = 0;
    float max_temperature_change = 0.0f;
    float max_energy_residual = 0.0f;
    float max_physiology_change = 0.0f;
    uint64_t worst_temperature_element = 0;  // stable ids
    uint64_t worst_energy_element = 0;
    uint64_t worst_physiology_element = 0;
    uint8_t converged = 0;

    // Per element.
    std::vector<float> temperature, an, gs, phi_f;
    std::vector<uint8_t> formulation_codes;  // 255 for an element that is not a Farquhar leaf
    uint64_t environment_fingerprint = 0;
    std::vector<float> sunlit_fraction;
    std::vector<float> temperature_sunlit, temperature_shaded;
    std::vector<float> an_sunlit, an_shaded, gs_sunlit, gs_shaded, phi_f_sunlit, phi_f_shaded;
    std::vector<float> net_radiation_sunlit, net_radiation_shaded;
    std::vector<float> sensible_heat_sunlit, sensible_heat_shaded;
    std::vector<float> latent_heat_sunlit, latent_heat_shaded;
    std::vector<float> absorbed_shortwave, absorbed_longwave, emitted_longwave;
    std::vector<float> net_radiation, sensible_heat, latent_heat;
    std::vector<float> ground_heat;

    // Per scene primitive and per scene instance.
    std::vector<float> primitive_temperature, primitive_emissivity;
    std::vector<float> instance_temperature, instance_emissivity;

    // One per turbid state published, in publication order: (domain id, token).
    std::vector<std::pair<uint64_t, turbid::TurbidStateToken>> turbid_tokens;
};

// The thermal sources a joint solve gives the scene's renderers.
struct JointThermalSourcePublication {
    std::vector<float> primitive_temperature, primitive_emissivity;               // per primitive
    std::vector<float> instance_temperature_sunlit, instance_temperature_shaded;  // per instance
    std::vector<float> instance_sunlit_fraction, instance_emissivity;
};

// A per-element float array of the state by its key name, for tables of
// them (the result packer and the pre-commit checks read them in their own
// orders).
struct JointStateArray {
    const char* name;
    std::vector<float> JointThermoPhysiologyState::*member;
};

// The state a solve starts from: the request's sunlit fractions, initial
// temperatures and ground heat, 255 as every formulation code, zero fluxes
// and physiology, and room for max_iterations history entries.
JointThermoPhysiologyState initial_joint_state(const OwnedJointThermoPhysiologyRequest& request);

}  // namespace tarn::backend
