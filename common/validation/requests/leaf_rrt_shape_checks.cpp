/*
 * Compares the arrays of a leaf call with one another and with the scene, throwing at the first
 * mismatch. The band count is tested before the lighting and optics arrays, whose shapes are
 * measured against it. The rows of medium_reflectance then set what the other optics arrays must
 * have.
 */
#include "common/validation/requests/leaf_rrt_shape_checks.h"

#include <stdexcept>

#include "common/validation/requests/sky_table_shape.h"
#include "common/validation/requests/thermal_request_checks.h"

namespace tarn::validation {
namespace {

using requests::FloatArray;
using requests::IntArray;

void require(bool ok, const char* message) {
    if (!ok) throw std::runtime_error(message);
}

// Rank counts as well as length: for n = 5 a (5, 1) array is refused although its first extent
// fits.
template <class T>
bool vector_of(const requests::ArrayView<T>& a, int64_t n) {
    return a.ndim == 1 && a.shape[0] == n;
}

bool matrix_of(const FloatArray& a, int64_t rows, int64_t columns) {
    return a.ndim == 2 && a.shape[0] == rows && a.shape[1] == columns;
}

}  // namespace

void check_leaf_rrt_shapes(const requests::LeafRRTRequest& r, int64_t media, int64_t instances) {
    check_leaf_rrt_sample_shapes(r);
    // The medium array's length becomes the one required of the instance array, so two empty
    // arrays match.
    require(r.active_medium_ids.ndim == 1 && vector_of(r.active_instance_ids, r.active_medium_ids.shape[0]),
            "active medium and instance arrays must be matching 1D arrays");
    require(r.n_bands >= 1, "n_bands must be positive");
    require(vector_of(r.sun_irradiance, r.n_bands), "sun_irradiance must have shape [n_bands]");
    require(vector_of(r.sky_diffuse_radiance, r.n_bands), "sky_diffuse_radiance must have shape [n_bands]");
    if (r.sky_directional_table.present()) require_sky_table_shape(r.sky_directional_table, r.n_bands);
    require(r.medium_reflectance.ndim == 2 && r.medium_reflectance.shape[1] == r.n_bands,
            "medium_reflectance must have shape [n_media, n_bands]");
    // Agreement among the optics arrays is tested before agreement with the scene: reflectances of
    // 3 rows and a transmittance of 2 fail on medium_transmittance, even when the scene has 2
    // media.
    const int64_t rows = r.medium_reflectance.shape[0];
    require(matrix_of(r.medium_back_reflectance, rows, r.n_bands),
            "medium_back_reflectance must match medium_reflectance");
    require(matrix_of(r.medium_transmittance, rows, r.n_bands), "medium_transmittance must match medium_reflectance");
    require(rows == media, "medium optics row count must match scene media");
    require(!r.thermal_mode || (vector_of(r.instance_lw_radiance, instances) &&
                                vector_of(r.instance_emissivity, instances)),
            "thermal instance arrays must match num_instances");
}

}  // namespace tarn::validation
