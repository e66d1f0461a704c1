#pragma once
// The shading point every field evaluator and closure reads: where the hit
// is, how the ray footprint spreads over it, which element it belongs to and
// which band is being evaluated.

#include <cstdint>

#include "common/device/host_device.h"
#include "common/geometry/ray.h"
#include "common/geometry/vector_types.h"

namespace tarn {

struct FieldContext {
    float3 position{0.0f, 0.0f, 0.0f};  // world; world-XY textures read x and y
    float3 normal{0.0f, 0.0f, 1.0f};    // shading normal
    float3 geometric_normal{0.0f, 0.0f, 1.0f};
    float2 uv{0.0f, 0.0f};
    // (du, dv) along the two screen axes of the ray differential.
    float2 duv_dx{0.0f, 0.0f};
    float2 duv_dy{0.0f, 0.0f};
    // World (dx, dy) of the position along the two screen axes.
    float2 dpdx_xy{0.0f, 0.0f};
    float2 dpdy_xy{0.0f, 0.0f};
    std::int32_t primitive_id = -1;         // within its mesh
    std::int32_t global_primitive_id = -1;  // over all instances; indexes state fields when set
    std::int32_t instance_id = -1;
    std::int32_t material_id = -1;
    std::int32_t band = 0;
    float wavelength_nm = 0.0f;  // the scene's wavelength of `band`
    bool has_uv = false;
    bool is_back_face = false;  // selects the back reflectance
};

enum class HitDifferentials {
    Ignore,          // leave the footprint at zero: level 0 of every texture
    CopyIfPresent,   // take the screen-space footprint when the hit carries one
};

// The geometric part of a context taken from a hit; band, wavelength and the
// side are the caller's. A renderer tracing differentials has overwritten the
// hit's uv gradients with (du/dx, dv/dx) and (du/dy, dv/dy) and set
// has_footprint, so only then are they a footprint.
TARN_HOST_DEVICE inline FieldContext field_context_from_hit(const backend::RayHit& hit, HitDifferentials differentials) {
    FieldContext c;
    c.position = hit.position;
    c.normal = hit.normal;
    c.geometric_normal = hit.geometric_normal;
    c.uv = hit.uv;
    c.has_uv = hit.has_uv;
    c.primitive_id = hit.primitive_id;
    c.global_primitive_id = hit.global_primitive_id;
    c.instance_id = hit.instance_id;
    c.material_id = hit.material_id;
    if (differentials == HitDifferentials::CopyIfPresent && hit.has_footprint) {
        c.duv_dx = {hit.uv_gradient_u.x, hit.uv_gradient_u.y};
        c.duv_dy = {hit.uv_gradient_v.x, hit.uv_gradient_v.y};
        c.dpdx_xy = hit.footprint_dpdx;
        c.dpdy_xy = hit.footprint_dpdy;
    }
    return c;
}

}  // namespace tarn
