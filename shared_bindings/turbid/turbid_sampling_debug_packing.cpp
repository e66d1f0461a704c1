/*
 * Wraps a sampling result in a dictionary with two parts: the samples under "payload" and a record
 * of which backend and executor produced them under "_execution".
 */
#include "shared_bindings/turbid/turbid_sampling_debug_packing.h"

#include <stdexcept>

#include "common/execution/execution_identity_names.h"
#include "shared_bindings/turbid/turbid_leaf_area_sample_packing.h"

namespace tarn::bindings {

namespace py = pybind11;

py::dict pack_turbid_sampling_debug_result(const backend::TurbidSamplingDebugResult& result) {
    const char* backend = backend::execution_backend_name(result.identity.backend);
    // An identity without a name comes back as null, which must be caught before it is used to
    // build a Python string.
    if (backend == nullptr) throw std::runtime_error("unknown native backend identity");
    py::dict execution;
    execution["backend"] = py::str(backend);
    execution["workflow"] = py::str("_turbid_sampling_debug");
    execution["executor"] = py::str(result.identity.executor);
    execution["native"] = py::bool_(result.identity.native);
    py::dict out;
    // The result is passed where a sample set is expected, so the payload has the same keys as any
    // other packed sample set.
    out["payload"] = pack_turbid_leaf_area_samples(result);
    out["_execution"] = execution;
    return out;
}

}  // namespace tarn::bindings
