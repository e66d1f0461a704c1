#pragma once
// The radiance that leaves emit at a leaf collision inside a vegetation
// medium, looked up in the resident spectral source field (thermal or SIF)
// of the turbid domain that the medium belongs to. Such a field, when a
// turbid process has published one, replaces the per-instance fallbacks.

#include <cstddef>
#include <cstdint>

#include "common/geometry/vector_types.h"
#include "common/turbid/turbid_domain_storage.h"
#include "common/turbid/turbid_field_storage.h"

namespace tarn::embree {

// The resident field serving emission mode `mode` (1 thermal, 2 SIF) for
// the medium entered through boundary instance `boundary_key`; null when the
// instance belongs to no part, the part's domain has no field, or the field
// serves the other mode. Throws std::invalid_argument for a stale field
// index and std::out_of_range for a domain index naming no resident.
const backend::OwnedTurbidField* find_turbid_collision_owner(const backend::TurbidFieldStorage& fields,
                                                             const backend::TurbidDomainStorage& domains,
                                                             int32_t boundary_key, int32_t mode);

// The spectral radiance of `band` emitted at `position` by leaves of normal
// `leaf_normal` (as sampled, z >= 0), seen from below the normal when
// `lower_face`. Throws (std::invalid_argument, std::runtime_error) when no
// resident source answers; never falls back.
float evaluate_turbid_spectral_collision(const backend::TurbidFieldStorage& fields,
                                         const backend::TurbidDomainStorage& domains, int32_t boundary_key,
                                         const float3& position, const float3& leaf_normal, int32_t mode,
                                         uint64_t band, bool lower_face);

// The same, split for a path that reads every band at one collision: the
// field, cell and bin are found once (checked for `first_band`), then each
// band is read from that row.
struct TurbidSpectralCollision {
    const backend::OwnedTurbidField* field = nullptr;
    std::size_t row = 0;  // cell * 32 + bin
};

TurbidSpectralCollision locate_turbid_spectral_collision(const backend::TurbidFieldStorage& fields,
                                                         const backend::TurbidDomainStorage& domains,
                                                         int32_t boundary_key, const float3& position,
                                                         const float3& leaf_normal, int32_t mode,
                                                         uint64_t first_band);

// The same in `field`, the owner find_turbid_collision_owner gave for the
// collision, so that a caller who has it does not look it up again.
TurbidSpectralCollision locate_turbid_spectral_collision(const backend::OwnedTurbidField& field,
                                                         const backend::TurbidDomainStorage& domains,
                                                         int32_t boundary_key, const float3& position,
                                                         const float3& leaf_normal, uint64_t first_band);

float turbid_spectral_collision_value(const TurbidSpectralCollision& collision, uint64_t band, bool lower_face);

}  // namespace tarn::embree
