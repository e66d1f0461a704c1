#pragma once
// The compiled field tables of a scene as the shaders read them: fixed-size
// records, never an empty table, and texel values in which an invalid texel
// is a quiet NaN.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/materials/field_records.h"
#include "common/materials/field_resource_registry.h"
#include "common/materials/material_records.h"
#include "common/materials/texture_resource.h"

namespace tarn::vulkan {

struct GpuFieldDescriptor {
    int32_t kind;
    int32_t spectral;  // 1 per-band values, 0 a scalar
    int32_t quantity;
    int32_t index;         // parameter offset or resource id, -1 inline
    float count;           // value count, as float
    float inline_value;
    float fallback;  // fallback descriptor index, -1 none, as float
    uint32_t reserved;
};
static_assert(sizeof(GpuFieldDescriptor) == 32);
static_assert(offsetof(GpuFieldDescriptor, count) == 16 && offsetof(GpuFieldDescriptor, fallback) == 24);

// By model kind: water holds its first four descriptors in `fields` and the
// fifth in `water_refractive_index`; RPV its four; a diffuse model its three
// and -1.
struct GpuOpticalProperty {
    int32_t fields[4];
    int32_t model_kind;
    int32_t energy_policy;
    int32_t absorption_partition;  // quantity 6
    int32_t water_refractive_index;
};
static_assert(sizeof(GpuOpticalProperty) == 32);
static_assert(offsetof(GpuOpticalProperty, model_kind) == 16 && offsetof(GpuOpticalProperty, energy_policy) == 20 &&
              offsetof(GpuOpticalProperty, absorption_partition) == 24 &&
              offsetof(GpuOpticalProperty, water_refractive_index) == 28);

struct GpuTexture2DResource {
    int32_t width;
    int32_t height;
    int32_t channels;
    int32_t value_offset;
    int32_t wavelength_offset;
    int32_t wavelength_count;
    int32_t mapping;
    int32_t filter;
    int32_t wrap;
    int32_t representation;
    float outside_spectral_value;
    int32_t mip_level_count;
    float world_to_texel_u[4];  // coefficients 0, 1, 2 and 0
    float world_to_texel_v[4];  // coefficients 3, 4, 5 and 0
};
static_assert(sizeof(GpuTexture2DResource) == 80);
static_assert(offsetof(GpuTexture2DResource, outside_spectral_value) == 40 &&
              offsetof(GpuTexture2DResource, mip_level_count) == 44 &&
              offsetof(GpuTexture2DResource, world_to_texel_u) == 48 &&
              offsetof(GpuTexture2DResource, world_to_texel_v) == 64);

// Both outputs replaced; each holds one all-zero record when its input is empty.
void pack_field_tables(const std::vector<FieldDescriptor>& descriptors,
                       const std::vector<CompiledOpticalProperty>& optical, std::vector<GpuFieldDescriptor>& gpu_fields,
                       std::vector<GpuOpticalProperty>& gpu_optical);

void pack_texture_resources(const std::vector<Texture2DResource>& textures,
                            std::vector<GpuTexture2DResource>& gpu_textures);

// The registry's texel values with every texel whose validity byte is 0 set
// to the quiet NaN 0x7fc00000 in all its channels, at every MIP level, and
// every NaN value of a valid or unmasked texel set to +infinity (both read as
// no value, but only NaN means "masked" on the device).
std::vector<float> pack_texture_values_with_validity(const FieldResourceRegistry& registry);
// The same over the three tables themselves.
std::vector<float> pack_texture_values_with_validity(const std::vector<Texture2DResource>& textures,
                                                     std::vector<float> values,
                                                     const std::vector<uint8_t>& validity);

}  // namespace tarn::vulkan
