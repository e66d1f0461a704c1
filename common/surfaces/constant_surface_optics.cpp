#include "common/surfaces/constant_surface_optics.h"

#include <algorithm>

#include "common/closures/material_optical_closure.h"
#include "common/closures/optical_sampling_weight_cache.h"
#include "common/closures/optical_sampling_weights_evaluation.h"
#include "common/closures/registered_surface_albedo.h"
#include "common/surfaces/registered_surface_parameters.h"

namespace tarn::surface {
namespace {

// Whether the material's closure and lobe weights read nothing of the
// shading point (the profile "constant" reads direct parameters for the
// closure, but the weights still come from the compiled row).
bool tabulated(const ClosureSceneView& scene, const MaterialData& material) {
    if (!is_registered_surface_material(material) || material.surface_model_id == kSurfaceWaterId) return false;
    const CompiledOpticalProperty* property = optical_property_of(scene, material);
    return property != nullptr && optical_row_reads_constants_only(scene.fields, *property);
}

// The context every band of a side is evaluated in: the defaults of a
// vertex's context, which a constants-only closure does not read.
FieldContext side_context(const ClosureSceneView& scene, int32_t band, bool back_face) {
    FieldContext c;
    c.band = band;
    c.wavelength_nm = band_wavelength_or(scene, band, 0.0f);
    c.is_back_face = back_face;
    return c;
}

void fill_side(const ClosureSceneView& scene, const MaterialData& material, bool back_face,
               ConstantSurfaceBand* bands, ConstantSurfaceSide& side) {
    const RegisteredSurfaceAdapter model{material.surface_model_id};
    OpticalClosure band_zero;
    for (int32_t b = 0; b < scene.band_count; ++b) {
        const OpticalClosure closure = evaluate_optical_closure(scene, material, side_context(scene, b, back_face));
        if (b == 0) band_zero = closure;
        ConstantSurfaceBand& out = bands[b];
        out.valid = closure.valid;
        if (!closure.valid) continue;
        transport::SurfaceEvaluationContext parameters;
        set_optical_surface_parameters(model, closure, parameters);
        std::copy(parameters.parameters, parameters.parameters + 4, out.parameters);
        out.albedo = closure.reflectance + closure.transmittance;
    }
    side.bands = bands;
    side.band_count = scene.band_count;
    // As the sampler does at a vertex: band 0's closure, its lobes weighted
    // by the band means when they are valid.
    side.samples = band_zero.valid;
    if (!side.samples) return;
    const OpticalSamplingWeights w =
        evaluate_optical_sampling_weights(scene, material, side_context(scene, 0, back_face));
    if (w.valid) {
        (back_face ? band_zero.reflectance_back : band_zero.reflectance_front) = w.reflectance;
        band_zero.transmittance = w.transmittance;
    }
    transport::SurfaceEvaluationContext parameters;
    set_optical_surface_parameters(model, band_zero, parameters);
    std::copy(parameters.parameters, parameters.parameters + 4, side.sampling_parameters);
}

}  // namespace

ConstantSurfaceOptics::ConstantSurfaceOptics(const ClosureSceneView& scene) {
    if (scene.materials == nullptr || scene.material_count <= 0 || scene.band_count <= 0) return;
    const auto count = static_cast<std::size_t>(scene.material_count);
    std::size_t tables = 0;
    for (std::size_t m = 0; m < count; ++m) tables += tabulated(scene, scene.materials[m]) ? 2 : 0;
    materials_ = scene.materials;
    sides_.assign(2 * count, ConstantSurfaceSide{});
    bands_.assign(tables * static_cast<std::size_t>(scene.band_count), ConstantSurfaceBand{});
    ConstantSurfaceBand* next = bands_.data();
    for (std::size_t m = 0; m < count; ++m) {
        if (!tabulated(scene, scene.materials[m])) continue;
        for (const bool back : {false, true}) {
            fill_side(scene, scene.materials[m], back, next, sides_[2 * m + (back ? 1 : 0)]);
            next += scene.band_count;
        }
    }
    side_data_ = sides_.data();
    side_count_ = static_cast<std::ptrdiff_t>(sides_.size());
}

}  // namespace tarn::surface
