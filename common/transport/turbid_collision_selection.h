#pragma once
// Which resident spectral source field, and which of its owners, serves the
// leaf collisions in the medium entered through each boundary instance: the
// field of the domain of the instance's first scene-relation part, that
// domain being the resident with the part's domain key and the smallest
// domain identifier, and the field's owner of the part's (instance, model,
// medium). One rule for every backend: the CPU renderer keeps the choices,
// a device backend flattens them into an instance map.

#include <cstdint>
#include <vector>

#include "common/turbid/turbid_domain_storage.h"
#include "common/turbid/turbid_field_storage.h"

namespace tarn::transport {

struct TurbidCollisionChoice {
    const backend::OwnedTurbidField* field = nullptr;  // null when `fault` is set
    uint64_t owner = 0;                                // the field's owner of the instance's part
    // The store cannot tell whether a field serves the instance (a domain
    // index naming no resident, a field index naming no field).
    uint32_t fault = 0;
    // The field serves the instance but cannot answer for it (no bands, no
    // owner record, the owner not in the field, its cells missing).
    uint32_t lookup_fault = 0;
};

struct TurbidCollisionSelection {
    std::vector<int32_t> slot;  // per instance, its entry of `choices` or -1
    std::vector<TurbidCollisionChoice> choices;
};

// The choices for every boundary instance below `instance_count` in emission
// mode `mode` (1 thermal, 2 SIF; any other mode is served by none). An
// instance that belongs to no part, whose domain has no field or whose field
// serves the other mode has none (the caller falls back to the instance's
// own state).
TurbidCollisionSelection select_turbid_collision_sources(const backend::TurbidFieldStorage& fields,
                                                        const backend::TurbidDomainStorage& domains, int32_t mode,
                                                        int32_t instance_count);

// The selection flattened into a device instance map over `fields` merged in
// this order (each field's owners numbered after those of the fields before
// it): per instance below `instance_count` the owner serving it,
// kNoCollisionSource, or the fault word its collisions end on.
std::vector<int32_t> collision_instance_map(const TurbidCollisionSelection& selection,
                                            const std::vector<const backend::OwnedTurbidField*>& fields,
                                            uint64_t instance_count);

}  // namespace tarn::transport
