/*
 * Carries out the passes of one turbid energy-balance coupling on the device, with one object
 * owning the working arrays for the whole run. The constructor allocates them and seeds them from
 * the host coupling; radiation_step then turns current temperatures into longwave input, and solve
 * and close run their kernels on the same arrays. The kernels share arrays_, a bundle of raw
 * pointers into the buffers, so a buffer must not be replaced once it is built. finish comes last:
 * it writes the new state, copies the values back to the coupling and gives the staged arrays
 * away.
 */
#include "optix/processes/optix_turbid_coupling_passes.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "common/turbid/processes/turbid_energy_balance_coupling.h"
#include "common/turbid/processes/turbid_energy_balance_state.h"
#include "optix/device/device_buffer.h"
#include "optix/device/scoped_device.h"
#include "optix/kernels/turbid/turbid_energy_balance.h"
#include "optix/kernels/turbid/turbid_kernel_steps.h"
#include "optix/scene/scene_manager.h"
#include "optix/simulator/simulator.h"
#include "optix/turbid/optix_turbid_buffers.h"

namespace tarn::optix {
namespace {

using Owner = backend::TurbidEnergyBalanceOwnerParameters;

const kernels::TurbidKernelSteps kSteps(kTurbidStagingCheck);

// The last two allocation names are null because the coupling stages with a band count of 0 and
// works with the planes and flags alone.
constexpr OptixTurbidStateBuffers::StagingSteps kStateSteps = {
    {"energy-balance state alloc", "energy-balance convergence alloc", nullptr, nullptr},
    "energy-balance state clear"};

template <class T>
cuda::DeviceBuffer<T> work_array(std::size_t count, const char* step) {
    return kSteps.temporary<T>(count, step);
}

template <class T>
void seed(const cuda::DeviceBuffer<T>& device, const std::vector<T>& host, const char* step) {
    // An empty host array skips the copy. The byte count comes from the host side, so the device
    // array must be at least as long as the host one.
    if (!host.empty()) kSteps.check(cuda::copy_to_device(device.data(), host.data(), host.size() * sizeof(T)), step);
}

class OptixCouplingPasses final : public backend::TurbidCouplingPasses {
public:
    // guard_ is the first member declared, so the scene's device is current before a buffer is
    // allocated, and it is destroyed last, after the buffers are released.
    OptixCouplingPasses(SceneManager& scene, Simulator& simulator, backend::TurbidEnergyBalanceCoupling& c)
        : guard_(scene.context().device_id(), "Failed to set CUDA device: "), scene_(scene), simulator_(simulator),
          c_(c) {
        source_ = scene.turbid_state_device_view(c.r.source_token);
        // Tested before the allocations below, so a source state without device arrays fails
        // before device memory is taken.
        if (source_.state_array == 0 || source_.status_words == 0)
            throw std::runtime_error(
                "OptiX Turbid energy balance requires resident source device buffers. No fallback was performed.");
        domain_ = scene.turbid_domain_device_view(c.resident.domain_id);
        const std::size_t n = c.n, owner_count = c.r.owners.count, instances = c.instance_radiance.size();
        staged_ = OptixTurbidStateBuffers::staged(n, 0, kStateSteps);
        sunlit_ = work_array<float>(n, "EB T sunlit");
        shaded_ = work_array<float>(n, "EB T shaded");
        results_ = work_array<backend::TurbidEnergyBalanceSampleResult>(n, "EB longwave");
        change_ = work_array<float>(n, "EB sample change");
        // top_ and bottom_ get no seed: radiation_step overwrites them in full from its trace
        // before the gather reads them.
        top_ = work_array<float>(n, "EB RRT top");
        bottom_ = work_array<float>(n, "EB RRT bottom");
        source_radiance_ = work_array<float>(instances, "EB instance source");
        emissivity_ = work_array<float>(instances, "EB instance emissivity");
        owner_of_ = work_array<uint32_t>(n, "EB sample owners");
        owners_ = work_array<Owner>(owner_count, "EB owner parameters");
        shortwave_ = work_array<backend::TurbidEnergyBalanceBranchFluxes>(n, "EB shortwave");
        seed(owner_of_, c.owner_of, "EB sample owner upload");
        seed(owners_, owners(), "EB owner parameter upload");
        seed(shortwave_, c.shortwave, "EB shortwave upload");
        seed(sunlit_, c.sunlit, "EB temperature-sunlit seed");
        seed(shaded_, c.shaded, "EB temperature-shaded seed");
        seed(results_, c.results, "EB results seed");
        seed(change_, c.change, "EB change seed");
        seed(emissivity_, c.instance_emissivity, "EB instance emissivity upload");
        seed(source_radiance_, c.instance_radiance, "EB instance source seed");

        // Each sample in its owner's transport medium alone.
        const std::vector<uint64_t>& offsets = c.resident.accepted.owner_offsets;
        // One medium and one instance per owner; radiation_step passes these lists both as the
        // owners' own and as the active ones.
        for (std::size_t o = 0; o < owner_count; ++o) {
            medium_.push_back(c.r.owners[o].transport_medium_id);
            instance_.push_back(c.r.owners[o].transport_instance_id);
        }
        // Runs to owner_count inclusive because offsets need a closing entry. With sample offsets
        // {0, 4, 10} for two owners, the active offsets become {0, 1, 2}: owner 1 has the single
        // active entry 1 and samples 4 to 9.
        for (std::size_t o = 0; o <= owner_count; ++o) {
            active_offsets_.push_back(static_cast<int32_t>(o));
            expanded_offsets_.push_back(static_cast<int32_t>(offsets[o]));
        }
        // Built after the allocations, since it stores the buffers' addresses and owns nothing.
        arrays_ = {owner_of_.data(), owners_.data(),  shortwave_.data(), sunlit_.data(),
                   shaded_.data(),   results_.data(), change_.data(),    static_cast<uint32_t>(n)};
    }

