#pragma once
// Transmittance toward the sun through turbid media: the optical depth of the
// path from a point to the sun (through boundaries and periodic tiles), and
// the hotspot correction that lets that path share the leaf gaps the
// observation path went through.

#include <cstdint>

#include "common/geometry/vector_types.h"
#include "embree/media/active_turbid_media.h"

namespace tarn::embree {

class EmbreeSceneManager;

struct TurbidSunPath {
    float optical_depth = 0.0f;
    // Stopped by an opaque surface, an open end inside an extinguishing
    // medium, a full active set or the segment limit.
    bool blocked = false;
    // Per entry of the observation set: length and optical depth of the sun
    // path inside that entry's medium.
    float slot_distance[kMaxActiveTurbidMedia] = {};
    float slot_optical_depth[kMaxActiveTurbidMedia] = {};
};

// Walks from `origin` along `direction` (unit, toward the sun). With `band`
// >= 0 homogeneous media attenuate with that band's coefficients and the
// active set is found again at the origin and after every crossing; with
// `band` < 0 the given `active` set is carried along and homogeneous media use
// their majorant. Throws backend::TransportFailure (code 4 when the segment
// limit is met in a scene with a homogeneous medium; codes 1 and 2 from the
// set look-ups) and std::out_of_range for an active entry naming no medium.
TurbidSunPath trace_turbid_sun_path(const EmbreeSceneManager& scene, const float3& direction,
                                    const ActiveTurbidMedia* observation, int32_t band, float3 origin,
                                    ActiveTurbidMedia active);

// Transmittance toward the sun from a point that the observation path reached
// through the media of `observation`. `view_direction` points back toward the
// observer.
float turbid_hotspot_sun_transmittance(const EmbreeSceneManager& scene, const TurbidSunPath& path,
                                       const ActiveTurbidMedia& observation, const float3& sun_direction,
                                       const float3& view_direction);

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
};

TurbidVisibility turbid_visibility(const EmbreeSceneManager& scene, const float3& direction, const float3& origin,
                                   int32_t band, const ActiveTurbidMedia& active,
                                   const ActiveTurbidMedia* observation, const float3& observation_direction);

}  // namespace tarn::embree
