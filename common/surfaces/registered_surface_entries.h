#pragma once
// The renderers' entries to the registered surface models: build the field
// context at a path vertex, evaluate the material's closure there, fill the
// model parameters, and evaluate (or sample) the model.

#include <cstdint>
#include <new>

#include "common/closures/closure_scene_view.h"
#include "common/closures/material_optical_closure.h"
#include "common/closures/optical_closure.h"
#include "common/closures/optical_sampling_weights_evaluation.h"
#include "common/closures/registered_surface_albedo.h"
#include "common/closures/thermal_closure_evaluation.h"
#include "common/closures/vertex_field_context.h"
#include "common/device/host_device.h"
#include "common/fields/field_context.h"
#include "common/geometry/ray.h"
#include "common/geometry/shading_frame.h"
#include "common/scene/table_entry.h"
#include "common/surfaces/constant_surface_optics.h"
#include "common/surfaces/registered_surface_model.h"
#include "common/surfaces/registered_surface_parameters.h"
#include "common/surfaces/registered_surface_sampling.h"
#include "common/surfaces/water_surface_optics.h"

#ifndef TARN_SURFACE_CACHED_BANDS
#define TARN_SURFACE_CACHED_BANDS 16
#endif

namespace tarn::surface {

namespace entries_detail {

// The up-wind axis of a water surface in the tangent frame of the hit; (1, 0)
// without a hit. Only the water model reads it.
TARN_HOST_DEVICE inline float2 wind_tangent(RegisteredSurfaceAdapter model, const OpticalClosure& closure,
                                            const backend::RayHit* hit) {
    if (hit == nullptr || model.model_id != kSurfaceWaterId) return {1.0f, 0.0f};
    float3 s, t;
    coordinate_system(hit->geometric_normal, s, t);
    return water_wind_tangent_direction(closure.water_wind_azimuth_deg, s, t);
}

}  // namespace entries_detail

// A registered surface at one path vertex with a hit, or without one at
// `position` in `instance`. Its field context is built once and its optical
// closure evaluated at most once per band, however many direction pairs the
// vertex is evaluated for (the sun, the BRF views, the next direction) and
// whether the sampler or the albedo asks for it. Lives on the caller's stack;
// the hit, position and scene must outlive it.
class RegisteredSurfaceVertex {
public:
    TARN_HOST_DEVICE RegisteredSurfaceVertex(const ClosureSceneView& scene, const MaterialData* material,
                                             bool is_back_face, const backend::RayHit* hit, const float3* position,
                                             int32_t instance) noexcept;

    // The model's value for (wo, wi) at `band`. 0 when the material is null or
    // not a registered surface, its closure is invalid, or nothing applies.
    // `thermal`: reflect 1 - emissivity instead of the optical closure.
    TARN_HOST_DEVICE float evaluate(int32_t band, const float3& wo, const float3& wi, bool thermal) noexcept;

    // Reflectance plus transmittance of `band`'s optical closure; 0 where
    // evaluate gives 0 for want of a usable material or a valid closure.
    TARN_HOST_DEVICE float albedo(int32_t band) noexcept;

    // Band 0's optical closure (invalid when the vertex is unusable) and the
    // field context of band 0 it was evaluated in: what the direction sampler
    // starts from.
    TARN_HOST_DEVICE const OpticalClosure& band_zero_closure() noexcept;
    TARN_HOST_DEVICE const FieldContext& band_zero_context() noexcept;
    TARN_HOST_DEVICE bool is_back_face() const noexcept { return is_back_face_; }
    // The material's side in the view's table of constant closures, or null.
    TARN_HOST_DEVICE const ConstantSurfaceSide* constant_side() const noexcept { return constant_; }

private:
    // One band's evaluation context, its model parameters, tangent (water
    // only) and validity filled once in place; each evaluation sets only the
    // directions. And the closure's albedo.
    struct BandParameters {
        transport::SurfaceEvaluationContext model;
        float albedo;
    };
    // Storage whose band is constructed when first evaluated, so a vertex
    // pays only for the bands it uses.
    union BandSlot {
        TARN_HOST_DEVICE BandSlot() noexcept {}
        BandParameters p;
    };
    // The same for the field context and band 0's closure, which a vertex
    // whose bands are all tabulated never asks for.
    union ContextSlot {
        TARN_HOST_DEVICE ContextSlot() noexcept {}
        FieldContext value;
    };
    union ClosureSlot {
        TARN_HOST_DEVICE ClosureSlot() noexcept {}
        OpticalClosure value;
    };
    // Bands beyond this are evaluated on every call instead: the cache only
    // spares work, the values are the same. The device programs' PTX keeps
    // fewer, its continuation stack being small.
    static constexpr int32_t kCachedBands = TARN_SURFACE_CACHED_BANDS;

