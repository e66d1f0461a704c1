/*
 * Scales raw xyz triples to unit length, checking the array size once and each direction as it
 * goes; one bad direction throws, so no partial result is returned.
 */
#include "common/lidar/lidar_beam_direction.h"

#include <cmath>
#include <stdexcept>

#include "common/geometry/vector_math.h"

namespace tarn::lidar {

std::vector<float> normalized_lidar_pulse_directions(const float* directions, std::size_t length, int32_t num_pulses) {
    // A negative count becomes 0 before the cast, which would turn -1 into a huge size.
    const std::size_t n = num_pulses > 0 ? static_cast<std::size_t>(num_pulses) : 0;
    // Dividing length keeps 3 * n from overflowing; 7 floats serve two pulses.
    if (length / 3 < n || (n > 0 && directions == nullptr))
        throw std::invalid_argument("pulse_directions must hold 3 values per pulse");
    std::vector<float> out(3 * n);
    for (std::size_t p = 0; p < n; ++p) {
        const double x = directions[3 * p], y = directions[3 * p + 1], z = directions[3 * p + 2];
        // In double, so that neither tiny nor huge finite components are lost.
        const double len = std::sqrt(x * x + y * y + z * z);
        if (!std::isfinite(len) || !(len > 0.0))
            throw std::invalid_argument("LiDAR pulse directions must be finite and non-zero");
        out[3 * p] = static_cast<float>(x / len);
        out[3 * p + 1] = static_cast<float>(y / len);
        out[3 * p + 2] = static_cast<float>(z / len);
    }
    return out;
}

}  // namespace tarn::lidar
