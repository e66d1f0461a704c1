#pragma once
// The turbid process driver's backend on an OptiX scene: the per-sample
// solves run as the device kernels over the resident domain's and states'
// device arrays, the results enter the shared candidate and the commit is
// the shared one, which mirrors the new state on the device.

#include <cstddef>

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
    // Over the radiation state's device planes; "OptiX StaticPhysiology
    // requires resident radiation device buffers. No fallback was
    // performed." without them, "OptiX resident Turbid radiation: <step>
    // failed: <text>" for a failed device step.
    void run_static_physiology_kernel(backend::TurbidStaticPhysiologyAssembly& assembly) const override;
    // The processor's sample bodies as device kernels.
    void run_coupling_kernel(backend::TurbidEnergyBalanceCoupling& coupling,
                             backend::TurbidCouplingKernel kernel) const override;
    void commit_turbid_states(backend::TurbidStateStorage&& states) override;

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
