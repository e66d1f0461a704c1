#pragma once
// The Python arguments of the thermal simulation functions as request
// structs (common/requests), the same in every module. None stands for an
// empty array; arrays become views of arrays held here.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "common/requests/energy_balance_multiband_request.h"
#include "common/requests/energy_balance_request.h"
#include "common/requests/leaf_rrt_request.h"
#include "common/validation/requests/thermal_request_checks.h"
#include "shared_bindings/array_conversion.h"

namespace tarn::bindings {

struct SurfaceOpticsArrays {
    F32ArrayC albedos, reflectance, back_reflectance, transmittance;
};

struct EnergyBalanceArguments {
    F32ArrayC sun_irradiance, sky_diffuse_radiance;
    SurfaceOpticsArrays optics;
    requests::EnergyBalanceRequest request;
};
void convert_energy_balance_arguments(int32_t n_samples, int32_t max_depth, int32_t band_type,
                                      const py::object& sun_irradiance, const py::object& sky_diffuse_radiance,
                                      float sky_lw_radiance, float3 sun_direction, bool two_sided,
                                      const py::object& sw_albedos, const py::object& sw_reflectance,
                                      const py::object& sw_back_reflectance, const py::object& sw_transmittance,
                                      EnergyBalanceArguments& out);

struct EnergyBalanceMultibandArguments {
    F32ArrayC sun_irradiance, sky_diffuse_radiance, sky_directional_table;
    SurfaceOpticsArrays optics;
    requests::EnergyBalanceMultibandRequest request;
};
// A module's own rule for the converted sun and sky arrays.
using MultibandLightingCheck = void (*)(const requests::EnergyBalanceMultibandRequest&);
// Converts in argument order. A given sun or sky array must be
// one-dimensional (thermal_argument_rules.h). A directional table other than
// None must have shape [n_bands, 16, 32] (RuntimeError "sky_directional_table
// must have shape [n_bands, 16, 32]"): its values alone cannot tell a
// transposed table. `check_lighting`, when given, runs on the sun and sky
// before the table is read, so the refusals come in the order of the
// arguments.
void convert_energy_balance_multiband_arguments(int32_t n_bands, int32_t n_samples, int32_t max_depth,
                                                const py::object& sun_irradiance,
                                                const py::object& sky_diffuse_radiance,
                                                const py::object& sky_directional_table, float3 sun_direction,
                                                bool two_sided, const py::object& sw_albedos,
                                                const py::object& sw_reflectance,
                                                const py::object& sw_back_reflectance,
                                                const py::object& sw_transmittance,
                                                EnergyBalanceMultibandArguments& out,
                                                MultibandLightingCheck check_lighting = nullptr);

// The values, in C order, of a directional sky table given as None (no
// values) or as an array of shape [n_bands, 16, 32]; any other shape is a
// RuntimeError "sky_directional_table must have shape [n_bands, 16, 32]".
std::vector<float> sky_table_values(const py::object& table, int32_t n_bands);

// Every array is first taken as declared and refused by its shape: the
// module's own shape rules (`module_shapes`, when it has them), then the
// leaf transport's shape and size rules, before any array is cast or copied.
// Identifier arrays must then hold whole 32-bit numbers (ValueError naming
// them); an array NumPy cannot read as numbers is a TypeError naming it. The
// longwave arrays are put in the request in every mode, so that the checks
// see them; only a thermal run reads them.
struct LeafRRTArguments {
    F32ArrayC positions, normals, sky_directional_table;
    I32ArrayC medium_ids, instance_ids, active_medium_offsets, active_medium_ids, active_instance_ids;
    F32ArrayC sun_irradiance, sky_diffuse_radiance;
    F32ArrayC medium_reflectance, medium_back_reflectance, medium_transmittance;
    F32ArrayC instance_lw_radiance, instance_emissivity;
    requests::LeafRRTRequest request;
};
using LeafRRTShapeCheck = std::function<void(const requests::LeafRRTRequest&)>;
void convert_leaf_rrt_arguments(const py::object& positions, const py::object& normals, const py::object& medium_ids,
                                const py::object& instance_ids, const py::object& active_medium_offsets,
                                const py::object& active_medium_ids, const py::object& active_instance_ids,
                                int32_t n_bands, int32_t rays_per_sample, int32_t max_depth,
                                const py::object& sun_irradiance, const py::object& sky_diffuse_radiance,
                                const py::object& sky_directional_table, const py::object& medium_reflectance,
                                const py::object& medium_back_reflectance, const py::object& medium_transmittance,
                                bool thermal_mode, const py::object& instance_lw_radiance,
                                const py::object& instance_emissivity, float3 sun_direction,
                                const validation::LeafRRTSceneCounts& scene, LeafRRTArguments& out,
                                const LeafRRTShapeCheck& module_shapes = {});

}  // namespace tarn::bindings
