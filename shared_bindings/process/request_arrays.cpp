#include "shared_bindings/process/request_arrays.h"

#include <stdexcept>
#include <string>

namespace tarn::bindings {

void require_integers_within(const py::array& array, const char* key, int64_t lowest, uint64_t highest) {
    const char kind = array.dtype().kind();
    if (array.size() == 0 || kind == 'b' || (kind != 'i' && kind != 'u' && kind != 'f')) return;
    const std::string range = "[" + std::to_string(lowest) + ", " + std::to_string(highest) + "]";
    if (kind == 'f') {
        const bool whole = py::bool_(array.attr("__eq__")(array.attr("round")()).attr("all")());
        if (!whole) throw std::invalid_argument(std::string(key) + " must hold whole numbers in " + range);
    }
    // Python numbers compare exactly whatever the dtype.
    const py::object least = array.attr("min")().attr("item")(), most = array.attr("max")().attr("item")();
    if (least < py::int_(lowest) || most > py::int_(highest))
        throw std::overflow_error(std::string(key) + " holds a value outside " + range);
}

void throw_not_rank_one(const char* key) { throw std::invalid_argument(std::string(key) + " must be rank one"); }

backend::RequestBuffer<float> require_1d_buffer(const ConvertedArray<float>& array) {
    if (array.ndim() != 1) throw std::invalid_argument("physiology element inputs must be rank one");
    return {array.data(), static_cast<uint64_t>(array.shape(0))};
}

py::array strict_array(const py::handle& value, const py::dtype& dtype, uint64_t count, const char* message) {
    auto& api = py::detail::npy_api::get();
    // No descriptor and no flags but "give me an array": NumPy wraps or infers,
    // it never casts, so a list ends up int64 or float64 and is refused below.
    PyObject* raw = api.PyArray_FromAny_(value.ptr(), nullptr, 0, 0, py::detail::npy_api::NPY_ARRAY_ENSUREARRAY_,
                                         nullptr);
    if (raw == nullptr) {
        PyErr_Clear();
        throw std::invalid_argument(message);
    }
    auto array = py::reinterpret_steal<py::array>(raw);
    // Identity, not equivalence: a byte-swapped or subclassed descriptor is refused.
    const bool exact = array.dtype().ptr() == dtype.ptr() && array.ndim() == 1 &&
                       (array.flags() & py::array::c_style) != 0 && static_cast<uint64_t>(array.shape(0)) == count;
    if (!exact) throw std::invalid_argument(message);
    return array;
}

}  // namespace tarn::bindings
