#pragma once
// The scene queries of the CPU's samples over optixTrace: the closest hit
// (filled by "__closesthit__radiance" into the caller's record, whose
// address travels in the two payload words), the closest medium boundary,
// and the occlusion test (its
// miss program, "__miss__shadow" or "__miss__eb_rrt", clears the blocked
// word).

#include <cstdint>

#include "common/geometry/ray.h"
#include "optix/programs/device_api.h"

namespace tarn::optix::programs {

// Record offsets and miss indices of the optical pipelines: radiance 0,
// shadow 1, two records per mesh.
constexpr unsigned kRadianceRay = 0, kShadowRay = 1, kRayTypeCount = 2;

// The mark a radiance query sets in the low bit of its record's address
// (a hit record's is even) when it looks for medium boundaries alone.
constexpr unsigned kBoundariesOnly = 1u;

// The hit record of the radiance query running, its mark taken off.
TARN_HOST_DEVICE inline backend::RayHit* radiance_record() {
    return static_cast<backend::RayHit*>(device::unpack_pointer(device::payload_0(), device::payload_1() & ~kBoundariesOnly));
}
TARN_HOST_DEVICE inline bool looks_for_boundaries_only() { return (device::payload_1() & kBoundariesOnly) != 0u; }

struct OptixRayQuery {
    std::uint64_t traversable = 0;
    // Record offset and miss index of the occlusion test: the energy-balance
    // tables hold the radiance ray's records alone.
    unsigned occlusion_ray = kShadowRay;

    TARN_HOST_DEVICE backend::RayHit closest(const float3& origin, const float3& direction, float tmin,
                                             float tmax) const {
        return closest_hit(origin, direction, tmin, tmax, device::kRayFlagDisableAnyHit);
    }

    // The same with "__anyhit__medium_boundary" on: medium boundaries closer
    // to the ray's start than twice the look-back of that start are passed
    // over, as the CPU's boundary filter does for a ray leaving the media it
    // starts in.
    TARN_HOST_DEVICE backend::RayHit closest_past_boundaries(const float3& origin, const float3& direction, float tmin,
                                                             float tmax) const {
        return closest_hit(origin, direction, tmin, tmax, 0u);
    }

    // The closest medium boundary: "__anyhit__medium_boundary" passes over
    // every other surface for a record marked kBoundariesOnly.
    TARN_HOST_DEVICE backend::RayHit closest_boundary(const float3& origin, const float3& direction, float tmin,
                                                      float tmax) const {
        return closest_hit(origin, direction, tmin, tmax, 0u, kBoundariesOnly);
    }

    TARN_HOST_DEVICE backend::RayHit closest_hit(const float3& origin, const float3& direction, float tmin, float tmax,
                                                 unsigned ray_flags, unsigned mark = 0u) const {
        backend::RayHit hit;
        hit.t = tmax;
        unsigned p0 = 0, p1 = 0;
        device::pack_pointer(&hit, p0, p1);
        p1 |= mark;
        device::trace(traversable, origin, direction, tmin, tmax, ray_flags, kRadianceRay, kRayTypeCount, kRadianceRay,
                      p0, p1);
        return hit;
    }

    // True when anything lies on the ray within (tmin, tmax).
    TARN_HOST_DEVICE bool blocked(const float3& origin, const float3& direction, float tmin, float tmax) const {
        unsigned p0 = 1, p1 = 0;
        device::trace(traversable, origin, direction, tmin, tmax,
                      device::kRayFlagDisableAnyHit | device::kRayFlagTerminateOnFirstHit |
                          device::kRayFlagDisableClosestHit,
                      occlusion_ray, kRayTypeCount, occlusion_ray, p0, p1);
        return p0 != 0;
    }
};

}  // namespace tarn::optix::programs
