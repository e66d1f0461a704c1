#pragma once
// NumPy <-> native conversions shared by the bindings of every module.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/geometry/vector_types.h"

namespace tarn::bindings {

namespace py = pybind11;

// Any array-like, cast to float32 / int32; float32 input keeps its strides.
using F32Array = py::array_t<float, py::array::forcecast>;
using I32Array = py::array_t<int32_t, py::array::forcecast>;
using F32ArrayC = py::array_t<float, py::array::c_style | py::array::forcecast>;
using I32ArrayC = py::array_t<int32_t, py::array::c_style | py::array::forcecast>;
using F64ArrayC = py::array_t<double, py::array::c_style | py::array::forcecast>;
using U32ArrayC = py::array_t<uint32_t, py::array::c_style | py::array::forcecast>;
using U64ArrayC = py::array_t<uint64_t, py::array::c_style | py::array::forcecast>;

inline bool has_shape_n_by(const py::array& a, py::ssize_t cols) { return a.ndim() == 2 && a.shape(1) == cols; }

// ValueError naming the dimension count unless `a` is one-dimensional;
// `advice`, when given, follows it.
inline void require_one_dimensional(const py::array& a, const std::string& advice = "") {
    if (a.ndim() != 1) {
        throw std::domain_error("array has incorrect number of dimensions: " + std::to_string(a.ndim()) +
                                "; expected 1" + advice);
    }
}

// An array-like taken as 32-bit integers without wrapping or truncating (a
// forced cast would turn 2^32 + 1 into 1 and 1.5 into 1): integers must fit
// and floats must be whole, else ValueError naming `name`. Other inputs
// convert as NumPy converts them.
inline I32ArrayC exact_int32_array(const py::handle& value, const char* name) {
    if (py::isinstance<I32ArrayC>(value)) return py::reinterpret_borrow<I32ArrayC>(value);
    const py::array a = py::module_::import("numpy").attr("asarray")(value);
    const char kind = a.dtype().kind();
    const bool integer = kind == 'i' || kind == 'u';
    if ((integer || kind == 'f') && a.size() > 0) {
        if (kind == 'f') {
            const bool whole = py::bool_(a.attr("__eq__")(a.attr("round")()).attr("all")());
            if (!whole) throw py::value_error(std::string(name) + " must hold whole numbers (finite, no fraction)");
        }
        // Python integers compare exactly, whatever the dtype.
        const py::object lowest = a.attr("min")().attr("item")(), highest = a.attr("max")().attr("item")();
        if (lowest < py::int_(INT32_MIN) || highest > py::int_(INT32_MAX))
            throw py::value_error(std::string(name) + " holds a value outside the 32-bit integer range");
    }
    return I32ArrayC(a);
}

// ValueError "<name> declares <n> entries along an axis; at most 2147483647
// are accepted" when the value is a NumPy array with such an axis (a
// zero-stride view declares any length without holding it).
void require_declared_extents(const py::handle& value, const char* name);

// The value as a NumPy array of its own type (an array as it is, with its
// strides; a list as NumPy infers it), refused by its declared shape before
// anything is copied or cast: an axis longer than the bindings index (2^31 - 1
// entries) or complex values are a ValueError naming `name`.
py::array declared_array(const py::handle& value, const char* name);

// The values of a one-dimensional array-like of real numbers, cast to
// float32 and appended to `out`; false, with nothing appended, for another
// rank, a length outside [min_length, max_length] or above 2^31 - 1, complex
// values (a cast would drop the imaginary part) or a value NumPy cannot make
// into an array. The length is checked as declared, before anything is
// converted; a float32 view is read through its strides.
bool append_real_floats(const py::handle& value, uint64_t min_length, uint64_t max_length, std::vector<float>& out);

// Every value of a C-ordered array, whatever its shape.
template <class T>
std::vector<T> flat_values(const py::array_t<T, py::array::c_style | py::array::forcecast>& a) {
    return std::vector<T>(a.data(), a.data() + a.size());
}

// Rows of an (N, 3) array, read through its strides.
inline std::vector<float3> rows_float3(const F32Array& a) {
    auto v = a.unchecked<2>();
    std::vector<float3> out(static_cast<std::size_t>(v.shape(0)));
    for (py::ssize_t i = 0; i < v.shape(0); ++i) out[static_cast<std::size_t>(i)] = {v(i, 0), v(i, 1), v(i, 2)};
    return out;
}

inline std::vector<int3> rows_int3(const I32Array& a) {
    auto v = a.unchecked<2>();
    std::vector<int3> out(static_cast<std::size_t>(v.shape(0)));
    for (py::ssize_t i = 0; i < v.shape(0); ++i) out[static_cast<std::size_t>(i)] = {v(i, 0), v(i, 1), v(i, 2)};
    return out;
}

inline std::vector<float2> rows_float2(const F32Array& a) {
    auto v = a.unchecked<2>();
    std::vector<float2> out(static_cast<std::size_t>(v.shape(0)));
    for (py::ssize_t i = 0; i < v.shape(0); ++i) out[static_cast<std::size_t>(i)] = {v(i, 0), v(i, 1)};
    return out;
}

// A new NumPy array holding a copy of `values`, with the given shape: zeros
// for no values; values that do not fill the shape exactly are a packing
// fault (std::logic_error), never copied past the array or left unset.
template <class T>
py::array_t<T> to_numpy(const std::vector<T>& values, std::vector<py::ssize_t> shape) {
    std::size_t count = 1;
    for (const py::ssize_t n : shape) count *= static_cast<std::size_t>(n < 0 ? 0 : n);
    if (!values.empty() && values.size() != count) {
        throw std::logic_error("result packing: " + std::to_string(values.size()) + " values for a shape of " +
                               std::to_string(count));
    }
    py::array_t<T> out(shape);
    if (values.empty()) {
        if (count > 0) std::memset(out.mutable_data(), 0, count * sizeof(T));
    } else {
        std::memcpy(out.mutable_data(), values.data(), values.size() * sizeof(T));
    }
    return out;
}

template <class T>
py::array_t<T> to_numpy(const std::vector<T>& values) {
    return to_numpy(values, {static_cast<py::ssize_t>(values.size())});
}

}  // namespace tarn::bindings
