#pragma once
// The request of the SIF finalisation: per element the absorbed spectra of
// both faces, optionally the part of them that drives fluorescence (the
// partition), the material of the element and its fluorescence yield, and the
// bands to report. Non-owning; the caller keeps the data alive.

#include <cstdint>

#include "common/process/request_buffer.h"

namespace tarn::backend {

struct SifProcessRequestView {
    int32_t n_elements = 0;
    int32_t n_bands = 0;
    int32_t n_selected_bands = 0;
    int32_t n_materials = 0;
    RequestBuffer<float> absorbed_top;     // [element, band]
    RequestBuffer<float> absorbed_bottom;  // [element, band]
    // The partition: all three given, or none (all counts 0).
    RequestBuffer<float> selected_absorbed_top;       // [element, band]
    RequestBuffer<float> selected_absorbed_bottom;    // [element, band]
    RequestBuffer<uint8_t> absorption_partition_valid;  // [element], 0 or 1
    RequestBuffer<int32_t> material_ids;    // [element], -1 for no material
    RequestBuffer<float> material_phi_f;    // [material]
    RequestBuffer<int32_t> selected_band_indices;  // [selected band], strictly increasing
    RequestBuffer<float> element_phi_f;     // [element], optional; overrides the material's yield

    bool has_partition() const noexcept {
        return selected_absorbed_top.count != 0 || selected_absorbed_bottom.count != 0 ||
               absorption_partition_valid.count != 0;
    }
    bool has_element_phi_f() const noexcept { return element_phi_f.data != nullptr || element_phi_f.count != 0; }

    // Throws std::invalid_argument naming the first broken rule.
    void validate() const;
};

}  // namespace tarn::backend
