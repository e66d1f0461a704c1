#pragma once
// The forms set_instance_sif_source_fields reads its arrays in. The scene
// keeps the spectral fields band first: [band, instance, cell],
// [band, instance, bin] and [band, instance, cell, bin] (bin = polar bin x
// azimuth bins + azimuth bin); boxes and grids are [instance, 3]. An array
// with axes must have that whole shape; a flat array of the field's size is
// taken in that order, as it is. The SIF source assembly returns its fields
// band last (instance, cell, bin, band): with their axes, that shape is
// refused rather than guessed at (its size matches and its bands and cells
// would be mixed), unless equal axis lengths make it the band-first shape.

#include <cstdint>

#include "common/state_fields/primitive_state.h"
#include "shared_bindings/array_conversion.h"

namespace tarn::bindings {

struct SifSourceFieldArrays {
    const F32ArrayC& spatial;
    const F32ArrayC& orientation;
    const F32ArrayC& joint;
    const F32ArrayC& direct_joint;
    const F32ArrayC& bounds_min;
    const F32ArrayC& bounds_max;
    const I32ArrayC& grid_dims;
};

// The seven arrays in the scene's order, with the three counts set. ValueError
// naming the first array in neither form, with the shape and the flat size
// expected. With a count below 1 the arrays are copied as they are, for the
// scene to refuse.
InstanceSifSourceFields sif_source_fields(const SifSourceFieldArrays& arrays, int32_t bands, int32_t instances,
                                          int32_t cell_stride, int32_t theta_bins, int32_t phi_bins);

}  // namespace tarn::bindings
