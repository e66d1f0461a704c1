// The SIF unit on the OptiX backend: the finalisation (after the scene's
// field-program contract) and the instance and mesh source assemblies, which
// take no scene.
#include <pybind11/pybind11.h>

#include "optix/bindings/optix_bindings.h"
#include "optix/bindings/optix_process_call.h"
#include "shared_bindings/docs/sif_process_docs.h"

namespace tarn::bindings {
namespace {

backend::SifProcessResult sif_finalize(OptixProcessCall c, const backend::SifProcessRequestView& v) {
    const OptixSceneUse<backend::SceneRead> use(c.scene);
    return optix::finalize_sif_process(c.simulator, *c.scene, v);
}
backend::SifSourceAssemblyResult sif_assemble(OptixProcessCall c, const backend::SifSourceAssemblyRequestView& v) {
    return optix::assemble_sif_source(c.simulator, v);
}
backend::MeshSifSourceAssemblyResult sif_assemble_mesh(OptixProcessCall c,
                                                       const backend::MeshSifSourceAssemblyRequestView& v) {
    return optix::assemble_mesh_sif_source(c.simulator, v);
}

}  // namespace

void bind_sif(pybind11::module_& m) {
    def_optix_scene_process<SifProcessForm, &sif_finalize>(m, "finalize_sif_process_optix", kFinalizeSifProcessDoc);
    def_optix_process<SifSourceAssemblyForm, &sif_assemble>(m, "assemble_sif_source_optix", kAssembleSifSourceDoc);
    def_optix_process<MeshSifSourceAssemblyForm, &sif_assemble_mesh>(m, "assemble_mesh_sif_source_optix",
                                                                     kAssembleMeshSifSourceDoc);
}

}  // namespace tarn::bindings
