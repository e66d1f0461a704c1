#include "common/fields/constant_field.h"

namespace tarn {
namespace {

// constants[index + component], when [index, index + count) lies in the table.
FieldValue table_constant(const FieldTableView& view, std::int32_t index, std::int32_t count,
                          std::int32_t component) {
    if (view.constants == nullptr || index < 0) return FieldValue::none();
    if (std::int64_t{index} + count > view.constant_count) return FieldValue::none();
    return FieldValue::of(view.constants[index + component]);
}

}  // namespace

FieldValue evaluate_constant_field(const FieldTableView& view, const FieldDescriptor& descriptor,
                                   std::int32_t component) {
    if (descriptor.kind != kFieldKindConstant || component < 0 || component >= descriptor.count) {
        return FieldValue::none();
    }
    if (descriptor.index < 0) {
        return descriptor.count == 1 ? FieldValue::of(descriptor.inline_value) : FieldValue::none();
    }
    return table_constant(view, descriptor.index, descriptor.count, component);
}

FieldValue lookup_constant_field_value(const FieldTableView& view, FieldHandle handle, const FieldContext& context,
                                       FieldValueType value_type, FieldQuantity quantity) {
    const FieldDescriptor* d = field_descriptor(view, handle);
    if (d == nullptr || d->kind != kFieldKindConstant || d->value_type != value_type || d->quantity != quantity) {
        return FieldValue::none();
    }
    if (d->count == 1) {
        if (d->index < 0) return FieldValue::of(d->inline_value);
        return table_constant(view, d->index, 1, 0);
    }
    if (context.band < 0 || context.band >= d->count) return FieldValue::none();
    return table_constant(view, d->index, d->count, context.band);
}

}  // namespace tarn
