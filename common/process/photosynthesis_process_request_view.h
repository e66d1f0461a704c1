#pragma once
// The request of the static photosynthesis process: the spectra each element
// absorbed (and optionally the part of them that drives photosynthesis), its
// sunlit fraction and leaf temperatures, the leaf parameters of its material
// and one shared environment. Built by the plant unit over the caller's
// arrays; owns nothing.

#include <cstdint>

#include "common/process/request_buffer.h"

namespace tarn::backend {

struct PhotosynthesisProcessRequestView {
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
    RequestBuffer<uint8_t> material_fluorescent;      // [material]
    RequestBuffer<uint8_t> formulation;               // [material], physiology::LeafFormulation
    RequestBuffer<float> absorption_driver_fraction;  // [material, band]
    // The partition: all four given, or all empty.
    RequestBuffer<float> selected_absorbed_top;         // [element, band]
    RequestBuffer<float> selected_absorbed_bottom;      // [element, band]
    RequestBuffer<float> selected_absorbed_direct;      // [element, band]
    RequestBuffer<uint8_t> absorption_partition_valid;  // [element]
    RequestBuffer<float> element_temperature;           // [element], sunlit leaf, K
    RequestBuffer<float> element_temperature_shaded;    // [element], K
    // Leaf parameters, [material] each.
    RequestBuffer<float> vcmax25;
    RequestBuffer<float> jmax25;
    RequestBuffer<float> rd25;
    RequestBuffer<float> ball_berry_slope;
    RequestBuffer<float> ball_berry_intercept;
    RequestBuffer<float> quantum_yield;
    float co2 = 0.0f;                // ppm
    float relative_humidity = 0.0f;  // 0..1
    float pressure = 0.0f;           // Pa
    float oxygen = 0.0f;             // mmol mol-1
    float vapor_pressure = 0.0f;     // Pa
    int32_t max_iterations = 0;
    float tolerance = 0.0f;

    // Throws std::invalid_argument naming the first broken rule.
    void validate() const;
};

}  // namespace tarn::backend
