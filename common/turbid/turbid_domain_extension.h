#pragma once
// More accepted samples for a resident domain under the same seed: the
// samples it holds stay, unchanged, at the start of each owner's range.

#include <cstdint>

#include "common/turbid/turbid_domain_handle.h"
#include "common/turbid/turbid_domain_sampler.h"
#include "common/turbid/turbid_domain_storage.h"

namespace tarn::backend {

// Records the configuration's budget as the domain's requested budget; when
// it exceeds the resident budget, draws the domain again with the whole
// configuration (and its own candidate limit, 1024 per budgeted sample) and
// appends the new samples: the extension count and the resident and sampling
// revisions advance. Returns the domain's handle either way.
//
// Throws the stale-handle std::invalid_argument for an identifier the store
// does not hold, the configuration's own errors, std::invalid_argument
// "Changing the Turbid seed requires a domain rebuild", std::overflow_error
// "TurbidDomain revision overflow", the sampler's errors, and
// std::runtime_error when the new samples do not keep the old ones as
// prefixes. A failure may leave the store partly changed: work on a copy.
TurbidDomainHandle extend_turbid_samples(TurbidDomainStorage& storage, uint64_t domain_id,
                                         const turbid::TurbidSamplingConfig& config,
                                         const TurbidDomainSampler& sampler);

}  // namespace tarn::backend
