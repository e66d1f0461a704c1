// The physiology solver's pass on the processor.
#include <cstdint>

#include "common/physiology/physiology_element_solve.h"
#include "common/process/plant_element_processes.h"
#include "embree/embree_scene_manager.h"
#include "embree/processes/cpu_plant_elements.h"
#include "embree/processes/parallel_elements.h"

namespace tarn::embree {

void CpuPlantElements::solve_physiology_elements(const backend::PhysiologyRequestView& request,
                                                 backend::PhysiologyResult& result) {
    const bool energy = request.dynamic_energy_balance;
    for_each_element(request.n_elements, [&](int64_t i) {
        const physiology::PhysiologyElementResult r =
            physiology::solve_physiology_element(request, static_cast<uint64_t>(i));
        const auto k = static_cast<std::size_t>(i);
        result.an[k] = r.an;
        result.gs[k] = r.gs;
        result.ci[k] = r.ci;
        result.phi_f[k] = r.phi_f;
        result.converged[k] = r.converged;
        if (energy) {
            result.temperature[k] = r.temperature;
            result.net_radiation[k] = r.net_radiation;
            result.sensible_heat[k] = r.sensible_heat;
            result.latent_heat[k] = r.latent_heat;
        }
    });
}

backend::PhysiologyResult EmbreeSceneManager::solve_physiology(const backend::PhysiologyRequestView& request) const {
    CpuPlantElements elements(*this);
    return backend::solve_physiology(elements, request);
}

}  // namespace tarn::embree
