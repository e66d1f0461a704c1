#pragma once
// The thermal closure of a scene material: temperatures (one, or sunlit and
// shaded) and the emissivity at the context's band.

#include <cmath>
#include <cstdint>

#include "common/closures/closure_scene_view.h"
#include "common/closures/material_optical_closure.h"
#include "common/closures/thermal_closure.h"
#include "common/device/host_device.h"
#include "common/fields/field_context.h"
#include "common/fields/field_evaluation.h"
#include "common/materials/material_records.h"
#include "common/scene/table_entry.h"

namespace tarn {

namespace thermal_closure_detail {

TARN_HOST_DEVICE inline bool valid_emissivity(float e) { return e >= 0.0f && e <= 1.0f; }

TARN_HOST_DEVICE inline ThermalClosure make_thermal_closure(float temperature, float sunlit, float shaded,
                                                            float emissivity, bool split) {
    if (!emitting_temperature(temperature) || !emitting_temperature(sunlit) || !emitting_temperature(shaded) ||
        !valid_emissivity(emissivity)) {
        return ThermalClosure{};
    }
    return {temperature, sunlit, shaded, emissivity, split, true};
}

// Out of line on the device: the scene record's profile keeps this path
// live in every program, and inlined at each closure site it tripled the
// energy-balance module's compile time.
TARN_HOST_DEVICE TARN_DEVICE_NOINLINE inline ThermalClosure direct_thermal_closure(const ClosureSceneView& scene,
                                                              const MaterialData& material,
                                                              const FieldContext& context) {
    const std::int32_t band = context.band;
    // An emissivity beyond the table reads as NaN, which the closure refuses.
    if (!table_has_entry(band, scene.band_count) || material.spectral_offset < 0) return ThermalClosure{};
    const float t = material.params[2];
    const bool split = material.params[3] > 0.0f && material.params[4] > 0.0f;
    const float sunlit = split ? material.params[3] : t;
    const float shaded = split ? material.params[4] : t;
    return make_thermal_closure(t, sunlit, shaded, direct_material_parameter(scene, material, 0, band), split);
}

}  // namespace thermal_closure_detail

// Registered surfaces under the profile "constant" read the material's
// params and per-band emissivity directly; everything else reads the compiled
// thermal row, whose temperature yields to a published process temperature.
TARN_HOST_DEVICE inline ThermalClosure evaluate_thermal_closure(const ClosureSceneView& scene,
                                                                const MaterialData& material,
                                                                const FieldContext& context) {
    const CompiledThermalProperty* property = thermal_property_of(scene, material);
    if (property == nullptr) return ThermalClosure{};
    if (scene.constant_profile && material.type == MaterialType::RegisteredSurface) {
        return thermal_closure_detail::direct_thermal_closure(scene, material, context);
    }
    const FieldTableView& view = scene.fields;
    const FieldHandle process_temperature = process_state_binding(scene, ProcessStateFieldSlot::Temperature);
    const FieldHandle temperature_handle = process_temperature >= 0 ? process_temperature : property->temperature;
    const FieldValue t = evaluate_temperature_field(view, temperature_handle, context);
    const FieldValue sunlit = evaluate_temperature_field(view, property->temperature_sunlit, context);
    const FieldValue shaded = evaluate_temperature_field(view, property->temperature_shaded, context);
    const FieldValue e = evaluate_spectral_field(view, property->emissivity, context, FieldQuantity::Emissivity);
    if (!t.found || !sunlit.found || !shaded.found || !e.found) return ThermalClosure{};
    return thermal_closure_detail::make_thermal_closure(t.value, sunlit.value, shaded.value, e.value,
                                                        property->split_sunlit_shaded != 0);
}

}  // namespace tarn
