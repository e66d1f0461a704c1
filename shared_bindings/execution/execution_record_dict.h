#pragma once
// The "_execution" dictionary every result carries. Call with the
// interpreter lock held.

#include <pybind11/pybind11.h>

#include "common/execution/execution_record.h"

namespace tarn::bindings {

// A new dictionary of the record's published entries in order. Raises
// RuntimeError "unknown native backend identity" / "unknown native workflow
// identity" for codes with no name, and the pending Python error when a
// string is not valid UTF-8; no partial dictionary escapes.
pybind11::dict execution_record_dict(const backend::ExecutionRecord& record);

}  // namespace tarn::bindings
