#pragma once
// Signed volumes of closed triangle boundaries. A boundary's volume is a sum
// of many signed tetrahedra that largely cancel, so it is summed in double
// with Kahan compensation, relative to one of its own corners.

#include <array>
#include <cstdint>

#include "common/turbid/sampling/turbid_sampling_geometry.h"

namespace tarn::backend::turbid_sampling_debug_detail {

struct KahanSum {
    double sum = 0;
    double compensation = 0;

    void add(double value) {
        const double y = value - compensation;
        const double t = sum + y;
        compensation = (t - sum) - y;
        sum = t;
    }
};

// det(q0 - r, q1 - r, q2 - r): six times the signed volume of the
// tetrahedron (r, q0, q1, q2), in double.
inline double signed_tetrahedron_det(const TurbidSamplingFloat3& q0, const TurbidSamplingFloat3& q1,
                                     const TurbidSamplingFloat3& q2, const TurbidSamplingFloat3& r) {
    const double a[3] = {double(q0.x) - r.x, double(q0.y) - r.y, double(q0.z) - r.z};
    const double b[3] = {double(q1.x) - r.x, double(q1.y) - r.y, double(q1.z) - r.z};
    const double c[3] = {double(q2.x) - r.x, double(q2.y) - r.y, double(q2.z) - r.z};
    return a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) +
           a[2] * (b[0] * c[1] - b[1] * c[0]);
}

// Determinant of the linear 3 x 3 part of a row-major 3 x 4 transform.
inline double linear_part_det(const std::array<float, 12>& m) {
    const double a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// How far a computed signed volume sum of N triangles can be off from its
// rounding alone: u / (1 - u) * extent^3 * |det L| with u = (32 N + 16) 2^-52.
// 0 without triangles or a positive finite extent; false when u >= 1.
inline bool signed_volume_tolerance(uint64_t triangle_count, double largest_extent, double abs_det, double& tolerance) {
    tolerance = 0;
    if (triangle_count == 0 || !(largest_extent > 0) || !(largest_extent <= 1.7976931348623157e308)) return true;
    const double u = (32.0 * double(triangle_count) + 16.0) * 0x1p-52;
    if (u >= 1) return false;
    tolerance = u / (1 - u) * largest_extent * largest_extent * largest_extent * abs_det;
    return true;
}

}  // namespace tarn::backend::turbid_sampling_debug_detail
