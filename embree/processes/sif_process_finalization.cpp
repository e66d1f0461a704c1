#include "embree/processes/sif_process_finalization.h"

#include <algorithm>
#include <cstdint>

#include "common/execution/parallel_items.h"

namespace tarn::embree {
namespace {

float element_yield(const backend::SifProcessRequestView& v, uint64_t e) {
    if (v.has_element_phi_f()) return v.element_phi_f.data[e];
    const int32_t m = v.material_ids.data[e];
    return m < 0 ? 0.0f : v.material_phi_f.data[m];
}

void finalize_element(const backend::SifProcessRequestView& v, bool partition, uint64_t e,
                      backend::SifProcessResult& r) {
    r.phi_f[e] = element_yield(v, e);
    const auto bands = static_cast<uint64_t>(v.n_bands), selected = static_cast<uint64_t>(v.n_selected_bands);
    const bool partitioned = partition && v.absorption_partition_valid.data[e] != 0;
    for (uint64_t k = 0; k < selected; ++k) {
        const uint64_t i = e * bands + static_cast<uint64_t>(v.selected_band_indices.data[k]);
        const uint64_t o = e * selected + k;
        if (!partitioned) {
            r.absorbed_top[o] = v.absorbed_top.data[i];
            r.absorbed_bottom[o] = v.absorbed_bottom.data[i];
            r.absorption_partition[o] = 1.0f;
            continue;
        }
        const float top = v.selected_absorbed_top.data[i], bottom = v.selected_absorbed_bottom.data[i];
        r.absorbed_top[o] = top;
        r.absorbed_bottom[o] = bottom;
        const float total = v.absorbed_top.data[i] + v.absorbed_bottom.data[i];
        // Selected absorption may pass the total within the view's rounding
        // allowance; the share never does.
        r.absorption_partition[o] = total > 0.0f ? std::min((top + bottom) / total, 1.0f) : 0.0f;
    }
}

}  // namespace

void CpuSifFinalization::finalize_sif_elements(const backend::SifProcessRequestView& view,
                                               backend::SifProcessResult& r) {
    const bool partition = view.has_partition();
    backend::for_each_item_in_parallel(
        view.n_elements, [&](int64_t e) { finalize_element(view, partition, static_cast<uint64_t>(e), r); });
}

backend::SifProcessResult finalize_sif_process(const EmbreeSceneManager& scene,
                                               const backend::SifProcessRequestView& view) {
    CpuSifFinalization cpu(scene);
    return backend::finalize_sif_process(cpu, view);
}

}  // namespace tarn::embree
