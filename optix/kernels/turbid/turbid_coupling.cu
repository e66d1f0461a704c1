// The turbid coupling kernels and their host function.
#include "optix/kernels/turbid/turbid_coupling.h"

#include <cstring>
#include <vector>

#include "common/turbid/processes/turbid_energy_balance_state.h"
#include "common/turbid/turbid_state_fields.h"
#include "optix/device/device_atomics.h"
#include "optix/kernels/kernel_entry.h"
#include "optix/kernels/turbid/turbid_kernel_steps.h"
#include "optix/kernels/turbid/turbid_energy_balance_planes.h"
#include "optix/kernels/turbid/turbid_state_layout.h"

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

struct GatherArguments {
    TurbidCouplingDeviceArrays a;
    const float* top;
    const float* bottom;
};

TARN_HOST_DEVICE inline void gather_sample(uint32_t i, const GatherArguments& g) {
    const float emissivity = g.a.owners[g.a.owner_of[i]].emissivity;
    g.a.results[i].absorbed_longwave = turbid_absorbed_longwave(g.top[i], g.bottom[i], emissivity);
}

TARN_KERNEL_1D(gather_turbid_coupling_longwave, GatherArguments, gather_sample)

struct FoldArguments {
    TurbidCouplingDeviceArrays a;
    uint32_t* words;  // largest change (float bits), every sample converged
};

TARN_HOST_DEVICE inline void fold_sample(uint32_t i, const FoldArguments& f) {
    // Only a positive change can beat the host's running maximum from 0; a NaN never does.
    const float change = f.a.change[i];
    if (change > 0.0f) cuda::atomic_max_positive(reinterpret_cast<float*>(&f.words[0]), change);
    if (f.a.results[i].converged == 0) cuda::atomic_and(&f.words[1], 0u);
}

TARN_KERNEL_1D(fold_turbid_coupling, FoldArguments, fold_sample)

struct StoreArguments {
    TurbidCouplingDeviceArrays a;
    const float* source;
    float* state;
    uint32_t* status;
};

TARN_HOST_DEVICE inline void store_sample(uint32_t i, const StoreArguments& s) {
    using F = TurbidStateField;
    const uint64_t n = s.a.n;
    const auto keep = [&](uint32_t plane) { turbid_plane(s.state, plane, n, i) = turbid_plane(s.source, plane, n, i); };
    keep(kTurbidPSunPlane);
    keep(kTurbidWeightPlane);
    const F shortwave[] = {F::kAbsorbedSwTop, F::kAbsorbedSwBottom, F::kAbsorbedSwDirect, F::kApar, F::kAparTotal};
    for (const F f : shortwave) {
        keep(turbid_sunlit_plane(static_cast<uint32_t>(f)));
        keep(turbid_shaded_plane(static_cast<uint32_t>(f)));
    }
    store_turbid_energy_balance_result(s.state, s.status, n, i, s.a.results[i]);
}

TARN_KERNEL_1D(store_turbid_coupling_state, StoreArguments, store_sample)

template <class T>
void download_into(std::vector<T>& host, const cuda::DeviceBuffer<T>& device, const char* step) {
    host = kSteps.download(device.data(), host.size(), step);
}

}  // namespace

void run_turbid_coupling_device_optix(const TurbidCouplingDeviceArrays& d, TurbidCouplingKernel kernel,
                                      const TurbidEnergyBalanceSettings& settings) {
    if (d.n == 0) return;
    const CouplingArguments a{d.owner_of, d.owners, d.shortwave, d.sunlit, d.shaded, d.results, d.change, settings};
    if (kernel == TurbidCouplingKernel::kSolve)
        kSteps.launch(solve_turbid_coupling, d.n, a, "solve launch");
    else
        kSteps.launch(close_turbid_coupling, d.n, a, "close launch");
    kSteps.check(cuda::synchronize(), "kernel execution");
}

void gather_turbid_coupling_longwave_optix(const TurbidCouplingDeviceArrays& a, const float* top,
                                           const float* bottom) {
    if (a.n == 0) return;
    kSteps.launch(gather_turbid_coupling_longwave, a.n, GatherArguments{a, top, bottom}, "longwave gather launch");
    kSteps.check(cuda::synchronize(), "longwave gather execution");
}

TurbidCouplingOutcome fold_turbid_coupling_optix(const TurbidCouplingDeviceArrays& a) {
    const uint32_t start[2] = {0u, 1u};
    cuda::DeviceBuffer<uint32_t> words = kSteps.upload(std::vector<uint32_t>(start, start + 2), "fold upload");
    if (a.n != 0) {
        kSteps.launch(fold_turbid_coupling, a.n, FoldArguments{a, words.data()}, "fold launch");
        kSteps.check(cuda::synchronize(), "fold execution");
    }
    const std::vector<uint32_t> out = kSteps.download(words.data(), 2, "fold download");
    TurbidCouplingOutcome outcome;
    std::memcpy(&outcome.largest_change, &out[0], sizeof outcome.largest_change);
    outcome.settled = out[1] != 0;
    return outcome;
}

void store_turbid_coupling_state_optix(const TurbidCouplingDeviceArrays& a, const float* source, float* state,
                                       uint32_t* status) {
    if (a.n == 0) return;
    kSteps.launch(store_turbid_coupling_state, a.n, StoreArguments{a, source, state, status}, "state store launch");
    kSteps.check(cuda::synchronize(), "state store execution");
}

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
    run_turbid_coupling_device_optix({owner_of.data(), o.data(), shortwave.data(), sunlit.data(), shaded.data(),
                                      results.data(), change.data(), static_cast<uint32_t>(c.n)},
                                     kernel, turbid_energy_balance_settings(c.r));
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
