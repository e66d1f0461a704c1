#pragma once
// The request of the dynamic photosynthesis process: one leaf per scene
// primitive with its light, energy and leaf-model inputs, optionally split
// into a sunlit and a shaded part, one air state, and the settings of the
// coupling loop and of the physiology solver. Non-owning; the caller keeps
// the data alive.

#include <cstdint>

#include "common/process/request_buffer.h"

namespace tarn::backend {

struct DynamicPhotosynthesisProcessRequestView {
    int32_t n_elements = 0;
    RequestBuffer<uint8_t> active;             // 0: keeps its initial temperature, reports zero fluxes
    RequestBuffer<uint8_t> fluorescent;        // 0: solved with a quantum yield of 0
    RequestBuffer<float> apar;                 // umol m-2 s-1
    RequestBuffer<float> absorbed_shortwave;   // W m-2
    RequestBuffer<float> initial_temperature;  // K
    RequestBuffer<float> emissivity;           // also published to the scene
    RequestBuffer<float> sidedness;            // 1 to 2; above 1 the bottom face absorbs longwave
    RequestBuffer<float> leaf_width;           // m
    RequestBuffer<float> stomata_sides;
    RequestBuffer<float> vcmax25;
    RequestBuffer<float> jmax25;
    RequestBuffer<float> rd25;
    RequestBuffer<float> ball_berry_slope;
    RequestBuffer<float> ball_berry_intercept;
    RequestBuffer<float> quantum_yield;
    bool conditional = false;  // also evaluate the sunlit and shaded parts
    // Read only when conditional.
    RequestBuffer<float> sunlit_fraction;
    RequestBuffer<float> apar_sunlit;
    RequestBuffer<float> apar_shaded;
    RequestBuffer<float> shortwave_sunlit;
    RequestBuffer<float> shortwave_shaded;
    float co2 = 0.0f;  // ppm
    float relative_humidity = 0.0f;
    float air_temperature = 0.0f;  // K
    float vapor_pressure = 0.0f;   // Pa
    float pressure = 101325.0f;    // Pa
    float wind = 0.0f;             // m s-1
    float sky_lw_radiance = 0.0f;
    int32_t n_samples = 0;  // per element and face of every longwave render
    int32_t max_iterations = 0;
    float convergence_tolerance = 0.0f;  // K
    float damping = 0.0f;                // weight of a new temperature, (0, 1]
    int32_t physiology_max_iterations = 0;
    float physiology_tolerance = 0.0f;

    // Throws std::invalid_argument naming the first broken rule.
    void validate() const;
};

}  // namespace tarn::backend
