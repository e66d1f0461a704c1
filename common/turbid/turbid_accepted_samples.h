#pragma once
// The accepted leaf-area samples of a turbid domain: for every owner
// (component) exactly `sample_budget` points inside its closed boundary, each
// with a unit leaf normal and a positive leaf-area weight. The turbid
// processes integrate over them.

#include <array>
#include <cstdint>
#include <vector>

#include "common/turbid/turbid_domain_description.h"
#include "common/turbid/turbid_identifiers.h"
#include "common/turbid/turbid_sampling_config.h"
#include "common/turbid/turbid_span.h"

namespace tarn::turbid {

struct TurbidLeafAreaSample {
    uint64_t sample_id = kTurbidNoIdentifier;  // all ones is reserved
    std::array<float, 3> position = {0, 0, 0};
    std::array<float, 3> normal = {0, 0, 0};
    float weight = 0;  // leaf area the sample stands for
    uint64_t instance_id = kTurbidNoIdentifier;
    uint64_t model_id = kTurbidNoIdentifier;
    uint64_t medium_id = kTurbidNoIdentifier;
    std::array<uint64_t, 4> property_ids = {0, 0, 0, 0};  // the owner component's
};

// The stable identifiers of the component an owner stands for.
struct TurbidSampleOwner {
    uint64_t instance_id = kTurbidNoIdentifier;
    uint64_t model_id = kTurbidNoIdentifier;
    uint64_t medium_id = kTurbidNoIdentifier;
};

// A sample set as the sampler hands it out and a resident domain keeps it.
struct TurbidLeafAreaSampleSet {
    uint64_t domain_revision = 0;
    uint64_t geometry_revision = 0;
    uint64_t sampling_revision = 0;
    TurbidSamplingConfig sampling;
    std::vector<TurbidLeafAreaSample> samples;
    std::vector<TurbidSampleOwner> owners;
    std::vector<uint64_t> owner_offsets;      // owners + 1; owner j has samples [offsets[j], offsets[j + 1])
    std::vector<uint32_t> candidates_tested;  // per owner
};

// A view of one domain's sample set; owns nothing.
struct TurbidAcceptedSamples {
    uint32_t contract_revision = kTurbidContractRevision;
    bool non_scientific = false;
    uint64_t domain_revision = 0;
    uint64_t geometry_revision = 0;
    uint64_t sampling_revision = 0;
    TurbidSamplingConfig sampling;
    TurbidSpan<TurbidLeafAreaSample> samples;
    TurbidSpan<TurbidSampleOwner> owners;
    TurbidSpan<uint64_t> owner_offsets;

    // Throws at the first broken rule (std::overflow_error from the sampling
    // budget, std::invalid_argument otherwise).
    void validate() const;
};

TurbidAcceptedSamples accepted_samples_view(const TurbidLeafAreaSampleSet& set);

// The number of samples of a full set, owners x budget; throws
// std::invalid_argument when device kernels could not index that many.
uint64_t turbid_accepted_sample_count(uint64_t owners, uint32_t sample_budget);

}  // namespace tarn::turbid
