#include "shared_bindings/requests/thermal_arguments.h"

#include <stdexcept>

#include "common/validation/requests/sky_table_shape.h"
#include "shared_bindings/requests/array_views.h"

namespace tarn::bindings {
namespace {

// The sun and the uniform sky of both energy-balance requests.
template <class Arguments>
void convert_lighting(const py::object& sun_irradiance, const py::object& sky_diffuse_radiance, float3 sun_direction,
                      bool two_sided, Arguments& out) {
    out.sun_irradiance = optional_float_array(sun_irradiance);
    out.sky_diffuse_radiance = optional_float_array(sky_diffuse_radiance);
    out.request.sun_irradiance = array_view(out.sun_irradiance);
    out.request.sky_diffuse_radiance = array_view(out.sky_diffuse_radiance);
    out.request.sun_direction = sun_direction;
    out.request.two_sided = two_sided;
}

// The shortwave surface optics of both energy-balance requests.
template <class Arguments>
void convert_optics(const py::object& albedos, const py::object& reflectance, const py::object& back,
                    const py::object& transmittance, Arguments& out) {
    SurfaceOpticsArrays& optics = out.optics;
    optics.albedos = optional_float_array(albedos);
    optics.reflectance = optional_float_array(reflectance);
    optics.back_reflectance = optional_float_array(back);
    optics.transmittance = optional_float_array(transmittance);
    out.request.sw_albedos = array_view(optics.albedos);
    out.request.sw_reflectance = array_view(optics.reflectance);
    out.request.sw_back_reflectance = array_view(optics.back_reflectance);
    out.request.sw_transmittance = array_view(optics.transmittance);
}

}  // namespace

void convert_energy_balance_arguments(int32_t n_samples, int32_t max_depth, int32_t band_type,
                                      const py::object& sun_irradiance, const py::object& sky_diffuse_radiance,
                                      float sky_lw_radiance, float3 sun_direction, bool two_sided,
                                      const py::object& sw_albedos, const py::object& sw_reflectance,
                                      const py::object& sw_back_reflectance, const py::object& sw_transmittance,
                                      EnergyBalanceArguments& out) {
    convert_lighting(sun_irradiance, sky_diffuse_radiance, sun_direction, two_sided, out);
    convert_optics(sw_albedos, sw_reflectance, sw_back_reflectance, sw_transmittance, out);
    requests::EnergyBalanceRequest& r = out.request;
    r.n_samples = n_samples;
    r.max_depth = max_depth;
    r.band_type = band_type;
    r.sky_lw_radiance = sky_lw_radiance;
}

void convert_energy_balance_multiband_arguments(int32_t n_bands, int32_t n_samples, int32_t max_depth,
                                                const py::object& sun_irradiance,
                                                const py::object& sky_diffuse_radiance,
                                                const py::object& sky_directional_table, float3 sun_direction,
                                                bool two_sided, const py::object& sw_albedos,
                                                const py::object& sw_reflectance,
                                                const py::object& sw_back_reflectance,
                                                const py::object& sw_transmittance,
                                                EnergyBalanceMultibandArguments& out,
                                                MultibandLightingCheck check_lighting) {
    requests::EnergyBalanceMultibandRequest& r = out.request;
    convert_lighting(sun_irradiance, sky_diffuse_radiance, sun_direction, two_sided, out);
    r.n_bands = n_bands;
    if (check_lighting != nullptr) check_lighting(r);
    out.sky_directional_table = optional_float_array(sky_directional_table);
    if (!sky_directional_table.is_none())
        validation::require_sky_table_shape(array_view(out.sky_directional_table), n_bands);
    convert_optics(sw_albedos, sw_reflectance, sw_back_reflectance, sw_transmittance, out);
    r.n_samples = n_samples;
    r.max_depth = max_depth;
    r.sky_directional_table = array_view(out.sky_directional_table);
}

std::vector<float> sky_table_values(const py::object& table, int32_t n_bands) {
    if (table.is_none()) return {};
    const F32ArrayC values(table);
    validation::require_sky_table_shape(array_view(values), n_bands);
    return flat_values(values);
}

void convert_leaf_rrt_arguments(const F32ArrayC& positions, const F32ArrayC& normals, const py::object& medium_ids,
                                const py::object& instance_ids, const py::object& active_medium_offsets,
                                const py::object& active_medium_ids, const py::object& active_instance_ids,
                                int32_t n_bands, int32_t rays_per_sample, int32_t max_depth,
                                const F32ArrayC& sun_irradiance, const F32ArrayC& sky_diffuse_radiance,
                                const py::object& sky_directional_table, const F32ArrayC& medium_reflectance,
                                const F32ArrayC& medium_back_reflectance, const F32ArrayC& medium_transmittance,
                                bool thermal_mode, const F32ArrayC& instance_lw_radiance,
                                const F32ArrayC& instance_emissivity, float3 sun_direction, LeafRRTArguments& out) {
    out.medium_ids = exact_int32_array(medium_ids, "medium_ids");
    out.instance_ids = exact_int32_array(instance_ids, "instance_ids");
    out.active_medium_offsets = exact_int32_array(active_medium_offsets, "active_medium_offsets");
    out.active_medium_ids = exact_int32_array(active_medium_ids, "active_medium_ids");
    out.active_instance_ids = exact_int32_array(active_instance_ids, "active_instance_ids");
    out.positions = positions;
    out.normals = normals;
    out.sun_irradiance = sun_irradiance;
    out.sky_diffuse_radiance = sky_diffuse_radiance;
    out.medium_reflectance = medium_reflectance;
    out.medium_back_reflectance = medium_back_reflectance;
    out.medium_transmittance = medium_transmittance;
    out.instance_lw_radiance = instance_lw_radiance;
    out.instance_emissivity = instance_emissivity;
    requests::LeafRRTRequest& r = out.request;
    if (!sky_directional_table.is_none()) {
        out.sky_directional_table = F32ArrayC(sky_directional_table);
        r.sky_directional_table = array_view(out.sky_directional_table);
    }
    r.positions = array_view(out.positions);
    r.normals = array_view(out.normals);
    r.medium_ids = array_view(out.medium_ids);
    r.instance_ids = array_view(out.instance_ids);
    r.active_medium_offsets = array_view(out.active_medium_offsets);
    r.active_medium_ids = array_view(out.active_medium_ids);
    r.active_instance_ids = array_view(out.active_instance_ids);
    r.n_bands = n_bands;
    r.rays_per_sample = rays_per_sample;
    r.max_depth = max_depth;
    r.sun_irradiance = array_view(out.sun_irradiance);
    r.sky_diffuse_radiance = array_view(out.sky_diffuse_radiance);
    r.medium_reflectance = array_view(out.medium_reflectance);
    r.medium_back_reflectance = array_view(out.medium_back_reflectance);
    r.medium_transmittance = array_view(out.medium_transmittance);
    r.thermal_mode = thermal_mode;
    if (thermal_mode) {
        r.instance_lw_radiance = array_view(out.instance_lw_radiance);
        r.instance_emissivity = array_view(out.instance_emissivity);
    }
    r.sun_direction = sun_direction;
}

}  // namespace tarn::bindings
