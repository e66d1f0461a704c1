#pragma once
// How the turbid domains of a scene tie to the scene's own objects: the owners
// (one per placed medium) and the closed parts that bound each owner, with
// the backend instance of each part's boundary mesh.

#include <cstdint>
#include <vector>

namespace tarn::backend {

// Every field is a stable identifier; 0 and all ones are reserved.
struct TurbidSceneOwnerRelation {
    uint64_t owner_id = 0;
    uint64_t instance_id = 0;
    uint64_t model_id = 0;
    uint64_t medium_id = 0;
};

struct TurbidScenePartRelation {
    uint64_t owner_id = 0;
    uint64_t domain_key = 0;
    int32_t backend_instance_id = -1;  // instance of the part's boundary mesh in the backend scene
};

struct TurbidSceneRelations {
    std::vector<TurbidSceneOwnerRelation> owners;
    std::vector<TurbidScenePartRelation> parts;
};

}  // namespace tarn::backend
