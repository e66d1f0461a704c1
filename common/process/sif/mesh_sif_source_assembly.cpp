#include "common/process/sif/mesh_sif_source_assembly.h"

#include <cstdint>
#include <utility>

#include "common/execution/parallel_items.h"

namespace tarn::backend {
namespace {

using backend::MeshSifSourceAssemblyRequestView;
using backend::MeshSifSourceAssemblyResult;

void assemble_element(const MeshSifSourceAssemblyRequestView& v, uint64_t e, MeshSifSourceAssemblyResult& r) {
    const int32_t slot = v.material_slots.data[e];
    if (slot < 0) return;  // no fluorescing material: both sources stay 0
    const auto excitation = static_cast<uint64_t>(v.n_excitation_bands);
    const auto emission = static_cast<uint64_t>(v.n_emission_bands);
    const float yield = v.phi_f.data[e];
    const float* top = v.apar_top.data + e * excitation;
    const float* bottom = v.apar_bottom.data + e * excitation;
    for (uint64_t m = 0; m < emission; ++m) {
        const uint64_t row = (static_cast<uint64_t>(slot) * emission + m) * excitation;
        const float* forward = v.forward_matrices.data + row;
        const float* backward = v.backward_matrices.data + row;
        float normal = 0.0f, reverse = 0.0f;
        for (uint64_t x = 0; x < excitation; ++x) {
            // Light entering through the bottom leaves the top forward, light
            // entering through the top leaves it backward; and the reverse.
            normal += forward[x] * bottom[x] + backward[x] * top[x];
            reverse += forward[x] * top[x] + backward[x] * bottom[x];
        }
        r.normal_source[e * emission + m] = normal * yield;
        r.reverse_source[e * emission + m] = reverse * yield;
    }
}

}  // namespace

MeshSifSourceAssemblyResult assemble_mesh_sif_source(const MeshSifSourceAssemblyRequestView& v,
                                                     ExecutionRecord execution) {
    v.validate();
    const std::size_t entries = static_cast<std::size_t>(v.n_elements) * static_cast<std::size_t>(v.n_emission_bands);
    MeshSifSourceAssemblyResult r;
    r.normal_source.assign(entries, 0.0f);
    r.reverse_source.assign(entries, 0.0f);
    for_each_item_in_parallel(v.n_elements, [&](int64_t e) { assemble_element(v, static_cast<uint64_t>(e), r); });
    r.execution = std::move(execution);
    return r;
}

}  // namespace tarn::backend
