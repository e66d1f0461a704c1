#pragma once
// Analytic bathymetric LiDAR over a flat, homogeneous water column: surface,
// volume and bottom echoes of one pulse, their arrival times and waveform
// bins, with no ray tracing. The GPU backends run the same model on the same
// input record.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/device/host_device.h"

#include "common/water_lidar/dielectric_water_boundary.h"
#include "common/water_lidar/water_column_medium.h"

namespace tarn::water_lidar {

// Why a request was refused before its values were looked at.
enum HomogeneousWaterLidarStatus : uint8_t {
    kWaterLidarAccepted = 0,  // also: refused for an invalid value
    kWaterLidarNotHomogeneous = 1,
    kWaterLidarDeepWaterLeaving = 2,
    kWaterLidarRoughnessCountedTwice = 3,
};

// Lengths in metres, angles as cosines.
struct HomogeneousWaterLidarRequestV1 {
    DielectricWaterBoundaryDataV1 boundary;
    WaterColumnMediumDataV1 medium;
    bool homogeneous_water = true;
    bool deep_water_leaving = false;
    bool macro_wave_mesh = false;
    bool cox_munk_micro_roughness = false;
    bool mesh_contains_micro_roughness = false;
    float air_path_m = 0.0f;  // slant distance sensor to surface
    float water_depth_m = 0.0f;  // depth of the bottom
    float sample_depth_m = 0.0f;  // depth of the sampled layer
    float sample_thickness_m = 0.0f;
    float incident_cosine_air = 1.0f;
    float pulse_energy = 1.0f;
    float receiver_geometric_factor = 1.0f;
    float bottom_projected_response = 0.0f;  // bottom reflectance as the receiver sees it
    float waveform_minimum_range_m = 0.0f;
    float waveform_range_resolution_m = 0.1f;
    int32_t waveform_num_bins = 100000;
};

struct HomogeneousWaterLidarResultV1 {
    float interface_reflectance = 0.0f;
    float interface_transmission_product = 0.0f;
    float volume_backscatter = 0.0f;
    float bottom_echo = 0.0f;
    double interface_arrival_time_seconds = 0.0;
    double volume_arrival_time_seconds = 0.0;
    double bottom_arrival_time_seconds = 0.0;
    int32_t interface_bin = -1;  // -1: outside the waveform
    int32_t volume_bin = -1;
    int32_t bottom_bin = -1;
    uint8_t status = kWaterLidarAccepted;
    bool valid = false;
};

namespace detail {

constexpr double kSpeedOfLight = 299792458.0;  // m/s

TARN_HOST_DEVICE inline bool finite_non_negative(float v) { return std::isfinite(v) && v >= 0.0f; }

TARN_HOST_DEVICE inline bool request_values_valid(const HomogeneousWaterLidarRequestV1& r) {
    if (!dielectric_water_boundary_valid(r.boundary)) return false;

    const auto& m = r.medium;
    if (!finite_non_negative(m.absorption) || !finite_non_negative(m.scattering) ||
        !finite_non_negative(m.density_scale) || !finite_non_negative(m.majorant))
        return false;
    if (m.phase_function_id < -1 || m.medium_provenance_id < -1) return false;
    if (m.medium_option_a < 0 || m.medium_option_a > 1 || m.medium_option_b < 0 || m.medium_option_b > 2) return false;
    const float sigma_a = m.absorption * m.density_scale;
    const float sigma_s = m.density_scale * m.scattering;
    if (!std::isfinite(sigma_a + sigma_s)) return false;
    if (sigma_s > 0.0f && m.phase_function_id == -1) return false;
    // Options other than 0 describe media this closed form does not model.
    if (m.medium_option_a != 0 || m.medium_option_b != 0) return false;
    if (!std::isfinite(m.group_refractive_index) || !(m.group_refractive_index >= 1.0f)) return false;
    if (!std::isfinite(m.phase_asymmetry) || !(std::fabs(m.phase_asymmetry) < 1.0f)) return false;
    if (m.phase_provenance_id < -1) return false;

    if (!finite_non_negative(r.air_path_m) || !finite_non_negative(r.water_depth_m) ||
        !finite_non_negative(r.sample_depth_m) || r.sample_depth_m > r.water_depth_m)
        return false;
    if (!finite_non_negative(r.sample_thickness_m) || !finite_non_negative(r.pulse_energy) ||
        !finite_non_negative(r.receiver_geometric_factor) || !finite_non_negative(r.bottom_projected_response) ||
        !finite_non_negative(r.waveform_minimum_range_m))
        return false;
    if (!std::isfinite(r.waveform_range_resolution_m) || !(r.waveform_range_resolution_m > 0.0f)) return false;
    return r.waveform_num_bins > 0;
}

}  // namespace detail

// Round trip through `air_path` of air and `water_path` of water at the group
// index, in double from the float inputs. Negative paths count as 0.
TARN_HOST_DEVICE inline double segmented_round_trip_time_seconds(float air_path, float water_path, float group_index) {
    const double air = std::max(static_cast<double>(air_path), 0.0);
    const double water = std::max(static_cast<double>(water_path), 0.0);
    return 2.0 * (air + static_cast<double>(group_index) * water) / detail::kSpeedOfLight;
}

// Henyey-Greenstein phase function at 180 degrees, per steradian.
TARN_HOST_DEVICE inline float henyey_greenstein_backscatter(float g) {
    const float d = std::max(1.0f + g * g + 2.0f * g, 1e-20f);
    return (1.0f - g * g) / (12.566371f * d * std::sqrt(d));
}

// Waveform bin of an echo arriving at `time_seconds`; -1 when it falls before
// the window, at or past its end, or the time is negative. The bin of a range
// below the window start is floored, so an echo just before the window stays
// outside it instead of truncating into bin 0.
TARN_HOST_DEVICE inline int32_t waveform_bin(double time_seconds, float minimum_range_m, float range_resolution_m,
                                             int32_t num_bins) {
    if (!(time_seconds >= 0.0)) return -1;
    const float range = static_cast<float>(time_seconds * 0.5 * detail::kSpeedOfLight);
    const float bin = std::floor((range - minimum_range_m) / range_resolution_m);
    // Range-checked as float first so that no unrepresentable value is converted.
    if (!(bin >= 0.0f) || !(bin < 2147483648.0f)) return -1;
    const int64_t index = static_cast<int64_t>(bin);
    return index < num_bins ? static_cast<int32_t>(index) : -1;
}

// Never throws: an invalid request returns `valid` false with zero echoes and
// times, bins -1 and `status` naming a refused configuration (0 for a bad value).
TARN_HOST_DEVICE inline HomogeneousWaterLidarResultV1 simulate_homogeneous_water_lidar(
    const HomogeneousWaterLidarRequestV1& request) {
    HomogeneousWaterLidarResultV1 out;
    if (!request.homogeneous_water) {
        out.status = kWaterLidarNotHomogeneous;
        return out;
    }
    if (request.deep_water_leaving) {
        out.status = kWaterLidarDeepWaterLeaving;
        return out;
    }
    if (request.macro_wave_mesh && request.cox_munk_micro_roughness && request.mesh_contains_micro_roughness) {
        out.status = kWaterLidarRoughnessCountedTwice;
        return out;
    }
    if (!detail::request_values_valid(request)) return out;

    const auto down = evaluate_dielectric_water_boundary(request.boundary, request.incident_cosine_air, true);
    const auto up = evaluate_dielectric_water_boundary(request.boundary, down.transmitted_cosine, false);
    if (!down.valid || !up.valid || down.total_internal_reflection || up.total_internal_reflection) return out;

    const auto& m = request.medium;
    const float mu = std::max(down.transmitted_cosine, 1e-20f);
    const float s_sample = request.sample_depth_m / mu;
    const float s_bottom = request.water_depth_m / mu;
    const float layer_path = request.sample_thickness_m / mu;

    out.interface_reflectance = down.reflectance;
    out.interface_transmission_product = down.transmittance * up.transmittance;

    const float p = henyey_greenstein_backscatter(m.phase_asymmetry);
    const float sigma_s = m.density_scale * m.scattering;
    const float k = request.pulse_energy * request.receiver_geometric_factor * out.interface_transmission_product;
    out.volume_backscatter = p * sigma_s * k * layer_path * water_column_two_way_transmittance(m, s_sample);
    out.bottom_echo =
        k * request.bottom_projected_response * water_column_two_way_transmittance(m, s_bottom);

    const float n_g = m.group_refractive_index;
    out.interface_arrival_time_seconds = segmented_round_trip_time_seconds(request.air_path_m, 0.0f, n_g);
    out.volume_arrival_time_seconds = segmented_round_trip_time_seconds(request.air_path_m, s_sample, n_g);
    out.bottom_arrival_time_seconds = segmented_round_trip_time_seconds(request.air_path_m, s_bottom, n_g);

    const float min_range = request.waveform_minimum_range_m;
    const float resolution = request.waveform_range_resolution_m;
    const int32_t bins = request.waveform_num_bins;
    out.interface_bin = waveform_bin(out.interface_arrival_time_seconds, min_range, resolution, bins);
    out.volume_bin = waveform_bin(out.volume_arrival_time_seconds, min_range, resolution, bins);
    out.bottom_bin = waveform_bin(out.bottom_arrival_time_seconds, min_range, resolution, bins);
    out.valid = true;
    return out;
}

}  // namespace tarn::water_lidar
