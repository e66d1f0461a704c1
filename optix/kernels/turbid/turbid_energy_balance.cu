// The turbid energy-balance kernels and their host functions.
#include "optix/kernels/turbid/turbid_energy_balance.h"

#include <cstring>
#include <stdexcept>
#include <unordered_set>

#include "common/scene/table_entry.h"
#include "common/turbid/processes/turbid_energy_balance_state.h"
#include "common/turbid/turbid_state_fields.h"
#include "optix/device/device_atomics.h"
#include "optix/kernels/kernel_entry.h"
#include "optix/kernels/turbid/turbid_energy_balance_planes.h"
#include "optix/kernels/turbid/turbid_kernel_steps.h"
#include "optix/kernels/turbid/turbid_state_layout.h"

namespace tarn::backend {
namespace {

using namespace tarn::optix::kernels;
using Owner = TurbidEnergyBalanceOwnerParameters;

const TurbidKernelSteps kSteps("CUDA Turbid energy balance: ");

struct SourceArguments {
    const float* state;
    const float* sunlit;
    const float* shaded;
    const uint64_t* offsets;
    const Owner* owners;
    const int32_t* slot;  // -1: writes nothing
    float* source;
    uint32_t n;
};

struct OwnerTemperatures {
    const SourceArguments* a;
    TARN_HOST_DEVICE float weight(uint64_t k) const { return turbid_plane(a->state, kTurbidWeightPlane, a->n, k); }
    TARN_HOST_DEVICE float p_sun(uint64_t k) const { return turbid_plane(a->state, kTurbidPSunPlane, a->n, k); }
    TARN_HOST_DEVICE float sunlit(uint64_t k) const { return a->sunlit[k]; }
    TARN_HOST_DEVICE float shaded(uint64_t k) const { return a->shaded[k]; }
};

TARN_HOST_DEVICE inline void reduce_owner_source(uint32_t o, const SourceArguments& a) {
    if (a.slot[o] < 0) return;
    a.source[a.slot[o]] = turbid_owner_emission(a.offsets[o], a.offsets[o + 1], OwnerTemperatures{&a}, a.owners[o].emissivity);
}

TARN_KERNEL_1D(reduce_energy_source, SourceArguments, reduce_owner_source)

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

TARN_KERNEL_1D(solve_energy_balance_samples, CouplingArguments, solve_sample)
TARN_KERNEL_1D(close_energy_balance_samples, CouplingArguments, close_sample)

struct CombineArguments {
    TurbidCouplingDeviceArrays a;
    const float* top;
    const float* bottom;
};

TARN_HOST_DEVICE inline void combine_sample(uint32_t i, const CombineArguments& g) {
    const float emissivity = g.a.owners[g.a.owner_of[i]].emissivity;
    g.a.results[i].absorbed_longwave = turbid_absorbed_longwave(g.top[i], g.bottom[i], emissivity);
}

TARN_KERNEL_1D(combine_turbid_longwave, CombineArguments, combine_sample)

struct StatusArguments {
    TurbidCouplingDeviceArrays a;
    float* largest;       // from 0
    uint32_t* converged;  // from 1
};

TARN_HOST_DEVICE inline void reduce_sample_status(uint32_t i, const StatusArguments& s) {
    cuda::atomic_raise_pass_maximum(s.largest, s.a.change[i]);
    if (s.a.results[i].converged == 0) cuda::atomic_and(s.converged, 0u);
}

TARN_KERNEL_1D(reduce_energy_status, StatusArguments, reduce_sample_status)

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

TARN_KERNEL_1D(store_energy_balance_state, StoreArguments, store_sample)

[[noreturn]] void refuse(const char* message) { throw std::invalid_argument(message); }

}  // namespace

void reduce_energy_source_optix(uint64_t state, uint64_t temperature_sunlit, uint64_t temperature_shaded,
                                uint64_t owner_offsets, uint32_t n_samples, const std::vector<Owner>& owners,
                                const std::vector<int32_t>& instance, uint64_t source, uint32_t instance_count) {
    if (state == 0 || temperature_sunlit == 0 || temperature_shaded == 0 || owner_offsets == 0 || source == 0 ||
        n_samples == 0 || owners.empty() || instance.size() != owners.size())
        refuse("invalid OptiX resident Turbid energy-source reduction inputs");
    // The processor writes the owners in order, so the last owner of a slot
    // stays; threads writing one slot at once would leave any of them.
    std::vector<int32_t> slot(owners.size(), -1);
    std::unordered_set<int32_t> taken;
    for (std::size_t o = owners.size(); o-- > 0;) {
        const int32_t k = instance[o];
        if (!table_has_entry(k, instance_count) || !taken.insert(k).second) continue;
        slot[o] = k;
    }
    const cuda::DeviceBuffer<Owner> o = kSteps.upload(owners, "energy-source owner upload");
    const cuda::DeviceBuffer<int32_t> slots = kSteps.upload(slot, "energy-source instance upload");
    const SourceArguments a{device_address<const float>(state),
                            device_address<const float>(temperature_sunlit),
                            device_address<const float>(temperature_shaded),
                            device_address<const uint64_t>(owner_offsets),
                            o.data(),
                            slots.data(),
                            device_address<float>(source),
                            n_samples};
    kSteps.launch(reduce_energy_source, owners.size(), a, "energy-source reduce launch");
    kSteps.check(cuda::synchronize(), "energy-source reduce execution");
}

void run_turbid_coupling_device_optix(const TurbidCouplingDeviceArrays& d, TurbidCouplingKernel kernel,
                                      const TurbidEnergyBalanceSettings& settings) {
    if (d.n == 0) return;
    const CouplingArguments a{d.owner_of, d.owners, d.shortwave, d.sunlit, d.shaded, d.results, d.change, settings};
    if (kernel == TurbidCouplingKernel::kSolve) {
        kSteps.launch(solve_energy_balance_samples, d.n, a, "energy-balance solve launch");
        kSteps.check(cuda::synchronize(), "energy-balance solve execution");
    } else {
        kSteps.launch(close_energy_balance_samples, d.n, a, "energy-balance close launch");
        kSteps.check(cuda::synchronize(), "energy-balance close execution");
    }
}

void gather_turbid_coupling_longwave_optix(const TurbidCouplingDeviceArrays& a, const float* top,
                                           const float* bottom) {
    if (a.n == 0) return;
    kSteps.launch(combine_turbid_longwave, a.n, CombineArguments{a, top, bottom}, "longwave combine launch");
    kSteps.check(cuda::synchronize(), "longwave combine execution");
}

TurbidCouplingOutcome fold_turbid_coupling_optix(const TurbidCouplingDeviceArrays& a) {
    cuda::DeviceBuffer<uint32_t> words = kSteps.temporary<uint32_t>(2);
    kSteps.check(cuda::fill_zero(words.data(), sizeof(uint32_t)), "energy-status max zero");
    const uint32_t one = 1;
    kSteps.check(cuda::copy_to_device(words.data() + 1, &one, sizeof one), "energy-status all init");
    if (a.n != 0) {
        kSteps.launch(reduce_energy_status, a.n, StatusArguments{a, reinterpret_cast<float*>(words.data()), words.data() + 1},
                      "energy-status reduce launch");
        kSteps.check(cuda::synchronize(), "energy-status reduce execution");
    }
    TurbidCouplingOutcome outcome;
    uint32_t all = 0;
    kSteps.check(cuda::copy_to_host(&outcome.largest_change, words.data(), sizeof(float)), "energy-status max download");
    kSteps.check(cuda::copy_to_host(&all, words.data() + 1, sizeof all), "energy-status all download");
    outcome.settled = all != 0;
    return outcome;
}

void store_turbid_coupling_state_optix(const TurbidCouplingDeviceArrays& a, const float* source, float* state,
                                       uint32_t* status) {
    if (a.n == 0) return;
    kSteps.launch(store_energy_balance_state, a.n, StoreArguments{a, source, state, status},
                  "energy-balance state store launch");
    kSteps.check(cuda::synchronize(), "energy-balance state store execution");
}

}  // namespace tarn::backend
