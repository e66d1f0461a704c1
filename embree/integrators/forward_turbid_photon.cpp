// A forward photon through a scene with turbid vegetation: event by event
// through surfaces, medium boundaries, tile exits and leaf collisions.
#include <algorithm>
#include <cmath>

#include "common/closures/registered_surface_albedo.h"
#include "common/geometry/vector_math.h"
#include "common/sampling/frame.h"
#include "common/sampling/hemisphere_sampling.h"
#include "common/sampling/periodic_tiling.h"
#include "common/surfaces/registered_surface_entries.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/forward_photon_source.h"
#include "embree/integrators/forward_photons.h"
#include "embree/integrators/forward_surface_hit.h"
#include "embree/integrators/leaf_normal_sampling.h"
#include "embree/integrators/transport_events.h"

namespace tarn::embree {
namespace {

// A leaf collision at p in medium m: absorption into the grid and the medium,
// then scattering by the medium's leaf material. False when the photon ends.
bool leaf_collision(const ForwardRun& run, ForwardTallies& tallies, ForwardPhoton& photon, RNG& rng,
                    const TransportEvent& event, float3& origin, float3& direction, int32_t& depth) {
    const auto& media = run.scene->optical_turbid_media();
    const int32_t medium = event.medium;
    if (medium < 0 || static_cast<std::size_t>(medium) >= media.size()) return false;
    const int32_t material = media[static_cast<std::size_t>(medium)].material_id;
    const ClosureSceneView& view = run.closures;
    if (material < 0 || material >= view.material_count) return false;
    const MaterialData& m = view.materials[material];
    float3 n = sample_leaf_normal(media[static_cast<std::size_t>(medium)].leaf_angle_type, direction, rng);
    const bool back = dot(n, -direction) < 0.0f;
    if (back) n = -n;
    const Frame frame = Frame::about(n);
    const float3 wo = frame.to_local(-direction);
    const float3 p = event.position;
    const int64_t cell = run.cell_index(p);
    for (int32_t b = 0; b < run.bands; ++b) {
        const float a = registered_surface_albedo(view, m, b, back, nullptr, &p, event.boundary_key);
        const double value = std::max(1.0f - a, 0.0f) * photon.weights[b] * photon.power;
        if (!(value > 0.0)) continue;
        const int64_t g = cell * run.bands + b;
        add_to(tallies.grid, g, value);
        add_to(photon.from_sun ? tallies.grid_direct : tallies.grid_diffuse, g, value);
        add_to(tallies.medium, static_cast<int64_t>(medium) * run.bands + b, value);
    }
    const float d1 = rng.next_float(), d2 = rng.next_float(), d3 = rng.next_float();
    if (!(m.type == MaterialType::RegisteredSurface && is_registered_surface_model(m.surface_model_id))) return false;
    const float u[3] = {d3, d2, d1};
    const float3 up{0.0f, 0.0f, 1.0f};
    float3 wi{0.0f, 0.0f, 1.0f};
    float pdf = 0.0f;
    surface::embree::BackwardSurfaceSamplingVisitor visit{&view, &m, nullptr, &p, event.boundary_key, back, false,
                                                          &up, u, &wi, &pdf};
    visit(surface::embree::RegisteredSurfaceAdapter{m.surface_model_id});
    if (pdf < 1e-8f) return false;
    const float c = std::fabs(wi.z);
    if (!(c > 0.0f)) return false;
    bool alive = false;
    for (int32_t b = 0; b < run.bands; ++b) {
        const float f = surface::embree::evaluate_registered_surface(view, m, b, wo, wi, back, false, nullptr, &p,
                                                                     event.boundary_key);
        photon.weights[b] = static_cast<double>(c * f / pdf) * photon.weights[b];
        alive = alive || photon.weights[b] > 1e-8;
    }
    if (!alive) return false;
    if (depth >= run.rr_depth && !forward_russian_roulette(photon.weights, rng)) return false;
    direction = sampling::normalize(frame.to_world(wi));
    origin = p + 0.0002f * direction;
    ++depth;
    return true;
}

}  // namespace

void trace_forward_turbid_photon(const ForwardRun& run, int64_t photon_index, ForwardTallies& tallies,
                                 ForwardPhoton& photon) {
    RNG rng;
    if (!sample_forward_photon_source(*run.scene, photon_index, run.bands, rng, photon, run.nx * run.cx,
                                      run.ny * run.cy, run.area_per_photon, run.prob_sun))
        return;
    float3 origin = photon.position, direction = photon.direction;
    ActiveTurbidMedia active = media_containing_origin(*run.scene, origin, direction, 0.0f);
    for (int32_t b = 0; b < run.bands; ++b) {
        const double v = photon.weights[b] * photon.power;
        if (v > 0.0) add_to(tallies.incident, b, v);
    }
    int32_t depth = 0, wraps = 0, crossings = 0;
    const RepetitionSettings& tile = run.scene->repetition();
    while (depth < run.max_depth) {
        const TransportEvent event = next_transport_event(*run.scene, origin, direction, active, wraps, rng);
        switch (event.kind) {
            case TransportEventKind::collision:
                if (!leaf_collision(run, tallies, photon, rng, event, origin, direction, depth)) return;
                break;
            case TransportEventKind::tile_exit:
                wrap_periodic_position(origin, direction, event.tile_axis, event.tile_distance, tile.scene_x_size,
                                       tile.scene_y_size);
                origin = origin + 0.0002f * direction;
                if (!init_active_turbid_media(*run.scene, origin, direction, active, nullptr)) return;
                ++wraps;
                break;
            case TransportEventKind::medium_boundary:
                if (++crossings > 128) return;
                if (!active.toggle(event.medium, event.boundary_key)) return;
                origin = event.position + 0.0002f * direction;
                break;
            case TransportEventKind::escape:
                for (int32_t b = 0; b < run.bands; ++b) {
                    const double v = photon.weights[b] * photon.power;
                    if (!(v > 0.0)) continue;
                    add_to(tallies.escaped, b, v);
                    if (direction.z > 0.0f) add_to(tallies.albedo, b, v);
                }
                return;
            case TransportEventKind::surface:
                if (!forward_surface_hit(run, tallies, photon, rng, event.hit, origin, direction, depth, true)) return;
                break;
        }
    }
}

}  // namespace tarn::embree
