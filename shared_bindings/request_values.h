#pragma once
// Values of request dictionaries (and of the sequences inside them) as the
// C++ scalars the parsers fill. An integer is read by the strict integer
// reader: a value outside its type is an OverflowError naming the key and
// the range. Anything else goes through the binding layer's conversion; a
// value it refuses (a float where an integer belongs, an array where a
// number belongs) is the binding layer's cast error (RuntimeError) naming
// the key.

#include <pybind11/pybind11.h>

#include <string>
#include <type_traits>

#include "shared_bindings/integer_arguments.h"

namespace tarn::bindings {

namespace py = pybind11;

// The value under `key`. A missing key is a KeyError (its argument the key)
// that is also a ValueError, with the message "request key '<key>' is
// missing".
py::object request_value(const py::dict& request, const char* key);

template <class T>
constexpr const char* request_value_kind() {
    if constexpr (std::is_same_v<T, bool>) {
        return "a bool";
    } else if constexpr (std::is_floating_point_v<T>) {
        return "a float";
    } else {
        static_assert(std::is_same_v<T, std::string>, "request scalars are integers, floats, bools or strings");
        return "a str";
    }
}

// `value` (found under `name`) as T.
template <class T>
T request_value_as(py::handle value, const char* name) {
    if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        return integer_argument<T>(value, name, NotAnInteger::cast_error);
    } else {
        py::detail::make_caster<T> caster;
        if (!caster.load(value, /*convert=*/true)) refuse_conversion(value, request_value_kind<T>(), name);
        return py::detail::cast_op<T>(std::move(caster));
    }
}

// The value under `key` as an integer of type T.
template <class T>
T request_integer(const py::dict& request, const char* key) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    return request_value_as<T>(request_value(request, key), key);
}

// The value under `key` as T, whatever scalar T is.
template <class T>
T request_scalar(const py::dict& request, const char* key) {
    return request_value_as<T>(request_value(request, key), key);
}

}  // namespace tarn::bindings
