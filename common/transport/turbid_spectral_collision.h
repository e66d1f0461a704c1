#pragma once
// The radiance that leaves emit at a leaf collision inside a vegetation
// medium, looked up in the resident spectral source field (thermal or SIF)
// of the turbid domain that the medium belongs to. Such a field, when a
// turbid process has published one, replaces the per-instance fallbacks.
// Nothing here throws or allocates: a lookup that cannot be answered returns
// a fault word (transport_fault.h) for the renderer to raise.

#include <cstddef>
#include <cstdint>

#include "common/geometry/vector_types.h"
#include "common/turbid/turbid_domain_storage.h"
#include "common/turbid/turbid_field_storage.h"

namespace tarn::transport {

// The resident field serving emission mode `mode` (1 thermal, 2 SIF) for
// the medium entered through boundary instance `boundary_key`; null when the
// instance belongs to no part, the part's domain has no field, or the field
// serves the other mode. `fault` receives TransportError::stale_field_token
// for a field index naming no stored field and domain_slot_missing for a
// domain index naming no resident.
const backend::OwnedTurbidField* find_turbid_collision_owner(const backend::TurbidFieldStorage& fields,
                                                             const backend::TurbidDomainStorage& domains,
                                                             int32_t boundary_key, int32_t mode,
                                                             uint32_t& fault) noexcept;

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

// For the medium entered through `boundary_key`, at `position`, for leaves
// of normal `leaf_normal` (as sampled, z >= 0); the field is checked for
// `first_band`.
TurbidSpectralCollision locate_turbid_spectral_collision(const backend::TurbidFieldStorage& fields,
                                                         const backend::TurbidDomainStorage& domains,
                                                         int32_t boundary_key, const float3& position,
                                                         const float3& leaf_normal, int32_t mode,
                                                         uint64_t first_band) noexcept;

// The same in `field`, the owner find_turbid_collision_owner gave for the
// collision, so that a caller who has it does not look it up again.
TurbidSpectralCollision locate_turbid_spectral_collision(const backend::OwnedTurbidField& field,
                                                         const backend::TurbidDomainStorage& domains,
                                                         int32_t boundary_key, const float3& position,
                                                         const float3& leaf_normal, uint64_t first_band) noexcept;

// The spectral radiance of `band` at the located row, seen from below the
// normal when `lower_face`; 0 with `fault` set when the field cannot answer.
float turbid_spectral_collision_value(const TurbidSpectralCollision& collision, uint64_t band, bool lower_face,
                                      uint32_t& fault) noexcept;

}  // namespace tarn::transport
