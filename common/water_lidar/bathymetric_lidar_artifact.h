#pragma once
// The input and result records that every backend's bathymetric LiDAR
// executor takes and returns. The input packs the request's five switches
// into one flags word so that the record copies into device memory as is.

#include <cstddef>
#include <cstdint>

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

struct BathymetricLidarArtifactResultV1 {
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
    backend::ExecutionRecord execution;
};

// The request the input describes, with the flag bits unpacked.
HomogeneousWaterLidarRequestV1 to_homogeneous_water_lidar_request(const BathymetricLidarArtifactInputV1& input);

// The artifact result of a model result; the execution record is left for
// the executor to fill.
BathymetricLidarArtifactResultV1 to_bathymetric_lidar_artifact_result(const HomogeneousWaterLidarResultV1& result);

}  // namespace tarn::water_lidar
