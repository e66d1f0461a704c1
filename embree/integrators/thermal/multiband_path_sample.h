#pragma once
// The radiance that one path brings back to a point of a primitive, in every
// band at once, for the multiband energy balance: the path bounces off and
// through Lambertian surfaces, gathers the sunlight they scatter toward it
// (with the sun's turbid transmittance), is attenuated inside turbid media,
// wraps around the periodic tile and ends in the sky. All bands share the
// geometry of the path; each has its own throughput.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/closures/closure_scene_view.h"
#include "common/fields/field_context.h"
#include "common/geometry/primitive_geometry.h"
#include "common/geometry/vector_types.h"
#include "common/sampling/pcg32.h"
#include "common/transport/turbid_scene_tables.h"
#include "embree/integrators/shared/requested_sky.h"
#include "embree/media/transport_query.h"

namespace tarn::embree {

class EmbreeSceneManager;

// The caller's band inputs; every pointer may be null. Sun and sky hold
// n_bands values, the table n_bands x 16 x 32, the optics n_bands x
// n_primitives (band-major). The split optics are used only when all three
// are given, otherwise the albedos.
struct MultibandRadiationInputs {
    int32_t n_bands = 0;
    int32_t max_depth = 0;  // surface events of one path
    const float* sun_irradiance = nullptr;
    const float* sky_diffuse_radiance = nullptr;
    const float* sky_directional_table = nullptr;
    float3 sun_direction{0.0f, 0.0f, 1.0f};  // unit, toward the sun
    const float* sw_albedos = nullptr;
    const float* sw_reflectance = nullptr;
    const float* sw_back_reflectance = nullptr;
    const float* sw_transmittance = nullptr;
};

// Everything a path reads, gathered once per render. Valid while the scene
// and the geometry table are unchanged.
struct MultibandRun {
    const EmbreeSceneManager* scene = nullptr;
    EmbreeTransportQuery query;  // the turbid walk's rays and media look-ups
    transport::TurbidSceneTables tables;
    ClosureSceneView closures;
    const std::vector<backend::PrimitiveGeometry>* geometry = nullptr;
    int32_t n_primitives = 0;
    MultibandRadiationInputs in;
    RequestedSky sky;
};

MultibandRun make_multiband_run(const EmbreeSceneManager& scene,
                                const std::vector<backend::PrimitiveGeometry>& geometry,
                                const MultibandRadiationInputs& inputs);

// Reflectance and transmittance of a surface in one band. Registered surface
// models give their closure at the context (both NaN when it is invalid);
// other materials take the caller's optics at element band x N + primitive.
struct SurfaceOptics {
    float reflectance = 0.0f;
    float transmittance = 0.0f;
    // Fraction of the incoming radiation the face absorbs.
    float absorptance() const noexcept { return (1.0f - reflectance) - transmittance; }
};

SurfaceOptics multiband_surface_optics(const MultibandRun& run, int32_t material, int32_t primitive,
                                       const FieldContext& context) noexcept;

// Per-worker scratch of the path sample: the optics of the current surface.
struct MultibandPathScratch {
    std::vector<float> reflectance, transmittance;
    explicit MultibandPathScratch(int32_t bands)
        : reflectance(static_cast<std::size_t>(bands)), transmittance(static_cast<std::size_t>(bands)) {}
};

// Transmittance toward the sun (turbid_transmittance) from `origin`; a media
// look-up that fails sets `fault`.
float multiband_sun_transmittance(const MultibandRun& run, const float3& origin, uint32_t& fault);

// Fills radiance[0 .. n_bands) for the path that leaves `origin` along
// `direction`; `throughput` is scratch of n_bands values. Advances `rng`: one
// draw for a reflect-or-transmit choice that both sides allow, two per new
// direction. Returns 0, or the fault word of a media look-up that failed
// (transport_fault.h).
uint32_t energy_balance_multiband_sample(const MultibandRun& run, const float3& origin, const float3& direction,
                                         float* radiance, float* throughput, MultibandPathScratch& scratch, RNG& rng);

}  // namespace tarn::embree
