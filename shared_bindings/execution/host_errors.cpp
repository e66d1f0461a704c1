#include "shared_bindings/execution/host_errors.h"

#include <stdexcept>

#include "common/execution/execution_identity_names.h"
#include "common/transport/feature_unavailable.h"
#include "common/transport/transport_failure.h"
#include "shared_bindings/execution/execution_record_dict.h"

namespace tarn::bindings {

namespace py = pybind11;

void raise_backend_feature_unavailable(const std::string& backend, const std::string& feature,
                                       const std::string& message, const py::object& execution,
                                       const py::object& native_error_flags) {
    py::object cls = py::module_::import("tarn._runtime.backends.interfaces").attr("BackendFeatureUnavailableError");
    py::object error = cls(backend, feature, message);
    if (!execution.is_none()) error.attr("execution") = execution;
    if (!native_error_flags.is_none()) error.attr("native_error_flags") = native_error_flags;
    PyErr_SetObject(cls.ptr(), error.ptr());
    throw py::error_already_set();
}

std::string transport_failure_message(uint32_t flags) {
    std::string message = "native transport aborted";
    if (flags & backend::kBoundaryQueryCapacityExceeded)
        message += "; boundary query capacity (128 instances) exceeded";
    if (flags & backend::kActiveRegionCapacityExceeded) message += "; active region capacity (8 regions) exceeded";
    if (flags & backend::kBoundaryTraversalLimitExceeded) message += "; boundary traversal limit exceeded";
    if (flags & backend::kOverlappingCollisionsNotValidated)
        message += "; overlapping homogeneous and vegetation collisions are not validated";
    if (flags & backend::kRayRefused)
        message += "; a ray with a non-finite or out-of-range origin, direction or distance was refused";
    return message;
}

std::string backend_name(const backend::ExecutionRecord& record) {
    const char* name = backend::execution_backend_name(record.backend);
    if (name == nullptr) throw std::runtime_error("unknown native backend identity");
    return name;
}

void raise_transport_failure(const backend::ExecutionRecord& record, uint32_t flags) {
    raise_backend_feature_unavailable(backend_name(record), "homogeneous_medium", transport_failure_message(flags),
                                      execution_record_dict(record), py::int_(flags));
}

namespace {

// The module's own backend: each module links its own copy of this library.
const char* translated_backend = "embree";

}  // namespace

// Module-local: with several backend modules in one process, each translates
// only what its own functions raise.
void register_host_error_translators(const char* backend) {
    translated_backend = backend;
    py::register_local_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const backend::TransportFailure& e) {
            // A transport failure that ended a worker of a renderer without a flag word.
            try {
                raise_backend_feature_unavailable(translated_backend, "homogeneous_medium",
                                                  transport_failure_message(e.code()),
                                                  py::none(), py::int_(e.code()));
            } catch (py::error_already_set& pending) {
                pending.restore();
            }
        } catch (const backend::FeatureUnavailable& e) {
            try {
                raise_backend_feature_unavailable(e.backend(), e.feature(), e.what());
            } catch (py::error_already_set& pending) {
                pending.restore();
            }
        }
    });
}

}  // namespace tarn::bindings
