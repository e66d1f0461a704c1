#pragma once
// Transmittance toward the sun through turbid media: the optical depth of the
// path from a point to the sun (through boundaries and periodic tiles), and
// the hotspot correction that lets that path share the leaf gaps the
// observation path went through.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/device/host_device.h"
#include "common/media/optical_turbid_medium.h"
#include "common/transport/transport_failure.h"
#include "common/transport/transport_fault.h"
#include "common/transport/turbid_walk.h"

namespace tarn::transport {

struct TurbidSunPath {
    float optical_depth = 0.0f;
    // Stopped by an opaque surface, an open end inside an extinguishing
    // medium, a full active set or the segment limit.
    bool blocked = false;
    // Per entry of the observation set: length and optical depth of the sun
    // path inside that entry's medium.
    float slot_distance[kMaxActiveTurbidMedia] = {};
    float slot_optical_depth[kMaxActiveTurbidMedia] = {};
    // Nonzero when the path could not be followed: a failure code of
    // backend::TransportFailureCode (4 when the segments run out in a scene
    // with a homogeneous medium; 1 and 2 from media look-ups) or a fault of
    // TransportFault. The rest of the record is then meaningless.
    uint32_t fault = 0;
};

namespace detail {

// Extinction of the sun path in one medium: a homogeneous medium attenuates
// with the band's absorption plus scattering, or its majorant without a band.
TARN_HOST_DEVICE inline float sun_path_extinction(const TurbidSceneTables& t, const OpticalTurbidMediumData& medium,
                                                  int32_t band, const float3& direction) noexcept {
    if (medium.medium_kind != kHomogeneousMediumKind || band < 0) return medium_extinction(medium, direction.z);
    const int64_t absorption = static_cast<int64_t>(medium.homogeneous_spectral_offset) + band;
    return t.spectral_value(absorption) + t.spectral_value(absorption + t.bands);
}

template <class Query>
struct SunPathVisitor {
    TurbidSunPath* path;
    const ActiveTurbidMedia* observation;
    int32_t band;

