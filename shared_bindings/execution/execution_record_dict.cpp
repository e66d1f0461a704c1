/*
 * Turns an execution record into a Python dictionary: the shared list supplies checked entries in
 * order, and each is stored under its key as text, flag or number.
 */
#include "shared_bindings/execution/execution_record_dict.h"

#include "common/execution/execution_record_entries.h"

namespace tarn::bindings {

namespace py = pybind11;

pybind11::dict execution_record_dict(const backend::ExecutionRecord& record) {
    // Validation and key order live in the shared entry list; this only converts.
    const auto entries = backend::execution_record_entries(record);
    py::dict out;
    for (const auto& e : entries) {
        // Built from pointer and length, so the key needs no terminating null.
        py::str key(e.key.data(), e.key.size());
        switch (e.kind) {
            case backend::ExecutionValueKind::text: out[key] = py::str(e.text.data(), e.text.size()); break;
            case backend::ExecutionValueKind::flag: out[key] = py::bool_(e.flag); break;
            case backend::ExecutionValueKind::seconds: out[key] = py::float_(e.seconds); break;
        }
    }
    return out;
}

}  // namespace tarn::bindings
