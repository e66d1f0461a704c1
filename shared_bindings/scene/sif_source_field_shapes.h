#pragma once
// The shapes set_instance_sif_source_fields reads its arrays in. The spectral
// fields are band first: [band, instance, cell], [band, instance, bin] and
// [band, instance, cell, bin] (bin = polar bin x azimuth bins + azimuth bin);
// boxes and grids are [instance, 3]. The SIF source assembly returns its
// fields band last and flat, and an array of the right size in the other
// order would be read with bands and cells mixed, so every shape is checked
// whole.

#include <pybind11/numpy.h>

#include <cstdint>

namespace tarn::bindings {

struct SifSourceFieldArrays {
    const pybind11::array& spatial;
    const pybind11::array& orientation;
    const pybind11::array& joint;
    const pybind11::array& direct_joint;
    const pybind11::array& bounds_min;
    const pybind11::array& bounds_max;
    const pybind11::array& grid_dims;
};

// ValueError naming the first array whose shape differs, with the shape
// expected. Counts below 1 are left to the scene, which refuses them.
void require_sif_source_field_shapes(const SifSourceFieldArrays& arrays, int64_t bands, int64_t instances,
                                     int64_t cell_stride, int64_t theta_bins, int64_t phi_bins);

}  // namespace tarn::bindings
