#pragma once
// Texture descriptors evaluated at the context's wavelength: per-wavelength
// channels interpolated linearly, or RGB2Spec sigmoid coefficients.

#include <cmath>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/fields/constant_field.h"
#include "common/fields/field_context.h"
#include "common/fields/field_table_view.h"
#include "common/fields/field_value.h"
#include "common/fields/texture_sampling.h"
#include "common/materials/field_records.h"
#include "common/scene/table_entry.h"

namespace tarn {

namespace spectral_texture_detail {

// The RGB2Spec polynomial is fitted over the visible range only.
constexpr float kRgb2SpecMinNm = 360.0f;
constexpr float kRgb2SpecMaxNm = 830.0f;

TARN_HOST_DEVICE inline FieldValue outside_value(const Texture2DResource& texture) {
    const float v = texture.outside_spectral_value;
    return v >= 0.0f && v <= 1.0f ? FieldValue{v, true} : FieldValue::none();
}

}  // namespace spectral_texture_detail

// The sigmoid polynomial of RGB2Spec coefficients at `lambda_nm`, in [0, 1];
// not found when it cannot be formed from finite numbers.
TARN_HOST_DEVICE inline FieldValue rgb2spec_value(float c0, float c1, float c2, float lambda_nm) {
    const float x = (c0 * lambda_nm + c1) * lambda_nm + c2;
    if (std::isnan(x)) return FieldValue::none();
    // x / sqrt(x^2 + 1) tends to sign(x); past 1e18 the square would overflow.
    const float s = std::fabs(x) > 1e18f ? std::copysign(1.0f, x) : x / std::sqrt(x * x + 1.0f);
    return FieldValue::of(0.5f * s + 0.5f);
}

// The value of a spectral texture descriptor of quantity `quantity` at
// `context.wavelength_nm`. Wavelengths outside the texture's range give its
// outside value when that lies in [0, 1]; a texel without value (not found,
// masked, NaN) gives the descriptor's constant fallback.
TARN_HOST_DEVICE inline FieldValue evaluate_spectral_texture_field(const FieldTableView& view,
                                                                   const FieldDescriptor& descriptor,
                                                                   const FieldContext& context,
                                                                   FieldQuantity quantity) {
    if (descriptor.kind != kFieldKindTexture || descriptor.value_type != FieldValueType::Spectral ||
        descriptor.quantity != quantity) {
        return FieldValue::none();
    }
    if (view.textures == nullptr || !table_has_entry(descriptor.index, view.texture_count)) {
        return FieldValue::none();
    }
    const Texture2DResource& texture = view.textures[descriptor.index];
    if (texture.channels != descriptor.count) return FieldValue::none();

    const float lambda = context.wavelength_nm;
    auto fallback = [&] {
        return lookup_constant_field_value(view, descriptor.fallback, context, FieldValueType::Spectral, quantity);
    };
    auto channel = [&](std::int32_t c) { return sample_texture_channel(view, texture, context, c); };

    if (texture.representation == FieldRepresentation::Rgb2Spec) {
        if (texture.channels != 3 || !(lambda > 0.0f)) return FieldValue::none();
        if (lambda < spectral_texture_detail::kRgb2SpecMinNm || lambda > spectral_texture_detail::kRgb2SpecMaxNm)
            return spectral_texture_detail::outside_value(texture);
        // The coefficients are filtered, not the spectra they describe.
        const FieldValue c0 = channel(0);
        const FieldValue c1 = channel(1);
        const FieldValue c2 = channel(2);
        if (!c0.found || !c1.found || !c2.found) return fallback();
        return rgb2spec_value(c0.value, c1.value, c2.value, lambda);
    }
    if (texture.representation != FieldRepresentation::SpectralSamples) return FieldValue::none();

    const std::int32_t n = texture.channels;
    if (n == 1) {
        if (texture.wavelength_count == 0) {
            const FieldValue v = channel(0);  // band-independent
            return v.found ? v : fallback();
        }
        if (texture.wavelength_count != 1) return FieldValue::none();
        if (view.wavelengths == nullptr || !table_has_entry(texture.wavelength_offset, view.wavelength_count) ||
            !(lambda > 0.0f)) {
            return FieldValue::none();
        }
        if (lambda != view.wavelengths[texture.wavelength_offset])
            return spectral_texture_detail::outside_value(texture);
        const FieldValue v = channel(0);
        return v.found ? v : fallback();
    }
    if (n < 1 || texture.wavelength_count != n || view.wavelengths == nullptr ||
        !table_has_block(texture.wavelength_offset, n, view.wavelength_count) || !(lambda > 0.0f)) {
        return FieldValue::none();
    }
    const float* w = view.wavelengths + texture.wavelength_offset;
    if (lambda < w[0] || lambda > w[n - 1]) return spectral_texture_detail::outside_value(texture);
    std::int32_t i = 1;
    while (i < n - 1 && !(lambda <= w[i])) ++i;
    const std::int32_t j = i - 1;
    if (lambda == w[i] || lambda == w[j]) {
        const FieldValue v = channel(lambda == w[i] ? i : j);
        return v.found ? v : fallback();
    }
    const FieldValue sj = channel(j);
    const FieldValue si = channel(i);
    if (!sj.found || !si.found) return fallback();
    const float t = (lambda - w[j]) / (w[i] - w[j]);
    return FieldValue::of((1.0f - t) * sj.value + t * si.value);
}

}  // namespace tarn
