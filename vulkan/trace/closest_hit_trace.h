#pragma once
// The closest-hit trace: the ray and hit records the trace shader reads and
// writes, how a batch of rays is split into dispatches the device can take,
// and how a raw device answer becomes the host hit record.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/geometry/mesh_geometry.h"
#include "common/geometry/ray.h"
#include "vulkan/scene/normal_transform_rows.h"
#include "vulkan/scene/scene_instance.h"

namespace tarn::vulkan {

// The first 32 bytes of a Ray.
struct GpuTraceRay {
    float origin[3];
    float t_min;
    float direction[3];
    float t_max;
};
static_assert(sizeof(GpuTraceRay) == 32);
static_assert(offsetof(GpuTraceRay, t_min) == 12 && offsetof(GpuTraceRay, direction) == 16 &&
              offsetof(GpuTraceRay, t_max) == 28);

struct GpuTraceHit {
    float t;
    int32_t instance;   // custom index of the instance: its position in the scene
    int32_t primitive;  // triangle of the instance's mesh
    uint32_t hit;
    float u;  // weight of the triangle's second vertex
    float v;  // weight of its third vertex
    uint32_t front_face;  // the ray runs against the world-space cross(p1 - p0, p2 - p0)
    uint32_t reserved;
};
static_assert(sizeof(GpuTraceHit) == 32);
static_assert(offsetof(GpuTraceHit, instance) == 4 && offsetof(GpuTraceHit, primitive) == 8 &&
              offsetof(GpuTraceHit, hit) == 12 && offsetof(GpuTraceHit, u) == 16 && offsetof(GpuTraceHit, v) == 20 &&
              offsetof(GpuTraceHit, front_face) == 24);

struct TracePushConstants {
    uint32_t ray_count;
};
static_assert(sizeof(TracePushConstants) == 4);

inline constexpr uint32_t kTraceGroupSize = 64;

// Rays of one dispatch: within the device's group count in x and with its
// ray and hit buffers within the storage-buffer range.
uint64_t trace_rays_per_batch(uint32_t max_group_count_x, uint64_t max_storage_buffer_range);

// The trace buffers' capacity in rays for a call of `rays` rays: the current
// one when it holds a batch, else doubled from max(current, 64) until it
// does, and never beyond one batch.
uint64_t grown_trace_capacity(uint64_t capacity, uint64_t rays, uint64_t rays_per_batch);

struct TraceBatch {
    uint64_t first;
    uint32_t count;
    uint32_t groups;
};
std::vector<TraceBatch> plan_trace_batches(uint64_t rays, uint64_t rays_per_batch);

std::vector<GpuTraceRay> pack_trace_rays(const std::vector<backend::Ray>& rays);

// What finishing reads of a built scene; the normal rows of an instance
// with a singular linear part are absent.
struct TraceGeometry {
    const std::vector<backend::MeshGeometry>* meshes = nullptr;
    const std::vector<SceneInstance>* instances = nullptr;
    std::vector<int32_t> primitive_offsets;  // one per instance
    std::vector<std::optional<NormalTransformRows>> normal_rows;
};

// Throws std::overflow_error "Vulkan primitive count exceeds int range" for
// more primitives than a 32-bit index holds.
TraceGeometry trace_geometry(const std::vector<backend::MeshGeometry>& meshes,
                             const std::vector<SceneInstance>& instances);

// The host record of one device answer. Answers outside the scene keep the
// defaults of what depends on them; a hit on an instance with a singular
// linear part throws "Vulkan: instance transform has a singular linear
// component".
backend::RayHit finish_hit(const GpuTraceHit& h, const backend::Ray& ray, const TraceGeometry& scene);

}  // namespace tarn::vulkan
