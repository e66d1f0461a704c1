#pragma once
// Filtered, wrapped reads of one channel of a packed texture pyramid, and the
// choice of MIP levels from the ray footprint.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/fields/field_context.h"
#include "common/fields/field_table_view.h"
#include "common/fields/field_value.h"
#include "common/materials/texture_mip_pyramid.h"
#include "common/materials/texture_resource.h"
#include "common/scene/table_entry.h"

namespace tarn {

namespace texture_detail {

// Size and packed offsets of one level.
struct TextureLevel {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t texel_offset = 0;  // first value of the level in the texel table
    std::int64_t mask_offset = -1;  // first mask byte of the level; -1 without a mask
};

TARN_HOST_DEVICE inline TextureLevel locate_level(const Texture2DResource& texture, std::int32_t level) {
    std::int32_t w = texture.width;
    std::int32_t h = texture.height;
    std::int64_t texels_before = 0;
    for (std::int32_t j = 0; j < level; ++j) {
        if (w == 1 && h == 1) {
            // Every further level is 1 x 1 too; no need to walk them one by one.
            texels_before += level - j;
            break;
        }
        texels_before += std::int64_t{w} * h;
        w = next_mip_extent(w);
        h = next_mip_extent(h);
    }
    TextureLevel out;
    out.width = w;
    out.height = h;
    out.texel_offset = texture.value_offset + texels_before * texture.channels;
    if (texture.validity_offset >= 0) out.mask_offset = texture.validity_offset + texels_before;
    return out;
}

// Continuous texel coordinates in [0, W - 1] x [0, H - 1]; false when the
// mapping, wrap or context cannot address the texture.
TARN_HOST_DEVICE inline bool texel_coordinates(const Texture2DResource& texture, const FieldContext& context,
                                               std::int32_t level, const TextureLevel& l, float& x, float& y) {
    const float max_x = static_cast<float>(l.width - 1);
    const float max_y = static_cast<float>(l.height - 1);
    if (texture.mapping == FieldMapping::MeshUv) {
        if (!context.has_uv) return false;
        const float u = context.uv.x;
        const float v = context.uv.y;
        float us = 0.0f;
        float vs = 0.0f;
        if (texture.wrap == FieldWrap::Repeat) {
            us = u - std::floor(u);
            vs = 1.0f - (v - std::floor(v));
        } else if (texture.wrap == FieldWrap::Clamp) {
            us = std::clamp(u, 0.0f, 1.0f);
            vs = v < 0.0f ? 1.0f : v > 1.0f ? 0.0f : 1.0f - v;  // row 0 is the top edge, v = 1
        } else {
            return false;
        }
        if (!std::isfinite(us) || !std::isfinite(vs)) return false;
        x = std::clamp(max_x * us, 0.0f, max_x);
        y = std::clamp(max_y * vs, 0.0f, max_y);
        return true;
    }
    if (texture.mapping == FieldMapping::WorldXy) {
        if (texture.wrap != FieldWrap::Clamp) return false;
        const float* c = texture.world_to_texel;
        const float px = context.position.x;
        const float py = context.position.y;
        const float tu = c[0] * px + c[1] * py + c[2];
        const float tv = c[3] * px + c[4] * py + c[5];
        const float scale = std::ldexp(1.0f, level);
        const float xs = (tu + 0.5f) / scale - 0.5f;
        const float ys = (tv + 0.5f) / scale - 0.5f;
        if (std::isnan(xs) || std::isnan(ys)) return false;
        x = std::clamp(xs, 0.0f, max_x);
        y = std::clamp(ys, 0.0f, max_y);
        return true;
    }
    return false;
}

}  // namespace texture_detail

// Channel `channel` of level `level`, addressed by the texture's mapping and
// wrap and filtered nearest or bilinear (trilinear textures filter each level
// bilinearly). Masked-out texels take no part; nothing is found when no
// contributing texel is valid.
TARN_HOST_DEVICE inline FieldValue sample_texture_channel_level(const FieldTableView& view,
                                                                const Texture2DResource& texture,
                                                                const FieldContext& context, std::int32_t channel,
                                                                std::int32_t level) {
    if (!table_has_entry(level, texture.mip_level_count) || view.texels == nullptr) return FieldValue::none();
    if (!table_has_entry(channel, texture.channels)) return FieldValue::none();
    const texture_detail::TextureLevel l = texture_detail::locate_level(texture, level);
    if (l.width <= 0 || l.height <= 0 || l.texel_offset < 0) return FieldValue::none();

    float x = 0.0f;
    float y = 0.0f;
    if (!texture_detail::texel_coordinates(texture, context, level, l, x, y)) return FieldValue::none();

    const std::int64_t level_texels = l.width * l.height;
    if (!table_has_block(l.texel_offset, level_texels * texture.channels, view.texel_count)) return FieldValue::none();
    const bool masked = l.mask_offset >= 0;
    if (masked && (view.validity == nullptr || !table_has_block(l.mask_offset, level_texels, view.validity_count))) {
        return FieldValue::none();
    }
    auto texel = [&](std::int64_t i, std::int64_t j) {
        return view.texels[l.texel_offset + (j * l.width + i) * texture.channels + channel];
    };
    auto valid = [&](std::int64_t i, std::int64_t j) { return view.validity[l.mask_offset + j * l.width + i] != 0; };

    if (texture.filter == FieldFilter::Nearest) {
        const std::int64_t i = std::min<std::int64_t>(static_cast<std::int64_t>(x + 0.5f), l.width - 1);
        const std::int64_t j = std::min<std::int64_t>(static_cast<std::int64_t>(y + 0.5f), l.height - 1);
        if (masked && !valid(i, j)) return FieldValue::none();
        return FieldValue::of(texel(i, j));
    }

    // Bilinear within the level. A neighbour with zero weight is not read, so
    // a NaN or masked texel beside an exact texel centre does not spoil it.
    const std::int64_t i0 = static_cast<std::int64_t>(std::floor(x));
    const std::int64_t j0 = static_cast<std::int64_t>(std::floor(y));
    const std::int64_t i1 = i0 + 1 < l.width ? i0 + 1 : i0;
    const std::int64_t j1 = j0 + 1 < l.height ? j0 + 1 : j0;
    const float fx = x - static_cast<float>(i0);
    const float fy = y - static_cast<float>(j0);
    const std::int64_t is[4] = {i0, i1, i0, i1};
    const std::int64_t js[4] = {j0, j0, j1, j1};
    const float ws[4] = {(1.0f - fx) * (1.0f - fy), fx * (1.0f - fy), (1.0f - fx) * fy, fx * fy};
    float sum = 0.0f;
    float weight = 0.0f;
    for (int k = 0; k < 4; ++k) {
        if (!(ws[k] > 0.0f) || (masked && !valid(is[k], js[k]))) continue;
        sum += ws[k] * texel(is[k], js[k]);
        weight += ws[k];
    }
    if (!masked) return FieldValue::of(sum);
    if (!(weight > 0.0f)) return FieldValue::none();
    return FieldValue::of(sum / weight);
}

// Channel `channel` at the level the footprint calls for: level 0 unless the
// texture is trilinear with several levels, else the two levels around
// log2 of the footprint's length in level-0 texels, blended.
TARN_HOST_DEVICE inline FieldValue sample_texture_channel(const FieldTableView& view, const Texture2DResource& texture,
                                                          const FieldContext& context, std::int32_t channel) {
    if (texture.width <= 0 || texture.height <= 0 || !table_has_entry(channel, texture.channels) ||
        texture.value_offset < 0 || view.texels == nullptr) {
        return FieldValue::none();
    }
    if (texture.filter != FieldFilter::Trilinear || texture.mip_level_count <= 1) {
        return sample_texture_channel_level(view, texture, context, channel, 0);
    }

    // Footprint of the two screen axes in level-0 texels.
    float ax = 0.0f, ay = 0.0f, bx = 0.0f, by = 0.0f;
    if (texture.mapping == FieldMapping::MeshUv) {
        const float w = static_cast<float>(texture.width);
        const float h = static_cast<float>(texture.height);
        ax = w * context.duv_dx.x;
        ay = h * context.duv_dx.y;
        bx = w * context.duv_dy.x;
        by = h * context.duv_dy.y;
    } else if (texture.mapping == FieldMapping::WorldXy) {
        const float* c = texture.world_to_texel;
        ax = c[0] * context.dpdx_xy.x + c[1] * context.dpdx_xy.y;
        ay = c[3] * context.dpdx_xy.x + c[4] * context.dpdx_xy.y;
        bx = c[0] * context.dpdy_xy.x + c[1] * context.dpdy_xy.y;
        by = c[3] * context.dpdy_xy.x + c[4] * context.dpdy_xy.y;
    }
    const float rho = std::max(std::sqrt(ax * ax + ay * ay), std::sqrt(bx * bx + by * by));

    std::int32_t l0 = 0;
    float t = 0.0f;
    if (rho > 1.0f) {  // also false for NaN: no usable footprint reads level 0
        const float lambda = std::min(static_cast<float>(texture.mip_level_count - 1), std::log2(rho));
        l0 = static_cast<std::int32_t>(std::floor(lambda));
        t = lambda - static_cast<float>(l0);
        if (!table_has_entry(l0 + 1, texture.mip_level_count))
            return sample_texture_channel_level(view, texture, context, channel, l0);
    }
    const FieldValue s0 = sample_texture_channel_level(view, texture, context, channel, l0);
    const FieldValue s1 = sample_texture_channel_level(view, texture, context, channel, l0 + 1);
    if (s0.found && s1.found) return FieldValue::of((1.0f - t) * s0.value + t * s1.value);
    if (s0.found) return s0;
    return s1;
}

}  // namespace tarn
