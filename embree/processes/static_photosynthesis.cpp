// The static photosynthesis process's pass on the processor.
#include <cstdint>

#include "common/physiology/static_photosynthesis_element.h"
#include "common/process/plant_element_columns.h"
#include "common/process/plant_element_processes.h"
#include "embree/embree_scene_manager.h"
#include "embree/processes/cpu_plant_elements.h"
#include "embree/processes/parallel_elements.h"

namespace tarn::embree {

// Each element is solved from the request alone and stored under its own index, so the split
// between threads does not affect the values.
void CpuPlantElements::static_photosynthesis_elements(const backend::PhotosynthesisProcessRequestView& request,
                                                      backend::PhotosynthesisProcessResult& r) {
    const backend::PhotosynthesisColumns out = backend::columns_of(r);
    // With chunks of 256, 600 elements use at most 3 threads. A failed caller check is rethrown
    // after the loop stops early, which can leave `r` partly filled.
    for_each_element(request.n_elements, [&](int64_t i) {
        const auto k = static_cast<std::size_t>(i);
        backend::put_static_photosynthesis_element(out, request, k,
                                                   physiology::solve_static_photosynthesis_element(request, k));
    });
}

backend::PhotosynthesisProcessResult EmbreeSceneManager::execute_photosynthesis_process_static(
    const backend::PhotosynthesisProcessRequestView& request) const {
    // The adapter is local to this call and gives the shared driver its way to the pass above.
    CpuPlantElements elements(*this);
    return backend::execute_photosynthesis_process_static(elements, request);
}

}  // namespace tarn::embree
