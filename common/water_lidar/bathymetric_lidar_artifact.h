#pragma once
// The input and result records that every backend's bathymetric LiDAR
// executor takes and returns. The input packs the request's five switches
// into one flags word so that the record copies into device memory as is.

#include <cstddef>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/execution/execution_record.h"
#include "common/water_lidar/dielectric_water_boundary.h"
#include "common/water_lidar/homogeneous_water_lidar.h"
#include "common/water_lidar/water_column_medium.h"

namespace tarn::water_lidar {

enum BathymetricLidarFlag : uint32_t {
    kBathymetricHomogeneousWater = 1u << 0,
    kBathymetricDeepWaterLeaving = 1u << 1,
    kBathymetricMacroWaveMesh = 1u << 2,
    kBathymetricCoxMunkMicroRoughness = 1u << 3,
    kBathymetricMeshContainsMicroRoughness = 1u << 4,
};

struct BathymetricLidarArtifactInputV1 {
    DielectricWaterBoundaryDataV1 boundary;
    WaterColumnMediumDataV1 medium;
    uint32_t flags = kBathymetricHomogeneousWater;
    float air_path_m = 0.0f;
    float water_depth_m = 0.0f;
    float sample_depth_m = 0.0f;
    float sample_thickness_m = 0.0f;
    float incident_cosine_air = 1.0f;
    float pulse_energy = 1.0f;
    float receiver_geometric_factor = 1.0f;
    float bottom_projected_response = 0.0f;
    float waveform_minimum_range_m = 0.0f;
    float waveform_range_resolution_m = 0.1f;
    int32_t waveform_num_bins = 100000;
};

// Copied into device memory as it is: 27 words.
static_assert(sizeof(BathymetricLidarArtifactInputV1) == 108);
static_assert(offsetof(BathymetricLidarArtifactInputV1, medium) == 16 &&
              offsetof(BathymetricLidarArtifactInputV1, medium.phase_function_id) == 32 &&
              offsetof(BathymetricLidarArtifactInputV1, medium.medium_option_a) == 40 &&
              offsetof(BathymetricLidarArtifactInputV1, medium.group_refractive_index) == 48 &&
              offsetof(BathymetricLidarArtifactInputV1, flags) == 60 &&
              offsetof(BathymetricLidarArtifactInputV1, air_path_m) == 64 &&
              offsetof(BathymetricLidarArtifactInputV1, waveform_num_bins) == 104);

// The 48 bytes every executor's result starts with: what a device kernel
// writes, word for word.
struct BathymetricLidarResultRecordV1 {
    float interface_reflectance = 0.0f;
    float interface_transmission_product = 0.0f;
    float volume_backscatter = 0.0f;
    float bottom_echo = 0.0f;
    float interface_arrival_time_seconds = 0.0f;
    float volume_arrival_time_seconds = 0.0f;
    float bottom_arrival_time_seconds = 0.0f;
    int32_t status = 0;
    int32_t valid = 0;
    int32_t interface_bin = -1;
    int32_t volume_bin = -1;
    int32_t bottom_bin = -1;
};
static_assert(sizeof(BathymetricLidarResultRecordV1) == 48);

struct BathymetricLidarArtifactResultV1 : BathymetricLidarResultRecordV1 {
    backend::ExecutionRecord execution;
};

// The request the input describes, with the flag bits unpacked.
TARN_HOST_DEVICE inline HomogeneousWaterLidarRequestV1 to_homogeneous_water_lidar_request(
    const BathymetricLidarArtifactInputV1& input) {
    HomogeneousWaterLidarRequestV1 r;
    r.boundary = input.boundary;
    r.medium = input.medium;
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

// The record of a model result: arrival times narrowed to float.
TARN_HOST_DEVICE inline BathymetricLidarResultRecordV1 to_bathymetric_lidar_result_record(
    const HomogeneousWaterLidarResultV1& result) {
    BathymetricLidarResultRecordV1 out;
    out.interface_reflectance = result.interface_reflectance;
    out.interface_transmission_product = result.interface_transmission_product;
    out.volume_backscatter = result.volume_backscatter;
    out.bottom_echo = result.bottom_echo;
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

// The whole model on one input record: what every executor runs.
TARN_HOST_DEVICE inline BathymetricLidarResultRecordV1 run_bathymetric_lidar(
    const BathymetricLidarArtifactInputV1& input) {
    return to_bathymetric_lidar_result_record(
        simulate_homogeneous_water_lidar(to_homogeneous_water_lidar_request(input)));
}

// The artifact result of a model result; the execution record is left for
// the executor to fill.
inline BathymetricLidarArtifactResultV1 to_bathymetric_lidar_artifact_result(
    const HomogeneousWaterLidarResultV1& result) {
    BathymetricLidarArtifactResultV1 out;
    static_cast<BathymetricLidarResultRecordV1&>(out) = to_bathymetric_lidar_result_record(result);
    return out;
}

}  // namespace tarn::water_lidar
