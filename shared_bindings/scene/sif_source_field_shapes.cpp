/*
 * Checks the arrays of the SIF source fields against the shapes implied by the band, instance,
 * cell and orientation counts, and copies them into the struct the scene takes. Each array goes
 * through field_values, which accepts the full shape or a flat array of the same size and
 * otherwise throws with the expected and actual shapes. Nothing is reordered on the way, so the
 * caller's element order is the stored order.
 */
#include "shared_bindings/scene/sif_source_field_shapes.h"

#include <stdexcept>
#include <string>
#include <vector>

#include "shared_bindings/array_shape_text.h"

namespace tarn::bindings {
namespace {

// The element count of `shape`, or -1 beyond 63 bits (no array holds it).
int64_t element_count(const std::vector<int64_t>& shape) {
    int64_t count = 1;
    for (const int64_t extent : shape) {
        // Dividing before multiplying keeps the product from overflowing, and the zero test keeps
        // the division valid. A negative extent makes the quotient negative and so also returns
        // -1. For {2, 5, 4} the count goes 1, 2, 10, 40.
        if (extent != 0 && count > INT64_MAX / extent) return -1;
        count *= extent;
    }
    return count;
}

// The array type is C-contiguous, so one pointer range covers every element in C order whatever
// the rank. The vector owns its values and does not depend on the Python array's lifetime.
template <class T>
std::vector<T> copied(const py::array_t<T, py::array::c_style | py::array::forcecast>& a) {
    return std::vector<T>(a.data(), a.data() + a.size());
}

// The array's values for the scene's shape `shape`: with that shape, or flat
// with as many values in the same order (band first for a spectral field).
template <class T>
std::vector<T> field_values(const char* name, const py::array_t<T, py::array::c_style | py::array::forcecast>& a,
                            const char* axes, const std::vector<int64_t>& shape, bool spectral) {
    const std::vector<int64_t> actual(a.shape(), a.shape() + a.ndim());
    const int64_t size = element_count(shape);
    // With 4 bands, 2 instances and 3 cells, [4, 2, 3] and a flat 24 pass, while [2, 3, 4] is
    // refused although it also holds 24 values. A size of -1 matches no flat array.
    if (actual == shape || (a.ndim() == 1 && actual[0] == size)) return copied(a);
    std::string message = std::string(name) + " must have shape [" + axes + "] " + shape_text(shape);
    // The flat form is offered only when its size could be computed.
    if (size >= 0) message += " or be flat with " + std::to_string(size) + " values";
    if (size >= 0 && spectral)
        message += " in that order (the SIF source assembly's fields are band last: move their band axis first)";
    throw std::invalid_argument(message + ", not " + shape_text(actual));
}

}  // namespace

InstanceSifSourceFields sif_source_fields(const SifSourceFieldArrays& arrays, int32_t bands, int32_t instances,
                                          int32_t cell_stride, int32_t theta_bins, int32_t phi_bins) {
    InstanceSifSourceFields f;
    f.spatial_cell_stride = cell_stride;
    f.orientation_theta_bins = theta_bins;
    f.orientation_phi_bins = phi_bins;
    // `instances` is not part of this test: zero instances go on to the shape checks, where arrays
    // with a zero extent or flat empty ones match, and a negative count matches no array.
    if (bands < 1 || cell_stride < 1 || theta_bins < 1 || phi_bins < 1) {
        f.spatial_spectra = copied(arrays.spatial);
        f.orientation_spectra = copied(arrays.orientation);
        f.joint_spectra = copied(arrays.joint);
        f.direct_joint_spectra = copied(arrays.direct_joint);
        f.bounds_min = copied(arrays.bounds_min);
        f.bounds_max = copied(arrays.bounds_max);
        f.grid_dims = copied(arrays.grid_dims);
        return f;
    }
    // Widened before multiplying: 70000 x 70000 bins is 4.9 billion, beyond 32 bits.
    const int64_t b = bands, n = instances, s = cell_stride, o = int64_t{theta_bins} * phi_bins;
    // The first mismatch throws and the partly filled `f` is dropped, so the caller gets all seven
    // fields or none.
    f.spatial_spectra = field_values("spatial_spectra", arrays.spatial, "band, instance, cell", {b, n, s}, true);
    f.orientation_spectra =
        field_values("orientation_spectra", arrays.orientation, "band, instance, orientation bin", {b, n, o}, true);
    f.joint_spectra =
        field_values("joint_spectra", arrays.joint, "band, instance, cell, orientation bin", {b, n, s, o}, true);
    f.direct_joint_spectra = field_values("direct_joint_spectra", arrays.direct_joint,
                                          "band, instance, cell, orientation bin", {b, n, s, o}, true);
    f.bounds_min = field_values("bounds_min", arrays.bounds_min, "instance, 3", {n, 3}, false);
    f.bounds_max = field_values("bounds_max", arrays.bounds_max, "instance, 3", {n, 3}, false);
    f.grid_dims = field_values("grid_dims", arrays.grid_dims, "instance, 3", {n, 3}, false);
    return f;
}

}  // namespace tarn::bindings
