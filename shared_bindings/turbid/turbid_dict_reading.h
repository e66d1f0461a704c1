#pragma once
// Reading typed values out of the turbid request dictionaries. A missing key
// raises the dictionary's KeyError; values are read as request_values.h
// reads them (an integer out of range for its width an OverflowError, a
// value of the wrong type the binding layer's cast error, each naming the
// key).

#include <pybind11/pybind11.h>

#include <array>
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "shared_bindings/array_conversion.h"
#include "shared_bindings/request_values.h"

namespace tarn::bindings::turbid_dict {

namespace py = pybind11;

// A dict or sequence (found under `name`) as it is; anything else is the
// binding layer's cast error naming it (py::cast would build a dict from a
// list of pairs).
template <class T>
T as_object(py::handle value, const char* expected, const char* name) {
    if (!py::isinstance<T>(value)) refuse_conversion(value, expected, name);
    return py::reinterpret_borrow<T>(value);
}

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

inline py::sequence read_sequence(const py::dict& d, const char* key) {
    return as_object<py::sequence>(py::object(d[key]), "a sequence", key);
}

// A scalar, or a vector of scalars from a sequence (each value read under
// the key).
template <class T>
T read(const py::dict& d, const char* key) {
    if constexpr (is_vector<T>::value) {
        const py::sequence sequence = read_sequence(d, key);
        require_declared_extents(sequence, key);  // before the reservation
        T values;
        values.reserve(sequence.size());
        // Held while read: a NumPy array makes its elements as they are asked for.
        for (const py::object item : sequence) values.push_back(request_value_as<typename T::value_type>(item, key));
        return values;
    } else {
        return request_value_as<T>(d[key], key);
    }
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
    for (std::size_t i = 0; i < N; ++i) read_values[i] = request_value_as<T>(py::object(sequence[i]), key);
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
