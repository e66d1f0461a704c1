#pragma once
// The request of the mesh SIF source assembly: per element its material slot
// (-1: no fluorescing material), fluorescence yield and the excitation light
// absorbed through each face, and per material the forward (to the opposite
// face) and backward (to the same face) excitation-emission matrices.
// Non-owning; the caller keeps the data alive.

#include <cstdint>

#include "common/process/request_buffer.h"

namespace tarn::backend {

struct MeshSifSourceAssemblyRequestView {
    int32_t n_elements = 0;
    int32_t n_materials = 0;
    int32_t n_excitation_bands = 0;
    int32_t n_emission_bands = 0;
    RequestBuffer<int32_t> material_slots;    // [element]
    RequestBuffer<float> phi_f;               // [element]
    RequestBuffer<float> apar_top;            // [element, excitation band]
    RequestBuffer<float> apar_bottom;         // [element, excitation band]
    RequestBuffer<float> forward_matrices;    // [material, emission band, excitation band]
    RequestBuffer<float> backward_matrices;   // [material, emission band, excitation band]

    // Throws std::invalid_argument naming the first broken rule.
    void validate() const;
};

}  // namespace tarn::backend
