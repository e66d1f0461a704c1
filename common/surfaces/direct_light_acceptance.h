#pragma once
// Whether a registered surface model takes direct light arriving at the given
// cosine to its shading normal: transmitters from both sides, the others from
// the front only.

#include "common/device/host_device.h"
#include "common/materials/material_records.h"
#include "common/materials/registered_surface_ids.h"

namespace tarn {

TARN_HOST_DEVICE inline bool registered_surface_accepts_direct_light(const MaterialData& m, float cosine) noexcept {
    if (m.type != MaterialType::RegisteredSurface) return false;
    switch (m.surface_model_id) {
        case kSurfaceLambertianId:
        case kSurfaceRpvId:
        case kSurfaceWaterId: return cosine > 0.0f;
        case kSurfaceDiffuseTransmitterId: return cosine > 0.0f || cosine < 0.0f;
        default: return false;
    }
}

}  // namespace tarn
