/*
 * Runs the dynamic photosynthesis process by giving the shared driver two adapters over one scene:
 * a mutable one for traces and publication, and a read-only one for the element passes.
 */
#include "embree/processes/dynamic_photosynthesis_process.h"

#include "embree/processes/cpu_plant_elements.h"

namespace tarn::embree {

backend::DynamicPhotosynthesisProcessResult execute_photosynthesis_process_dynamic(
    EmbreeSceneManager& scene, const backend::DynamicPhotosynthesisProcessRequestView& view,
    const EnergyBalanceRender& render) {
    CpuCoupledScene cpu_scene(scene, render);
    CpuPlantElements elements(scene);
    return backend::execute_photosynthesis_process_dynamic(cpu_scene, elements, view);
}

}  // namespace tarn::embree
