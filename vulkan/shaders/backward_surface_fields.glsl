// What the backward sample adds for scenes whose material fields are not all
// constants (textures, process state fields): the hit's texture coordinates,
// primitive numbers and uv gradients, the first hit's ray footprint from the
// neighbour pixels' camera rays, and the field context of a hit through
// which surface_fields.glsl reads a material's compiled fields, as the host
// renderer builds them.
//
// Included by backward_surface.glsl when SURFACE_FIELDS is defined, after its
// parameter accessors, the MeshInfo record, the spectral table and
// registered_surfaces.glsl.

layout(std430, set = 0, binding = 33) readonly buffer Texcoords { vec4 texcoords[]; };

#define FIELD_DESCRIPTOR_BINDING 30
#define FIELD_TEXTURE_BINDING 34
#define FIELD_TEXEL_BINDING 35
#define FIELD_WAVELENGTH_BINDING 36
#define STATE_ENTRY_BINDING 37
#define STATE_VALUE_BINDING 38
#define STATE_SLOT_BINDING 39
#include "surface_fields.glsl"

layout(std430, set = 0, binding = 31) readonly buffer OpticalProperties { GpuOpticalProperty optical_properties[]; };

// The field attributes of a hit.
struct HitFields {
    vec2 uv;
    bool has_uv;
    int primitive_id;
    int global_primitive_id;
    vec3 uv_gradient_u, uv_gradient_v;  // world gradients of u and v over the triangle
    vec2 duv_dx, duv_dy, dpdx_xy, dpdy_xy;  // the footprint; zero without one
};

HitFields hit_fields(uint instance, MeshInfo mesh, uvec4 tri, uint primitive, vec2 bary, vec3 p0, vec3 p1,
                     vec3 p2) {
    HitFields f;
    f.primitive_id = int(primitive);
    f.global_primitive_id = int(instance_primitive_offsets[instance] + primitive);
    f.uv_gradient_u = f.uv_gradient_v = vec3(0.0);
    f.duv_dx = f.duv_dy = f.dpdx_xy = f.dpdy_xy = vec2(0.0);
    const vec4 t0 = texcoords[mesh.first_vertex + tri.x];
    const vec4 t1 = texcoords[mesh.first_vertex + tri.y];
    const vec4 t2 = texcoords[mesh.first_vertex + tri.z];
    f.has_uv = t0.z != 0.0;  // a mesh without coordinates holds zeros
    const float w = 1.0 - bary.x - bary.y;
    f.uv = f.has_uv ? vec2(w * t0.x + bary.x * t1.x + bary.y * t2.x, w * t0.y + bary.x * t1.y + bary.y * t2.y)
                    : vec2(0.0);
    if (!f.has_uv) return f;
    const vec3 e1 = p1 - p0, e2 = p2 - p0;
    const float a = dot3(e1, e1), b = dot3(e1, e2), c = dot3(e2, e2);
    const float det = a * c - b * b;
    if (!(!isinf(det) && det > 1e-20)) return f;
    const float du1 = t1.x - t0.x, du2 = t2.x - t0.x;
    const float dv1 = t1.y - t0.y, dv2 = t2.y - t0.y;
    const float inv = 1.0 / det;
    f.uv_gradient_u = inv * ((c * du1 - b * du2) * e1 + (a * du2 - b * du1) * e2);
    f.uv_gradient_v = inv * ((c * dv1 - b * dv2) * e1 + (a * dv2 - b * dv1) * e2);
    return f;
}

// ---- the primary ray's footprint ----

bool camera_ray(int x, int y, float sx, float sy, out vec3 origin, out vec3 direction);

// The neighbour pixels' rays, valid only while the path is on its primary
// ray and both exist.
struct CameraDifferentials {
    vec3 ox, dx, oy, dy;
    bool valid;
};

bool finite3(vec3 v) { return !any(isnan(v)) && !any(isinf(v)); }
bool finite_ray(vec3 o, vec3 d) { return finite3(o) && finite3(d) && dot3(d, d) > 0.5; }

CameraDifferentials camera_differentials(int x, int y, float u1, float u2, vec3 o, vec3 d) {
    CameraDifferentials r;
    r.ox = r.dx = r.oy = r.dy = vec3(0.0);
    r.valid = false;
    const int width = image_width(), height = image_height();
    if (width < 2 || height < 2) return r;
    const int xn = x + 1 < width ? x + 1 : x - 1;
    const int yn = y + 1 < height ? y + 1 : y - 1;
    const bool ok_x = camera_ray(xn, y, u1, u2, r.ox, r.dx);
    const bool ok_y = camera_ray(x, yn, u1, u2, r.oy, r.dy);
    r.valid = ok_x && ok_y && finite_ray(o, d) && finite_ray(r.ox, r.dx) && finite_ray(r.oy, r.dy);
    return r;
}

// Where the offset ray meets the tangent plane through `point`.
bool project_differential(vec3 origin, vec3 direction, vec3 point, vec3 normal, out vec3 hit) {
    hit = point;
    const float d = dot3(direction, normal);
    if (isnan(d) || isinf(d) || abs(d) <= 1e-8) return false;
    const float t = dot3(point - origin, normal) / d;
    if (isnan(t) || isinf(t)) return false;
    hit = origin + t * direction;
    return finite3(hit);
}

// Gives the first hit the footprint of the neighbour rays projected onto its plane.
void set_first_hit_footprint(CameraDifferentials diff, vec3 position, vec3 geometric_normal, inout HitFields f) {
    if (!diff.valid || !finite3(position) || !finite3(geometric_normal)) return;
    vec3 px, py;
    if (!project_differential(diff.ox, diff.dx, position, geometric_normal, px) ||
        !project_differential(diff.oy, diff.dy, position, geometric_normal, py))
        return;
    const vec3 dpdx = px - position, dpdy = py - position;
    const vec2 duv_dx = vec2(dot3(dpdx, f.uv_gradient_u), dot3(dpdx, f.uv_gradient_v));
    const vec2 duv_dy = vec2(dot3(dpdy, f.uv_gradient_u), dot3(dpdy, f.uv_gradient_v));
    const vec4 g = vec4(duv_dx, duv_dy);
    if (any(isnan(g)) || any(isinf(g))) return;
    f.dpdx_xy = dpdx.xy;
    f.dpdy_xy = dpdy.xy;
    f.duv_dx = duv_dx;
    f.duv_dy = duv_dy;
}

// ---- the field context of a hit ----

// The field context of a hit in `band`.
FieldContext hit_field_context(vec3 position, HitFields f, bool back_face, int band) {
    FieldContext c = field_context_at(position, band, band_wavelength(band));
    c.uv = f.uv;
    c.has_uv = f.has_uv;
    c.duv_dx = f.duv_dx;
    c.duv_dy = f.duv_dy;
    c.dpdx_xy = f.dpdx_xy;
    c.dpdy_xy = f.dpdy_xy;
    c.primitive_id = f.primitive_id;
    c.global_primitive_id = f.global_primitive_id;
    c.is_back_face = back_face;
    return c;
}

