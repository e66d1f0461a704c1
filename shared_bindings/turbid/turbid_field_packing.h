#pragma once
// Turbid field diagnostics as Python dictionaries: the dump of one field's
// hierarchy and the report of a scene's field table. Neither carries an
// execution record.

#include <pybind11/pybind11.h>

#include <vector>

#include "common/turbid/turbid_field_commit.h"

namespace tarn::bindings {

// The 34 keys of a field dump; the counters are the scene's.
pybind11::dict pack_turbid_field_dump(const backend::OwnedTurbidField& field,
                                      const backend::TurbidFieldResidencyCounters& counters,
                                      uint64_t buffer_generation_id);

// "fields" (one dict per entry) and the seven counters.
pybind11::dict pack_turbid_field_residency(const std::vector<backend::TurbidFieldBufferDiagnostics>& entries,
                                           const backend::TurbidFieldResidencyCounters& counters);

}  // namespace tarn::bindings
