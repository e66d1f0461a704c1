#pragma once
// Per-owner summaries of a stored turbid state on the processor: leaf area,
// support, convergence, sunlit probability and, per requested field, moments
// that mix the sunlit and shaded branches by each sample's sunlit
// probability, all weighted by leaf area.

#include <cstdint>
#include <utility>
#include <vector>

#include "common/turbid/turbid_domain_storage.h"
#include "common/turbid/turbid_state_fields.h"
#include "common/turbid/turbid_state_moments.h"
#include "common/turbid/turbid_state_storage.h"
#include "common/turbid/turbid_state_token.h"

namespace tarn::backend {

struct TurbidAggregationGroup {
    uint64_t instance_id = 0;
    uint64_t model_id = 0;
    double leaf_area = 0.0;  // sum of the owner's sample weights
    uint64_t support = 0;    // the owner's samples
    uint64_t converged = 0;  // of them, converged in both branches
    double p_sun = 0.0;      // leaf-area weighted sunlit probability
    std::vector<std::pair<TurbidStateField, TurbidFieldMoments>> fields;  // in request order
};

// The checks every aggregation runs before it reduces, host or device: the
// field list, the token against the stores, the state against its resident
// domain and the owners' normalised leaf-area weights. Returns the state the
// token names; throws std::invalid_argument at the first broken rule (an
// empty field list before the token is looked at).
const OwnedTurbidState& check_turbid_state_aggregation(const TurbidStateStorage& states,
                                                       const turbid::TurbidStateToken& token,
                                                       const TurbidDomainStorage& domains,
                                                       const std::vector<TurbidStateField>& fields);

// One row per owner of the state's domain, in owner order. Fields may repeat.
// Throws std::invalid_argument at the first broken rule (an empty field list
// before the token is looked at); changes nothing.
std::vector<TurbidAggregationGroup> aggregate_turbid_state_host(const TurbidStateStorage& states,
                                                                const turbid::TurbidStateToken& token,
                                                                const TurbidDomainStorage& domains,
                                                                const std::vector<TurbidStateField>& fields);

}  // namespace tarn::backend
