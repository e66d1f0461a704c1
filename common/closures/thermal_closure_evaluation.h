#pragma once
// The thermal closure of a scene material: temperatures (one, or sunlit and
// shaded) and the emissivity at the context's band.

#include "common/closures/closure_scene_view.h"
#include "common/closures/thermal_closure.h"
#include "common/fields/field_context.h"
#include "common/materials/material_records.h"

namespace tarn {

// Registered surfaces under the profile "constant" read the material's
// params and per-band emissivity directly; everything else reads the compiled
// thermal row, whose temperature yields to a published process temperature.
ThermalClosure evaluate_thermal_closure(const ClosureSceneView& scene, const MaterialData& material,
                                        const FieldContext& context);

}  // namespace tarn
