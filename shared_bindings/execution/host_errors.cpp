#include "shared_bindings/execution/host_errors.h"

#include <pybind11/pybind11.h>

#include "common/transport/feature_unavailable.h"
#include "common/transport/transport_failure.h"
#include "shared_bindings/module/module_backend.h"

namespace tarn::bindings {

namespace py = pybind11;

// Module-local: with several backend modules in one process, each translates
// only what its own functions raise.
void register_host_error_translators(const char* backend) {
    set_module_backend(backend);
    py::register_local_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const backend::TransportFailure& e) {
            // A transport failure that ended a worker of a renderer without a flag word.
            try {
                raise_backend_feature_unavailable(module_backend(), "homogeneous_medium",
                                                  transport_failure_message(e.code()), py::none(), py::int_(e.code()));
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
