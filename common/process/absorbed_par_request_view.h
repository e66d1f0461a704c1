#pragma once
// The request of absorbed PAR extraction: the spectra each element absorbed
// (and optionally the part of them that drives photosynthesis), its sunlit
// fraction and the material it belongs to. Built by the plant unit over the
// caller's arrays; owns nothing.

#include <cstdint>

#include "common/process/request_buffer.h"

namespace tarn::backend {

struct AbsorbedParRequestView {
    int32_t n_elements = 0;
    int32_t n_bands = 0;
    int32_t n_materials = 0;
    RequestBuffer<float> absorbed_top;                // [element, band], W m-2
    RequestBuffer<float> absorbed_bottom;             // [element, band]
    RequestBuffer<float> absorbed_direct;             // [element, band], from the direct beam
    RequestBuffer<float> wavelengths;                 // [band], nm
    RequestBuffer<float> sunlit_fraction;             // [element]
    RequestBuffer<int32_t> material_ids;              // [element], -1 for none
    RequestBuffer<uint8_t> material_active;           // [material]
    RequestBuffer<float> absorption_driver_fraction;  // [material, band]
    // The partition: all four given, or all empty.
    RequestBuffer<float> selected_absorbed_top;         // [element, band]
    RequestBuffer<float> selected_absorbed_bottom;      // [element, band]
    RequestBuffer<float> selected_absorbed_direct;      // [element, band]
    RequestBuffer<uint8_t> absorption_partition_valid;  // [element]

    // Throws std::invalid_argument naming the first broken rule.
    void validate() const;
};

}  // namespace tarn::backend
