// The turbid static-physiology kernel and its host function.
#include "optix/kernels/turbid/turbid_static_physiology.h"

#include <stdexcept>

#include "common/turbid/turbid_state_fields.h"
#include "optix/kernels/kernel_entry.h"
#include "optix/kernels/turbid/turbid_kernel_steps.h"
#include "optix/kernels/turbid/turbid_state.h"
#include "optix/kernels/turbid/turbid_state_layout.h"

namespace tarn::backend {
namespace {

using namespace tarn::optix::kernels;
using Owner = TurbidStaticPhysiologyOwnerParameters;
using F = TurbidStateField;

const TurbidKernelSteps kSteps("CUDA Turbid static physiology: ");

struct PhysiologyArguments {
    const float* in;
    const uint64_t* offsets;
    const Owner* owners;
    const float* co2;
    const float* relative_humidity;
    const float* pressure;
    const float* oxygen;
    const float* vapor_pressure;
    float* out;
    uint32_t* status;
    uint32_t* formulation;
    uint32_t n, n_owners;
    int32_t max_iterations;
    float tolerance;
};

TARN_HOST_DEVICE inline uint32_t field_index(F f) { return static_cast<uint32_t>(f); }

TARN_HOST_DEVICE inline void assemble_sample(uint32_t i, const PhysiologyArguments& a) {
    const uint64_t n = a.n;
    const uint32_t o = turbid_sample_owner(a.offsets, a.n_owners, i);
    const Owner& owner = a.owners[o];
    if (a.offsets[o] == i) a.formulation[o] = owner.formulation;
    const uint32_t carried[] = {0, 1, 2, 3, 4, 15, 16, 17, 18, 19, 30, 31};
    for (const uint32_t p : carried) turbid_plane(a.out, p, n, i) = turbid_plane(a.in, p, n, i);
    turbid_plane(a.out, turbid_sunlit_plane(field_index(F::kTemperature)), n, i) = owner.temperature_sunlit;
    turbid_plane(a.out, turbid_shaded_plane(field_index(F::kTemperature)), n, i) = owner.temperature_shaded;
    a.status[i] = kTurbidConverged;
    if (owner.active == 0) return;
    // The request's iteration limit, as the processor's unsigned setting reads it.
    const TurbidStaticEnvironment e{a.co2[o],    a.relative_humidity[o],
                                    a.pressure[o], a.oxygen[o], a.vapor_pressure[o],
                                    static_cast<uint32_t>(a.max_iterations), a.tolerance};
    const TurbidStaticLeaves leaves =
        solve_turbid_static_leaves(owner, e, turbid_plane(a.in, turbid_sunlit_plane(field_index(F::kApar)), n, i),
                                   turbid_plane(a.in, turbid_shaded_plane(field_index(F::kApar)), n, i));
    const auto put = [&](F f, float sunlit, float shaded) {
        turbid_plane(a.out, turbid_sunlit_plane(field_index(f)), n, i) = sunlit;
        turbid_plane(a.out, turbid_shaded_plane(field_index(f)), n, i) = shaded;
    };
    put(F::kAn, leaves.sunlit.an, leaves.shaded.an);
    put(F::kGs, leaves.sunlit.gs, leaves.shaded.gs);
    put(F::kCi, leaves.sunlit.ci, leaves.shaded.ci);
    put(F::kPhiF, leaves.sunlit.phi_f, leaves.shaded.phi_f);
    a.status[i] = (leaves.sunlit.converged != 0 ? 1u : 0u) | (leaves.shaded.converged != 0 ? 2u : 0u);
}

TARN_KERNEL_1D(assemble_turbid_static_physiology, PhysiologyArguments, assemble_sample)

[[noreturn]] void refuse(const char* message) { throw std::invalid_argument(message); }

}  // namespace

std::vector<TurbidAggregationGroup> assemble_turbid_static_physiology_optix(
    const TurbidStaticPhysiologyDevice& d, uint32_t n_samples, const std::vector<Owner>& owners,
    const std::vector<float>& co2, const std::vector<float>& relative_humidity, const std::vector<float>& pressure,
    const std::vector<float>& oxygen, const std::vector<float>& vapor_pressure, int32_t max_iterations, float tolerance,
    std::vector<uint8_t>& formulations, const std::vector<TurbidStateField>& fields) {
    const std::size_t n_owners = owners.size();
    if (d.state_in == 0 || d.owner_offsets == 0 || d.state_out == 0 || d.status_out == 0 || n_samples == 0 ||
        n_owners == 0 || n_owners > UINT32_MAX || co2.size() != n_owners || relative_humidity.size() != n_owners ||
        pressure.size() != n_owners || oxygen.size() != n_owners || vapor_pressure.size() != n_owners)
        refuse("invalid OptiX resident Turbid static physiology inputs");
    const cuda::DeviceBuffer<Owner> o = kSteps.upload(owners, "owner parameters upload");
    const cuda::DeviceBuffer<float> c = kSteps.upload(co2, "co2 upload");
    const cuda::DeviceBuffer<float> h = kSteps.upload(relative_humidity, "humidity upload");
    const cuda::DeviceBuffer<float> p = kSteps.upload(pressure, "pressure upload");
    const cuda::DeviceBuffer<float> x = kSteps.upload(oxygen, "oxygen upload");
    const cuda::DeviceBuffer<float> v = kSteps.upload(vapor_pressure, "vapor pressure upload");
    // All ones until the first sample of the owner writes its code.
    cuda::DeviceBuffer<uint32_t> codes =
        kSteps.upload(std::vector<uint32_t>(n_owners, 0xFFFFFFFFu), "formulation clear");
    const PhysiologyArguments a{device_address<const float>(d.state_in),
                                device_address<const uint64_t>(d.owner_offsets),
                                o.data(),
                                c.data(),
                                h.data(),
                                p.data(),
                                x.data(),
                                v.data(),
                                device_address<float>(d.state_out),
                                device_address<uint32_t>(d.status_out),
                                codes.data(),
                                n_samples,
                                static_cast<uint32_t>(n_owners),
                                max_iterations,
                                tolerance};
    kSteps.launch(assemble_turbid_static_physiology, n_samples, a, "kernel launch");
    kSteps.check(cuda::synchronize(), "kernel execution");
    const std::vector<uint32_t> seen = kSteps.download(codes.data(), n_owners, "formulation download");
    for (std::size_t k = 0; k < n_owners; ++k) {
        if (seen[k] >= 2 || seen[k] != owners[k].formulation)
            throw std::runtime_error("OptiX static physiology native formulation identity mismatch. No fallback was "
                                     "performed.");
    }
    formulations.assign(seen.begin(), seen.end());
    return aggregate_turbid_state_optix(d.state_out, d.status_out, d.owner_offsets, n_samples,
                                        static_cast<uint32_t>(n_owners), fields);
}

}  // namespace tarn::backend
