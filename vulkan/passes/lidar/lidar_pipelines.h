#pragma once
// The time-resolved LiDAR pass's pipeline objects: two families, each one
// set layout and one pipeline layout (64-byte push range). The general
// family (acceleration structure and 26 storage buffers) holds the general
// pipeline; the constant family (16 storage buffers) the constant and the
// direct-constant pipelines, which share its layouts.

#include <cstddef>
#include <cstdint>
#include <string>

#include "vulkan/passes/common/pass_pipelines.h"

namespace tarn::vulkan {

enum class LidarVariant { general, constant, direct_constant };

inline constexpr uint32_t kLidarGeneralStorageBindings = 26;
inline constexpr uint32_t kLidarConstantStorageBindings = 16;

// The shader file of a variant, beside the trace shader.
const char* lidar_shader_file(LidarVariant variant);

// The variant chosen for a scene: general with turbid media or a field
// profile other than constant; else direct-constant in direct mode, constant
// otherwise.
LidarVariant choose_lidar_variant(bool has_turbid_media, bool constant_profile, bool direct_mode);

// Work items (beam samples; pulses in direct mode) per submission: a bounded
// device time between two looks for Ctrl-C.
inline constexpr uint64_t kLidarItemsPerBatch = uint64_t{1} << 18;

struct LidarPushConstants {
    int32_t num_pulses;
    int32_t footprint_samples;
    int32_t num_bins;
    int32_t num_wavelengths;
    int32_t num_bands;  // the scene's: a band at or past it echoes nothing, as on the CPU
    int32_t num_materials;
    uint32_t groups_x;  // the dispatch's row width, for the linear item index
    uint32_t direct_mode;
    float beam_half_angle_rad;
    float pulse_energy;
    float sensor_area;
    float range_resolution;
    float min_range;
    float max_range;
    int32_t num_media;
    int32_t wavelength_offset;  // first band wavelength in the spectral section: the spectral table's length
    uint32_t first_item;        // this submission's batch: items [first_item, item_end)
    uint32_t item_end;
    int32_t num_material_media;  // entries of the material-to-medium map: 0 where its binding holds a placeholder
    float scene_extent;  // the longest side of the scene's bounds (scene_box_extent)
};
static_assert(sizeof(LidarPushConstants) == 80);
static_assert(offsetof(LidarPushConstants, groups_x) == 24 && offsetof(LidarPushConstants, num_media) == 56);

class LidarPipelines {
public:
    explicit LidarPipelines(const VulkanContext& context);

    // The variant's pipeline and the layouts of its family where missing.
    // std::invalid_argument "Vulkan direct-only LiDAR requires the constant
    // Field profile" for direct without constant, before anything is made.
    void create(bool constant, bool direct_only, const std::string& trace_shader);
    void release() noexcept;

    PassPipelines& family(LidarVariant variant) noexcept {
        return variant == LidarVariant::general ? general_ : constant_;
    }
    const PassPipelines& general() const noexcept { return general_; }
    const PassPipelines& constant() const noexcept { return constant_; }
    static std::size_t slot(LidarVariant variant) noexcept { return variant == LidarVariant::direct_constant ? 1 : 0; }
    VkPipeline pipeline(LidarVariant variant) const noexcept {
        return (variant == LidarVariant::general ? general_ : constant_).pipeline(slot(variant));
    }

private:
    PassPipelines general_;
    PassPipelines constant_;
};

}  // namespace tarn::vulkan
