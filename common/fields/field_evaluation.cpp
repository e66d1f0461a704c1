#include "common/fields/field_evaluation.h"

namespace tarn {

FieldValue evaluate_spectral_field(const FieldTableView& view, FieldHandle handle, const FieldContext& context,
                                   FieldQuantity quantity) {
    const FieldDescriptor* d = field_descriptor(view, handle);
    if (d == nullptr || d->quantity != quantity || d->value_type != FieldValueType::Spectral) return FieldValue::none();
    switch (d->kind) {
        case kFieldKindStateField:
            return evaluate_state_field(view, *d, context, FieldValueType::Spectral, quantity);
        case kFieldKindConstant:
            return evaluate_constant_field_at_band(view, *d, context);
        default:
            return evaluate_spectral_texture_field(view, *d, context, quantity);
    }
}

}  // namespace tarn
