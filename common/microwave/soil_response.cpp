/*
 * Evaluates one soil along a list of directions, as full response rows or as smooth-surface
 * reflectivities. Both evaluators settle the permittivity once before their loop, and each
 * direction then fills its own row.
 */
#include "common/microwave/soil_response.h"

#include "common/microwave/fresnel_reflectivity.h"

namespace tarn::microwave {

void evaluate_microwave_soil(float frequency, const SoilParameters& soil, const float* cosines, std::size_t n,
                             bool active, float* out) {
    // The permittivity does not depend on the direction.
    const SoilResponse response = soil_response(frequency, soil, active);
    for (std::size_t i = 0; i < n; ++i) soil_response_row(response, cosines[i], out + 4 * i);
}

void evaluate_microwave_soil_reflectivity(float frequency, const SoilParameters& soil, const float* cosines,
                                          std::size_t n, bool allow_hallikainen, float* out) {
    SoilModel model = soil_model_from_code(soil.model_code);
    // Passing false gives the same substitution that soil_response_model makes for emission.
    if (!allow_hallikainen && model == SoilModel::Hallikainen) model = SoilModel::SemiEmpirical;
    // Water is taken at the surface temperature here, while soil_response uses the effective one.
    const Permittivity eps = soil_permittivity(model, frequency, soil, soil.surface_temperature - kKelvinToCelsius);
    for (std::size_t i = 0; i < n; ++i) {
        const PolarizedReflectivity r = fresnel_reflectivity_hv(incidence_mu(cosines[i]), eps);
        out[2 * i] = r.h;
        out[2 * i + 1] = r.v;
    }
}

}  // namespace tarn::microwave