    void radiation_step() override {
        const auto n = static_cast<uint32_t>(c_.n);
        const auto instances = static_cast<uint32_t>(c_.instance_radiance.size());
        // Turns the present sunlit and shaded temperatures into instance radiance, which the trace
        // below reads, so it has to come first. With no samples or no instances the reduction is
        // skipped, but the trace still runs.
        if (n != 0 && instances != 0)
            backend::reduce_energy_source_optix(source_.state_array, address(sunlit_), address(shaded_),
                                                domain_.owner_offsets, n, owners(), instance_,
                                                address(source_radiance_), instances);
        Simulator::TurbidLeafRRTParams params;
        params.request = c_.params;
        // These are raw pointers into member vectors, which stay unchanged after the constructor
        // and so remain valid during the trace.
        params.resident = {domain_.samples,          domain_.owner_offsets,
                           static_cast<std::int32_t>(n), static_cast<std::uint32_t>(c_.r.owners.count),
                           medium_.data(),           instance_.data(),
                           active_offsets_.data(),   expanded_offsets_.data(),
                           medium_.data(),           instance_.data()};
        params.instance_lw_radiance_device = address(source_radiance_);
        params.instance_emissivity_device = address(emissivity_);
        const Simulator::LeafRRTDeviceResults rrt = simulator_.run_turbid_leaf_rrt_device(scene_, params);
        // The trace returns bare device pointers, so the values are copied into arrays this object
        // owns before the gather. The size is that of top_, so the trace must supply at least n
        // values per face.
        kSteps.check(cuda::copy_on_device(top_.data(), rrt.top, top_.bytes()), "EB RRT top copy");
        kSteps.check(cuda::copy_on_device(bottom_.data(), rrt.bottom, bottom_.bytes()), "EB RRT bottom copy");
        backend::gather_turbid_coupling_longwave_optix(arrays_, top_.data(), bottom_.data());
    }

    backend::TurbidCouplingOutcome solve() override {
        // The fold reads what this kernel leaves in the shared arrays, so swapping the two would
        // report the preceding pass.
        backend::run_turbid_coupling_device_optix(arrays_, backend::TurbidCouplingKernel::kSolve, settings());
        return backend::fold_turbid_coupling_optix(arrays_);
    }

