#pragma once
// What draws a domain's accepted samples: each backend passes its own
// sampler (the processor's is debug_turbid_samples_embree), tests a double.

#include <functional>

#include "common/turbid/sampling/turbid_sampling_debug_result.h"
#include "common/turbid/turbid_domain_description.h"

namespace tarn::backend {

using TurbidDomainSampler = std::function<TurbidSamplingDebugResult(const turbid::TurbidSamplingDebugRequest&)>;

}  // namespace tarn::backend
