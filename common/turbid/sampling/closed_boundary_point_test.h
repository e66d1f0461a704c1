#pragma once
// Inside or outside a closed triangle boundary, by the solid angle the
// boundary subtends at the point: 4 pi inside, 0 outside. All float (the
// sampler's own coarse atan2), with no allocation and no exceptions, so that
// device kernels run the same test bit for bit.

#include <cmath>
#include <cstdint>

#include "common/device/host_device.h"

#include "common/turbid/sampling/turbid_sampling_geometry.h"
#include "common/turbid/sampling/turbid_sampling_trig.h"

namespace tarn::turbid::sampling_detail {

namespace point_test_detail {

using V = TurbidSamplingFloat3;
TARN_HOST_DEVICE inline V sub(const V& a, const V& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
TARN_HOST_DEVICE inline float dot(const V& a, const V& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
TARN_HOST_DEVICE inline V cross(const V& a, const V& b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
TARN_HOST_DEVICE inline V xyz(const TurbidSamplingFloat4& w) { return {w.x, w.y, w.z}; }

}  // namespace point_test_detail

// The signed solid angle of triangle (w0, w1, w2) seen from p; positive when
// the triangle winds counter-clockwise seen from p.
TARN_HOST_DEVICE inline float triangle_solid_angle(const TurbidSamplingFloat3& p, const TurbidSamplingFloat3& w0,
                                  const TurbidSamplingFloat3& w1, const TurbidSamplingFloat3& w2) {
    using namespace point_test_detail;
    const V a = sub(w0, p), b = sub(w1, p), c = sub(w2, p);
    const float la = std::sqrt(dot(a, a)), lb = std::sqrt(dot(b, b)), lc = std::sqrt(dot(c, c));
    return 2.0f * sampling_coarse_atan2(dot(a, cross(b, c)), la * lb * lc + dot(a, b) * lc + dot(a, c) * lb + dot(b, c) * la);
}

// Whether p lies on triangle (w0, w1, w2) as the point test sees it: within
// 1e-6 of its plane and inside it up to a barycentric margin.
TARN_HOST_DEVICE inline bool on_triangle_face(const TurbidSamplingFloat3& p, const TurbidSamplingFloat3& w0,
                             const TurbidSamplingFloat3& w1, const TurbidSamplingFloat3& w2) {
    using namespace point_test_detail;
    const V e1 = sub(w1, w0), e2 = sub(w2, w0), rel = sub(p, w0);
    const V normal = cross(e1, e2);
    const float nn = dot(normal, normal);
    const float height = dot(normal, rel);
    if (nn > 1e-20f && height * height <= nn * 1e-12f) {
        const float a = dot(e1, e1), b = dot(e1, e2), c = dot(e2, e2);
        const float den = a * c - b * b;
        if (den > 1e-20f) {
            const float f1 = dot(e1, rel), f2 = dot(e2, rel);
            const float s = (c * f1 - b * f2) / den;
            const float u = (a * f2 - b * f1) / den;
            if (s >= -1e-6f && u >= -1e-6f && s + u <= 1.000001f) return true;
        }
    }
    return false;
}

// Whether p lies inside the closed boundary whose triangles are the
// consecutive corner triples of `corners` (world space). A point on a face
// counts as inside. `orientation` is +1 for triangles wound counter-clockwise
// seen from outside, -1 for the other way. Linear in the triangles: the
// processor answers the same through ClosedBoundaryHierarchy.
TARN_HOST_DEVICE inline bool closed_boundary_contains(const TurbidSamplingFloat3& p, const TurbidSamplingFloat4* corners,
                                     uint64_t triangle_count, int orientation) {
    using namespace point_test_detail;
    float omega = 0;
    for (uint64_t t = 0; t < triangle_count; ++t) {
        const V w0 = xyz(corners[3 * t]), w1 = xyz(corners[3 * t + 1]), w2 = xyz(corners[3 * t + 2]);
        if (on_triangle_face(p, w0, w1, w2)) return true;
        omega += triangle_solid_angle(p, w0, w1, w2);
    }
    return float(orientation) * omega > 6.0f;
}

}  // namespace tarn::turbid::sampling_detail
