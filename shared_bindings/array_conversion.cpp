#include "shared_bindings/array_conversion.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace tarn::bindings {

void require_declared_extents(const py::handle& value, const char* name) {
    if (!py::isinstance<py::array>(value)) return;
    const auto array = py::reinterpret_borrow<py::array>(value);
    for (py::ssize_t axis = 0; axis < array.ndim(); ++axis) {
        if (array.shape(axis) > std::numeric_limits<int32_t>::max())
            throw std::invalid_argument(std::string(name) + " declares " + std::to_string(array.shape(axis)) +
                                        " entries along an axis; at most 2147483647 are accepted");
    }
}

py::array declared_array(const py::handle& value, const char* name) {
    // np.asarray keeps an array (a zero-stride view of 2^31 rows included)
    // as it is; a list becomes an array no larger than the list.
    const py::array array = py::isinstance<py::array>(value)
                                ? py::reinterpret_borrow<py::array>(value)
                                : py::array(py::module_::import("numpy").attr("asarray")(value));
    require_declared_extents(array, name);
    if (array.dtype().kind() == 'c') throw std::invalid_argument(std::string(name) + " must hold real numbers");
    return array;
}

bool append_real_floats(const py::handle& value, uint64_t min_length, uint64_t max_length, std::vector<float>& out) {
    // No descriptor and no flags: an array comes back as it is, anything else
    // as NumPy infers it, so nothing is cast or copied yet.
    PyObject* raw = py::detail::npy_api::get().PyArray_FromAny_(value.ptr(), nullptr, 0, 0, 0, nullptr);
    if (raw == nullptr) {
        PyErr_Clear();
        return false;
    }
    const auto declared = py::reinterpret_steal<py::array>(raw);
    if (declared.ndim() != 1 || declared.dtype().kind() == 'c') return false;
    // No more entries than the bindings index, whatever the caller allows.
    const auto length = static_cast<uint64_t>(declared.shape(0));
    if (length < min_length || length > max_length || length > std::numeric_limits<int32_t>::max()) return false;
    const F32Array values = F32Array::ensure(declared);  // float32 keeps its strides
    if (!values) {
        PyErr_Clear();
        return false;
    }
    const auto v = values.unchecked<1>();
    out.reserve(out.size() + length);
    for (py::ssize_t i = 0; i < v.shape(0); ++i) out.push_back(v(i));
    return true;
}

}  // namespace tarn::bindings
