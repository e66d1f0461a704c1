#include "shared_bindings/scene/sif_source_field_shapes.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace tarn::bindings {
namespace {

// NumPy's notation: (9,) for one axis.
std::string shape_text(const std::vector<int64_t>& shape) {
    std::string text = "(";
    for (std::size_t k = 0; k < shape.size(); ++k) text += (k > 0 ? ", " : "") + std::to_string(shape[k]);
    return text + (shape.size() == 1 ? ",)" : ")");
}

void require_shape(const char* name, const pybind11::array& a, const char* axes, const std::vector<int64_t>& shape,
                   bool spectral) {
    const std::vector<int64_t> actual(a.shape(), a.shape() + a.ndim());
    if (actual == shape) return;
    std::string message = std::string(name) + " must have shape [" + axes + "] " + shape_text(shape) + ", not " +
                          shape_text(actual);
    if (spectral)
        message += "; the fields are read band first: move the band axis of an assembled field to the front "
                   "(np.moveaxis(field, -1, 0))";
    throw std::invalid_argument(message);
}

}  // namespace

void require_sif_source_field_shapes(const SifSourceFieldArrays& arrays, int64_t bands, int64_t instances,
                                     int64_t cell_stride, int64_t theta_bins, int64_t phi_bins) {
    if (bands < 1 || cell_stride < 1 || theta_bins < 1 || phi_bins < 1) return;
    const int64_t b = bands, n = instances, s = cell_stride, o = theta_bins * phi_bins;  // 32-bit counts
    require_shape("spatial_spectra", arrays.spatial, "band, instance, cell", {b, n, s}, true);
    require_shape("orientation_spectra", arrays.orientation, "band, instance, orientation bin", {b, n, o}, true);
    require_shape("joint_spectra", arrays.joint, "band, instance, cell, orientation bin", {b, n, s, o}, true);
    require_shape("direct_joint_spectra", arrays.direct_joint, "band, instance, cell, orientation bin",
                  {b, n, s, o}, true);
    require_shape("bounds_min", arrays.bounds_min, "instance, 3", {n, 3}, false);
    require_shape("bounds_max", arrays.bounds_max, "instance, 3", {n, 3}, false);
    require_shape("grid_dims", arrays.grid_dims, "instance, 3", {n, 3}, false);
}

}  // namespace tarn::bindings
