#pragma once
// The values buffer a device joint solve fills: kJointValueColumns columns of
// one float per element, the state's per-element arrays in the order below and
// the formulation code last. Both device backends read it back through here.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/process/joint_thermo_physiology_state.h"

namespace tarn::backend {

inline constexpr uint32_t kJointValueColumns = 26;
inline constexpr uint32_t kJointFormulationColumn = 25;

// Column c of the buffer is the member at position c.
inline constexpr std::vector<float> JointThermoPhysiologyState::* kJointStateColumns[] = {
    &JointThermoPhysiologyState::temperature,          &JointThermoPhysiologyState::an,
    &JointThermoPhysiologyState::gs,                   &JointThermoPhysiologyState::absorbed_longwave,
    &JointThermoPhysiologyState::net_radiation,        &JointThermoPhysiologyState::sensible_heat,
    &JointThermoPhysiologyState::latent_heat,          &JointThermoPhysiologyState::sunlit_fraction,
    &JointThermoPhysiologyState::temperature_sunlit,   &JointThermoPhysiologyState::temperature_shaded,
    &JointThermoPhysiologyState::an_sunlit,            &JointThermoPhysiologyState::an_shaded,
    &JointThermoPhysiologyState::gs_sunlit,            &JointThermoPhysiologyState::gs_shaded,
    &JointThermoPhysiologyState::net_radiation_sunlit, &JointThermoPhysiologyState::net_radiation_shaded,
    &JointThermoPhysiologyState::sensible_heat_sunlit, &JointThermoPhysiologyState::sensible_heat_shaded,
    &JointThermoPhysiologyState::latent_heat_sunlit,   &JointThermoPhysiologyState::latent_heat_shaded,
    &JointThermoPhysiologyState::phi_f,                &JointThermoPhysiologyState::phi_f_sunlit,
    &JointThermoPhysiologyState::phi_f_shaded,         &JointThermoPhysiologyState::absorbed_shortwave,
    &JointThermoPhysiologyState::emitted_longwave,
};
static_assert(std::size(kJointStateColumns) == kJointFormulationColumn, "one column per state array");

// The state's per-element arrays and formulation codes from a downloaded
// buffer of `n` elements (values holds kJointValueColumns * n floats).
inline void read_joint_value_columns(const std::vector<float>& values, std::size_t n,
                                     JointThermoPhysiologyState& state) {
    for (std::size_t c = 0; c < std::size(kJointStateColumns); ++c) {
        const auto first = values.begin() + static_cast<std::ptrdiff_t>(c * n);
        (state.*kJointStateColumns[c]).assign(first, first + static_cast<std::ptrdiff_t>(n));
    }
    for (std::size_t i = 0; i < n; ++i)
        state.formulation_codes[i] = static_cast<uint8_t>(values[kJointFormulationColumn * n + i]);
}

}  // namespace tarn::backend
