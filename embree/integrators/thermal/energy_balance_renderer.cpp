/*
 * Computes one irradiance per primitive face by averaging Monte-Carlo samples on a team of CPU
 * threads. The request's first sun and sky values and, for longwave, the scene's materials and
 * primitive states are gathered into one read-only light description. Workers then draw primitive
 * indices from a shared counter and let the shared sample code add into that primitive's result
 * entries. That code reaches the scene through a small view that answers closest-hit, sun-shadow
 * and triangle queries.
 */
#include "embree/integrators/thermal/energy_balance_renderer.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <vector>

#include "common/geometry/constants.h"
#include "common/scene/request_scene_reads.h"
#include "common/transport/energy_balance_sample.h"
#include "embree/embree_scene_manager.h"
#include "embree/scene_rays.h"
#include "embree/integrators/shared/primitive_sample_stream.h"
#include "embree/integrators/shared/worker_team.h"

namespace tarn::embree {
namespace {

// The CPU scene as the shared sample sees it; `geometry` is the scene's
// primitive records in global order.
struct CpuSingleBandView {
    // Borrowed, like the geometry table: both must outlive the workers that query the view.
    const SceneRays* rays;
    const std::vector<backend::PrimitiveGeometry>* geometry;
    float3 sun;

    HitIdentity closest(const float3& origin, const float3& direction) const {
        return rays->trace_hit_identity(origin, direction, kOffsetRayTMin, kRayTMax);
    }
    bool sun_blocked(const float3& origin) const { return rays->trace_shadow(origin, sun, kOffsetRayTMin, kRayTMax); }
    // The hit's global id indexes the records unchecked, so it must come from a ray that did hit a
    // primitive.
    backend::WorldTriangle triangle(const HitIdentity& hit) const {
        return primitive_triangle((*geometry)[static_cast<std::size_t>(hit.global_primitive_id)]);
    }
    static backend::WorldTriangle primitive_triangle(const backend::PrimitiveGeometry& g) {
        backend::WorldTriangle t;
        for (int k = 0; k < 3; ++k) t.vertex[k] = primitive_vertex(g, k);
        t.normal = primitive_normal(g);
        return t;
    }
};

}  // namespace

EnergyBalanceResult render_energy_balance(const EmbreeSceneManager& scene,
                                          const requests::EnergyBalanceRequest& request) {
    const SceneRays rays = scene.rays("the energy balance");
    scene.check_spectral_reads(HostScene::SpectralReads::materials_and_media);  // its light comes with the request
    check_scene_reads(scene, request);
    const int32_t n_samples = request.n_samples, band_type = request.band_type;
    const bool two_sided = request.two_sided;
    const float* sun_irradiance = request.sun_irradiance.or_null();
    const float* sky_diffuse_radiance = request.sky_diffuse_radiance.or_null();
    EnergyBalanceResult result;
    const int32_t n = scene.n_primitives();
    // Sized before the early return below, so a request for no samples still gets arrays of zeros
    // with one entry per primitive, and an empty scene gets empty ones.
    result.top.assign(static_cast<std::size_t>(std::max(n, 0)), 0.0f);
    if (two_sided) result.bottom.assign(result.top.size(), 0.0f);
    if (n <= 0 || n_samples < 1) return result;

    const std::vector<backend::PrimitiveGeometry> geometry = scene.primitive_geometry();
    transport::SingleBandLight light = transport::single_band_light(
        band_type, sun_irradiance != nullptr ? sun_irradiance[0] : 0.0f,
        sky_diffuse_radiance != nullptr ? sky_diffuse_radiance[0] : 0.0f, request.sky_lw_radiance,
        request.sun_direction);
    light.primitives = n;
    // Materials, temperatures and emissivities are handed over only for longwave; a shortwave run
    // leaves these fields as the light was built. The pointers lead into the scene's own tables,
    // so the scene must not change until the workers are done.
    if (light.longwave) {
        light.materials = scene.materials().data();
        light.material_count = static_cast<int32_t>(scene.materials().size());
        const PrimitiveState& state = scene.primitive_state();
        light.temperatures = PrimitiveState::published(state.temperatures);
        light.temperature_count = PrimitiveState::published_count(state.temperatures);
        light.emissivities = PrimitiveState::published(state.emissivities);
        light.emissivity_count = PrimitiveState::published_count(state.emissivities);
    }
    light.albedos = request.sw_albedos.or_null();
    // The shadow rays take the sun direction from the light rather than from the request, so they
    // follow the same vector as the sample's sun term.
    const CpuSingleBandView view{&rays, &geometry, light.sun_direction};

    // Every fetch_add hands out a different index, so a primitive belongs to one worker and its
    // sums need no lock.
    std::atomic<int32_t> next{0};
    WorkerTeam team;
    team.run(resolve_thread_count(request.num_threads), [&](int) {
        for (int32_t i = next.fetch_add(1); i < n && !team.stop.load(std::memory_order_relaxed); i = next.fetch_add(1)) {
            const backend::PrimitiveGeometry& g = geometry[static_cast<std::size_t>(i)];
            // Skipped primitives keep the 0 they were assigned above.
            if (scene.medium_of_material(g.material_id) >= 0) continue;  // a turbid-medium boundary
            const backend::WorldTriangle t = CpuSingleBandView::primitive_triangle(g);
            float& top = result.top[static_cast<std::size_t>(i)];
            float* bottom = two_sided ? &result.bottom[static_cast<std::size_t>(i)] : nullptr;
            // The stop flag is tested between samples as well, so a primitive with a large sample
            // count does not hold up the end of a failed run. The partial sum it leaves is never
            // returned, because the failure is rethrown.
            for (int32_t k = 0; k < n_samples && !team.stop.load(std::memory_order_relaxed); ++k)
                transport::add_single_band_sample(light, view, t, i, k, n_samples, top, bottom);
        }
    });
    return result;
}

}  // namespace tarn::embree
