#pragma once
// A leaf met inside a turbid medium: its normal drawn from the medium's leaf
// angle distribution and turned toward the arriving ray, with the shading
// frame about it and the local direction back along the ray. Shared by the
// photon and backward tracers, on the CPU and in the device programs.

#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/vector_math.h"
#include "common/media/leaf_normal_sampling.h"
#include "common/sampling/frame.h"
#include "common/sampling/pcg32.h"

namespace tarn::transport {

// The shading frame of a hit and the local direction back along the ray.
struct SurfaceFrame {
    Frame frame;
    float3 wo;
};

TARN_HOST_DEVICE inline SurfaceFrame surface_frame(const float3& normal, const float3& direction) noexcept {
    const Frame frame = Frame::about(normal);
    return {frame, frame.to_local(-direction)};
}

struct LeafSide {
    SurfaceFrame local;  // about the normal turned toward the ray
    bool back = false;   // the ray meets the leaf's lower face
};

TARN_HOST_DEVICE inline LeafSide sample_leaf_side(int32_t leaf_angle_type, const float3& direction, RNG& rng) noexcept {
    float3 n = sample_leaf_normal(leaf_angle_type, direction, rng);
    LeafSide leaf;
    leaf.back = dot(n, -direction) < 0.0f;
    if (leaf.back) n = -n;
    leaf.local = surface_frame(n, direction);
    return leaf;
}

}  // namespace tarn::transport
