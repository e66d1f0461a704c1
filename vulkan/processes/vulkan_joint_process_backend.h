#pragma once
// The joint thermo-physiology driver's backend on a Vulkan scene: the
// coupling loop runs on the device (vulkan_joint_device_solve.h), a
// converged turbid run's state staying there for the commit. The turbid
// reads and commits are the turbid processes' Vulkan backend's, and a staged
// result is installed under a new joint generation taken before anything
// changes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/process/joint/joint_process_backend.h"
#include "vulkan/processes/vulkan_joint_device_solve.h"
#include "vulkan/processes/vulkan_process_backend.h"
#include "vulkan/processes/vulkan_turbid_process_backend.h"

namespace tarn::vulkan {

inline constexpr char kJointThermoPhysiologyShader[] = "joint_thermo_physiology.spv";

class VulkanJointProcessBackend final : public VulkanProcessBackend<backend::JointProcessBackend> {
public:
    // `domain` is the contract's, which on Vulkan follows the scene's media.
    VulkanJointProcessBackend(VulkanSceneManager& scene, const char* domain);

    const char* backend_name() const override { return "Vulkan"; }
    const char* joint_process_label() const override { return "Vulkan joint_thermo_physiology"; }
    const char* joint_turbid_state_label() const override { return "Vulkan joint Turbid state"; }
    bool is_built() const override;
    std::size_t optical_turbid_media() const override;
    std::size_t instance_count() const override;
    const backend::TurbidDomainStorage& turbid_domains() const override;
    const backend::TurbidStateStorage& turbid_states() const override;
    // The shader file is read (and named by its digest) whether or not the
    // host set requirements, so a missing one is refused before any work.
    void prepare_field_program_contract() override;
    backend::FieldProgramSelection check_field_program_contract() override;
    backend::TurbidLeafRRTResult trace_leaf_rrt(const requests::LeafRRTRequest& request) const override;
    void run_static_physiology_kernel(backend::TurbidStaticPhysiologyAssembly& assembly) const override;
    void commit_turbid_states(backend::TurbidStateStorage&& states) override;

    int32_t primitive_count() const override;
    std::vector<backend::PrimitiveGeometry> primitive_geometry() const override;
    std::vector<float> primitive_areas() const override;
    // The device solve, which keeps its work for the commit's counters.
    backend::JointCouplingSolve joint_coupling_solve() const override;
    uint8_t take_joint_validation_fault() override;
    // The generation first (its refusals change nothing), then the shared
    // commit, then the generations and counters, which cannot fail.
    void commit_joint_thermo_physiology(backend::StagedJointThermoPhysiology&& staged) override;

private:
    VulkanTurbidProcessBackend turbid_;
    // The last device solve's work while no commit took it.
    mutable std::optional<VulkanJointDeviceWork> work_;
};

}  // namespace tarn::vulkan
