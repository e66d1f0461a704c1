#pragma once
// The device passes of the joint thermo-physiology solve over the values
// buffer (26 columns of one float per element, column c of element i at
// c * N + i): publishing the element temperatures as the scene's thermal
// sources, solving or evaluating every element at the absorbed longwave of
// the last radiation pass, and expanding the turbid owners' results into a
// resident static-physiology state. The element arithmetic is the host
// sweep's (common/process/joint/joint_element_branch.h). Each function
// returns once the device has finished; a failed CUDA step throws
// std::runtime_error "<step>: <CUDA error text>".

#include <cstdint>

#include "common/physiology/joint_element_descriptor.h"
#include "optix/device/cuda_device.h"

namespace tarn::optix {

// Throws std::runtime_error "<step>: <CUDA error text>" for a failed status.
void check_joint_step(cuda::Status status, const char* step);

// Columns of the values buffer.
enum JointColumn : uint32_t {
    kJointTemperature = 0,
    kJointAn = 1,
    kJointGs = 2,
    kJointAbsorbedLongwave = 3,
    kJointNetRadiation = 4,
    kJointSensibleHeat = 5,
    kJointLatentHeat = 6,
    kJointSunlitFraction = 7,
    kJointTemperatureSunlit = 8,
    kJointTemperatureShaded = 9,
    kJointAnSunlit = 10,
    kJointAnShaded = 11,
    kJointGsSunlit = 12,
    kJointGsShaded = 13,
    kJointNetRadiationSunlit = 14,
    kJointNetRadiationShaded = 15,
    kJointSensibleHeatSunlit = 16,
    kJointSensibleHeatShaded = 17,
    kJointLatentHeatSunlit = 18,
    kJointLatentHeatShaded = 19,
    kJointPhiF = 20,
    kJointPhiFSunlit = 21,
    kJointPhiFShaded = 22,
    kJointAbsorbedShortwave = 23,
    kJointEmittedLongwave = 24,
    kJointFormulationCode = 25,
    kJointColumns = 26,
};

// Device arrays of one staged request, named as the request names them;
// per-element arrays hold element_count entries in element order.
struct JointDeviceView {
    const physiology::JointElementDescriptor* elements;
    const uint64_t* domain_ids;
    const int32_t* transport_medium_ids;
    const int32_t* transport_instance_ids;
    const uint32_t* terrain_primitive_indices;
    const float* primitive_areas;  // one per scene primitive
    const float *emissivity, *sidedness, *sensible_derivative, *latent_coefficient, *ground_heat,
        *ground_heat_fraction, *absorbed_shortwave, *apar, *absorbed_shortwave_sunlit, *absorbed_shortwave_shaded,
        *apar_sunlit, *apar_shaded, *leaf_width, *stomata_sides, *aerodynamic_resistance, *vcmax25, *jmax25, *rd25,
        *ball_berry_slope, *ball_berry_intercept, *quantum_yield;
    const uint8_t* formulation;
    float* values;             // kJointColumns x element_count
    float* instance_radiance;  // one per scene instance
    uint32_t element_count, terrain_count, primitive_count, instance_count;
    uint32_t owner_count;  // of the participating turbid domain, 0 when none
    // The first terrain element, whose source every terrain primitive
    // carries; element_count when there is none.
    uint32_t terrain_element;
    float air_temperature, co2, relative_humidity, vapor_pressure, pressure, wind_speed, damping, oxygen;
};

// The pass status the element solve reduces on the device.
struct JointStatusDevice {
    float max_temperature_change, max_energy_residual, max_physiology_change;
    uint32_t unused;
    uint64_t reserved[3];  // left zero
    uint32_t converged;    // 1 when every solved branch converged
    uint32_t padding;
};
static_assert(sizeof(JointStatusDevice) == 48, "the status record is 48 bytes");

// The scene's thermal sources the radiation passes read.
struct JointSourceArrays {
    float* primitive_temperature;  // primitive_count
    float *instance_temperature_sunlit, *instance_temperature_shaded, *instance_sunlit_fraction,
        *instance_emissivity;  // instance_count each
    const float* primitive_emissivity;  // primitive_count, staged once; no pass writes it
    const float* instance_radiance;     // instance_count, the owners' longwave the publication wrote
};

// Mesh elements set their primitive's radiative temperature, the first
// terrain element every terrain primitive's; turbid owners set their
// instance's sources and longwave radiance (other instances radiate 0).
void publish_joint_sources_optix(const JointDeviceView& view, const JointSourceArrays& sources);

// The radiation pass results an element solve reads: incident longwave on
// each face of every scene primitive and every leaf-area sample of the
// participating domain, its samples (96-byte resident records) and per-owner
// sample offsets (owner_count + 1 entries).
struct JointIncidentDevice {
    const float *primitive_top, *primitive_bottom;
    const float *sample_top, *sample_bottom;
    const void* samples;
    const uint64_t* owner_offsets;
};

// Writes the absorbed longwave and formulation code of every element and,
// for dynamic elements, the branch and mixed columns; `update` solves and
// relaxes the branch temperatures, otherwise they are only evaluated.
// `status` (device) receives the pass maxima and the all-converged flag.
void solve_joint_elements_optix(const JointDeviceView& view, const JointIncidentDevice& incident,
                                JointStatusDevice* status, bool update);

// The resident static-physiology state of a turbid domain: every sample
// copies the radiation state's 32 planes and takes its owner element's
// sunlit fraction and branch temperatures, An, gs and phi_f; its
// convergence code becomes 3. `owner_rows` names each owner's element.
// Null addresses or zero counts are std::invalid_argument "invalid OptiX
// joint resident physiology state inputs".
struct JointTurbidStateDevice {
    const float* radiation_values;  // 32 planes x samples
    const float* joint_values;      // kJointColumns x elements
    const float *apar_sunlit, *apar_shaded;
    const uint64_t* owner_offsets;
    const uint32_t* owner_rows;
    float* values;          // out: 32 planes x samples
    uint32_t* convergence;  // out: one code per sample
};
void assemble_joint_turbid_state_optix(const JointTurbidStateDevice& device, uint32_t samples, uint32_t owners,
                                       uint32_t elements);

}  // namespace tarn::optix
