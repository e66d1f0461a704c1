/*
 * Reads the sun's irradiance and the sky's highest radiance for one band from the scene's spectral
 * table, and multiplies them by the areas from forward_entry_areas to bound the light of a run.
 * Table values and computed sky radiances pass through one clamp, so a negative or NaN entry
 * counts as no light. No state is kept between calls.
 */
#include "common/transport/forward_source_light.h"

#include <algorithm>
#include <cmath>

#include "common/geometry/constants.h"
#include "common/illumination/sky_radiance.h"

namespace tarn::transport {
namespace {

double positive(double v) { return v > 0.0 ? v : 0.0; }  // NaN gives 0

// The largest radiance of a Hosek-Wilkie sky in `band` over the directional
// sky's grid of directions (zenith angles of 6 degrees, azimuths of 11.25)
// and the sun's own direction, where the sky peaks around the sun.
double hosek_wilkie_peak(const ForwardSourceView& s, int32_t band) {
    const float3 sun = s.sky_sun_direction;
    double peak = positive(illumination::hosek_wilkie_radiance(s.table, s.table_size, s.sky_hosek_wilkie_offset, sun,
                                                              sun, band));
    for (int row = 0; row < illumination::kDirectionalSkyRows; ++row) {
        const double zenith = row * kPiDouble / 30.0;
        for (int column = 0; column < illumination::kDirectionalSkyColumns; ++column) {
            const double azimuth = column * kPiDouble / 16.0;
            // Azimuth 0 points to -y and a quarter turn to +x: row 5, column 8 is zenith 30 and
            // azimuth 90 degrees, so d is about (0.5, 0, 0.866).
            const float3 d{static_cast<float>(std::sin(zenith) * std::sin(azimuth)),
                           static_cast<float>(-std::sin(zenith) * std::cos(azimuth)),
                           static_cast<float>(std::cos(zenith))};
            peak = std::max(peak, positive(illumination::hosek_wilkie_radiance(
                                      s.table, s.table_size, s.sky_hosek_wilkie_offset, sun, d, band)));
        }
    }
    return peak;
}

}  // namespace

double sun_irradiance(const ForwardSourceView& s, int32_t band) {
    const float* e = illumination::band_block(s.table, s.table_size, s.sun_offset, band, 1);
    return e != nullptr ? positive(*e) : 0.0;
}

double peak_sky_radiance(const ForwardSourceView& s, int32_t band) {
    if (s.sky_directional_offset >= 0) {
        const float* table = illumination::band_block(s.table, s.table_size, s.sky_directional_offset, band,
                                                      illumination::kDirectionalSkyValuesPerBand);
        if (table == nullptr) return 0.0;
        // Comparing clamped values keeps the ordering valid when the table holds a NaN. With a
        // plain less-than, {NaN, 2, 5} could yield the NaN and so 0; here it yields 5.
        return positive(*std::max_element(table, table + illumination::kDirectionalSkyValuesPerBand,
                                          [](float a, float b) { return positive(a) < positive(b); }));
    }
    if (s.sky_hosek_wilkie_offset >= 0) return hosek_wilkie_peak(s, band);
    const float* l = illumination::band_block(s.table, s.table_size, s.sky_uniform_offset, band, 1);
    return l != nullptr ? positive(*l) : 0.0;
}

double forward_light_bound(const ForwardSourceView& s, int32_t band, float extent_x, float extent_y,
                           float prob_sun) {
    const ForwardEntryAreas areas = forward_entry_areas(s, extent_x, extent_y, prob_sun);
    // The area test also avoids infinity times zero, which would make the bound NaN.
    const double sun = areas.sun > 0.0 ? sun_irradiance(s, band) * areas.sun : 0.0;
    // A constant radiance L over the hemisphere gives a horizontal irradiance of pi L; taking the
    // peak as L keeps this an upper bound for an uneven sky.
    const double sky = areas.sky > 0.0 ? kPiDouble * peak_sky_radiance(s, band) * areas.sky : 0.0;
    return sun + sky;
}

}  // namespace tarn::transport
