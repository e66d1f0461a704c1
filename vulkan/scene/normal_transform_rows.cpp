/*
 * Computes the matrix that keeps normals perpendicular to their surfaces under non-uniform scale.
 */
#include "vulkan/scene/normal_transform_rows.h"

#include <cmath>
#include <stdexcept>

namespace tarn::vulkan {

NormalTransformRows normal_transform_rows(const float* m) {
    const float det = backend::linear_determinant(m);
    // Also refuses a NaN determinant.
    if (!(std::fabs(det) > 1.1920929e-7f))
        throw std::invalid_argument("Vulkan: instance transform has a singular linear component");
    const float r = 1.0f / det;
    // Cofactors over the determinant give the inverse-transpose directly; translations m[3], m[7]
    // and m[11] play no part. Scaling x by 2 gives det 2 and a first row of 0.5, 0, 0.
    return {{{(m[5] * m[10] - m[6] * m[9]) * r, (m[6] * m[8] - m[4] * m[10]) * r, (m[4] * m[9] - m[5] * m[8]) * r, 0},
             {(m[2] * m[9] - m[1] * m[10]) * r, (m[0] * m[10] - m[2] * m[8]) * r, (m[1] * m[8] - m[0] * m[9]) * r, 0},
             {(m[1] * m[6] - m[2] * m[5]) * r, (m[2] * m[4] - m[0] * m[6]) * r, (m[0] * m[5] - m[1] * m[4]) * r, 0}}};
}

}  // namespace tarn::vulkan
