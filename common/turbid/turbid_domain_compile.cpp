/*
 * Turns one request into a stored domain. The request is validated, copied into a record of its
 * own and fingerprinted, and the resident under the same key, if there is one, then decides the
 * path. A new build inserts the record, while a rebuild or an in-place update folds it into the
 * stored resident, which keeps its identifier. New builds and rebuilds call the sampler before
 * they write to the resident tables, so a sampler that throws leaves those tables as they were.
 */
#include "common/turbid/turbid_domain_compile.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "common/turbid/turbid_domain_extension.h"
#include "common/turbid/turbid_domain_revision.h"
#include "common/turbid/turbid_fnv1a.h"
#include "common/turbid/turbid_identifiers.h"

namespace tarn::backend {
namespace {

using Resident = TurbidDomainStorage::Resident;
using turbid::next_turbid_domain_revision;
using turbid::TurbidDomainDescription;
using turbid::TurbidSamplingConfig;

// Every field of the description and mesh that shapes the samples; the
// property identifiers only label them.
uint64_t hash_turbid_domain_description(const Resident& r) {
    // The revisions and the seed stay out of the hash. A request that only raises revisions
    // therefore keeps its fingerprint and needs no sampling, and the seed is compared on its own
    // when the path is chosen.
    turbid::TurbidFnv1a h;
    for (const turbid::TurbidDomainComponent& c : r.components) {
        h.u64(c.instance_id);
        h.u64(c.model_id);
        h.u64(c.medium_id);
        for (float v : c.object_to_world) h.f32(v);
        for (float v : c.bounds_min) h.f32(v);
        for (float v : c.bounds_max) h.f32(v);
        h.f32(c.leaf_area_density);
        h.f32(c.leaf_length);
        h.f32(c.leaf_width);
        h.u8(c.sidedness);
        h.u8(c.leaf_angle_distribution);
        h.u8(c.boundary_geometry_kind);
        h.u64(c.geometry_id);
        h.i8(c.closed_orientation);
        h.u64(c.parent_medium_id);
        h.u64(c.linked_medium_id);
    }
    for (const auto* table : {&r.overlap_offsets, &r.overlap_medium_ids}) {
        for (uint64_t v : *table) h.u64(v);
    }
    for (float v : r.vertices) h.f32(v);
    for (uint32_t v : r.triangles) h.u32(v);
    for (const auto* table : {&r.component_vertex_offsets, &r.component_triangle_offsets, &r.component_part_offsets,
                              &r.part_vertex_offsets, &r.part_triangle_offsets}) {
        for (uint64_t v : *table) h.u64(v);
    }
    return h.value();
}

void take_samples(Resident& resident, TurbidSamplingDebugResult&& result) {
    resident.native = result.identity.native;
    resident.executor = std::move(result.identity.executor);
    // The result derives from the sample set, so the cast moves just that base part into the
    // resident; the identity is read out before it.
    resident.accepted = std::move(static_cast<turbid::TurbidLeafAreaSampleSet&>(result));
}

TurbidDomainHandle new_build(TurbidDomainStorage& store, Resident&& record, const TurbidDomainSampler& sampler) {
    // Drawn before sampling and never given back: a failed build uses it up.
    record.domain_id = turbid::next_turbid_identifier(turbid::turbid_identifier_spaces().domain);
    record.build_count = 1;
    record.extension_count = 0;
    record.resident_revision = 1;
    // The budget as asked for is kept apart from the one in the accepted samples, since an
    // in-place update can make the two differ.
    record.requested_sample_budget = record.request.sampling.sample_budget;
    take_samples(record, sampler(record.request));
    // Both are read before the record is moved into the table.
    const uint64_t id = record.domain_id, key = record.domain_key();
    store.residents.insert_or_assign(key, std::move(record));
    store.domain_index[id] = key;
    return make_turbid_domain_handle(store, id);
}

TurbidDomainHandle rebuild(TurbidDomainStorage& store, Resident& stored, Resident&& record,
                           const TurbidDomainSampler& sampler) {
    TurbidDomainDescription& d = record.request.description;
    const TurbidDomainDescription& before = stored.request.description;
    const uint64_t requested_geometry = d.geometry_revision;
    d.domain_revision = next_turbid_domain_revision(before.domain_revision, d.domain_revision);
    // A changed fingerprint advances the geometry revision. When only the seed changed, the
    // geometry is the same and the revision merely never falls: stored 4 and requested 2 stay at
    // 4.
    d.geometry_revision = record.description_hash != stored.description_hash
                              ? next_turbid_domain_revision(before.geometry_revision, requested_geometry)
                              : std::max(before.geometry_revision, requested_geometry);
    record.request.sampling_revision =
        next_turbid_domain_revision(stored.accepted.sampling_revision, record.request.sampling_revision);
    // Worked out before sampling, like the other revisions, so that an error in any of them or in
    // the sampler comes while the stored resident is still untouched.
    const uint64_t resident_revision = next_turbid_domain_revision(stored.resident_revision, stored.resident_revision);
    record.refresh_views();
    TurbidSamplingDebugResult result = sampler(record.request);

    // Copied out because the record is moved into the stored resident next.
    const uint64_t hash = record.description_hash;
    const uint32_t requested_budget = record.request.sampling.sample_budget;
    stored.take_request(std::move(record));
    take_samples(stored, std::move(result));
    stored.build_count += 1;
    stored.description_hash = hash;
    stored.resident_revision = resident_revision;
    stored.requested_sample_budget = requested_budget;
    return make_turbid_domain_handle(store, stored.domain_id);
}

bool same_orientation_resolution(const TurbidSamplingConfig& a, const TurbidSamplingConfig& b) {
    // Budget and seed are left out: the in-place update replaces both with the accepted values
    // before it asks, so they could not differ there.
    return a.orientation_theta_bins == b.orientation_theta_bins && a.orientation_phi_bins == b.orientation_phi_bins &&
           a.max_samples_per_leaf_cell == b.max_samples_per_leaf_cell;
}

TurbidDomainHandle update_in_place(TurbidDomainStorage& store, Resident& stored, Resident&& record) {
    TurbidDomainDescription& d = record.request.description;
    const TurbidDomainDescription& before = stored.request.description;
    // No samples are drawn on this path, so the domain and geometry revisions stay as stored. The
    // other four can only rise: stored 5 and requested 3 give 5.
    d.domain_revision = before.domain_revision;
    d.geometry_revision = before.geometry_revision;
    d.transport_revision = std::max(before.transport_revision, d.transport_revision);
    d.property_revision = std::max(before.property_revision, d.property_revision);
    d.illumination_revision = std::max(before.illumination_revision, d.illumination_revision);
    d.microclimate_revision = std::max(before.microclimate_revision, d.microclimate_revision);
    // Saved before the configuration is overwritten. With 1000 accepted and 400 requested, the
    // configuration goes on describing the 1000 samples held, while the resident remembers the
    // 400.
    const uint32_t requested_budget = record.request.sampling.sample_budget;
    TurbidSamplingConfig& config = record.request.sampling;
    config.sample_budget = stored.accepted.sampling.sample_budget;
    config.seed = stored.accepted.sampling.seed;
    // The accepted samples keep their revision unless the orientation bins or the limit per leaf
    // cell changed.
    record.request.sampling_revision =
        same_orientation_resolution(config, stored.accepted.sampling)
            ? stored.accepted.sampling_revision
            : next_turbid_domain_revision(stored.accepted.sampling_revision, record.request.sampling_revision);
    record.refresh_views();
    // Checks the adjusted revisions along with the rest, before anything in the stored resident
    // changes.
    d.validate();

    // Equal fingerprints: the components match one for one but for these.
    bool properties_changed = false;
    for (std::size_t j = 0; j < record.components.size(); ++j) {
        properties_changed |= record.components[j].property_ids != stored.components[j].property_ids;
    }
    if (properties_changed) {
        turbid::TurbidLeafAreaSampleSet& accepted = stored.accepted;
        // The loop below uses the component index to read the owner offsets, so there must be one
        // owner per component.
        if (accepted.owners.size() != record.components.size()) {
            throw std::invalid_argument("Turbid property owner count changed");
        }
        const uint64_t resident_revision =
            next_turbid_domain_revision(stored.resident_revision, stored.resident_revision);
        for (std::size_t j = 0; j < record.components.size(); ++j) {
            // The offsets bound each owner's run of samples: with 0, 3, 5 component 1 relabels
            // samples 3 and 4.
            for (uint64_t i = accepted.owner_offsets[j]; i < accepted.owner_offsets[j + 1]; ++i) {
                accepted.samples[i].property_ids = record.components[j].property_ids;
            }
        }
        // The samples' contents changed, and the scene commit reuses buffers while this revision
        // stays the same, so it has to advance. An update that leaves the property identifiers
        // alone keeps the revision and with it the buffers.
        stored.resident_revision = resident_revision;
    }
    stored.accepted.sampling_revision = record.request.sampling_revision;
    stored.accepted.sampling = config;
    stored.take_request(std::move(record));
    stored.requested_sample_budget = requested_budget;
    return make_turbid_domain_handle(store, stored.domain_id);
}

}  // namespace

TurbidDomainHandle compile_turbid_domain(TurbidDomainStorage& store, const turbid::TurbidSamplingDebugRequest& request,
                                         const TurbidDomainSampler& sampler) {
    // The caller's views are checked before they are copied, and the copy is validated again
    // before it is hashed.
    request.description.validate();
    request.sampling.validate();
    Resident record = Resident::copy_of_request(request);
    record.request.description.validate();
    record.description_hash = hash_turbid_domain_description(record);

    const auto found = store.residents.find(record.domain_key());
    if (found == store.residents.end()) return new_build(store, std::move(record), sampler);
    Resident& stored = found->second;
    // Tested before the budget, because samples can only be extended or kept while seed and
    // fingerprint both match.
    if (record.request.sampling.seed != stored.request.sampling.seed ||
        record.description_hash != stored.description_hash) {
        return rebuild(store, stored, std::move(record), sampler);
    }
    // Measured against the accepted samples, not the last requested budget: with 1000 accepted, a
    // request for 1500 extends, while 1000 or 400 falls through to the in-place update.
    if (stored.accepted.sampling.sample_budget < record.request.sampling.sample_budget) {
        return extend_turbid_samples(store, stored.domain_id, request.sampling, sampler);
    }
    return update_in_place(store, stored, std::move(record));
}

}  // namespace tarn::backend
