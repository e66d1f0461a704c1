#pragma once
// One Newton step of a surface temperature iteration, shared by every leaf and
// surface energy balance: the step is limited (10 K for leaves unless the
// caller says otherwise) and the iterate kept in [200, 350] K.
// An iterate that the range cut is never a convergence: a leaf whose balance
// lies outside the range would otherwise sit on the bound, repeat it on the
// next step and be reported converged with an open energy budget.

#include "common/physiology/device_math.h"

namespace tarn::physiology {

inline constexpr float kLeafTemperatureMin = 200.0f;
inline constexpr float kLeafTemperatureMax = 350.0f;
inline constexpr float kLeafTemperatureMaxStep = 10.0f;

struct LeafTemperatureStep {
    float next;      // the new iterate, inside [200, 350] K
    bool converged;  // |next - T| < tol and the range did not cut the step
};

// residual F(T) and its derivative dF/dT at the current iterate T.
TARN_HOST_DEVICE inline LeafTemperatureStep leaf_temperature_newton_step(float temperature, float residual,
                                                                         float derivative, float tolerance,
                                                                         float max_step = kLeafTemperatureMaxStep) {
    float unbounded = temperature;
    if (fabsf(derivative) > 1e-12f) unbounded = temperature - clamp(residual / derivative, -max_step, max_step);
    const float next = clamp(unbounded, kLeafTemperatureMin, kLeafTemperatureMax);
    const bool inside = unbounded >= kLeafTemperatureMin && unbounded <= kLeafTemperatureMax;
    return {next, inside && tolerance > fabsf(next - temperature)};
}

}  // namespace tarn::physiology
