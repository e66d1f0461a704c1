#pragma once
// How the turbid domains of a scene tie to the scene's own objects: the owners
// (one per placed medium), the closed parts that bound each owner (with the
// backend instance of each part's boundary mesh) and the overlapping media.

#include <cstdint>
#include <vector>

namespace tarn::backend {

// Every field is a stable identifier; 0 and all ones are reserved.
struct TurbidSceneOwnerRelation {
    uint64_t owner_id = 0;
    uint64_t instance_id = 0;
    uint64_t model_id = 0;
    uint64_t medium_id = 0;
    uint64_t domain_key = 0;
};

struct TurbidScenePartRelation {
    uint64_t part_id = 0;
    uint64_t owner_id = 0;
    uint64_t medium_id = 0;
    uint64_t alias_medium_id = ~0ull;  // all ones for a base part, else the periodic copy's own medium
    uint64_t domain_key = 0;
    int32_t backend_instance_id = -1;  // instance of the part's boundary mesh in the backend scene
    float shift[3] = {0.0f, 0.0f, 0.0f};
    float bounds_min[3] = {0.0f, 0.0f, 0.0f};
    float bounds_max[3] = {0.0f, 0.0f, 0.0f};
    double volume = 0.0;
    uint64_t vertex_offset = 0;
    uint64_t vertex_count = 0;
    uint64_t triangle_offset = 0;
    uint64_t triangle_count = 0;
};

struct TurbidSceneOverlapRelation {
    uint64_t first_medium_id = 0;  // below second_medium_id
    uint64_t second_medium_id = 0;
};

struct TurbidSceneRelations {
    uint32_t contract_revision = 1;
    uint64_t relation_revision = 1;
    std::vector<TurbidSceneOwnerRelation> owners;
    std::vector<TurbidScenePartRelation> parts;
    std::vector<TurbidSceneOverlapRelation> overlaps;
    std::vector<float> vertices;      // three per vertex
    std::vector<uint32_t> triangles;  // three per triangle
    uint64_t content_hash = 0;        // 0 until committed
};

}  // namespace tarn::backend
