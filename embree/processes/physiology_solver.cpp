// The physiology solver's pass on the processor.
#include <cstdint>

#include "common/physiology/physiology_element_solve.h"
#include "common/process/plant_element_columns.h"
#include "common/process/plant_element_processes.h"
#include "embree/embree_scene_manager.h"
#include "embree/processes/cpu_plant_elements.h"
#include "embree/processes/parallel_elements.h"

namespace tarn::embree {

// The output columns are taken once before the loop, and each element is solved from the request
// and stored under its own index k.
void CpuPlantElements::solve_physiology_elements(const backend::PhysiologyRequestView& request,
                                                 backend::PhysiologyResult& result) {
    const backend::PhysiologyColumns out = backend::columns_of(result);
    // An exception from this body would not be caught, since for_each_element guards only its
    // caller check.
    for_each_element(request.n_elements, [&](int64_t i) {
        const auto k = static_cast<uint64_t>(i);
        backend::put_physiology_element(out, k, physiology::solve_physiology_element(request, k));
    });
}

// The local adapter lives until the shared driver returns, and through it the driver can reach the
// pass above.
backend::PhysiologyResult EmbreeSceneManager::solve_physiology(const backend::PhysiologyRequestView& request) const {
    CpuPlantElements elements(*this);
    return backend::solve_physiology(elements, request);
}

}  // namespace tarn::embree
