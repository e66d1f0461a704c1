#pragma once
// Texture descriptors evaluated at the context's wavelength: per-wavelength
// channels interpolated linearly, or RGB2Spec sigmoid coefficients.

#include "common/fields/field_context.h"
#include "common/fields/field_table_view.h"
#include "common/fields/field_value.h"
#include "common/materials/field_records.h"

namespace tarn {

// The value of a spectral texture descriptor of quantity `quantity` at
// `context.wavelength_nm`. Wavelengths outside the texture's range give its
// outside value when that lies in [0, 1]; a texel without value (not found,
// masked, NaN) gives the descriptor's constant fallback.
FieldValue evaluate_spectral_texture_field(const FieldTableView& view, const FieldDescriptor& descriptor,
                                           const FieldContext& context, FieldQuantity quantity);

// The sigmoid polynomial of RGB2Spec coefficients at `lambda_nm`, in [0, 1];
// not found when it cannot be formed from finite numbers.
FieldValue rgb2spec_value(float c0, float c1, float c2, float lambda_nm);

}  // namespace tarn
