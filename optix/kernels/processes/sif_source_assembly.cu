// The SIF source assembly kernels and their host functions.
#include <cstddef>
#include <cstdint>

#include "common/process/sif/mesh_sif_source_element.h"
#include "common/process/sif/sif_source_sample.h"
#include "optix/device/device_atomics.h"
#include "optix/kernels/kernel_entry.h"
#include "optix/kernels/processes/process_device_arrays.h"
#include "optix/kernels/processes/sif_source_assembly.h"

namespace tarn::optix::kernels {
namespace {

const ProcessSteps kSteps{"cudaMalloc SIF", "cudaMemcpy SIF H2D", "cudaMemcpy SIF D2H", "cudaMemset SIF"};

// One record for the four binning kernels: the request view with device
// addresses, the work sums and counts, the fields, and the extents.
struct SifBinningKernelArgs {
    backend::SifSourceAssemblyRequestView request;
    double* spatial_sum;       // [instance, cell slot, band]
    double* orientation_sum;   // [instance, bin, band]
    double* joint_sum;         // [instance, cell slot, bin, band]
    double* direct_joint_sum;  // as joint_sum
    double* total;             // [instance, band]
    double* direct_total;      // [instance, band]
    uint32_t* spatial_counts;
    uint32_t* orientation_counts;
    uint32_t* joint_counts;
    uint32_t* instance_counts;  // accepted samples
    float* spatial;
    float* orientation;
    float* joint;
    float* direct_joint;
    uint64_t slots, bins, bands;
};
static_assert(sizeof(backend::SifSourceAssemblyRequestView) == 152 &&
              offsetof(SifBinningKernelArgs, spatial_sum) == 152 && offsetof(SifBinningKernelArgs, slots) == 264 &&
              sizeof(SifBinningKernelArgs) == 288);

struct MeshSifKernelArgs {
    backend::MeshSifSourceAssemblyRequestView request;
    float* normal_source;
    float* reverse_source;
};
static_assert(sizeof(backend::MeshSifSourceAssemblyRequestView) == 112 &&
              offsetof(MeshSifKernelArgs, normal_source) == 112 && sizeof(MeshSifKernelArgs) == 128);

TARN_HOST_DEVICE inline void accumulate_sample(uint32_t s, const SifBinningKernelArgs& a) {
    const backend::SifSourceAssemblyRequestView& v = a.request;
    const auto i = static_cast<uint64_t>(v.instance_ids.data[s]);
    const backend::SifSampleSlot slot = backend::sif_sample_slot(v, i, s);
    if (!slot.accepted) return;
    const uint64_t cell = i * a.slots + slot.cell, bin = i * a.bins + slot.bin;
    const uint64_t pair = cell * a.bins + slot.bin;
    cuda::atomic_add(&a.spatial_counts[cell], 1u);
    cuda::atomic_add(&a.orientation_counts[bin], 1u);
    cuda::atomic_add(&a.joint_counts[pair], 1u);
    cuda::atomic_add(&a.instance_counts[i], 1u);
    const auto samples = static_cast<uint64_t>(v.n_samples);
    for (uint64_t b = 0; b < a.bands; ++b) {
        const double value = v.source_band_major.data[b * samples + s];
        const double direct = v.direct_source_band_major.data[b * samples + s];
        cuda::atomic_add(&a.spatial_sum[cell * a.bands + b], value);
        cuda::atomic_add(&a.orientation_sum[bin * a.bands + b], value);
        cuda::atomic_add(&a.joint_sum[pair * a.bands + b], value);
        cuda::atomic_add(&a.direct_joint_sum[pair * a.bands + b], direct);
        cuda::atomic_add(&a.total[i * a.bands + b], value);
        cuda::atomic_add(&a.direct_total[i * a.bands + b], direct);
    }
}

// Item (instance, slot, band) of a marginal with `per_instance` slots.
TARN_HOST_DEVICE inline void finalize_marginal(uint32_t item, const SifBinningKernelArgs& a, uint64_t per_instance,
                                               const double* sums, const uint32_t* counts, float* field) {
    const uint64_t b = item % a.bands, j = item / a.bands, i = j / per_instance;
    field[item] = backend::sif_bin_mean(sums[item], counts[j], a.total[i * a.bands + b], a.instance_counts[i]);
}

TARN_HOST_DEVICE inline void finalize_spatial(uint32_t item, const SifBinningKernelArgs& a) {
    finalize_marginal(item, a, a.slots, a.spatial_sum, a.spatial_counts, a.spatial);
}

TARN_HOST_DEVICE inline void finalize_orientation(uint32_t item, const SifBinningKernelArgs& a) {
    finalize_marginal(item, a, a.bins, a.orientation_sum, a.orientation_counts, a.orientation);
}

TARN_HOST_DEVICE inline void finalize_joint(uint32_t item, const SifBinningKernelArgs& a) {
    const uint64_t b = item % a.bands, pair = item / a.bands;
    const uint64_t o = pair % a.bins, cell = pair / a.bins, i = cell / a.slots;
    const uint32_t n = a.joint_counts[pair], accepted = a.instance_counts[i];
    if (n > 0) {
        a.joint[item] = backend::sif_bin_mean(a.joint_sum[item], n, 0.0, 0);
        a.direct_joint[item] = backend::sif_bin_mean(a.direct_joint_sum[item], n, 0.0, 0);
        return;
    }
    const float mean = backend::sif_instance_mean(a.total[i * a.bands + b], accepted);
    a.joint[item] =
        backend::sif_empty_joint(a.spatial[cell * a.bands + b], a.orientation[(i * a.bins + o) * a.bands + b], mean);
    a.direct_joint[item] = backend::sif_instance_mean(a.direct_total[i * a.bands + b], accepted);
}

TARN_HOST_DEVICE inline void mesh_sif_item(uint32_t item, const MeshSifKernelArgs& a) {
    const auto emission = static_cast<uint64_t>(a.request.n_emission_bands);
    const backend::MeshSifSourcePair pair = backend::mesh_sif_source_pair(a.request, item / emission, item % emission);
    a.normal_source[item] = pair.normal;
    a.reverse_source[item] = pair.reverse;
}

TARN_KERNEL_1D(accumulate_sif_source, SifBinningKernelArgs, accumulate_sample)
TARN_KERNEL_1D(finalize_sif_spatial, SifBinningKernelArgs, finalize_spatial)
TARN_KERNEL_1D(finalize_sif_orientation, SifBinningKernelArgs, finalize_orientation)
TARN_KERNEL_1D(finalize_sif_joint, SifBinningKernelArgs, finalize_joint)
TARN_KERNEL_1D(assemble_mesh_sif_source_kernel, MeshSifKernelArgs, mesh_sif_item)

}  // namespace

void assemble_sif_source_optix(const backend::SifSourceAssemblyRequestView& v, backend::SifSourceAssemblyResult& r) {
    ProcessDeviceArrays arrays(kSteps);
    SifBinningKernelArgs a{};
    a.request = v;
    backend::SifSourceAssemblyRequestView& d = a.request;
    for (backend::RequestBuffer<float>* b :
         {&d.positions, &d.normals, &d.source_band_major, &d.direct_source_band_major, &d.bounds_min, &d.bounds_max})
        *b = arrays.mirror(*b);
    d.instance_ids = arrays.mirror(d.instance_ids);
    d.grid_dims = arrays.mirror(d.grid_dims);
    const auto instances = static_cast<uint64_t>(v.n_instances);
    a.slots = static_cast<uint64_t>(v.cell_stride);
    a.bins = static_cast<uint64_t>(v.theta_bins) * static_cast<uint64_t>(v.phi_bins);
    a.bands = static_cast<uint64_t>(v.n_bands);
    a.spatial_sum = arrays.zeros<double>(r.spatial_field.size());
    a.orientation_sum = arrays.zeros<double>(r.orientation_field.size());
    a.joint_sum = arrays.zeros<double>(r.joint_field.size());
    a.direct_joint_sum = arrays.zeros<double>(r.joint_field.size());
    a.total = arrays.zeros<double>(instances * a.bands);
    a.direct_total = arrays.zeros<double>(instances * a.bands);
    a.spatial_counts = arrays.zeros<uint32_t>(r.spatial_counts.size());
    a.orientation_counts = arrays.zeros<uint32_t>(r.orientation_counts.size());
    a.joint_counts = arrays.zeros<uint32_t>(r.joint_counts.size());
    a.instance_counts = arrays.zeros<uint32_t>(instances);
    a.spatial = arrays.allocate<float>(r.spatial_field.size());
    a.orientation = arrays.allocate<float>(r.orientation_field.size());
    a.joint = arrays.allocate<float>(r.joint_field.size());
    a.direct_joint = arrays.allocate<float>(r.joint_field.size());
    // The marginals need the whole accumulation, the joint finaliser both
    // marginals: one stream runs the four in launch order.
    const char* launch = "SIF assembly kernel launch";
    const auto run = [&](auto kernel, uint64_t items) {
        cuda::check_kernel_items(items, launch);
        ProcessDeviceArrays::check(kernel(static_cast<uint32_t>(items), cuda::kThreadsPerBlock, nullptr, a), launch);
    };
    run(accumulate_sif_source, static_cast<uint64_t>(v.n_samples));
    run(finalize_sif_spatial, r.spatial_field.size());
    run(finalize_sif_orientation, r.orientation_field.size());
    run(finalize_sif_joint, r.joint_field.size());
    ProcessDeviceArrays::check(cuda::synchronize(), "SIF assembly kernel execution");
    arrays.download(r.spatial_field, a.spatial);
    arrays.download(r.orientation_field, a.orientation);
    arrays.download(r.joint_field, a.joint);
    arrays.download(r.direct_joint_field, a.direct_joint);
    arrays.download(r.spatial_counts, a.spatial_counts);
    arrays.download(r.orientation_counts, a.orientation_counts);
    arrays.download(r.joint_counts, a.joint_counts);
}

void assemble_mesh_sif_source_optix(const backend::MeshSifSourceAssemblyRequestView& v,
                                    backend::MeshSifSourceAssemblyResult& r) {
    ProcessDeviceArrays arrays(kSteps);
    MeshSifKernelArgs a{};
    a.request = v;
    backend::MeshSifSourceAssemblyRequestView& d = a.request;
    d.material_slots = arrays.mirror(d.material_slots);
    for (backend::RequestBuffer<float>* b :
         {&d.phi_f, &d.apar_top, &d.apar_bottom, &d.forward_matrices, &d.backward_matrices})
        *b = arrays.mirror(*b);
    a.normal_source = arrays.zeros<float>(r.normal_source.size());
    a.reverse_source = arrays.zeros<float>(r.reverse_source.size());
    launch_and_wait(assemble_mesh_sif_source_kernel, r.normal_source.size(), a, "mesh SIF assembly kernel");
    arrays.download(r.normal_source, a.normal_source);
    arrays.download(r.reverse_source, a.reverse_source);
}

}  // namespace tarn::optix::kernels
