// The SIF unit: finalisation of per-element fluorescence inputs, and the
// assembly of instance and mesh SIF sources. The finalisation reads the scene
// (its field-program contract) and holds it shared; the assemblies read
// nothing of it. Each runs with the interpreter lock released and Ctrl-C
// honoured.
#include <pybind11/pybind11.h>

#include "shared_bindings/execution/released_render.h"
#include "common/process/sif/mesh_sif_source_assembly.h"
#include "common/process/sif/sif_source_assembly.h"
#include "embree/bindings/units/unit_binders.h"
#include "embree/cpu_execution_record.h"
#include "embree/embree_scene_manager.h"
#include "embree/processes/sif_process_finalization.h"
#include "shared_bindings/execution/execution_envelope.h"
#include "shared_bindings/process/mesh_sif_source_assembly_request.h"
#include "shared_bindings/process/process_function.h"
#include "shared_bindings/process/sif_process_request.h"
#include "shared_bindings/process/sif_source_assembly_request.h"

namespace tarn::bindings {
namespace {

using embree::EmbreeSceneManager;

py::dict finalize_sif_process_cpu(const EmbreeSceneManager& scene, const py::dict& request) {
    const SifProcessRequest parsed = read_sif_process_request(request);
    const backend::SceneRead use(scene.use_guard());
    const backend::SifProcessResult result =
        run_released([&] { return embree::finalize_sif_process(scene, parsed.view); });
    return make_execution_envelope(sif_process_payload(result), result.execution);
}

py::dict assemble_sif_source_cpu(const EmbreeSceneManager&, const py::dict& request) {
    const SifSourceAssemblyRequest parsed = read_sif_source_assembly_request(request);
    const backend::SifSourceAssemblyResult result =
        run_released([&] { return backend::assemble_sif_source(parsed.view, embree::cpu_execution_record(
                                                   backend::ExecutionWorkflow::sif_source_assembly,
                                                   "embree.cpu.sif_source_assembly")); });
    return make_execution_envelope(sif_source_assembly_payload(result), result.execution);
}

py::dict assemble_mesh_sif_source_cpu(const EmbreeSceneManager&, const py::dict& request) {
    const MeshSifSourceAssemblyRequest parsed = read_mesh_sif_source_assembly_request(request);
    const backend::MeshSifSourceAssemblyResult result =
        run_released([&] { return backend::assemble_mesh_sif_source(parsed.view, embree::cpu_execution_record(
                                                   backend::ExecutionWorkflow::sif_source_assembly,
                                                   "embree.cpu.mesh_sif_source_assembly")); });
    return make_execution_envelope(mesh_sif_source_assembly_payload(result), result.execution);
}

}  // namespace

void bind_sif(py::module_& m) {
    def_process_function(m, "finalize_sif_process_cpu", &finalize_sif_process_cpu);
    def_process_function(m, "assemble_sif_source_cpu", &assemble_sif_source_cpu);
    def_process_function(m, "assemble_mesh_sif_source_cpu", &assemble_mesh_sif_source_cpu);
}

}  // namespace tarn::bindings
