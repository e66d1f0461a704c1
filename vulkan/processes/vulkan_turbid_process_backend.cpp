/*
 * Adapts a Vulkan scene to the shared turbid process driver. Queries about media, instances,
 * domains and states read the scene on each call, so nothing about them is cached here. Radiation,
 * leaf transport, static physiology and coupling are forwarded to the device functions together
 * with that scene. Besides the shader list, the only state kept is the artifact identity:
 * prepare_field_program_contract fills it and check_field_program_contract passes it on, so
 * prepare has to run first.
 */
#include "vulkan/processes/vulkan_turbid_process_backend.h"

#include <stdexcept>
#include <utility>

#include "common/turbid/processes/turbid_process_commit.h"
#include "vulkan/device/shader_identity.h"
#include "vulkan/passes/common/field_program_contract.h"
#include "vulkan/processes/vulkan_turbid_energy_balance.h"
#include "vulkan/processes/vulkan_turbid_radiation.h"
#include "vulkan/processes/vulkan_turbid_static_physiology.h"
#include "vulkan/turbid/turbid_state_buffers.h"

namespace tarn::vulkan {

VulkanTurbidProcessBackend::VulkanTurbidProcessBackend(VulkanSceneManager& scene, const char* domain,
                                                       std::vector<std::string> shaders)
    : VulkanProcessBackend(scene), shaders_(std::move(shaders)) {
    (void)domain;
}

bool VulkanTurbidProcessBackend::is_built() const { return scene_.is_built(); }

std::size_t VulkanTurbidProcessBackend::optical_turbid_media() const { return scene_.optical_turbid_media().size(); }

std::size_t VulkanTurbidProcessBackend::instance_count() const {
    return static_cast<std::size_t>(scene_.num_instances());
}

const backend::TurbidDomainStorage& VulkanTurbidProcessBackend::turbid_domains() const {
    return scene_.turbid_residency().domains;
}

const backend::TurbidStateStorage& VulkanTurbidProcessBackend::turbid_states() const {
    return scene_.turbid_residency().states;
}

void VulkanTurbidProcessBackend::prepare_field_program_contract() {
    VulkanProcessBackend::prepare_field_program_contract();
    // The identity covers the trace shader and the files in shaders_, so each subclass is
    // identified by the shaders it runs itself.
    source_identity_ = native_artifact_source_identity(scene_.trace_shader(), shaders_);
}

backend::FieldProgramSelection VulkanTurbidProcessBackend::check_field_program_contract() {
    return check_field_program_contract_with_source(scene_, source_identity_);
}

backend::TurbidRadiationTrace VulkanTurbidProcessBackend::trace_turbid_radiation(
    const backend::TurbidDomainStorage::Resident& resident, const backend::OwnedTurbidRadiationRequest& request,
    backend::TurbidRadiationOwnerTransport owners) const {
    return trace_turbid_radiation_on_device(scene_, resident, request, owners);
}

backend::TurbidLeafRRTResult VulkanTurbidProcessBackend::trace_leaf_rrt(const requests::LeafRRTRequest& request) const {
    return trace_turbid_leaf_rrt_on_device(scene_, request);
}

// The radiation state is found by the id in the assembly's token. A missing entry and an entry
// without its buffers are both refused here, because the solve receives the values by reference
// and cannot test them. The flags are required too, although only the values are handed on.
void VulkanTurbidProcessBackend::run_static_physiology_kernel(backend::TurbidStaticPhysiologyAssembly& assembly) const {
    const TurbidStateBuffers* radiation = scene_.turbid_state_buffers(assembly.radiation.token.state_id);
    if (radiation == nullptr || radiation->values == nullptr || radiation->flags == nullptr)
        throw std::runtime_error(
            "Vulkan StaticPhysiology requires resident radiation device buffers. No fallback was performed.");
    solve_turbid_static_physiology_on_device(scene_, *radiation->values, assembly);
}

std::unique_ptr<backend::TurbidCouplingPasses> VulkanTurbidProcessBackend::coupling_passes(
    backend::TurbidEnergyBalanceCoupling& coupling) const {
    return start_turbid_coupling_on_device(scene_, coupling);
}

void VulkanTurbidProcessBackend::commit_turbid_states(backend::TurbidStateStorage&& states) {
    backend::commit_turbid_process_states(scene_, std::move(states));
}

// Both arguments are moved on, so the caller gives up the host states and the staged device
// buffers together and must not read either afterwards.
void VulkanTurbidProcessBackend::commit_staged_turbid_states(backend::TurbidStateStorage&& states,
                                                             backend::TurbidStagedDeviceState&& device) {
    backend::commit_turbid_process_states(scene_, std::move(states), std::move(device));
}

}  // namespace tarn::vulkan
