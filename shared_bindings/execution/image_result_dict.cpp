/*
 * Copies the flat float vectors of a finished image into new NumPy arrays and collects them in one
 * Python dictionary. The request's flags decide which optional products are added, and a local
 * helper cuts each array out of its vector by block number.
 */
#include "shared_bindings/execution/image_result_dict.h"

#include <pybind11/numpy.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "shared_bindings/execution/execution_record_dict.h"

namespace tarn::bindings {
namespace py = pybind11;
namespace {

// Block `block` of `data`, shaped [leading..., height, width, channels].
py::array_t<float> image_block(const backend::ImageResult& r, const std::vector<float>& data, std::size_t block,
                               std::vector<py::ssize_t> leading = {}) {
    std::vector<py::ssize_t> shape = std::move(leading);
    shape.insert(shape.end(), {r.height, r.width, r.channels});
    py::array_t<float> out(shape);
    const std::size_t n = static_cast<std::size_t>(out.size());
    // Checked before the copy, so a product that was asked for but not filled raises instead of
    // being read past its end. An image of 2 by 3 pixels and 4 channels has n = 24: block 1 needs
    // 48 values and copies 24 to 47.
    if (data.size() < (block + 1) * n)
        throw std::logic_error("image packing: " + std::to_string(data.size()) + " values for block " +
                               std::to_string(block) + " of " + std::to_string(n));
    std::copy(data.begin() + static_cast<std::ptrdiff_t>(block * n),
              data.begin() + static_cast<std::ptrdiff_t>(block * n + n), out.mutable_data());
    return out;
}

}  // namespace

py::dict image_result_dict(const backend::ImageResult& r, const requests::ProductRequest& asked) {
    py::dict out;
    out["payload"] = image_block(r, r.radiance, 0);
    if (asked.standard_error) out["standard_error"] = image_block(r, r.standard_error, 0);
    if (asked.event_aov) {
        py::dict aov;
        const char* names[4] = {"surface", "medium", "environment", "emission"};
        // The planes lie one after another in event_aov, so the order of the names must match the
        // order of storage.
        for (std::size_t c = 0; c < 4; ++c) aov[names[c]] = image_block(r, r.event_aov, c);
        out["event_aov"] = aov;
    }
    if (asked.scattering_order)
        out["scattering_order"] = image_block(r, r.scattering_order, 0, {r.scattering_order_count});
    out["_execution"] = execution_record_dict(r.execution);
    return out;
}

}  // namespace tarn::bindings
