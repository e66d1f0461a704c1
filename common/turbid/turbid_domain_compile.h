#pragma once
// One domain request into a domain store: the single place that decides what
// a request changes. Against the domain stored under the request's key it is
// a new build (samples drawn under a new identifier), a rebuild (new seed or
// description: drawn again under the same identifier), an extension (a larger
// budget only: samples appended) or an in-place update (revisions,
// configuration and property identifiers, without sampling).

#include "common/turbid/turbid_domain_handle.h"
#include "common/turbid/turbid_domain_sampler.h"
#include "common/turbid/turbid_domain_storage.h"

namespace tarn::backend {

// Changes only `store`; the request's views may point into caller memory,
// which the store copies. Throws the description, configuration, identifier,
// revision and sampler errors, and std::invalid_argument "Turbid property
// owner count changed". A failure may leave the store partly changed (and an
// identifier drawn for a new build stays used): work on a copy.
TurbidDomainHandle compile_turbid_domain(TurbidDomainStorage& store, const turbid::TurbidSamplingDebugRequest& request,
                                         const TurbidDomainSampler& sampler);

}  // namespace tarn::backend
