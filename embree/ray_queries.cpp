// Ray queries of the CPU scene: closest hit with surface attributes, shadow
// test, and the record of every turbid-medium boundary along a ray. Called
// from renderer worker threads: no locks, no allocation.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>

#include "common/geometry/constants.h"
#include "common/geometry/surface_point.h"
#include "common/geometry/vector_math.h"
#include "common/sampling/crossing_look_back.h"
#include "common/sampling/skip_start.h"
#include "common/sampling/surface_departure.h"
#include "common/transport/turbid_scene_tables.h"
#include "common/scene/table_entry.h"
#include "common/transport/transport_failure.h"
#include "common/validation/ray_validation.h"
#include "embree/embree_scene_manager.h"
#include "embree/scene_rays.h"

namespace tarn::embree {
namespace {

using backend::RayHit;

constexpr unsigned kInvalidId = RTC_INVALID_GEOMETRY_ID;

// Embree's query context extended with what the filters read; lives on the
// caller's stack for one query.
struct QueryContext {
    rtc::RayQueryContext base;
    const EmbreeSceneManager* scene;
    MediumBoundaryHits* boundaries;
    float3 direction;
    float skip_window;  // of a skipping query: medium boundaries nearer its start are passed over
    // Of a skipping query whose start is off its ray (skip_start.h): that
    // start, and the crossing it skips from with its look-back.
    const SkipStart* off_line;
    float3 crossing;
    float look_back;
    bool on_boundary;  // the crossing lies on a medium boundary the walk crossed
    // Of a ray leaving a surface: what it left, its length from there to the
    // query's start, and whether it is in the copy of the scene it left.
    const SurfaceDeparture* from;
    float travelled;
    bool own_tile;
};

const QueryContext& context_of(const RTCFilterFunctionNArguments* args) {
    return *reinterpret_cast<const QueryContext*>(args->context);
}

// The instance's face normal of lane i of a filter call of n lanes, in world space.
[[gnu::always_inline]] inline float3 filter_world_normal(const EmbreeSceneManager& scene,
                                                         const RTCFilterFunctionNArguments* args, unsigned n,
                                                         unsigned i, unsigned instance) {
    const float3 ng{RTCHitN_Ng_x(args->hit, n, i), RTCHitN_Ng_y(args->hit, n, i), RTCHitN_Ng_z(args->hit, n, i)};
    if (!table_has_entry(instance, scene.instances().size())) return ng;
    return backend::transform_normal(scene.instances()[instance].transform, ng);
}

// Rejects medium boundaries within the look-back on either side of the given
// origin (the window from the moved start); from a start off the ray, those
// it passes over (off_line_skips).
void trace_ray_filter(const RTCFilterFunctionNArguments* args) {
    const QueryContext& ctx = context_of(args);
    const float t = RTCRayN_tfar(args->ray, args->N, 0);
    if (t >= ctx.skip_window && ctx.off_line == nullptr) return;
    const unsigned instance = RTCHitN_instID(args->hit, args->N, 0, 0);
    if (ctx.scene->medium_of_instance(instance) < 0) return;
    if (ctx.off_line == nullptr ||
        off_line_skips(*ctx.off_line, ctx.crossing, ctx.direction, ctx.look_back, t,
                       normalized(filter_world_normal(*ctx.scene, args, args->N, 0, instance)), ctx.on_boundary))
        args->valid[0] = 0;
}

// Whether lane i of a filter call of n lanes is what a ray along `direction`
// leaving `from` skips (surface_departure.h), `travelled` from it to the
// query's start. Folded into the filters: most calls are the ray's own
// triangle, answered by two compares, and a lane count known there places
// the lane's fields without multiplying.
[[gnu::always_inline]] inline bool departure_skips_hit(const EmbreeSceneManager& scene, const SurfaceDeparture& from,
                                                       const float3& direction, float travelled, bool own_tile,
                                                       const RTCFilterFunctionNArguments* args, unsigned n,
                                                       unsigned i) {
    const unsigned instance = RTCHitN_instID(args->hit, n, i, 0);
    // Inlined too: a call would need its captures stored for every lane.
    const auto world_normal = [&]() __attribute__((always_inline)) {
        return filter_world_normal(scene, args, n, i, instance);
    };
    return departure_skips(from, direction, static_cast<int32_t>(instance),
                           static_cast<int32_t>(RTCHitN_primID(args->hit, n, i)),
                           travelled + RTCRayN_tfar(args->ray, n, i), world_normal, own_tile);
}

// trace_ray_filter for a ray leaving a surface, which first skips what such a
// ray skips (surface_departure.h).
void trace_leaving_filter(const RTCFilterFunctionNArguments* args) {
    const QueryContext& ctx = context_of(args);
    if (departure_skips_hit(*ctx.scene, *ctx.from, ctx.direction, ctx.travelled, ctx.own_tile, args, args->N, 0)) {
        args->valid[0] = 0;
        return;
    }
    trace_ray_filter(args);
}

// Records the nearest crossing per medium instance and rejects every
// candidate, so one traversal visits every crossing.
void trace_medium_boundaries_filter(const RTCFilterFunctionNArguments* args) {
    args->valid[0] = 0;
    const QueryContext& ctx = context_of(args);
    const unsigned instance = RTCHitN_instID(args->hit, args->N, 0, 0);
    const int32_t medium = ctx.scene->medium_of_instance(instance);
    if (!table_has_entry(medium, ctx.scene->optical_turbid_media().size())) return;
    const float3 ng{RTCHitN_Ng_x(args->hit, args->N, 0), RTCHitN_Ng_y(args->hit, args->N, 0),
                    RTCHitN_Ng_z(args->hit, args->N, 0)};
    const float3 world = backend::transform_normal(ctx.scene->instances()[instance].transform, ng);
    const int32_t side = dot(world, ctx.direction) > 0.0f ? 1 : -1;
    const bool exits = ctx.scene->optical_turbid_media()[static_cast<std::size_t>(medium)].orientation == side;
    const float d = RTCRayN_tfar(args->ray, args->N, 0);
    MediumBoundaryHits& hits = *ctx.boundaries;
    const auto id = static_cast<int32_t>(instance);
    for (int32_t k = 0; k < hits.count; ++k) {
        if (hits.instance_ids[k] != id) continue;
        if (hits.distances[k] > d) {
            hits.distances[k] = d;
            hits.exits[k] = exits;
        }
        return;
    }
    if (hits.count == kMaxBoundaryInstances) {
        hits.complete = false;
        return;
    }
    hits.instance_ids[hits.count] = id;
    hits.medium_ids[hits.count] = medium;
    hits.distances[hits.count] = d;
    hits.exits[hits.count] = exits;
    ++hits.count;
}

// A query of rays leaving surfaces: ray id k leaves from[k], `travelled`
// from it to the query's origin.
struct DepartureContext {
    rtc::RayQueryContext base;
    const EmbreeSceneManager* scene;
    const SurfaceDeparture* from;
    float3 direction;
    float travelled;
    bool own_tile;
};

// departure_filter over the lanes of a call of n lanes.
[[gnu::always_inline]] inline void reject_departure_hits(const RTCFilterFunctionNArguments* args, unsigned n) {
    const DepartureContext& ctx = *reinterpret_cast<const DepartureContext*>(args->context);
    for (unsigned i = 0; i < n; ++i) {
        if (args->valid[i] != 0 && departure_skips_hit(*ctx.scene, ctx.from[RTCRayN_id(args->ray, n, i)],
                                                       ctx.direction, ctx.travelled, ctx.own_tile, args, n, i))
            args->valid[i] = 0;
    }
}

[[gnu::noinline]] void reject_departure_hits_of_packet(const RTCFilterFunctionNArguments* args) {
    reject_departure_hits(args, rtc::kPacketWidth);
}

[[gnu::noinline]] void reject_departure_hits_of_lanes(const RTCFilterFunctionNArguments* args) {
    reject_departure_hits(args, args->N);
}

// Rejects what a ray leaving a surface skips; ray id k left from[k]. A
// single ray's query calls it with one lane, most calls, answered here with
// the few registers that needs; a packet's with all of them.
void departure_filter(const RTCFilterFunctionNArguments* args) {
    if (args->N == 1) reject_departure_hits(args, 1);
    else if (args->N == rtc::kPacketWidth) reject_departure_hits_of_packet(args);
    else reject_departure_hits_of_lanes(args);
}

// Every field Embree reads of a ray, written once; `origin` in the moved
// world Embree traverses (traversal_shift.h).
void set_ray(RTCRay& r, const float3& origin, const float3& direction, float tnear, float tfar) {
    r.org_x = origin.x;
    r.org_y = origin.y;
    r.org_z = origin.z;
    r.tnear = tnear;
    r.dir_x = direction.x;
    r.dir_y = direction.y;
    r.dir_z = direction.z;
    r.time = 0.0f;
    r.tfar = tfar;
    r.mask = 0xFFFFFFFFu;
    r.id = 0;
    r.flags = 0;
}

// The lanes of a packet: ray (origin(k), direction(k)) where valid[k], a
// harmless one elsewhere (some kernels read inactive lanes too). False when a
// valid ray is not traversable (as trace_ray checks each ray); the harmless
// rays are, so that every lane is checked at once.
template <class Origin, class Direction>
bool fill_packet(rtc::RayPacket& packet, const int* valid, Origin&& origin, Direction&& direction, float tnear,
                 float tfar) {
    if (!(tnear >= 0.0f) || std::isnan(tfar)) return false;
    for (int k = 0; k < rtc::kPacketWidth; ++k) {
        const bool v = valid[k] != 0;
        const float3 o = v ? origin(k) : float3{};
        const float3 d = v ? direction(k) : float3{0.0f, 0.0f, 1.0f};
        packet.org_x[k] = o.x;
        packet.org_y[k] = o.y;
        packet.org_z[k] = o.z;
        packet.tnear[k] = tnear;
        packet.dir_x[k] = d.x;
        packet.dir_y[k] = d.y;
        packet.dir_z[k] = d.z;
        packet.time[k] = 0.0f;
        packet.tfar[k] = tfar;
        packet.mask[k] = 0xFFFFFFFFu;
        packet.id[k] = 0;
        packet.flags[k] = 0;
    }
    return rtc::traversable_lanes(packet);
}

RTCRayHit make_ray(float3 origin, float3 direction, float tnear, float tfar) {
    RTCRayHit rh{};
    set_ray(rh.ray, origin, direction, tnear, tfar);
    rh.hit.geomID = kInvalidId;
    rh.hit.instID[0] = kInvalidId;
    return rh;
}

// World-space gradients of u and v over the triangle's plane.
void uv_gradients(const float3 p[3], const float2 uv[3], RayHit& hit) {
    const float3 e1 = p[1] - p[0], e2 = p[2] - p[0];
    const float a = dot(e1, e1), b = dot(e1, e2), c = dot(e2, e2);
    const float det = a * c - b * b;
    if (!(std::isfinite(det) && det > 1e-20f)) return;
    const float du1 = uv[1].x - uv[0].x, du2 = uv[2].x - uv[0].x;
    const float dv1 = uv[1].y - uv[0].y, dv2 = uv[2].y - uv[0].y;
    const float inv = 1.0f / det;
    hit.uv_gradient_u = inv * ((c * du1 - b * du2) * e1 + (a * du2 - b * du1) * e2);
    hit.uv_gradient_v = inv * ((c * dv1 - b * dv2) * e1 + (a * dv2 - b * dv1) * e2);
}

// The shading normal (into `shading`, in world space) and the texture
// coordinates with their gradients, interpolated over the hit triangle of
// `mesh`. Returns whether the shading normal was interpolated.
bool interpolate_attributes(const backend::MeshGeometry& mesh, const backend::Affine3x4& xform, const RTCHit& h,
                            RayHit& hit, float3& shading) {
    if (!table_has_entry(hit.primitive_id, mesh.indices.size())) return false;
    const int3 tri = mesh.indices[static_cast<std::size_t>(hit.primitive_id)];
    const std::size_t idx[3] = {static_cast<std::size_t>(tri.x), static_cast<std::size_t>(tri.y),
                                static_cast<std::size_t>(tri.z)};
    const float u = h.u, v = h.v, w = 1.0f - u - v;
    if (!mesh.normals.empty()) {
        const float3 n = w * mesh.normals[idx[0]] + u * mesh.normals[idx[1]] + v * mesh.normals[idx[2]];
        shading = backend::transform_normal(xform, n);
    }
    if (!mesh.texcoords.empty()) {
        const float2 t[3] = {mesh.texcoords[idx[0]], mesh.texcoords[idx[1]], mesh.texcoords[idx[2]]};
        hit.has_uv = true;
        hit.uv = {w * t[0].x + u * t[1].x + v * t[2].x, w * t[0].y + u * t[1].y + v * t[2].y};
        const float3 p[3] = {backend::transform_point(xform, mesh.vertices[idx[0]]),
                             backend::transform_point(xform, mesh.vertices[idx[1]]),
                             backend::transform_point(xform, mesh.vertices[idx[2]])};
        uv_gradients(p, t, hit);
    }
    return !mesh.normals.empty();
}

// The hit point at barycentrics (u, v) of triangle `primitive` of `mesh`
// placed by `xform`, from its corners, with their magnitudes
// (surface_point.h); false for a primitive the mesh lacks. A transform that
// only moves (`only_moves`) places them by adding its translation, the same
// bits. Out of line: few hits take it, and inlined its registers would crowd
// every hit's record.
[[gnu::noinline]] bool point_from_corners_of(const backend::MeshGeometry& mesh, const backend::Affine3x4& xform,
                                             bool only_moves, int32_t primitive, float u, float v, HitPoint& point) {
    if (!table_has_entry(primitive, mesh.indices.size())) return false;
    const int3 tri = mesh.indices[static_cast<std::size_t>(primitive)];
    const float3 v0 = mesh.vertices[static_cast<std::size_t>(tri.x)];
    const float3 v1 = mesh.vertices[static_cast<std::size_t>(tri.y)];
    const float3 v2 = mesh.vertices[static_cast<std::size_t>(tri.z)];
    if (only_moves) {
        const float3 t{xform[3], xform[7], xform[11]};
        point = {barycentric_point(v0 + t, v1 + t, v2 + t, u, v), triangle_magnitude(v0, v1, v2) + abs3(t)};
        return true;
    }
    point = {barycentric_point(backend::transform_point(xform, v0), backend::transform_point(xform, v1),
                               backend::transform_point(xform, v2), u, v),
             triangle_magnitude(xform.data(), v0, v1, v2)};
    return true;
}

// The closest-hit query of both hit records; a skip window above 0 passes
// over medium boundaries nearer the start; from a `skip` start off its ray,
// those off_line_skips says. A ray leaving a surface (`leaving`,
// `travelled` from it to `origin`) skips what it skips.
void intersect_closest(const EmbreeSceneManager& scene, RTCScene traversed, const float3& origin,
                       const float3& direction, float tnear, float tfar, float skip_window, RTCRayHit& rh,
                       const SurfaceDeparture* leaving = nullptr, float travelled = 0.0f, bool own_tile = true,
                       const SkipStart* skip = nullptr, const float3& crossing = {}, bool on_boundary = false) {
    set_ray(rh.ray, origin - scene.traversal_shift(), direction, tnear, tfar);
    rh.hit.geomID = kInvalidId;
    rh.hit.instID[0] = kInvalidId;
    const auto off_ray = [&](QueryContext& ctx) {
        ctx.off_line = skip != nullptr && skip->plane_reach >= 0.0f ? skip : nullptr;
        ctx.crossing = crossing;
        ctx.look_back = 0.5f * skip_window;
        ctx.on_boundary = on_boundary;
    };
    if (leaving != nullptr) {
        QueryContext ctx{};
        rtc::init_ray_query_context(&ctx.base);
        ctx.scene = &scene;
        ctx.direction = direction;
        ctx.skip_window = skip_window;
        off_ray(ctx);
        ctx.from = leaving;
        ctx.travelled = travelled;
        ctx.own_tile = own_tile;
        rtc::intersect1(traversed, &rh, rtc::IntersectArguments{&ctx.base, &trace_leaving_filter, true});
    } else if (skip_window > 0.0f) {
        QueryContext ctx{};
        rtc::init_ray_query_context(&ctx.base);
        ctx.scene = &scene;
        ctx.direction = direction;
        ctx.skip_window = skip_window;
        off_ray(ctx);
        rtc::intersect1(traversed, &rh, rtc::IntersectArguments{&ctx.base, &trace_ray_filter, true});
    } else {
        rtc::RayQueryContext context;
        rtc::init_ray_query_context(&context);
        rtc::intersect1(traversed, &rh, rtc::IntersectArguments{&context, nullptr});
    }
}

}  // namespace

int32_t EmbreeSceneManager::medium_of_instance(unsigned instance) const noexcept {
    if (!table_has_entry(instance, instance_info_.size())) return -1;
    return medium_of_material(instance_info_[instance].material_id);
}

HitIdentity EmbreeSceneManager::trace_hit_identity(float3 origin, float3 direction, float tnear, float tfar) const {
    RTCRayHit rh;
    intersect_closest(*this, scene_.get(), origin, direction, tnear, tfar, 0.0f, rh);
    HitIdentity hit;
    if (rh.hit.geomID == kInvalidId) {
        hit.t = tfar;
        return hit;
    }
    hit.hit = true;
    hit.t = std::max(rh.ray.tfar, 0.0f);
    const unsigned instance = rh.hit.instID[0];
    if (table_has_entry(instance, instance_info_.size())) {
        const InstanceInfo& info = instance_info_[instance];
        hit.instance_id = static_cast<int32_t>(instance);
        hit.material_id = info.material_id;
        hit.global_primitive_id = info.primitive_offset + static_cast<int32_t>(rh.hit.primID);
    }
    return hit;
}

float EmbreeSceneManager::extent() const noexcept {
    const SceneBounds& b = aabb_;
    return transport::scene_box_extent({b.min_x, b.min_y, b.min_z}, {b.max_x, b.max_y, b.max_z});
}

float EmbreeSceneManager::look_back_floor() const noexcept { return tarn::look_back_floor(extent()); }

RayHit EmbreeSceneManager::trace_ray(RTCScene traversed, float3 origin, float3 direction, float tnear, float tfar,
                                     bool skip_media_at_origin, const SurfaceDeparture* leaving, float travelled,
                                     bool own_tile, bool on_boundary) const {
    // A skipping ray starts its look-back behind the origin and passes over
    // the boundaries within it on either side.
    const float e = skip_media_at_origin ? crossing_look_back(origin, look_back_floor()) : 0.0f;
    const SkipStart skip = skip_start(origin, direction, e);
    const float3 moved = skip.start;
    // Beyond the copy of the scene the ray left, nothing is skipped once it
    // is clear of the surface: a plain query.
    if (leaving != nullptr && !own_tile && !departure_near_surface(*leaving, direction, travelled - e)) leaving = nullptr;
    RTCRayHit rh;
    intersect_closest(*this, traversed, moved, direction, tnear, tfar, 2.0f * e, rh, leaving, travelled - e, own_tile,
                      skip_media_at_origin ? &skip : nullptr, origin, on_boundary);
    if (rh.hit.geomID == kInvalidId) {
        RayHit miss;
        miss.t = tfar;
        return miss;
    }
    return hit_record(moved, direction, e, rh.ray.tfar, rh.hit);
}

bool EmbreeSceneManager::trace_ray_packet(const float3* origins, const float3* directions, const bool* active,
                                          int count, float tnear, float tfar, RayHit* hits) const {
    constexpr int K = rtc::kPacketWidth;
    if (count > K) return false;
    rtc::RayHitPacket packet;
    alignas(32) int valid[K];  // Embree reads the mask as a vector
    float3 moved[K];  // as trace_ray moves its origin, by 0 here (which can turn a -0 into +0)
    for (int k = 0; k < K; ++k) {
        valid[k] = k < count && active[k] ? -1 : 0;
        moved[k] = valid[k] != 0 ? origins[k] - 0.0f * directions[k] : float3{};
        packet.hit.geomID[k] = kInvalidId;
        packet.hit.instID[0][k] = kInvalidId;
    }
    if (!fill_packet(packet.ray, valid, [&](int k) { return moved[k] - traversal_shift_; },
                     [&](int k) { return directions[k]; }, tnear, tfar))
        return false;
    rtc::RayQueryContext context;
    rtc::init_ray_query_context(&context);
    rtc::intersect_coherent(scene_.get(), valid, &packet, &context);
    for (int k = 0; k < count; ++k) {
        if (valid[k] == 0) continue;
        if (packet.hit.geomID[k] == kInvalidId) {
            hits[k] = RayHit{};
            hits[k].t = tfar;
            continue;
        }
        RTCHit h;
        h.Ng_x = packet.hit.Ng_x[k];
        h.Ng_y = packet.hit.Ng_y[k];
        h.Ng_z = packet.hit.Ng_z[k];
        h.u = packet.hit.u[k];
        h.v = packet.hit.v[k];
        h.primID = packet.hit.primID[k];
        h.geomID = packet.hit.geomID[k];
        h.instID[0] = packet.hit.instID[0][k];
        hits[k] = hit_record(moved[k], directions[k], 0.0f, packet.ray.tfar[k], h);
    }
    return true;
}

RayHit EmbreeSceneManager::hit_record(const float3& moved, const float3& direction, float e, float t,
                                      const RTCHit& h) const {
    RayHit hit;
    hit.hit = true;
    hit.t = std::max(t - e, 0.0f);
    hit.primitive_id = static_cast<int32_t>(h.primID);
    const unsigned instance = h.instID[0];
    float3 ng{h.Ng_x, h.Ng_y, h.Ng_z};
    float3 shading;
    bool interpolated = false;  // else the shading normal is the face normal
    // The point along the ray (surface_point.h). Embree's distance is as
    // accurate as the coordinates it is computed from, the ray's and the
    // corners' of the instance's triangle, whose magnitudes the instance's
    // bound without reading them.
    hit.position = moved + t * direction;
    float3 magnitude = ray_magnitude(moved, t, direction);
    const bool from_corners = point_from_corners(magnitude, hit.position);
    if (table_has_entry(instance, instance_info_.size())) {
        const InstanceInfo& info = instance_info_[instance];
        const backend::Affine3x4& xform = instances_[instance].transform;
        hit.instance_id = static_cast<int32_t>(instance);
        hit.material_id = info.material_id;
        hit.global_primitive_id = info.primitive_offset + hit.primitive_id;
        ng = backend::apply_normal_matrix(info.normal_matrix.data(), ng);
        const backend::MeshGeometry& mesh = meshes_[static_cast<std::size_t>(info.mesh_id)];
        magnitude = magnitude + info.magnitude;
        HitPoint corner;
        if (from_corners && point_from_corners_of(mesh, xform, info.only_moves, hit.primitive_id, h.u, h.v, corner)) {
            hit.position = corner.position;
            magnitude = corner.magnitude;
        }
        if (info.interpolated) interpolated = interpolate_attributes(mesh, xform, h, hit, shading);
    }
    hit.geometric_normal = normalized(ng);
    hit.position_error = surface_error(magnitude, hit.geometric_normal);
    hit.normal = interpolated ? normalized(shading) : hit.geometric_normal;
    if (dot(direction, hit.geometric_normal) > 0.0f) {
        hit.is_back_face = true;
        hit.geometric_normal = -hit.geometric_normal;
    }
    if (dot(hit.normal, hit.geometric_normal) < 0.0f) hit.normal = -hit.normal;
    return hit;
}

bool EmbreeSceneManager::trace_shadow(const float3& origin, const float3& direction, float tnear, float tfar) const {
    RTCRay ray;
    set_ray(ray, origin - traversal_shift_, direction, tnear, tfar);
    rtc::RayQueryContext context;
    rtc::init_ray_query_context(&context);
    rtc::occluded1(scene_.get(), &ray, rtc::OccludedArguments{&context, nullptr});
    return ray.tfar < 0.0f;
}

bool EmbreeSceneManager::trace_shadow_packet(const float3* origins, const float3& direction, const bool* active,
                                             int count, float tnear, float tfar, bool* blocked) const {
    constexpr int K = rtc::kPacketWidth;
    if (count > K) return false;
    rtc::RayPacket packet;
    alignas(32) int valid[K];  // Embree reads the mask as a vector
    for (int k = 0; k < K; ++k) valid[k] = k < count && active[k] ? -1 : 0;
    if (!fill_packet(packet, valid, [&](int k) { return origins[k] - traversal_shift_; },
                     [&](int) { return direction; }, tnear, tfar))
        return false;
    rtc::RayQueryContext context;
    rtc::init_ray_query_context(&context);
    rtc::occluded_coherent(scene_.get(), valid, &packet, &context);
    for (int k = 0; k < count; ++k)
        if (valid[k] != 0) blocked[k] = packet.tfar[k] < 0.0f;
    return true;
}

bool EmbreeSceneManager::trace_departing_shadow(const SurfaceDeparture& from, const float3& origin,
                                                const float3& direction, float tnear, float tfar, float travelled,
                                                bool own_tile) const {
    // Beyond the copy of the scene the ray left, nothing is skipped once it
    // is clear of the surface: a plain query.
    if (!own_tile && !departure_near_surface(from, direction, travelled)) return trace_shadow(origin, direction, tnear, tfar);
    RTCRay ray;
    set_ray(ray, origin - traversal_shift_, direction, tnear, tfar);
    DepartureContext ctx{};
    rtc::init_ray_query_context(&ctx.base);
    ctx.scene = this;
    ctx.from = &from;
    ctx.direction = direction;
    ctx.travelled = travelled;
    ctx.own_tile = own_tile;
    rtc::occluded1(scene_.get(), &ray, rtc::OccludedArguments{&ctx.base, &departure_filter, true});
    return ray.tfar < 0.0f;
}

bool EmbreeSceneManager::trace_departing_shadow_packet(const SurfaceDeparture* from, const float3& direction,
                                                       const bool* active, int count, float tfar,
                                                       bool* blocked) const {
    constexpr int K = rtc::kPacketWidth;
    if (count > K) return false;
    rtc::RayPacket packet;
    alignas(32) int valid[K];  // Embree reads the mask as a vector
    for (int k = 0; k < K; ++k) valid[k] = k < count && active[k] ? -1 : 0;
    if (!fill_packet(packet, valid, [&](int k) { return from[k].position - traversal_shift_; }, [&](int) { return direction; }, 0.0f,
                     tfar))
        return false;
    for (int k = 0; k < K; ++k) packet.id[k] = static_cast<unsigned>(k);  // the filter's index into `from`
    DepartureContext ctx{};
    rtc::init_ray_query_context(&ctx.base);
    ctx.scene = this;
    ctx.from = from;
    ctx.direction = direction;
    ctx.own_tile = true;
    rtc::occluded_coherent(scene_.get(), valid, &packet, &ctx.base, &departure_filter, true);
    for (int k = 0; k < count; ++k)
        if (valid[k] != 0) blocked[k] = packet.tfar[k] < 0.0f;
    return true;
}

MediumBoundaryHits EmbreeSceneManager::trace_medium_boundaries(float3 origin, float3 direction,
                                                               float tnear) const {
    MediumBoundaryHits hits;
    RTCRayHit rh = make_ray(origin - traversal_shift_, direction, tnear, kRayTMax);
    QueryContext ctx{};
    rtc::init_ray_query_context(&ctx.base);
    ctx.scene = this;
    ctx.boundaries = &hits;
    ctx.direction = direction;
    rtc::intersect1(scene_.get(), &rh, rtc::IntersectArguments{&ctx.base, &trace_medium_boundaries_filter, true});
    return hits;
}

SceneRays EmbreeSceneManager::rays(const char* purpose) const {
    if (!built_ || !scene_) throw std::runtime_error(std::string("Embree: build the scene before ") + purpose);
    return SceneRays(*this, scene_.get());
}

SceneRays EmbreeSceneManager::aimed_rays(const char* purpose) const {
    rays(purpose);  // refuses an unbuilt scene
    return SceneRays(*this, watertight_scene());
}

std::vector<RayHit> EmbreeSceneManager::trace_closest(const std::vector<backend::Ray>& rays) const {
    this->rays("tracing rays");  // refuses an unbuilt scene before the rays
    backend::require_traceable_rays(rays);
    const SceneRays traced = aimed_rays("tracing rays");
    std::vector<RayHit> hits(rays.size());
    const auto n = static_cast<int64_t>(rays.size());
    // No exception may leave the parallel loop: a refused ray is noted and
    // reported once the loop is done.
    std::atomic<uint32_t> failures{0};
#pragma omp parallel for schedule(dynamic, 256) if (n > 4096)
    for (int64_t i = 0; i < n; ++i) {
        const backend::Ray& r = rays[static_cast<std::size_t>(i)];
        try {
            hits[static_cast<std::size_t>(i)] = traced.trace_ray(r.origin, r.direction, r.tmin, r.tmax, false);
        } catch (const backend::TransportFailure& f) {
            failures.fetch_or(f.code(), std::memory_order_relaxed);
        }
    }
    if (failures.load() != 0) throw backend::TransportFailure(failures.load());
    return hits;
}

}  // namespace tarn::embree
