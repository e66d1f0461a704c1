#pragma once
// How the turbid domains of a scene tie to the scene's own objects: the owners
// (one per placed medium), the closed parts that bound each owner (with the
// backend instance of each part's boundary mesh, and periodic copies shifted
// across the scene) and the overlaps between media.

#include <array>
#include <cstdint>
#include <vector>

#include "common/turbid/turbid_identifiers.h"

namespace tarn::backend {

// Every field is a stable identifier; 0 and all ones are reserved. The
// fields are hashed in this order, 40 bytes.
struct TurbidSceneOwnerRelation {
    uint64_t owner_id = 0;
    uint64_t instance_id = 0;
    uint64_t model_id = 0;
    uint64_t medium_id = 0;
    uint64_t domain_key = 0;
};

// One closed, consistently oriented triangle surface of an owner; hashed
// field by field in this order, 120 bytes.
struct TurbidScenePartRelation {
    uint64_t part_id = 0;
    uint64_t owner_id = 0;
    uint64_t medium_id = 0;                                 // the owner's
    uint64_t alias_medium_id = turbid::kTurbidNoIdentifier;  // own medium of a periodic copy; none for a base part
    uint64_t domain_key = 0;                                // the owner's
    int32_t backend_instance_id = -1;  // instance of the part's boundary mesh in the backend scene
    std::array<float, 3> shift = {0, 0, 0};  // translation of a periodic copy
    std::array<float, 3> bounds_min = {0, 0, 0};
    std::array<float, 3> bounds_max = {0, 0, 0};
    double volume = 0.0;  // declared enclosed volume
    uint64_t vertex_offset = 0;
    uint64_t vertex_count = 0;
    uint64_t triangle_offset = 0;
    uint64_t triangle_count = 0;
};

// Two media of owners that overlap, the smaller identifier first.
struct TurbidSceneOverlapRelation {
    uint64_t first_medium_id = 0;
    uint64_t second_medium_id = 0;
};

inline constexpr uint32_t kTurbidSceneRelationContractRevision = 1;

struct TurbidSceneRelations {
    uint32_t contract_revision = kTurbidSceneRelationContractRevision;
    uint64_t relation_revision = 1;
    std::vector<TurbidSceneOwnerRelation> owners;
    std::vector<TurbidScenePartRelation> parts;
    std::vector<TurbidSceneOverlapRelation> overlaps;
    std::vector<float> vertices;      // x, y, z per vertex
    std::vector<uint32_t> triangles;  // three vertex indices per triangle, counted from the first vertex
    uint64_t content_hash = 0;        // 0 until committed

    // Proves every part a closed, consistently oriented surface whose declared
    // bounds and volume match its triangles; throws std::invalid_argument at
    // the first broken rule.
    void validate() const;

    // Six times the signed volume enclosed by the triangles, measured from the
    // vertex at `vertex_offset`; positive for outward-facing triangles. An
    // index outside the arrays is a std::out_of_range.
    double part_signed_volume(uint64_t vertex_offset, uint64_t triangle_offset, uint64_t triangle_count) const;
};

// FNV-1a over the owner, part and overlap records, the vertex floats and the
// triangle indices, little-endian; never 0.
uint64_t turbid_scene_relations_content_hash(const TurbidSceneRelations& relations);

}  // namespace tarn::backend
