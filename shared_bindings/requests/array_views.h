#pragma once
// NumPy arrays handed to a simulation as request arrays: their values, count
// and shape, for the checks every backend shares. The array must outlive the
// request that points into it.

#include <pybind11/numpy.h>

#include <algorithm>

#include "common/requests/array_view.h"
#include "shared_bindings/array_conversion.h"

namespace tarn::bindings {

template <class T, int Flags>
requests::ArrayView<T> array_view(const py::array_t<T, Flags>& a) {
    requests::ArrayView<T> v;
    v.data = a.data();
    v.size = static_cast<int64_t>(a.size());
    v.ndim = static_cast<int32_t>(a.ndim());
    for (py::ssize_t k = 0; k < std::min<py::ssize_t>(a.ndim(), 3); ++k) v.shape[k] = a.shape(k);
    return v;
}

// None stands for an empty array; anything else is converted, and a NumPy
// conversion error propagates as NumPy raised it.
inline F32ArrayC optional_float_array(const py::object& value) {
    if (value.is_none()) return F32ArrayC(py::ssize_t{0});
    return F32ArrayC(value);
}

}  // namespace tarn::bindings
