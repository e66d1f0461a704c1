/*
 * Fills the trunk record from a flat float array by position. The axis is copied without being
 * normalised, so the caller must supply a unit vector.
 */
#include "common/microwave/trunk_parameters.h"

#include <stdexcept>

namespace tarn::microwave {

MwTrunkParams load_trunk_parameters(const FloatArrayView& values) {
    if (values.ndim != 1 || values.size < kTrunkParameterCount)
        throw std::invalid_argument("trunk parameters must be a 1D array with 7 values");
    const float* v = values.data;
    MwTrunkParams p;
    p.radius = v[0];
    p.length = v[1];
    p.moisture = v[2];
    p.temperature = v[3];
    p.ax_x = v[4];
    p.ax_y = v[5];
    p.ax_z = v[6];
    return p;
}

}  // namespace tarn::microwave
