// The turbid coupling kernels and their host function.
#include "optix/kernels/turbid/turbid_coupling.h"

#include <vector>

#include "common/turbid/processes/turbid_energy_balance_state.h"
#include "optix/kernels/kernel_entry.h"
#include "optix/kernels/turbid/turbid_kernel_steps.h"

namespace tarn::backend {
namespace {

using namespace tarn::optix::kernels;
using Owner = TurbidEnergyBalanceOwnerParameters;

const TurbidKernelSteps kSteps("CUDA Turbid coupling: ");

struct CouplingArguments {
    const uint32_t* owner_of;
    const Owner* owners;
    const TurbidEnergyBalanceBranchFluxes* shortwave;
    float* sunlit;
    float* shaded;
    TurbidEnergyBalanceSampleResult* results;
    float* change;
    TurbidEnergyBalanceSettings settings;
};

TARN_HOST_DEVICE inline void solve_sample(uint32_t i, const CouplingArguments& a) {
    solve_turbid_energy_balance_sample(a.settings, a.owners[a.owner_of[i]], a.shortwave[i], a.sunlit[i], a.shaded[i],
                                       a.results[i], a.change[i]);
}

TARN_HOST_DEVICE inline void close_sample(uint32_t i, const CouplingArguments& a) {
    close_turbid_energy_balance_sample(a.settings, a.owners[a.owner_of[i]], a.shortwave[i], a.sunlit[i], a.shaded[i],
                                       a.results[i]);
}

TARN_KERNEL_1D(solve_turbid_coupling, CouplingArguments, solve_sample)
TARN_KERNEL_1D(close_turbid_coupling, CouplingArguments, close_sample)

template <class T>
void download_into(std::vector<T>& host, const cuda::DeviceBuffer<T>& device, const char* step) {
    host = kSteps.download(device.data(), host.size(), step);
}

}  // namespace

void run_turbid_coupling_optix(TurbidEnergyBalanceCoupling& c, TurbidCouplingKernel kernel) {
    if (c.n == 0) return;
    const std::vector<Owner> owners(c.r.owners.begin(), c.r.owners.end());
    const cuda::DeviceBuffer<uint32_t> owner_of = kSteps.upload(c.owner_of, "owner upload");
    const cuda::DeviceBuffer<Owner> o = kSteps.upload(owners, "owner parameters upload");
    const cuda::DeviceBuffer<TurbidEnergyBalanceBranchFluxes> shortwave =
        kSteps.upload(c.shortwave, "shortwave upload");
    cuda::DeviceBuffer<float> sunlit = kSteps.upload(c.sunlit, "sunlit upload");
    cuda::DeviceBuffer<float> shaded = kSteps.upload(c.shaded, "shaded upload");
    cuda::DeviceBuffer<TurbidEnergyBalanceSampleResult> results = kSteps.upload(c.results, "results upload");
    cuda::DeviceBuffer<float> change = kSteps.upload(c.change, "change upload");
    const CouplingArguments a{owner_of.data(), o.data(),       shortwave.data(), sunlit.data(),
                              shaded.data(),   results.data(), change.data(),    turbid_energy_balance_settings(c.r)};
    if (kernel == TurbidCouplingKernel::kSolve)
        kSteps.launch(solve_turbid_coupling, c.n, a, "solve launch");
    else
        kSteps.launch(close_turbid_coupling, c.n, a, "close launch");
    kSteps.check(cuda::synchronize(), "kernel execution");
    // Downloaded whole before any is written back, so a failure leaves the coupling as it was.
    std::vector<float> s(c.n), d(c.n), m(c.n);
    std::vector<TurbidEnergyBalanceSampleResult> r(c.n);
    download_into(s, sunlit, "sunlit download");
    download_into(d, shaded, "shaded download");
    download_into(r, results, "results download");
    download_into(m, change, "change download");
    c.sunlit.swap(s);
    c.shaded.swap(d);
    c.results.swap(r);
    c.change.swap(m);
}

}  // namespace tarn::backend
