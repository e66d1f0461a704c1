#pragma once
// One value pair of the mesh SIF source assembly, host and device alike:
// the fluorescence of element `e` in emission band `m` leaving its normal
// and its reverse face. Light entering through the bottom leaves the top
// forward, light entering through the top leaves it backward; and the
// reverse. A slot outside [0, n_materials) fluoresces nothing (the request
// refuses slots past the tables before any work).

#include <stdint.h>

#include "common/device/host_device.h"
#include "common/process/mesh_sif_source_assembly_request_view.h"
#include "common/scene/table_entry.h"

namespace tarn::backend {

struct MeshSifSourcePair {
    float normal;
    float reverse;
};

TARN_HOST_DEVICE inline MeshSifSourcePair mesh_sif_source_pair(const MeshSifSourceAssemblyRequestView& v, uint64_t e,
                                                               uint64_t m) {
    const int32_t slot = v.material_slots.data[e];
    if (!table_has_entry(slot, v.n_materials)) return {0.0f, 0.0f};
    const auto excitation = static_cast<uint64_t>(v.n_excitation_bands);
    const auto emission = static_cast<uint64_t>(v.n_emission_bands);
    const float* top = v.apar_top.data + e * excitation;
    const float* bottom = v.apar_bottom.data + e * excitation;
    const uint64_t row = (static_cast<uint64_t>(slot) * emission + m) * excitation;
    const float* forward = v.forward_matrices.data + row;
    const float* backward = v.backward_matrices.data + row;
    float normal = 0.0f, reverse = 0.0f;
    for (uint64_t x = 0; x < excitation; ++x) {
        normal += forward[x] * bottom[x] + backward[x] * top[x];
        reverse += forward[x] * top[x] + backward[x] * bottom[x];
    }
    const float yield = v.phi_f.data[e];
    return {normal * yield, reverse * yield};
}

}  // namespace tarn::backend
