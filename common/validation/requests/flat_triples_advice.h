#pragma once
// What a refusal of a one-dimensional (x, y, z) array adds for an (n, 3)
// array, one triple per row: how to pass it flattened.

#include <string>

#include "common/requests/array_view.h"

namespace tarn::validation {

// "; pass an (n, 3) array flattened: <name>.ravel()" for an (n, 3) array;
// empty for any other shape.
inline std::string flat_directions_advice(const requests::FloatArray& triples, const char* name) {
    if (triples.ndim != 2 || triples.shape[1] != 3) return "";
    return std::string("; pass an (n, 3) array flattened: ") + name + ".ravel()";
}

}  // namespace tarn::validation
