#pragma once
// Evaluation of a spectral field handle of any kind at a shading point, and
// the evaluators it dispatches to.

#include "common/fields/constant_field.h"
#include "common/fields/field_context.h"
#include "common/fields/field_table_view.h"
#include "common/fields/field_value.h"
#include "common/fields/spectral_texture_field.h"
#include "common/fields/state_field_lookup.h"
#include "common/fields/texture_sampling.h"
#include "common/materials/field_records.h"

namespace tarn {

// The spectral field named by `handle` at the context's band and wavelength:
// a band constant, a per-primitive state field or a texture. Found only when
// the descriptor is spectral and supplies `quantity`.
FieldValue evaluate_spectral_field(const FieldTableView& view, FieldHandle handle, const FieldContext& context,
                                   FieldQuantity quantity);

// A scalar temperature descriptor of any kind named by `handle`. Textures
// must have a single channel and fall back to their constant where they give
// no value.
FieldValue evaluate_temperature_field(const FieldTableView& view, FieldHandle handle, const FieldContext& context);

}  // namespace tarn
