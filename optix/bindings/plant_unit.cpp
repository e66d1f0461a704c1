// The plant unit on the OptiX backend: every plant process, its request read
// and its result packed as on every backend, run by the module's kernels.
#include <pybind11/pybind11.h>

#include "optix/bindings/optix_bindings.h"
#include "optix/bindings/optix_call_use.h"
#include "optix/bindings/optix_process_call.h"
#include "shared_bindings/docs/plant_process_docs.h"

namespace tarn::bindings {
namespace {

using backend::SceneChange;
using backend::SceneRead;

// Works from the simulator and the request alone, so it takes no scene guard; bind_plant registers
// it through the form that has no scene argument.
backend::PhysiologyResult plant_solve_physiology(OptixProcessCall c, const backend::PhysiologyRequestView& v) {
    return optix::solve_physiology(c.simulator, v);
}
// The scene goes on as a pointer and is not dereferenced here, because bind_plant registers this
// handler with an optional scene.
backend::PhotosynthesisProcessResult plant_photosynthesis_static(OptixProcessCall c,
                                                               const backend::PhotosynthesisProcessRequestView& v) {
    // The guard needs a name: an unnamed temporary would end at the semicolon, before the process
    // runs. As a local it lasts until the result has been made.
    const OptixSceneUse<SceneRead> use(c.scene);
    return optix::execute_photosynthesis_process_static(c.simulator, c.scene, v);
}
backend::AbsorbedParResult plant_absorbed_par(OptixProcessCall c, const backend::AbsorbedParRequestView& v) {
    const OptixSceneUse<SceneRead> use(c.scene);
    return optix::extract_absorbed_par(c.simulator, c.scene, v);
}
backend::DynamicPhotosynthesisProcessResult plant_photosynthesis_dynamic(
    OptixProcessCall c, const backend::DynamicPhotosynthesisProcessRequestView& v) {
    // This process is declared as a SceneChange and claims the simulator together with the scene.
    // Dereferencing c.scene below relies on the registration that requires a scene.
    const OptixCallUse<SceneChange> use(c.simulator, c.scene);
    return optix::execute_photosynthesis_process_dynamic(c.simulator, *c.scene, v);
}
backend::EnergyBalanceProcessResult plant_energy_balance(OptixProcessCall c,
                                                       const backend::EnergyBalanceProcessRequestView& v) {
    const OptixCallUse<SceneChange> use(c.simulator, c.scene);
    return optix::execute_energy_balance_process(c.simulator, *c.scene, v);
}

}  // namespace

// The form and the handler are template arguments that must agree on one request view type. A
// handler that dereferences c.scene must stay on def_optix_scene_process; moving it to the
// optional form would let a missing scene reach the dereference.
void bind_plant(pybind11::module_& m) {
    def_optix_process<PhysiologyForm, &plant_solve_physiology>(m, "solve_physiology_optix", kSolvePhysiologyDoc);
    def_optix_optional_scene_process<PhotosynthesisProcessForm, &plant_photosynthesis_static>(
        m, "execute_photosynthesis_process_static_optix", kPhotosynthesisStaticDoc);
    def_optix_optional_scene_process<AbsorbedParForm, &plant_absorbed_par>(m, "extract_absorbed_par_optix",
                                                                           kAbsorbedParDoc);
    def_optix_scene_process<DynamicPhotosynthesisForm, &plant_photosynthesis_dynamic>(
        m, "execute_photosynthesis_process_dynamic_optix", kPhotosynthesisDynamicDoc);
    def_optix_scene_process<EnergyBalanceProcessForm, &plant_energy_balance>(
        m, "execute_energy_balance_process_optix", kEnergyBalanceProcessDoc);
}

}  // namespace tarn::bindings
