#pragma once
// Integers as the C++ types the bindings pass on, without wrapping or
// truncating. A value is taken when it is a Python int or has an exact
// integer conversion (__index__, as NumPy integers and bools have); a float
// of any kind, even a whole one, is refused rather than cut. A value outside
// the C++ type is an OverflowError naming the argument and the range.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <limits>
#include <type_traits>

namespace tarn::bindings {

namespace py = pybind11;

// How a value that is not an integer is refused: as a function argument of
// the wrong type (TypeError) or as a request value that does not convert
// (the binding layer's cast error, RuntimeError). Both messages name it.
enum class NotAnInteger { type_error, cast_error };

// The cast error "Unable to cast Python instance of type <type> to <target>
// (<name>)", as the binding layer words it, with the name added.
[[noreturn]] void refuse_conversion(py::handle value, const char* target, const char* name);

// The value if it lies in [lowest, highest], else OverflowError
// "<name> must be an integer in [<lowest>, <highest>]".
int64_t signed_integer(py::handle value, const char* name, int64_t lowest, int64_t highest, NotAnInteger kind);
uint64_t unsigned_integer(py::handle value, const char* name, uint64_t highest, NotAnInteger kind);

template <class T>
T integer_argument(py::handle value, const char* name, NotAnInteger kind = NotAnInteger::type_error) {
    static_assert(std::numeric_limits<T>::is_integer);
    if constexpr (std::numeric_limits<T>::is_signed) {
        return static_cast<T>(signed_integer(value, name, std::numeric_limits<T>::min(),
                                             std::numeric_limits<T>::max(), kind));
    } else {
        return static_cast<T>(unsigned_integer(value, name, std::numeric_limits<T>::max(), kind));
    }
}

}  // namespace tarn::bindings
