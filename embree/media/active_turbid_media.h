#pragma once
// The set of optical turbid media that contain the current point of a path:
// free paths are sampled in their combined extinction and every boundary
// crossing toggles one entry.

#include <cstdint>

#include "common/geometry/vector_types.h"
#include "common/media/optical_turbid_medium.h"

namespace tarn::embree {

class EmbreeSceneManager;

struct ActiveTurbidMedia {
    int32_t count = 0;
    int32_t medium_ids[kMaxActiveTurbidMedia] = {};
    int32_t instance_ids[kMaxActiveTurbidMedia] = {};  // the key of an entry
    float path_lengths[kMaxActiveTurbidMedia] = {};    // length travelled while each entry is active

    bool contains_instance(int32_t instance_id) const noexcept;
    // Removes the instance's entry, or appends (medium, instance, 0); false only
    // when an entry would have to be added to a full set.
    bool toggle(int32_t medium_id, int32_t instance_id) noexcept;
};

// A path that is still the observation path (the camera ray, or a sun
// photon's flight before its first scattering) went `length` further: the
// entries of `active` and the entries of `observation` for the same media grow
// by it.
void travel_observed(ActiveTurbidMedia& active, ActiveTurbidMedia& observation, float length) noexcept;

// Appends to `observation` every entry of `media` whose key it does not hold
// yet; false when that would need a ninth entry.
bool observe_media(ActiveTurbidMedia& observation, const ActiveTurbidMedia& media) noexcept;

// The media that contain `origin`, found along a probe in `direction`. Throws
// backend::TransportFailure with code 1 when more boundary instances lie along
// the probe than a query can hold, and code 2 when more than 8 media contain
// the point.
ActiveTurbidMedia media_containing_origin(const EmbreeSceneManager& scene, float3 origin, const float3& direction,
                                          float t_near);

}  // namespace tarn::embree
