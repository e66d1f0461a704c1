#pragma once
// Chosen samples of a resident state read from a backend's copy of its
// planes (common/turbid/turbid_state_packing.h): every index and field is
// checked before the first read, so a refused request copies nothing.

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "common/turbid/turbid_state_packing.h"
#include "common/turbid/turbid_state_samples.h"

namespace tarn::backend {

// p_sun, then per field its sunlit and shaded values, at `indices` of a
// state of `n` samples; read(plane, i) returns one value. std::out_of_range
// for an index at or past n or a field past the last state field (the
// planes beyond belong to another field or to the weights).
template <class Read>
TurbidStateSampleValuesByField read_turbid_state_plane_samples(uint64_t n, const std::vector<uint64_t>& indices,
                                                              const std::vector<TurbidStateField>& fields,
                                                              Read&& read) {
    for (const uint64_t i : indices) {
        if (i >= n) throw std::out_of_range("Turbid diagnostic sample index is outside the state");
    }
    for (const TurbidStateField field : fields) {
        if (static_cast<uint64_t>(field) >= kTurbidStateFieldCount) {
            throw std::out_of_range("Turbid diagnostic state field is outside the state");
        }
    }
    TurbidStateSampleValuesByField out;
    out.p_sun.reserve(indices.size());
    for (const uint64_t i : indices) out.p_sun.push_back(read(0, i));
    out.fields.reserve(fields.size());
    for (const TurbidStateField field : fields) {
        TurbidDiagnosticFieldValues values;
        values.field = field;
        const uint64_t code = static_cast<uint64_t>(field);
        for (const uint64_t i : indices) {
            values.sunlit.push_back(read(1 + code, i));
            values.shaded.push_back(read(1 + kTurbidStateFieldCount + code, i));
        }
        out.fields.push_back(std::move(values));
    }
    return out;
}

}  // namespace tarn::backend
