// The SIF unit: finalisation of per-element fluorescence inputs, and the
// assembly of instance and mesh SIF sources. The finalisation reads the scene
// (its field-program contract) and holds it shared; the assemblies read
// nothing of it. Each runs with the interpreter lock released and Ctrl-C
// honoured.
#include <pybind11/pybind11.h>

#include "common/process/sif/mesh_sif_source_assembly.h"
#include "common/process/sif/sif_source_assembly.h"
#include "embree/bindings/units/unit_binders.h"
#include "embree/cpu_execution_record.h"
#include "embree/embree_scene_manager.h"
#include "embree/processes/sif_process_finalization.h"
#include "shared_bindings/units/backend_unit_binders.h"

namespace tarn::bindings {
namespace {

backend::SifSourceAssemblyResult assemble_sif_source_cpu(const backend::SifSourceAssemblyRequestView& view) {
    return backend::assemble_sif_source(
        view, embree::cpu_execution_record(backend::ExecutionWorkflow::sif_source_assembly,
                                           "embree.cpu.sif_source_assembly"));
}

backend::MeshSifSourceAssemblyResult assemble_mesh_sif_source_cpu(
    const backend::MeshSifSourceAssemblyRequestView& view) {
    return backend::assemble_mesh_sif_source(
        view, embree::cpu_execution_record(backend::ExecutionWorkflow::sif_source_assembly,
                                           "embree.cpu.mesh_sif_source_assembly"));
}

}  // namespace

void bind_sif(py::module_& m) {
    bind_sif_unit<const embree::EmbreeSceneManager&, &embree::finalize_sif_process, &assemble_sif_source_cpu,
                  &assemble_mesh_sif_source_cpu, UnitSceneUse::none, UnitLock::released>(m, "cpu");
}

}  // namespace tarn::bindings
