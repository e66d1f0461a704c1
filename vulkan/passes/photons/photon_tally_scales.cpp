/*
 * Computes the tally unit of each band and source from the light, the entry factor, the source's
 * chance and the area per photon.
 */
#include "vulkan/passes/photons/photon_tally_scales.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "common/geometry/constants.h"
#include "common/transport/forward_source_light.h"

namespace tarn::vulkan {

std::vector<float> photon_tally_scales(const transport::ForwardSourceView& source, int32_t bands, float extent_x,
                                       float extent_y, int64_t num_photons, float prob_sun) {
    const transport::ForwardSourceChances chances = transport::forward_source_chances(source, prob_sun);
    const bool periodic = source.periodic();
    // A periodic scene weights the sun by the vertical part of its direction, so z = -0.5 gives
    // 0.5; otherwise the factor comes from the entry faces.
    const double sun_factor = periodic ? std::fabs(static_cast<double>(source.sun_direction.z))
                                       : transport::sun_entry_faces<float>(source).factor();
    const double sky_factor = periodic ? 1.0 : transport::sky_entry_faces<float>(source).factor();
    // A source with no chance is left out, which also keeps the divisions below from dividing by
    // zero.
    const bool sun = source.sun_shines() && chances.sun > 0.0;
    const bool sky = source.sky_configured() && chances.sky > 0.0;
    const double area = transport::forward_source_area_per_photon(source, extent_x, extent_y, num_photons);
    // A negative band count gives an empty result instead of a huge size after the cast.
    std::vector<float> scales(kPhotonSources * static_cast<std::size_t>(std::max(bands, 0)), 1.0f);
    for (int32_t b = 0; b < bands; ++b) {
        const double from_sun = sun ? transport::sun_irradiance(source, b) * sun_factor / chances.sun : 0.0;
        const double from_sky =
            sky ? kPiDouble * transport::peak_sky_radiance(source, b) * sky_factor / chances.sky : 0.0;
        for (const auto& [light, at] : {std::pair{from_sun, kSunPhotons}, std::pair{from_sky, kSkyPhotons}}) {
            const double scale = area * light * kPhotonsPerTallyUnit;
            // Zero, NaN and infinite scales keep the default 1. The clamp works in double before
            // narrowing: 1e-50 becomes FLT_MIN, not 0, and 1e300 becomes FLT_MAX.
            if (scale > 0.0 && std::isfinite(scale))
                scales[kPhotonSources * static_cast<std::size_t>(b) + at] =
                    static_cast<float>(std::clamp(scale, double{FLT_MIN}, double{FLT_MAX}));
        }
    }
    return scales;
}

}  // namespace tarn::vulkan
