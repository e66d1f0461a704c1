#pragma once
// The CPU backend of the turbid and joint process drivers: the scene's reads,
// its leaf radiative transfer (or a test's in its place), the OpenMP sample
// kernels and the scene's commits.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/process/joint/joint_process_backend.h"
#include "embree/processes/cpu_process_backend.h"
#include "embree/turbid/turbid_leaf_rrt_call.h"

namespace tarn::embree {

class CpuJointProcessBackend final : public CpuProcessBackend<backend::JointProcessBackend> {
public:
    // `domain` as CpuProcessBackend takes it: "turbid" for the turbid
    // processes, nullptr (the scene's choice) for the joint one.
    CpuJointProcessBackend(EmbreeSceneManager& scene, const char* domain, TurbidLeafRRTCall rrt = run_scene_leaf_rrt);
    // Reads and passes only: its commits and the fault's disarming are a std::logic_error.
    CpuJointProcessBackend(const EmbreeSceneManager& scene, const char* domain,
                           TurbidLeafRRTCall rrt = run_scene_leaf_rrt);

    const char* backend_name() const override { return "Embree"; }
    const char* joint_process_label() const override { return "Embree joint thermo-physiology"; }
    bool is_built() const override;
    std::size_t optical_turbid_media() const override;
    std::size_t instance_count() const override;
    const backend::TurbidDomainStorage& turbid_domains() const override;
    const backend::TurbidStateStorage& turbid_states() const override;
    backend::TurbidLeafRRTResult trace_leaf_rrt(const requests::LeafRRTRequest& request) const override;
    void run_static_physiology_kernel(backend::TurbidStaticPhysiologyAssembly& assembly) const override;
    void run_coupling_kernel(backend::TurbidEnergyBalanceCoupling& coupling,
                             backend::TurbidCouplingKernel kernel) const override;
    void commit_turbid_states(backend::TurbidStateStorage&& states) override;

    int32_t primitive_count() const override;
    std::vector<backend::PrimitiveGeometry> primitive_geometry() const override;
    std::vector<float> primitive_areas() const override;
    uint8_t take_joint_validation_fault() override;
    void commit_joint_thermo_physiology(backend::StagedJointThermoPhysiology&& staged) override;

private:
    EmbreeSceneManager& writable() const;

    EmbreeSceneManager* writable_ = nullptr;
    TurbidLeafRRTCall rrt_;
};

}  // namespace tarn::embree
