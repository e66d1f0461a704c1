#pragma once
// Band-mean reflectance and transmittance of a material, the lobe weights a
// path uses to choose between reflection and transmission.

#include "common/closures/closure_scene_view.h"
#include "common/closures/optical_closure_evaluation.h"
#include "common/closures/optical_sampling_weight_cache.h"
#include "common/closures/optical_sampling_weights.h"
#include "common/device/host_device.h"
#include "common/fields/field_context.h"
#include "common/materials/material_records.h"

namespace tarn {

// The same means for one compiled row, always evaluated band by band.
TARN_HOST_DEVICE inline OpticalSamplingWeights band_mean_sampling_weights(const ClosureSceneView& scene,
                                                  const CompiledOpticalProperty& property,
                                                  const FieldContext& context) {
    if (scene.band_count <= 0) return {};
    FieldContext band_context = context;
    // Summed in double: up to hundreds of bands of values near 1.
    double reflectance = 0.0;
    double transmittance = 0.0;
    for (std::int32_t b = 0; b < scene.band_count; ++b) {
        band_context.band = b;
        band_context.wavelength_nm = band_wavelength_or(scene, b, context.wavelength_nm);
        const OpticalClosure c = evaluate_optical_closure(scene.fields, property, band_context);
        if (!c.valid) return {};
        reflectance += c.reflectance;
        transmittance += c.transmittance;
    }
    OpticalSamplingWeights w;
    w.reflectance = static_cast<float>(reflectance / scene.band_count);
    w.transmittance = static_cast<float>(transmittance / scene.band_count);
    w.valid = w.reflectance + w.transmittance > 0.0f;
    if (!w.valid) return {};
    return w;
}

// Means over every band of the scene of the compiled closure (also under the
// profile "constant") at the context's point; invalid when any band's closure
// is invalid or both means are 0. Served from the scene's cache when it holds
// the row.
TARN_HOST_DEVICE inline OpticalSamplingWeights evaluate_optical_sampling_weights(const ClosureSceneView& scene, const MaterialData& material,
                                                         const FieldContext& context) {
    const CompiledOpticalProperty* property = optical_property_of(scene, material);
    if (property == nullptr || scene.band_count <= 0) return {};
    if (scene.sampling_weight_cache != nullptr) {
        const OpticalSamplingWeights* cached =
            scene.sampling_weight_cache->find(scene, material.property_index, context.is_back_face);
        if (cached != nullptr) return *cached;
    }
    return band_mean_sampling_weights(scene, *property, context);
}

}  // namespace tarn
