#include "embree/integrators/backward/backward_surface_sample.h"

#include <algorithm>

#include "common/geometry/constants.h"
#include "common/sampling/periodic_shadow_walk.h"
#include "common/sampling/periodic_tiling.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/backward/backward_path_events.h"
#include "embree/integrators/backward/backward_sample_start.h"

namespace tarn::embree {
namespace {

// The scene's queries, as the render makes them.
struct SceneQueries {
    backend::RayHit closest(const BackwardContext& c, const float3& o, const float3& d) const {
        return c.scene->trace_ray(o, d, kRayTMin, kRayTMax, false);
    }
    bool sun_blocked(const BackwardContext& c, const SurfaceSunLight& sun, product::OpticalSampleRecord& rec) const {
        return surface_sun_blocked(c, sun, rec);
    }
    // Past the scene itself, whose own query has found nothing.
    bool sun_blocked_beyond(const BackwardContext& c, const SurfaceSunLight& sun,
                            product::OpticalSampleRecord& rec) const {
        return c.scene->shadow_transmittance_beyond(c.sun, sun.origin, &rec.shadow_rays);
    }
};

// The same queries, each added to the log before it is made.
struct LoggedQueries {
    RayLog& log;

    backend::RayHit closest(const BackwardContext& c, const float3& o, const float3& d) const {
        log.add(o, d, kRayTMin, kRayTMax, false);
        return c.scene->trace_ray(o, d, kRayTMin, kRayTMax, false);
    }
    // One occlusion query of the walk toward the sun.
    struct LoggedShadow {
        RayLog& log;
        const BackwardContext& c;
        product::OpticalSampleRecord& rec;
        bool operator()(const float3& from, float tfar) const {
            ++rec.shadow_rays;
            log.add(from, c.sun, kRayTMin, tfar, true);
            return c.scene->trace_shadow(from, c.sun, tfar);
        }
    };
    bool sun_blocked(const BackwardContext& c, const SurfaceSunLight& sun, product::OpticalSampleRecord& rec) const {
        return periodic_shadow_walk(c.repetition, c.sun, sun.origin, LoggedShadow{log, c, rec});
    }
    bool sun_blocked_beyond(const BackwardContext& c, const SurfaceSunLight& sun,
                            product::OpticalSampleRecord& rec) const {
        return periodic_shadow_walk_beyond(c.repetition, c.sun, sun.origin, LoggedShadow{log, c, rec});
    }
};

// What a packet has already traced of a sample: the hit of its primary ray
// and, when known (0 or 1), whether the scene itself blocks the sun from it,
// with the cosine and origin surface_sun_origin gave that query.
struct TracedStart {
    const backend::RayHit* hit = nullptr;
    int sun_blocked = -1;
    float cos_sun = 0.0f;
    float3 sun_origin{};
};

// The path of a begun sample, from what `traced` holds of it.
template <class Queries>
void trace_path(const BackwardContext& c, BackwardSampleStart& start, const TracedStart& traced,
                product::OpticalImageBuffers& buffers, product::OpticalSampleRecord& rec, const Queries& queries) {
    reset_sample_record(c, start, rec);
    buffers.prefetch(static_cast<std::size_t>(start.pixel), static_cast<std::size_t>(c.bands));
    RNG& rng = start.rng;
    BackwardRay& ray = start.ray;
    const int32_t crossings = c.repetition.num_repetitions;
    const float tile_w = c.repetition.scene_x_size, tile_h = c.repetition.scene_y_size;

    int32_t depth = 0, hits = 0, crossed = 0;
    while (depth < c.max_depth) {
        const bool primary = depth == 0 && crossed == 0;
        backend::RayHit hit = primary && traced.hit != nullptr ? *traced.hit : queries.closest(c, ray.o, ray.d);
        const int known_sun_blocked = primary && traced.hit != nullptr ? traced.sun_blocked : -1;
        ++rec.closest_rays;
        if (!hit.hit) {
            // Past the scene's heights every further tile is empty: the ray escapes at once.
            if (crossed < crossings && tile_w > 0.0f && tile_h > 0.0f &&
                !leaves_scene_heights(ray.o, ray.d, c.scene_min_z, c.scene_max_z) &&
                wrap_through_tile(ray.o, ray.d, tile_w, tile_h)) {
                ++crossed;
                continue;
            }
            add_backward_environment(c, ray.d, depth == 0, hits, rec);
            break;
        }
        if (hits == 0) set_first_hit_footprint(start.differentials, hit);
        ++hits;
        const SurfaceVertex vertex = make_surface_vertex(c, hit, ray.d);
        add_surface_emission(c, hit, vertex, hits, rec);
        SurfaceSunLight sun;
        const auto sun_blocked = [&] {
            if (known_sun_blocked < 0) return queries.sun_blocked(c, sun, rec);
            ++rec.shadow_rays;  // the packet's query
            return known_sun_blocked != 0 ||
                   (c.repetition.num_repetitions > 0 && queries.sun_blocked_beyond(c, sun, rec));
        };
        const auto sun_light = [&] {
            if (known_sun_blocked < 0) return c.mode == EmissionMode::Optical && surface_sun_light(c, hit, vertex, sun);
            sun = {traced.cos_sun, traced.sun_origin, vertex.frame.to_local(c.sun)};
            return true;
        };
        if (sun_light() && !sun_blocked())
            add_surface_sun(c, vertex, sun, hits, [](int32_t) { return 1.0; }, rec);
        if (!scatter_backward_at_surface(c, hit, vertex, depth, rng, rec, ray)) break;
        start.differentials.valid = false;
        ++depth;
    }
    rec.merge_into(buffers, static_cast<std::size_t>(start.pixel), c.request);
}

template <class Queries>
void trace_sample(const BackwardContext& c, int32_t x, int32_t y, int32_t pass, product::OpticalImageBuffers& buffers,
                  product::OpticalSampleRecord& rec, const Queries& queries) {
    BackwardSampleStart start;
    if (begin_backward_sample(c, x, y, pass, start)) trace_path(c, start, TracedStart{}, buffers, rec, queries);
}

}  // namespace

void trace_backward_surface_sample(const BackwardContext& c, int32_t x, int32_t y, int32_t pass,
                                   product::OpticalImageBuffers& buffers, product::OpticalSampleRecord& rec) {
    trace_sample(c, x, y, pass, buffers, rec, SceneQueries{});
}

static_assert(SurfaceSamplePacket::kWidth <= rtc::kPacketWidth, "a sample packet fits one ray packet");

void begin_backward_surface_packet(const BackwardContext& c, const int32_t* xs, const int32_t* ys, int count,
                                   int32_t pass, SurfaceSamplePacket& p, RayLog* log) {
    p.count = std::min(count, SurfaceSamplePacket::kWidth);
    float3 origins[SurfaceSamplePacket::kWidth], directions[SurfaceSamplePacket::kWidth];
    for (int k = 0; k < p.count; ++k) {
        p.active[k] = begin_backward_sample(c, xs[k], ys[k], pass, p.starts[k]);
        origins[k] = p.starts[k].ray.o;
        directions[k] = p.starts[k].ray.d;
    }
    p.traced = c.scene->trace_ray_packet(origins, directions, p.active, p.count, kRayTMin, kRayTMax, p.hits);
    if (log != nullptr && p.traced)
        log->add_packet(origins, directions, false, p.active, p.count, kRayTMin, kRayTMax, false);
    std::fill(p.sun_blocked, p.sun_blocked + SurfaceSamplePacket::kWidth, int8_t{-1});
    if (!p.traced || c.mode != EmissionMode::Optical) return;
    // The rays toward the sun from the primary hits are as coherent: one
    // packet answers the first query of each (the scene itself).
    bool toward_sun[SurfaceSamplePacket::kWidth] = {};
    bool blocked[SurfaceSamplePacket::kWidth] = {};
    bool any = false;
    for (int k = 0; k < p.count; ++k) {
        toward_sun[k] = p.active[k] && p.hits[k].hit &&
                        surface_sun_origin(c, p.hits[k], hit_material(c, p.hits[k]), p.cos_sun[k], p.sun_origins[k]);
        any = any || toward_sun[k];
    }
    if (!any || !c.scene->trace_shadow_packet(p.sun_origins, c.sun, toward_sun, p.count, kSunRayLength, blocked))
        return;
    if (log != nullptr)
        log->add_packet(p.sun_origins, &c.sun, true, toward_sun, p.count, kRayTMin, kSunRayLength, true);
    for (int k = 0; k < p.count; ++k)
        if (toward_sun[k]) p.sun_blocked[k] = blocked[k] ? 1 : 0;
}

void finish_backward_surface_sample(const BackwardContext& c, const SurfaceSamplePacket& p, int lane,
                                    product::OpticalImageBuffers& buffers, product::OpticalSampleRecord& rec,
                                    RayLog* log) {
    if (lane < 0 || lane >= p.count || !p.active[lane]) return;
    BackwardSampleStart start = p.starts[lane];
    const TracedStart traced{p.traced ? &p.hits[lane] : nullptr, p.sun_blocked[lane], p.cos_sun[lane],
                             p.sun_origins[lane]};
    if (log != nullptr) trace_path(c, start, traced, buffers, rec, LoggedQueries{*log});
    else trace_path(c, start, traced, buffers, rec, SceneQueries{});
}

void trace_logged_backward_surface_sample(const BackwardContext& c, int32_t x, int32_t y, int32_t pass,
                                          product::OpticalImageBuffers& buffers, product::OpticalSampleRecord& rec,
                                          RayLog& log) {
    trace_sample(c, x, y, pass, buffers, rec, LoggedQueries{log});
}

}  // namespace tarn::embree