    TARN_HOST_DEVICE float extinction(TurbidWalk<Query>& w) const noexcept {
        float sigma = 0.0f;
        for (int32_t k = 0; k < w.active.count; ++k) {
            const OpticalTurbidMediumData* m = w.tables->medium(w.active.medium_ids[k]);
            if (m == nullptr) {
                w.fault = transport_error_code(TransportError::active_medium_outside_table);
                return 0.0f;
            }
            sigma += sun_path_extinction(*w.tables, *m, band, w.direction);
        }
        return sigma;
    }
    TARN_HOST_DEVICE bool pass(const TurbidWalk<Query>& w, const Segment& s, float sigma) const noexcept {
        const ActiveTurbidMedia& active = w.active;
        if (active.count == 0) return true;
        const float length = s.length + s.lead_in;
        path->optical_depth += sigma * length;
        if (observation == nullptr) return true;
        for (int32_t e = 0; e < observation->count; ++e) {
            for (int32_t k = 0; k < active.count; ++k) {
                if (active.instance_ids[k] != observation->instance_ids[e]) continue;
                const OpticalTurbidMediumData& m = *w.tables->medium(active.medium_ids[k]);
                path->slot_distance[e] += length;
                path->slot_optical_depth[e] += sun_path_extinction(*w.tables, m, band, w.direction) * length;
                break;
            }
        }
        return true;
    }
    // A homogeneous medium, or any medium on a banded path, is crossed by
    // finding the media again past the boundary; vegetation toggles.
    TARN_HOST_DEVICE bool cross(TurbidWalk<Query>& w, const Segment& s) const noexcept {
        const OpticalTurbidMediumData* m = w.tables->medium(s.medium);
        if (m == nullptr) {
            w.fault = transport_error_code(TransportError::active_medium_outside_table);
            return false;
        }
        if (band >= 0 || m->medium_kind == kHomogeneousMediumKind) return w.reenter(s);
        return w.cross(s);
    }
    TARN_HOST_DEVICE bool surface(TurbidWalk<Query>&, const Segment&) const noexcept { return false; }
};

}  // namespace detail

// Walks from `origin` along `direction` (unit, toward the sun; kSunPathWalk
// rules): a point off a surface (ray_offset.h), the media counted from
// `lead_in` behind it (medium_lead_in.h), or inside a medium, so its first
// ray looks from kOffsetRayTMin. With `band` >= 0 homogeneous media attenuate with that band's
// coefficients and the active set is found afresh at the origin and after
// every crossing, rays restarting on a boundary skip it; with `band` < 0 the
// given `active` set is carried along and homogeneous media use their
// majorant.
template <class Query>
TARN_HOST_DEVICE TurbidSunPath trace_turbid_sun_path(const Query& query, const TurbidSceneTables& tables,
                                                     const float3& direction, const ActiveTurbidMedia* observation,
                                                     int32_t band, const float3& origin,
                                                     const ActiveTurbidMedia& active, float lead_in = 0.0f) {
    TurbidSunPath path;
    TurbidWalk<Query> w(query, tables, kSunPathWalk, origin, direction);
    w.lead_in = lead_in;
    if (band >= 0) {
        w.start = {0.0f, false};
        w.restart = {0.0f, true};
        if (!w.find_media()) {
            path.fault = w.fault;
            return path;
        }
    } else {
        w.active = active;
        w.start = kOffsetRayStart;
    }
    detail::SunPathVisitor<Query> visit{&path, observation, band};
    switch (walk_straight(w, visit)) {
        case WalkEnd::left_scene: break;
        case WalkEnd::fault: path.fault = w.fault; break;
        case WalkEnd::exhausted:
            if (tables.has_homogeneous) {
                path.fault = backend::kBoundaryTraversalLimitExceeded;
                break;
            }
            path.blocked = true;
            break;
        default: path.blocked = true; break;
    }
    return path;
}

// Transmittance toward the sun from a point that the observation path reached
// through the media of `observation`. `view_direction` points back toward the
// observer. `band` is the band the sun path was traced for (-1 for none): a
// homogeneous medium's extinction toward the sun and the observer is then the
// band's, as on the path itself. Entries naming no medium of the table are
// skipped.
TARN_HOST_DEVICE inline float turbid_hotspot_sun_transmittance(const TurbidSceneTables& tables,
                                                               const TurbidSunPath& path,
                                                               const ActiveTurbidMedia& observation,
                                                               const float3& sun_direction,
                                                               const float3& view_direction,
                                                               int32_t band = -1) noexcept {
    float product = 1.0f;
    float shared = 0.0f;
    const int32_t count = std::min(observation.count, static_cast<int32_t>(kMaxActiveTurbidMedia));
    for (int32_t e = 0; e < count; ++e) {
        const OpticalTurbidMediumData* m = tables.medium(observation.medium_ids[e]);
        const float d = path.slot_distance[e];
        const float tau = path.slot_optical_depth[e];
        if (m == nullptr || !(d > 0.0f) || !(tau > 0.0f)) continue;
        product *= conditional_hotspot_transmittance(
            m->leaf_characteristic_length, tau, d, observation.path_lengths[e], sun_direction, view_direction,
            detail::sun_path_extinction(tables, *m, band, sun_direction),
            detail::sun_path_extinction(tables, *m, band, view_direction));
        shared += tau;
    }
    return std::exp(-std::max(path.optical_depth - shared, 0.0f)) * product;
}

// What is seen of a point from far along `direction` (the sun, or a viewer of
// the forward BRF) through the turbid media around it (`active`): the plain
// exp(-optical depth), and its hotspot form against the path that reached the
// point through the media of `observation` from `observation_direction` (the
// plain one without). Zero both when the way is blocked. Reciprocal: the sun
// seen from a camera path, or a viewer seen from a sun photon's path, alike.
struct TurbidVisibility {
    bool blocked = false;
    float plain = 0.0f;
    float hotspot = 0.0f;
    uint32_t fault = 0;  // as TurbidSunPath's
};

template <class Query>
TARN_HOST_DEVICE TARN_DEVICE_NOINLINE TurbidVisibility turbid_visibility(const Query& query, const TurbidSceneTables& tables,
                                                    const float3& direction, const float3& origin, int32_t band,
                                                    const ActiveTurbidMedia& active,
                                                    const ActiveTurbidMedia* observation,
                                                    const float3& observation_direction, float lead_in = 0.0f) {
    TurbidVisibility v;
    const TurbidSunPath path =
        trace_turbid_sun_path(query, tables, direction, observation, band, origin, active, lead_in);
    if (path.fault != 0) {
        v.fault = path.fault;
        v.blocked = true;
        return v;
    }
    if (path.blocked) {
        v.blocked = true;
        return v;
    }
    v.plain = std::exp(-path.optical_depth);
    v.hotspot = observation != nullptr ? turbid_hotspot_sun_transmittance(tables, path, *observation, direction,
                                                                          observation_direction, band)
                                       : v.plain;
    return v;
}

}  // namespace tarn::transport
