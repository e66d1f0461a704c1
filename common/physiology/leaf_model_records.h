#pragma once
// Inputs and outputs of one leaf element for both photosynthesis models.
// Plain records: built on the stack per element, also in device code.

#include <cstdint>

namespace tarn::physiology {

// Which model a material uses. The caller picks the function; the models never
// read the code themselves.
enum class LeafFormulation : uint8_t { scope = 0, jmax = 1 };

struct LeafInputs {
    float apar = 0.0f;               // umol photons m-2 s-1
    float temperature = 0.0f;        // K
    float co2 = 0.0f;                // ppm
    float relative_humidity = 0.0f;  // 0..1, Jmax model only
    float vcmax25 = 0.0f;            // umol m-2 s-1
    float jmax25 = 0.0f;             // umol m-2 s-1, Jmax model only
    float rd25 = 0.0f;               // umol m-2 s-1
    float ball_berry_slope = 0.0f;
    float ball_berry_intercept = 0.0f;  // mol m-2 s-1
    float quantum_yield = 0.0f;         // fluorescence switch (and scale in the Jmax model)
    int32_t max_iterations = 0;
    float tolerance = 0.0f;  // ppm, Jmax model only
    uint8_t formulation = 0;
    float pressure = 0.0f;        // Pa, SCOPE-type model only
    float oxygen = 0.0f;          // mmol mol-1, SCOPE-type model only
    float vapor_pressure = 0.0f;  // Pa, SCOPE-type model only
};

// The Jmax model fills the first five fields and leaves the rest 0.
struct LeafPhysiologyOutputs {
    float an = 0.0f;
    float gs = 0.0f;
    float ci = 0.0f;  // ppm
    float phi_f = 0.0f;
    uint8_t converged = 0;
    float ag = 0.0f;
    float vc = 0.0f;
    float ve = 0.0f;
    float vs = 0.0f;
    float vcmax = 0.0f;
    float rd = 0.0f;
    float je = 0.0f;
    float ja = 0.0f;
    float ps = 0.0f;
    float kn = 0.0f;
    float npq = 0.0f;
    float qe = 0.0f;
    float qq = 0.0f;
    float fo = 0.0f;
    float fm = 0.0f;
    float fo0 = 0.0f;
    float fm0 = 0.0f;
    float eta = 0.0f;
    float fluorescence = 0.0f;
    float residual = 0.0f;  // bar
    uint16_t iterations = 0;
};

}  // namespace tarn::physiology
