#pragma once
// The static physiology of one turbid leaf-area sample: its owner's sunlit
// and shaded leaves solved by the owner's leaf model at the owner's leaf
// temperatures and environment, from each branch's absorbed PAR.
// Host-device, so that a device solves the processor's leaves bit for bit.

#include <cstdint>

#include "common/device/host_device.h"
#include "common/physiology/leaf_models.h"
#include "common/process/turbid_static_physiology_request.h"

namespace tarn::backend {

// An owner's environment and the request's solver settings.
struct TurbidStaticEnvironment {
    float co2 = 0.0f, relative_humidity = 0.0f, pressure = 0.0f, oxygen = 0.0f, vapor_pressure = 0.0f;
    uint32_t max_iterations = 0;
    float tolerance = 0.0f;
};

TARN_HOST_DEVICE inline physiology::LeafInputs turbid_static_leaf_inputs(const TurbidStaticPhysiologyOwnerParameters& o,
                                                                         const TurbidStaticEnvironment& e, float apar,
                                                                         float temperature) {
    physiology::LeafInputs in;
    in.apar = apar;
    in.temperature = temperature;
    in.co2 = e.co2;
    in.relative_humidity = e.relative_humidity;
    in.vcmax25 = o.vcmax25;
    in.jmax25 = o.jmax25;
    in.rd25 = o.rd25;
    in.ball_berry_slope = o.ball_berry_slope;
    in.ball_berry_intercept = o.ball_berry_intercept;
    in.quantum_yield = o.fluorescent != 0 ? o.quantum_yield : 0.0f;
    in.max_iterations = static_cast<int32_t>(e.max_iterations);
    in.tolerance = e.tolerance;
    in.formulation = o.formulation;
    in.pressure = e.pressure;
    in.oxygen = e.oxygen;
    in.vapor_pressure = e.vapor_pressure;
    return in;
}

struct TurbidStaticLeaves {
    physiology::LeafPhysiologyOutputs sunlit, shaded;
};

// The two leaves of an active owner's sample.
TARN_HOST_DEVICE inline TurbidStaticLeaves solve_turbid_static_leaves(const TurbidStaticPhysiologyOwnerParameters& o,
                                                                      const TurbidStaticEnvironment& e,
                                                                      float sunlit_apar, float shaded_apar) {
    return {physiology::solve_leaf(turbid_static_leaf_inputs(o, e, sunlit_apar, o.temperature_sunlit)),
            physiology::solve_leaf(turbid_static_leaf_inputs(o, e, shaded_apar, o.temperature_shaded))};
}

}  // namespace tarn::backend
