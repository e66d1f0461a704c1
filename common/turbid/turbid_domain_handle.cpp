/*
 * Flattens one resident into a self-contained value: the handle holds no reference into the store,
 * so later changes to the resident do not show in it.
 */
#include "common/turbid/turbid_domain_handle.h"

namespace tarn::backend {

TurbidDomainHandle make_turbid_domain_handle(const TurbidDomainStorage& domains, uint64_t domain_id) {
    const TurbidDomainStorage::Resident& r = domains.resident(domain_id);
    const turbid::TurbidDomainDescription& d = r.request.description;
    TurbidDomainHandle h;
    h.domain_key = r.domain_key();
    h.domain_id = r.domain_id;
    h.domain_revision = d.domain_revision;
    h.geometry_revision = d.geometry_revision;
    h.transport_revision = d.transport_revision;
    h.property_revision = d.property_revision;
    h.illumination_revision = d.illumination_revision;
    h.microclimate_revision = d.microclimate_revision;
    // Taken from the accepted samples, not from the request, whose sampling revision is kept
    // separately.
    h.sampling_revision = r.accepted.sampling_revision;
    // The two budgets may differ: asking for 8 on a domain that holds 16 reports 8 requested and
    // 16 resident.
    h.requested_sample_budget = r.requested_sample_budget;
    h.resident_sample_budget = r.accepted.sampling.sample_budget;
    h.owner_count = r.accepted.owners.size();
    h.sample_count = r.accepted.samples.size();
    h.build_count = r.build_count;
    h.extension_count = r.extension_count;
    h.resident_revision = r.resident_revision;
    h.executor = r.executor;
    h.native = r.native;
    return h;
}

}  // namespace tarn::backend
