#pragma once
// A directional sky table is one [16, 32] block per band, in that order. A
// table of the right size in another shape (a transposed one) would be read
// as the wrong sky, so its shape itself is checked, by every caller alike.

#include <cstdint>
#include <stdexcept>

#include "common/illumination/sky_radiance.h"
#include "common/requests/array_view.h"

namespace tarn::validation {

inline void require_sky_table_shape(const requests::FloatArray& table, int64_t n_bands) {
    if (table.ndim != 3 || table.shape[0] != n_bands || table.shape[1] != illumination::kDirectionalSkyRows ||
        table.shape[2] != illumination::kDirectionalSkyColumns)
        throw std::runtime_error("sky_directional_table must have shape [n_bands, 16, 32]");
}

}  // namespace tarn::validation