    TARN_HOST_DEVICE float evaluate_model(int32_t band, const float3& wo, const float3& wi, bool thermal,
                                          const ConstantSurfaceBand* tabulated) noexcept;
    TARN_HOST_DEVICE BandParameters& optical(int32_t band) noexcept;
    TARN_HOST_DEVICE void optical_parameters(int32_t band, BandParameters& out) noexcept;
    TARN_HOST_DEVICE void set_band(int32_t band) noexcept;

    const ClosureSceneView* scene_;
    const MaterialData* material_;
    const backend::RayHit* hit_;
    const float3* position_;
    int32_t instance_;
    bool is_back_face_;
    bool usable_;
    bool has_band_zero_closure_ = false;
    // A tabulated material needs no field context until something outside
    // the table (thermal closures, bands beyond the table) asks for it.
    bool has_context_ = false;
    const ConstantSurfaceSide* constant_ = nullptr;
    ContextSlot context_;        // constructed once has_context_ is set
    uint32_t cached_ = 0;        // bit b: bands_[b] holds band b's optical parameters
    BandSlot bands_[kCachedBands];
    BandSlot uncached_;          // the last band beyond kCachedBands, or the thermal band
    ClosureSlot band_zero_closure_;  // constructed once has_band_zero_closure_ is set
};

// Value of the material's model for (wo, wi) at a vertex with a hit, or
// without one at `position` (may be null) in `instance`, as
// RegisteredSurfaceVertex::evaluate gives it.
TARN_HOST_DEVICE float evaluate_registered_surface(const ClosureSceneView& scene, const MaterialData& material,
                                                   int32_t band, const float3& wo, const float3& wi, bool is_back_face,
                                                   bool thermal, const backend::RayHit* hit, const float3* position,
                                                   int32_t instance);

// Samples the next direction of a backward path at a registered surface.
// With `vertex`, the same site set up for evaluation, its band-0 closure is
// used instead of being evaluated again.
struct BackwardSurfaceSamplingVisitor {
    const ClosureSceneView* scene = nullptr;
    const MaterialData* material = nullptr;
    const backend::RayHit* hit = nullptr;  // or null, then `position`
    const float3* position = nullptr;
    int32_t instance_id = -1;
    bool is_back_face = false;           // selects the back reflectance; disables water
    bool skip_sampling_weights = false;  // use the closure's own values
    const float3* wo = nullptr;          // local shading frame
    const float* random = nullptr;       // u1, u2, u3
    float3* wi_out = nullptr;
    float* pdf_out = nullptr;
    RegisteredSurfaceVertex* vertex = nullptr;

