// The source composition unit of the Vulkan module: the passive source
// contract evaluated on the host, for the host package to compare with the
// other backends. The scene is taken and not used.
#include <pybind11/pybind11.h>

#include <cstdint>

#include "shared_bindings/units/passive_source_contract_answer.h"
#include "vulkan/units/unit_binders.h"
#include "vulkan/vulkan_scene_manager.h"

namespace tarn::bindings {
namespace {

namespace py = pybind11;

py::dict passive_source_contract(const vulkan::VulkanSceneManager& /*scene*/, int32_t mode, float reflected_solar,
                                 float thermal_exitance, float sif) {
    return passive_source_contract_answer("vulkan", "vulkan.cpp.passive_source_contract", mode, reflected_solar,
                                          thermal_exitance, sif);
}

}  // namespace

// Positional only: the host passes the five values in order, never by name.
void bind_source_composition(py::module_& m) {
    m.def("_test_passive_source_contract_vulkan", &passive_source_contract);
}

}  // namespace tarn::bindings
