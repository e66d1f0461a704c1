#pragma once
// Reading typed values out of the turbid request dictionaries. A missing key
// raises the dictionary's KeyError, a value of the wrong type or out of range
// for its width the binding layer's cast error.

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <string>

#include "shared_bindings/array_conversion.h"

namespace tarn::bindings::turbid_dict {

namespace py = pybind11;

// A dict or sequence as it is; anything else is the binding layer's cast
// error (py::cast would build a dict from a list of pairs).
template <class T>
T as_object(py::handle value, const char* expected) {
    if (!py::isinstance<T>(value)) {
        const std::string type_name = py::str(py::type::handle_of(value));
        throw py::cast_error("Unable to cast Python instance of type " + type_name + " to " + expected);
    }
    return py::reinterpret_borrow<T>(value);
}

template <class T>
T read(const py::dict& d, const char* key) {
    return d[key].cast<T>();
}

inline py::sequence read_sequence(const py::dict& d, const char* key) {
    return as_object<py::sequence>(py::object(d[key]), "a sequence");
}

template <class T>
void read_optional(const py::dict& d, const char* key, T& value) {
    if (d.contains(key)) value = read<T>(d, key);
}

// Exactly N values of a sequence; false for another length.
template <class T, std::size_t N>
bool read_exactly(const py::dict& d, const char* key, std::array<T, N>& values) {
    const py::sequence sequence = read_sequence(d, key);
    if (sequence.size() != N) return false;
    std::array<T, N> read_values;
    for (std::size_t i = 0; i < N; ++i) read_values[i] = sequence[i].cast<T>();
    values = read_values;
    return true;
}

// A C-contiguous copy (or the array itself when it already is one) of the
// value, or a null handle when NumPy cannot convert it. An array of absurd
// declared length is refused first (require_declared_extents).
template <class Array>
Array converted(const py::dict& d, const char* key) {
    const py::object value = d[key];
    require_declared_extents(value, key);  // before the copy
    return Array::ensure(value);
}

}  // namespace tarn::bindings::turbid_dict