    TARN_HOST_DEVICE void operator()(RegisteredSurfaceAdapter model) const noexcept;
};

TARN_HOST_DEVICE inline RegisteredSurfaceVertex::RegisteredSurfaceVertex(const ClosureSceneView& scene,
                                                                         const MaterialData* material,
                                                                         bool is_back_face, const backend::RayHit* hit,
                                                                         const float3* position,
                                                                         int32_t instance) noexcept
    : scene_(&scene),
      material_(material),
      hit_(hit),
      position_(position),
      instance_(instance),
      is_back_face_(is_back_face),
      usable_(material != nullptr && is_registered_surface_material(*material) &&
              (hit != nullptr || position != nullptr)) {
    if (usable_ && scene.constant_surfaces != nullptr)
        constant_ = scene.constant_surfaces->find(material, is_back_face);
}

TARN_HOST_DEVICE inline void RegisteredSurfaceVertex::set_band(int32_t band) noexcept {
    if (!has_context_) {
        if (usable_)
            new (&context_.value) FieldContext(vertex_field_context(*scene_, *material_, 0, is_back_face_, hit_,
                                                                    position_, instance_,
                                                                    HitDifferentials::CopyIfPresent));
        else
            new (&context_.value) FieldContext;
        has_context_ = true;
    }
    context_.value.band = band;
    context_.value.wavelength_nm = band_wavelength_or(*scene_, band, 0.0f);
}

TARN_HOST_DEVICE inline void RegisteredSurfaceVertex::optical_parameters(int32_t band, BandParameters& out) noexcept {
    set_band(band);
    const OpticalClosure closure = evaluate_optical_closure(*scene_, *material_, context_.value);
    if (band == 0) {
        new (&band_zero_closure_.value) OpticalClosure(closure);
        has_band_zero_closure_ = true;
    }
    out.model.valid = closure.valid;
    out.model.is_back_face = is_back_face_;
    if (!closure.valid) return;
    const RegisteredSurfaceAdapter model{material_->surface_model_id};
    set_optical_surface_parameters(model, closure, out.model);
    out.model.tangent_direction = entries_detail::wind_tangent(model, closure, hit_);
    out.albedo = closure.reflectance + closure.transmittance;
}

TARN_HOST_DEVICE inline RegisteredSurfaceVertex::BandParameters& RegisteredSurfaceVertex::optical(
    int32_t band) noexcept {
    if (!table_has_entry(band, kCachedBands)) {
        optical_parameters(band, *new (&uncached_.p) BandParameters);
        return uncached_.p;
    }
    const uint32_t bit = 1u << band;
    if ((cached_ & bit) == 0) {
        optical_parameters(band, *new (&bands_[band].p) BandParameters);
        cached_ |= bit;
    }
    return bands_[band].p;
}

// A tabulated band of the two simplest models, what the sun and the next
// direction ask of nearly every vertex, is answered here in the caller;
// everything else out of line.
TARN_HOST_DEVICE TARN_HOT_INLINE inline float RegisteredSurfaceVertex::evaluate(int32_t band, const float3& wo,
                                                                                const float3& wi,
                                                                                bool thermal) noexcept {
    if (!usable_) return 0.0f;
    const ConstantSurfaceBand* tabulated =
        !thermal && constant_ != nullptr && table_has_entry(band, constant_->band_count) ? &constant_->bands[band]
                                                                                         : nullptr;
    if (tabulated != nullptr) {
        if (!tabulated->valid) return 0.0f;
        float value;
        if (simple_surface_value(material_->surface_model_id, tabulated->parameters, is_back_face_, wo.z, wi.z, value))
            return value;
    }
    return evaluate_model(band, wo, wi, thermal, tabulated);
}

TARN_HOST_DEVICE TARN_HOST_NOINLINE inline float RegisteredSurfaceVertex::evaluate_model(int32_t band, const float3& wo,
                                                                                         const float3& wi, bool thermal,
                                                                                         const ConstantSurfaceBand* tabulated) noexcept {
    // A usable vertex's valid tabulated band (evaluate checked both), or none.
    if (tabulated != nullptr) {
        transport::SurfaceEvaluationContext model;
        for (int k = 0; k < 4; ++k) model.parameters[k] = tabulated->parameters[k];
        model.valid = true;
        model.is_back_face = is_back_face_;
        model.wo = wo;
        model.wi = wi;
        return registered_surface_evaluate(RegisteredSurfaceAdapter{material_->surface_model_id}, model);
    }
    transport::SurfaceEvaluationContext* model;
    if (thermal) {
        set_band(band);
        const ThermalClosure closure = evaluate_thermal_closure(*scene_, *material_, context_.value);
        model = &(new (&uncached_.p) BandParameters)->model;
        model->valid = closure.valid;
        model->is_back_face = is_back_face_;
        if (closure.valid) set_thermal_surface_parameters(closure.emissivity, *model);
    } else {
        model = &optical(band).model;
    }
    if (!model->valid) return 0.0f;
    model->wo = wo;
    model->wi = wi;
    return registered_surface_evaluate(RegisteredSurfaceAdapter{material_->surface_model_id}, *model);
}

TARN_HOST_DEVICE inline float RegisteredSurfaceVertex::albedo(int32_t band) noexcept {
    if (!usable_) return 0.0f;
    if (constant_ != nullptr && table_has_entry(band, constant_->band_count))
        return constant_->bands[band].valid ? constant_->bands[band].albedo : 0.0f;
    const BandParameters& p = optical(band);
    return p.model.valid ? p.albedo : 0.0f;
}

TARN_HOST_DEVICE inline const OpticalClosure& RegisteredSurfaceVertex::band_zero_closure() noexcept {
    if (!has_band_zero_closure_) {
        if (usable_) {
            optical(0);
        } else {
            new (&band_zero_closure_.value) OpticalClosure;
            has_band_zero_closure_ = true;
        }
    }
    return band_zero_closure_.value;
}

TARN_HOST_DEVICE inline const FieldContext& RegisteredSurfaceVertex::band_zero_context() noexcept {
    set_band(0);
    return context_.value;
}

TARN_HOST_DEVICE inline float evaluate_registered_surface(const ClosureSceneView& scene, const MaterialData& material,
                                                          int32_t band, const float3& wo, const float3& wi,
                                                          bool is_back_face, bool thermal, const backend::RayHit* hit,
                                                          const float3* position, int32_t instance) {
    return RegisteredSurfaceVertex(scene, &material, is_back_face, hit, position, instance)
        .evaluate(band, wo, wi, thermal);
}

TARN_HOST_DEVICE inline void BackwardSurfaceSamplingVisitor::operator()(RegisteredSurfaceAdapter model) const noexcept {
    if (hit == nullptr && position == nullptr) {
        *pdf_out = 0.0f;
        return;
    }
    // The side the closure is evaluated for: the hit's own when there is one.
    const bool side = hit != nullptr ? hit->is_back_face : is_back_face;
    transport::SurfaceEvaluationContext ctx;
    ctx.valid = true;
    ctx.wo = *wo;
    ctx.is_back_face = is_back_face;
    const ConstantSurfaceSide* table = vertex != nullptr ? vertex->constant_side() : nullptr;
    if (table != nullptr && !skip_sampling_weights && vertex->is_back_face() == side && is_back_face == side) {
        if (!table->samples) {
            *pdf_out = 0.0f;
            return;
        }
        for (int k = 0; k < 4; ++k) ctx.parameters[k] = table->sampling_parameters[k];
        const SurfaceDirectionSample s = sample_registered_surface(model, ctx, random[0], random[1], random[2]);
        *wi_out = s.wi;
        *pdf_out = s.pdf > 0.0f ? s.pdf : 0.0f;
        return;
    }
    FieldContext own;
    const FieldContext* context = &own;
    OpticalClosure closure;
    if (vertex != nullptr && vertex->is_back_face() == side) {
        closure = vertex->band_zero_closure();
        context = &vertex->band_zero_context();
    } else {
        own = vertex_field_context(*scene, *material, 0, is_back_face, hit, position, instance_id,
                                   HitDifferentials::CopyIfPresent);
        own.is_back_face = side;
        closure = evaluate_optical_closure(*scene, *material, own);
    }
    const FieldContext& c = *context;
    if (!closure.valid) {
        if (!(skip_sampling_weights && model.model_id == kSurfaceLambertianId)) {
            *pdf_out = 0.0f;
            return;
        }
        closure.reflectance_front = closure.reflectance_back = 1.0f;
        closure.transmittance = 0.0f;
    }
    if (!skip_sampling_weights) {
        const OpticalSamplingWeights w = evaluate_optical_sampling_weights(*scene, *material, c);
        if (w.valid) {
            (is_back_face ? closure.reflectance_back : closure.reflectance_front) = w.reflectance;
            closure.transmittance = w.transmittance;
        }
    }
    set_optical_surface_parameters(model, closure, ctx);
    ctx.tangent_direction = entries_detail::wind_tangent(model, closure, hit);
    const SurfaceDirectionSample s = sample_registered_surface(model, ctx, random[0], random[1], random[2]);
    *wi_out = s.wi;
    *pdf_out = s.pdf > 0.0f ? s.pdf : 0.0f;
}

}  // namespace tarn::surface
