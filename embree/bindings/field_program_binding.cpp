/*
 * Packs the loose arguments of a Python call into one requirements value and hands it to the
 * scene.
 */
#include "common/contract/compiler_field_program_requirements.h"
#include "embree/bindings/scene_method_wrappers.h"

namespace tarn::bindings {

// The non-const scene parameter makes guarded() choose its exclusive SceneChange overload when it
// wraps this function.
void py_set_field_program_requirements(EmbreeSceneManager& s, const std::string& workflow, const std::string& profile,
                                       uint64_t value_types, uint64_t representations, uint64_t mappings,
                                       uint64_t filters, uint64_t wraps, uint64_t quantities, uint64_t models,
                                       uint64_t domains, bool requires_footprint, uint32_t semantic_version,
                                       const std::string& identity_sha256) {
    // The eight uint64_t masks share one type, so a swapped pair still compiles; keep their order
    // matched to the callee.
    s.set_field_program_requirements(backend::compiler_field_program_requirements(
        workflow, profile, value_types, representations, mappings, filters, wraps, quantities, models, domains,
        requires_footprint, semantic_version, identity_sha256));
}

}  // namespace tarn::bindings
