#pragma once
// The joint thermo-physiology driver's backend on an OptiX scene: the
// coupling loop runs on the device (the leaf transport over the primitives
// and the turbid domain's resident samples as its radiation pass, reading
// the sources the solve publishes; the element kernels; one values
// download; a converged run's turbid state assembly), the turbid reads are
// the turbid processes' OptiX backend's, and the commit installs the staged
// host result and the run's device values together.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/process/joint/joint_process_backend.h"
#include "optix/kernels/joint/joint_device_solve.h"
#include "optix/processes/optix_turbid_process_backend.h"

namespace tarn::optix {

class OptixJointProcessBackend final : public backend::JointProcessBackend {
public:
    OptixJointProcessBackend(SceneManager& scene, Simulator& simulator)
        : scene_(scene), simulator_(simulator), turbid_(scene, &simulator) {}

    backend::ExecutionRecord execution_record(backend::ExecutionWorkflow workflow, const char* process) override;
    const HostScene* process_scene() const override;
    bool has_field_program_requirements() override;
    backend::FieldProgramSelection check_field_program_contract() override;

    const char* backend_name() const override { return "OptiX"; }
    const char* joint_process_label() const override { return "OptiX joint_thermo_physiology"; }
    const char* joint_turbid_state_label() const override { return "OptiX joint Turbid state"; }
    bool is_built() const override;
    std::size_t optical_turbid_media() const override;
    std::size_t instance_count() const override;
    const backend::TurbidDomainStorage& turbid_domains() const override;
    const backend::TurbidStateStorage& turbid_states() const override;
    backend::TurbidLeafRRTResult trace_leaf_rrt(const requests::LeafRRTRequest& request) const override;
    void run_static_physiology_kernel(backend::TurbidStaticPhysiologyAssembly& assembly) const override;
    void commit_turbid_states(backend::TurbidStateStorage&& states) override;

    int32_t primitive_count() const override;
    std::vector<backend::PrimitiveGeometry> primitive_geometry() const override;
    std::vector<float> primitive_areas() const override;
    // The device solve, which keeps its run for the commit.
    backend::JointCouplingSolve joint_coupling_solve() const override;
    // A scene with the process scene build's instance lookup tables, and
    // owners of one resident domain at most (joint_turbid_domain).
    void admit_joint_request(const backend::OwnedJointThermoPhysiologyRequest& request) const override;
    uint8_t take_joint_validation_fault() override;
    // The device generation preflight, the host commit, the device install.
    void commit_joint_thermo_physiology(backend::StagedJointThermoPhysiology&& staged) override;

    // The last staging's device run while no commit took it (null otherwise).
    const JointDeviceRun* uncommitted_run() const noexcept { return run_ ? &*run_ : nullptr; }

private:
    // The device addresses of `domain`'s samples and current radiation state.
    JointTurbidResidency turbid_residency(uint64_t domain, std::vector<uint32_t> owner_rows) const;

    SceneManager& scene_;
    Simulator& simulator_;
    OptixTurbidProcessBackend turbid_;
    // The last staging's device values, freed with the backend unless committed.
    mutable std::optional<JointDeviceRun> run_;
};

}  // namespace tarn::optix
