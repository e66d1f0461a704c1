/*
 * Builds the data that a store test starts from: a resident domain, its entry in a store, and a
 * state candidate. make_resident fills the components first, because the samples copy their
 * identifiers and property_ids from them, and refreshes the views at the end. add_resident enters
 * the result in two maps of the store, so that it is found by key and by identifier.
 * make_candidate knows nothing of a resident, so the caller keeps the sizes in step: the default 2
 * owners with 2 samples each go with n = 4.
 */
#pragma once
// Hand-built resident domains and state candidates for the store tests.

#include <cstdint>
#include <vector>

#include "common/turbid/turbid_domain_storage.h"
#include "common/turbid/turbid_state_candidate.h"

namespace tarn::test {

using backend::TurbidDomainStorage;
using backend::TurbidStateCandidate;
using turbid::TurbidWorkflowStage;

// A domain of `owners` components with `budget` samples each. Every revision
// differs from the others, so a revision read in place of another shows.
// Sample i has identifier 1000 + i (+ `id_offset`) and weight i + 1.
inline TurbidDomainStorage::Resident make_resident(uint64_t domain_id, uint64_t domain_key, uint64_t owners = 2,
                                                   uint32_t budget = 2, uint64_t id_offset = 0) {
    TurbidDomainStorage::Resident r;
    r.domain_id = domain_id;
    for (uint64_t j = 0; j < owners; ++j) {
        turbid::TurbidDomainComponent c;
        c.instance_id = 1;
        c.model_id = 10 + j;
        c.medium_id = 100 + j;
        c.geometry_id = 5;
        c.bounds_max = {1, 1, 1};
        c.leaf_area_density = 1;
        c.leaf_length = 0.1f;
        c.leaf_width = 0.05f;
        c.property_ids = {j + 1, 2, 3, 4};
        r.components.push_back(c);
    }
    // One entry more than there are owners, all zero: each owner's overlap range is empty.
    r.overlap_offsets.assign(owners + 1, 0);
    r.vertices = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    r.triangles = {0, 1, 2};
    turbid::TurbidDomainDescription& d = r.request.description;
    r.request.domain_key = domain_key;
    d.domain_revision = 2;
    d.geometry_revision = 3;
    d.transport_revision = 4;
    d.property_revision = 5;
    d.illumination_revision = 6;
    d.microclimate_revision = 7;
    r.request.sampling_revision = 8;

    turbid::TurbidLeafAreaSampleSet& a = r.accepted;
    // These three revisions repeat the ones in the request above, so a change on one side has to
    // be made on the other.
    a.domain_revision = 2;
    a.geometry_revision = 3;
    a.sampling_revision = 8;
    a.sampling = turbid::default_turbid_sampling_config(turbid::turbid_sampling_quality("preview"), budget, 0);
    // The leading 0 plus one running total per owner gives owners + 1 offsets: {0, 2, 4} for 2
    // owners with 2 samples each.
    a.owner_offsets.push_back(0);
    for (uint64_t j = 0; j < owners; ++j) {
        const turbid::TurbidDomainComponent& c = r.components[j];
        a.owners.push_back({c.instance_id, c.model_id, c.medium_id});
        for (uint32_t k = 0; k < budget; ++k) {
            turbid::TurbidLeafAreaSample s;
            // The size is read before the push_back, so it is the sample's index across all
            // owners: with a budget of 2, the second owner starts at identifier 1002 and weight 3.
            s.sample_id = 1000 + id_offset + a.samples.size();
            s.position = {0.5f, 0.5f, 0.5f};
            s.normal = {0, 0, 1};
            s.weight = static_cast<float>(a.samples.size() + 1);
            s.instance_id = c.instance_id;
            s.model_id = c.model_id;
            s.medium_id = c.medium_id;
            s.property_ids = c.property_ids;
            a.samples.push_back(s);
        }
        a.owner_offsets.push_back(a.samples.size());
        a.candidates_tested.push_back(budget);
    }
    r.executor = "embree.cpu.turbid_sampling";
    r.native = true;
    r.resident_revision = 1;
    r.requested_sample_budget = budget;
    r.refresh_views();
    return r;
}

// A store holding `resident` under its key and identifier.
inline void add_resident(TurbidDomainStorage& store, const TurbidDomainStorage::Resident& resident) {
    // An existing resident with this key is overwritten. One with the same domain_id but another
    // key stays in residents, while the index moves to the new key.
    store.residents[resident.domain_key()] = resident;
    store.domain_index[resident.domain_id] = resident.domain_key();
}

// A valid candidate of `stage` for `n` samples, two bands and `owners` owners:
// field f of sample i holds 10 f + i (sunlit) and its negative (shaded).
inline TurbidStateCandidate make_candidate(std::size_t n, TurbidWorkflowStage stage = TurbidWorkflowStage::kRadiation,
                                           std::size_t owners = 2) {
    TurbidStateCandidate c;
    c.stage = stage;
    for (std::size_t i = 0; i < n; ++i) c.p_sun.push_back(i % 2 == 0 ? 0.25f : 1.0f);
    for (std::size_t f = 0; f < backend::kTurbidStateFieldCount; ++f) {
        for (std::size_t i = 0; i < n; ++i) {
            // Field 2 of sample 3 holds 23 and -23. Values are distinct within one side up to n =
            // 10; from n = 11 on, sample 10 of field 0 equals sample 0 of field 1.
            c.sunlit.fields[f].push_back(10.0f * f + i);
            c.shaded.fields[f].push_back(-10.0f * f - i);
        }
    }
    c.sunlit.converged.assign(n, 1);
    c.shaded.converged.assign(n, 1);
    if (stage == TurbidWorkflowStage::kRadiation) {
        c.spectrum.wavelengths = {500, 600};
        c.spectrum.band_widths = {10, 10};
        for (std::vector<float>* flux : {&c.spectrum.sunlit, &c.spectrum.shaded, &c.spectrum.sunlit_top,
                                         &c.spectrum.sunlit_bottom, &c.spectrum.shaded_top, &c.spectrum.shaded_bottom}) {
            // Two bands times n samples; the factor 2 has to follow the number of wavelengths
            // above.
            flux->assign(2 * n, 1.5f);
        }
    }
    if (stage == TurbidWorkflowStage::kStaticPhysiology) {
        c.owner_formulations.assign(owners, 1);
        c.scientific_fingerprint = 77;
    }
    return c;
}

}  // namespace tarn::test
