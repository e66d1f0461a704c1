#pragma once
// The turbid process driver's backend on an OptiX scene: the per-sample
// solves run as the device kernels over the resident domain's and states'
// device arrays into the new state's staged arrays, the results read back
// enter the shared candidate, and the shared commit installs the staged
// arrays as they are.

#include <cstddef>
#include <memory>

#include "common/turbid/processes/turbid_process_backend.h"
#include "optix/device/scoped_device.h"

namespace tarn::optix {

class SceneManager;
class Simulator;

// The source identity of the module's turbid process programs.
extern const char kTurbidProcessSourceIdentity[];

class OptixTurbidProcessBackend final : public backend::TurbidProcessBackend {
public:
    // `simulator` runs the leaf radiative transfer (the static physiology
    // needs none).
    OptixTurbidProcessBackend(SceneManager& scene, Simulator* simulator) : scene_(scene), simulator_(simulator) {}

    backend::ExecutionRecord execution_record(backend::ExecutionWorkflow workflow, const char* process) override;
    const HostScene* process_scene() const override;
    bool has_field_program_requirements() override;
    backend::FieldProgramSelection check_field_program_contract() override;

    const char* backend_name() const override { return "OptiX"; }
    bool is_built() const override;
    std::size_t optical_turbid_media() const override;
    std::size_t instance_count() const override;
    const backend::TurbidDomainStorage& turbid_domains() const override;
    const backend::TurbidStateStorage& turbid_states() const override;
    // The lookup tables the leaf transport reads, before the request is
    // read; an unbuilt scene or one without media is the shared check's.
    void check_process_scene(const char* process) const override;

    // The simulator's device pass, without its own contract (the process ran
    // the process's); the scene's lookup tables first.
    backend::TurbidLeafRRTResult trace_leaf_rrt(const requests::LeafRRTRequest& request) const override;
    // Over the radiation state's device planes into arrays staged for the
    // commit (assembly.device), which installs them as they are; "OptiX
    // StaticPhysiology requires resident radiation device buffers. No
    // fallback was performed." without them, "OptiX resident Turbid
    // radiation: <step> failed: <text>" for a failed device step.
    void run_static_physiology_kernel(backend::TurbidStaticPhysiologyAssembly& assembly) const override;
    // The leaf transport over the domain's resident samples, the state
    // assembled on the device into staged arrays the commit installs as they
    // are (trace.device); the host store keeps a copy of the values.
    backend::TurbidRadiationTrace trace_turbid_radiation(const backend::TurbidDomainStorage::Resident& resident,
                                                         const backend::OwnedTurbidRadiationRequest& request,
                                                         backend::TurbidRadiationOwnerTransport owners) const override;
    // The passes keep the samples on the device and write the new state into
    // staged arrays (optix_turbid_coupling_passes.h).
    std::unique_ptr<backend::TurbidCouplingPasses> coupling_passes(
        backend::TurbidEnergyBalanceCoupling& coupling) const override;
    void commit_turbid_states(backend::TurbidStateStorage&& states) override;
    void commit_staged_turbid_states(backend::TurbidStateStorage&& states,
                                     backend::TurbidStagedDeviceState&& device) override;

private:
    cuda::ScopedDevice device_guard() const;
    // The leaf transport reads the instance lookup tables, which a build makes
    // only with the per-primitive tables (set_populate_primitive_soa): a
    // scene built without them is a std::runtime_error naming `process`.
    void require_lookup_tables(const char* process) const;

    SceneManager& scene_;
    Simulator* simulator_;
};

}  // namespace tarn::optix
