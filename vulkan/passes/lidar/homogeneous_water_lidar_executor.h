#pragma once
// The bathymetric LiDAR executor on a Vulkan context, without a scene: one
// invocation of the shader the caller names (entry point
// "homogeneousWaterLidar") over the input record, its result record read
// back. Every Vulkan object lives for the one call; failures read
// "Vulkan bathymetric LiDAR: ... No fallback was performed.".

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/water_lidar/bathymetric_lidar_artifact.h"

namespace tarn::vulkan {

class VulkanContext;

// The result record as the shader writes it.
struct GpuWaterLidarResult {
    float interface_reflectance;
    float interface_transmission_product;
    float volume_backscatter;
    float bottom_echo;
    float interface_arrival_time_seconds;
    float volume_arrival_time_seconds;
    float bottom_arrival_time_seconds;
    int32_t status;
    int32_t valid;  // non-zero: valid
    int32_t interface_bin;
    int32_t volume_bin;
    int32_t bottom_bin;
};
static_assert(sizeof(GpuWaterLidarResult) == 48);
static_assert(offsetof(GpuWaterLidarResult, interface_arrival_time_seconds) == 16 &&
              offsetof(GpuWaterLidarResult, status) == 28 && offsetof(GpuWaterLidarResult, valid) == 32 &&
              offsetof(GpuWaterLidarResult, bottom_bin) == 44);

}  // namespace tarn::vulkan

namespace tarn::backend {

inline constexpr const char* kVulkanHomogeneousWaterLidarExecutor = "vulkan.slang.homogeneous_water_lidar";

// Reads the shader file (missing: "Vulkan bathymetric LiDAR shader is
// missing: <path>. No fallback was performed."; shorter than 20 bytes, not a
// whole number of words, unreadable or without the SPIR-V magic number: "...
// is invalid: ..."), runs it and returns the record with backend vulkan,
// workflow lidar_waveform, the executor above and both timings: pipeline
// creation (file read included) and dispatch through readback. The result
// Buffer is zeroed first, so a shader that writes nothing reads back zeros.
water_lidar::BathymetricLidarArtifactResultV1 execute_homogeneous_water_lidar_vulkan(
    vulkan::VulkanContext& context, const std::string& shader_path,
    const water_lidar::BathymetricLidarArtifactInputV1& input);

}  // namespace tarn::backend
