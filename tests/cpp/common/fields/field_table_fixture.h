#pragma once
// A hand-built field table: band constants, inline constants, per-primitive
// state fields in both layouts and one texture per sampling feature. The
// textures go through the real registry so they are packed as a scene packs
// them; the fixture then owns copies it may bend into shapes the registry
// refuses (a world-XY repeat texture, an outside value above 1).

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/fields/field_context.h"
#include "common/fields/field_table_view.h"
#include "common/materials/field_resource_registry.h"
#include "common/state_fields/state_field_registry.h"

namespace tarn::test {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct FieldTables {
    std::vector<FieldDescriptor> descriptors;
    std::vector<float> constants;
    std::vector<Texture2DResource> textures;
    std::vector<float> texels;
    std::vector<float> wavelengths;
    std::vector<std::uint8_t> validity;
    std::vector<StateFieldResource> state_resources;
    std::vector<float> state_values;

    FieldTableView view() const {
        auto n = [](const auto& v) { return static_cast<std::int32_t>(v.size()); };
        FieldTableView t;
        t.descriptors = descriptors.data();
        t.descriptor_count = n(descriptors);
        t.constants = constants.data();
        t.constant_count = n(constants);
        t.textures = textures.data();
        t.texture_count = n(textures);
        t.texels = texels.data();
        t.texel_count = n(texels);
        t.wavelengths = wavelengths.data();
        t.wavelength_count = n(wavelengths);
        t.validity = validity.data();
        t.validity_count = n(validity);
        t.state_resources = state_resources.data();
        t.state_resource_count = n(state_resources);
        t.state_values = state_values.data();
        t.state_value_count = n(state_values);
        return t;
    }

    FieldHandle add_descriptor(const FieldDescriptor& d) {
        descriptors.push_back(d);
        return static_cast<FieldHandle>(descriptors.size() - 1);
    }
};

// Registry arguments with the Python layer's defaults.
struct TextureSetup {
    std::int32_t width = 1, height = 1, channels = 1;
    std::vector<float> values;
    std::vector<float> wavelengths;
    FieldMapping mapping = FieldMapping::MeshUv;
    FieldFilter filter = FieldFilter::Nearest;
    FieldWrap wrap = FieldWrap::Clamp;
    FieldRepresentation representation = FieldRepresentation::SpectralSamples;
    float outside = -1.0f;
    std::array<float, 6> world_to_texel = {1, 0, 0, 0, 1, 0};
    std::int32_t levels = 1;
    std::vector<std::uint8_t> validity;

    std::int32_t add_to(FieldResourceRegistry& r) const {
        return r.add_texture2d(width, height, channels, values, wavelengths, mapping, filter, wrap, representation,
                               outside, world_to_texel, levels, validity);
    }
};

// Copies the registry's texture tables into `t`.
inline void take_textures(FieldTables& t, const FieldResourceRegistry& r) {
    t.textures = r.textures();
    t.texels = r.texels();
    t.wavelengths = r.wavelengths();
    t.validity = r.validity();
}

inline FieldDescriptor band_constant(FieldQuantity q, std::int32_t offset, std::int32_t count) {
    return {kFieldKindConstant, FieldValueType::Spectral, q, offset, count, 0.0f, kNoField};
}
inline FieldDescriptor inline_constant(FieldQuantity q, float value,
                                       FieldValueType type = FieldValueType::Spectral) {
    return {kFieldKindConstant, type, q, -1, 1, value, kNoField};
}
inline FieldDescriptor texture_field(FieldQuantity q, std::int32_t texture, std::int32_t channels,
                                     FieldHandle fallback = kNoField,
                                     FieldValueType type = FieldValueType::Spectral) {
    return {kFieldKindTexture, type, q, texture, channels, 0.0f, fallback};
}
inline FieldDescriptor state_field(FieldQuantity q, std::int32_t resource, std::int32_t bands,
                                   FieldValueType type = FieldValueType::Spectral) {
    return {kFieldKindStateField, type, q, resource, bands, 0.0f, kNoField};
}

// A context on a mesh with texture coordinates at the centre of the unit square.
inline FieldContext uv_context(float u = 0.5f, float v = 0.5f) {
    FieldContext c;
    c.uv = {u, v};
    c.has_uv = true;
    c.wavelength_nm = 500.0f;
    return c;
}

}  // namespace tarn::test
