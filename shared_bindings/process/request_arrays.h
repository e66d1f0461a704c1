#pragma once
// How a process request dictionary's values become arrays that a request
// view points into. Converted arrays take anything NumPy can turn into an
// array (cast to the element type, made C-contiguous, used in place when
// already so) whose values the cast keeps: integers that fit the element
// type, whole numbers for integer elements, no complex numbers. Strict arrays
// take no conversion at all.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <limits>
#include <type_traits>

#include "common/process/request_buffer.h"
#include "shared_bindings/array_conversion.h"
#include "shared_bindings/request_values.h"

namespace tarn::bindings {

namespace py = pybind11;

template <class T>
using ConvertedArray = py::array_t<T, py::array::c_style | py::array::forcecast>;

[[noreturn]] void throw_not_rank_one(const char* key);

// For an integer, bool or float array: ValueError "<key> must hold whole
// numbers in [<lowest>, <highest>]" for a fraction or NaN, OverflowError
// "<key> holds a value outside [<lowest>, <highest>]" for a value outside.
void require_integers_within(const py::array& array, const char* key, int64_t lowest, uint64_t highest);

template <class T>
ConvertedArray<T> converted_array(const py::object& value, const char* key) {
    const py::array array = declared_array(value, key);
    if constexpr (std::is_integral_v<T>) {
        // A forced cast wraps 2^32 to 0 and cuts 1.5 to 1.
        require_integers_within(array, key, static_cast<int64_t>(std::numeric_limits<T>::min()),
                                static_cast<uint64_t>(std::numeric_limits<T>::max()));
    }
    return ConvertedArray<T>(array);
}

// The value under `key`, converted. A missing key raises the missing-key
// error of request_value and an unconvertible value NumPy's own error.
template <class T>
ConvertedArray<T> converted_array(const py::dict& request, const char* key) {
    return converted_array<T>(request_value(request, key), key);
}

// The value under `key`, converted; anything but one dimension is a
// ValueError "<key> must be rank one".
template <class T>
ConvertedArray<T> converted_rank_one_array(const py::dict& request, const char* key) {
    ConvertedArray<T> array = converted_array<T>(request, key);
    if (array.ndim() != 1) throw_not_rank_one(key);
    return array;
}

// The data and element count of a converted array, as a view buffer.
template <class T>
backend::RequestBuffer<T> buffer_of(const ConvertedArray<T>& array) {
    return {array.data(), static_cast<uint64_t>(array.size())};
}

// The whole array as a view buffer; anything but one dimension is refused
// with the physiology rank message (ValueError).
backend::RequestBuffer<float> require_1d_buffer(const ConvertedArray<float>& array);

// `value` as it is: a one-dimensional C-contiguous NumPy array of exactly
// NumPy's own descriptor for T, with `count` entries. Anything else (a list,
// another dtype, a strided view, a value NumPy cannot make into an array) is a
// ValueError with `message`.
py::array strict_array(const py::handle& value, const py::dtype& dtype, uint64_t count, const char* message);

template <class T>
py::array strict_array(const py::handle& value, uint64_t count, const char* message) {
    return strict_array(value, py::dtype::of<T>(), count, message);
}

}  // namespace tarn::bindings
