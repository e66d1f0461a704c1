#pragma once
// The weighted mean, second moment and variance of the state reduction on
// two plain lists: the self-test that every backend runs with its own
// reduction (the GPU backends on the device).

#include <vector>

#include "common/turbid/turbid_host_aggregation.h"

namespace tarn::backend {

// With w_i = weights_i / sum(weights), in double precision: mean = sum w_i v_i,
// second_moment = sum w_i v_i^2, variance their difference (0 when not
// above 0); sunlit_mean and shaded_mean repeat the mean. Throws
// std::invalid_argument for empty or unequal lists, a value that is not
// finite and a weight that is not finite and positive.
TurbidFieldMoments turbid_weighted_reduction(const std::vector<float>& values, const std::vector<float>& weights);

// Its input checks, in its order; returns the sum of the weights.
double check_turbid_weighted_reduction(const std::vector<float>& values, const std::vector<float>& weights);

}  // namespace tarn::backend
