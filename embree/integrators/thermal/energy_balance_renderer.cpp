#include "embree/integrators/thermal/energy_balance_renderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <vector>

#include "common/geometry/constants.h"
#include "common/geometry/vector_math.h"
#include "common/sampling/cosine_direction.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/shared/primitive_sample_stream.h"
#include "embree/integrators/shared/worker_team.h"

namespace tarn::embree {
namespace {

constexpr float kStefanBoltzmann = 5.6703744e-8f;
constexpr float kDefaultEmissivity = 0.97f;
constexpr float kOffset = 0.0001f;

// What every worker reads, gathered once on the calling thread so that the
// workers allocate nothing.
struct SingleBandRun {
    const EmbreeSceneManager* scene = nullptr;
    const std::vector<backend::PrimitiveGeometry>* geometry = nullptr;
    std::vector<int32_t> material_ids;  // per primitive, as the hit temperatures read them
    const std::vector<MaterialData>* materials = nullptr;
    const float* temperatures = nullptr;  // per primitive, or null
    const float* emissivities = nullptr;
    int32_t primitives = 0;
    bool longwave = false;
    bool direct_sun = false;  // shortwave with the direct term
    bool sun = false;         // a positive sun irradiance
    float sun_irradiance = 0.0f;
    float sky_shortwave = 0.0f;
    float sky_longwave = 0.0f;
    float3 sun_direction{0.0f, 0.0f, 1.0f};
    const float* albedos = nullptr;
};

// Lambertian emission of primitive h; a temperature of 0 or below emits nothing.
float emitted_radiance(const SingleBandRun& run, int32_t h) {
    float temperature = 0.0f;
    if (run.temperatures != nullptr && h >= 0 && h < run.primitives) {
        temperature = run.temperatures[h];
    } else if (h >= 0 && static_cast<std::size_t>(h) < run.material_ids.size()) {
        const int32_t m = run.material_ids[static_cast<std::size_t>(h)];
        if (m >= 0 && static_cast<std::size_t>(m) < run.materials->size())
            temperature = (*run.materials)[static_cast<std::size_t>(m)].params[2];
    }
    const float e = run.emissivities != nullptr && h >= 0 && h < run.primitives ? run.emissivities[h]
                                                                                 : kDefaultEmissivity;
    if (!(temperature > 0.0f)) return 0.0f;
    return e * kStefanBoltzmann * temperature * temperature * temperature * temperature * kInvPi;
}

// Sky and sun once scattered by primitive h toward the ray; the surface is
// taken as seeing the whole sky, and only its sun is tested for shadow.
float scattered_radiance(const SingleBandRun& run, int32_t h) {
    if (h < 0 || run.albedos == nullptr || h >= run.primitives) return 0.0f;
    const float a = run.albedos[h];
    if (!(a > 0.0f)) return 0.0f;
    float l = a * run.sky_shortwave;
    if (!run.sun) return l;
    const backend::PrimitiveGeometry& g = (*run.geometry)[static_cast<std::size_t>(h)];
    const float3 m = primitive_normal(g);
    const float c = dot(run.sun_direction, m);
    if (!(std::fabs(c) > 0.0f)) return l;
    const float3 centroid = (1.0f / 3.0f) * (primitive_vertex(g, 0) + primitive_vertex(g, 1) + primitive_vertex(g, 2));
    const float3 origin = centroid + (c > 0.0f ? kOffset : -kOffset) * m;
    if (!run.scene->trace_shadow(origin, run.sun_direction, kRayTMax))
        l += a * kInvPi * run.sun_irradiance * std::fabs(c);
    return l;
}

float radiance_along(const SingleBandRun& run, const float3& origin, const float3& direction) {
    const HitIdentity hit = run.scene->trace_hit_identity(origin, direction, kRayTMin, kRayTMax);
    if (!hit.hit) return run.longwave ? run.sky_longwave : run.sky_shortwave;
    return run.longwave ? emitted_radiance(run, hit.global_primitive_id)
                        : scattered_radiance(run, hit.global_primitive_id);
}

// Direct sun on the face with normal `n`, per sample.
float direct_sun(const SingleBandRun& run, const float3& origin, const float3& n, float inv_samples) {
    if (!run.direct_sun) return 0.0f;
    const float c = dot(n, run.sun_direction);
    if (!(c > 0.0f) || run.scene->trace_shadow(origin, run.sun_direction, kRayTMax)) return 0.0f;
    return c * run.sun_irradiance * inv_samples;
}

}  // namespace

EnergyBalanceResult render_energy_balance(const EmbreeSceneManager& scene,
                                          const requests::EnergyBalanceRequest& request) {
    const int32_t n_samples = request.n_samples, band_type = request.band_type;
    const bool two_sided = request.two_sided;
    const float* sun_irradiance = request.sun_irradiance.or_null();
    const float* sky_diffuse_radiance = request.sky_diffuse_radiance.or_null();
    EnergyBalanceResult result;
    const int32_t n = scene.n_primitives();
    result.top.assign(static_cast<std::size_t>(std::max(n, 0)), 0.0f);
    if (two_sided) result.bottom.assign(result.top.size(), 0.0f);
    if (n <= 0 || n_samples < 1) return result;

    const std::vector<backend::PrimitiveGeometry> geometry = scene.primitive_geometry();
    SingleBandRun run;
    run.scene = &scene;
    run.geometry = &geometry;
    run.longwave = band_type == requests::kEnergyBalanceLongwave;
    run.primitives = n;
    if (run.longwave) {
        run.material_ids = scene.primitive_material_ids();
        run.materials = &scene.materials();
        run.temperatures = scene.primitive_state().current_temperatures(n);
        run.emissivities = scene.primitive_state().current_emissivities(n);
    }
    run.sun = sun_irradiance != nullptr && sun_irradiance[0] > 0.0f;
    run.sun_irradiance = run.sun ? sun_irradiance[0] : 0.0f;
    run.direct_sun = run.sun && band_type == requests::kEnergyBalanceShortwave;
    run.sky_shortwave = sky_diffuse_radiance != nullptr ? sky_diffuse_radiance[0] : 0.0f;
    run.sky_longwave = request.sky_lw_radiance;
    run.sun_direction = normalized(request.sun_direction);
    run.albedos = request.sw_albedos.or_null();
    const float weight = kPi / static_cast<float>(n_samples);
    const float inv_samples = 1.0f / static_cast<float>(n_samples);

    std::atomic<int32_t> next{0};
    WorkerTeam team;
    team.run(resolve_thread_count(request.num_threads), [&](int) {
        for (int32_t i = next.fetch_add(1); i < n && !team.stop.load(std::memory_order_relaxed); i = next.fetch_add(1)) {
            const backend::PrimitiveGeometry& g = geometry[static_cast<std::size_t>(i)];
            if (scene.medium_of_material(g.material_id) >= 0) continue;  // a turbid-medium boundary
            const float3 a = primitive_vertex(g, 0), b = primitive_vertex(g, 1), c = primitive_vertex(g, 2);
            const float3 normal = primitive_normal(g);
            float& top = result.top[static_cast<std::size_t>(i)];
            for (int32_t k = 0; k < n_samples && !team.stop.load(std::memory_order_relaxed); ++k) {
                RNG rng;
                const Barycentric bc = primitive_sample_point(i, k, rng);
                const float3 p = bc.w * a + bc.u * b + bc.v * c;
                const float3 front = p + kOffset * normal;
                top += radiance_along(run, front, sample_cosine_direction(normal, rng)) * weight;
                top += direct_sun(run, front, normal, inv_samples);
                if (!two_sided) continue;
                float& bottom = result.bottom[static_cast<std::size_t>(i)];
                const float3 back = p - kOffset * normal;
                bottom += radiance_along(run, back, sample_cosine_direction(-normal, rng)) * weight;
                bottom += direct_sun(run, back, -normal, inv_samples);
            }
        }
    });
    return result;
}

}  // namespace tarn::embree
