#pragma once
// The optical closure of a scene material: through its compiled row and the
// field tables, or, under the field-program profile "constant", from the
// direct per-band parameters of a registered surface.

#include <cstdint>
#include <limits>

#include "common/closures/closure_scene_view.h"
#include "common/closures/optical_closure.h"
#include "common/closures/optical_closure_building.h"
#include "common/closures/optical_closure_evaluation.h"
#include "common/device/host_device.h"
#include "common/fields/field_context.h"
#include "common/materials/material_records.h"
#include "common/materials/registered_surface_ids.h"
#include "common/scene/table_entry.h"

namespace tarn {

// Parameter k of `band` of a material: spectral_offset + k x band count + band
// in the spectral parameter table, NaN beyond its end (which every range
// check refuses). The offset and band must already be checked non-negative.
TARN_HOST_DEVICE inline float direct_material_parameter(const ClosureSceneView& scene, const MaterialData& material,
                                                        std::int32_t k, std::int32_t band) {
    const std::int64_t at =
        std::int64_t{material.spectral_offset} + std::int64_t{k} * scene.band_count + std::int64_t{band};
    if (scene.fields.constants == nullptr || !table_has_entry(at, scene.fields.constant_count)) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    return scene.fields.constants[at];
}

namespace material_closure_detail {

// Registered surfaces whose direct parameters carry Rb and T after R.
TARN_HOST_DEVICE inline bool has_back_and_transmission_parameters(std::uint32_t model) {
    return model == kSurfaceDiffuseTransmitterId || model == kSurfaceRpvId || model == kSurfaceWaterId;
}

TARN_HOST_DEVICE inline OpticalClosure direct_optical_closure(const ClosureSceneView& scene,
                                                              const MaterialData& material,
                                                              const CompiledOpticalProperty& property,
                                                              const FieldContext& context) {
    const std::int32_t band = context.band;
    if (!table_has_entry(band, scene.band_count) || material.spectral_offset < 0 ||
        material.type != MaterialType::RegisteredSurface) {
        return invalid_optical_closure();
    }
    auto p = [&](std::int32_t k) { return direct_material_parameter(scene, material, k, band); };
    switch (property.closure_kind) {
        case kClosureRpv:
            return make_rpv_closure(p(0), p(1), p(2), p(3));
        case kClosureWater:
            return make_water_closure({p(0), p(1), p(2), p(3), p(4)});
        case kClosureDiffuse: {
            const float r = p(0);
            const bool sided = has_back_and_transmission_parameters(material.surface_model_id);
            return make_diffuse_closure(r, sided ? p(1) : r, sided ? p(2) : 0.0f, property.energy_policy,
                                        context.is_back_face);
        }
        default:
            return invalid_optical_closure();
    }
}

}  // namespace material_closure_detail

TARN_HOST_DEVICE inline OpticalClosure evaluate_optical_closure(const ClosureSceneView& scene,
                                                                const MaterialData& material,
                                                                const FieldContext& context) {
    const CompiledOpticalProperty* property = optical_property_of(scene, material);
    if (property == nullptr) return invalid_optical_closure();
    if (scene.constant_profile)
        return material_closure_detail::direct_optical_closure(scene, material, *property, context);
    return evaluate_optical_closure(scene.fields, *property, context);
}

}  // namespace tarn
