#pragma once
// The per-direction soil evaluators behind the microwave surface unit. The
// caller checks the request (load_soil_parameters, checked_cosine_count) and
// provides the output rows; the evaluators themselves never fail.

#include <cstddef>

#include "common/microwave/soil_parameters.h"

namespace tarn::microwave {

// `out` holds n rows of 4: (sigma_HH, sigma_HV, sigma_VH, sigma_VV) when
// `active`, else (TB_H, TB_V, Gamma_H, Gamma_V).
void evaluate_microwave_soil(float frequency, const SoilParameters& soil, const float* cosines, std::size_t n,
                             bool active, float* out);

// `out` holds n rows of 2: smooth-surface (Gamma_H, Gamma_V).
void evaluate_microwave_soil_reflectivity(float frequency, const SoilParameters& soil, const float* cosines,
                                          std::size_t n, bool allow_hallikainen, float* out);

}  // namespace tarn::microwave
