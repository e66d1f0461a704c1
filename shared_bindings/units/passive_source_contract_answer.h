#pragma once
// The source composition unit's test function, the same on every backend
// but for the names it reports: the passive source contract evaluated on the
// host and returned as a flat dictionary.

#include <pybind11/pybind11.h>

#include <cstdint>

namespace tarn::bindings {

// "backend", "workflow" ("passive_source_evaluation"), "executor", "native",
// "source_mode" and "radiance"; the contract's refusals (mode first) raise
// before the dictionary is made.
pybind11::dict passive_source_contract_answer(const char* backend, const char* executor, int32_t mode,
                                              float reflected_solar, float thermal_exitance, float sif);

}  // namespace tarn::bindings
