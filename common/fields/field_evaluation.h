#pragma once
// Evaluation of a spectral field handle of any kind at a shading point, and
// the evaluators it dispatches to.

#include "common/device/host_device.h"
#include "common/fields/constant_field.h"
#include "common/fields/field_context.h"
#include "common/fields/field_table_view.h"
#include "common/fields/field_value.h"
#include "common/fields/spectral_texture_field.h"
#include "common/fields/state_field_lookup.h"
#include "common/fields/texture_sampling.h"
#include "common/materials/field_records.h"
#include "common/scene/table_entry.h"

namespace tarn {

// The spectral field named by `handle` at the context's band and wavelength:
// a band constant, a per-primitive state field or a texture. Found only when
// the descriptor is spectral and supplies `quantity`.
TARN_HOST_DEVICE inline FieldValue evaluate_spectral_field(const FieldTableView& view, FieldHandle handle,
                                                           const FieldContext& context, FieldQuantity quantity) {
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

// A scalar temperature descriptor of any kind named by `handle`. Textures
// must have a single channel and fall back to their constant where they give
// no value.
TARN_HOST_DEVICE inline FieldValue evaluate_temperature_field(const FieldTableView& view, FieldHandle handle,
                                                              const FieldContext& context) {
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
            if (view.textures == nullptr || !table_has_entry(d->index, view.texture_count)) return FieldValue::none();
            const Texture2DResource& texture = view.textures[d->index];
            if (texture.channels != 1) return FieldValue::none();
            const FieldValue v = sample_texture_channel(view, texture, context, 0);
            if (v.found) return v;
            return lookup_constant_field_value(view, d->fallback, context, FieldValueType::Scalar,
                                               FieldQuantity::Temperature);
        }
        default:
            return FieldValue::none();
    }
}

}  // namespace tarn
