#pragma once
// Per-scene store of two-dimensional textures and of the bindings that attach
// them to material quantities. Texels of all textures live in three shared
// packed arrays so device code reads them through 32-bit offsets, and an
// identical texture is stored once.

#include <array>
#include <cstdint>
#include <vector>

#include "common/materials/field_records.h"
#include "common/materials/material_records.h"
#include "common/materials/texture_resource.h"

namespace tarn {

class FieldResourceRegistry {
public:
    // Validates the whole texture before storing anything and returns its
    // identifier; an identical stored texture is returned instead of a new
    // one. Bad input throws std::invalid_argument, tables that would outgrow
    // 32-bit device indexing std::overflow_error; either way nothing changes.
    std::int32_t add_texture2d(std::int32_t width, std::int32_t height, std::int32_t channels,
                               const std::vector<float>& values, const std::vector<float>& wavelengths,
                               FieldMapping mapping, FieldFilter filter, FieldWrap wrap,
                               FieldRepresentation representation, float outside_spectral_value,
                               const std::array<float, 6>& world_to_texel, std::int32_t mip_level_count,
                               const std::vector<std::uint8_t>& validity);

    // Converts RGB texels (3 per packed texel) into RGB2Spec coefficients with
    // the given model and stores them like add_texture2d.
    std::int32_t add_rgb_texture2d(std::int32_t width, std::int32_t height, const std::vector<float>& values,
                                   bool decode_srgb, const std::vector<float>& model_scale,
                                   const std::vector<float>& model_data, FieldMapping mapping, FieldFilter filter,
                                   FieldWrap wrap, float outside_spectral_value,
                                   const std::array<float, 6>& world_to_texel, std::int32_t mip_level_count,
                                   const std::vector<std::uint8_t>& validity);

    // Records a binding, or replaces the one already held for the same
    // (material, quantity). The scene checks the binding before calling.
    void set_texture_binding(const MaterialTextureBinding& binding);

    // Turns every binding into a texture descriptor (with its fallback) and
    // writes its handle into the material's compiled row. Runs once per build,
    // after the material constants were compiled. A failing binding stops the
    // pass with std::invalid_argument; the build recompiles from scratch.
    void apply(const std::vector<MaterialData>& materials, std::vector<FieldDescriptor>& descriptors,
               std::vector<CompiledOpticalProperty>& optical, std::vector<CompiledThermalProperty>& thermal) const;

    // Empties all six arrays together (scene reuse).
    void clear();

    const std::vector<Texture2DResource>& textures() const { return textures_; }
    const std::vector<std::uint64_t>& content_hashes() const { return content_hashes_; }
    const std::vector<float>& texels() const { return texels_; }
    const std::vector<float>& wavelengths() const { return wavelengths_; }
    const std::vector<std::uint8_t>& validity() const { return validity_; }
    const std::vector<MaterialTextureBinding>& texture_bindings() const { return texture_bindings_; }

private:
    std::vector<Texture2DResource> textures_;
    std::vector<std::uint64_t> content_hashes_;
    std::vector<float> texels_;
    std::vector<float> wavelengths_;
    std::vector<std::uint8_t> validity_;
    std::vector<MaterialTextureBinding> texture_bindings_;
};

}  // namespace tarn
