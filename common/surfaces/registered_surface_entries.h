#pragma once
// The renderers' entries to the registered surface models: build the field
// context at a path vertex, evaluate the material's closure there, fill the
// model parameters, and evaluate (or sample) the model.

#include <cstdint>

#include "common/closures/closure_scene_view.h"
#include "common/closures/optical_closure.h"
#include "common/fields/field_context.h"
#include "common/geometry/ray.h"
#include "common/surfaces/constant_surface_optics.h"
#include "common/surfaces/registered_surface_model.h"

namespace tarn::surface {

// A registered surface at one path vertex with a hit, or without one at
// `position` in `instance`. Its field context is built once and its optical
// closure evaluated at most once per band, however many direction pairs the
// vertex is evaluated for (the sun, the BRF views, the next direction) and
// whether the sampler or the albedo asks for it. Lives on the caller's stack;
// the hit, position and scene must outlive it.
class RegisteredSurfaceVertex {
public:
    RegisteredSurfaceVertex(const ClosureSceneView& scene, const MaterialData* material, bool is_back_face,
                            const backend::RayHit* hit, const float3* position, int32_t instance) noexcept;

    // The model's value for (wo, wi) at `band`. 0 when the material is null or
    // not a registered surface, its closure is invalid, or nothing applies.
    // `thermal`: reflect 1 - emissivity instead of the optical closure.
    float evaluate(int32_t band, const float3& wo, const float3& wi, bool thermal) noexcept;

    // Reflectance plus transmittance of `band`'s optical closure; 0 where
    // evaluate gives 0 for want of a usable material or a valid closure.
    float albedo(int32_t band) noexcept;

    // Band 0's optical closure (invalid when the vertex is unusable) and the
    // field context of band 0 it was evaluated in: what the direction sampler
    // starts from.
    const OpticalClosure& band_zero_closure() noexcept;
    const FieldContext& band_zero_context() noexcept;
    bool is_back_face() const noexcept { return is_back_face_; }
    // The material's side in the view's table of constant closures, or null.
    const ConstantSurfaceSide* constant_side() const noexcept { return constant_; }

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
        BandSlot() noexcept {}
        BandParameters p;
    };
    // Bands beyond this are evaluated on every call instead.
    static constexpr int32_t kCachedBands = 16;

    BandParameters& optical(int32_t band) noexcept;
    void optical_parameters(int32_t band, BandParameters& out) noexcept;
    void set_band(int32_t band) noexcept;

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
    FieldContext context_;
    uint32_t cached_ = 0;        // bit b: bands_[b] holds band b's optical parameters
    BandSlot bands_[kCachedBands];
    BandSlot uncached_;          // the last band beyond kCachedBands, or the thermal band
    OpticalClosure band_zero_closure_;
};

// Value of the material's model for (wo, wi) at a vertex with a hit, or
// without one at `position` (may be null) in `instance`, as
// RegisteredSurfaceVertex::evaluate gives it.
float evaluate_registered_surface(const ClosureSceneView& scene, const MaterialData& material, int32_t band,
                                  const float3& wo, const float3& wi, bool is_back_face, bool thermal,
                                  const backend::RayHit* hit, const float3* position, int32_t instance);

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

    void operator()(RegisteredSurfaceAdapter model) const noexcept;
};

}  // namespace tarn::surface
