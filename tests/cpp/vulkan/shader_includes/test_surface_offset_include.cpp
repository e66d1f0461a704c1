// The surface points and offsets of ray_geometry.glsl against the
// processor's (surface_point.h, ray_offset.h), what a ray leaving a surface
// skips (surface_departure.h) and how far back a walk into media leaving it
// counts them (medium_lead_in.h), bit for bit: triangles of
// millimetres, metres and 20 km, on the ground and lifted by 10 km, placed by
// the identity, a rotation with a translation and a mirroring scale, at
// interior, corner and edge barycentrics, left toward either side and along
// it, each met by a ray from close by and one from 10 km away.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/geometry/affine_transform.h"
#include "common/geometry/surface_point.h"
#include "common/geometry/vector_math.h"
#include "common/sampling/medium_lead_in.h"
#include "common/sampling/ray_offset.h"
#include "common/sampling/surface_departure.h"
#include "../float_words.h"
#include "../lavapipe_device.h"
#include "../probe_dispatch.h"

namespace {

using tarn::float3;
using vulkan_test::float_word;

class SurfaceOffsetShader : public vulkan_test::LavapipeTest {};

// One triangle with its placement, a point on it and a ray through that point. The vertices are in
// object space and `m` is a row-major 3 by 4 matrix to world space, while `n`, `d` and `origin`
// are in world space.
struct Case {
    std::string name;
    float3 v[3];
    float u, v_;
    float m[12];
    float3 n, d;
    float3 origin;  // of the ray that met the triangle along d, at distance t
    float t;
};

// Crosses 3 sizes, 2 lifts, 3 placings, 3 barycentric points and 3 directions into 162 cases. The
// large lifts over small triangles matter most, since there the rounding of the coordinates
// outweighs the size of the triangle.
std::vector<Case> cases() {
    std::vector<Case> out;
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    for (float scale : {1e-3f, 1.0f, 2e4f}) {
        for (float lift : {0.0f, 1e4f}) {
            const float3 centre{scale, 0.7f * scale, lift};
            // The third vertex is raised by 0.25, so the triangle is tilted and its normal is not
            // along an axis.
            const float3 shape[3] = {{-0.6f, -0.5f, 0.0f}, {0.7f, -0.3f, 0.0f}, {-0.1f, 0.8f, 0.25f}};
            struct Placing {
                const char* name;
                float m[12];
            };
            // The diagonal of the mirrored placing multiplies to -2 * 1 * 0.5 = -1, which reverses
            // the winding in world space.
            const Placing placings[] = {
                {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}},
                {"rotated", {c, -s, 0, centre.x, s, c, 0, centre.y, 0, 0, 1, centre.z}},
                {"mirrored", {-2, 0, 0, centre.x, 0, 1, 0, centre.y, 0, 0, 0.5f, centre.z}},
            };
            for (const Placing& p : placings) {
                Case k;
                // The identity has no translation, so its vertices take the centre themselves; the
                // other placings keep them around the origin and move them by the matrix. With
                // scale 1 and lift 10000 the first vertex has z = 10000 in the one case and z = 0
                // with m[11] = 10000 in the other. The choice goes by the first letter of the
                // name, so another placing starting with 'i' would be shifted as well.
                for (int i = 0; i < 3; ++i)
                    k.v[i] = p.name[0] == 'i' ? centre + scale * shape[i] : scale * shape[i];
                for (int i = 0; i < 12; ++i) k.m[i] = p.m[i];
                const float3 w0 = tarn::backend::transform_point(k.m, k.v[0]);
                const float3 w1 = tarn::backend::transform_point(k.m, k.v[1]);
                const float3 w2 = tarn::backend::transform_point(k.m, k.v[2]);
                // Taken from the placed vertices rather than by transforming an object normal, so
                // it follows the mirrored winding and the uneven scale.
                k.n = tarn::normalized(tarn::cross(w1 - w0, w2 - w0));
                const float3 along = tarn::normalized(w1 - w0);
                const float bary[3][2] = {{0.3f, 0.2f}, {0.0f, 0.0f}, {0.5f, 0.5f}};
                // The third direction grazes the surface: its 1e-3 of the normal keeps dot(d, n)
                // away from zero, which the test divides by when it derives `near`.
                const float3 leaving[3] = {k.n, -1.0f * k.n, along + 1e-3f * k.n};
                for (int b = 0; b < 3; ++b) {
                    for (int l = 0; l < 3; ++l) {
                        Case e = k;
                        e.u = bary[b][0];
                        e.v_ = bary[b][1];
                        e.d = leaving[l];
                        // From close by for two of the three directions, from 10 km along the third.
                        const float3 at = tarn::barycentric_point(w0, w1, w2, e.u, e.v_);
                        e.t = l == 2 ? 1e4f : 2.0f * scale;
                        // Steps back along the leaving direction, so the ray that arrives at the
                        // point and the one that leaves it share `d`.
                        e.origin = at - e.t * e.d;
                        e.name = std::to_string(scale) + " lifted " + std::to_string(lift) + " " + p.name + " at (" +
                                 std::to_string(e.u) + ", " + std::to_string(e.v_) + ") leaving " + std::to_string(l);
                        out.push_back(e);
                    }
                }
            }
        }
    }
    return out;
}

