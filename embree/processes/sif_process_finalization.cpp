/*
 * Finalises the SIF elements in parallel, with the shared driver reaching the element pass through
 * a local adapter around the scene.
 */
#include "embree/processes/sif_process_finalization.h"

#include <cstdint>

#include "common/execution/parallel_items.h"
#include "common/process/sif/sif_finalization_element.h"

namespace tarn::embree {

void CpuSifFinalization::finalize_sif_elements(const backend::SifProcessRequestView& view,
                                               backend::SifProcessResult& r) {
    // Both flags depend on the request alone, so they are read once and passed to each element.
    const bool partition = view.has_partition(), element_yields = view.has_element_phi_f();
    // These are raw pointers, so the result's columns must have their final size before this pass
    // and keep it until the loop ends.
    const backend::SifFinalizationColumns out{r.phi_f.data(), r.absorbed_top.data(), r.absorbed_bottom.data(),
                                              r.absorption_partition.data()};
    backend::for_each_item_in_parallel(view.n_elements, [&](int64_t e) {
        backend::finalize_sif_element(view, partition, element_yields, static_cast<uint64_t>(e), out);
    });
}

backend::SifProcessResult finalize_sif_process(const EmbreeSceneManager& scene,
                                               const backend::SifProcessRequestView& view) {
    CpuSifFinalization cpu(scene);
    return backend::finalize_sif_process(cpu, view);
}

}  // namespace tarn::embree
