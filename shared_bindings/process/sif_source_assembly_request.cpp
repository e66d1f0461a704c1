/*
 * Reads the instance SIF source assembly's request into a view and returns the assembled fields
 * and counts as flat arrays. The inputs fall into two groups, per sample and per instance, and the
 * shape checks tie each group to one leading extent: the rows of "positions" and the rows of
 * "grid_dims". Index inputs are copied into the struct, float inputs are used through the arrays
 * it holds, and the scalar settings are read last. The struct has to stay alive as long as its
 * view is in use.
 */
#include "shared_bindings/process/sif_source_assembly_request.h"

#include <stdexcept>

#include "shared_bindings/array_conversion.h"
#include "shared_bindings/request_values.h"

namespace tarn::bindings {
namespace {

// The rank is tested first because asking a rank-one array for shape(1) throws an index error,
// which would replace the caller's own message. An array with no rows, [0, 3], passes.
bool is_rows_of_three(const py::array& a) { return a.ndim() == 2 && a.shape(1) == 3; }

}  // namespace

SifSourceAssemblyRequest read_sif_source_assembly_request(const py::dict& request) {
    SifSourceAssemblyRequest out;
    // Six float arrays are pushed, so the vector does not reallocate; the references taken below
    // need that if a push is ever added between them.
    out.arrays.reserve(6);
    out.arrays.push_back(converted_array<float>(request, "positions"));
    out.arrays.push_back(converted_array<float>(request, "normals"));
    const ConvertedArray<int32_t> instance_ids = converted_array<int32_t>(request, "instance_ids");
    const ConvertedArray<int32_t> grid_dims = converted_array<int32_t>(request, "grid_dims");
    // These four land at indices 2 to 5, after positions and normals. The references below count
    // on this order.
    for (const char* key : {"source", "direct_source", "bounds_min", "bounds_max"})
        out.arrays.push_back(converted_array<float>(request, key));

    const ConvertedArray<float>& positions = out.arrays[0];
    const ConvertedArray<float>& normals = out.arrays[1];
    const ConvertedArray<float>& source = out.arrays[2];
    const ConvertedArray<float>& direct_source = out.arrays[3];
    const ConvertedArray<float>& bounds_min = out.arrays[4];
    const ConvertedArray<float>& bounds_max = out.arrays[5];
    if (!is_rows_of_three(positions) || !is_rows_of_three(normals) || positions.shape(0) != normals.shape(0))
        throw std::invalid_argument("positions and normals must have matching shape [sample, 3]");
    if (instance_ids.ndim() != 1 || instance_ids.shape(0) != positions.shape(0))
        throw std::invalid_argument("instance_ids must have shape [sample]");
    // This check has to precede the bounds check, which takes the instance count from
    // grid_dims.shape(0).
    if (!is_rows_of_three(grid_dims)) throw std::invalid_argument("grid_dims must have shape [instance, 3]");
    if (!is_rows_of_three(bounds_min) || !is_rows_of_three(bounds_max) || bounds_min.shape(0) != grid_dims.shape(0) ||
        bounds_max.shape(0) != grid_dims.shape(0))
        throw std::invalid_argument("bounds arrays must have shape [instance, 3]");
    // The band comes first here, unlike the [sample, 3] inputs: 5 bands over 100 samples must be
    // [5, 100], and [100, 5] is refused. The rank tests guard the shape(1) reads.
    if (source.ndim() != 2 || source.shape(1) != positions.shape(0) || direct_source.ndim() != 2 ||
        direct_source.shape(0) != source.shape(0) || direct_source.shape(1) != source.shape(1))
        throw std::invalid_argument("source arrays must have matching shape [band, sample]");

    backend::SifSourceAssemblyRequestView& view = out.view;
    // An extent beyond 32 bits wraps here; validate then refuses the view,
    // whose buffer counts keep the full extents.
    view.n_instances = static_cast<int32_t>(grid_dims.shape(0));
    view.n_samples = static_cast<int32_t>(positions.shape(0));
    // Bands are counted from the first axis of source; its second axis was already matched to the
    // samples.
    view.n_bands = static_cast<int32_t>(source.shape(0));
    view.positions = buffer_of(positions);
    view.normals = buffer_of(normals);
    out.instance_ids = flat_values(instance_ids);
    out.grid_dims = flat_values(grid_dims);
    // The copies must be filled before their pointers are taken, and neither vector may be resized
    // afterwards.
    view.instance_ids = {out.instance_ids.data(), out.instance_ids.size()};
    view.grid_dims = {out.grid_dims.data(), out.grid_dims.size()};
    // In the flat buffer all samples of one band lie together: with 100 samples, band 2 starts at
    // 200.
    view.source_band_major = buffer_of(source);
    view.direct_source_band_major = buffer_of(direct_source);
    view.bounds_min = buffer_of(bounds_min);
    view.bounds_max = buffer_of(bounds_max);
    // Read after the shape checks, so a wrong shape is reported ahead of a missing setting.
    view.cell_stride = request_scalar<int32_t>(request, "cell_stride");
    view.theta_bins = request_scalar<int32_t>(request, "theta_bins");
    view.phi_bins = request_scalar<int32_t>(request, "phi_bins");
    // Comes after the last assignment, so it sees the complete view; if it throws, the caller gets
    // no request at all.
    view.validate();
    return out;
}

// No extents are attached to the arrays, so a caller who wants the grid or angle axes has to
// reshape them from its own request.
py::dict sif_source_assembly_payload(const backend::SifSourceAssemblyResult& r) {
    py::dict payload;
    payload["spatial_field"] = to_numpy(r.spatial_field);
    payload["orientation_field"] = to_numpy(r.orientation_field);
    payload["joint_field"] = to_numpy(r.joint_field);
    payload["direct_joint_field"] = to_numpy(r.direct_joint_field);
    payload["spatial_counts"] = to_numpy(r.spatial_counts);
    payload["orientation_counts"] = to_numpy(r.orientation_counts);
    payload["joint_counts"] = to_numpy(r.joint_counts);
    return payload;
}

}  // namespace tarn::bindings
