/*
 * Computes weighted moments of a plain list in two passes. The first checks the input and sums the
 * weights, and the second normalises each weight by that sum and accumulates the mean and second
 * moment, from which the variance follows. Sums are kept in double although the inputs are float.
 */
#include "common/turbid/turbid_weighted_reduction.h"

#include <cmath>
#include <stdexcept>

namespace tarn::backend {

double check_turbid_weighted_reduction(const std::vector<float>& values, const std::vector<float>& weights) {
    if (values.empty() || values.size() != weights.size()) {
        throw std::invalid_argument("weighted Turbid reduction requires equally-sized values/weights");
    }
    double total = 0.0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Zero weights are refused too, not skipped. Values may be negative or zero; they need
        // only be finite.
        if (!std::isfinite(values[i]) || !std::isfinite(weights[i]) || !(weights[i] > 0.0f)) {
            throw std::invalid_argument("weighted Turbid reduction input must be finite and positive");
        }
        total += weights[i];
    }
    // Positive float weights cannot sum to zero in double precision; the guard
    // stays before the division.
    if (!(total > 0.0)) throw std::invalid_argument("weighted Turbid reduction area is zero");
    return total;
}

TurbidFieldMoments turbid_weighted_reduction(const std::vector<float>& values, const std::vector<float>& weights) {
    const double total = check_turbid_weighted_reduction(values, weights);
    TurbidFieldMoments m;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // Values 1, 3 with weights 1, 3 have total 4 and shares 0.25, 0.75: mean 2.5, second
        // moment 0.25 + 6.75 = 7, and a difference of 7 - 6.25 = 0.75.
        const double w = weights[i] / total, v = values[i];
        m.mean += w * v;
        m.second_moment += w * v * v;
    }
    m.sunlit_mean = m.shaded_mean = m.mean;
    m.variance = turbid_field_variance(m.second_moment, m.mean);
    return m;
}

}  // namespace tarn::backend
