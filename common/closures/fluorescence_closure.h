#pragma once
// The fluorescence a surface emits at one shading point and band.

#include <cstdint>

namespace tarn {

struct FluorescenceClosure {
    float sif_normal_face = 0.0f;
    float sif_reverse_face = 0.0f;
    float sif = 0.0f;                  // of the face that was hit
    std::int32_t matrix_set_id = -1;   // the scene's matrix set when valid
    bool valid = false;
};

}  // namespace tarn
