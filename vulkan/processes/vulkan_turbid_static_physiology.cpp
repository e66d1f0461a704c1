/*
 * Solves the static physiology of a domain's samples in one device pass. Owner parameters and
 * environment values are uploaded to the pass's workspace, the radiation values and owner offsets
 * are bound where they already lie, and the results go to new staged buffers. These are downloaded
 * into the assembly's candidate, then convergence and the reported formulations are checked, and
 * only after that are the buffers attached to the assembly. The scene creates the pass on first
 * use and keeps it, so its slots are shared by successive solves.
 */
#include "vulkan/processes/vulkan_turbid_static_physiology.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "common/turbid/turbid_state_packing.h"
#include "common/validation/request_validators.h"
#include "vulkan/device/vulkan_context.h"
#include "vulkan/passes/common/pass_buffers.h"
#include "vulkan/scene/vulkan_scene_manager.h"
#include "vulkan/turbid/turbid_domain_buffers.h"
#include "vulkan/turbid/turbid_resident_buffer.h"
#include "vulkan/turbid/turbid_state_buffers.h"

namespace tarn::vulkan {
namespace {

// Two resident buffers, six input slots, two outputs and the formulation words: 2 + 6 + 2 + 1 =
// 11.
constexpr uint32_t kBindings = 11;
// The workspace's slots: the owner records, the five per-owner environment
// values (co2, relative humidity, pressure, oxygen, vapour pressure) and the
// formulation words the pass reports.
enum Slot : uint32_t { kOwners = 0, kCo2 = 1, kFormulation = 6, kSlots = 7 };
constexpr uint32_t kEnvironmentValues = 5;
// Neither valid formulation, 0 or 1, has this value, so an owner the pass skipped fails the check
// instead of passing on an old word.
constexpr uint32_t kUnreported = 0xFFFFFFFFu;

std::vector<GpuTurbidStaticPhysiologyOwner> owner_records(const backend::TurbidStaticPhysiologyRequestView& v) {
    std::vector<GpuTurbidStaticPhysiologyOwner> records;
    records.reserve(v.owners.count);
    for (std::size_t i = 0; i < v.owners.count; ++i) {
        const backend::TurbidStaticPhysiologyOwnerParameters& o = v.owners[i];
        // The initialiser is positional, so its order must follow the fields of the GPU record.
        // The two switches are reduced to 0 or 1 whatever nonzero value the host holds.
        records.push_back({o.vcmax25, o.jmax25, o.rd25, o.ball_berry_slope, o.ball_berry_intercept, o.quantum_yield,
                           o.active != 0 ? 1u : 0u, o.fluorescent != 0 ? 1u : 0u, o.temperature_sunlit,
                           o.temperature_shaded, o.formulation});
    }
    return records;
}

}  // namespace

void check_turbid_physiology_formulations(const std::vector<uint32_t>& words,
                                          const backend::TurbidStaticPhysiologyRequestView& view) {
    // A wrong word count stops the loop before its first step, so the owners are not indexed out
    // of step with the words. For owners asking 0 and 1, the words 0 and 1 pass, while 0 and 0 are
    // refused.
    bool sound = words.size() == view.owners.count;
    for (std::size_t i = 0; sound && i < words.size(); ++i)
        sound = words[i] <= 1 && words[i] == view.owners[i].formulation;
    if (!sound)
        throw std::runtime_error(
            "Vulkan static physiology native formulation identity mismatch. No fallback was performed.");
}

void solve_turbid_static_physiology_on_device(VulkanSceneManager& scene, const Buffer& radiation_values,
                                              backend::TurbidStaticPhysiologyAssembly& assembly) {
    const backend::TurbidStaticPhysiologyRequestView& v = assembly.view;
    const uint64_t n = assembly.n, owners = v.owners.count;
    // Both counts are narrowed to 32 bits for the push constants, so they are checked before
    // anything is allocated or uploaded.
    backend::require_native_index(n, "Turbid static-physiology sample");
    backend::require_native_index(owners, "Turbid static-physiology owner");
    const TurbidDomainBuffers* domain = scene.turbid_domain_buffers(assembly.radiation.domain_id);
    if (domain == nullptr || domain->owner_offsets == nullptr)
        throw std::runtime_error("Resident Vulkan TurbidDomain has no device owner table. No fallback was performed.");

    const VulkanContext& context = scene.context();
    constexpr const char* kPass = "turbid physiology assemble";
    const std::shared_ptr<Buffer> state = make_turbid_staged_buffer(context, uint64_t{kTurbidStateChannels} * 4 * n, kPass);
    const std::shared_ptr<Buffer> convergence = make_turbid_staged_buffer(context, 4 * n, kPass);
    TurbidSamplePass& pass = scene.turbid_physiology_pass();
    const std::vector<GpuTurbidStaticPhysiologyOwner> records = owner_records(v);
    pass.put(kOwners, records.data(), records.size());
    // The order must match the slots from kCo2 on, since entry e goes to slot kCo2 + e. Each array
    // holds one value per owner.
    const turbid::TurbidSpan<float> environment[kEnvironmentValues] = {v.co2, v.relative_humidity, v.pressure,
                                                                        v.oxygen, v.vapor_pressure};
    for (uint32_t e = 0; e < kEnvironmentValues; ++e)
        pass.put(kCo2 + e, environment[e].data, owners);
    const std::vector<uint32_t> unreported(owners, kUnreported);
    pass.put(kFormulation, unreported.data(), owners);
    pass.ensure(scene.trace_shader());

    // The position in this list is the binding number: radiation values 0, owner offsets 1, input
    // slots 2 to 7, state 8, convergence 9 and formulation words 10.
    std::vector<const Buffer*> bound{&radiation_values, domain->owner_offsets.get()};
    for (uint32_t s = kOwners; s < kFormulation; ++s) bound.push_back(&pass.slot(s));
    bound.push_back(state.get());
    bound.push_back(convergence.get());
    bound.push_back(&pass.slot(kFormulation));
    {
        const PassDescriptorSet set(pass.pipelines(), bound);
        // The dispatch covers the larger of the two counts, so no owner goes unreported when
        // owners outnumber samples: 3 samples and 5 owners need 5 invocations.
        const TurbidPhysiologyAssemblePushConstants push{static_cast<uint32_t>(n), static_cast<uint32_t>(owners),
                                                         v.max_iterations, v.tolerance};
        // Invocation j < n_owners also reports owner j's formulation.
        context.immediate_submit([&](VkCommandBuffer cmd) { pass.record(cmd, set, push, std::max(n, owners)); });
    }

    backend::unpack_turbid_state_branches(download_values<float>(*state, uint64_t{kTurbidStateChannels} * n),
                                          download_values<uint32_t>(*convergence, n), n, assembly.candidate.sunlit,
                                          assembly.candidate.shaded);
    // One unconverged leaf on either branch refuses the whole solve. The candidate is already
    // filled by then, so after a throw its contents must not be used as a result.
    for (uint64_t k = 0; k < n; ++k) {
        if (assembly.candidate.sunlit.converged[k] == 0 || assembly.candidate.shaded.converged[k] == 0)
            throw std::runtime_error("Vulkan Turbid static physiology did not converge. No fallback was performed.");
    }
    check_turbid_physiology_formulations(download_values<uint32_t>(pass.slot(kFormulation), owners), v);
    // Set last, so an assembly that failed a check is not given the new device buffers.
    assembly.device.kind = backend::TurbidStagedDeviceKind::kStateAndFlags;
    assembly.device.buffers = std::make_unique<TurbidStateBuffers>(context, state, convergence);
}

// Created on first use; later calls return the same object with its workspace. kBindings and
// kSlots must agree with the list and the slots used by the solve.
TurbidSamplePass& VulkanSceneManager::turbid_physiology_pass() {
    if (!turbid_physiology_)
        turbid_physiology_ = std::make_unique<TurbidSamplePass>(context_, "turbid physiology assemble",
                                                                "turbid_physiology_assemble.spv", kBindings,
                                                                sizeof(TurbidPhysiologyAssemblePushConstants), kSlots);
    return *turbid_physiology_;
}

// Releases the pipelines only and does nothing if no solve has run. The pass object and its slots
// stay, so a later solve depends on its `ensure` call to have pipelines again.
void VulkanSceneManager::destroy_turbid_physiology_assemble_pipeline() noexcept {
    if (turbid_physiology_) turbid_physiology_->pipelines().release();
}

}  // namespace tarn::vulkan
