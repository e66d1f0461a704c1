#pragma once
// Per-primitive state published by a process, read through a state-field
// descriptor at the hit's primitive.

#include <cstdint>

#include "common/device/host_device.h"
#include "common/fields/field_context.h"
#include "common/fields/field_table_view.h"
#include "common/fields/field_value.h"
#include "common/materials/field_records.h"
#include "common/scene/table_entry.h"
#include "common/state_fields/state_field_metadata.h"
#include "common/state_fields/state_field_registry.h"

namespace tarn {

// The value of the hit's primitive (its global number, else its number
// within the mesh) at the context's band for a spectral field, or the single
// value of a scalar one. Descriptor and resource must both carry `value_type`
// and `quantity`, and the resource must be a primitive-domain field whose
// values all lie inside the value table.
TARN_HOST_DEVICE inline FieldValue evaluate_state_field(const FieldTableView& view, const FieldDescriptor& descriptor,
                                                        const FieldContext& context, FieldValueType value_type,
                                                        FieldQuantity quantity) {
    if (descriptor.kind != kFieldKindStateField || descriptor.value_type != value_type ||
        descriptor.quantity != quantity) {
        return FieldValue::none();
    }
    if (view.state_resources == nullptr || view.state_values == nullptr ||
        !table_has_entry(descriptor.index, view.state_resource_count)) {
        return FieldValue::none();
    }
    const StateFieldResource& r = view.state_resources[descriptor.index];
    if (r.value_type != static_cast<std::int32_t>(value_type) || r.quantity != static_cast<std::int32_t>(quantity) ||
        r.domain != static_cast<std::int32_t>(StateFieldDomain::Primitive)) {
        return FieldValue::none();
    }
    if (r.element_count <= 0 || r.band_count <= 0 || descriptor.count != r.band_count) return FieldValue::none();
    const std::int64_t elements = r.element_count;
    const std::int64_t bands = r.band_count;
    if (!table_has_block(r.value_offset, elements * bands, view.state_value_count)) return FieldValue::none();

    const std::int64_t element = context.global_primitive_id >= 0 ? context.global_primitive_id : context.primitive_id;
    const std::int64_t component = value_type == FieldValueType::Spectral ? context.band : 0;
    if (!table_has_entry(element, elements) || !table_has_entry(component, bands)) return FieldValue::none();
    const std::int64_t at = r.layout == static_cast<std::int32_t>(StateFieldLayout::ElementMajor)
                                ? r.value_offset + element * bands + component
                                : r.value_offset + component * elements + element;
    return FieldValue::of(view.state_values[at]);
}

}  // namespace tarn
