/*
 * Plans batches of rays within device limits, packs the rays for the GPU and turns raw GPU hits
 * into world-space hit records. The limit from trace_rays_per_batch is what grown_trace_capacity
 * and plan_trace_batches take as rays_per_batch. trace_geometry prepares per-instance tables that
 * finish_hit then reads for each hit. TraceGeometry only points to the meshes and instances, so
 * both vectors must outlive it and stay unchanged while it is in use.
 */
#include "vulkan/trace/closest_hit_trace.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "common/geometry/primitive_geometry.h"
#include "common/geometry/surface_point.h"
#include "common/geometry/vector_math.h"
#include "common/scene/table_entry.h"

namespace tarn::vulkan {
namespace {

// A zero or non-finite vector has no direction: `fallback` stands for it.
float3 unit_or(const float3& v, const float3& fallback) {
    const float len = length(v);
    // The negated comparison also sends a NaN length to the fallback.
    if (!(len > 0.0f) || !std::isfinite(len)) return fallback;
    return {v.x / len, v.y / len, v.z / len};
}

// A normal exactly perpendicular to the ray is kept as it is.
float3 facing_against(const float3& n, const float3& direction) { return dot(direction, n) > 0.0f ? -n : n; }

}  // namespace

uint64_t trace_rays_per_batch(uint32_t max_group_count_x, uint64_t max_storage_buffer_range) {
    return std::min<uint64_t>(uint64_t{max_group_count_x} * kTraceGroupSize,
                              max_storage_buffer_range / sizeof(GpuTraceHit));
}

// Never shrinks, and doubles to keep reallocations rare. With groups of 64, capacity 0, 200 rays
// and a limit of 1000, it goes 64, 128, 256. A limit of 220 would cut that to 220, which still
// covers the 200 needed.
uint64_t grown_trace_capacity(uint64_t capacity, uint64_t rays, uint64_t rays_per_batch) {
    const uint64_t needed = std::min(rays, rays_per_batch);
    if (capacity >= needed) return capacity;
    // Starting from at least one group keeps the doubling from being stuck at zero.
    uint64_t grown = std::max<uint64_t>(capacity, kTraceGroupSize);
    while (grown < needed) grown *= 2;
    return std::min(grown, rays_per_batch);
}

// Zero rays give no batches. rays_per_batch must not be zero, or the loop would never advance.
std::vector<TraceBatch> plan_trace_batches(uint64_t rays, uint64_t rays_per_batch) {
    std::vector<TraceBatch> batches;
    for (uint64_t first = 0; first < rays; first += rays_per_batch) {
        const auto count = static_cast<uint32_t>(std::min(rays - first, rays_per_batch));
        // The group count rounds up: 500 rays in groups of 64 need 8 groups, the last one partly
        // filled.
        batches.push_back({first, count, (count + kTraceGroupSize - 1) / kTraceGroupSize});
    }
    return batches;
}

std::vector<GpuTraceRay> pack_trace_rays(const std::vector<backend::Ray>& rays) {
    std::vector<GpuTraceRay> packed(rays.size());
    for (std::size_t i = 0; i < rays.size(); ++i) {
        const backend::Ray& r = rays[i];
        packed[i] = GpuTraceRay{{r.origin.x, r.origin.y, r.origin.z}, r.tmin,
                                {r.direction.x, r.direction.y, r.direction.z}, r.tmax};
    }
    return packed;
}

TraceGeometry trace_geometry(const std::vector<backend::MeshGeometry>& meshes,
                             const std::vector<SceneInstance>& instances) {
    TraceGeometry g;
    g.meshes = &meshes;
    g.instances = &instances;
    g.primitive_offsets.reserve(instances.size());
    g.normal_rows.reserve(instances.size());
    int64_t offset = 0;
    for (const SceneInstance& inst : instances) {
        // Running sum of triangle counts: instances with 10 and 4 triangles start at 0 and 10, so
        // triangle 3 of the second is 13 globally. Instances sharing a mesh still get separate
        // ranges.
        g.primitive_offsets.push_back(static_cast<int32_t>(offset));
        offset += static_cast<int64_t>(backend::instance_mesh(meshes, inst).indices.size());
        if (offset > std::numeric_limits<int32_t>::max())
            throw std::overflow_error("Vulkan primitive count exceeds int range");
        try {
            g.normal_rows.emplace_back(normal_transform_rows(inst.transform.data()));
        } catch (const std::invalid_argument&) {
            // A singular transform is not rejected yet; the empty entry keeps the indices aligned,
            // and finish_hit throws only when a ray hits a triangle of that instance.
            g.normal_rows.emplace_back(std::nullopt);
        }
    }
    return g;
}

backend::RayHit finish_hit(const GpuTraceHit& h, const backend::Ray& ray, const TraceGeometry& scene) {
    backend::RayHit out;
    out.t = h.t;
    out.instance_id = h.instance;
    out.primitive_id = h.primitive;
    out.hit = h.hit != 0;
    out.is_back_face = h.front_face == 0;
    if (!out.hit) return out;
    out.position = ray.origin + h.t * ray.direction;  // without the triangle's corners
    // An instance outside the table keeps the position along the ray, without material or global
    // id.
    if (!table_has_entry(h.instance, static_cast<int64_t>(scene.instances->size()))) return out;
    const auto i = static_cast<std::size_t>(h.instance);
    const SceneInstance& inst = (*scene.instances)[i];
    const backend::MeshGeometry& mesh = (*scene.meshes)[static_cast<std::size_t>(inst.mesh_id)];
    out.global_primitive_id = scene.primitive_offsets[i] + h.primitive;
    out.material_id = mesh.material_id;
    // Here the material is already set, but the normals and position error keep their defaults.
    if (!table_has_entry(h.primitive, static_cast<int64_t>(mesh.indices.size()))) return out;
    if (!scene.normal_rows[i])
        throw std::invalid_argument("Vulkan: instance transform has a singular linear component");
    const int3 tri = mesh.indices[static_cast<std::size_t>(h.primitive)];
    const std::size_t idx[3] = {static_cast<std::size_t>(tri.x), static_cast<std::size_t>(tri.y),
                                static_cast<std::size_t>(tri.z)};
    const float3 v0 = mesh.vertices[idx[0]], v1 = mesh.vertices[idx[1]], v2 = mesh.vertices[idx[2]];
    const float3 p0 = backend::transform_point(inst.transform, v0);
    const float3 p1 = backend::transform_point(inst.transform, v1);
    const float3 p2 = backend::transform_point(inst.transform, v2);
    const HitPoint point = surface_hit_point(ray.origin, ray.direction, h.t, p0, p1, p2, h.u, h.v,
                                     triangle_magnitude(inst.transform.data(), v0, v1, v2));
    out.position = point.position;
    // A degenerate triangle has no normal of its own: +z stands for it.
    out.geometric_normal = facing_against(unit_or(cross(p1 - p0, p2 - p0), {0.0f, 0.0f, 1.0f}), ray.direction);
    out.normal = out.geometric_normal;
    out.position_error = surface_error(point.magnitude, out.geometric_normal);
    if (!mesh.normals.empty()) {
        // The first corner takes the remaining weight: u 0.2 and v 0.3 leave 0.5.
        const float w = 1.0f - h.u - h.v;
        const float3 n = w * mesh.normals[idx[0]] + h.u * mesh.normals[idx[1]] + h.v * mesh.normals[idx[2]];
        // Normals that cancel out leave the geometric one.
        const float3 world = apply_rows(*scene.normal_rows[i], n);
        // The shading normal is turned by its own test against the ray, while is_back_face still
        // comes from the GPU's flag.
        out.normal = facing_against(unit_or(world, out.geometric_normal), ray.direction);
    }
    return out;
}

}  // namespace tarn::vulkan
