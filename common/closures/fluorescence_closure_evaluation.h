/*
 * Gives the fluorescence of both faces of a surface at one band, plus that of the face that was
 * hit. The table of pre-assembled spectra is tried first; if the scene has none, or its size, the
 * band or the primitive does not fit, control falls through to the bound state fields. Both paths
 * end in make_fluorescence_closure, which checks the values and the matrix set. A bad value read
 * from the table therefore gives the invalid closure and does not lead to the fields.
 */
#pragma once
// The fluorescence closure at a shading point: from the pre-assembled SIF
// spectra of the primitives when the scene holds them, otherwise from the
// published fluorescence state fields.

#include <cmath>
#include <cstdint>

#include "common/closures/closure_scene_view.h"
#include "common/closures/fluorescence_closure.h"
#include "common/device/host_device.h"
#include "common/fields/field_context.h"
#include "common/fields/field_evaluation.h"
#include "common/scene/table_entry.h"

namespace tarn {

namespace fluorescence_detail {

TARN_HOST_DEVICE inline FluorescenceClosure make_fluorescence_closure(const ClosureSceneView& scene, float normal_face,
                                                                      float reverse_face, bool is_back_face) {
    // The finite test is needed besides the sign test because positive infinity would pass v >= 0.
    auto emitted = [](float v) { return std::isfinite(v) && v >= 0.0f; };
    if (!emitted(normal_face) || !emitted(reverse_face) || scene.fluorescence_matrix_set_id < 0) {
        return FluorescenceClosure{};
    }
    return {normal_face, reverse_face, is_back_face ? reverse_face : normal_face, scene.fluorescence_matrix_set_id,
            true};
}

// The binding names a descriptor of this value type and quantity.
TARN_HOST_DEVICE inline bool binds(const ClosureSceneView& scene, ProcessStateFieldSlot slot, FieldValueType value_type,
                                   FieldQuantity quantity) {
    // A slot whose binding leads to no descriptor counts as not bound, so callers need no null
    // check of their own.
    const FieldDescriptor* d = field_descriptor(scene.fields, process_state_binding(scene, slot));
    return d != nullptr && d->value_type == value_type && d->quantity == quantity;
}

}  // namespace fluorescence_detail

TARN_HOST_DEVICE inline FluorescenceClosure evaluate_fluorescence_closure(const ClosureSceneView& scene,
                                                                          const FieldContext& context) {
    const std::int64_t bands = scene.sif_band_count;
    const std::int64_t primitives = scene.primitive_count;
    const std::int64_t band = context.band;
    if (scene.sif_sources_preassembled && table_has_entry(band, bands)) {
        // The scene-wide id wins when it is set; a negative one falls back to the primitive's own
        // id.
        const std::int64_t element =
            context.global_primitive_id >= 0 ? context.global_primitive_id : context.primitive_id;
        // The exact size check guarantees that both faces' blocks exist before either is indexed.
        if (table_has_entry(element, primitives) && scene.primitive_sif_spectra != nullptr &&
            scene.primitive_sif_value_count == 2 * bands * primitives) {
            // Values run primitive by primitive within a band, with all normal-face bands before
            // all reverse-face ones. With 10 primitives and 3 bands, band 2 and element 4 read
            // entry 24 for the normal face and 24 + 30 = 54 for the reverse, out of 60.
            const std::int64_t at = primitives * band + element;
            return fluorescence_detail::make_fluorescence_closure(scene, scene.primitive_sif_spectra[at],
                                                                  scene.primitive_sif_spectra[at + bands * primitives],
                                                                  context.is_back_face);
        }
    }

    if (scene.fluorescence_matrix_set_id < 0) return FluorescenceClosure{};
    // These two bindings are demanded only of scenes without pre-assembled sources; a
    // pre-assembled scene that fell through from above goes straight to the face spectra.
    if (!scene.sif_sources_preassembled &&
        (!fluorescence_detail::binds(scene, ProcessStateFieldSlot::AbsorptionPartition, FieldValueType::Spectral,
                                     FieldQuantity::AbsorptionPartition) ||
         !fluorescence_detail::binds(scene, ProcessStateFieldSlot::FluorescenceYield, FieldValueType::Scalar,
                                     FieldQuantity::FluorescenceYield))) {
        return FluorescenceClosure{};
    }
    auto face = [&](ProcessStateFieldSlot slot) {
        return evaluate_spectral_field(scene.fields, process_state_binding(scene, slot), context,
                                       FieldQuantity::FluorescenceSpectrum);
    };
    const FieldValue normal_face = face(ProcessStateFieldSlot::SifNormalFace);
    const FieldValue reverse_face = face(ProcessStateFieldSlot::SifReverseFace);
    // Both faces must be found even though one was hit, since the closure reports the two
    // together.
    if (!normal_face.found || !reverse_face.found) return FluorescenceClosure{};
    return fluorescence_detail::make_fluorescence_closure(scene, normal_face.value, reverse_face.value,
                                                          context.is_back_face);
}

}  // namespace tarn
