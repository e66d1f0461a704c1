#pragma once
// The request of the joint thermo-physiology process: mesh primitives, terrain
// and turbid owners solved together. Unlike the request views it owns copies
// of its arrays, because the staged process outlives the reading of the
// dictionary. The element view follows the owned element vector on every copy
// and move, so a copied request never reads the memory of its source.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/physiology/joint_element_descriptor.h"

namespace tarn::backend {

// Everything a request holds; OwnedJointThermoPhysiologyRequest keeps the
// element view pointed at its own table.
struct JointThermoPhysiologyRequestFields {
    // The element view the staging reads; after parsing, the owned table.
    const physiology::JointElementDescriptor* elements = nullptr;
    std::size_t element_count = 0;

    int32_t max_iterations = 0;
    float convergence_tolerance = 0.0f;  // K, largest temperature change of an iteration
    float energy_tolerance = 0.0f;       // W m-2, largest energy-balance residual
    float physiology_tolerance = 0.0f;   // largest relative physiology change
    float damping = 0.0f;                // in (0, 1], relaxation of the temperature update

    std::vector<physiology::JointElementDescriptor> element_table;
    std::vector<uint64_t> domain_ids;
    std::vector<uint64_t> owner_ids;
    std::vector<int32_t> transport_medium_ids;
    std::vector<int32_t> transport_instance_ids;
    std::vector<uint32_t> terrain_primitive_indices;  // any length

    // Per element (see kJointFloatArrays for the order).
    std::vector<float> initial_temperature, initial_temperature_sunlit, initial_temperature_shaded;
    std::vector<float> sunlit_fraction, emissivity, sidedness;
    std::vector<float> sensible_derivative, latent_coefficient, ground_heat, ground_heat_fraction;
    std::vector<float> absorbed_shortwave, absorbed_shortwave_sunlit, absorbed_shortwave_shaded;
    std::vector<float> apar, apar_sunlit, apar_shaded;
    std::vector<float> leaf_width, stomata_sides, aerodynamic_resistance;
    std::vector<float> vcmax25, jmax25;
    std::vector<float> rd25;
    std::vector<uint8_t> formulation;  // 0 SCOPE-type, 1 Jmax-type; read for Farquhar leaves only
    std::vector<float> ball_berry_slope, ball_berry_intercept, quantum_yield;

    float air_temperature = 298.15f;  // K
    float co2 = 400.0f;               // ppm
    float relative_humidity = 0.5f;
    float vapor_pressure = 1500.0f;  // Pa
    float pressure = 101325.0f;      // Pa
    float oxygen = 209.0f;           // mmol mol-1
    float wind_speed = 1.0f;         // m s-1
    float sky_lw_radiance = 350.0f;  // W m-2 sr-1

    int32_t rays_per_element = 1;
    int32_t max_depth = 1;
    uint64_t environment_fingerprint = 0;  // the host's; must equal joint_environment_fingerprint
};

struct OwnedJointThermoPhysiologyRequest : JointThermoPhysiologyRequestFields {
    OwnedJointThermoPhysiologyRequest() = default;
    OwnedJointThermoPhysiologyRequest(const OwnedJointThermoPhysiologyRequest& other)
        : JointThermoPhysiologyRequestFields(other) {
        view_owned_elements();
    }
    OwnedJointThermoPhysiologyRequest(OwnedJointThermoPhysiologyRequest&& other) noexcept
        : JointThermoPhysiologyRequestFields(std::move(other)) {
        view_owned_elements();
        other.view_owned_elements();
    }
    OwnedJointThermoPhysiologyRequest& operator=(const OwnedJointThermoPhysiologyRequest& other) {
        JointThermoPhysiologyRequestFields::operator=(other);
        view_owned_elements();
        return *this;
    }
    OwnedJointThermoPhysiologyRequest& operator=(OwnedJointThermoPhysiologyRequest&& other) noexcept {
        JointThermoPhysiologyRequestFields::operator=(std::move(other));
        view_owned_elements();
        other.view_owned_elements();
        return *this;
    }
    ~OwnedJointThermoPhysiologyRequest() = default;

    // Points the element view at the owned element table.
    void view_owned_elements() noexcept;

    // The element view, the loop controls and the element table.
    void validate_controls() const;
    // validate_controls, then the arrays, the environment, every element and
    // the assignments of primitives and instances (std::invalid_argument).
    void validate() const;
};

struct JointFloatArray {
    const char* key;
    std::vector<float> JointThermoPhysiologyRequestFields::*member;
};

// The per-element float arrays in the order they are read: the first
// kJointElementFloatArrays are checked for length before `formulation`, the
// rest after it.
inline constexpr std::size_t kJointFloatArrayCount = 25;
inline constexpr std::size_t kJointElementFloatArrays = 21;
extern const JointFloatArray kJointFloatArrays[kJointFloatArrayCount];

// The environment fingerprint of schema version 2 of a joint request: the
// float32 air temperature, relative humidity, wind speed, pressure, CO2,
// oxygen and vapour pressure, the element count as 8 bytes, then per element
// (formulation, 1) for a Farquhar leaf and (255, 0) for any other element.
uint64_t joint_environment_fingerprint(const OwnedJointThermoPhysiologyRequest& request);

}  // namespace tarn::backend
