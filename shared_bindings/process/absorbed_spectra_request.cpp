/*
 * Reads the absorbed spectra arrays out of a request dictionary and checks that their shapes
 * agree. Two readers fill one AbsorbedSpectraArrays between them, so a caller can read keys of its
 * own in between. The shape check needs both to have run, and its result tells whether the
 * optional partition arrays take part.
 */
#include "shared_bindings/process/absorbed_spectra_request.h"

#include <stdexcept>
#include <vector>

namespace tarn::bindings {
namespace {

// A missing key gives an array of absent_shape, whose zero dimension is what is_empty looks for
// later; a present key is converted just like a required one.
template <class T>
ConvertedArray<T> optional_array(const py::dict& request, const char* key, std::vector<py::ssize_t> absent_shape) {
    if (request.contains(key)) return converted_array<T>(request, key);
    return ConvertedArray<T>(absent_shape);
}

// Absent: at least one dimension and no entries (an empty 0-d array does not exist).
bool is_empty(const py::array& a) { return a.ndim() >= 1 && a.size() == 0; }

bool same_shape(const py::array& a, const py::array& b) {
    // Must come before the loop: comparing [4, 3] with [4] would otherwise ask b for a dimension
    // it does not have.
    if (a.ndim() != b.ndim()) return false;
    for (py::ssize_t d = 0; d < a.ndim(); ++d) {
        if (a.shape(d) != b.shape(d)) return false;
    }
    return true;
}

}  // namespace

void read_leading_spectra_keys(const py::dict& request, AbsorbedSpectraArrays& a) {
    a.absorbed_top = converted_array<float>(request, "absorbed_top");
    a.absorbed_bottom = converted_array<float>(request, "absorbed_bottom");
    a.absorbed_direct = converted_array<float>(request, "absorbed_direct");
    a.wavelengths = converted_array<float>(request, "wavelengths");
    a.sunlit_fraction = converted_array<float>(request, "sunlit_fraction");
    a.material_ids = converted_array<int32_t>(request, "material_ids");
    a.material_active = converted_array<uint8_t>(request, "material_active");
}

void read_driver_and_partition_keys(const py::dict& request, AbsorbedSpectraArrays& a) {
    a.absorption_driver_fraction = converted_array<float>(request, "absorption_driver_fraction");
    a.selected_absorbed_top = optional_array<float>(request, "selected_absorbed_top", {0, 0});
    a.selected_absorbed_bottom = optional_array<float>(request, "selected_absorbed_bottom", {0, 0});
    a.selected_absorbed_direct = optional_array<float>(request, "selected_absorbed_direct", {0, 0});
    a.absorption_partition_valid = optional_array<uint8_t>(request, "absorption_partition_valid", {0});
}

bool check_spectra_shapes(const AbsorbedSpectraArrays& a) {
    const ConvertedArray<float>& top = a.absorbed_top;
    // The dimension count is settled first because the checks below read the element and band
    // extents from top.
    if (top.ndim() != 2 || !same_shape(top, a.absorbed_bottom) || !same_shape(top, a.absorbed_direct))
        throw std::invalid_argument("absorbed spectra must share shape [element, band]");
    const ConvertedArray<float>& driver = a.absorption_driver_fraction;
    // One row per entry of material_active and one column per band: with 5 materials and spectra
    // of shape [100, 8], the driver must be [5, 8].
    if (driver.ndim() != 2 || driver.shape(0) != a.material_active.size() || driver.shape(1) != top.shape(1))
        throw std::invalid_argument("absorption_driver_fraction must have shape [material, band]");

    // The partition is all or nothing: one array with entries makes all four required. Arrays
    // supplied with no entries count as absent, so a request with zero elements reports no
    // partition even when its keys are present.
    if (is_empty(a.selected_absorbed_top) && is_empty(a.selected_absorbed_bottom) &&
        is_empty(a.selected_absorbed_direct) && is_empty(a.absorption_partition_valid))
        return false;
    const ConvertedArray<uint8_t>& valid = a.absorption_partition_valid;
    // The flags hold one entry per element, so spectra of shape [100, 8] need exactly 100 of them.
    if (!same_shape(top, a.selected_absorbed_top) || !same_shape(top, a.selected_absorbed_bottom) ||
        !same_shape(top, a.selected_absorbed_direct) || valid.ndim() != 1 || valid.shape(0) != top.shape(0))
        throw std::invalid_argument(
            "selected absorbed spectra must share [element, band] shape and absorption_partition_valid must have "
            "[element] shape");
    return true;
}

}  // namespace tarn::bindings
