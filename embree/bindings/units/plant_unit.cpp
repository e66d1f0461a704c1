// The plant unit: leaf physiology processes of the CPU module. The solver
// only reads the scene; the coupled processes change it and hold it
// exclusively; the other groups of functions live in their own files.
#include <pybind11/pybind11.h>

#include "shared_bindings/execution/released_render.h"
#include "embree/bindings/units/plant_coupled_processes.h"
#include "embree/bindings/units/plant_functions.h"
#include "embree/bindings/units/unit_binders.h"
#include "embree/embree_scene_manager.h"
#include "shared_bindings/execution/execution_envelope.h"
#include "shared_bindings/process/physiology_request.h"
#include "shared_bindings/process/process_function.h"
#include "shared_bindings/units/backend_unit_binders.h"
#include "embree/processes/energy_balance_process.h"

namespace tarn::bindings {
namespace {

using embree::EmbreeSceneManager;

py::dict solve_physiology_cpu(const EmbreeSceneManager& scene, const py::dict& request) {
    const PhysiologyRequest parsed = read_physiology_request(request);
    const backend::SceneRead use(scene.use_guard());
    const backend::PhysiologyResult result = run_released([&] { return scene.solve_physiology(parsed.view); });
    return make_execution_envelope(physiology_payload(result), result.execution);
}

backend::EnergyBalanceProcessResult run_energy_balance_process_cpu(
    EmbreeSceneManager& scene, const backend::EnergyBalanceProcessRequestView& view) {
    return embree::execute_energy_balance_process(scene, view);
}

}  // namespace

void bind_plant(py::module_& m) {
    def_process_function(m, "solve_physiology_cpu", &solve_physiology_cpu);
    bind_absorbed_spectra_processes(m);
    def_process_function(m, "execute_photosynthesis_process_dynamic_cpu", &execute_photosynthesis_process_dynamic_cpu);
    bind_energy_balance_process_function<EmbreeSceneManager&, &run_energy_balance_process_cpu>(m, "cpu");
}

}  // namespace tarn::bindings
