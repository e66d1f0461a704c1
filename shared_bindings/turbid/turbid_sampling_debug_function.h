#pragma once
// The body of every module's turbid sampling diagnostic
// (_debug_turbid_samples_<backend>): the description dictionary read, then
// the quality, then the candidate limit; the module's sampler run on the
// parsed request; its samples packed with their execution record.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <functional>
#include <string>

#include "common/turbid/sampling/turbid_sampling_debug_result.h"
#include "common/turbid/turbid_domain_description.h"

namespace tarn::bindings {

using TurbidSampler =
    std::function<backend::TurbidSamplingDebugResult(const turbid::TurbidSamplingDebugRequest& request)>;

pybind11::dict turbid_sampling_debug(const pybind11::dict& request, const std::string& quality, uint64_t seed,
                                     uint32_t sample_budget, uint64_t max_candidates, const TurbidSampler& sample);

}  // namespace tarn::bindings
