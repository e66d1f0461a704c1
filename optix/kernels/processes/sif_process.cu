// The SIF finalisation kernel and its host function.
#include <cstddef>

#include "common/process/sif/sif_finalization_element.h"
#include "optix/kernels/kernel_entry.h"
#include "optix/kernels/processes/process_device_arrays.h"
#include "optix/kernels/processes/sif_process.h"

namespace tarn::optix::kernels {
namespace {

const ProcessSteps kSteps{"cudaMalloc(SIF)", "cudaMemcpy(SIF H2D)", "cudaMemcpy(SIF D2H)", "cudaMemset(SIF)"};

// The request view with device addresses, its two flags and the columns.
struct SifFinalizationKernelArgs {
    backend::SifProcessRequestView request;
    backend::SifFinalizationColumns out;
    int32_t has_partition;
    int32_t has_element_phi_f;
};
static_assert(sizeof(backend::SifProcessRequestView) == 160 && offsetof(SifFinalizationKernelArgs, out) == 160 &&
              offsetof(SifFinalizationKernelArgs, has_partition) == 192 && sizeof(SifFinalizationKernelArgs) == 200);

TARN_HOST_DEVICE inline void finalize_sif_item(uint32_t i, const SifFinalizationKernelArgs& a) {
    backend::finalize_sif_element(a.request, a.has_partition != 0, a.has_element_phi_f != 0, i, a.out);
}

TARN_KERNEL_1D(finalize_sif_process_kernel, SifFinalizationKernelArgs, finalize_sif_item)

}  // namespace

void finalize_sif_elements_optix(const backend::SifProcessRequestView& v, backend::SifProcessResult& r) {
    ProcessDeviceArrays arrays(kSteps);
    SifFinalizationKernelArgs a{};
    a.request = v;
    a.has_partition = v.has_partition() ? 1 : 0;
    a.has_element_phi_f = v.has_element_phi_f() ? 1 : 0;
    backend::SifProcessRequestView& d = a.request;
    for (backend::RequestBuffer<float>* b : {&d.absorbed_top, &d.absorbed_bottom, &d.selected_absorbed_top,
                                             &d.selected_absorbed_bottom, &d.material_phi_f, &d.element_phi_f})
        *b = arrays.mirror(*b);
    d.absorption_partition_valid = arrays.mirror(d.absorption_partition_valid);
    d.material_ids = arrays.mirror(d.material_ids);
    d.selected_band_indices = arrays.mirror(d.selected_band_indices);
    a.out = {arrays.allocate<float>(r.phi_f.size()), arrays.allocate<float>(r.absorbed_top.size()),
             arrays.allocate<float>(r.absorbed_bottom.size()), arrays.allocate<float>(r.absorption_partition.size())};
    launch_and_wait(finalize_sif_process_kernel, static_cast<uint64_t>(v.n_elements), a, "finalize_sif_process_kernel");
    arrays.download(r.phi_f, a.out.phi_f);
    arrays.download(r.absorbed_top, a.out.absorbed_top);
    arrays.download(r.absorbed_bottom, a.out.absorbed_bottom);
    arrays.download(r.absorption_partition, a.out.absorption_partition);
}

}  // namespace tarn::optix::kernels
