/*
 * Refuses thermal arguments of the wrong value or shape by throwing. Most array rules here test
 * rank alone; extents are compared only for an albedo table by band and for the directional sky
 * table.
 */
#include "common/validation/requests/thermal_argument_rules.h"

#include <cmath>
#include <stdexcept>

#include "common/validation/requests/sky_table_shape.h"
#include "common/validation/value_rules.h"

namespace tarn::validation {
namespace {

// An array that was not given passes, and the length of one that was is not compared.
void require_one_dimensional(const requests::FloatArray& a, const char* message) {
    if (a.given() && a.ndim != 1) throw std::runtime_error(message);
}

}  // namespace

void require_sun_direction(const float3& d, bool with_sun) {
    const float length2 = d.x * d.x + d.y * d.y + d.z * d.z;
    const bool finite = std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z);
    // Without a sun the zero vector passes. With one, the squared length must be finite too:
    // (1e20, 0, 0) has finite components, but its square overflows a float.
    if (!finite || (with_sun && (!(length2 > 0.0f) || !std::isfinite(length2))))
        throw std::invalid_argument("sun direction must be a finite non-zero vector");
}

void require_sky_lw_radiance(float radiance) {
    backend::require_in_range("sky_lw_radiance", radiance, 0.0, backend::kNoUpperBound);
}

void require_multiband_lighting_dimensions(const requests::FloatArray& sun, const requests::FloatArray& sky) {
    require_one_dimensional(sun, kMultibandSunShape);
    require_one_dimensional(sky, kMultibandSkyShape);
}

void require_multiband_albedo_dimensions(const requests::FloatArray& albedos, int32_t n_bands, int32_t primitives) {
    // Bands come first: for 3 bands and 100 primitives, a given (100, 3) array falls through to
    // the rank test and is refused.
    const bool by_band = albedos.ndim == 2 && albedos.shape[0] == n_bands && albedos.shape[1] == primitives;
    if (!by_band) require_one_dimensional(albedos, kMultibandAlbedoShape);
}

void require_leaf_rrt_band_arrays(const requests::LeafRRTRequest& r) {
    require_one_dimensional(r.sun_irradiance, "sun_irradiance must have shape [n_bands]");
    require_one_dimensional(r.sky_diffuse_radiance, "sky_diffuse_radiance must have shape [n_bands]");
    if (r.sky_directional_table.present()) require_sky_table_shape(r.sky_directional_table, r.n_bands);
}

}  // namespace tarn::validation
