#pragma once
// The radiance that leaves emit at a leaf collision inside a vegetation
// medium, looked up in the resident spectral source field (thermal or SIF)
// of the turbid domain that the medium belongs to. Such a field, when a
// turbid process has published one, replaces the per-instance fallbacks.
//
// The stores do not change while a render runs, so which field and which of
// its owners serve each boundary instance is found once, when the render
// starts (TurbidCollisionSources); a collision then only descends the
// owner's tree. Nothing a collision calls throws or allocates: a lookup that
// cannot be answered returns a fault word (transport_fault.h) for the
// renderer to raise.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/geometry/vector_types.h"
#include "common/scene/table_entry.h"
#include "common/turbid/turbid_domain_storage.h"
#include "common/turbid/turbid_field_storage.h"
#include "common/turbid/turbid_field_tree.h"

namespace tarn::transport {

// What serves the collisions in the medium entered through one boundary
// instance.
struct TurbidCollisionSource {
    const backend::OwnedTurbidField* field = nullptr;  // null when `fault` is set
    const backend::TurbidFieldTree* tree = nullptr;    // of `field`
    uint64_t owner = 0;                                // the field's owner of the instance's part
    // The store cannot tell whether a field serves the instance (a domain
    // index naming no resident, a field index naming no field).
    uint32_t fault = 0;
    // The field serves the instance but cannot answer for it (no bands, no
    // owner record, the owner not in the field, its cells missing).
    uint32_t lookup_fault = 0;
};

// For every boundary instance below `instance_count`, the resident field
// that serves emission mode `mode` (1 thermal, 2 SIF), as
// select_turbid_collision_sources chooses it; an instance with none falls
// back to its own state.
class TurbidCollisionSources {
public:
    TurbidCollisionSources() = default;
    TurbidCollisionSources(const backend::TurbidFieldStorage& fields, const backend::TurbidDomainStorage& domains,
                           int32_t mode, int32_t instance_count);

    // Null when no field serves collisions in the medium entered through
    // `boundary_key`.
    const TurbidCollisionSource* find(int32_t boundary_key) const noexcept {
        if (!table_has_entry(boundary_key, slot_.size())) return nullptr;
        const int32_t s = slot_[static_cast<std::size_t>(boundary_key)];
        return s < 0 ? nullptr : &sources_[static_cast<std::size_t>(s)];
    }

private:
    std::vector<int32_t> slot_;  // per instance, its entry of sources_ or -1
    std::vector<TurbidCollisionSource> sources_;
    std::vector<std::unique_ptr<backend::TurbidFieldTree>> trees_;  // one per field met
};

// Where a collision reads its field: the row cell * 32 + bin of the deepest
// cell that holds the position and has the leaf's orientation populated
// (coarser cells, then the root's nearest populated direction, answer for
// empty bins). `fault` is set when no resident source answers; never falls
// back.
struct TurbidSpectralCollision {
    const backend::OwnedTurbidField* field = nullptr;
    std::size_t row = 0;
    uint32_t fault = 0;
};

// The collision at `position` with leaves of normal `leaf_normal` (as
// sampled, z >= 0) in the medium `source` serves.
TurbidSpectralCollision locate_turbid_spectral_collision(const TurbidCollisionSource& source, const float3& position,
                                                         const float3& leaf_normal) noexcept;

inline TurbidSpectralCollision locate_turbid_spectral_collision(const TurbidCollisionSource* source,
                                                                const float3& position,
                                                                const float3& leaf_normal) noexcept {
    return locate_turbid_spectral_collision(*source, position, leaf_normal);
}

// The spectral radiance of `band` at the located row, seen from below the
// normal when `lower_face`; 0 with `fault` set when the field cannot answer.
float turbid_spectral_collision_value(const TurbidSpectralCollision& collision, uint64_t band, bool lower_face,
                                      uint32_t& fault) noexcept;

}  // namespace tarn::transport
