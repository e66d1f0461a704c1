// The SIF unit on a Vulkan device: finalisation of per-element fluorescence
// inputs (after the scene's field-program contract), and the assembly of
// instance and mesh SIF sources. Requests are parsed and results packed as
// on every backend; each call holds the scene for reading and the
// interpreter lock throughout.
#include <pybind11/pybind11.h>

#include "common/execution/scene_use_guard.h"
#include "shared_bindings/execution/execution_envelope.h"
#include "shared_bindings/process/mesh_sif_source_assembly_request.h"
#include "shared_bindings/process/process_function.h"
#include "shared_bindings/process/sif_process_request.h"
#include "shared_bindings/process/sif_source_assembly_request.h"
#include "vulkan/units/unit_binders.h"
#include "vulkan/vulkan_scene_manager.h"

namespace tarn::bindings {
namespace {

using vulkan::VulkanSceneManager;

py::dict finalize_sif_process_vulkan(VulkanSceneManager& scene, const py::dict& request) {
    const SifProcessRequest parsed = read_sif_process_request(request);
    const backend::SceneRead use(scene.use_guard());
    const backend::SifProcessResult result = scene.finalize_sif_process(parsed.view);
    return make_execution_envelope(sif_process_payload(result), result.execution);
}

py::dict assemble_sif_source_vulkan(VulkanSceneManager& scene, const py::dict& request) {
    const SifSourceAssemblyRequest parsed = read_sif_source_assembly_request(request);
    const backend::SceneRead use(scene.use_guard());
    const backend::SifSourceAssemblyResult result = scene.assemble_sif_source(parsed.view);
    return make_execution_envelope(sif_source_assembly_payload(result), result.execution);
}

py::dict assemble_mesh_sif_source_vulkan(VulkanSceneManager& scene, const py::dict& request) {
    const MeshSifSourceAssemblyRequest parsed = read_mesh_sif_source_assembly_request(request);
    const backend::SceneRead use(scene.use_guard());
    const backend::MeshSifSourceAssemblyResult result = scene.assemble_mesh_sif_source(parsed.view);
    return make_execution_envelope(mesh_sif_source_assembly_payload(result), result.execution);
}

}  // namespace

void bind_sif(py::module_& m) {
    def_process_function(m, "finalize_sif_process_vulkan", &finalize_sif_process_vulkan);
    def_process_function(m, "assemble_sif_source_vulkan", &assemble_sif_source_vulkan);
    def_process_function(m, "assemble_mesh_sif_source_vulkan", &assemble_mesh_sif_source_vulkan);
}

}  // namespace tarn::bindings
