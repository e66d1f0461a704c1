#pragma once
// The instance records of the top-level acceleration structure, as the
// build's OptiX declarations give them: their pinned layout and the flags a
// placement sets. Host code only (the device programs read the scene records
// without the OptiX declarations).

#include <cstddef>

#include "common/geometry/affine_transform.h"
#include "optix/api/optix_api.h"

namespace tarn::optix {

static_assert(sizeof(OptixInstance) == 80);
static_assert(offsetof(OptixInstance, transform) == 0);
static_assert(offsetof(OptixInstance, instanceId) == 48);
static_assert(offsetof(OptixInstance, sbtOffset) == 52);
static_assert(offsetof(OptixInstance, visibilityMask) == 56);
static_assert(offsetof(OptixInstance, flags) == 60);
static_assert(offsetof(OptixInstance, traversableHandle) == 64);

// The device decides a hit's face by the winding in object space, the CPU
// scene by the placed triangle's winding in world space; a mirroring
// transform turns one against the other, so its instance flips the facing.
inline unsigned int instance_flags(const float* transform) {
    return backend::transform_mirrors(transform) ? OPTIX_INSTANCE_FLAG_FLIP_TRIANGLE_FACING
                                                 : OPTIX_INSTANCE_FLAG_NONE;
}

}  // namespace tarn::optix
