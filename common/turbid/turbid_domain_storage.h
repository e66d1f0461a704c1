#pragma once
// The scene's store of resident turbid domains: residents by domain key, an
// index from domain identifier to key, and the scene relations the domains
// share. The host holds domains by identifier only; every use looks them up
// here again.

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "common/turbid/turbid_scene_relations.h"

namespace tarn::backend {

struct TurbidDomainStorage {
    // One compiled domain. The domain build adds its description, mesh and
    // accepted samples beside these.
    struct Resident {
        uint64_t domain_id = 0;
        uint64_t domain_key = 0;
    };

    std::unordered_map<uint64_t, Resident> residents;     // by domain_key
    std::unordered_map<uint64_t, uint64_t> domain_index;  // domain_id -> domain_key
    TurbidSceneRelations relations;

    // std::invalid_argument "Stale TurbidDomain handle ..." for an identifier
    // the index does not hold; std::out_of_range when the index names a key
    // without a resident.
    const Resident& resident(uint64_t domain_id) const;
};

// The keys of a map with unsigned 64-bit keys, ascending.
template <class Map>
std::vector<uint64_t> sorted_keys(const Map& map) {
    std::vector<uint64_t> keys;
    keys.reserve(map.size());
    for (const auto& entry : map) keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    return keys;
}

}  // namespace tarn::backend
