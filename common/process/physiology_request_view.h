#pragma once
// The request of the physiology solver: per-element leaf inputs over the
// caller's arrays, the settings of its loops and, when the leaf energy balance
// is asked for, the element's energy inputs. Built by the plant unit from a
// Python dictionary and by the processes that run the solver themselves.

#include <cstdint>

#include "common/process/request_buffer.h"

namespace tarn::backend {

struct PhysiologyRequestView {
    int32_t n_elements = 0;
    int32_t n_bands = 0;
    RequestBuffer<float> apar;  // [element, band], umol m-2 s-1
    RequestBuffer<float> temperature;
    RequestBuffer<float> co2;
    RequestBuffer<float> relative_humidity;
    RequestBuffer<float> vpd;  // checked, not used on the CPU
    RequestBuffer<float> pressure;  // read by the energy balance only
    RequestBuffer<float> wind;
    RequestBuffer<float> vcmax25;
    RequestBuffer<float> jmax25;
    RequestBuffer<float> rd25;
    RequestBuffer<float> ball_berry_slope;
    RequestBuffer<float> ball_berry_intercept;
    RequestBuffer<float> quantum_yield;
    bool dynamic_energy_balance = false;
    bool solve_temperature = false;  // false: the balance is evaluated at the given temperature
    bool return_outputs = false;     // the CPU solver always returns them
    // Energy-balance inputs, read only with dynamic_energy_balance.
    RequestBuffer<float> absorbed_shortwave;
    RequestBuffer<float> absorbed_longwave;
    RequestBuffer<float> air_temperature;
    RequestBuffer<float> vapor_pressure;
    RequestBuffer<float> emissivity;
    RequestBuffer<float> sidedness;
    RequestBuffer<float> leaf_width;
    RequestBuffer<float> stomata_sides;
    int32_t max_iterations = 0;
    float tolerance = 0.0f;

    // Throws std::invalid_argument naming the first broken rule; checks run in
    // a fixed order so every backend reports the same one. The values are
    // checked in one pass on the OpenMP team; only a failing request walks
    // the rules in order to name the first.
    void validate() const;

private:
    void validate_scalars() const;
    void validate_in_order() const;
};

}  // namespace tarn::backend
