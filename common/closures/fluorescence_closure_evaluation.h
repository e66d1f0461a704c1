#pragma once
// The fluorescence closure at a shading point: from the pre-assembled SIF
// spectra of the primitives when the scene holds them, otherwise from the
// published fluorescence state fields.

#include "common/closures/closure_scene_view.h"
#include "common/closures/fluorescence_closure.h"
#include "common/fields/field_context.h"

namespace tarn {

FluorescenceClosure evaluate_fluorescence_closure(const ClosureSceneView& scene, const FieldContext& context);

}  // namespace tarn
