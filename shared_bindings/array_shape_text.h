#pragma once
// An array's shape as NumPy writes it, for the refusals that name the shape
// they were given: (9,) for one axis, (2, 4) for two.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarn::bindings {

inline std::string shape_text(const std::vector<int64_t>& shape) {
    std::string text = "(";
    for (std::size_t k = 0; k < shape.size(); ++k) text += (k > 0 ? ", " : "") + std::to_string(shape[k]);
    return text + (shape.size() == 1 ? ",)" : ")");
}

template <class Array>
std::string shape_text(const Array& a) {
    return shape_text(std::vector<int64_t>(a.shape(), a.shape() + a.ndim()));
}

}  // namespace tarn::bindings
