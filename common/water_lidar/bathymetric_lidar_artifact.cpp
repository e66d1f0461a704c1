/*
 * Translates on both sides of the water LiDAR model: a packed input record becomes the request the
 * model takes, and the model's result becomes the record handed back. Both functions copy field by
 * field and check nothing. Value checks belong to simulate_homogeneous_water_lidar, so a bad
 * number passes through here unchanged and comes back as a result with valid 0.
 */
#include "common/water_lidar/bathymetric_lidar_artifact.h"

namespace tarn::water_lidar {

HomogeneousWaterLidarRequestV1 to_homogeneous_water_lidar_request(const BathymetricLidarArtifactInputV1& input) {
    HomogeneousWaterLidarRequestV1 r;
    r.boundary = input.boundary;
    r.medium = input.medium;
    // Each bit is tested on its own: flags = 5 sets homogeneous_water and macro_wave_mesh and
    // leaves the other three switches false. Bits above the fifth are ignored.
    r.homogeneous_water = (input.flags & kBathymetricHomogeneousWater) != 0;
    r.deep_water_leaving = (input.flags & kBathymetricDeepWaterLeaving) != 0;
    r.macro_wave_mesh = (input.flags & kBathymetricMacroWaveMesh) != 0;
    r.cox_munk_micro_roughness = (input.flags & kBathymetricCoxMunkMicroRoughness) != 0;
    r.mesh_contains_micro_roughness = (input.flags & kBathymetricMeshContainsMicroRoughness) != 0;
    r.air_path_m = input.air_path_m;
    r.water_depth_m = input.water_depth_m;
    r.sample_depth_m = input.sample_depth_m;
    r.sample_thickness_m = input.sample_thickness_m;
    r.incident_cosine_air = input.incident_cosine_air;
    r.pulse_energy = input.pulse_energy;
    r.receiver_geometric_factor = input.receiver_geometric_factor;
    r.bottom_projected_response = input.bottom_projected_response;
    r.waveform_minimum_range_m = input.waveform_minimum_range_m;
    r.waveform_range_resolution_m = input.waveform_range_resolution_m;
    r.waveform_num_bins = input.waveform_num_bins;
    return r;
}

BathymetricLidarArtifactResultV1 to_bathymetric_lidar_artifact_result(const HomogeneousWaterLidarResultV1& result) {
    BathymetricLidarArtifactResultV1 out;
    out.interface_reflectance = result.interface_reflectance;
    out.interface_transmission_product = result.interface_transmission_product;
    out.volume_backscatter = result.volume_backscatter;
    out.bottom_echo = result.bottom_echo;
    // The model derived the bins from its double times, so narrowing here cannot move an echo to
    // another bin; recomputing bins from these floats could.
    out.interface_arrival_time_seconds = static_cast<float>(result.interface_arrival_time_seconds);
    out.volume_arrival_time_seconds = static_cast<float>(result.volume_arrival_time_seconds);
    out.bottom_arrival_time_seconds = static_cast<float>(result.bottom_arrival_time_seconds);
    out.status = result.status;
    out.valid = result.valid ? 1 : 0;
    out.interface_bin = result.interface_bin;
    out.volume_bin = result.volume_bin;
    out.bottom_bin = result.bottom_bin;
    return out;
}

}  // namespace tarn::water_lidar
