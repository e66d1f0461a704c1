/*
 * Evaluates a registered surface model for a pair of directions, or samples the next direction at
 * a path vertex. Both entries build a field context from the hit or position, evaluate a closure
 * in it, convert that to model parameters and only then call the model. A missing site or an
 * unusable closure gives a zero value or zero density instead of an error.
 */
#include "common/surfaces/registered_surface_entries.h"

#include "common/closures/material_optical_closure.h"
#include "common/closures/optical_sampling_weights_evaluation.h"
#include "common/closures/registered_surface_albedo.h"
#include "common/closures/thermal_closure_evaluation.h"
#include "common/closures/vertex_field_context.h"
#include "common/geometry/shading_frame.h"
#include "common/surfaces/registered_surface_parameters.h"
#include "common/surfaces/registered_surface_sampling.h"
#include "common/surfaces/water_surface_optics.h"

namespace tarn::surface {
namespace {

// The azimuth is applied in a frame built around the geometric normal of the hit; without a hit
// there is no such normal, and a fixed axis is returned.
float2 wind_tangent(const OpticalClosure& closure, const backend::RayHit* hit) {
    if (hit == nullptr) return {1.0f, 0.0f};
    float3 s, t;
    coordinate_system(hit->geometric_normal, s, t);
    return water_wind_tangent_direction(closure.water_wind_azimuth_deg, s, t);
}

}  // namespace

float evaluate_registered_surface(const ClosureSceneView& scene, const MaterialData& material, int32_t band,
                                  const float3& wo, const float3& wi, bool is_back_face, bool thermal,
                                  const backend::RayHit* hit, const float3* position, int32_t instance) {
    if (!is_registered_surface_material(material) || (hit == nullptr && position == nullptr)) return 0.0f;
    const FieldContext c = vertex_field_context(scene, material, band, is_back_face, hit, position, instance,
                                                HitDifferentials::CopyIfPresent);
    const RegisteredSurfaceAdapter model{material.surface_model_id};
    transport::SurfaceEvaluationContext ctx;
    // The thermal branch fills its parameters from the emissivity alone and leaves the tangent at
    // its default.
    if (thermal) {
        const ThermalClosure closure = evaluate_thermal_closure(scene, material, c);
        if (!closure.valid) return 0.0f;
        set_thermal_surface_parameters(closure.emissivity, ctx);
    } else {
        const OpticalClosure closure = evaluate_optical_closure(scene, material, c);
        if (!closure.valid) return 0.0f;
        set_optical_surface_parameters(model, closure, ctx);
        ctx.tangent_direction = wind_tangent(closure, hit);
    }
    ctx.valid = true;
    ctx.wo = wo;
    ctx.wi = wi;
    ctx.is_back_face = is_back_face;
    return registered_surface_evaluate(model, ctx);
}

void BackwardSurfaceSamplingVisitor::operator()(RegisteredSurfaceAdapter model) const noexcept {
    // On this and the other zero-density returns wi_out is not written, so a caller must look at
    // the density before the direction.
    if (hit == nullptr && position == nullptr) {
        *pdf_out = 0.0f;
        return;
    }
    FieldContext c = vertex_field_context(*scene, *material, 0, is_back_face, hit, position, instance_id,
                                          HitDifferentials::CopyIfPresent);
    // The hit's own side decides which closure is evaluated, while the visitor's flag still
    // selects the reflectance replaced below and the side given to the model.
    if (hit != nullptr) c.is_back_face = hit->is_back_face;
    OpticalClosure closure = evaluate_optical_closure(*scene, *material, c);
    if (!closure.valid) {
        // A Lambertian surface sampled without weights can do without a valid closure: it goes on
        // with reflectance 1 and transmittance 0, so a direction is still drawn.
        if (!(skip_sampling_weights && model.model_id == kSurfaceLambertianId)) {
            *pdf_out = 0.0f;
            return;
        }
        closure.reflectance_front = closure.reflectance_back = 1.0f;
        closure.transmittance = 0.0f;
    }
    if (!skip_sampling_weights) {
        const OpticalSamplingWeights w = evaluate_optical_sampling_weights(*scene, *material, c);
        // Invalid weights are no failure; the closure's own lobe values then stay in place.
        if (w.valid) {
            (is_back_face ? closure.reflectance_back : closure.reflectance_front) = w.reflectance;
            closure.transmittance = w.transmittance;
        }
    }
    transport::SurfaceEvaluationContext ctx;
    set_optical_surface_parameters(model, closure, ctx);
    ctx.tangent_direction = wind_tangent(closure, hit);
    ctx.valid = true;
    ctx.wo = *wo;
    ctx.is_back_face = is_back_face;
    // The density is passed on only if it compares greater than zero, so a negative or NaN result
    // reaches the caller as 0.
    const SurfaceDirectionSample s = sample_registered_surface(model, ctx, random[0], random[1], random[2]);
    *wi_out = s.wi;
    *pdf_out = s.pdf > 0.0f ? s.pdf : 0.0f;
}

}  // namespace tarn::surface
