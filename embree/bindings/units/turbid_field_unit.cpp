// The turbid field unit of the CPU module: the shared unit over fields
// assembled and looked up on the host.
#include <pybind11/pybind11.h>

#include "embree/bindings/units/unit_binders.h"
#include "embree/embree_scene_manager.h"
#include "shared_bindings/units/turbid_field_unit.h"

namespace tarn::bindings {
namespace {

// Gives the shared binder its CPU choices at compile time: the scene type, the names to report and
// the host lookup.
struct EmbreeTurbidField {
    using Scene = embree::EmbreeSceneManager;
    using LookupScene = const Scene;
    // Filled by position, so a string moved within this list lands in another member and names the
    // wrong executor.
    static constexpr TurbidFieldExecutors names{"embree", "embree.cpp.turbid_field",
                                                "embree.cpp.turbid_thermal_source", "embree.cpp.turbid_sif_source",
                                                "embree.cpp.turbid_field_lookup"};

    // Takes the scene const and hands on only its turbid residency. The positions and normals
    // arrive as bare pointers, so count is the only size that travels with them.
    static backend::TurbidFieldLookupResult lookup(const Scene& scene, const backend::TurbidFieldToken& token,
                                                   const float* positions, const float* normals, uint64_t count,
                                                   backend::TurbidFieldSourceKind kind,
                                                   const backend::TurbidFieldOwnerSelectors& selectors) {
        return backend::lookup_turbid_field(scene.turbid_residency(), token, positions, normals, count, kind,
                                            selectors);
    }
};

}  // namespace

void bind_turbid_field(pybind11::module_& m) { bind_turbid_field_unit<EmbreeTurbidField>(m, "embree"); }

}  // namespace tarn::bindings
