// The static photosynthesis process's pass on the processor.
#include <cstdint>

#include "common/physiology/static_photosynthesis_element.h"
#include "common/process/plant_element_processes.h"
#include "embree/embree_scene_manager.h"
#include "embree/processes/cpu_plant_elements.h"
#include "embree/processes/parallel_elements.h"

namespace tarn::embree {

void CpuPlantElements::static_photosynthesis_elements(const backend::PhotosynthesisProcessRequestView& request,
                                                      backend::PhotosynthesisProcessResult& r) {
    for_each_element(request.n_elements, [&](int64_t i) {
        const auto k = static_cast<std::size_t>(i);
        const physiology::StaticPhotosynthesisElement e = physiology::solve_static_photosynthesis_element(request, k);
        r.temperature[k] = e.temperature;
        r.an[k] = e.an;
        r.gs[k] = e.gs;
        r.phi_f[k] = e.phi_f;
        r.apar[k] = e.par.apar;
        r.apar_total[k] = e.par.apar_total;
        r.active_mask[k] = e.active;
        r.converged[k] = e.converged;
        r.temperature_sunlit[k] = request.element_temperature.data[k];
        r.temperature_shaded[k] = request.element_temperature_shaded.data[k];
        r.sunlit_fraction[k] = request.sunlit_fraction.data[k];
        r.apar_sunlit[k] = e.par.apar_sunlit;
        r.apar_shaded[k] = e.par.apar_shaded;
        r.apar_total_sunlit[k] = e.par.apar_total_sunlit;
        r.apar_total_shaded[k] = e.par.apar_total_shaded;
        r.an_sunlit[k] = e.an_sunlit;
        r.an_shaded[k] = e.an_shaded;
        r.formulation[k] = e.formulation;
        r.environment_fingerprint[k] = e.environment_fingerprint;
    });
}

backend::PhotosynthesisProcessResult EmbreeSceneManager::execute_photosynthesis_process_static(
    const backend::PhotosynthesisProcessRequestView& request) const {
    CpuPlantElements elements(*this);
    return backend::execute_photosynthesis_process_static(elements, request);
}

}  // namespace tarn::embree
