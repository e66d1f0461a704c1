#pragma once
// Transmittance of a straight ray toward the sun through turbid media: the
// product of the media's attenuations along it, or 0 as soon as it meets a
// surface that bounds no medium. Media only attenuate here (no collisions).

#include "common/geometry/vector_types.h"

namespace tarn::embree {

class EmbreeSceneManager;

// In [0, 1]. The media around `origin` are found first; a ray that leaves
// the scene keeps what it has (the open length is not attenuated); a full
// active set, more than 128 segments or a transmittance below 1e-6 give 0.
// Throws backend::TransportFailure as media_containing_origin does.
float turbid_transmittance(const EmbreeSceneManager& scene, float3 origin, const float3& direction);

}  // namespace tarn::embree
