/*
 * Resolves constant descriptors to values, from a handle down to one component. The lookup by
 * handle checks value type and quantity, the band form picks the component, and the base form
 * checks the bounds and reads. A refusal at any stage comes back as none.
 */
#include "common/fields/constant_field.h"

namespace tarn {

FieldValue evaluate_constant_field(const FieldTableView& view, const FieldDescriptor& descriptor,
                                   std::int32_t component) {
    if (descriptor.kind != kFieldKindConstant || component < 0 || component >= descriptor.count) {
        return FieldValue::none();
    }
    // A negative index means the value sits in the descriptor itself, which has room for one, so a
    // larger count is refused.
    if (descriptor.index < 0) {
        return descriptor.count == 1 ? FieldValue::of(descriptor.inline_value) : FieldValue::none();
    }
    // The whole block [index, index + count) must lie in the table.
    if (view.constants == nullptr || std::int64_t{descriptor.index} + descriptor.count > view.constant_count) {
        return FieldValue::none();
    }
    return FieldValue::of(view.constants[descriptor.index + component]);
}

FieldValue evaluate_constant_field_at_band(const FieldTableView& view, const FieldDescriptor& descriptor,
                                           const FieldContext& context) {
    // Band 5 of a one-value constant reads component 0; with a count of 3 it finds nothing.
    return evaluate_constant_field(view, descriptor, descriptor.count == 1 ? 0 : context.band);
}

FieldValue lookup_constant_field_value(const FieldTableView& view, FieldHandle handle, const FieldContext& context,
                                       FieldValueType value_type, FieldQuantity quantity) {
    const FieldDescriptor* d = field_descriptor(view, handle);
    if (d == nullptr || d->value_type != value_type || d->quantity != quantity) return FieldValue::none();
    return evaluate_constant_field_at_band(view, *d, context);
}

}  // namespace tarn
