#include "shared_bindings/turbid/turbid_process_request_reading.h"

#include <pybind11/numpy.h>

#include <string>

#include "shared_bindings/turbid/turbid_state_token_dict.h"

namespace tarn::bindings::turbid_request {
namespace {

[[noreturn]] void refuse(py::handle value, const char* target) {
    const std::string type_name = py::str(py::type::handle_of(value));
    throw py::cast_error("Unable to cast Python instance of type " + type_name + " to " + target);
}

// The cast of pybind11 would pass a NumPy float32 through int() and truncate
// 8.5 rays to 8; only exact integer conversions are taken here.
template <class T>
T read_integer(const py::dict& d, const char* key, const char* target) {
    const py::object value = d[key];
    py::object number = value;
    if (!PyLong_Check(value.ptr())) {
        PyObject* index = PyNumber_Index(value.ptr());
        if (index == nullptr) {
            PyErr_Clear();
            refuse(value, target);
        }
        number = py::reinterpret_steal<py::object>(index);
    }
    py::detail::make_caster<T> caster;
    if (!caster.load(number, /*convert=*/false)) refuse(value, target);
    return py::detail::cast_op<T>(caster);
}

}  // namespace

uint32_t read_u32(const py::dict& d, const char* key) {
    return read_integer<uint32_t>(d, key, "an unsigned 32-bit integer");
}

uint64_t read_u64(const py::dict& d, const char* key) {
    return read_integer<uint64_t>(d, key, "an unsigned 64-bit integer");
}

int32_t read_i32(const py::dict& d, const char* key) {
    return read_integer<int32_t>(d, key, "a signed 32-bit integer");
}

bool read_flag(const py::dict& d, const char* key) { return read_i32(d, key) != 0; }

float read_f32(const py::dict& d, const char* key) {
    const py::object value = d[key];
    py::detail::make_caster<float> caster;
    if (!caster.load(value, /*convert=*/true)) refuse(value, "a float");
    return py::detail::cast_op<float>(caster);
}

uint8_t read_formulation(const py::dict& d, const char* key) {
    const py::object value = d[key];
    if (!PyLong_Check(value.ptr()) || PyBool_Check(value.ptr())) {
        throw py::value_error("formulation must contain exact integer enum values");
    }
    int overflow = 0;
    const long long code = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow != 0 || code < 0 || code > 1) throw py::value_error("formulation enum is outside [0, 1]");
    return static_cast<uint8_t>(code);
}

py::dict as_dict(py::handle value) {
    // The converting constructor keeps a dict (or subclass) and calls dict() on anything else.
    return py::dict(py::reinterpret_borrow<py::object>(value));
}

py::sequence read_sequence(const py::dict& d, const char* key) { return py::sequence(py::object(d[key])); }

turbid::TurbidStateToken read_state_token(const py::dict& d, const char* key) {
    return read_turbid_state_token(as_dict(py::object(d[key])));
}

void append_float_vector(const py::object& value, const char* name, uint64_t expected, std::vector<float>& out) {
    using Array = py::array_t<float, py::array::c_style | py::array::forcecast>;
    const Array a = Array::ensure(value);
    const bool usable = a && a.ndim() == 1 && a.size() > 0 &&
                        (expected == 0 || static_cast<uint64_t>(a.size()) == expected);
    if (!usable) throw py::value_error(std::string(name) + " must be a one-dimensional float array");
    out.insert(out.end(), a.data(), a.data() + a.size());
}

std::vector<float> read_float_vector(const py::object& value, const char* name, uint64_t expected) {
    std::vector<float> out;
    append_float_vector(value, name, expected, out);
    return out;
}

}  // namespace tarn::bindings::turbid_request
