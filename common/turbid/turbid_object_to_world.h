#pragma once
// A component's boundary vertex placed in the world. Sampling, relation
// synthesis and the relation coverage check all place vertices with this one
// function, so their world vertices agree bit for bit.

#include <array>

namespace tarn::turbid {

// `m` is the component's 3 x 4 object_to_world, row by row; float arithmetic
// in a fixed order.
inline std::array<float, 3> turbid_object_to_world(const std::array<float, 12>& m, float x, float y, float z) {
    return {m[0] * x + m[1] * y + m[2] * z + m[3], m[4] * x + m[5] * y + m[6] * z + m[7],
            m[8] * x + m[9] * y + m[10] * z + m[11]};
}

}  // namespace tarn::turbid
