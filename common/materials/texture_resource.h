#pragma once
// One two-dimensional texture as stored by the field resource registry: a
// fixed run of 19 32-bit words whose offsets index the registry's shared
// texel, wavelength and validity arrays.

#include <cstddef>
#include <cstdint>

#include "common/materials/field_records.h"

namespace tarn {

struct Texture2DResource {
    std::int32_t width = 0;   // level 0
    std::int32_t height = 0;  // level 0
    std::int32_t channels = 0;
    std::int32_t value_offset = 0;        // first value in the texel array
    std::int32_t wavelength_offset = -1;  // -1: no wavelengths
    std::int32_t wavelength_count = 0;
    FieldMapping mapping = FieldMapping::MeshUv;
    FieldFilter filter = FieldFilter::Nearest;
    FieldWrap wrap = FieldWrap::Clamp;
    FieldRepresentation representation = FieldRepresentation::SpectralSamples;
    float outside_spectral_value = -1.0f;  // used beyond the spectral range when in [0, 1]
    // World (x, y) to level-0 texel: u = c0 x + c1 y + c2, v = c3 x + c4 y + c5.
    float world_to_texel[6] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    std::int32_t mip_level_count = 1;
    std::int32_t validity_offset = -1;  // -1: no mask
};
static_assert(sizeof(Texture2DResource) == 76);
static_assert(offsetof(Texture2DResource, mapping) == 24 && offsetof(Texture2DResource, outside_spectral_value) == 40 &&
              offsetof(Texture2DResource, world_to_texel) == 44 && offsetof(Texture2DResource, mip_level_count) == 68 &&
              offsetof(Texture2DResource, validity_offset) == 72);

}  // namespace tarn
