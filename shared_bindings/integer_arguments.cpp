/*
 * Turns Python values into 64-bit C++ integers in two steps: exact_int first obtains a Python int
 * or refuses the kind of value, then signed_integer or unsigned_integer checks the range.
 * integer_argument passes the limits of its own type, so its final narrowing cast cannot change
 * the value. The work goes through the Python C API, so the interpreter lock must be held.
 */
#include "shared_bindings/integer_arguments.h"

#include <string>

namespace tarn::bindings {

void refuse_conversion(py::handle value, const char* target, const char* name) {
    const std::string type_name = py::str(py::type::handle_of(value));
    throw py::cast_error("Unable to cast Python instance of type " + type_name + " to " + target + " (" + name + ")");
}

namespace {

[[noreturn]] void refuse_kind(py::handle value, const char* name, NotAnInteger kind) {
    if (kind == NotAnInteger::type_error) {
        const std::string type_name = py::str(py::type::handle_of(value).attr("__name__"));
        throw py::type_error(std::string(name) + " must be an integer, not " + type_name);
    }
    refuse_conversion(value, "an integer", name);
}

template <class Bound>
[[noreturn]] void refuse_range(const char* name, Bound lowest, Bound highest) {
    throw std::overflow_error(std::string(name) + " must be an integer in [" + std::to_string(lowest) + ", " +
                              std::to_string(highest) + "]");
}

// The value as a Python int: itself, or its exact integer conversion.
py::object exact_int(py::handle value, const char* name, NotAnInteger kind) {
    if (PyLong_Check(value.ptr())) return py::reinterpret_borrow<py::object>(value);
    // PyNumber_Index takes __index__ only: floats and numeric strings fail here.
    PyObject* index = PyNumber_Index(value.ptr());
    if (index == nullptr) {
        // The failed call leaves a Python error set; it is cleared so that only the exception
        // thrown next is reported.
        PyErr_Clear();
        refuse_kind(value, name, kind);
    }
    return py::reinterpret_steal<py::object>(index);
}

}  // namespace

int64_t signed_integer(py::handle value, const char* name, int64_t lowest, int64_t highest, NotAnInteger kind) {
    const py::object number = exact_int(value, name, kind);
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    // On overflow v is -1, which may lie inside the range, so the flag has to be tested as well.
    if (overflow != 0 || v < lowest || v > highest) refuse_range(name, lowest, highest);
    return v;
}

uint64_t unsigned_integer(py::handle value, const char* name, uint64_t highest, NotAnInteger kind) {
    const py::object number = exact_int(value, name, kind);
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    // A negative flag means below the long long range, a positive one above it, where an unsigned
    // value may still fit: 2^63 sets +1 and goes on to the unsigned read below, while -5 sets no
    // flag and is refused by its sign.
    if (overflow < 0 || (overflow == 0 && v < 0)) refuse_range<uint64_t>(name, 0, highest);
    if (overflow == 0) {
        if (static_cast<uint64_t>(v) > highest) refuse_range<uint64_t>(name, 0, highest);
        return static_cast<uint64_t>(v);
    }
    const unsigned long long u = PyLong_AsUnsignedLongLong(number.ptr());
    // The failure value equals 2^64 - 1, itself a valid input, so only the error indicator tells
    // the two apart.
    if (PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        refuse_range<uint64_t>(name, 0, highest);
    }
    if (u > highest) refuse_range<uint64_t>(name, 0, highest);
    return u;
}

}  // namespace tarn::bindings
