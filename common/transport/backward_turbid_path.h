#pragma once
// The state of one backward path through a scene with turbid media, shared
// by the steps of the turbid sample on the CPU and in the device programs:
// the walk (ray, media around it, wraps), the media the camera ray went
// through, and the event counters. `Query` is the walk's ray query.

#include <cstdint>

#include "common/device/host_device.h"
#include "common/transport/active_turbid_media.h"
#include "common/transport/turbid_sun_path.h"
#include "common/transport/turbid_walk.h"

namespace tarn::transport {

template <class Query>
struct BackwardTurbidPath {
    TurbidWalk<Query> walk;         // the ray, the media containing its origin, the wraps
    ActiveTurbidMedia observation;  // media the camera ray has been in, with the length it went through each
    int32_t events = 0;             // scattering events: surfaces, leaves, homogeneous collisions
    int32_t homogeneous_scatters = 0;
    int32_t order = 0;  // scattering order of the tallies
    int32_t crossings = 0;
    int32_t hero_band = -1;  // the one band kept after the first homogeneous scattering
    bool skip_near_boundaries = false;
    // The camera ray's media fit the observation set. A ray past more media
    // than it holds goes on without the hotspot correlation, as a sun photon
    // does, rather than ending and losing its light.
    bool observing = true;
    uint32_t fault = 0;  // a kernel's fault word (transport_fault.h); the path ends on it

    // Keeps `code` as the path's fault word: true (go on) for 0, false (the
    // path ends) for a fault.
    TARN_HOST_DEVICE bool ok(uint32_t code) noexcept {
        fault = code;
        return code == 0;
    }

    // Before the first scattering event the path is the camera ray.
    TARN_HOST_DEVICE bool on_camera_ray() const noexcept { return events == 0; }
    // The media the camera ray went through, while the path is that ray and
    // they fit the set.
    TARN_HOST_DEVICE ActiveTurbidMedia* camera_observation() noexcept {
        return events == 0 && observing ? &observation : nullptr;
    }
    TARN_HOST_DEVICE const ActiveTurbidMedia* camera_observation() const noexcept {
        return events == 0 && observing ? &observation : nullptr;
    }
    // The camera ray went `length` further: the active entries and the
    // observation entries of the same media grow by it.
    TARN_HOST_DEVICE void travel_on_camera_ray(float length) noexcept {
        travel_observed(walk.active, observation, length);
    }
};

// Transmittance toward the sun from `origin` (the media counted from
// `lead_in` behind it), against the camera ray's `observation` for the
// hotspot (turbid_visibility); its fault word tells a path that could not be
// followed.
template <class Ctx, class Query>
TARN_HOST_DEVICE TurbidVisibility turbid_sun_visibility(const Ctx& c, const BackwardTurbidPath<Query>& path,
                                                        const float3& origin, int32_t band,
                                                        const ActiveTurbidMedia* observation, float lead_in = 0.0f) {
    return turbid_visibility(c.query, c.tables, c.sun, origin, band, path.walk.active, observation,
                             -path.walk.direction, lead_in);
}

}  // namespace tarn::transport
