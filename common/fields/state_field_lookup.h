#pragma once
// Per-primitive state published by a process, read through a state-field
// descriptor at the hit's primitive.

#include "common/fields/field_context.h"
#include "common/fields/field_table_view.h"
#include "common/fields/field_value.h"
#include "common/materials/field_records.h"

namespace tarn {

// The value of the hit's primitive (its global number, else its number
// within the mesh) at the context's band for a spectral field, or the single
// value of a scalar one. Descriptor and resource must both carry `value_type`
// and `quantity`, and the resource must be a primitive-domain field whose
// values all lie inside the value table.
FieldValue evaluate_state_field(const FieldTableView& view, const FieldDescriptor& descriptor,
                                const FieldContext& context, FieldValueType value_type, FieldQuantity quantity);

}  // namespace tarn
