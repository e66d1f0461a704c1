// The radiometer unit: the module's irradiance-receiver contract value.
#include <pybind11/pybind11.h>

#include "shared_bindings/units/unit_binders.h"

namespace tarn::bindings {

void bind_radiometer(pybind11::module_& m) {
    m.def("_irradiance_receiver_contract", [] { return 1; });
}

}  // namespace tarn::bindings
