#pragma once
// Constant descriptors: one inline value, or `count` values (one per band)
// in the spectral parameter table. Also the fallback path of textures.

#include <cstdint>

#include "common/device/host_device.h"
#include "common/fields/field_context.h"
#include "common/fields/field_table_view.h"
#include "common/fields/field_value.h"
#include "common/materials/field_records.h"
#include "common/scene/table_entry.h"

namespace tarn {

// Component `component` of a constant descriptor.
TARN_HOST_DEVICE inline FieldValue evaluate_constant_field(const FieldTableView& view,
                                                           const FieldDescriptor& descriptor, std::int32_t component) {
    if (descriptor.kind != kFieldKindConstant || !table_has_entry(component, descriptor.count)) {
        return FieldValue::none();
    }
    if (descriptor.index < 0) {
        return descriptor.count == 1 ? FieldValue::of(descriptor.inline_value) : FieldValue::none();
    }
    // The whole block [index, index + count) must lie in the table.
    if (view.constants == nullptr || !table_has_block(descriptor.index, descriptor.count, view.constant_count)) {
        return FieldValue::none();
    }
    return FieldValue::of(view.constants[descriptor.index + component]);
}

// A constant descriptor at the context's band: a one-value constant serves
// every band.
TARN_HOST_DEVICE inline FieldValue evaluate_constant_field_at_band(const FieldTableView& view,
                                                                   const FieldDescriptor& descriptor,
                                                                   const FieldContext& context) {
    return evaluate_constant_field(view, descriptor, descriptor.count == 1 ? 0 : context.band);
}

// The constant named by `handle` at the context's band, when its value type
// and quantity are the ones asked for.
TARN_HOST_DEVICE inline FieldValue lookup_constant_field_value(const FieldTableView& view, FieldHandle handle,
                                                               const FieldContext& context, FieldValueType value_type,
                                                               FieldQuantity quantity) {
    const FieldDescriptor* d = field_descriptor(view, handle);
    if (d == nullptr || d->value_type != value_type || d->quantity != quantity) return FieldValue::none();
    return evaluate_constant_field_at_band(view, *d, context);
}

}  // namespace tarn
