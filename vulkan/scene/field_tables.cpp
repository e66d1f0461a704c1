/*
 * Translates compiled host-side field, optical and texture tables into the fixed-layout records
 * that shaders read. The record packers replace their outputs and keep input order, so indices
 * into the host tables remain valid on the device. Texel values take a separate path: they are
 * copied, their NaNs are rewritten, and masked texels are then stamped with one specific NaN.
 */
#include "vulkan/scene/field_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/materials/texture_mip_pyramid.h"

namespace tarn::vulkan {
namespace {

// Picks the four descriptor slots and the model kind by closure. Slots a model does not use hold
// -1, and the fifth water descriptor goes into its own member.
GpuOpticalProperty pack_optical(const CompiledOpticalProperty& p) {
    GpuOpticalProperty g{};
    if (p.closure_kind == kClosureWater) {
        g = {{p.water_diffuse_reflectance, p.water_slope_variance_upwind, p.water_slope_variance_crosswind,
              p.water_wind_azimuth},
             2, 0, 0, p.water_refractive_index};
    } else if (p.closure_kind == kClosureRpv) {
        g = {{p.rpv_rho0, p.rpv_k, p.rpv_theta, p.rpv_rho_c}, 1, 0, 0, -1};
    } else {
        g = {{p.reflectance, p.back_reflectance, p.transmittance, -1}, p.closure_kind, 0, 0, -1};
    }
    // Set after the branches because each of them assigns the whole record and leaves these two
    // members at 0.
    g.energy_policy = static_cast<int32_t>(p.energy_policy);
    g.absorption_partition = p.absorption_partition;
    return g;
}

}  // namespace

void pack_field_tables(const std::vector<FieldDescriptor>& descriptors,
                       const std::vector<CompiledOpticalProperty>& optical, std::vector<GpuFieldDescriptor>& gpu_fields,
                       std::vector<GpuOpticalProperty>& gpu_optical) {
    gpu_fields.clear();
    // Room for at least one record, so the filler for an empty table needs no second allocation.
    gpu_fields.reserve(std::max<std::size_t>(descriptors.size(), 1));
    for (const FieldDescriptor& d : descriptors) {
        // Values are positional and must follow the member order of GpuFieldDescriptor. Count and
        // fallback travel as floats, which hold integers exactly up to 2^24; a fallback of -1
        // arrives as -1.0.
        gpu_fields.push_back({d.kind, static_cast<int32_t>(d.value_type), static_cast<int32_t>(d.quantity), d.index,
                              static_cast<float>(d.count), d.inline_value, static_cast<float>(d.fallback), 0u});
    }
    // Vulkan does not allow zero-sized buffers, so an empty table still gets one record.
    if (gpu_fields.empty()) gpu_fields.push_back(GpuFieldDescriptor{});
    gpu_optical.clear();
    gpu_optical.reserve(std::max<std::size_t>(optical.size(), 1));
    for (const CompiledOpticalProperty& p : optical) gpu_optical.push_back(pack_optical(p));
    if (gpu_optical.empty()) gpu_optical.push_back(GpuOpticalProperty{});
}

void pack_texture_resources(const std::vector<Texture2DResource>& textures,
                            std::vector<GpuTexture2DResource>& gpu_textures) {
    gpu_textures.clear();
    for (const Texture2DResource& t : textures) {
        // The six coefficients are split into two rows of three, each padded to four floats to
        // keep the rows 16 bytes apart.
        const float* w = t.world_to_texel;
        gpu_textures.push_back({t.width, t.height, t.channels, t.value_offset, t.wavelength_offset,
                                t.wavelength_count, static_cast<int32_t>(t.mapping), static_cast<int32_t>(t.filter),
                                static_cast<int32_t>(t.wrap), static_cast<int32_t>(t.representation),
                                t.outside_spectral_value, t.mip_level_count, {w[0], w[1], w[2], 0.0f},
                                {w[3], w[4], w[5], 0.0f}});
    }
    if (gpu_textures.empty()) gpu_textures.push_back(GpuTexture2DResource{});
}

std::vector<float> pack_texture_values_with_validity(const FieldResourceRegistry& registry) {
    return pack_texture_values_with_validity(registry.textures(), registry.texels(), registry.validity());
}

// Values are taken by value, so the edits stay out of the caller's table. Caller NaNs must be
// replaced before masking; the other way round, the mask's own NaNs would become infinities.
std::vector<float> pack_texture_values_with_validity(const std::vector<Texture2DResource>& textures,
                                                     std::vector<float> values,
                                                     const std::vector<uint8_t>& validity) {
    // A caller's NaN texel reads as no value on the host, as an infinity does;
    // sent as an infinity, it leaves NaN on the device to mean "invalid".
    for (float& v : values)
        if (std::isnan(v)) v = std::numeric_limits<float>::infinity();
    if (validity.empty()) return values;
    // Copying a fixed bit pattern pins the exact NaN that reaches the device.
    const uint32_t nan_bits = 0x7fc00000u;
    float invalid;
    std::memcpy(&invalid, &nan_bits, sizeof(invalid));
    for (const Texture2DResource& t : textures) {
        // A negative validity offset marks a texture without a mask.
        if (t.validity_offset < 0 || t.mip_level_count < 1) continue;
        int64_t w = t.width, h = t.height;
        // Two cursors walk the levels at different rates: one float per channel for values, one
        // byte per texel for flags.
        int64_t value = t.value_offset, flag = t.validity_offset;
        for (int32_t level = 0; level < t.mip_level_count; ++level) {
            for (int64_t texel = 0; texel < w * h; ++texel) {
                if (validity[static_cast<std::size_t>(flag + texel)] != 0) continue;
                float* first = values.data() + value + texel * t.channels;
                std::fill(first, first + t.channels, invalid);
            }
            // Both cursors advance by the current level's size before the extents shrink: a 4 x 2
            // level with 3 channels moves value by 24 and flag by 8.
            value += int64_t{t.channels} * w * h;
            flag += w * h;
            w = next_mip_extent(static_cast<int32_t>(w));
            h = next_mip_extent(static_cast<int32_t>(h));
        }
    }
    return values;
}

}  // namespace tarn::vulkan
