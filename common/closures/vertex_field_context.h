#pragma once
// The field context at a path vertex that the registered-surface entries
// evaluate a material at: taken from the hit when there is one, else from a
// bare position in an instance, with the band, its wavelength and the side.

#include <cstdint>

#include "common/closures/closure_scene_view.h"
#include "common/device/host_device.h"
#include "common/fields/field_context.h"
#include "common/geometry/ray.h"
#include "common/geometry/vector_types.h"
#include "common/materials/material_records.h"

namespace tarn {

// Without a hit, `position` (with `instance`) places the context; without
// either, the context keeps its default geometry.
TARN_HOST_DEVICE inline FieldContext vertex_field_context(const ClosureSceneView& scene, const MaterialData& material,
                                         std::int32_t band, bool is_back_face, const backend::RayHit* hit,
                                         const float3* position, std::int32_t instance,
                                         HitDifferentials differentials) {
    FieldContext c;
    if (hit != nullptr) {
        c = field_context_from_hit(*hit, differentials);
    } else if (position != nullptr) {
        c.position = *position;
        c.instance_id = instance;
        c.material_id = material.property_index;
    }
    c.band = band;
    c.wavelength_nm = band_wavelength_or(scene, band, 0.0f);
    c.is_back_face = is_back_face;
    return c;
}

}  // namespace tarn
