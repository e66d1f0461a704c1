#pragma once
// Transmittance of a straight ray toward the sun through turbid media: the
// product of the media's attenuations along it, or 0 as soon as it meets a
// surface that bounds no medium. Media only attenuate here (no collisions).

#include <cmath>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/sampling/ray_offset.h"
#include "common/transport/turbid_walk.h"

namespace tarn::transport {

// The walk's visitor for a ray that is only attenuated by the media it passes
// and stopped by any surface.
template <class Query>
struct AttenuatingVisitor {
    float transmittance = 1.0f;

    TARN_HOST_DEVICE float extinction(TurbidWalk<Query>& w) const noexcept {
        return active_extinction(*w.tables, w.active, w.direction);
    }
    TARN_HOST_DEVICE bool pass(const TurbidWalk<Query>& w, const Segment& s, float sigma) noexcept {
        if (w.active.count == 0) return true;
        transmittance *= std::exp(-sigma * (s.length + s.lead_in));
        return !(transmittance < 1e-6f);
    }
    TARN_HOST_DEVICE bool cross(TurbidWalk<Query>& w, const Segment& s) const noexcept { return w.cross(s); }
    TARN_HOST_DEVICE bool surface(TurbidWalk<Query>&, const Segment&) const noexcept { return false; }
};

// The transmittance of a straight walk `w` from its start, its media found.
template <class Query>
TARN_HOST_DEVICE float walk_attenuation(TurbidWalk<Query>& w, uint32_t& fault) {
    AttenuatingVisitor<Query> visit;
    const WalkEnd end = walk_straight(w, visit);
    if (end == WalkEnd::fault) fault = w.fault;
    return end == WalkEnd::left_scene ? visit.transmittance : 0.0f;
}

// The same with the media found at the start.
template <class Query>
TARN_HOST_DEVICE float walk_transmittance(TurbidWalk<Query>& w, uint32_t& fault) {
    w.start = kOffsetRayStart;
    if (!w.find_media()) {
        fault = w.fault;
        return 0.0f;
    }
    return walk_attenuation(w, fault);
}

// In [0, 1], from `origin`, a point off a surface (ray_offset.h) or inside a
// medium. The media around it are found first; a ray that leaves
// the scene keeps what it has (the open length is not attenuated); a surface,
// a full active set, the segment budget or a transmittance below 1e-6 give 0.
// `fault` receives the failure code of a media look-up (then 0 is returned).
template <class Query>
TARN_HOST_DEVICE float turbid_transmittance(const Query& query, const TurbidSceneTables& tables,
                                            const float3& origin, const float3& direction, uint32_t& fault) {
    TurbidWalk<Query> w(query, tables, kEventWalk, origin, direction);
    return walk_transmittance(w, fault);
}

// The same for a ray leaving the surface `from`: from its hit point, skipping
// what it skips, on a query that LeavesOnHitPoint (turbid_walk.h); on
// another, looking from a point off it by its rounding bound, the media
// counted from its plane (medium_lead_in.h).
template <class Query>
TARN_HOST_DEVICE float turbid_transmittance(const Query& query, const TurbidSceneTables& tables,
                                            const SurfaceDeparture& from, const float3& direction, uint32_t& fault) {
    if constexpr (!LeavesOnHitPoint<Query>::value) {
        TurbidWalk<Query> w(query, tables, kEventWalk,
                            offset_ray_origin(from.position, from.error, from.normal, direction), direction);
        w.leave_surface(from.position, from.normal);
        return walk_transmittance(w, fault);
    } else {
        // The media around the hit point are those where the walk's skip of
        // its surface ends, off it by its rounding bound: 10 km up a point
        // rounded a millimetre under a ground, on whose plane a slab of
        // leaves begins, found itself outside the leaves.
        TurbidWalk<Query> w(query, tables, kEventWalk,
                            offset_ray_origin(from.position, from.error, from.normal, direction), direction);
        w.start = kOffsetRayStart;
        if (!w.find_media()) {
            fault = w.fault;
            return 0.0f;
        }
        w.origin = from.position;
        w.leaving = &from;
        return walk_attenuation(w, fault);
    }
}

}  // namespace tarn::transport
