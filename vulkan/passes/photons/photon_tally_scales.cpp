#include "vulkan/passes/photons/photon_tally_scales.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "common/geometry/constants.h"
#include "common/illumination/sky_radiance.h"

namespace tarn::vulkan {
namespace {

double positive(double v) { return v > 0.0 ? v : 0.0; }  // NaN gives 0

double sun_irradiance(const transport::ForwardSourceView& s, int32_t band) {
    const float* e = illumination::band_block(s.table, s.table_size, s.sun_offset, band, 1);
    return e != nullptr ? positive(*e) : 0.0;
}

// The largest radiance of a Hosek-Wilkie sky in `band` over the directional
// sky's grid of directions (zenith angles of 6 degrees, azimuths of 11.25)
// and the sun's own direction, where the sky peaks around the sun.
double hosek_wilkie_peak(const transport::ForwardSourceView& s, int32_t band) {
    const float3 sun = s.sky_sun_direction;
    double peak = positive(illumination::hosek_wilkie_radiance(s.table, s.table_size, s.sky_hosek_wilkie_offset, sun,
                                                              sun, band));
    for (int row = 0; row < illumination::kDirectionalSkyRows; ++row) {
        const double zenith = row * kPiDouble / 30.0;
        for (int column = 0; column < illumination::kDirectionalSkyColumns; ++column) {
            const double azimuth = column * kPiDouble / 16.0;
            const float3 d{static_cast<float>(std::sin(zenith) * std::sin(azimuth)),
                           static_cast<float>(-std::sin(zenith) * std::cos(azimuth)),
                           static_cast<float>(std::cos(zenith))};
            peak = std::max(peak, positive(illumination::hosek_wilkie_radiance(
                                      s.table, s.table_size, s.sky_hosek_wilkie_offset, sun, d, band)));
        }
    }
    return peak;
}

// A radiance the selected sky reaches in `band`, in the photon source's order of models.
double sky_radiance(const transport::ForwardSourceView& s, int32_t band) {
    if (s.sky_directional_offset >= 0) {
        const float* table = illumination::band_block(s.table, s.table_size, s.sky_directional_offset, band,
                                                      illumination::kDirectionalSkyValuesPerBand);
        if (table == nullptr) return 0.0;
        return positive(*std::max_element(table, table + illumination::kDirectionalSkyValuesPerBand,
                                          [](float a, float b) { return positive(a) < positive(b); }));
    }
    if (s.sky_hosek_wilkie_offset >= 0) return hosek_wilkie_peak(s, band);
    const float* l = illumination::band_block(s.table, s.table_size, s.sky_uniform_offset, band, 1);
    return l != nullptr ? positive(*l) : 0.0;
}

}  // namespace

std::vector<float> photon_tally_scales(const transport::ForwardSourceView& source, int32_t bands, float extent_x,
                                       float extent_y, int64_t num_photons, float prob_sun) {
    const transport::ForwardSourceChances chances = transport::forward_source_chances(source, prob_sun);
    const bool periodic = source.periodic();
    const double sun_factor = periodic ? std::fabs(static_cast<double>(source.sun_direction.z))
                                       : transport::sun_entry_faces<float>(source).factor();
    const double sky_factor = periodic ? 1.0 : transport::sky_entry_faces<float>(source).factor();
    const bool sun = source.sun_shines() && chances.sun > 0.0;
    const bool sky = source.sky_configured() && chances.sky > 0.0;
    const double area = transport::forward_source_area_per_photon(source, extent_x, extent_y, num_photons);
    std::vector<float> scales(kPhotonSources * static_cast<std::size_t>(std::max(bands, 0)), 1.0f);
    for (int32_t b = 0; b < bands; ++b) {
        const double from_sun = sun ? sun_irradiance(source, b) * sun_factor / chances.sun : 0.0;
        const double from_sky = sky ? kPiDouble * sky_radiance(source, b) * sky_factor / chances.sky : 0.0;
        for (const auto& [light, at] : {std::pair{from_sun, kSunPhotons}, std::pair{from_sky, kSkyPhotons}}) {
            const double scale = area * light * kPhotonsPerTallyUnit;
            if (scale > 0.0 && std::isfinite(scale))
                scales[kPhotonSources * static_cast<std::size_t>(b) + at] =
                    static_cast<float>(std::clamp(scale, double{FLT_MIN}, double{FLT_MAX}));
        }
    }
    return scales;
}

}  // namespace tarn::vulkan
