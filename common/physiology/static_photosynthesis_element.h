#pragma once
// One element of the static photosynthesis process: its absorbed PAR split
// into a sunlit and a shaded leaf, each leaf solved with its own temperature
// by the model its material names, the two mixed by the sunlit fraction, and
// the element's environment fingerprint. Reads a validated request view;
// pure, so elements may run on any number of threads (or device lanes).

#include <cstdint>

#include "common/physiology/absorbed_par.h"
#include "common/physiology/device_math.h"
#include "common/physiology/environment_fingerprint.h"
#include "common/physiology/leaf_model_records.h"
#include "common/physiology/leaf_models.h"
#include "common/process/photosynthesis_process_request_view.h"

namespace tarn::physiology {

inline constexpr uint8_t kInactiveFormulation = 255;

struct StaticPhotosynthesisElement {
    float temperature;
    float an;
    float gs;
    float phi_f;
    AbsorbedPar par;
    float an_sunlit;
    float an_shaded;
    uint8_t active;
    uint8_t converged;
    uint8_t formulation;
    uint64_t environment_fingerprint;
};

TARN_HOST_DEVICE inline StaticPhotosynthesisElement solve_static_photosynthesis_element(
    const backend::PhotosynthesisProcessRequestView& v, uint64_t i) {
    const float f = v.sunlit_fraction.data[i];
    const float ts = v.element_temperature.data[i];
    const float th = v.element_temperature_shaded.data[i];
    StaticPhotosynthesisElement e{};
    e.temperature = ts * f + th * (1.0f - f);
    const int32_t m = active_material(v, i);
    if (m < 0) {
        e.formulation = kInactiveFormulation;
    } else {
        const auto j = static_cast<uint64_t>(m);
        const bool fluorescent = v.material_fluorescent.data[j] != 0;
        e.par = integrate_absorbed_par(v, i, m);

        LeafInputs leaf;
        leaf.co2 = v.co2;
        leaf.relative_humidity = v.relative_humidity;
        leaf.pressure = v.pressure;
        leaf.oxygen = v.oxygen;
        leaf.vapor_pressure = v.vapor_pressure;
        leaf.max_iterations = v.max_iterations;
        leaf.tolerance = v.tolerance;
        leaf.vcmax25 = v.vcmax25.data[j];
        leaf.jmax25 = v.jmax25.data[j];
        leaf.rd25 = v.rd25.data[j];
        leaf.ball_berry_slope = v.ball_berry_slope.data[j];
        leaf.ball_berry_intercept = v.ball_berry_intercept.data[j];
        leaf.quantum_yield = fluorescent ? v.quantum_yield.data[j] : 0.0f;
        leaf.formulation = v.formulation.data[j];

        LeafInputs sunlit = leaf;
        sunlit.apar = e.par.apar_sunlit;
        sunlit.temperature = ts;
        LeafInputs shaded = leaf;
        shaded.apar = e.par.apar_shaded;
        shaded.temperature = th;
        const LeafPhysiologyOutputs sun = solve_leaf(sunlit);
        const LeafPhysiologyOutputs shade = solve_leaf(shaded);

        e.an = f * sun.an + (1.0f - f) * shade.an;
        e.gs = f * sun.gs + (1.0f - f) * shade.gs;
        e.phi_f = fluorescent ? f * sun.phi_f + (1.0f - f) * shade.phi_f : 0.0f;
        e.an_sunlit = sun.an;
        e.an_shaded = shade.an;
        e.active = 1;
        e.converged = sun.converged != 0 && shade.converged != 0 ? 1 : 0;
        e.formulation = leaf.formulation;
    }
    e.environment_fingerprint = static_photosynthesis_fingerprint(v.co2, v.pressure, v.oxygen, v.vapor_pressure,
                                                                  v.relative_humidity, e.formulation, e.active != 0);
    return e;
}

}  // namespace tarn::physiology
