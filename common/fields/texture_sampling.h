#pragma once
// Filtered, wrapped reads of one channel of a packed texture pyramid, and the
// choice of MIP levels from the ray footprint.

#include <cstdint>

#include "common/fields/field_context.h"
#include "common/fields/field_table_view.h"
#include "common/fields/field_value.h"
#include "common/materials/texture_resource.h"

namespace tarn {

// Channel `channel` of level `level`, addressed by the texture's mapping and
// wrap and filtered nearest or bilinear (trilinear textures filter each level
// bilinearly). Masked-out texels take no part; nothing is found when no
// contributing texel is valid.
FieldValue sample_texture_channel_level(const FieldTableView& view, const Texture2DResource& texture,
                                        const FieldContext& context, std::int32_t channel, std::int32_t level);

// Channel `channel` at the level the footprint calls for: level 0 unless the
// texture is trilinear with several levels, else the two levels around
// log2 of the footprint's length in level-0 texels, blended.
FieldValue sample_texture_channel(const FieldTableView& view, const Texture2DResource& texture,
                                  const FieldContext& context, std::int32_t channel);

}  // namespace tarn
