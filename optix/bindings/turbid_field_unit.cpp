// The turbid field unit of the OptiX module: the shared unit over fields
// built on the host, mirrored on the device when committed and looked up
// there.
#include <pybind11/pybind11.h>

#include "optix/bindings/optix_bindings.h"
#include "optix/scene/scene_manager.h"
#include "shared_bindings/units/turbid_field_unit.h"

namespace tarn::bindings {
namespace {

struct OptixTurbidField {
    using Scene = optix::SceneManager;
    using LookupScene = Scene;  // a lookup counts its device lookups
    static constexpr TurbidFieldExecutors names{"optix", "optix.cuda.turbid_field", "optix.cuda.turbid_thermal_source",
                                                "optix.cuda.turbid_sif_source", "optix.cuda.turbid_field_lookup"};

    static backend::TurbidFieldLookupResult lookup(Scene& scene, const backend::TurbidFieldToken& token,
                                                   const float* positions, const float* normals, uint64_t count,
                                                   backend::TurbidFieldSourceKind kind,
                                                   const backend::TurbidFieldOwnerSelectors& selectors) {
        return scene.lookup_turbid_field(token, positions, normals, count, kind, selectors);
    }
};

}  // namespace

void bind_turbid_field(pybind11::module_& m) { bind_turbid_field_unit<OptixTurbidField>(m, "optix"); }

}  // namespace tarn::bindings
