#pragma once
// The values of a spectral parameter table as the scenes' upload and update
// methods take them.

#include <vector>

#include "shared_bindings/array_conversion.h"

namespace tarn::bindings {

// The values in C order, refused by the declared size before anything is
// copied: more values than a 32-bit table offset reaches (ValueError) or
// than the machine's memory holds (MemoryError). `one_dimensional`: any
// other rank is a ValueError "array has incorrect number of dimensions: ..."
// (otherwise every element of any shape is taken).
std::vector<float> spectral_table_values(const py::object& value, bool one_dimensional);

}  // namespace tarn::bindings
