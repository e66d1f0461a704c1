/*
 * Chooses among three LiDAR shader variants and builds the chosen one's pipeline in one of two
 * families. create() derives the variant from its flags; family() and slot() then give the
 * pipeline's place, and lidar_shader_file() the shader it loads.
 */
#include "vulkan/passes/lidar/lidar_pipelines.h"

#include <stdexcept>

#include "vulkan/device/shader_identity.h"

namespace tarn::vulkan {
namespace {

PassLayout lidar_layout(uint32_t storage_buffers) {
    return PassLayout{PassCalls{"lidar"}, true, storage_buffers, sizeof(LidarPushConstants)};
}

}  // namespace

const char* lidar_shader_file(LidarVariant variant) {
    switch (variant) {
        case LidarVariant::general:
            return "time_resolved_active.spv";
        case LidarVariant::constant:
            return "time_resolved_active_constant.spv";
        case LidarVariant::direct_constant:
            break;
    }
    return "time_resolved_active_direct_constant.spv";
}

LidarVariant choose_lidar_variant(bool has_turbid_media, bool constant_profile, bool direct_mode) {
    // Direct mode counts only after both tests here pass: (true, true, true) still gives general.
    if (has_turbid_media || !constant_profile) return LidarVariant::general;
    return direct_mode ? LidarVariant::direct_constant : LidarVariant::constant;
}

// The constant family takes 2 because slot() sends its two variants to 0 and 1.
LidarPipelines::LidarPipelines(const VulkanContext& context)
    : general_(context, lidar_layout(kLidarGeneralStorageBindings)),
      constant_(context, lidar_layout(kLidarConstantStorageBindings), 2) {}

void LidarPipelines::create(bool constant, bool direct_only, const std::string& trace_shader) {
    if (direct_only && !constant)
        throw std::invalid_argument("Vulkan direct-only LiDAR requires the constant Field profile");
    // Turbid media are not seen here, so the caller must pass constant = false for them to match
    // choose_lidar_variant().
    const LidarVariant variant =
        !constant ? LidarVariant::general : (direct_only ? LidarVariant::direct_constant : LidarVariant::constant);
    family(variant).ensure(slot(variant), resolve_shader_path(trace_shader, lidar_shader_file(variant)));
}

void LidarPipelines::release() noexcept {
    general_.release();
    constant_.release();
}

}  // namespace tarn::vulkan
