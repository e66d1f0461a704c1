#pragma once
// The result form of the process units and the thermal binding: the payload
// beside its "_execution" dictionary. Call with the interpreter lock held.

#include <pybind11/pybind11.h>

#include "common/execution/execution_record.h"

namespace tarn::bindings {

// A new dictionary of exactly "payload" (the given object, a new reference)
// then "_execution". Raises as execution_record_dict does.
pybind11::dict make_execution_envelope(const pybind11::object& payload, const backend::ExecutionRecord& record);

}  // namespace tarn::bindings
