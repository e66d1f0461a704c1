#pragma once
// The scene queries of the CPU's samples over optixTrace: the closest hit
// (filled by "__closesthit__radiance" into the caller's record, whose
// address travels in the two payload words), the closest medium boundary,
// and the occlusion test (its
// miss program, "__miss__shadow" or "__miss__eb_rrt", clears the blocked
// word).

#include <cstdint>

#include "common/geometry/ray.h"
#include "common/sampling/skip_start.h"
#include "optix/programs/device_api.h"

namespace tarn::optix::programs {

// Record offsets and miss indices of the optical pipelines: radiance 0,
// shadow 1, two records per mesh.
constexpr unsigned kRadianceRay = 0, kShadowRay = 1, kRayTypeCount = 2;

// The marks a radiance query sets in the two low bits of its record's
// address (a hit record's is a multiple of 4): when it looks for medium
// boundaries alone, and when it passes over the medium boundaries through a
// crossing (skip_start.h).
constexpr unsigned kBoundariesOnly = 1u;
constexpr unsigned kSkipsCrossingPlane = 2u;
constexpr unsigned kRecordMarks = kBoundariesOnly | kSkipsCrossingPlane;

// The hit record of the radiance query running, its marks taken off.
TARN_HOST_DEVICE inline backend::RayHit* radiance_record() {
    return static_cast<backend::RayHit*>(device::unpack_pointer(device::payload_0(), device::payload_1() & ~kRecordMarks));
}
TARN_HOST_DEVICE inline bool looks_for_boundaries_only() { return (device::payload_1() & kBoundariesOnly) != 0u; }
// Of a query marked kSkipsCrossingPlane, its record, whose position holds the
// crossing, position_error the lift of its start (SkipStart) and instance_id
// 1 where the crossing lies on a medium boundary the walk crossed, until the
// closest hit fills them (the programs' stack has no room for a record of
// its own); null for any other query.
TARN_HOST_DEVICE inline const backend::RayHit* crossing_skip_record() {
    return (device::payload_1() & kSkipsCrossingPlane) != 0u ? radiance_record() : nullptr;
}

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
    // The same from a start off the ray through `crossing` (skip_start.h),
    // which passes over the medium boundaries off_line_skips says.
    TARN_HOST_DEVICE backend::RayHit closest_past_boundaries(const float3& origin, const float3& direction, float tmin,
                                                             float tmax, const float3& crossing,
                                                             const SkipStart& start, bool on_boundary) const {
        const bool plane = start.plane_reach >= 0.0f;
        backend::RayHit hit;
        hit.t = tmax;
        if (plane) {
            hit.position = crossing;
            hit.position_error = start.lift;
            hit.instance_id = on_boundary ? 1 : 0;
        }
        trace_into(&hit, origin, direction, tmin, tmax, 0u, plane ? kSkipsCrossingPlane : 0u);
        if (!hit.hit) {  // a miss reports no point
            hit.position = float3{};
            hit.position_error = 0.0f;
            hit.instance_id = -1;
        }
        return hit;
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
        trace_into(&hit, origin, direction, tmin, tmax, ray_flags, mark);
        return hit;
    }
    TARN_HOST_DEVICE void trace_into(backend::RayHit* record, const float3& origin, const float3& direction,
                                     float tmin, float tmax, unsigned ray_flags, unsigned mark) const {
        unsigned p0 = 0, p1 = 0;
        device::pack_pointer(record, p0, p1);
        p1 |= mark;
        device::trace(traversable, origin, direction, tmin, tmax, ray_flags, kRadianceRay, kRayTypeCount, kRadianceRay,
                      p0, p1);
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
