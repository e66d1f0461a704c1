// The plant unit: leaf physiology processes of the CPU module, every one of
// them, bound as in every module.
#include <pybind11/pybind11.h>

#include "embree/bindings/units/unit_binders.h"
#include "embree/embree_scene_manager.h"
#include "embree/processes/dynamic_photosynthesis_process.h"
#include "embree/processes/energy_balance_process.h"
#include "shared_bindings/units/backend_unit_binders.h"

namespace tarn::bindings {
namespace {

using embree::EmbreeSceneManager;

// Gives the process a plain function of scene and request view, whose address CpuPlantUnit can
// store. The scene is not const because the process writes emissivities and temperatures into it.
backend::DynamicPhotosynthesisProcessResult run_photosynthesis_process_dynamic_cpu(
    EmbreeSceneManager& scene, const backend::DynamicPhotosynthesisProcessRequestView& view) {
    return embree::execute_photosynthesis_process_dynamic(scene, view);
}

backend::EnergyBalanceProcessResult run_energy_balance_process_cpu(
    EmbreeSceneManager& scene, const backend::EnergyBalanceProcessRequestView& view) {
    return embree::execute_energy_balance_process(scene, view);
}

// Compile-time table handed to bind_plant_unit as a template argument, so no object of it is
// needed. The first three entries point to member functions of the scene and the last two to the
// free functions above, so the code that calls them has to handle both forms.
struct CpuPlantUnit {
    using Scene = EmbreeSceneManager;
    static constexpr auto solve_physiology = &EmbreeSceneManager::solve_physiology;
    static constexpr auto photosynthesis_static = &EmbreeSceneManager::execute_photosynthesis_process_static;
    static constexpr auto absorbed_par = &EmbreeSceneManager::extract_absorbed_par;
    static constexpr auto photosynthesis_dynamic = &run_photosynthesis_process_dynamic_cpu;
    static constexpr auto energy_balance = &run_energy_balance_process_cpu;
};

}  // namespace

void bind_plant(py::module_& m) { bind_plant_unit<CpuPlantUnit>(m, "cpu"); }

}  // namespace tarn::bindings
