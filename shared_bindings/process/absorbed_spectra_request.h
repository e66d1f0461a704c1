#pragma once
// The keys that the static photosynthesis and the absorbed PAR requests
// share: per-element absorbed spectra, wavelengths, sunlit fractions,
// material references and driver fractions, and the optional partition of
// the spectra into the part that drives photosynthesis. Read in the order
// the requests give, shape-checked alike, and pointed at by either view.

#include <pybind11/pybind11.h>

#include <cstdint>

#include "shared_bindings/process/request_arrays.h"

namespace tarn::bindings {

struct AbsorbedSpectraArrays {
    ConvertedArray<float> absorbed_top;
    ConvertedArray<float> absorbed_bottom;
    ConvertedArray<float> absorbed_direct;
    ConvertedArray<float> wavelengths;
    ConvertedArray<float> sunlit_fraction;
    ConvertedArray<int32_t> material_ids;
    ConvertedArray<uint8_t> material_active;
    ConvertedArray<float> absorption_driver_fraction;
    ConvertedArray<float> selected_absorbed_top;
    ConvertedArray<float> selected_absorbed_bottom;
    ConvertedArray<float> selected_absorbed_direct;
    ConvertedArray<uint8_t> absorption_partition_valid;
};

// "absorbed_top" to "material_active", in this order.
void read_leading_spectra_keys(const pybind11::dict& request, AbsorbedSpectraArrays& arrays);

// "absorption_driver_fraction", then each partition key that is present; an
// absent one is an empty array.
void read_driver_and_partition_keys(const pybind11::dict& request, AbsorbedSpectraArrays& arrays);

// The shape rules (ValueError); returns whether the partition is given.
bool check_spectra_shapes(const AbsorbedSpectraArrays& arrays);

// Points the view's shared fields and counts at the arrays; the partition
// fields stay empty unless it is given.
template <class View>
void point_at_spectra(View& view, const AbsorbedSpectraArrays& a, bool partition) {
    // An extent beyond 32 bits wraps here; validate then refuses the view,
    // whose buffer counts keep the full extents.
    view.n_elements = static_cast<int32_t>(a.absorbed_top.shape(0));
    view.n_bands = static_cast<int32_t>(a.absorbed_top.shape(1));
    view.n_materials = static_cast<int32_t>(a.material_active.size());
    view.absorbed_top = buffer_of(a.absorbed_top);
    view.absorbed_bottom = buffer_of(a.absorbed_bottom);
    view.absorbed_direct = buffer_of(a.absorbed_direct);
    view.wavelengths = buffer_of(a.wavelengths);
    view.sunlit_fraction = buffer_of(a.sunlit_fraction);
    view.material_ids = buffer_of(a.material_ids);
    view.material_active = buffer_of(a.material_active);
    view.absorption_driver_fraction = buffer_of(a.absorption_driver_fraction);
    if (!partition) return;
    view.selected_absorbed_top = buffer_of(a.selected_absorbed_top);
    view.selected_absorbed_bottom = buffer_of(a.selected_absorbed_bottom);
    view.selected_absorbed_direct = buffer_of(a.selected_absorbed_direct);
    view.absorption_partition_valid = buffer_of(a.absorption_partition_valid);
}

}  // namespace tarn::bindings
