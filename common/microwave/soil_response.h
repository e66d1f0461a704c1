#pragma once
// The per-direction soil evaluators behind the microwave surface unit. The
// caller checks the request (load_soil_parameters, checked_cosine_count) and
// provides the output rows; the evaluators themselves never fail.

#include <cstddef>

#include "common/device/host_device.h"
#include "common/microwave/cosine_list.h"
#include "common/microwave/emitted_temperature.h"
#include "common/microwave/soil_backscatter.h"
#include "common/microwave/soil_emission.h"
#include "common/microwave/soil_parameters.h"
#include "common/microwave/soil_permittivity.h"

namespace tarn::microwave {

inline constexpr float kKelvinToCelsius = 273.15f;

// The permittivity model of a soil's rows: emission keeps to the two mixing
// models.
TARN_HOST_DEVICE inline SoilModel soil_response_model(const SoilParameters& soil, bool active) {
    const SoilModel model = soil_model_from_code(soil.model_code);
    return !active && model == SoilModel::Hallikainen ? SoilModel::SemiEmpirical : model;
}

// What a soil's rows share whatever the direction: the permittivity and the
// temperature it emits at.
struct SoilResponse {
    float frequency = 0.0f;
    SoilParameters soil;
    Permittivity eps;
    float effective_temperature = 0.0f;  // K, 0 where it does not emit (emitted_temperature)
    bool active = false;
    // The semi-empirical model takes its water at the effective temperature:
    // one that does not emit gives it none, and the soil takes no part (rows
    // of 0: no emission, reflection or backscatter).
    bool silent = false;
};

TARN_HOST_DEVICE inline SoilResponse soil_response(float frequency, const SoilParameters& soil, bool active) {
    SoilResponse r;
    r.frequency = frequency;
    r.soil = soil;
    r.active = active;
    const float effective = soil_effective_temperature(soil);
    r.effective_temperature = emitted_temperature(effective);
    const SoilModel model = soil_response_model(soil, active);
    r.silent = model == SoilModel::SemiEmpirical && !emitting_temperature(effective);
    if (!r.silent) r.eps = soil_permittivity(model, frequency, soil, effective - kKelvinToCelsius);
    return r;
}

// One row of 4 at an incidence cosine: (sigma_HH, sigma_HV, sigma_VH,
// sigma_VV) when active, else (TB_H, TB_V, Gamma_H, Gamma_V).
TARN_HOST_DEVICE inline void soil_response_row(const SoilResponse& r, float cosine, float row[4]) {
    const float mu = incidence_mu(cosine);
    if (r.silent) {
        for (int c = 0; c < 4; ++c) row[c] = 0.0f;
    } else if (r.active) {
        const SoilBackscatter s = soil_backscatter(r.frequency, mu, r.soil.rms_height, r.eps);
        row[0] = s.hh;
        row[1] = s.hv;
        row[2] = s.vh;
        row[3] = s.vv;
    } else {
        const SoilEmission e = soil_emission(mu, r.soil, r.eps, r.effective_temperature);
        row[0] = e.tb_h;
        row[1] = e.tb_v;
        row[2] = e.gamma_h;
        row[3] = e.gamma_v;
    }
}

// `out` holds n rows of 4 (soil_response_row).
void evaluate_microwave_soil(float frequency, const SoilParameters& soil, const float* cosines, std::size_t n,
                             bool active, float* out);

// `out` holds n rows of 2: smooth-surface (Gamma_H, Gamma_V).
void evaluate_microwave_soil_reflectivity(float frequency, const SoilParameters& soil, const float* cosines,
                                          std::size_t n, bool allow_hallikainen, float* out);

}  // namespace tarn::microwave
