/*
 * Turns a field handle into a value at a shading point by checking its descriptor and then
 * branching on its kind. Both evaluators refuse a missing descriptor or one of the wrong value
 * type or quantity before they hand over to the constant, state-field or texture code.
 */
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
            // Any kind other than the two above lands here, not just textures.
            return evaluate_spectral_texture_field(view, *d, context, quantity);
    }
}

FieldValue evaluate_temperature_field(const FieldTableView& view, FieldHandle handle, const FieldContext& context) {
    const FieldDescriptor* d = field_descriptor(view, handle);
    if (d == nullptr || d->value_type != FieldValueType::Scalar || d->quantity != FieldQuantity::Temperature ||
        d->count != 1) {
        return FieldValue::none();
    }
    switch (d->kind) {
        case kFieldKindConstant:
            return evaluate_constant_field(view, *d, 0);
        case kFieldKindStateField:
            return evaluate_state_field(view, *d, context, FieldValueType::Scalar, FieldQuantity::Temperature);
        case kFieldKindTexture: {
            if (view.textures == nullptr || d->index < 0 || d->index >= view.texture_count) return FieldValue::none();
            const Texture2DResource& texture = view.textures[d->index];
            // A bad texture index or channel count ends the lookup at once; the fallback is tried
            // only after a sample that found nothing.
            if (texture.channels != 1) return FieldValue::none();
            const FieldValue v = sample_texture_channel(view, texture, context, 0);
            if (v.found) return v;
            // The fallback must itself be a scalar temperature constant. One that names another
            // texture finds nothing, so fallbacks cannot chain or loop.
            return lookup_constant_field_value(view, d->fallback, context, FieldValueType::Scalar,
                                               FieldQuantity::Temperature);
        }
        default:
            return FieldValue::none();
    }
}

}  // namespace tarn
