/*
 * Runs one backward sample per pixel and pass in surface-only scenes by binding the shared path
 * body to the CPU scene. CpuSurfaceView supplies the settings, shading steps and record handling,
 * while a queries object supplies the ray tests, plain or logged. A sample goes alone through
 * trace_sample, or in a packet: begin_backward_surface_packet traces the primary rays and first
 * sun rays of several pixels together, and finish_backward_surface_sample continues one lane from
 * those stored results. The packet must be begun before a lane is finished, because finishing
 * reads its starts, hits and sun answers.
 */
#include "embree/integrators/backward/backward_surface_sample.h"

#include <algorithm>

#include "common/geometry/constants.h"
#include "common/sampling/periodic_shadow_walk.h"
#include "common/sampling/periodic_tiling.h"
#include "common/scene/table_entry.h"
#include "common/transport/backward_surface_path.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/backward/backward_path_events.h"
#include "embree/integrators/backward/backward_sample_start.h"

namespace tarn::embree {
namespace {

// What a packet has already traced of a sample.
using TracedStart = transport::PrimaryTrace<backend::RayHit>;

// The CPU's scene as the shared path body sees it: the render's context,
// tallying into the record and merging it into the image sums.
struct CpuSurfaceView {
    using SunLight = SurfaceSunLight;
    // Both members are references: the view is a temporary built for one path and must not outlive
    // the context or the buffers.
    const BackwardContext& c;
    product::OpticalImageBuffers& buffers;

    int32_t max_depth() const { return c.max_depth; }
    int32_t periodic_crossings() const { return c.repetition.num_repetitions; }
    float tile_width() const { return c.repetition.scene_x_size; }
    float tile_height() const { return c.repetition.scene_y_size; }
    float scene_min_z() const { return c.scene_min_z; }
    float scene_max_z() const { return c.scene_max_z; }
    const WalkStop& walk_stop() const { return c.rays.walk_stop(); }
    bool optical() const { return c.mode == EmissionMode::Optical; }
    // Resets the record before the path writes to it, so one record can serve sample after sample.
    // The prefetch names the same pixel whose sums finish() later adds to.
    void begin(const BackwardSampleStart& start, product::OpticalSampleRecord& rec) const {
        reset_sample_record(c, start, rec);
        buffers.prefetch(static_cast<std::size_t>(start.pixel), static_cast<std::size_t>(c.bands));
    }
    void set_first_hit_footprint(const BackwardSampleStart& start, backend::RayHit& hit) const {
        embree::set_first_hit_footprint(start.differentials, hit);
    }
    SurfaceVertex vertex(const backend::RayHit& hit, const float3& d) const { return make_surface_vertex(c, hit, d); }
    void add_emission(const backend::RayHit& hit, const SurfaceVertex& v, int32_t order,
                      product::OpticalSampleRecord& rec) const {
        add_surface_emission(c, hit, v, order, rec);
    }
    bool sun_light(const backend::RayHit& hit, const SurfaceVertex& v, SurfaceSunLight& sun) const {
        return surface_sun_light(c, hit, v, sun);
    }
    // Rebuilds the sun light of the primary hit from the packet's stored cosine instead of
    // computing it again. The result keeps the pointer traced.hit, so the packet's hit must stay
    // alive as long as the sun light is used.
    SurfaceSunLight sun_from_primary(const TracedStart& traced, const SurfaceVertex& v) const {
        return {traced.cos_sun, v.frame.to_local(c.sun), traced.hit};
    }
    void add_sun(const SurfaceVertex& v, const SurfaceSunLight& sun, int32_t order,
                 product::OpticalSampleRecord& rec) const {
        // The callback returns 1 for every index, as a surface-only scene has no medium to dim the
        // sunlight.
        add_surface_sun(c, v, sun, order, [](int32_t) { return 1.0; }, rec);
    }
    bool scatter(const backend::RayHit& hit, const SurfaceVertex& v, int32_t depth, RNG& rng,
                 product::OpticalSampleRecord& rec, BackwardRay& ray) const {
        return scatter_backward_at_surface(c, hit, v, depth, rng, rec, ray);
    }
    void add_environment(const float3& d, bool primary, int32_t order, product::OpticalSampleRecord& rec) const {
        add_backward_environment(c, d, primary, order, rec);
    }
    void finish(const BackwardSampleStart& start, product::OpticalSampleRecord& rec) const {
        rec.merge_into(buffers, static_cast<std::size_t>(start.pixel), c.request);
    }
};

// The scene's queries, as the render makes them.
struct SceneQueries {
    backend::RayHit closest(const CpuSurfaceView& v, const float3& o, const float3& d, float t_min) const {
        return v.c.rays.trace_ray(o, d, t_min, kRayTMax, false);
    }
    // From the hit point, skipping the triangle it leaves (surface_departure.h).
    bool sun_blocked(const CpuSurfaceView& v, const SurfaceSunLight& sun, product::OpticalSampleRecord& rec) const {
        return v.c.rays.shadow_transmittance(v.c.sun, surface_departure(*sun.hit), &rec.shadow_rays);
    }
    // Past the scene itself, whose own query has found nothing.
    bool sun_blocked_beyond(const CpuSurfaceView& v, const SurfaceSunLight& sun,
                            product::OpticalSampleRecord& rec) const {
        return v.c.rays.shadow_transmittance_beyond(v.c.sun, surface_departure(*sun.hit), &rec.shadow_rays);
    }
};

// The same queries, each added to the log before it is made.
struct LoggedQueries {
    // Only the reference is const inside the const methods below, so they can still append to the
    // log.
    RayLog& log;

