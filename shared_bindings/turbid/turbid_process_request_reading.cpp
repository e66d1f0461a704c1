/*
 * Typed readers that turn entries of a request dictionary into native values or raise a Python
 * error. Plain scalars go straight to the shared request helpers, the formulation code gets
 * stricter checks of its own, and float arrays share one length rule. The readers hold no state,
 * so the order in which a parser calls them decides which error a bad request reports first.
 */
#include "shared_bindings/turbid/turbid_process_request_reading.h"

#include <pybind11/numpy.h>

#include <cstdint>
#include <string>

#include "shared_bindings/array_conversion.h"
#include "shared_bindings/request_values.h"
#include "shared_bindings/turbid/turbid_state_token_dict.h"

namespace tarn::bindings::turbid_request {
uint32_t read_u32(const py::dict& d, const char* key) { return request_integer<uint32_t>(d, key); }

uint64_t read_u64(const py::dict& d, const char* key) { return request_integer<uint64_t>(d, key); }

int32_t read_i32(const py::dict& d, const char* key) { return request_integer<int32_t>(d, key); }

// Going through the signed 32-bit reader means 2 and -1 both count as true, while a value too
// large for 32 bits is an error and not true.
bool read_flag(const py::dict& d, const char* key) { return read_i32(d, key) != 0; }

float read_f32(const py::dict& d, const char* key) { return request_scalar<float>(d, key); }

uint8_t read_formulation(const py::dict& d, const char* key) {
    const py::object value = request_value(d, key);
    // Python's bool is a subclass of int, so without the second test True would pass as code 1.
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr())) {
        throw py::value_error("formulation must contain exact integer enum values");
    }
    int overflow = 0;
    // An integer too large for long long sets the overflow flag without raising a Python
    // exception, so 2**70 ends in the same range error as 2.
    const long long code = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0 || code < 0 || code > 1) throw py::value_error("formulation enum is outside [0, 1]");
    return static_cast<uint8_t>(code);
}

py::dict as_dict(py::handle value) {
    // The converting constructor keeps a dict (or subclass) and calls dict() on anything else.
    return py::dict(py::reinterpret_borrow<py::object>(value));
}

py::sequence read_sequence(const py::dict& d, const char* key) { return py::sequence(request_value(d, key)); }

turbid::TurbidStateToken read_state_token(const py::dict& d, const char* key) {
    return read_turbid_state_token(as_dict(request_value(d, key)));
}

void append_float_vector(const py::object& value, const char* name, uint64_t expected, std::vector<float>& out) {
    // An expected count of 0 becomes the range 1 to UINT64_MAX, while 6 becomes 6 to 6. A caller
    // therefore cannot use 0 to ask for an empty array.
    const uint64_t least = expected == 0 ? 1 : expected, most = expected == 0 ? UINT64_MAX : expected;
    if (!append_real_floats(value, least, most, out))
        throw py::value_error(std::string(name) + " must be a one-dimensional float array");
}

std::vector<float> read_float_vector(const py::object& value, const char* name, uint64_t expected) {
    std::vector<float> out;
    append_float_vector(value, name, expected, out);
    return out;
}

}  // namespace tarn::bindings::turbid_request
