// Absorbed PAR extraction's pass on the processor.
#include <cstdint>

#include "common/physiology/absorbed_par.h"
#include "common/process/plant_element_processes.h"
#include "embree/embree_scene_manager.h"
#include "embree/processes/cpu_plant_elements.h"
#include "embree/processes/parallel_elements.h"

namespace tarn::embree {

void CpuPlantElements::absorbed_par_elements(const backend::AbsorbedParRequestView& request,
                                             backend::AbsorbedParResult& result) {
    for_each_element(request.n_elements, [&](int64_t i) {
        const auto k = static_cast<std::size_t>(i);
        const int32_t m = physiology::active_material(request, k);
        if (m < 0) return;  // inactive: zeros
        const physiology::AbsorbedPar par = physiology::integrate_absorbed_par(request, k, m);
        result.apar[k] = par.apar;
        result.apar_total[k] = par.apar_total;
        result.apar_sunlit[k] = par.apar_sunlit;
        result.apar_shaded[k] = par.apar_shaded;
        result.apar_total_sunlit[k] = par.apar_total_sunlit;
        result.apar_total_shaded[k] = par.apar_total_shaded;
    });
}

backend::AbsorbedParResult EmbreeSceneManager::extract_absorbed_par(
    const backend::AbsorbedParRequestView& request) const {
    CpuPlantElements elements(*this);
    return backend::extract_absorbed_par(elements, request);
}

}  // namespace tarn::embree