// Appends one group of four words. Inputs and expected results both go through it, so the two
// sides have the same alignment as the shader's four-component vectors.
void put(std::vector<uint32_t>& words, const float3& a, float w = 0.0f) {
    words.insert(words.end(), {float_word(a.x), float_word(a.y), float_word(a.z), float_word(w)});
}

TEST_F(SurfaceOffsetShader, AgreesWithTheProcessorBitForBit) {
    const std::vector<Case> all = cases();
    std::vector<uint32_t> inputs;
    // A case takes 40 words: 12 for the vertices, 4 for the barycentrics, 12 for the matrix, 4
    // each for the normal and the direction, and 4 for the origin with `t`.
    for (const Case& k : all) {
        for (const float3& v : k.v) put(inputs, v);
        put(inputs, {k.u, k.v_, 0.0f});
        for (int r = 0; r < 3; ++r)
            for (int j = 0; j < 4; ++j) inputs.push_back(float_word(k.m[4 * r + j]));
        put(inputs, k.n);
        put(inputs, k.d);
        put(inputs, k.origin, k.t);
    }
    const vulkan_test::Probe probe(context(), "surface_offset_probe.spv", 2);
    const uint32_t groups = static_cast<uint32_t>((all.size() + 63) / 64);
    const std::vector<uint32_t> device =
        probe.run({inputs, std::vector<uint32_t>(32 * all.size(), 0u)}, groups)[1];
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Case& k = all[i];
        SCOPED_TRACE(k.name);
        const float3 p0 = tarn::backend::transform_point(k.m, k.v[0]);
        const float3 p1 = tarn::backend::transform_point(k.m, k.v[1]);
        const float3 p2 = tarn::backend::transform_point(k.m, k.v[2]);
        const float3 position = tarn::barycentric_point(p0, p1, p2, k.u, k.v_);
        const float3 placed = tarn::triangle_magnitude(k.m, k.v[0], k.v[1], k.v[2]);
        // Derived from the magnitude of the object vertices and matrix together, not from the
        // world vertices; the magnitude of the latter is checked on its own below.
        const float error = tarn::surface_error(placed, k.n);
        std::vector<uint32_t> expected;
        put(expected, position, error);
        put(expected, placed);
        put(expected, tarn::triangle_magnitude(p0, p1, p2));
        const float3 off = tarn::offset_ray_origin(position, error, k.n, k.d);
        put(expected, off);
        const tarn::HitPoint hit = tarn::surface_hit_point(k.origin, k.d, k.t, p0, p1, p2, k.u, k.v_, placed);
        put(expected, hit.position);
        put(expected, hit.magnitude);
        const tarn::SurfaceDeparture from{position, k.n, error, 1, 2};
        // A vector perpendicular to the normal, for a surface met edge-on. The axis is switched
        // when the normal is close to z, where the cross product would shrink toward zero; its
        // length stays above 0.4 either way.
        const float3 across = std::fabs(k.n.z) < 0.9f ? tarn::cross(k.n, {0, 0, 1}) : tarn::cross(k.n, {1, 0, 0});
        // `near` is the distance along `d` at which the ray has moved away from the plane by
        // exactly `error`: at the grazing direction, with a dot product of 1e-3, that is 1000
        // times the error. `far` is clear of the plane by four errors.
        const float near = error / std::fabs(tarn::dot(k.d, k.n)), far = 4.0f * near;
        const auto skips = [&](int32_t primitive, float t, const float3& ng) {
            return tarn::departure_skips(from, k.d, 1, primitive, t, [&] { return ng; }, true) ? 1.0f : 0.0f;
        };
        // Four questions to the departure rule: the triangle just left at a huge distance, another
        // primitive close by with the same normal, the same with a perpendicular normal, and one
        // farther off with the same normal.
        put(expected, {skips(2, 1e30f, k.n), skips(3, near, k.n), skips(3, near, across)}, skips(3, far, k.n));
        put(expected, {tarn::medium_lead_in(position, off, k.n, k.d), 0.0f, 0.0f});
        const std::vector<uint32_t> got(device.begin() + 32 * static_cast<std::ptrdiff_t>(i),
                                        device.begin() + 32 * static_cast<std::ptrdiff_t>(i + 1));
        // Compares words, not floats, so even a zero of the other sign counts as a difference.
        EXPECT_EQ(got, expected);
    }
}

}  // namespace
