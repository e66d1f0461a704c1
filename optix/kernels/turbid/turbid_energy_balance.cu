// The turbid energy-balance kernels and their host functions.
#include "optix/kernels/turbid/turbid_energy_balance.h"

#include <cstring>
#include <stdexcept>
#include <unordered_set>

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
using F = TurbidStateField;

const TurbidKernelSteps kSteps("CUDA Turbid energy balance: ");

TARN_HOST_DEVICE inline uint32_t field_index(F f) { return static_cast<uint32_t>(f); }

struct SolveArguments {
    const float* in;
    const uint64_t* offsets;
    const float* absorbed;
    const Owner* owners;
    float* out;
    float* sunlit;
    float* shaded;
    float* change;
    uint32_t* status;
    uint32_t n, n_owners;
    TurbidEnergyBalanceSettings settings;
};

TARN_HOST_DEVICE inline void solve_sample(uint32_t i, const SolveArguments& a) {
    const uint64_t n = a.n;
    const Owner& owner = a.owners[turbid_sample_owner(a.offsets, a.n_owners, i)];
    // Fraction, shortwave, PAR and weight carry over.
    const uint32_t carried[] = {0, 1, 2, 3, 4, 6, 15, 16, 17, 18, 19, 21, 30, 31};
    for (const uint32_t p : carried) turbid_plane(a.out, p, n, i) = turbid_plane(a.in, p, n, i);
    TurbidEnergyBalanceSampleResult s;
    s.absorbed_longwave = a.absorbed[i];
    const TurbidEnergyBalanceBranchFluxes shortwave{
        turbid_plane(a.in, turbid_sunlit_plane(field_index(F::kAbsorbedSwDirect)), n, i),
        turbid_plane(a.in, turbid_shaded_plane(field_index(F::kAbsorbedSwDirect)), n, i)};
    float sunlit = a.sunlit[i], shaded = a.shaded[i];
    solve_turbid_energy_balance_sample(a.settings, owner, shortwave, sunlit, shaded, s, a.change[i]);
    a.sunlit[i] = sunlit;
    a.shaded[i] = shaded;
    store_turbid_energy_balance_result(a.out, a.status, n, i, s);
}

TARN_KERNEL_1D(solve_energy_balance_samples, SolveArguments, solve_sample)

struct CombineArguments {
    const float* top;
    const float* bottom;
    const uint64_t* offsets;
    const Owner* owners;
    float* absorbed;
    uint32_t n_owners;
};

TARN_HOST_DEVICE inline void combine_sample(uint32_t i, const CombineArguments& a) {
    const Owner& owner = a.owners[turbid_sample_owner(a.offsets, a.n_owners, i)];
    a.absorbed[i] = turbid_absorbed_longwave(a.top[i], a.bottom[i], owner.emissivity);
}

TARN_KERNEL_1D(combine_turbid_longwave, CombineArguments, combine_sample)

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

struct StatusArguments {
    const float* change;
    const uint32_t* status;
    const uint64_t* offsets;
    const Owner* owners;
    uint32_t* words;  // max change (float bits), all converged
    uint32_t n_owners;
};

TARN_HOST_DEVICE inline void reduce_sample_status(uint32_t i, const StatusArguments& a) {
    if (a.owners[turbid_sample_owner(a.offsets, a.n_owners, i)].active == 0) return;
    // Changes are not negative, so their bit patterns order as the floats.
    uint32_t bits;
    memcpy(&bits, &a.change[i], sizeof bits);
    cuda::atomic_max(&a.words[0], bits);
    if ((a.status[i] & kTurbidConverged) != kTurbidConverged) cuda::atomic_and(&a.words[1], 0u);
}

TARN_KERNEL_1D(reduce_energy_status, StatusArguments, reduce_sample_status)

[[noreturn]] void refuse(const char* message) { throw std::invalid_argument(message); }

}  // namespace

