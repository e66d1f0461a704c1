#pragma once
// Where a leaf collision reads a resident spectral source field, whatever
// holds the field (the host's cells or the device records): the row
// cell * 32 + bin of the deepest cell holding the position whose bin of the
// leaf's orientation is populated; coarser cells answer for an empty bin,
// and the root's nearest populated direction for a chain empty throughout.
// `Field` gives cell_count(), populated(cell, bin) and parent(cell) (kNoCell
// for a root).

#include <cmath>
#include <cstdint>
#include <limits>

#include "common/device/host_device.h"
#include "common/geometry/constants.h"
#include "common/geometry/vector_types.h"
#include "common/scene/table_entry.h"
#include "common/transport/transport_fault.h"
#include "common/turbid/turbid_field_geometry.h"

namespace tarn::transport {

inline constexpr uint64_t kNoSourceCell = ~uint64_t{0};

// The populated bin of cell `root` whose centre direction is nearest to the
// upper normal n; -1 when none is populated.
template <class Field>
TARN_HOST_DEVICE int nearest_populated_source_bin(const Field& f, uint64_t root, const float3& normal) {
    const auto n = backend::turbid_field_upper_normal(normal.x, normal.y, normal.z);
    int chosen = -1;
    double best = 0.0;
    for (int k = 0; k < backend::kTurbidFieldBins; ++k) {
        if (!f.populated(root, k)) continue;
        const double zenith = (k / backend::kTurbidFieldPhiBins + 0.5) * kPiDouble / 8.0;
        const double azimuth = (k % backend::kTurbidFieldPhiBins + 0.5) * kPiDouble / 4.0;
        const double d = std::sin(zenith) * std::cos(azimuth) * n[0] + std::sin(zenith) * std::sin(azimuth) * n[1] +
                         std::cos(zenith) * n[2];
        if (chosen < 0 || d > best) {
            chosen = k;
            best = d;
        }
    }
    return chosen;
}

// The row for the deepest cell `cell` of the owner whose cells run
// [root, end); 0 or a fault word.
template <class Field>
TARN_HOST_DEVICE uint32_t turbid_source_row(const Field& f, uint64_t root, uint64_t end, uint64_t cell,
                                            const float3& leaf_normal, uint64_t& row) {
    int bin = backend::turbid_field_orientation_bin_or_none(leaf_normal.x, leaf_normal.y, leaf_normal.z);
    if (bin < 0) return transport_error_code(TransportError::zero_lookup_normal);
    // A chain longer than the owner's cell count cannot be a tree path and
    // ends at the root too.
    for (uint64_t steps = 0;; ++steps) {
        if (!table_has_entry(cell, f.cell_count())) return transport_error_code(TransportError::field_cell_missing);
        if (f.populated(cell, bin)) break;
        const uint64_t parent = f.parent(cell);
        if (parent != kNoSourceCell && steps <= end - root) {
            cell = parent;
            continue;
        }
        cell = root;
        bin = nearest_populated_source_bin(f, root, leaf_normal);
        if (bin < 0) return transport_error_code(TransportError::no_populated_orientation);
        break;
    }
    row = cell * backend::kTurbidFieldBins + static_cast<uint64_t>(bin);
    return 0;
}

// The value of `band` at `row` of a table of `size` floats with `bands` per
// row; 0 with `fault` set when out of range or not finite.
TARN_HOST_DEVICE inline float turbid_source_value(const float* table, uint64_t size, uint64_t row, uint64_t bands,
                                                  uint64_t band, uint32_t& fault) {
    if (!table_has_entry(band, bands)) {
        fault = transport_error_code(TransportError::no_compatible_source);
        return 0.0f;
    }
    const bool in_range =
        row <= (std::numeric_limits<uint64_t>::max() - band) / bands && table_has_entry(row * bands + band, size);
    const float value = in_range ? table[row * bands + band] : 0.0f;
    if (!in_range || !std::isfinite(value)) {
        fault = transport_error_code(TransportError::source_unavailable);
        return 0.0f;
    }
    return value;
}

}  // namespace tarn::transport
