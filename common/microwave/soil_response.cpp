#include "common/microwave/soil_response.h"

#include "common/microwave/cosine_list.h"
#include "common/microwave/fresnel_reflectivity.h"
#include "common/microwave/soil_backscatter.h"
#include "common/microwave/soil_emission.h"
#include "common/microwave/soil_permittivity.h"

namespace tarn::microwave {
namespace {

constexpr float kKelvinToCelsius = 273.15f;

}  // namespace

void evaluate_microwave_soil(float frequency, const SoilParameters& soil, const float* cosines, std::size_t n,
                             bool active, float* out) {
    const float t_eff = soil_effective_temperature(soil);
    SoilModel model = soil_model_from_code(soil.model_code);
    // Emission keeps to the two mixing models.
    if (!active && model == SoilModel::Hallikainen) model = SoilModel::SemiEmpirical;
    // The permittivity does not depend on the direction.
    const Permittivity eps = soil_permittivity(model, frequency, soil, t_eff - kKelvinToCelsius);
    for (std::size_t i = 0; i < n; ++i) {
        const float mu = incidence_mu(cosines[i]);
        float* row = out + 4 * i;
        if (active) {
            const SoilBackscatter s = soil_backscatter(frequency, mu, soil.rms_height, eps);
            row[0] = s.hh;
            row[1] = s.hv;
            row[2] = s.vh;
            row[3] = s.vv;
        } else {
            const SoilEmission e = soil_emission(mu, soil, eps, t_eff);
            row[0] = e.tb_h;
            row[1] = e.tb_v;
            row[2] = e.gamma_h;
            row[3] = e.gamma_v;
        }
    }
}

void evaluate_microwave_soil_reflectivity(float frequency, const SoilParameters& soil, const float* cosines,
                                          std::size_t n, bool allow_hallikainen, float* out) {
    SoilModel model = soil_model_from_code(soil.model_code);
    if (!allow_hallikainen && model == SoilModel::Hallikainen) model = SoilModel::SemiEmpirical;
    const Permittivity eps = soil_permittivity(model, frequency, soil, soil.surface_temperature - kKelvinToCelsius);
    for (std::size_t i = 0; i < n; ++i) {
        const PolarizedReflectivity r = fresnel_reflectivity_hv(incidence_mu(cosines[i]), eps);
        out[2 * i] = r.h;
        out[2 * i + 1] = r.v;
    }
}

}  // namespace tarn::microwave
