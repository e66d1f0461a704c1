#pragma once
// The scene's store of resident turbid domains: residents by domain key, an
// index from domain identifier to key, and the scene relations the domains
// share. The host holds domains by identifier only; every use looks them up
// here again.

#include <cstdint>
#include <unordered_map>

#include "common/turbid/turbid_scene_relations.h"

namespace tarn::backend {

struct TurbidDomainStorage {
    // One compiled domain. The domain build adds its description, mesh and
    // accepted samples beside this.
    struct Resident {
        uint64_t domain_key = 0;
    };

    std::unordered_map<uint64_t, Resident> residents;     // by domain_key
    std::unordered_map<uint64_t, uint64_t> domain_index;  // domain_id -> domain_key
    TurbidSceneRelations relations;
};

}  // namespace tarn::backend
