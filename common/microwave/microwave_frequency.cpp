/*
 * Rejects a bad frequency by exception: zero, negatives, NaN and both infinities throw, other
 * values pass.
 */
#include "common/microwave/microwave_frequency.h"

#include <cmath>
#include <stdexcept>

namespace tarn::microwave {

void require_microwave_frequency(float frequency) {
    if (!std::isfinite(frequency) || !(frequency > 0.0f))
        throw std::invalid_argument("microwave frequency must be finite and positive");
}

}  // namespace tarn::microwave
