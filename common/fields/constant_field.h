#pragma once
// Constant descriptors: one inline value, or `count` values (one per band)
// in the spectral parameter table. Also the fallback path of textures.

#include <cstdint>

#include "common/fields/field_context.h"
#include "common/fields/field_table_view.h"
#include "common/fields/field_value.h"
#include "common/materials/field_records.h"

namespace tarn {

// Component `component` of a constant descriptor.
FieldValue evaluate_constant_field(const FieldTableView& view, const FieldDescriptor& descriptor,
                                   std::int32_t component);

// A constant descriptor at the context's band: a one-value constant serves
// every band.
FieldValue evaluate_constant_field_at_band(const FieldTableView& view, const FieldDescriptor& descriptor,
                                           const FieldContext& context);

// The constant named by `handle` at the context's band, when its value type
// and quantity are the ones asked for.
FieldValue lookup_constant_field_value(const FieldTableView& view, FieldHandle handle, const FieldContext& context,
                                       FieldValueType value_type, FieldQuantity quantity);

}  // namespace tarn
