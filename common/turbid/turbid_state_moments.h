#pragma once
// Per-owner moments of a turbid state field: the sunlit and shaded branches
// mixed by each sample's sunlit probability and weighted by leaf area, in
// double precision in sample order. Host-device over accessors, so that a
// device reduces a resident state to the processor's values bit for bit.

#include <cstdint>

#include "common/device/host_device.h"

namespace tarn::backend {

struct TurbidFieldMoments {
    double mean = 0.0;
    double sunlit_mean = 0.0;   // of the sunlit branch alone; 0 without sunlit leaf area
    double shaded_mean = 0.0;   // of the shaded branch alone; 0 without shaded leaf area
    double second_moment = 0.0;
    double variance = 0.0;      // never negative
};

// second_moment - mean², or 0 where that is not positive (or not a number).
TARN_HOST_DEVICE inline double turbid_field_variance(double second_moment, double mean) noexcept {
    // Rounding can leave a constant field slightly negative.
    const double variance = second_moment - mean * mean;
    return variance > 0.0 ? variance : 0.0;
}

// An owner's samples begin..end: s.weight(i), s.p_sun(i) and s.converged(i)
// (both branches).
struct TurbidGroupTotals {
    double leaf_area = 0.0;
    uint64_t converged = 0;
    double p_sun = 0.0;  // leaf-area weighted
};

template <class Samples>
TARN_HOST_DEVICE inline TurbidGroupTotals turbid_group_totals(uint64_t begin, uint64_t end, const Samples& s) {
    TurbidGroupTotals t;
    for (uint64_t i = begin; i < end; ++i) t.leaf_area += s.weight(i);
    for (uint64_t i = begin; i < end; ++i) {
        if (s.converged(i)) ++t.converged;
        t.p_sun += s.weight(i) / t.leaf_area * s.p_sun(i);
    }
    return t;
}

// One field's moments over the owner's samples: s.weight(i), s.p_sun(i),
// s.sunlit(i) and s.shaded(i) of that field, with the owner's totals.
template <class Samples>
TARN_HOST_DEVICE inline TurbidFieldMoments turbid_field_moments(uint64_t begin, uint64_t end, const Samples& s,
                                                                const TurbidGroupTotals& totals) {
    TurbidFieldMoments m;
    double sunlit_sum = 0.0, shaded_sum = 0.0;
    for (uint64_t i = begin; i < end; ++i) {
        const double a = s.weight(i) / totals.leaf_area;
        const double p = s.p_sun(i);
        const double x = s.sunlit(i), h = s.shaded(i);
        m.mean += a * (p * x + (1.0 - p) * h);
        m.second_moment += a * (p * x * x + (1.0 - p) * h * h);
        sunlit_sum += a * p * x;
        shaded_sum += a * (1.0 - p) * h;
    }
    const double p_sun = totals.p_sun;
    m.sunlit_mean = p_sun > 0.0 ? sunlit_sum / p_sun : sunlit_sum;
    m.shaded_mean = p_sun < 1.0 ? shaded_sum / (1.0 - p_sun) : shaded_sum;
    m.variance = turbid_field_variance(m.second_moment, m.mean);
    return m;
}

}  // namespace tarn::backend
