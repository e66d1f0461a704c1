#pragma once
// The seven-value record of a trunk class.

#include "common/microwave/float_array_view.h"

namespace tarn::microwave {

inline constexpr std::size_t kTrunkParameterCount = 7;

struct MwTrunkParams {
    float radius = 0.0f;       // m
    float length = 0.0f;       // m
    float moisture = 0.0f;     // water content; half of it is split into bound and free water
    float temperature = 0.0f;  // K
    float ax_x = 0.0f;         // unit trunk axis
    float ax_y = 0.0f;
    float ax_z = 1.0f;
};

// Reads the first seven values of a one-dimensional array (longer arrays are
// accepted). Throws std::invalid_argument "trunk parameters must be a 1D array
// with 7 values" otherwise.
MwTrunkParams load_trunk_parameters(const FloatArrayView& values);

}  // namespace tarn::microwave
