// Test-only entry points to the process request frame: the array a request
// value becomes, converted or strict, and the joint request's parser.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>

#include "shared_bindings/process/joint_thermo_physiology_request.h"
#include "shared_bindings/process/request_arrays.h"

namespace py = pybind11;
using namespace tarn::bindings;

PYBIND11_MODULE(_process_frame_test_module, m) {
    m.def("_converted_float_array", [](const py::dict& request, const char* key) {
        return py::array(converted_array<float>(request, key));
    });
    m.def("_strict_uint8_array", [](const py::object& value, uint64_t count) {
        return strict_array<uint8_t>(value, count, "value must be a contiguous one-dimensional uint8 array");
    });
    // The element count of a request that parses and validates.
    m.def("_parse_joint_thermo_physiology_request",
          [](const py::dict& request) { return parse_joint_thermo_physiology_request(request).element_count; });
}
