// The SIF unit on a Vulkan device: finalisation of per-element fluorescence
// inputs (after the scene's field-program contract), and the assembly of
// instance and mesh SIF sources. Each call holds the scene for reading and
// the interpreter lock throughout.
#include <pybind11/pybind11.h>

#include "shared_bindings/units/backend_unit_binders.h"
#include "vulkan/units/unit_binders.h"
#include "vulkan/scene/vulkan_scene_manager.h"

namespace tarn::bindings {

void bind_sif(py::module_& m) {
    using vulkan::VulkanSceneManager;
    bind_sif_unit<VulkanSceneManager&, &VulkanSceneManager::finalize_sif_process,
                  &VulkanSceneManager::assemble_sif_source, &VulkanSceneManager::assemble_mesh_sif_source,
                  UnitSceneUse::read, UnitLock::held>(m, "vulkan");
}

}  // namespace tarn::bindings
