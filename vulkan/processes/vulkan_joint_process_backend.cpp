/*
 * Lets the joint process run against one object by combining the turbid backend with the Vulkan
 * scene. Turbid storage, leaf traces and the static-physiology kernel are forwarded to turbid_,
 * while primitive geometry and areas come from the scene. The solve and the commit are linked
 * through work_: the solve leaves its device counters there, and the commit takes and clears them
 * and publishes them with the new generation.
 */
#include "vulkan/processes/vulkan_joint_process_backend.h"

#include <utility>

#include "common/process/joint/joint_thermo_physiology_commit.h"
#include "common/process/joint/joint_thermo_physiology_staging.h"
#include "vulkan/device/shader_identity.h"
#include "vulkan/passes/common/field_program_contract.h"

namespace tarn::vulkan {

VulkanJointProcessBackend::VulkanJointProcessBackend(VulkanSceneManager& scene, const char* domain)
    : VulkanProcessBackend(scene), turbid_(scene, domain) {}

bool VulkanJointProcessBackend::is_built() const { return turbid_.is_built(); }

std::size_t VulkanJointProcessBackend::optical_turbid_media() const { return turbid_.optical_turbid_media(); }

std::size_t VulkanJointProcessBackend::instance_count() const { return turbid_.instance_count(); }

const backend::TurbidDomainStorage& VulkanJointProcessBackend::turbid_domains() const {
    return turbid_.turbid_domains();
}

const backend::TurbidStateStorage& VulkanJointProcessBackend::turbid_states() const { return turbid_.turbid_states(); }

// After the base preparation the joint shader is hashed for the sake of the cache alone, so the
// digest is dropped.
void VulkanJointProcessBackend::prepare_field_program_contract() {
    VulkanProcessBackend::prepare_field_program_contract();
    (void)cached_artifact_sha256(resolve_shader_path(scene_.trace_shader(), kJointThermoPhysiologyShader));
}

backend::FieldProgramSelection VulkanJointProcessBackend::check_field_program_contract() {
    return vulkan::check_field_program_contract(scene_, kJointThermoPhysiologyShader);
}

backend::TurbidLeafRRTResult VulkanJointProcessBackend::trace_leaf_rrt(const requests::LeafRRTRequest& request) const {
    return turbid_.trace_leaf_rrt(request);
}

void VulkanJointProcessBackend::run_static_physiology_kernel(backend::TurbidStaticPhysiologyAssembly& assembly) const {
    turbid_.run_static_physiology_kernel(assembly);
}

void VulkanJointProcessBackend::commit_turbid_states(backend::TurbidStateStorage&& states) {
    turbid_.commit_turbid_states(std::move(states));
}

int32_t VulkanJointProcessBackend::primitive_count() const { return scene_.n_primitives(); }

std::vector<backend::PrimitiveGeometry> VulkanJointProcessBackend::primitive_geometry() const {
    return scene_.primitive_geometry();
}

std::vector<float> VulkanJointProcessBackend::primitive_areas() const { return scene_.primitive_areas(); }

backend::JointCouplingSolve VulkanJointProcessBackend::joint_coupling_solve() const {
    // The callable captures this object, so it must not be kept longer than the backend.
    return [this](const backend::JointRadiationScene& radiation, const backend::OwnedJointThermoPhysiologyRequest& r,
                  backend::StagedJointThermoPhysiology& staged) {
        // Cleared first, so that a solve that throws leaves no earlier counters for the next
        // commit.
        work_.reset();
        work_ = solve_joint_on_vulkan(scene_, radiation, r, staged);
    };
}

uint8_t VulkanJointProcessBackend::take_joint_validation_fault() {
    return scene_.take_joint_validation_fault();
}

void VulkanJointProcessBackend::commit_joint_thermo_physiology(backend::StagedJointThermoPhysiology&& staged) {
    VulkanJointResidency& residency = scene_.joint_residency();
    // Fetched before the commit but published after it, so a commit that throws publishes no
    // generation.
    const uint64_t generation = residency.next_generation();
    backend::commit_joint_thermo_physiology(scene_, std::move(staged));
    // A commit without a solve behind it publishes zero counts.
    const VulkanJointDeviceWork work = work_.value_or(VulkanJointDeviceWork{});
    work_.reset();
    residency.publish(generation, work.iteration_dispatches, work.scalar_downloads);
}

}  // namespace tarn::vulkan
