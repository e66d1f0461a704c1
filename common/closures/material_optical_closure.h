#pragma once
// The optical closure of a scene material: through its compiled row and the
// field tables, or, under the field-program profile "constant", from the
// direct per-band parameters of a registered surface.

#include "common/closures/closure_scene_view.h"
#include "common/closures/optical_closure.h"
#include "common/fields/field_context.h"
#include "common/materials/material_records.h"

namespace tarn {

OpticalClosure evaluate_optical_closure(const ClosureSceneView& scene, const MaterialData& material,
                                        const FieldContext& context);

// Parameter k of `band` of a material: spectral_offset + k x band count + band
// in the spectral parameter table, NaN beyond its end (which every range
// check refuses). The offset and band must already be checked non-negative.
float direct_material_parameter(const ClosureSceneView& scene, const MaterialData& material, std::int32_t k,
                                std::int32_t band);

}  // namespace tarn
