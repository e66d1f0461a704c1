// Absorbed PAR extraction's pass on the processor.
#include <cstdint>

#include "common/physiology/absorbed_par.h"
#include "common/process/plant_element_columns.h"
#include "common/process/plant_element_processes.h"
#include "embree/embree_scene_manager.h"
#include "embree/processes/cpu_plant_elements.h"
#include "embree/processes/parallel_elements.h"

namespace tarn::embree {

void CpuPlantElements::absorbed_par_elements(const backend::AbsorbedParRequestView& request,
                                             backend::AbsorbedParResult& result) {
    // Resolved once, before the parallel region; each iteration then writes only entry k through
    // it.
    const backend::AbsorbedParColumns out = backend::columns_of(result);
    for_each_element(request.n_elements, [&](int64_t i) {
        const auto k = static_cast<std::size_t>(i);
        const int32_t m = physiology::active_material(request, k);
        // Ends this element only, not the pass, and leaves its entries as the driver initialised
        // them.
        if (m < 0) return;  // inactive: zeros
        backend::put_absorbed_par(out, k, physiology::integrate_absorbed_par(request, k, m));
    });
}

// Wraps the scene in an element backend that lives for this call and hands it to the shared
// driver, which gets its per-element pass from absorbed_par_elements. The scene is only read.
backend::AbsorbedParResult EmbreeSceneManager::extract_absorbed_par(
    const backend::AbsorbedParRequestView& request) const {
    CpuPlantElements elements(*this);
    return backend::extract_absorbed_par(elements, request);
}

}  // namespace tarn::embree
