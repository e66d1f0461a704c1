#pragma once
// The summary of a resident domain from which the turbid domain unit builds
// the handle dictionary it returns to the host.

#include <cstdint>
#include <string>

#include "common/turbid/turbid_domain_storage.h"

namespace tarn::backend {

struct TurbidDomainHandle {
    uint64_t domain_key = 0;
    uint64_t domain_id = 0;
    uint64_t domain_revision = 0;
    uint64_t geometry_revision = 0;
    uint64_t transport_revision = 0;
    uint64_t property_revision = 0;
    uint64_t illumination_revision = 0;
    uint64_t microclimate_revision = 0;
    uint64_t sampling_revision = 0;
    uint32_t requested_sample_budget = 0;
    uint32_t resident_sample_budget = 0;
    uint64_t owner_count = 0;
    uint64_t sample_count = 0;
    uint64_t build_count = 0;
    uint64_t extension_count = 0;
    uint64_t resident_revision = 0;
    std::string executor;  // of the sampler that drew the samples
    bool native = false;
};

// Throws the stale-handle error of TurbidDomainStorage::resident for an
// identifier the store does not hold.
TurbidDomainHandle make_turbid_domain_handle(const TurbidDomainStorage& domains, uint64_t domain_id);

}  // namespace tarn::backend
