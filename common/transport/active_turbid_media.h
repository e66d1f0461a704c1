#pragma once
// The set of optical turbid media that contain the current point of a path:
// free paths are sampled in their combined extinction and every boundary
// crossing toggles one entry. A plain value type of fixed size, copied freely.

#include <cstdint>

#include "common/device/host_device.h"
#include "common/media/optical_turbid_medium.h"

namespace tarn::transport {

struct ActiveTurbidMedia {
    int32_t count = 0;
    int32_t medium_ids[kMaxActiveTurbidMedia] = {};
    int32_t instance_ids[kMaxActiveTurbidMedia] = {};  // the key of an entry
    float path_lengths[kMaxActiveTurbidMedia] = {};    // length travelled while each entry is active

    TARN_HOST_DEVICE bool contains_instance(int32_t instance_id) const noexcept {
        for (int32_t k = 0; k < count; ++k)
            if (instance_ids[k] == instance_id) return true;
        return false;
    }

    // Removes the instance's entry (later entries move down, keeping their
    // order), or appends (medium, instance, 0); false only when an entry would
    // have to be added to a full set.
    TARN_HOST_DEVICE bool toggle(int32_t medium_id, int32_t instance_id) noexcept {
        for (int32_t k = 0; k < count; ++k) {
            if (instance_ids[k] != instance_id) continue;
            for (int32_t j = k + 1; j < count; ++j) {
                medium_ids[j - 1] = medium_ids[j];
                instance_ids[j - 1] = instance_ids[j];
                path_lengths[j - 1] = path_lengths[j];
            }
            --count;
            return true;
        }
        if (count == kMaxActiveTurbidMedia) return false;
        medium_ids[count] = medium_id;
        instance_ids[count] = instance_id;
        path_lengths[count] = 0.0f;
        ++count;
        return true;
    }
};

// A path that is still the observation path (the camera ray, or a sun
// photon's flight before its first scattering) went `length` further: the
// entries of `active` and the entries of `observation` for the same media grow
// by it.
TARN_HOST_DEVICE inline void travel_observed(ActiveTurbidMedia& active, ActiveTurbidMedia& observation,
                                             float length) noexcept {
    for (int32_t k = 0; k < active.count; ++k) active.path_lengths[k] += length;
    for (int32_t e = 0; e < observation.count; ++e)
        if (active.contains_instance(observation.instance_ids[e])) observation.path_lengths[e] += length;
}

// Appends to `observation` every entry of `media` whose key it does not hold
// yet; false when that would need a ninth entry.
TARN_HOST_DEVICE inline bool observe_media(ActiveTurbidMedia& observation, const ActiveTurbidMedia& media) noexcept {
    for (int32_t k = 0; k < media.count; ++k) {
        if (observation.contains_instance(media.instance_ids[k])) continue;
        if (!observation.toggle(media.medium_ids[k], media.instance_ids[k])) return false;
    }
    return true;
}

}  // namespace tarn::transport
