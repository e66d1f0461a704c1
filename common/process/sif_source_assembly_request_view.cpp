/*
 * Checks an instance SIF source assembly request and computes the size of its joint fields.
 * Validation first makes sure the counts are positive, then derives the buffer and field sizes
 * with checked products, then compares the buffers with those sizes, and reads single values last.
 * Each instance's grid and box are checked at the end, when their buffers are known to hold three
 * entries per instance.
 */
#include "common/process/sif_source_assembly_request_view.h"

#include <stdexcept>

#include "common/scene/table_entry.h"
#include "common/validation/request_validators.h"

namespace tarn::backend {
namespace {

// For counts already checked positive: a negative one would wrap to a huge unsigned value.
uint64_t u64(int32_t count) { return static_cast<uint64_t>(count); }

// Needs cell_stride checked positive and the grid and bounds buffers checked for length, as it
// reads entries 3 * i to 3 * i + 2 of each.
void validate_instance(const SifSourceAssemblyRequestView& v, uint64_t i) {
    const int32_t* g = v.grid_dims.data + 3 * i;
    if (g[0] <= 0 || g[1] <= 0 || g[2] <= 0) throw std::invalid_argument("SIF grid_dims must be positive");
    // Three 32-bit factors can exceed 64 bits, hence the checked product.
    const uint64_t cells = checked_size_product3(u64(g[0]), u64(g[1]), u64(g[2]), "SIF instance cell");
    require_native_index(cells, "SIF instance cell");
    // The grid may leave slots unused but not run over them: a 4 x 3 x 2 grid has 24 cells and
    // fits a stride of 24 or 32, not 20. Otherwise the cell index from sif_sample_slot could reach
    // past the instance's slots.
    if (u64(v.cell_stride) < cells) throw std::invalid_argument("SIF grid_dims must be positive and fit cell_stride");
    for (uint64_t k = 0; k < 3; ++k) {
        // Written so that NaN fails too.
        if (!(v.bounds_max.data[3 * i + k] > v.bounds_min.data[3 * i + k]))
            throw std::invalid_argument("SIF instance bounds must have positive extent");
    }
}

}  // namespace

uint64_t sif_joint_field_size(const SifSourceAssemblyRequestView& v) {
    // The product of the two bin counts needs no check of its own, since two positive 32-bit
    // counts stay below 2^62.
    const uint64_t extents[4] = {u64(v.n_instances), u64(v.cell_stride), u64(v.theta_bins) * u64(v.phi_bins),
                                 u64(v.n_bands)};
    return checked_element_count(extents, 4, "SIF joint field");
}

void SifSourceAssemblyRequestView::validate() const {
    if (n_instances <= 0) throw std::invalid_argument("n_instances must be positive");
    if (n_samples <= 0) throw std::invalid_argument("n_samples must be positive");
    if (n_bands <= 0) throw std::invalid_argument("n_bands must be positive");
    if (cell_stride <= 0) throw std::invalid_argument("SIF cell_stride must be positive");
    if (phi_bins <= 0 || theta_bins <= 0) throw std::invalid_argument("SIF orientation dimensions must be positive");

    // From here on the counts are positive, which the unsigned casts rely on. The spatial,
    // orientation and joint sizes belong to the result's fields; the others are lengths of input
    // buffers.
    const uint64_t orientation = checked_size_product(u64(theta_bins), u64(phi_bins), "SIF orientation");
    const uint64_t joint = sif_joint_field_size(*this);
    const uint64_t sample_xyz = checked_size_product(u64(n_samples), 3, "sample xyz");
    const uint64_t bounds_xyz = checked_size_product(u64(n_instances), 3, "bounds xyz");
    const uint64_t source = checked_size_product(u64(n_bands), u64(n_samples), "SIF source");
    const uint64_t spatial =
        checked_size_product3(u64(n_instances), u64(cell_stride), u64(n_bands), "SIF spatial field");
    const uint64_t orientation_field =
        checked_size_product3(u64(n_instances), orientation, u64(n_bands), "SIF orientation field");
    require_native_index(sample_xyz, "sample xyz");
    require_native_index(bounds_xyz, "bounds xyz");
    require_native_index(source, "SIF source");
    require_native_index(spatial, "SIF spatial field");
    require_native_index(orientation_field, "SIF orientation field");
    require_native_index(joint, "SIF joint field");

    require_buffer(positions.data, positions.count, sample_xyz, "positions");
    require_buffer(normals.data, normals.count, sample_xyz, "normals");
    require_buffer(instance_ids.data, instance_ids.count, u64(n_samples), "instance_ids");
    require_buffer(grid_dims.data, grid_dims.count, bounds_xyz, "grid_dims");
    require_buffer(source_band_major.data, source_band_major.count, source, "source_band_major");
    require_buffer(direct_source_band_major.data, direct_source_band_major.count, source, "direct_source_band_major");
    require_buffer(bounds_min.data, bounds_min.count, bounds_xyz, "bounds_min");
    require_buffer(bounds_max.data, bounds_max.count, bounds_xyz, "bounds_max");
    require_finite(positions.data, positions.count, "positions");
    // Only finiteness is asked of normals. One of zero length passes here and is dropped later,
    // when sif_orientation_bin returns -1 for it.
    require_finite(normals.data, normals.count, "normals");
    require_finite(source_band_major.data, source_band_major.count, "source_band_major");
    require_finite(direct_source_band_major.data, direct_source_band_major.count, "direct_source_band_major");
    require_finite(bounds_min.data, bounds_min.count, "bounds_min");
    require_finite(bounds_max.data, bounds_max.count, "bounds_max");

    // A sample needs an owning instance; there is no exempt id such as the -1 of material_ids.
    for (uint64_t s = 0; s < instance_ids.count; ++s) {
        if (!table_has_entry(instance_ids.data[s], n_instances))
            throw std::invalid_argument("instance_ids is out of range");
    }
    // One index serves both spectra because both were held to n_bands * n_samples entries.
    // Finiteness was checked before, as NaN would pass a < 0 test.
    for (uint64_t i = 0; i < source; ++i) {
        if (source_band_major.data[i] < 0.0f || direct_source_band_major.data[i] < 0.0f)
            throw std::invalid_argument("SIF source cannot be negative");
    }
    for (uint64_t i = 0; i < u64(n_instances); ++i) validate_instance(*this, i);
}

}  // namespace tarn::backend