    backend::RayHit closest(const CpuSurfaceView& v, const float3& o, const float3& d, float t_min) const {
        log.add(o, d, t_min, kRayTMax, false);
        return v.c.rays.trace_ray(o, d, t_min, kRayTMax, false);
    }
    // One occlusion query of the walk toward the sun from the surface `from`
    // leaves: in its own tile, or `travelled` along it in another.
    struct LoggedShadow {
        RayLog& log;
        const BackwardContext& c;
        const SurfaceDeparture from;
        product::OpticalSampleRecord& rec;
        // The two overloads differ in what they pass on: this one gives the distance already
        // covered and false, the three-argument one gives 0 and true for the surface's own tile.
        // Both count and log the ray before tracing it, so the counter and the log stay in step.
        bool operator()(const float3& o, float tmin, float tfar, float travelled) const {
            ++rec.shadow_rays;
            log.add(o, c.sun, tmin, tfar, true);
            return c.rays.trace_departing_shadow(from, o, c.sun, tmin, tfar, travelled, false);
        }
        bool operator()(const float3& o, float tmin, float tfar) const {
            ++rec.shadow_rays;
            log.add(o, c.sun, tmin, tfar, true);
            return c.rays.trace_departing_shadow(from, o, c.sun, tmin, tfar, 0.0f, true);
        }
    };
    bool sun_blocked(const CpuSurfaceView& v, const SurfaceSunLight& sun, product::OpticalSampleRecord& rec) const {
        const SurfaceDeparture from = surface_departure(*sun.hit);
        // The log needs each occlusion ray on its own, so the tile walk runs here with
        // LoggedShadow as its query.
        return periodic_shadow_walk(v.c.repetition, v.c.scene_min_z, v.c.scene_max_z, v.c.sun, from.position,
                                    LoggedShadow{log, v.c, from, rec}, v.walk_stop());
    }
    bool sun_blocked_beyond(const CpuSurfaceView& v, const SurfaceSunLight& sun,
                            product::OpticalSampleRecord& rec) const {
        const SurfaceDeparture from = surface_departure(*sun.hit);
        // The packet has already logged the ray through the scene itself, so this walk covers only
        // what lies beyond it and the log holds that ray once.
        return periodic_shadow_walk_beyond(v.c.repetition, v.c.scene_min_z, v.c.scene_max_z, v.c.sun, from.position,
                                           LoggedShadow{log, v.c, from, rec}, v.walk_stop());
    }
};

// The path of a begun sample, from what `traced` holds of it.
template <class Queries>
void trace_path(const BackwardContext& c, BackwardSampleStart& start, const TracedStart& traced,
                product::OpticalImageBuffers& buffers, product::OpticalSampleRecord& rec, const Queries& queries) {
    transport::trace_backward_surface_path(CpuSurfaceView{c, buffers}, queries, start, traced, rec);
}

// Single-pixel route: the default TracedStart holds no hit, so the shared body traces the primary
// ray itself. When the pixel has no ray in this pass, neither the record nor the image sums are
// touched.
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

// Works in two rounds: the primary rays first, then one sun ray for each lane whose hit can
// receive sunlight. A round that is skipped or declined leaves its flags at "not asked", and the
// path of each lane then makes those queries itself.
void begin_backward_surface_packet(const BackwardContext& c, const int32_t* xs, const int32_t* ys, int count,
                                   int32_t pass, SurfaceSamplePacket& p, RayLog* log) {
    // A count above kWidth is cut to kWidth: with a count of 11, lanes 0 to 7 are begun and the
    // last three pixels are left for another packet.
    p.count = std::min(count, SurfaceSamplePacket::kWidth);
    float3 origins[SurfaceSamplePacket::kWidth], directions[SurfaceSamplePacket::kWidth];
    for (int k = 0; k < p.count; ++k) {
        p.active[k] = begin_backward_sample(c, xs[k], ys[k], pass, p.starts[k]);
        // Inactive lanes are copied as well; the active mask handed to the packet query tells them
        // apart.
        origins[k] = p.starts[k].ray.o;
        directions[k] = p.starts[k].ray.d;
    }
    p.traced = c.rays.trace_ray_packet(origins, directions, p.active, p.count, kRayTMin, kRayTMax, p.hits);
    if (log != nullptr && p.traced)
        log->add_packet(origins, directions, false, p.active, p.count, kRayTMin, kRayTMax, false);
    // All lanes are reset before the early returns below. A reused packet would otherwise carry
    // the sun answer of an earlier pixel into this one.
    std::fill(p.sun_blocked, p.sun_blocked + SurfaceSamplePacket::kWidth, int8_t{-1});
    if (!p.traced || c.mode != EmissionMode::Optical) return;
    // The rays toward the sun from the primary hits are as coherent: one
    // packet answers the first query of each (the scene itself).
    bool toward_sun[SurfaceSamplePacket::kWidth] = {};
    bool blocked[SurfaceSamplePacket::kWidth] = {};
    SurfaceDeparture from[SurfaceSamplePacket::kWidth];
    float3 starts[SurfaceSamplePacket::kWidth];
    bool any = false;
    for (int k = 0; k < p.count; ++k) {
        // The order of the tests matters: a hit is looked at only in an active lane, and its
        // material only if the ray struck something. The last test also supplies cos_sun[k], which
        // the finishing step reuses.
        toward_sun[k] = p.active[k] && p.hits[k].hit &&
                        surface_sun_cosine(c, p.hits[k], hit_material(c, p.hits[k]), p.cos_sun[k]);
        from[k] = surface_departure(p.hits[k]);
        starts[k] = from[k].position;
        any = any || toward_sun[k];
    }
    // If no lane faces the sun, or the packet query declines, every sun_blocked entry stays -1 and
    // each path makes its own first sun query.
    if (!any || !c.rays.trace_departing_shadow_packet(from, c.sun, toward_sun, p.count, kSunRayLength, blocked))
        return;
    // The sun direction is common to all lanes, so a pointer to the single vector is passed with
    // true, where the primary rays passed an array with false.
    if (log != nullptr) log->add_packet(starts, &c.sun, true, toward_sun, p.count, 0.0f, kSunRayLength, true);
    // Only lanes that sent a ray get 0 or 1. In the others `blocked` is still its initial false,
    // which must not be read as a clear view of the sun.
    for (int k = 0; k < p.count; ++k)
        if (toward_sun[k]) p.sun_blocked[k] = blocked[k] ? 1 : 0;
}

void finish_backward_surface_sample(const BackwardContext& c, const SurfaceSamplePacket& p, int lane,
                                    product::OpticalImageBuffers& buffers, product::OpticalSampleRecord& rec,
                                    RayLog* log) {
    // A lane outside the packet or without a ray returns before the record is reset, so the record
    // still holds whatever it held before the call.
    if (!table_has_entry(lane, p.count) || !p.active[lane]) return;
    // Copied because the packet is const here while the path takes its start by mutable reference.
    BackwardSampleStart start = p.starts[lane];
    // Without a traced packet the hit pointer is null, so stale contents of p.hits are not taken
    // for this pixel's hit.
    const TracedStart traced{p.traced ? &p.hits[lane] : nullptr, p.sun_blocked[lane], p.cos_sun[lane]};
    if (log != nullptr) trace_path(c, start, traced, buffers, rec, LoggedQueries{*log});
    else trace_path(c, start, traced, buffers, rec, SceneQueries{});
}

void trace_logged_backward_surface_sample(const BackwardContext& c, int32_t x, int32_t y, int32_t pass,
                                          product::OpticalImageBuffers& buffers, product::OpticalSampleRecord& rec,
                                          RayLog& log) {
    trace_sample(c, x, y, pass, buffers, rec, LoggedQueries{log});
}

}  // namespace tarn::embree
