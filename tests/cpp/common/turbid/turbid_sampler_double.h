#pragma once
// A sampler that ignores the boundary: sample i of owner j depends on (j, i)
// only, so a larger budget keeps a smaller one's samples as prefixes, as the
// real samplers do. Weights follow the budget.

#include <cstdint>

#include "common/turbid/turbid_domain_sampler.h"

namespace tarn::test {

inline backend::TurbidSamplingDebugResult prefix_sampler(const turbid::TurbidSamplingDebugRequest& r) {
    backend::TurbidSamplingDebugResult out;
    out.domain_revision = r.description.domain_revision;
    out.geometry_revision = r.description.geometry_revision;
    out.sampling_revision = r.sampling_revision;
    out.sampling = r.sampling;
    out.owner_offsets.push_back(0);
    const uint32_t budget = r.sampling.sample_budget;
    for (uint64_t j = 0; j < r.description.components.count; ++j) {
        const turbid::TurbidDomainComponent& c = r.description.components[j];
        out.owners.push_back({c.instance_id, c.model_id, c.medium_id});
        for (uint32_t i = 0; i < budget; ++i) {
            turbid::TurbidLeafAreaSample s;
            s.sample_id = ((j + 1) << 32) | i;
            s.position = {float(j), 0.001f * float(i), 0.5f};
            s.normal = {0, 0, 1};
            s.weight = 1.0f / float(budget);
            s.instance_id = c.instance_id;
            s.model_id = c.model_id;
            s.medium_id = c.medium_id;
            s.property_ids = c.property_ids;
            out.samples.push_back(s);
        }
        out.owner_offsets.push_back(out.samples.size());
        out.candidates_tested.push_back(budget);
    }
    out.identity = {backend::ExecutionBackend::embree, "test.prefix_sampler", true};
    return out;
}

}  // namespace tarn::test