void solve_energy_balance_samples_optix(const TurbidEnergyBalanceSolveDevice& d, uint32_t n_samples,
                                        const std::vector<Owner>& owners, const TurbidEnergyBalanceSettings& settings) {
    if (d.state_in == 0 || d.owner_offsets == 0 || d.absorbed_longwave == 0 || d.state_out == 0 ||
        d.temperature_sunlit == 0 || d.temperature_shaded == 0 || d.change == 0 || d.status == 0 || n_samples == 0 ||
        owners.empty())
        refuse("invalid OptiX resident Turbid energy-balance inputs");
    const cuda::DeviceBuffer<Owner> o = kSteps.upload(owners, "energy-balance owner upload");
    const SolveArguments a{device_address<const float>(d.state_in),    device_address<const uint64_t>(d.owner_offsets),
                           device_address<const float>(d.absorbed_longwave), o.data(),
                           device_address<float>(d.state_out),         device_address<float>(d.temperature_sunlit),
                           device_address<float>(d.temperature_shaded), device_address<float>(d.change),
                           device_address<uint32_t>(d.status),         n_samples,
                           static_cast<uint32_t>(owners.size()),       settings};
    kSteps.launch(solve_energy_balance_samples, n_samples, a, "energy-balance solve launch");
    kSteps.check(cuda::synchronize(), "energy-balance solve execution");
}

void combine_turbid_longwave_optix(uint64_t top, uint64_t bottom, uint64_t owner_offsets, uint64_t absorbed,
                                   uint32_t n_samples, const std::vector<Owner>& owners) {
    if (top == 0 || bottom == 0 || owner_offsets == 0 || absorbed == 0 || n_samples == 0 || owners.empty())
        refuse("invalid OptiX resident Turbid longwave combine inputs");
    const cuda::DeviceBuffer<Owner> o = kSteps.upload(owners, "longwave owner upload");
    const CombineArguments a{device_address<const float>(top), device_address<const float>(bottom),
                             device_address<const uint64_t>(owner_offsets), o.data(), device_address<float>(absorbed),
                             static_cast<uint32_t>(owners.size())};
    kSteps.launch(combine_turbid_longwave, n_samples, a, "longwave combine launch");
    kSteps.check(cuda::synchronize(), "longwave combine execution");
}

void reduce_energy_source_optix(uint64_t state, uint64_t temperature_sunlit, uint64_t temperature_shaded,
                                uint64_t owner_offsets, uint32_t n_samples, const std::vector<Owner>& owners,
                                const std::vector<int32_t>& instance, uint64_t source, uint32_t instance_count) {
    if (state == 0 || temperature_sunlit == 0 || temperature_shaded == 0 || owner_offsets == 0 || source == 0 ||
        n_samples == 0 || owners.empty() || instance.size() != owners.size())
        refuse("invalid OptiX resident Turbid energy-source inputs");
    // The processor writes the owners in order, so the last owner of a slot
    // stays; threads writing one slot at once would leave any of them.
    std::vector<int32_t> slot(owners.size(), -1);
    std::unordered_set<int32_t> taken;
    for (std::size_t o = owners.size(); o-- > 0;) {
        const int32_t k = instance[o];
        if (k < 0 || static_cast<uint32_t>(k) >= instance_count || !taken.insert(k).second) continue;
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

TurbidEnergyBalancePassStatus reduce_energy_status_optix(uint64_t change, uint64_t status, uint64_t owner_offsets,
                                                         uint32_t n_samples, const std::vector<Owner>& owners) {
    if (change == 0 || status == 0 || owner_offsets == 0 || n_samples == 0 || owners.empty())
        refuse("invalid OptiX resident Turbid energy-status inputs");
    const cuda::DeviceBuffer<Owner> o = kSteps.upload(owners, "energy-status owner upload");
    cuda::DeviceBuffer<uint32_t> words = kSteps.temporary<uint32_t>(2);
    kSteps.check(cuda::fill_zero(words.data(), sizeof(uint32_t)), "energy-status max zero");
    const uint32_t one = 1;
    kSteps.check(cuda::copy_to_device(words.data() + 1, &one, sizeof one), "energy-status all init");
    const StatusArguments a{device_address<const float>(change), device_address<const uint32_t>(status),
                            device_address<const uint64_t>(owner_offsets), o.data(), words.data(),
                            static_cast<uint32_t>(owners.size())};
    kSteps.launch(reduce_energy_status, n_samples, a, "energy-status reduce launch");
    kSteps.check(cuda::synchronize(), "energy-status reduce execution");
    uint32_t host[2] = {0, 0};
    kSteps.check(cuda::copy_to_host(&host[0], words.data(), sizeof(uint32_t)), "energy-status max download");
    kSteps.check(cuda::copy_to_host(&host[1], words.data() + 1, sizeof(uint32_t)), "energy-status all download");
    TurbidEnergyBalancePassStatus result;
    std::memcpy(&result.max_change, &host[0], sizeof(float));
    result.all_converged = host[1] != 0;
    return result;
}

}  // namespace tarn::backend
