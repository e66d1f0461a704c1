#include "embree/processes/sif_process_finalization.h"

#include <algorithm>
#include <cstdint>

#include "embree/cpu_execution_record.h"
#include "embree/embree_scene_manager.h"
#include "embree/integrators/shared/field_program_check.h"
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

backend::SifProcessResult finalize_sif_process(const EmbreeSceneManager& scene,
                                               const backend::SifProcessRequestView& view) {
    const FieldProgramSelection selection = check_field_program_contract(scene, false);
    view.validate();

    const auto n = static_cast<std::size_t>(view.n_elements);
    const std::size_t columns = n * static_cast<std::size_t>(view.n_selected_bands);
    backend::SifProcessResult r;
    r.phi_f.assign(n, 0.0f);
    r.absorbed_top.assign(columns, 0.0f);
    r.absorbed_bottom.assign(columns, 0.0f);
    r.absorption_partition.assign(columns, 0.0f);
    const bool partition = view.has_partition();
    backend::for_each_item_in_parallel(view.n_elements,
                              [&](int64_t e) { finalize_element(view, partition, static_cast<uint64_t>(e), r); });

    r.execution =
        cpu_execution_record(backend::ExecutionWorkflow::sif_process_finalization, "embree.cpu.sif_process_finalization");
    fill_provenance(r.execution, selection);
    return r;
}

}  // namespace tarn::embree
