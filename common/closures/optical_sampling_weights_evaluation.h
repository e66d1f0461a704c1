#pragma once
// Band-mean reflectance and transmittance of a material, the lobe weights a
// path uses to choose between reflection and transmission.

#include "common/closures/closure_scene_view.h"
#include "common/closures/optical_sampling_weights.h"
#include "common/fields/field_context.h"
#include "common/materials/material_records.h"

namespace tarn {

// Means over every band of the scene of the compiled closure (also under the
// profile "constant") at the context's point; invalid when any band's closure
// is invalid or both means are 0. Served from the scene's cache when it holds
// the row.
OpticalSamplingWeights evaluate_optical_sampling_weights(const ClosureSceneView& scene, const MaterialData& material,
                                                         const FieldContext& context);

// The same means for one compiled row, always evaluated band by band.
OpticalSamplingWeights band_mean_sampling_weights(const ClosureSceneView& scene,
                                                  const CompiledOpticalProperty& property,
                                                  const FieldContext& context);

}  // namespace tarn
