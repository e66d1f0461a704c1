#include "shared_bindings/execution/execution_envelope.h"

#include <utility>

#include "shared_bindings/execution/execution_record_dict.h"

namespace tarn::bindings {

pybind11::dict make_execution_envelope(const pybind11::object& payload, const backend::ExecutionRecord& record) {
    // The record dictionary is built first so that a refusal leaves nothing behind.
    pybind11::dict execution = execution_record_dict(record);
    pybind11::dict out;
    out["payload"] = payload;
    out["_execution"] = std::move(execution);
    return out;
}

}  // namespace tarn::bindings
