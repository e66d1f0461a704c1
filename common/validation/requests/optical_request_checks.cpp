#include "common/validation/requests/optical_request_checks.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "common/geometry/sensor_data.h"
#include "common/validation/requests/photon_request_checks.h"
#include "common/validation/value_rules.h"

namespace tarn::validation {

void check_product_request(const requests::ProductRequest& products) {
    if (products.scattering_order && products.max_output_order < 0)
        throw std::invalid_argument("max_output_order must be non-negative");
}

void check_backward_request(const requests::BackwardRequest& r) {
    check_product_request(r.products);
    // A non-positive pass count would divide by zero in the finalisation. A
    // depth of 0 or below lets no path scatter: an image of zeros.
    if (r.spp <= 0) throw std::invalid_argument("spp must be positive");
}

void check_brf_request(const requests::BrfRequest& r, const RepetitionSettings& tile,
                       const backend::SensorData& sensor, int32_t bands) {
    const requests::FloatArray& v = r.directions;
    if (v.ndim != 1 || v.size == 0 || v.size % 3 != 0)
        throw std::invalid_argument("directions must be a nonempty flat float3 array" +
                                    flat_directions_advice(v, "directions"));
    if (r.max_depth <= 0 || r.num_photons <= 0)
        throw std::invalid_argument("BRF photon count and maximum depth must be positive");
    const int64_t n = v.size / 3;
    backend::require_allocation("brf", backend::checked_product("brf", {static_cast<uint64_t>(n),
                                                                        static_cast<uint64_t>(std::max(bands, 0))}),
                                sizeof(float));
    const float a = tile.scene_x_size > 0.0f ? tile.scene_x_size : sensor.ortho_width;
    const float c = tile.scene_y_size > 0.0f ? tile.scene_y_size : sensor.ortho_height;
    // The BRF divides by nothing else: a footprint of no area gives zeros.
    if (!(a > 0.0f) || !(c > 0.0f))
        throw std::invalid_argument("simulate_brf_cpu needs a footprint: the repetition sizes, else the sensor's "
                                    "orthographic extent, must be positive" TARN_MAPPED_AREA_ADVICE);
    for (int64_t i = 0; i < n; ++i) {
        const float3 dir{v.data[3 * i], v.data[3 * i + 1], v.data[3 * i + 2]};
        const float len2 = dir.x * dir.x + dir.y * dir.y + dir.z * dir.z;
        if (!(len2 > 0.0f)) throw std::invalid_argument("BRF observation directions must be nonzero");
        // An infinite component would make the view's camera not-a-number.
        backend::require_direction("BRF observation directions", dir);
        if (dir.z / std::sqrt(len2) <= 0.001f)
            throw std::invalid_argument("BRF observation directions must point upward");
    }
}

void check_four_component_request(const requests::FourComponentRequest& r, int32_t instance_count) {
    // Camera rays run parallel to the viewing axis whatever the sensor's
    // projection. No sample classifies nothing: every pixel would read
    // "nothing seen".
    backend::require_at_least("num_samples", r.num_samples, 1);
    // A negative id names no soil; a positive one must name an instance.
    if (r.terrain_instance_id >= 0)
        backend::require_index("terrain_instance_id", r.terrain_instance_id, instance_count);
}

}  // namespace tarn::validation
