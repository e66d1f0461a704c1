// The turbid field unit of the Vulkan module: the shared unit over fields
// assembled on the device when committed and looked up there.
#include <pybind11/pybind11.h>

#include "shared_bindings/execution/python_interrupts.h"
#include "shared_bindings/units/turbid_field_unit.h"
#include "vulkan/scene/vulkan_scene_manager.h"
#include "vulkan/units/unit_binders.h"

namespace tarn::bindings {
namespace {

struct VulkanTurbidField {
    using Scene = vulkan::VulkanSceneManager;
    using LookupScene = Scene;  // a lookup counts its device passes
    static constexpr TurbidFieldExecutors names{"vulkan", "vulkan.slang.turbid_field",
                                                "vulkan.slang.turbid_thermal_source", "vulkan.slang.turbid_sif_source",
                                                "vulkan.slang.turbid_field_lookup"};

    static backend::TurbidFieldLookupResult lookup(Scene& scene, const backend::TurbidFieldToken& token,
                                                   const float* positions, const float* normals, uint64_t count,
                                                   backend::TurbidFieldSourceKind kind,
                                                   const backend::TurbidFieldOwnerSelectors& selectors) {
        const PythonInterrupts interrupts;  // checked between the device submissions
        return scene.lookup_turbid_field(token, positions, normals, count, kind, selectors);
    }
};

}  // namespace

void bind_turbid_field(pybind11::module_& m) { bind_turbid_field_unit<VulkanTurbidField>(m, "vulkan"); }

}  // namespace tarn::bindings
