#pragma once
// A ray of a batch query and the surface record of its closest hit.

#include <cstdint>

#include "common/geometry/constants.h"
#include "common/geometry/vector_types.h"

namespace tarn::backend {

struct Ray {
    float3 origin{0.0f, 0.0f, 0.0f};
    float tmin = kRayTMin;
    float3 direction{0.0f, 0.0f, 1.0f};
    float tmax = 3.4028235e38f;
    uint32_t mask = 255;  // the CPU queries trace with every mask bit set
};

struct RayHit {
    float t = 3.4028235e38f;
    float3 position{};
    // How far along the geometric normal rounding may have put `position` off
    // its triangle (surface_point.h): what a new ray leaves it by.
    float position_error = 0.0f;
    float3 normal{0.0f, 0.0f, 1.0f};            // shading normal, in the hemisphere of geometric_normal
    float3 geometric_normal{0.0f, 0.0f, 1.0f};  // faces the ray origin
    float2 uv{};
    // World-space gradients of u and v over the triangle's plane; once a caller
    // with ray differentials sets has_footprint they hold (du/dx, dv/dx, 0) and
    // (du/dy, dv/dy, 0) instead.
    float3 uv_gradient_u{};
    float3 uv_gradient_v{};
    float2 footprint_dpdx{};
    float2 footprint_dpdy{};
    bool has_footprint = false;
    int32_t material_id = -1;
    int32_t primitive_id = -1;
    int32_t global_primitive_id = -1;
    int32_t instance_id = -1;
    bool hit = false;
    bool is_back_face = false;
    bool has_uv = false;
};

}  // namespace tarn::backend
