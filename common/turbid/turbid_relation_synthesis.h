#pragma once
// Scene relations made from the resident domains themselves, for a batch
// whose host sent none: one owner per component, one part per component with
// its boundary placed in the world, and the overlaps the components declare.

#include "common/turbid/turbid_domain_storage.h"
#include "common/turbid/turbid_scene_relations.h"

namespace tarn::backend {

inline constexpr uint64_t kTurbidSynthesizedOwnerSeed = 0x7696F6C495FB38D6ull;
inline constexpr uint64_t kTurbidSynthesizedPartSeed = 0x7426721307E64874ull;

// Domains in ascending key order, components in order. Owner identifiers
// hash (domain key, instance, model, medium), part identifiers (owner,
// geometry id, 16 zero bytes). Throws std::overflow_error for a reserved
// identifier (0 or all ones) and std::invalid_argument for a repeated one or
// a part that encloses no volume. The result is not yet validated or hashed.
TurbidSceneRelations synthesize_turbid_scene_relations(const TurbidDomainStorage& domains);

}  // namespace tarn::backend