    void close() override {
        // No fold follows, so this pass reports no outcome to the caller.
        backend::run_turbid_coupling_device_optix(arrays_, backend::TurbidCouplingKernel::kClose, settings());
    }

    // The new state in the staged arrays; the host store keeps a copy of
    // the values the coupling reads back.
    void finish() override {
        const std::size_t n = c_.n;
        // The source state is passed as const input and the result goes to the staged arrays, so
        // the resident state is not overwritten in place.
        backend::store_turbid_coupling_state_optix(
            arrays_, reinterpret_cast<const float*>(source_.state_array),
            reinterpret_cast<float*>(staged_->address(OptixTurbidStateBuffers::kPlanes)),
            reinterpret_cast<uint32_t*>(staged_->address(OptixTurbidStateBuffers::kFlags)));
        // Read whole before any is written back, so a failure leaves the coupling as it was.
        std::vector<float> sunlit = kSteps.download(sunlit_.data(), n, "EB temperature-sunlit download");
        std::vector<float> shaded = kSteps.download(shaded_.data(), n, "EB temperature-shaded download");
        std::vector<float> change = kSteps.download(change_.data(), n, "EB sample change download");
        std::vector<backend::TurbidEnergyBalanceSampleResult> results =
            kSteps.download(results_.data(), n, "EB results download");
        // Swapping vectors does not throw, so once the four downloads have succeeded the coupling
        // takes them together.
        c_.sunlit.swap(sunlit);
        c_.shaded.swap(shaded);
        c_.change.swap(change);
        c_.results.swap(results);
        c_.device.kind = backend::TurbidStagedDeviceKind::kStateAndFlags;
        // Leaves staged_ null, so finish can run just once per object; a second call would
        // dereference the null pointer.
        c_.device.buffers = std::move(staged_);
    }

private:
    template <class T>
    static uint64_t address(const cuda::DeviceBuffer<T>& b) {
        // The device views and trace parameters carry addresses as 64-bit integers, while the
        // coupling kernels take typed pointers.
        return reinterpret_cast<uint64_t>(b.data());
    }
    std::vector<Owner> owners() const { return std::vector<Owner>(c_.r.owners.begin(), c_.r.owners.end()); }
    backend::TurbidEnergyBalanceSettings settings() const { return backend::turbid_energy_balance_settings(c_.r); }

    // The scene's device for every pass, restored when the passes end.
    const cuda::ScopedDevice guard_;
    SceneManager& scene_;
    Simulator& simulator_;
    // Borrowed and written back to by finish, so the coupling must outlive the passes.
    backend::TurbidEnergyBalanceCoupling& c_;
    TurbidStateDeviceView source_;
    TurbidDomainDeviceView domain_;
    std::unique_ptr<OptixTurbidStateBuffers> staged_;
    cuda::DeviceBuffer<float> sunlit_, shaded_, change_, top_, bottom_, source_radiance_, emissivity_;
    cuda::DeviceBuffer<backend::TurbidEnergyBalanceSampleResult> results_;
    cuda::DeviceBuffer<uint32_t> owner_of_;
    cuda::DeviceBuffer<Owner> owners_;
    cuda::DeviceBuffer<backend::TurbidEnergyBalanceBranchFluxes> shortwave_;
    std::vector<int32_t> medium_, instance_, active_offsets_, expanded_offsets_;
    backend::TurbidCouplingDeviceArrays arrays_;
};

}  // namespace

// The returned object keeps references to the three arguments, which must outlive it. CUDA's
// current device is per thread, so the object should be destroyed on the thread that made it,
// where the earlier device is to be restored.
std::unique_ptr<backend::TurbidCouplingPasses> start_turbid_coupling_optix(SceneManager& scene, Simulator& simulator,
                                                                           backend::TurbidEnergyBalanceCoupling& c) {
    return std::make_unique<OptixCouplingPasses>(scene, simulator, c);
}

}  // namespace tarn::optix
