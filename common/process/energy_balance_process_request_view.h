#pragma once
// The request of the energy-balance process: one surface per scene primitive
// with its thermal properties, the shortwave (given per face or rendered from
// a sun and a sky), the air, and the settings of the coupling loop and of the
// per-element Newton iteration. Non-owning; the caller keeps the data alive.

#include <cstdint>

#include "common/process/request_buffer.h"

namespace tarn::backend {

struct EnergyBalanceProcessRequestView {
    int32_t n_elements = 0;
    RequestBuffer<uint8_t> active;             // 0: the element keeps its initial temperature
    RequestBuffer<float> initial_temperature;  // K
    RequestBuffer<float> emissivity;           // also published to the scene
    RequestBuffer<float> sidedness;            // 1 to 2; above 1 the bottom face takes part
    RequestBuffer<float> sensible_derivative;  // flux per K of surface-minus-air temperature
    RequestBuffer<float> latent_coefficient;   // flux per Pa of vapour-pressure difference
    RequestBuffer<float> ground_heat;          // subtracted, any sign
    RequestBuffer<float> sw_albedo;
    bool precomputed_shortwave = false;
    RequestBuffer<float> absorbed_shortwave_top;  // read only when precomputed
    RequestBuffer<float> absorbed_shortwave_bottom;
    float air_temperature = 0.0f;  // K
    float vapor_pressure = 0.0f;   // Pa
    float sky_lw_radiance = 0.0f;
    float sw_direct = 0.0f;
    float sw_diffuse_radiance = 0.0f;
    float sun_dir_x = 0.0f, sun_dir_y = 0.0f, sun_dir_z = 1.0f;  // toward the sun, any length
    int32_t n_samples = 0;                                       // per element and face of every render
    int32_t max_iterations = 0;
    float convergence_tolerance = 0.0f;  // K
    float damping = 0.0f;                // weight of a new temperature, (0, 1]
    int32_t newton_max_iterations = 0;
    float newton_tolerance = 0.0f;  // K

    // Throws std::invalid_argument naming the first broken rule.
    void validate() const;
};

}  // namespace tarn::backend
