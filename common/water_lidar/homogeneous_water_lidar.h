#pragma once
// Analytic bathymetric LiDAR over a flat, homogeneous water column: surface,
// volume and bottom echoes of one pulse, their arrival times and waveform
// bins, with no ray tracing. The GPU backends run the same model on the same
// input record.

#include <cstdint>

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

// Round trip through `air_path` of air and `water_path` of water at the group
// index, in double from the float inputs. Negative paths count as 0.
double segmented_round_trip_time_seconds(float air_path, float water_path, float group_index);

// Henyey-Greenstein phase function at 180 degrees, per steradian.
float henyey_greenstein_backscatter(float g);

// Waveform bin of an echo arriving at `time_seconds`; -1 when it falls before
// the window, at or past its end, or the time is negative. The bin of a range
// below the window start is floored, so an echo just before the window stays
// outside it instead of truncating into bin 0.
int32_t waveform_bin(double time_seconds, float minimum_range_m, float range_resolution_m, int32_t num_bins);

// Never throws: an invalid request returns `valid` false with zero echoes and
// times, bins -1 and `status` naming a refused configuration (0 for a bad value).
HomogeneousWaterLidarResultV1 simulate_homogeneous_water_lidar(const HomogeneousWaterLidarRequestV1& request);

}  // namespace tarn::water_lidar
