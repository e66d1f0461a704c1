#include "common/validation/requests/thermal_request_checks.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "common/illumination/scene_settings.h"
#include "common/scene/table_entry.h"
#include "common/validation/request_validators.h"
#include "common/validation/requests/thermal_argument_rules.h"
#include "common/validation/value_rules.h"

namespace tarn::validation {
namespace {

using requests::FloatArray;

// A given (non-empty) array must hold exactly `expected` values.
void require_length_if_given(const FloatArray& a, uint64_t expected, const char* name) {
    if (a.given()) backend::require_match(static_cast<uint64_t>(a.size), expected, name);
}

// Radiances and irradiances: finite and never negative.
void require_radiances(const FloatArray& a, const char* name) {
    backend::require_all_in_range(name, a.data, static_cast<std::size_t>(a.size), 0.0, backend::kNoUpperBound);
}

// The sun direction matters only to a run that has a sun: there it must be
// usable; a run without one takes any finite value and is given a vertical
// one.
void settle_sun_direction(bool uses_sun, float3& d) {
    require_sun_direction(d, uses_sun);
    if (!uses_sun) d = {0.0f, 0.0f, 1.0f};
}

// Values a run reads as they come only need to be numbers: the runs take
// what lies outside their range by a rule of their own (an albedo at or
// below 0 reflects nothing, optics are clamped to [0, 1]).
void require_finite(const FloatArray& a, const char* name) {
    backend::require_all_in_range(name, a.data, static_cast<std::size_t>(a.size), backend::kNoLowerBound,
                                  backend::kNoUpperBound);
}

// n_bands x n, refused beyond native indexing.
uint64_t band_major_count(int32_t n_bands, int32_t n, const char* name) {
    const uint64_t extents[2] = {static_cast<uint64_t>(n_bands), static_cast<uint64_t>(n)};
    const uint64_t count = backend::checked_element_count(extents, 2, name);
    backend::require_native_index(count, name);
    return count;
}

}  // namespace

void check_energy_balance_request(requests::EnergyBalanceRequest& r, int32_t primitives) {
    // No sample gives zeros; the split optics are not read.
    require_sky_lw_radiance(r.sky_lw_radiance);
    // A sun at or below 0 gives no sun term.
    require_finite(r.sun_irradiance, "sun_irradiance");
    require_radiances(r.sky_diffuse_radiance, "sky_diffuse_radiance");
    // An albedo at or below 0 reflects nothing; one above 1 would send back
    // more light than reaches the surface.
    backend::require_all_in_range("sw_albedos", r.sw_albedos.data, static_cast<std::size_t>(r.sw_albedos.size),
                                  backend::kNoLowerBound, 1.0);
    // Only a shortwave band reads the sun, at its first irradiance value.
    settle_sun_direction(r.band_type != requests::kEnergyBalanceLongwave && r.sun_irradiance.given() &&
                             r.sun_irradiance.data[0] > 0.0f,
                         r.sun_direction);
    // The sun and the sky are read at their first value only, which a given array has.
    require_length_if_given(r.sw_albedos, static_cast<uint64_t>(primitives), "sw_albedos buffer length");
}

void check_energy_balance_multiband_request(requests::EnergyBalanceMultibandRequest& r, int32_t primitives) {
    // No band gives empty arrays, no sample zeros, and a path of depth 0 or
    // below ends at its first surface or at once.
    backend::require_at_least("n_bands", r.n_bands, 0);
    require_radiances(r.sun_irradiance, "sun_irradiance");
    require_radiances(r.sky_diffuse_radiance, "sky_diffuse_radiance");
    require_radiances(r.sky_directional_table, "sky_directional_table");
    // The run clamps the optics into [0, 1] (the transmittance to 1 minus the
    // reflectance).
    for (const auto& [a, name] : {std::pair<const FloatArray*, const char*>{&r.sw_albedos, "sw_albedos"},
                                  {&r.sw_reflectance, "sw_reflectance"},
                                  {&r.sw_back_reflectance, "sw_back_reflectance"},
                                  {&r.sw_transmittance, "sw_transmittance"}})
        require_finite(*a, name);
    settle_sun_direction(r.sun_irradiance.given(), r.sun_direction);
    const auto bands = static_cast<uint64_t>(r.n_bands);
    require_length_if_given(r.sun_irradiance, bands, "sun_irradiance buffer length");
    require_length_if_given(r.sky_diffuse_radiance, bands, "sky_diffuse_radiance buffer length");
    require_length_if_given(r.sky_directional_table, bands * static_cast<uint64_t>(tarn::kDirectionalSkyFloatsPerBand),
                            "sky_directional_table buffer length");
    const uint64_t optics = band_major_count(r.n_bands, primitives, "n_bands x n_primitives");
    require_multiband_albedo_dimensions(r.sw_albedos, r.n_bands, primitives);
    require_length_if_given(r.sw_albedos, optics, "sw_albedos buffer length");
    require_length_if_given(r.sw_reflectance, optics, "sw_reflectance buffer length");
    require_length_if_given(r.sw_back_reflectance, optics, "sw_back_reflectance buffer length");
    require_length_if_given(r.sw_transmittance, optics, "sw_transmittance buffer length");
    // Eight band-major result arrays.
    backend::require_allocation("multiband energy-balance results", backend::checked_product("results", {optics, 8}),
                                sizeof(float));
}

void check_leaf_rrt_sample_shapes(const requests::LeafRRTRequest& r) {
    const auto rows_of_3 = [](const FloatArray& a) { return a.ndim == 2 && a.shape[1] == 3; };
    if (!rows_of_3(r.positions)) throw std::runtime_error("positions must have shape [n_leaf_samples, 3]");
    const int64_t n = r.positions.shape[0];
    if (!rows_of_3(r.normals) || r.normals.shape[0] != n)
        throw std::runtime_error("normals must have the same [n_leaf_samples, 3] shape");
    if (r.medium_ids.ndim != 1 || r.medium_ids.shape[0] != n)
        throw std::runtime_error("medium_ids must have shape [n_leaf_samples]");
    if (r.instance_ids.ndim != 1 || r.instance_ids.shape[0] != n)
        throw std::runtime_error("instance_ids must have shape [n_leaf_samples]");
    if (r.active_medium_offsets.ndim != 1 || r.active_medium_offsets.shape[0] != n + 1)
        throw std::runtime_error("active_medium_offsets must have shape [n_leaf_samples + 1]");
}

void check_leaf_rrt_arrays(const requests::LeafRRTRequest& r, const LeafRRTSceneCounts& scene) {
    check_leaf_rrt_sample_shapes(r);
    const int64_t n = r.positions.shape[0];
    if (r.n_bands <= 0) throw std::runtime_error("n_bands must be positive");
    require_leaf_rrt_band_arrays(r);
    backend::require_native_index(static_cast<uint64_t>(n), "n_leaf_samples");
    const uint64_t cells = band_major_count(r.n_bands, static_cast<int32_t>(n), "n_bands x n_leaf_samples");
    // Four band-major irradiance arrays, twice (the native result and its copy).
    backend::require_allocation("leaf irradiance results", backend::checked_product("results", {cells, 8}),
                                sizeof(float));
    const auto entries = static_cast<uint64_t>(r.active_medium_ids.size);
    backend::require_native_index(entries, "active_medium_ids");
    backend::require_match(static_cast<uint64_t>(r.active_instance_ids.size), entries,
                           "active_instance_ids buffer length");
    require_length_if_given(r.sun_irradiance, static_cast<uint64_t>(r.n_bands), "sun_irradiance buffer length");
    require_length_if_given(r.sky_diffuse_radiance, static_cast<uint64_t>(r.n_bands),
                            "sky_diffuse_radiance buffer length");
    // Only a thermal run reads the instance arrays; outside it they need only
    // have been converted.
    if (r.thermal_mode)
        require_leaf_rrt_instance_lengths(static_cast<uint64_t>(r.instance_lw_radiance.size),
                                          static_cast<uint64_t>(r.instance_emissivity.size), scene.instances);
}

void check_leaf_rrt_values(requests::LeafRRTRequest& r, const LeafRRTSceneCounts& scene) {
    // No ray, or a walk of depth 0 or below, gathers nothing.
    const int64_t n = r.positions.shape[0];
    backend::require_world_coordinates("positions", r.positions.data, static_cast<std::size_t>(r.positions.size));
    // A sun at or below 0 in a band gives no sun term there.
    require_finite(r.sun_irradiance, "sun_irradiance");
    require_radiances(r.sky_diffuse_radiance, "sky_diffuse_radiance");
    if (r.sky_directional_table.present()) require_radiances(r.sky_directional_table, "sky_directional_table");
    const auto entries = static_cast<uint64_t>(r.active_medium_ids.size);
    {
        // Negative offsets become huge here and fail the range test.
        std::vector<uint64_t> offsets(static_cast<std::size_t>(n) + 1);
        for (std::size_t i = 0; i < offsets.size(); ++i)
            offsets[i] = static_cast<uint64_t>(static_cast<int64_t>(r.active_medium_offsets.data[i]));
        backend::validate_offsets(offsets.data(), offsets.size(), offsets.size(), entries, "active_medium_offsets");
    }
    // A sample's medium may be negative (a leaf in no medium), else it must be
    // one of the scene's, whose leaves give the optics. An active entry that
    // names no medium of the scene adds no extinction to the walk. A key
    // that names no instance of the scene is met by no boundary and gives its
    // leaves the default emissivity and no instance radiance.
    for (int64_t s = 0; s < n; ++s) {
        const int32_t medium = r.medium_ids.data[s];
        if (medium >= 0) backend::require_index("optical turbid medium id", medium, scene.media);
        // A shortwave face takes its absorptance from the medium's leaves,
        // which a medium without a material lacks (a longwave face takes all
        // that reaches it).
        if (!r.thermal_mode && table_has_entry(medium, scene.medium_has_material.size()) &&
            !scene.medium_has_material[static_cast<std::size_t>(medium)])
            throw std::invalid_argument("optical turbid medium " + std::to_string(medium) + " of sample " +
                                        std::to_string(s) +
                                        " has no material, so its leaves have no optics: map a material to it "
                                        "in set_optical_turbid_media's material_medium_ids");
    }
    if (r.thermal_mode) {
        require_radiances(r.instance_lw_radiance, "instance_lw_radiance");
        // The walk clamps an emissivity into [0, 1].
        require_finite(r.instance_emissivity, "instance_emissivity");
    }
    const float* nv = r.normals.data;
    for (int64_t i = 0; i < n; ++i) {
        const float length2 = nv[3 * i] * nv[3 * i] + nv[3 * i + 1] * nv[3 * i + 1] + nv[3 * i + 2] * nv[3 * i + 2];
        if (!(length2 > 0.0f) || !std::isfinite(length2))
            throw std::invalid_argument("normals must be finite and non-zero");
    }
    settle_sun_direction(r.sun_irradiance.given(), r.sun_direction);
}

void check_leaf_rrt_request(requests::LeafRRTRequest& r, const LeafRRTSceneCounts& scene) {
    check_leaf_rrt_arrays(r, scene);
    check_leaf_rrt_values(r, scene);
}

void require_leaf_rrt_instance_lengths(uint64_t longwave_values, uint64_t emissivity_values, int32_t instances) {
    const auto count = static_cast<uint64_t>(instances);
    if (longwave_values > 0) backend::require_match(longwave_values, count, "instance_lw_radiance buffer length");
    if (emissivity_values > 0) backend::require_match(emissivity_values, count, "instance_emissivity buffer length");
}

void require_leaf_rrt_work_count(int32_t rays_per_sample, int32_t n_bands, uint64_t samples) {
    constexpr const char* kName = "turbid leaf RRT work count (rays_per_sample x n_bands x n_leaf_samples)";
    // Counts that are not positive are refused by their own checks.
    if (rays_per_sample < 1 || n_bands < 1) return;
    // The first product is held to 2^31 before the samples multiply it, so
    // neither overflows.
    const uint64_t per_sample = static_cast<uint64_t>(rays_per_sample) * static_cast<uint64_t>(n_bands);
    backend::require_native_index(per_sample, kName);
    backend::require_native_index(per_sample * samples, kName);
}

}  // namespace tarn::validation
