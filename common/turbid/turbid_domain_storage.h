#pragma once
// The scene's store of resident turbid domains: residents by domain key, an
// index from domain identifier to key, and the scene relations the domains
// share. The host holds domains by identifier only; every use looks them up
// here again.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/turbid/turbid_accepted_samples.h"
#include "common/turbid/turbid_domain_description.h"
#include "common/turbid/turbid_scene_relations.h"

namespace tarn::backend {

// What a resident domain owns; TurbidDomainStorage::Resident adds the views.
struct TurbidResidentDomainData {
    uint64_t domain_id = 0;
    // The domain's own copy of its description and boundary mesh.
    std::vector<turbid::TurbidDomainComponent> components;
    std::vector<uint64_t> overlap_offsets;
    std::vector<uint64_t> overlap_medium_ids;
    std::vector<float> vertices;      // x, y, z per vertex
    std::vector<uint32_t> triangles;  // three indices per triangle
    std::vector<uint64_t> component_vertex_offsets;
    std::vector<uint64_t> component_triangle_offsets;
    std::vector<uint64_t> component_part_offsets;
    std::vector<uint64_t> part_vertex_offsets;
    std::vector<uint64_t> part_triangle_offsets;
    // Starts with the domain key; its spans view the vectors above.
    turbid::TurbidSamplingDebugRequest request;
    turbid::TurbidLeafAreaSampleSet accepted;
    // What the domain handle reports.
    bool native = false;    // the sampler ran natively
    std::string executor;   // the sampler's executor identity
    // Fingerprint of the description and boundary mesh (not the property
    // identifiers): a change means the samples must be drawn again.
    uint64_t description_hash = 0;
    uint64_t build_count = 0;
    uint64_t extension_count = 0;
    uint64_t resident_revision = 0;
    uint32_t requested_sample_budget = 0;
};

struct TurbidDomainStorage {
    // One compiled domain. Its request views its own vectors: every copy or
    // move points them at the new owner, so a copied store never reads the
    // memory of the store it was copied from. Code that changes the vectors
    // calls refresh_views afterwards.
    struct Resident : TurbidResidentDomainData {
        Resident() = default;
        Resident(const Resident& other) : TurbidResidentDomainData(other) { refresh_views(); }
        Resident(Resident&& other) noexcept : TurbidResidentDomainData(std::move(other)) {
            refresh_views();
            other.refresh_views();
        }
        Resident& operator=(const Resident& other) {
            TurbidResidentDomainData::operator=(other);
            refresh_views();
            return *this;
        }
        Resident& operator=(Resident&& other) noexcept {
            TurbidResidentDomainData::operator=(std::move(other));
            refresh_views();
            other.refresh_views();
            return *this;
        }
        ~Resident() = default;

        void refresh_views() noexcept;

        // A resident that owns copies of everything the request points at,
        // with the request's own fields; nothing else is set.
        static Resident copy_of_request(const turbid::TurbidSamplingDebugRequest& request);
        // Takes over the description arrays and the sampling request of
        // `record`; the samples and counters stay.
        void take_request(Resident&& record) noexcept;
        uint64_t domain_key() const noexcept { return request.domain_key; }
    };

    std::unordered_map<uint64_t, Resident> residents;     // by domain_key
    std::unordered_map<uint64_t, uint64_t> domain_index;  // domain_id -> domain_key
    TurbidSceneRelations relations;

    // The resident of a domain identifier; an identifier the index does not
    // hold is a stale handle (std::invalid_argument).
    const Resident& resident(uint64_t domain_id) const;
    Resident& resident(uint64_t domain_id);
};

}  // namespace tarn::backend
